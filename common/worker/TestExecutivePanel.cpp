// The control-panel program a test of the language "ControlPanel" runs: started in a process group of its
// own, asked to close as its user would when the test is stopped (so that the panel's Reset runs), ended when
// it does not close in time, and its exit code taken as the verdict.
#include "TestExecutiveShared.h"
#include "common/comtext/BstrText.h"
#include "common/trace/Trace.h"
#include "common/worker/TestExecutive.h"

#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/com/errorinfo.h"

#include <csignal>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace vrcommon {

namespace {

using Clock = std::chrono::steady_clock;

// The control-panel program; it runs a panel file and, in batch mode ("/b"), tells its verdict by its exit
// code: 1 passed, anything else failed.
constexpr const char16_t* kControlPanelProgram = u"C:\\Ostrel\\bin\\Panolix.exe";
constexpr int kPanelPassed = 1;

// Starts the program with its arguments in a process group of its own (the group's id is its process id),
// which ends with the thread that started it: the program and whatever it starts are signalled as one, and a
// parent that dies however it dies (SIGKILL included) leaves none of them running. Its process id, or -1.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls until exec: the parent has other threads.
        (void)setpgid(0, 0);
        // Killed outright: the program closes on SIGTERM as its user would, which may never end, and nobody
        // is left to wait for it.
        (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127); // the parent died before the line above could see it
        }
        execve(program.c_str(), argv.data(), environ);
        _exit(127);
    }
    if (child > 0) {
        (void)setpgid(child, child); // the child's own call may not have run yet; either makes the group
    }
    return child > 0 ? child : -1;
}

// Ends the program's process group: what the program started (the program itself, when it is still there).
void EndProgramGroup(pid_t child) {
    (void)kill(-child, SIGTERM); // cannot fail but for a group already gone, which is fine
}

