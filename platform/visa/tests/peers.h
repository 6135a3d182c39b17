// Real peers for the VISA tests: the loopback instrument as a child process, and socat pseudo-terminal pairs.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace vrvisatest {

// Where a child's error output goes: into the test's output, or nowhere, for a program that may outlive the
// test process (rpcbind changes its user, which drops the signal that ends a child with its parent): a child
// that lives on with the test's output open holds ctest until its time-out.
enum class ChildErrors { ToTestOutput, Discarded };

// A child process whose first line of output is read back; stopped and reaped when the object goes. It gets
// SIGTERM when the test process ends, and none of the test's files but its standard ones.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program; with firstLine, waits for its first line of output (false when none comes within 10
    // seconds).
    bool Start(const std::vector<std::string>& arguments, std::string* firstLine,
               ChildErrors errors = ChildErrors::ToTestOutput);
    // SIGTERM, and SIGKILL when the program has not ended 10 seconds later; reaps it. Never waits longer.
    void Stop();
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// The loopback instrument program on a free loopback TCP port.
class LoopbackInstrument {
public:
    // answerEnd as the program takes it ("\\n", "\\r\\n"); further arguments of the program ("--mute",
    // "--delay-ms", "1500") after it.
    bool Start(const std::string& answerEnd = "\\n", bool ipv6 = false,
               const std::vector<std::string>& more = {});
    // Serves a terminal device instead of a TCP port.
    bool StartOnTerminal(const std::string& path, const std::string& answerEnd = "\\n",
                         const std::vector<std::string>& more = {});
    void Stop() { process_.Stop(); }
    int Port() const { return port_; }
    // "TCPIP0::127.0.0.1::<port>::SOCKET"
    std::string SocketResource() const;

private:
    ChildProcess process_;
    int port_ = 0;
};

// Two connected pseudo-terminals made by socat: a cable between Left() and Right().
class TerminalPair {
public:
    bool Start(const std::string& folder);
    const std::string& Left() const { return left_; }
    const std::string& Right() const { return right_; }

private:
    ChildProcess process_;
    std::string left_;
    std::string right_;
};

// A loopback TCP port that nothing listens on (bound, then released).
int UnusedPort();

} // namespace vrvisatest
