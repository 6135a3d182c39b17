// termios set-up of serial instrument ports.
#include "platform/visa/serial_channel.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace vr::visa {

namespace {

struct BaudEntry {
    int32_t rate;
    speed_t speed;
};

constexpr std::array<BaudEntry, 18> kBaudRates = {{{50, B50},
                                                   {75, B75},
                                                   {110, B110},
                                                   {134, B134},
                                                   {150, B150},
                                                   {200, B200},
                                                   {300, B300},
                                                   {600, B600},
                                                   {1200, B1200},
                                                   {1800, B1800},
                                                   {2400, B2400},
                                                   {4800, B4800},
                                                   {9600, B9600},
                                                   {19200, B19200},
                                                   {38400, B38400},
                                                   {57600, B57600},
                                                   {115200, B115200},
                                                   {230400, B230400}}};

HRESULT BadState(Failure* failure, const std::string& what) {
    failure->status = kErrorUnsupportedAttributeState;
    failure->message = StatusText(kErrorUnsupportedAttributeState) + " (" + what + ")";
    return kErrorUnsupportedAttributeState;
}

// Fills the line-setting bits of tio from settings; false names the value that cannot be set.
bool FillTermios(const SerialSettings& settings, termios* tio, std::string* bad) {
    const BaudEntry* baud = nullptr;
    for (const BaudEntry& entry : kBaudRates) {
        if (entry.rate == settings.baudRate) {
            baud = &entry;
        }
    }
    if (!baud) {
        *bad = "baud rate " + std::to_string(settings.baudRate);
        return false;
    }
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    if (settings.dataBits < 5 || settings.dataBits > 8) {
        *bad = "data bits " + std::to_string(settings.dataBits);
        return false;
    }
    if (settings.parity < 0 || settings.parity > 4) {
        *bad = "parity " + std::to_string(settings.parity);
        return false;
    }
    if (settings.stopBits != 10 && settings.stopBits != 20) {
        *bad = "stop bits " + std::to_string(settings.stopBits);
        return false;
    }
    if (settings.flowControl < 0 || settings.flowControl > 2) {
        *bad = "flow control " + std::to_string(settings.flowControl);
        return false;
    }
    ::cfmakeraw(tio);
    tio->c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio->c_cflag |= CLOCAL | CREAD | kSizes[settings.dataBits - 5];
    tio->c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    switch (settings.parity) {
    case 1:
        tio->c_cflag |= PARENB | PARODD;
        break;
    case 2:
        tio->c_cflag |= PARENB;
        break;
    case 3:
        tio->c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case 4:
        tio->c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (settings.parity != 0) {
        tio->c_iflag |= INPCK;
    }
    if (settings.stopBits == 20) {
        tio->c_cflag |= CSTOPB;
    }
    if (settings.flowControl == 1) {
        tio->c_iflag |= IXON | IXOFF;
    } else if (settings.flowControl == 2) {
        tio->c_cflag |= CRTSCTS;
    }
    tio->c_cc[VMIN] = 0;
    tio->c_cc[VTIME] = 0;
    ::cfsetispeed(tio, baud->speed);
    ::cfsetospeed(tio, baud->speed);
    return true;
}

// The process holding a flock on the file described by st, from /proc/locks ("1: FLOCK  ADVISORY  WRITE
// <pid> <major>:<minor>:<inode> 0 EOF", a waiting lock with "->" after its number); 0 when none is listed.
pid_t FlockHolder(const struct stat& st) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, where;
        long pid = 0;
        fields >> number >> kind;
        if (kind == "->") {
            continue; // a lock still waited for holds nothing
        }
        fields >> mode >> access >> pid >> where;
        unsigned int major = 0, minor = 0;
        unsigned long inode = 0;
        if (kind != "FLOCK" || std::sscanf(where.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3) {
            continue;
        }
        if (major == major(st.st_dev) && minor == minor(st.st_dev) && inode == st.st_ino) {
            return static_cast<pid_t>(pid);
        }
    }
    return 0;
}

// "process 1234 (rigmont)", with ", a connection of this same program" when it is this process; "" when the
// holder cannot be known. st: the device's.
std::string HolderText(const struct stat& st) {
    const pid_t holder = FlockHolder(st);
    if (holder <= 0) {
        return {};
    }
    std::string name;
    std::ifstream(std::string("/proc/") + std::to_string(holder) + "/comm") >> name;
    std::string text = "process " + std::to_string(holder) + (name.empty() ? "" : " (" + name + ")");
    return holder == ::getpid() ? text + ", a connection of this same program" : text;
}

HRESULT NotOpened(Failure* failure, const std::string& path, const std::string& why) {
    failure->status = kErrorResourceNotFound;
    // The cause first, then the status's own text.
    failure->message = path + ": " + why + ". " + StatusText(kErrorResourceNotFound);
    return kErrorResourceNotFound;
}

// Takes the port for this channel alone; kErrorResourceBusy naming the holder when another has it.
HRESULT TakePort(int fd, const std::string& path, Failure* failure) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            return NotOpened(failure, path, std::string("cannot be locked: ") + std::strerror(errno));
        }
        struct stat st {};
        const std::string holder = ::fstat(fd, &st) == 0 ? HolderText(st) : "";
        failure->status = kErrorResourceBusy;
        failure->message = "The serial port " + path + " is in use by another connection" +
                           (holder.empty() ? "" : " (" + holder + ")") + ". " +
                           StatusText(kErrorResourceBusy);
        return kErrorResourceBusy;
    }
    // The terminal is not marked exclusive (TIOCEXCL): the mark outlives a holder that was killed while
    // another process keeps the terminal open (a virtual port's program), and then refuses every user but
    // root though no connection holds the port. The lock goes with its holder, however that ends.
    return S_OK;
}

