// A scope in which the calling thread's writes to a socket or pipe whose peer is gone fail with EPIPE and
// raise no SIGPIPE, for the libraries that write with plain write() (liblxi, libtirpc): a lost instrument is
// a failed call, never the end of the program that uses the VISA layer.
#pragma once

#include <csignal>

namespace vr::visa {

// Usage: { NoBrokenPipeSignal quiet; (void)lxi_send(...); }
// Threads: acts on the calling thread alone (the signal of a failed write goes to the thread that wrote);
// threads started inside the scope inherit its mask. A SIGPIPE already pending when the scope begins stays
// pending; one raised inside it is taken and dropped when the scope ends. Failures: none.
class NoBrokenPipeSignal {
public:
    NoBrokenPipeSignal();
    ~NoBrokenPipeSignal();
    NoBrokenPipeSignal(const NoBrokenPipeSignal&) = delete;
    NoBrokenPipeSignal& operator=(const NoBrokenPipeSignal&) = delete;

private:
    sigset_t previousMask_{};    // the thread's mask before the scope, restored at its end; this thread's
    bool pendingBefore_ = false; // a SIGPIPE was pending before the scope: left alone; this thread's
};

} // namespace vr::visa
