// Ending and reaping a child process in bounded time, for the tests and the peers they start (header-only,
// so that the benchmarks that start the same peers use it too).
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>

namespace vrtest {

// Waits for the child pid for at most limit, then sends SIGKILL to killTarget (pid, or -pid for the group it
// leads) and reaps it. Its exit status, 128 plus the signal's number when a signal ended it, -1 when it is no
// child of this process. Threads: any; pid must be a child of this process that nothing else reaps.
inline int ReapWithin(pid_t pid, pid_t killTarget, std::chrono::milliseconds limit) {
    const auto killAt = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < killAt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
        (void)::kill(killTarget, SIGKILL); // cannot be ignored; a target already gone is reaped all the same
        while ((ended = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
    }
    if (ended != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Ends the child pid (with group, the whole process group it leads): SIGTERM, then SIGKILL when it has not
// ended graceSeconds later; reaps it. Its status as ReapWithin gives it.
inline int EndChild(pid_t pid, bool group = false, int graceSeconds = 10) {
    if (pid <= 0) {
        return -1;
    }
    const pid_t target = group ? -pid : pid;
    (void)::kill(target, SIGTERM); // a child that already ended is reaped all the same
    return ReapWithin(pid, target, std::chrono::seconds(graceSeconds));
}

} // namespace vrtest
