// The answers a connection is owed by reads that timed out, and what a serial port's connection left owed
// when it closed, kept for the port's next connection in this program.
#pragma once

#include "ConnectionText.h"

#include <deque>
#include <string>
#include <string_view>

namespace instrel {

// A read that timed out may still get the rest of its answer, and on a stream it comes before the answer to
// any later command: it is owed, counted one per read that timed out. What is owed is dropped as it comes,
// before the next write (which waits for it until the instrument has been silent for that read's whole
// time) or within the next read's time; a read that finds earlier answers still owed when its time is up
// fails and owes its own too. An answer stays owed until it comes, except when the instrument answered after
// that read's command went out (heard) and then stayed silent for a whole read time before a write or
// during Clear: then it never comes (a command that is never answered, or what was dropped for an earlier
// read was its own). A read again right after one that timed out takes that read's answer as its own. Not on
// VXI-11, where the next command makes the instrument drop an answer not read.
struct LateAnswer {
    ReadGoal goal;
    std::u16string term;      // the termination that read gave
    size_t received = 0;      // characters that read got, carriage returns included
    std::u16string collected; // what it got, carriage returns left out
    int32_t timeout = 0;      // that read's timeout
    bool heard = false;       // the instrument answered after that read's command went out
};
using LateAnswers = std::deque<LateAnswer>; // oldest first

// The serial port a resource names, one key for all its names (ASRL<n>, ASRL/dev/..., a link to the
// device); "" for a resource that names no serial port.
std::string SerialPortKey(std::u16string_view resource);

// A serial line keeps what comes after Close for the port's next user: an answer owed when a connection
// closes is kept here for the port's next connection in this program, which drops it when it comes.
// Threads: any; one lock guards what is kept.
void KeepOwedAnswers(const std::string& port, LateAnswers owed);
// What the port's connections left owed, oldest first, handed to the caller and forgotten here.
LateAnswers TakeOwedAnswers(const std::string& port);

} // namespace instrel
