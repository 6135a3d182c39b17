// The program and the run state of a peer process, from /proc.
#include "platform/rpc/peer_process.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace vr::rpc {

namespace {

// The state letter of one thread's stat file (the field after the parenthesised name, which may hold
// blanks and parentheses); 0 when it cannot be read.
char ThreadState(const std::string& statPath) {
    int fd = open(statPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char text[512];
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) {
        return 0;
    }
    std::string line(text, static_cast<size_t>(got));
    size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() ? line[name + 2] : 0;
}

} // namespace

std::string ProcessText(pid_t pid) {
    std::string process = "process " + std::to_string(pid);
    char program[PATH_MAX];
    ssize_t length =
        pid > 0 ? readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), program, sizeof program - 1)
                : -1;
    if (length <= 0) {
        return process;
    }
    return "the program " + std::string(program, static_cast<size_t>(length)) + " (" + process + ")";
}

ProcessRun RunOfProcess(pid_t pid) {
    if (pid <= 0) {
        return ProcessRun::Unknown;
    }
    // A process whose main thread runs is not wholly stopped: the threads are looked at one by one only when
    // the main one is stopped (or has ended, leaving the others).
    const char main = ThreadState("/proc/" + std::to_string(pid) + "/stat");
    if (main != 0 && main != 'T' && main != 'Z') {
        return ProcessRun::Runs;
    }
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) {
        return ProcessRun::Unknown;
    }
    int threads = 0;
    int stopped = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        char state = ThreadState(tasks + "/" + entry->d_name + "/stat");
        if (state == 0) {
            continue; // a thread that ended while it was looked at
        }
        ++threads;
        stopped += state == 'T' ? 1 : 0;
    }
    closedir(dir);
    if (threads == 0) {
        return ProcessRun::Unknown;
    }
    return stopped == threads ? ProcessRun::Stopped : ProcessRun::Runs;
}

std::string StoppedProcessAdvice(pid_t pid) {
    std::string id = std::to_string(pid);
    return "continue it (kill -CONT " + id + ") or end it (kill -KILL " + id + ")";
}

} // namespace vr::rpc
