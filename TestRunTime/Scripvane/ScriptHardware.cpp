// CTestScriptExecutive and the hardware manager's life: made with the executive, made anew by the run after
// it ended or was given up as it stopped answering, and its loss told once, by the run that lost it; and the
// connections an earlier run found lost, made anew likewise.
#include "ScriptExecutive.h"

#include "common/trace/Trace.h"
#include "platform/base/text.h"
#include "platform/com/activation.h"
#include "platform/com/comutil.h"
#include "platform/rpc/local_server.h"
#include "platform/visa/visa_status.h"

#include <cctype>
#include <map>

namespace scripvane {

HRESULT CTestScriptExecutive::ConnectHardwareManager() {
    HRESULT hr =
        CoCreateInstance(CLSID_VrRigmont, nullptr, CLSCTX_ALL, vr::uuidof<IVrRigmont>(), hardware_.PutVoid());
    if (FAILED(hr) || !hardware_) {
        hardware_ = nullptr;
        // Why (a server of another build that still runs, a program that could not start) comes with it.
        SetTraceSite();
        TraceError(u"%s", WithCauseBelow(u"Couldn't instantiate the Hardware Manager.").c_str());
        return FAILED(hr) ? hr : E_FAIL;
    }
    hardwareEndTold_ = false;
    return S_OK;
}

CTestScriptExecutive::HardwareLoss CTestScriptExecutive::HardwareManagerLoss() const {
    if (!hardware_) {
        return {};
    }
    if (std::string silence = vr::rpc::SilenceOfServingProcess(hardware_.Get()); !silence.empty()) {
        silence[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(silence[0])));
        return {vr::FromUtf8(silence), true};
    }
    return {vr::FromUtf8(vr::rpc::EndOfServingProcess(hardware_.Get())), false};
}

std::u16string CTestScriptExecutive::TellHardwareManagerEnd() {
    if (hardwareEndTold_) {
        return {};
    }
    HardwareLoss loss = HardwareManagerLoss();
    if (loss.how.empty()) {
        return {};
    }
    hardwareEndTold_ = true;
    if (loss.silent) {
        return u"The hardware manager was given up during this run: " + loss.how +
               u". Its connections and sockets are gone; the next run connects anew.";
    }
    return u"The hardware manager ended during this run (" + loss.how +
           u"): its connections and sockets are gone; the next run starts a new one.";
}

// A hardware manager that ended since the last run (killed, crashed), or that a call gave up as it stopped
// answering, is replaced before the script gets its names: otherwise every name would be undefined until the
// program restarts. The objects made by the old one went with it (a manager that goes on again gave them up
// as its connection ended).
HRESULT CTestScriptExecutive::RenewEndedHardwareManager() {
    HardwareLoss loss = HardwareManagerLoss();
    if (hardware_ && loss.how.empty()) {
        return S_OK;
    }
    if (!loss.how.empty()) {
        SetTraceSite();
        TraceInfo(u"The hardware manager was lost (%s): it is connected anew.", loss.how.c_str());
        if (!hardwareEndTold_) {
            QueueNote(loss.silent ? u"The hardware manager had been given up (" + loss.how +
                                        u"); this run connects anew: its instruments are set up anew."
                                  : u"The hardware manager had ended (" + loss.how +
                                        u"); this run starts a new one: its instruments are set up anew.");
        }
        connections_.clear();
        sockets_.clear();
        lostConnectionError_.clear(); // the connections went with it
        hardware_ = nullptr;
    }
    return ConnectHardwareManager();
}

void CTestScriptExecutive::NoteLostConnection(HRESULT code, const std::u16string& text) {
    if (code == vr::visa::kErrorConnectionLost ||
        text.find(vr::FromUtf8(vr::visa::StatusText(vr::visa::kErrorConnectionLost))) !=
            std::u16string::npos) {
        lostConnectionError_ = text;
    }
}

// An instrument switched off and on (or its cable pulled) leaves its connection lost for good: the run that
// found it so fails, and this one makes the objects that speak through it anew, instead of every later run
// failing until the program restarts. The lost connection is told apart by its resource, which the error
// names; an error that names none of them renews them all.
void CTestScriptExecutive::RenewLostConnections() {
    if (lostConnectionError_.empty()) {
        return;
    }
    std::map<std::u16string, std::u16string> lost; // connection record -> its resource
    for (bool named : {true, false}) {
        for (ItemMap* map : {&connections_, &sockets_}) {
            for (const auto& [name, item] : *map) {
                if (item.object && !item.link.empty() &&
                    (!named || (!item.resource.empty() &&
                                lostConnectionError_.find(item.resource) != std::u16string::npos))) {
                    lost.emplace(item.link, item.resource);
                }
            }
        }
        if (!lost.empty()) {
            break;
        }
    }
    lostConnectionError_.clear();
    for (ItemMap* map : {&connections_, &sockets_}) {
        for (auto& [name, item] : *map) {
            if (item.object && lost.contains(item.link)) {
                item.object = nullptr; // released: its connection closes before the new one opens
            }
        }
    }
    for (const auto& [link, resource] : lost) {
        SetTraceSite();
        TraceInfo(u"The '%s' Connection (%s) was lost: it is made anew.", link.c_str(), resource.c_str());
        QueueNote(u"The connection '" + link + u"' (" + resource +
                  u") was lost during the last run: this run connects it anew.");
    }
}

void CTestScriptExecutive::QueueNote(const std::u16string& text) {
    notes_.push_back(text);
}

// After the engine's InitExecution, which empties its output: the notes open the run's output.
void CTestScriptExecutive::TellNotes() {
    for (const std::u16string& text : notes_) {
        if (!testEngine_) {
            break; // no test runs: the trace keeps them
        }
        BSTR note = vr::AllocBstr(text);
        VARIANT status;
        VariantInit(&status);
        status.vt = VT_I4;
        status.lVal = TestStatusWarning;
        (void)testEngine_->OutputLn(note, status); // a note only: the run goes on without it
        SysFreeString(note);
    }
    notes_.clear();
}

} // namespace scripvane