// The ended child's exit code; -1 when it did not exit by itself (a signal ended it).
int ReapProgram(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits until the child has ended without reaping it, so that its process id stays its own (a zombie)
// until ReapProgram; false when it cannot be waited for.
bool AwaitProgramEnd(pid_t child) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// A descriptor owned for the length of a scope (-1: none).
class OwnedFd {
public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() {
        if (fd_ >= 0) {
            (void)close(fd_); // nothing was written through it that a close could lose
        }
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

// A descriptor that becomes readable when the child ends (Linux 5.3); -1 when the system has none. Called
// through syscall: this C library's header declares it without C linkage.
int ProgramEndDescriptor(pid_t child) {
    return static_cast<int>(syscall(SYS_pidfd_open, child, 0));
}

int MillisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

} // namespace

// The program of the running request, registered for Stop from its start until it has ended (and before it
// is reaped, so that no Stop signals an id the system has given to another process).
class TestExecutiveShared::PanelProgramScope {
public:
    PanelProgramScope(TestExecutiveShared& shared, pid_t child, int stopEvent) : shared_(shared) {
        std::lock_guard lock(shared_.scriptMutex);
        shared_.panelProgram = child;
        shared_.panelStopEvent = stopEvent;
        shared_.panelCloseAsked = false;
        if (shared_.interruptRequested) {
            shared_.StopPanelProgram(); // the Stop came while the program started
        }
    }
    PanelProgramScope(const PanelProgramScope&) = delete;
    PanelProgramScope& operator=(const PanelProgramScope&) = delete;
    ~PanelProgramScope() {
        std::lock_guard lock(shared_.scriptMutex);
        shared_.panelProgram = 0;
        shared_.panelStopEvent = -1;
    }

private:
    TestExecutiveShared& shared_;
};

// Under scriptMutex, with a program registered. The signal goes to the program alone: what it started (a
// hardware manager) is still there for its Reset. Without the worker's bounded wait (no stop event) the
// group is ended at once, as nothing else would end a program that does not close.
void TestExecutiveShared::StopPanelProgram() {
    if (panelCloseAsked) {
        return; // a second SIGTERM would end it at once, its Reset half done
    }
    panelCloseAsked = true;
    if (panelStopEvent < 0) {
        // Its close on SIGTERM may never end, and nothing here would bound the wait: killed outright.
        (void)kill(panelProgram, SIGKILL); // registered, so not yet reaped: the id is still its own
        EndProgramGroup(panelProgram);
        return;
    }
    (void)kill(panelProgram, SIGTERM); // it is registered, so not yet reaped: the id is still its own
    const uint64_t one = 1;
    (void)!write(panelStopEvent, &one, sizeof one); // an eventfd counter cannot overflow from this
}

// Waits for the program's end. Once a Stop has asked it to close, it has kPanelClosePatience to do so before
// it is killed; then whatever it started is ended too. True when a Stop came.
bool TestExecutiveShared::AwaitPanelProgram(pid_t child) {
    OwnedFd ended(ProgramEndDescriptor(child));
    OwnedFd stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    PanelProgramScope scope(*this, child, ended.Get() >= 0 ? stop.Get() : -1);
    std::optional<Clock::time_point> deadline;
    bool waiting = ended.Get() >= 0 && stop.Get() >= 0;
    while (waiting) {
        {
            std::lock_guard lock(scriptMutex);
            if (panelCloseAsked && !deadline) {
                deadline = Clock::now() + CTestExecutive::kPanelClosePatience;
            }
        }
        pollfd watched[2] = {{ended.Get(), POLLIN, 0}, {stop.Get(), POLLIN, 0}};
        int ready = poll(watched, 2, deadline ? MillisecondsUntil(*deadline) : -1);
        if (ready < 0 && errno != EINTR) {
            break; // the plain wait below still sees the end
        }
        if (ready > 0 && (watched[0].revents & (POLLIN | POLLHUP)) != 0) {
            waiting = false;
        } else if (ready > 0 && (watched[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            (void)!read(stop.Get(), &count,
                        sizeof count); // only wakes this wait; the flag says what happened
        } else if (ready == 0) {
            SetTraceSite();
            TraceError(u"The control panel (process %d) didn't close within %d s after it was stopped; it is "
                       u"ended.",
                       static_cast<int>(child),
                       static_cast<int>(CTestExecutive::kPanelClosePatience.count()));
            (void)kill(child, SIGKILL);
            deadline.reset();
            waiting = false; // killed: the plain wait below ends at once
        }
    }
    bool gotEnd = AwaitProgramEnd(child);
    std::lock_guard lock(scriptMutex);
    if (interruptRequested) {
        EndProgramGroup(child); // a Stop ends what the program started, as it ends the program
    }
    return gotEnd && interruptRequested;
}

// The panel file goes to the program as one argument, so a path with blanks stays whole. A stopped program
// fails the test as a stopped script fails it; otherwise its exit code is the result.
HRESULT TestExecutiveShared::RunControlPanel() {
    std::string program = vr::MapWindowsPath(std::string(vr::ToUtf8(kControlPanelProgram)));
    std::string panel = vr::MapWindowsPath(vr::BstrToUtf8(CodeFile));
    pid_t child = StartProgram(program, {panel, "/b"});
    int exitCode = -1;
    if (child > 0) {
        bool stopped = AwaitPanelProgram(child);
        exitCode = ReapProgram(child); // after the scope above: no Stop signals it from here on
        if (stopped) {
            return PanelStopped();
        }
    }
    ReplaceBstr(&ResultText, exitCode == kPanelPassed ? u"true" : u"false");
    return S_OK;
}

// The failure of a test whose program was stopped: the words the engine gives a stopped script.
HRESULT TestExecutiveShared::PanelStopped() {
    BSTR id = nullptr;
    if (HRESULT hr = Engine->get_TestID(&id); FAILED(hr)) {
        return hr; // the engine's interruption itself, with its words
    }
    std::u16string text = u"Test '" + std::u16string(vr::BstrView(id)) + u"' is interrupted by the User.";
    SysFreeString(id);
    SetTraceSite();
    TraceError(u"%s", text.c_str());
    return vr::ReportError(E_FAIL, GUID_NULL, u"", text);
}

} // namespace vrcommon
