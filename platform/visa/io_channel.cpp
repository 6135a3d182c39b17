// Deadline-bound reads and writes on a socket or serial descriptor.
#include "platform/visa/io_channel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace vr::visa {

namespace {

// Records kErrorConnectionLost with the reason appended to its status text in parentheses, and
// returns that same code so that callers can end with `return Lost(...)`.
HRESULT Lost(Failure* failure, const char* what) {
    failure->status = kErrorConnectionLost;
    failure->message = StatusText(kErrorConnectionLost) + " (" + what + ")";
    return kErrorConnectionLost;
}

// Same pattern for kErrorIo, with the strerror text of the given errno. Callers pass errno
// straight away, before another call can overwrite it.
HRESULT IoError(Failure* failure, int error) {
    failure->status = kErrorIo;
    failure->message = StatusText(kErrorIo) + " (" + std::strerror(error) + ")";
    return kErrorIo;
}

// These errno values mean the peer or the link is gone, so they become kErrorConnectionLost rather
// than a plain I/O error. ETIMEDOUT here is the system's connection timeout; an expired Deadline
// is reported separately as kErrorTimeout.
bool IsLostError(int error) {
    return error == ECONNRESET || error == EPIPE || error == ENOTCONN || error == ECONNABORTED ||
           error == EIO || error == ENXIO || error == ETIMEDOUT || error == EHOSTUNREACH;
}

// Waits for events on fd until the deadline; EINTR restarts the wait with the time that is left.
int WaitFor(int fd, short events, const Deadline& deadline, short* revents) {
    // Returns poll's result: above 0 when ready, 0 when the deadline passed, below 0 on error. The
    // remaining time is recomputed on each pass, and -1 (no deadline) makes poll wait without
    // limit.
    for (;;) {
        pollfd entry{fd, events, 0};
        int ready = ::poll(&entry, 1, deadline.RemainingMs());
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        *revents = entry.revents;
        return ready;
    }
}

} // namespace

// A negative timeout leaves at_ empty, meaning no deadline, so RemainingMs answers -1. For
// example, After(250) sets at_ to now plus 250 ms.
Deadline Deadline::After(int32_t timeoutMs) {
    Deadline deadline;
    if (timeoutMs >= 0) {
        deadline.at_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    return deadline;
}

int Deadline::RemainingMs() const {
    if (!at_) {
        return -1;
    }
    // Rounds up, so 1499.2 ms left gives 1500 and 0.3 ms gives 1. Only a deadline already past
    // yields 0, which callers take as expired; the clamp keeps negatives out.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*at_ - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

Channel::~Channel() = default;

// Ignores the deadline and only drops input already buffered.
HRESULT Channel::Clear(const Deadline&, Failure*) {
    DiscardPending();
    return S_OK;
}

DescriptorChannel::~DescriptorChannel() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Sockets use recv bounded by SO_RCVTIMEO. Other descriptors, such as serial lines, first poll for
// input and then read; EINTR or EAGAIN after readiness retries against the same deadline.
HRESULT DescriptorChannel::ReadSome(std::span<uint8_t> into, const Deadline& deadline, size_t* got,
                                    Failure* failure) {
    *got = 0;
    if (isSocket_) {
        return ReceiveSome(into, deadline, got, failure);
    }
    for (;;) {
        short revents = 0;
        int ready = WaitFor(fd_, POLLIN, deadline, &revents);
        if (ready < 0) {
            return IoError(failure, errno);
        }
        if (ready == 0) {
            failure->status = kErrorTimeout;
            failure->message = StatusText(kErrorTimeout);
            return kErrorTimeout;
        }
        ssize_t count = ::read(fd_, into.data(), into.size());
        if (count > 0) {
            *got = static_cast<size_t>(count);
            return S_OK;
        }
        // read returning 0 is end of file, meaning the peer closed its side.
        if (count == 0) {
            return Lost(failure, "the peer closed the connection");
        }
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
            continue;
        }
        if (IsLostError(errno)) {
            return Lost(failure, std::strerror(errno));
        }
        return IoError(failure, errno);
    }
}

// Caches the applied timeout so repeated receives with an unchanged remaining time skip
// setsockopt. After a failure the cache becomes kNoReceiveTimeoutSet so the next call tries again.
// For example, 2500 ms gives tv_sec 2 and tv_usec 500000.
bool DescriptorChannel::SetReceiveTimeout(int milliseconds) {
    if (milliseconds == receiveTimeoutMs_) {
        return true;
    }
    // Also used for -1 (no deadline): the zero timeval makes recv block without limit.
    timeval wait{}; // zero: no limit
    if (milliseconds > 0) {
        wait.tv_sec = milliseconds / 1000;
        wait.tv_usec = (milliseconds % 1000) * 1000;
    }
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
        receiveTimeoutMs_ = kNoReceiveTimeoutSet;
        return false;
    }
    receiveTimeoutMs_ = milliseconds;
    return true;
}