// A terminal that another program marked exclusive: its holder when it has the lock, else who may have left
// the mark.
HRESULT MarkedExclusive(const std::string& path, Failure* failure) {
    struct stat st {};
    const std::string holder = ::stat(path.c_str(), &st) == 0 ? HolderText(st) : "";
    failure->status = kErrorResourceBusy;
    failure->message =
        "The serial port " + path +
        (holder.empty() ? " is marked for exclusive use (TIOCEXCL) though no connection holds its lock: by a "
                          "program that does not take the lock, or left by one that ended while another "
                          "process keeps the terminal open; only root opens it until the mark is cleared"
                        : " is in use by another connection (" + holder + ")") +
        ". " + StatusText(kErrorResourceBusy);
    return kErrorResourceBusy;
}

} // namespace

HRESULT SerialChannel::Open(const std::string& path, const SerialSettings& settings,
                            std::unique_ptr<SerialChannel>* channel, Failure* failure) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EBUSY) {
            return MarkedExclusive(path, failure);
        }
        return NotOpened(failure, path, std::strerror(error));
    }
    if (!::isatty(fd)) {
        ::close(fd);
        return NotOpened(failure, path, "not a terminal device");
    }
    if (HRESULT hr = TakePort(fd, path, failure); FAILED(hr)) {
        ::close(fd);
        return hr;
    }
    std::unique_ptr<SerialChannel> opened(new SerialChannel(fd));
    HRESULT hr = opened->Apply(settings, failure);
    if (FAILED(hr)) {
        return hr;
    }
    // What the line held from before is no answer to anything this channel sends.
    (void)::tcflush(fd, TCIOFLUSH); // a terminal that cannot flush has nothing buffered to drop
    *channel = std::move(opened);
    return S_OK;
}

void SerialChannel::DiscardPending() {
    (void)::tcflush(Descriptor(), TCIFLUSH); // nothing to drop on a terminal that cannot flush
}

HRESULT SerialChannel::Apply(const SerialSettings& settings, Failure* failure) {
    termios tio{};
    if (::tcgetattr(Descriptor(), &tio) != 0) {
        failure->status = kErrorIo;
        failure->message = StatusText(kErrorIo) + " (" + std::strerror(errno) + ")";
        return kErrorIo;
    }
    std::string bad;
    if (!FillTermios(settings, &tio, &bad)) {
        return BadState(failure, bad);
    }
    termios previous{};
    (void)::tcgetattr(Descriptor(), &previous);
    if (::tcsetattr(Descriptor(), TCSANOW, &tio) != 0) {
        return BadState(failure, std::strerror(errno));
    }
    // tcsetattr succeeds when any part was taken: a driver that ignores a setting is found out by reading
    // back.
    termios taken{};
    constexpr tcflag_t kLineBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    if (::tcgetattr(Descriptor(), &taken) != 0 || (taken.c_cflag & kLineBits) != (tio.c_cflag & kLineBits) ||
        ::cfgetospeed(&taken) != ::cfgetospeed(&tio)) {
        (void)::tcsetattr(Descriptor(), TCSANOW, &previous);
        return BadState(failure, "the port does not take these line settings");
    }
    settings_ = settings;
    return S_OK;
}

} // namespace vr::visa
