// VXI-11 links over liblxi: create_link at connect, device_write and device_read per call, destroy_link at
// the end.
#include "platform/visa/vxi11_channel.h"

#include "platform/visa/vxi11_link_check.h"

#include <lxi.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>

namespace vr::visa {

namespace {

// liblxi keeps its links in one table of its own: opening and closing them is serialised here.
std::mutex& LinkTableLock() {
    static std::mutex lock;
    return lock;
}

void InitialiseLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { (void)lxi_init(); });
}

// liblxi waits for each RPC's reply at most 25 s (its fixed client limit), whatever the call's I/O timeout.
// Each call therefore asks the instrument for at most this long, far inside that limit, and a longer wait
// takes several calls: an instrument's own timeout is never taken for a lost connection.
constexpr int kCallSliceMs = 5000;

// The I/O timeout of the next call: what is left of the deadline, at most one slice.
int SliceMs(const Deadline& deadline) {
    const int remaining = deadline.RemainingMs();
    return remaining < 0 ? kCallSliceMs : std::min(remaining, kCallSliceMs);
}

// A call that failed after waiting (nearly) its whole I/O timeout timed out, at the instrument or at the
// RPC; one that failed sooner met a broken link (liblxi tells neither its RPC errors nor the instrument's
// error codes). A tenth of the time is left to an instrument whose clock runs a little fast.
bool WaitedItsTime(std::chrono::steady_clock::time_point start, int sliceMs) {
    const auto waited = std::chrono::steady_clock::now() - start;
    return waited * 10 >= std::chrono::milliseconds(sliceMs) * 9;
}

// liblxi's create_link waits in a thread until a moment it builds from the whole seconds and the rest (the
// rest in the wrong unit, and not carried over a full second, so that now and then the wait is refused at
// once and the open fails): the open's time in whole seconds, at least one.
int ConnectTimeout(int32_t timeoutMs) {
    if (timeoutMs < 0) {
        return INT_MAX / 1000 * 1000;
    }
    return static_cast<int>(std::clamp<int64_t>((int64_t{timeoutMs} + 999) / 1000, 1, INT_MAX / 1000) * 1000);
}

HRESULT Failed(Failure* failure, HRESULT status, const std::string& detail) {
    failure->status = status;
    failure->message = StatusText(status) + " (" + detail + ")";
    return status;
}

HRESULT CallFailed(const Deadline& deadline, const char* call, Failure* failure) {
    if (deadline.RemainingMs() == 0) {
        return Failed(failure, kErrorTimeout, std::string("VXI-11 ") + call + " timed out");
    }
    return Failed(failure, kErrorConnectionLost, std::string("VXI-11 ") + call + " failed");
}

} // namespace

HRESULT Vxi11Channel::Connect(const std::string& host, const std::string& device, int32_t timeoutMs,
                              std::unique_ptr<Vxi11Channel>* channel, Failure* failure) {
    HRESULT hr = CheckVxi11Device(host, device, timeoutMs, failure);
    if (FAILED(hr)) {
        return hr;
    }
    InitialiseLibrary();
    int link;
    {
        std::lock_guard<std::mutex> guard(LinkTableLock());
        link = lxi_connect(host.c_str(), 0, device.c_str(), ConnectTimeout(timeoutMs), VXI11);
    }
    if (link == LXI_ERROR) {
        failure->status = kErrorResourceNotFound;
        failure->message = "no link to device '" + device + "' on " + host;
        return kErrorResourceNotFound;
    }
    channel->reset(new Vxi11Channel(link, host, device));
    return S_OK;
}

Vxi11Channel::~Vxi11Channel() {
    std::lock_guard<std::mutex> guard(LinkTableLock());
    (void)lxi_disconnect(link_); // a link already lost is gone all the same
}

HRESULT Vxi11Channel::ReadSome(std::span<uint8_t> into, const Deadline& deadline, size_t* got,
                               Failure* failure) {
    *got = 0;
    lastReadEnded_ = false;
    const int size = static_cast<int>(std::min<size_t>(into.size(), INT_MAX));
    for (;;) {
        const int sliceMs = SliceMs(deadline);
        const auto start = std::chrono::steady_clock::now();
        const int received = lxi_receive(link_, reinterpret_cast<char*>(into.data()), size, sliceMs);
        if (received >= 0) {
            *got = static_cast<size_t>(received);
            lastReadEnded_ = received < size;
            return S_OK;
        }
        if (deadline.RemainingMs() == 0 || !WaitedItsTime(start, sliceMs)) {
            return CallFailed(deadline, "device_read", failure);
        }
    }
}

HRESULT Vxi11Channel::Clear(const Deadline& deadline, Failure* failure) {
    return ClearVxi11Device(host_, device_, deadline.RemainingMs(), failure);
}

HRESULT Vxi11Channel::WriteAll(std::span<const uint8_t> bytes, const Deadline& deadline, size_t* written,
                               Failure* failure) {
    *written = 0;
    if (bytes.size() > static_cast<size_t>(INT_MAX)) {
        return Failed(failure, kErrorIo, "message too long for one VXI-11 write");
    }
    for (;;) {
        // The instrument takes the message's end (END) with its last byte: a rest sent again ends it once.
        const std::span<const uint8_t> rest = bytes.subspan(*written);
        const int sliceMs = SliceMs(deadline);
        const auto start = std::chrono::steady_clock::now();
        const int sent = lxi_send(link_, reinterpret_cast<const char*>(rest.data()),
                                  static_cast<int>(rest.size()), sliceMs);
        // A failed call says nothing of how much the instrument took; a short one says exactly that.
        *written += sent > 0 ? std::min(static_cast<size_t>(sent), rest.size()) : 0;
        if (*written == bytes.size()) {
            return S_OK;
        }
        if (deadline.RemainingMs() == 0 || !WaitedItsTime(start, sliceMs)) {
            return CallFailed(deadline, "device_write", failure);
        }
        if (sent < 0) {
            // No answer at all, though the instrument's own time was up: it may hold the bytes, which
            // therefore do not go again.
            return Failed(failure, kErrorTimeout, "VXI-11 device_write got no answer in time");
        }
    }
}

} // namespace vr::visa