HRESULT DescriptorChannel::ReceiveSome(std::span<uint8_t> into, const Deadline& deadline, size_t* got,
                                       Failure* failure) {
    for (;;) {
        // A remaining time of 0 cannot go to SO_RCVTIMEO, where zero means no limit, so the call
        // switches to MSG_DONTWAIT and takes only queued bytes.
        const int remaining = deadline.RemainingMs();
        int flags = 0;
        if (remaining == 0) {
            flags = MSG_DONTWAIT; // only what is there already
        } else if (!SetReceiveTimeout(remaining)) {
            return IoError(failure, errno);
        }
        ssize_t count = ::recv(fd_, into.data(), into.size(), flags);
        if (count > 0) {
            *got = static_cast<size_t>(count);
            return S_OK;
        }
        if (count == 0) {
            return Lost(failure, "the peer closed the connection");
        }
        if (errno == EINTR) {
            continue;
        }
        // Comes from SO_RCVTIMEO expiring or from MSG_DONTWAIT finding nothing. A timeout is
        // reported only once the deadline itself has passed.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (deadline.RemainingMs() == 0) {
                failure->status = kErrorTimeout;
                failure->message = StatusText(kErrorTimeout);
                return kErrorTimeout;
            }
            continue; // the receive timeout ended a moment before the deadline
        }
        if (IsLostError(errno)) {
            return Lost(failure, std::strerror(errno));
        }
        return IoError(failure, errno);
    }
}

// Returns the raw count, and callers inspect errno when it is negative. MSG_NOSIGNAL stops a
// vanished socket peer from raising SIGPIPE.
ssize_t DescriptorChannel::WriteOnce(std::span<const uint8_t> bytes) {
    if (isSocket_) {
        // The socket blocks for reads only: a write never waits here, but in WriteAll against its deadline.
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    return ::write(fd_, bytes.data(), bytes.size());
}

// *written keeps the bytes accepted so far, even when the call fails part way. Only a write that
// would block waits, on POLLOUT, against the deadline.
HRESULT DescriptorChannel::WriteAll(std::span<const uint8_t> bytes, const Deadline& deadline, size_t* written,
                                    Failure* failure) {
    *written = 0;
    while (!bytes.empty()) {
        ssize_t count = WriteOnce(bytes);
        if (count > 0) {
            bytes = bytes.subspan(static_cast<size_t>(count));
            *written += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            short revents = 0;
            int ready = WaitFor(fd_, POLLOUT, deadline, &revents);
            if (ready == 0) {
                failure->status = kErrorTimeout;
                failure->message = StatusText(kErrorTimeout);
                return kErrorTimeout;
            }
            continue;
        }
        if (count < 0 && IsLostError(errno)) {
            return Lost(failure, std::strerror(errno));
        }
        // A write that returns 0 sets no errno, so it is reported as EIO.
        return IoError(failure, count < 0 ? errno : EIO);
    }
    return S_OK;
}

void DescriptorChannel::DiscardPending() {
    // Only what is there now: a peer that keeps sending must not keep this loop going.
    int pending = 0;
    // A failed FIONREAD leaves the input untouched.
    if (::ioctl(fd_, FIONREAD, &pending) != 0) {
        return;
    }
    uint8_t scratch[4096];
    while (pending > 0) {
        // Never asks for more than the counted bytes, so read cannot block waiting for data not
        // yet there. For example, 10000 pending bytes are read as 4096, 4096 and then 1808.
        ssize_t count = ::read(fd_, scratch, std::min(sizeof scratch, static_cast<size_t>(pending)));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return; // nothing left, or the peer is gone: the next read reports that
        }
        pending -= static_cast<int>(count);
    }
}

} // namespace vr::visa
