// Blocking SIGPIPE on the calling thread for a scope, and dropping the one a failed write raised in it.
#include "platform/visa/broken_pipe_guard.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

namespace vr::visa {

namespace {

sigset_t BrokenPipeOnly() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

bool BrokenPipePending() {
    sigset_t pending;
    sigemptyset(&pending);
    (void)sigpending(&pending); // cannot fail with a valid set
    return sigismember(&pending, SIGPIPE) == 1;
}

} // namespace

NoBrokenPipeSignal::NoBrokenPipeSignal() : pendingBefore_(BrokenPipePending()) {
    const sigset_t brokenPipe = BrokenPipeOnly();
    (void)pthread_sigmask(SIG_BLOCK, &brokenPipe, &previousMask_); // valid arguments: cannot fail
}

NoBrokenPipeSignal::~NoBrokenPipeSignal() {
    const sigset_t brokenPipe = BrokenPipeOnly();
    if (!pendingBefore_ && BrokenPipePending()) {
        const timespec now{0, 0};
        while (sigtimedwait(&brokenPipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    (void)pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr); // valid arguments: cannot fail
}

} // namespace vr::visa
