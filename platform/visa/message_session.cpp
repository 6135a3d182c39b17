// Message-based sessions: end conditions of reads, one deadline per call, late answers dropped.
#include "platform/visa/message_session.h"

#include "platform/visa/serial_ports.h"
#include "platform/visa/tcp_channel.h"
#include "platform/visa/vxi11_channel.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace vr::visa {

namespace {

// The bounds of one read from the channel: 64 KB at least, a megabyte at most.
constexpr size_t kSmallestRead = 64 * 1024;
// The clamp in ReadInPlace keeps each channel read between these bounds: a 100-byte request still
// asks the channel for 64 KB, and a 10 MB request asks for 1 MB at a time.
constexpr size_t kLargestRead = 1024 * 1024;
// The largest buffer a session keeps between reads: a read collects its whole answer there.
constexpr size_t kKeptBuffer = 16 * 1024 * 1024;

// Returns the status it records, so callers can write `return Fail(...)`. The message is the
// status text with the detail, if any, appended in parentheses.
HRESULT Fail(Failure* failure, HRESULT status, const std::string& detail = {}) {
    failure->status = status;
    failure->message = StatusText(status) + (detail.empty() ? "" : " (" + detail + ")");
    return status;
}

// Unlike Fail, the message replaces the status text entirely. Every failure to reach a resource is
// reported as kErrorResourceNotFound.
HRESULT NotAvailable(Failure* failure, const std::string& message) {
    failure->status = kErrorResourceNotFound;
    failure->message = message;
    return kErrorResourceNotFound;
}

// False on an empty string, so an empty device name never produces the raw-socket hint.
bool AllDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// HiSLIP devices are named "hislip0", "hislip1", ... in any case.
bool IsHislipDevice(const std::string& device) {
    // Only the device's characters are lowered; the prefix is already lower case. "HiSLIP0" and
    // even a bare "hislip" match.
    constexpr std::string_view kPrefix = "hislip";
    return device.size() >= kPrefix.size() &&
           std::equal(kPrefix.begin(), kPrefix.end(), device.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// A VXI-11 instrument that could not be reached; a device named like a port number was most likely meant as
// a raw socket.
HRESULT Vxi11NotReached(const ResourceName& name, Failure* failure) {
    // failure->message here is still the reason Vxi11Channel::Connect gave. It is embedded before
    // NotAvailable overwrites both status and message.
    std::string message =
        "The VXI-11 instrument " + name.canonical + " could not be opened: " + failure->message + ".";
    // Example: TCPIP0::host::5025::INSTR fails, and the message suggests
    // TCPIP0::host::5025::SOCKET.
    if (AllDigits(name.device)) {
        message += " '" + name.device +
                   "' is read as a VXI-11 device name: a raw TCP port needs '::SOCKET', as in "
                   "TCPIP" +
                   std::to_string(name.board) + "::" + name.host + "::" + name.device + "::SOCKET.";
    }
    return NotAvailable(failure, message);
}

// Picks the channel from the interface type and resource class. For sockets and serial ports
// *channel is assigned whatever hr is; Open discards it when hr failed.
HRESULT OpenChannel(const ResourceName& name, int32_t openTimeoutMs, std::unique_ptr<Channel>* channel,
                    Failure* failure) {
    switch (name.type) {
    case InterfaceType::Tcpip: {
        // This has to come before the INSTR branch, or "hislip0" would be tried as a VXI-11 device
        // name.
        if (name.resourceClass == "INSTR" && IsHislipDevice(name.device)) {
            return NotAvailable(failure, "HiSLIP is not supported on this system (" + name.canonical +
                                             "); an instrument's raw port is TCPIP::host::port::SOCKET.");
        }
        if (name.resourceClass == "INSTR") {
            std::unique_ptr<Vxi11Channel> link;
            HRESULT hr = Vxi11Channel::Connect(name.host, name.device, openTimeoutMs, &link, failure);
            if (FAILED(hr)) {
                // Any connect failure becomes kErrorResourceNotFound, with the port-number hint
                // added.
                return Vxi11NotReached(name, failure);
            }
            *channel = std::move(link);
            return hr;
        }
        // Only the INSTR and SOCKET classes reach a channel; any other class is refused here.
        if (name.resourceClass != "SOCKET") {
            return NotAvailable(failure, "TCPIP resources of class " + name.resourceClass +
                                             " are not supported on this system (" + name.canonical + ").");
        }
        std::unique_ptr<TcpChannel> tcp;
        HRESULT hr = TcpChannel::Connect(name.host, name.port, openTimeoutMs, &tcp, failure);
        *channel = std::move(tcp);
        return hr;
    }
    case InterfaceType::Asrl: {
        // An explicit serial path wins over the board number's lookup. An empty result means the
        // board names no port.
        std::string path = name.serialPath.empty() ? SerialDevicePath(name.board) : name.serialPath;
        if (path.empty()) {
            return NotAvailable(failure, "ASRL" + std::to_string(name.board) + " names no serial port.");
        }
        std::unique_ptr<SerialChannel> serial;
        HRESULT hr = SerialChannel::Open(path, SerialSettings{}, &serial, failure);
        *channel = std::move(serial);
        return hr;
    }
    case InterfaceType::Gpib:
    case InterfaceType::GpibVxi:
        return NotAvailable(failure, "No GPIB support on this system (" + name.canonical + ").");
    default:
        return NotAvailable(failure, "Resources of this kind are not supported on this system (" +
                                         name.canonical + ").");
    }
}

} // namespace

// serial_ is cast from the name's type alone, so it relies on OpenChannel producing a
// SerialChannel for every Asrl resource.
MessageSession::MessageSession(ResourceName name, std::unique_ptr<Channel> channel)
    : name_(std::move(name)), channel_(std::move(channel)) {
    if (IsSerial()) {
        serial_ = static_cast<SerialChannel*>(channel_.get());
    }
}

HRESULT MessageSession::Open(std::string_view resourceName, int32_t openTimeoutMs,
                             std::unique_ptr<MessageSession>* session, Failure* failure) {
    // *session is set only after both the parse and the channel succeed. A failure leaves it
    // untouched, with failure filled in by the failing step.
    ResourceName name;
    HRESULT hr = ParseResourceName(resourceName, &name, failure);
    if (FAILED(hr)) {
        return hr;
    }
    std::unique_ptr<Channel> channel;
    hr = OpenChannel(name, openTimeoutMs, &channel, failure);
    if (FAILED(hr)) {
        return hr;
    }
    session->reset(new MessageSession(std::move(name), std::move(channel)));
    return S_OK;
}

// Forgets the buffered bytes and any message end, but keeps the buffer's memory for later reads.
void MessageSession::DropPending() {
    pendingBegin_ = pendingEnd_ = 0;
    messageEnd_ = std::string::npos;
}

HRESULT MessageSession::Closed(Failure* failure) const {
    return Fail(failure, kErrorInvalidObject, "the session is closed");
}

size_t MessageSession::FindEndByte(size_t begin, size_t end) const {
    // On a serial line with end-in set to the termination character, that character ends a read
    // even when termCharEnabled_ is off.
    const bool termCharEnds = termCharEnabled_ || (serial_ && endIn_ == kEndTermChar);
    if (!termCharEnds || begin == end) {
        return end;
    }
    const void* found = std::memchr(pending_.get() + begin, termChar_, end - begin);
    return found ? static_cast<size_t>(static_cast<const uint8_t*>(found) - pending_.get()) : end;
}

// *taken is kept between loop passes in ReadInPlace, so the search starts after the bytes already
// checked. Example: count 10, buffered "ab\ncd", termination character '\n' enabled: stop is 5,
// the end byte is at 2, so stop becomes 3, *taken becomes 3 and the result is kSuccessTermChar.
HRESULT MessageSession::TakeBuffered(size_t count, size_t* taken) const {
    const size_t from = pendingBegin_ + *taken;
    const size_t room = count > *taken ? count - *taken : 0;
    size_t stop = from + std::min(room, pendingEnd_ - from);
    HRESULT result = S_FALSE;
    const size_t endByte = FindEndByte(from, stop);
    if (endByte < stop) {
        // The end byte itself belongs to this read's bytes.
        stop = endByte + 1;
        // The termination character, or the END indicator of a serial line.
        result = termCharEnabled_ ? kSuccessTermChar : S_OK;
    } else if (messageEnd_ != std::string::npos && messageEnd_ <= stop) {
        stop = messageEnd_;
        result = S_OK; // the END of an instrument's message
    }
    *taken = stop - pendingBegin_;
    // kSuccessMaxCount only when no end condition was met. With count 3 and "ab\n", the end byte
    // wins and the result is kSuccessTermChar.
    if (result == S_FALSE && *taken >= count) {
        result = kSuccessMaxCount;
    }
    return result;
}

// Once pendingBegin_ passes messageEnd_, the mark no longer applies and is cleared. An empty
// buffer is reset to offset 0, so the next fill starts at the front without a memmove.
void MessageSession::Consume(size_t taken) {
    pendingBegin_ += taken;
    if (messageEnd_ != std::string::npos && pendingBegin_ >= messageEnd_) {
        messageEnd_ = std::string::npos;
    }
    if (pendingBegin_ == pendingEnd_) {
        pendingBegin_ = pendingEnd_ = 0;
    }
}

// There are three cases: enough room after pendingEnd_; enough room once the unread bytes move to
// the front; otherwise a larger buffer. A read's taken bytes are still counted in buffered here,
// so the *taken offset in ReadInPlace stays valid after the move.
uint8_t* MessageSession::ReserveInput(size_t want) {
    const size_t buffered = pendingEnd_ - pendingBegin_;
    if (pendingCapacity_ - pendingEnd_ >= want) {
        return pending_.get() + pendingEnd_;
    }
    if (pendingCapacity_ - buffered >= want) {
        // Moves only the bytes not yet handed out, once per refill, not once per byte taken.
        std::memmove(pending_.get(), pending_.get() + pendingBegin_, buffered);
    } else {
        // Example: a 64 KB capacity, 10 KB buffered and 64 KB wanted gives max(128 KB, 74 KB) =
        // 128 KB. A first read from an empty session gives exactly `want`.
        const size_t capacity = std::max(2 * pendingCapacity_, buffered + want);
        std::unique_ptr<uint8_t[]> grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        if (buffered > 0) {
            std::memcpy(grown.get(), pending_.get() + pendingBegin_, buffered);
        }
        pending_ = std::move(grown);
        pendingCapacity_ = capacity;
    }
    // messageEnd_ is an index into pending_, so it shifts with the bytes.
    if (messageEnd_ != std::string::npos) {
        messageEnd_ -= pendingBegin_;
    }
    pendingEnd_ = buffered;
    pendingBegin_ = 0;
    return pending_.get() + pendingEnd_;
}

HRESULT MessageSession::Read(size_t count, std::string* bytes, Failure* failure) {
    std::string_view received;
    HRESULT hr = ReadInPlace(count, &received, failure);
    // The view is copied even when hr failed, so bytes received before a timeout still reach the
    // caller.
    bytes->assign(received);
    return hr;
}

HRESULT MessageSession::ReadInPlace(size_t count, std::string_view* bytes, Failure* failure) {
    *bytes = {};
    if (!channel_) {
        return Closed(failure);
    }
    // The oversized buffer is freed only when nothing is pending; freeing it earlier would lose
    // unread bytes.
    if (pendingBegin_ == pendingEnd_ && pendingCapacity_ > kKeptBuffer) {
        pending_.reset(); // a huge answer's buffer is not kept for ever
        pendingCapacity_ = 0;
    }
    // This deadline is created once and passed to every ReadSome of this call, so several partial
    // reads share the one timeout.
    Deadline deadline = Deadline::After(timeoutMs_);
    size_t taken = 0; // this read's bytes: pending_[pendingBegin_, pendingBegin_ + taken)
    HRESULT hr;
    for (;;) {
        // Buffered bytes are checked before the channel is touched, so an answer already received
        // returns without a system call.
        hr = TakeBuffered(count, &taken);
        if (hr != S_FALSE) {
            break;
        }
        // The loss is reported only after the buffered bytes are exhausted, so the peer's last
        // bytes are still delivered first.
        if (lostSeen_) {
            hr = Fail(failure, kErrorConnectionLost, "the peer closed the connection");
            break;
        }
        // Large pieces, so that a long answer takes few reads and polls; what this read does not want
        // stays buffered for the next.
        size_t want = std::clamp(count - taken, kSmallestRead, kLargestRead);
        if (IsVxi11()) {
            // An instrument's message longer than this read wants stays with the instrument.
            want = std::min(want, count - taken);
        }
        size_t got = 0;
        hr = channel_->ReadSome({ReserveInput(want), want}, deadline, &got, failure);
        if (hr == kErrorConnectionLost) {
            // The flag is never cleared, so every later read fails once the buffer is drained.
            lostSeen_ = true;
        }
        if (FAILED(hr)) {
            break;
        }
        pendingEnd_ += got;
        if (channel_->LastReadEndedMessage()) {
            // got is 0 here, so no bytes were added to pendingEnd_.
            if (got == 0) {
                hr = S_OK; // an empty message: nothing more comes for this read
                break;
            }
            // TakeBuffered sees this mark on the next pass and ends the read with S_OK.
            messageEnd_ = pendingEnd_;
        }
    }
    *bytes = std::string_view(reinterpret_cast<const char*>(pending_.get()) + pendingBegin_, taken);
    // Consume only moves indexes. The bytes behind *bytes stay in pending_ until a later
    // ReserveInput moves or frees them.
    Consume(taken);
    // Zero-timeout polls (a protocol converter's) leave the mark alone: they consume what they find. A poll
    // that finds nothing at all clears it: nothing sits unread, and what comes after it is for the caller
    // (the connection above counts the answers it owes and must see every one).
    if (timeoutMs_ != 0) {
        // With a nonzero timeout, the mark follows each read: set on a timeout, cleared otherwise.
        lastReadTimedOut_ = hr == kErrorTimeout;
    } else if (hr == kErrorTimeout && taken == 0 && pendingBegin_ == pendingEnd_) {
        lastReadTimedOut_ = false;
    }
    return hr;
}

HRESULT MessageSession::Write(std::string_view bytes, size_t* written, Failure* failure) {
    *written = 0;
    if (!channel_) {
        return Closed(failure);
    }
    // A late answer is dropped here and in the channel before the new message goes out, so the
    // next read cannot take it.
    if (lastReadTimedOut_) {
        DropPending();
        channel_->DiscardPending();
        lastReadTimedOut_ = false;
    } else if (IsVxi11()) {
        DropPending(); // the new command makes the instrument drop the rest of its message: so does this side
    }
    std::string withEnd; // only a serial line's end character makes a copy of the message
    std::string_view message = bytes;
    // The character is added only for a serial resource with end-out set to the termination
    // character and send-end enabled.
    if (serial_ && endOut_ == kEndTermChar && sendEndEnabled_) {
        withEnd.reserve(bytes.size() + 1);
        withEnd.append(bytes).push_back(static_cast<char>(termChar_));
        message = withEnd;
    }
    size_t sent = 0;
    HRESULT hr = channel_->WriteAll({reinterpret_cast<const uint8_t*>(message.data()), message.size()},
                                    Deadline::After(timeoutMs_), &sent, failure);
    if (hr == kErrorConnectionLost) {
        lostSeen_ = true;
    }
    *written = std::min(sent, bytes.size()); // a serial end character added here is not the caller's
    return hr;
}

// The change is made on a copy of the current settings and then applied as a whole. End-in and
// end-out live only in the session and never reach the port.
HRESULT MessageSession::SetSerialAttribute(uint32_t id, int32_t value, Failure* failure) {
    if (!serial_) {
        return Fail(failure, kErrorUnsupportedAttribute, "a serial attribute on a non-serial resource");
    }
    SerialSettings settings = serial_->Settings();
    switch (id) {
    case attr::kBaudRate:
        settings.baudRate = value;
        break;
    case attr::kDataBits:
        settings.dataBits = static_cast<int16_t>(value);
        break;
    case attr::kParity:
        settings.parity = static_cast<int16_t>(value);
        break;
    case attr::kStopBits:
        settings.stopBits = static_cast<int16_t>(value);
        break;
    case attr::kFlowControl:
        settings.flowControl = static_cast<int16_t>(value);
        break;
    case attr::kEndIn:
        if (value != kEndNone && value != kEndTermChar) {
            return Fail(failure, kErrorUnsupportedAttributeState, "end-in mode " + std::to_string(value));
        }
        endIn_ = value;
        return S_OK;
    case attr::kEndOut:
        if (value != kEndNone && value != kEndTermChar) {
            return Fail(failure, kErrorUnsupportedAttributeState, "end-out mode " + std::to_string(value));
        }
        endOut_ = value;
        return S_OK;
    default:
        return Fail(failure, kErrorUnsupportedAttribute);
    }
    return serial_->Apply(settings, failure);
}

HRESULT MessageSession::SetAttribute(uint32_t id, int32_t value, Failure* failure) {
    if (!channel_) {
        return Closed(failure);
    }
    switch (id) {
    case attr::kTimeout:
        // -1 waits for ever, 0 polls, and any value below -1 is refused.
        if (value < kInfiniteTimeout) {
            return Fail(failure, kErrorUnsupportedAttributeState, "timeout " + std::to_string(value));
        }
        timeoutMs_ = value;
        return S_OK;
    case attr::kTermChar:
        // The termination character must fit in one byte, 0 to 255.
        if (value < 0 || value > 255) {
            return Fail(failure, kErrorUnsupportedAttributeState,
                        "termination character " + std::to_string(value));
        }
        termChar_ = static_cast<uint8_t>(value);
        return S_OK;
    case attr::kTermCharEnabled:
        termCharEnabled_ = value != 0;
        return S_OK;
    case attr::kSendEndEnabled:
        sendEndEnabled_ = value != 0;
        return S_OK;
    case attr::kTcpNoDelay: {
        // Only raw TCP sockets take this; VXI-11 is refused even though its type is Tcpip.
        if (name_.type != InterfaceType::Tcpip || IsVxi11()) {
            return Fail(failure, kErrorUnsupportedAttribute);
        }
        int on = value != 0;
        (void)::setsockopt(channel_->Descriptor(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return S_OK;
    }
    case attr::kInterfaceType:
    case attr::kInterfaceNumber:
        return Fail(failure, kErrorAttributeReadOnly);
    default:
        // Any id not handled above goes to the serial attributes, which fail for non-serial
        // sessions.
        return SetSerialAttribute(id, value, failure);
    }
}

HRESULT MessageSession::GetAttribute(uint32_t id, int32_t* value, Failure* failure) const {
    if (!channel_) {
        return Closed(failure);
    }
    switch (id) {
    case attr::kTimeout:
        *value = timeoutMs_;
        return S_OK;
    case attr::kTermChar:
        *value = termChar_;
        return S_OK;
    case attr::kTermCharEnabled:
        *value = termCharEnabled_;
        return S_OK;
    case attr::kSendEndEnabled:
        *value = sendEndEnabled_;
        return S_OK;
    case attr::kInterfaceType:
        *value = static_cast<int32_t>(name_.type);
        return S_OK;
    case attr::kInterfaceNumber:
        *value = name_.board;
        return S_OK;
    case attr::kTcpNoDelay: {
        if (name_.type != InterfaceType::Tcpip || IsVxi11()) {
            return Fail(failure, kErrorUnsupportedAttribute);
        }
        int on = 0;
        socklen_t length = sizeof on;
        (void)::getsockopt(channel_->Descriptor(), IPPROTO_TCP, TCP_NODELAY, &on, &length);
        *value = on != 0;
        return S_OK;
    }
    default:
        break;
    }
    // The serial attributes are read only after every general attribute has been ruled out.
    if (!serial_) {
        return Fail(failure, kErrorUnsupportedAttribute);
    }
    const SerialSettings& settings = serial_->Settings();
    switch (id) {
    case attr::kBaudRate:
        *value = settings.baudRate;
        return S_OK;
    case attr::kDataBits:
        *value = settings.dataBits;
        return S_OK;
    case attr::kParity:
        *value = settings.parity;
        return S_OK;
    case attr::kStopBits:
        *value = settings.stopBits;
        return S_OK;
    case attr::kFlowControl:
        *value = settings.flowControl;
        return S_OK;
    case attr::kEndIn:
        *value = endIn_;
        return S_OK;
    case attr::kEndOut:
        *value = endOut_;
        return S_OK;
    default:
        return Fail(failure, kErrorUnsupportedAttribute);
    }
}

HRESULT MessageSession::Clear(Failure* failure) {
    // Buffered input and the timed-out mark are dropped even when the session is closed, before
    // the closed check.
    DropPending();
    lastReadTimedOut_ = false;
    if (!channel_) {
        return Closed(failure);
    }
    return channel_->Clear(Deadline::After(timeoutMs_), failure);
}

void MessageSession::Close() {
    // serial_ points into channel_, so it is cleared with it. pending_ keeps its memory until the
    // session is destroyed.
    channel_.reset();
    serial_ = nullptr;
    DropPending();
}

} // namespace vr::visa
