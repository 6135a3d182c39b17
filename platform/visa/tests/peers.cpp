// Starting and stopping the tests' real peers.
#include "peers.h"

#include "tests/support/child_end.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vrvisatest {

// Stopping here means a child never outlives its object.
ChildProcess::~ChildProcess() {
    Stop();
}

// pid_ is reset, so a second Stop, or the destructor after Stop, does nothing.
void ChildProcess::Stop() {
    if (pid_ > 0) {
        (void)vrtest::EndChild(pid_); // how it ended is of no interest here
        pid_ = -1;
    }
}

// The pipe is opened close-on-exec. The copy that dup2 makes on STDOUT_FILENO does not carry that
// flag, so only standard output survives exec.
bool ChildProcess::Start(const std::vector<std::string>& arguments, std::string* firstLine,
                         ChildErrors errors) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        return false;
    }
    // When fork fails, pid_ is -1 and the child branch is skipped. The pipe then reaches end of
    // file at once, and Start returns false.
    pid_ = ::fork();
    // This branch is the child. If exec fails, _exit(127) closes the pipe, so the parent's read
    // sees end of file instead of waiting out the deadline.
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlive a test process that crashed
        ::dup2(output[1], STDOUT_FILENO);
        if (errors == ChildErrors::Discarded) {
            const int nowhere = ::open("/dev/null", O_WRONLY);
            ::dup2(nowhere, STDERR_FILENO);
        }
        ::close_range(3, ~0U, 0); // the test's other files (ctest's log among them) stay the test's
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(output[1]);
    // Without firstLine, only the fork's success counts.
    if (!firstLine) {
        ::close(output[0]);
        return pid_ > 0;
    }
    firstLine->clear();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool complete = false;
    // Polling every 100 ms lets the 10-second deadline be checked even while nothing arrives.
    // Reading one byte at a time stops exactly at the first '\n', which is not kept. End of file
    // or a read error ends the loop with complete false.
    while (!complete && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{output[0], POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0) {
            continue;
        }
        char c;
        if (::read(output[0], &c, 1) != 1) {
            break;
        }
        complete = c == '\n';
        if (!complete) {
            *firstLine += c;
        }
    }
    ::close(output[0]);
    return pid_ > 0 && complete;
}

// The first line must be "PORT <n>", so "PORT 40123" gives port 40123. std::stoi throws when no
// number follows the prefix.
bool LoopbackInstrument::Start(const std::string& answerEnd, bool ipv6,
                               const std::vector<std::string>& more) {
    std::vector<std::string> arguments = {VR_LOOPBACK_INSTRUMENT, "--answer-end", answerEnd};
    if (ipv6) {
        arguments.push_back("--ipv6");
    }
    arguments.insert(arguments.end(), more.begin(), more.end());
    std::string line;
    if (!process_.Start(arguments, &line) || !line.starts_with("PORT ")) {
        return false;
    }
    port_ = std::stoi(line.substr(5));
    return true;
}

// Only an exact "READY" line counts as started.
bool LoopbackInstrument::StartOnTerminal(const std::string& path, const std::string& answerEnd,
                                         const std::vector<std::string>& more) {
    std::vector<std::string> arguments = {VR_LOOPBACK_INSTRUMENT, "--tty", path, "--answer-end", answerEnd};
    arguments.insert(arguments.end(), more.begin(), more.end());
    std::string line;
    return process_.Start(arguments, &line) && line == "READY";
}

std::string LoopbackInstrument::SocketResource() const {
    return "TCPIP0::127.0.0.1::" + std::to_string(port_) + "::SOCKET";
}

// socat makes the two links itself. Start polls every 20 ms for up to 10 s until both exist, then
// waits a further 100 ms before returning. After a timeout, socat keeps running until the pair is
// destroyed.
bool TerminalPair::Start(const std::string& folder) {
    left_ = folder + "/left";
    right_ = folder + "/right";
    if (!process_.Start({"socat", "pty,raw,echo=0,link=" + left_, "pty,raw,echo=0,link=" + right_},
                        nullptr)) {
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(left_) && std::filesystem::exists(right_)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Binding port 0 lets the kernel pick a free port, which getsockname reads back. The port is
// released on close, so another process may take it later.
int UnusedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace vrvisatest
