// What serial ports' connections left owed when they closed, kept for each port's next connection.
#include "OwedAnswers.h"

#include "platform/base/text.h"
#include "platform/visa/resource_name.h"
#include "platform/visa/serial_ports.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

namespace instrel {

namespace {

// The answers kept per port key; guarded by KeptLock().
std::map<std::string, LateAnswers>& Kept() {
    static std::map<std::string, LateAnswers> kept;
    return kept;
}

std::mutex& KeptLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

std::string SerialPortKey(std::u16string_view resource) {
    vr::visa::ResourceName name;
    vr::visa::Failure failure;
    if (FAILED(vr::visa::ParseResourceName(vr::ToUtf8(resource), &name, &failure)) ||
        name.type != vr::visa::InterfaceType::Asrl) {
        return {};
    }
    const std::string path =
        name.serialPath.empty() ? vr::visa::SerialDevicePath(name.board) : name.serialPath;
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) ? std::string(real) : path; // a port that is gone keeps its name
}

void KeepOwedAnswers(const std::string& port, LateAnswers owed) {
    if (port.empty() || owed.empty()) {
        return;
    }
    std::lock_guard<std::mutex> hold(KeptLock());
    LateAnswers& kept = Kept()[port];
    kept.insert(kept.end(), std::make_move_iterator(owed.begin()), std::make_move_iterator(owed.end()));
}

LateAnswers TakeOwedAnswers(const std::string& port) {
    std::lock_guard<std::mutex> hold(KeptLock());
    const auto found = Kept().find(port);
    if (found == Kept().end()) {
        return {};
    }
    LateAnswers owed = std::move(found->second);
    Kept().erase(found);
    return owed;
}

} // namespace instrel
