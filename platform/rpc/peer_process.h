// What the process at the other end of a connection is, for the texts that name it and for the look that a
// waiting call takes at a peer that has gone silent (channel.h): its program, and whether it runs at all.
// Read from /proc; a process that /proc does not show (gone, of another process namespace) is unknown, never
// taken as stopped.
// Threads: any.
#pragma once

#include <string>
#include <sys/types.h>

namespace vr::rpc {

// "the program /usr/lib/vornic/rigmont (process 123)"; "process 123" when its program cannot be read.
std::string ProcessText(pid_t pid);

// Whether a process can run: Stopped when every thread of it is stopped by a signal (SIGSTOP, job control).
// A thread that a tracer holds counts as running: a tracer (strace, a debugger) may let it go on at once.
enum class ProcessRun { Runs, Stopped, Unknown };
ProcessRun RunOfProcess(pid_t pid);

// What a user does about a stopped process: "continue it (kill -CONT 123) or end it (kill -KILL 123)"; a
// stopped process takes SIGTERM only once it goes on.
std::string StoppedProcessAdvice(pid_t pid);

} // namespace vr::rpc
