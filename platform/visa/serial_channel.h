// Serial instrument ports over termios (ASRL resources).
#pragma once

#include "platform/visa/io_channel.h"

#include <memory>
#include <string>

namespace vr::visa {

// Line settings with VISA's values: parity 0 none, 1 odd, 2 even, 3 mark, 4 space; stop bits 10 (one),
// 15 (one and a half), 20 (two); flow control 0 none, 1 XON/XOFF, 2 RTS/CTS.
struct SerialSettings {
    int32_t baudRate = 9600;
    int16_t dataBits = 8;
    int16_t parity = 0;
    int16_t stopBits = 10;
    int16_t flowControl = 0;
};

// A port belongs to one channel at a time, in this process and across processes: the channel holds an
// advisory lock (flock) on the device for as long as it is open. The lock goes with its holder however that
// ends (kill -9 too); the terminal is not marked exclusive (TIOCEXCL), a mark that outlives a killed holder
// while another process keeps the terminal open.
class SerialChannel final : public DescriptorChannel {
public:
    // Opens a terminal device raw, non-blocking, with settings applied, and drops whatever the line held
    // from before (an answer a former user left unread). A missing device or one that is no terminal fails
    // with kErrorResourceNotFound; a port another channel holds, or another program marked exclusive, with
    // kErrorResourceBusy and a message naming the port and, where the system tells, the process that holds
    // it.
    [[nodiscard]] static HRESULT Open(const std::string& path, const SerialSettings& settings,
                                      std::unique_ptr<SerialChannel>* channel, Failure* failure);

    // Drops the line's unread input (tcflush).
    void DiscardPending() override;

    // Writes the settings to the port; kErrorUnsupportedAttributeState for a value the port cannot take
    // (nothing is changed then).
    [[nodiscard]] HRESULT Apply(const SerialSettings& settings, Failure* failure);
    const SerialSettings& Settings() const { return settings_; }

private:
    explicit SerialChannel(int fd) : DescriptorChannel(fd, false) {}

    SerialSettings settings_;
};

} // namespace vr::visa
