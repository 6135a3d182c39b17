// Serial sessions through socat pseudo-terminal pairs: line settings on the port, end modes, the serial map.
#include "visa_fixture.h"

#include "platform/visa/message_session.h"
#include "platform/visa/serial_ports.h"
#include "tests/support/test_env.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace vrvisatest {
namespace {

using namespace std::chrono_literals;
using namespace vr::visa;

// What the terminal device at path is set to now, read through a descriptor of its own.
termios PortSettings(const std::string& path) {
    // A separate descriptor reads what the port is really set to. O_NONBLOCK keeps the open from
    // waiting on modem lines. The channel's flock is advisory, so it does not refuse this open.
    termios tio{};
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(::tcgetattr(fd, &tio), 0);
    ::close(fd);
    return tio;
}

// Puts value through the named property, then both the property and the attribute of that identifier read it
// back. Data bits and parity may be refused instead: some pseudo-terminal drivers keep them as they are.
template <class T>
void ExpectPropertyIsAttribute(ISerial* serial, HRESULT (ISerial::*put)(T), HRESULT (ISerial::*get)(T*),
                               uint32_t id, T value) {
    // Failures are tagged with the attribute id, so a mismatch names which property went wrong.
    SCOPED_TRACE(id);
    HRESULT hr = (serial->*put)(value);
    // Only data bits and parity may be refused. Every other property must succeed.
    if (hr == kErrorUnsupportedAttributeState && (id == attr::kDataBits || id == attr::kParity)) {
        return;
    }
    ASSERT_EQ(hr, S_OK);
    T read{};
    ASSERT_EQ((serial->*get)(&read), S_OK);
    EXPECT_EQ(read, value);
    VARIANT attribute;
    VariantInit(&attribute);
    // The attribute must hold the same number that the property read back, so a property wired to
    // the wrong attribute shows up here.
    ASSERT_EQ(serial->GetAttribute(static_cast<LONG>(id), &attribute), S_OK);
    EXPECT_EQ(attribute.lVal, static_cast<LONG>(value));
}

// Each test gets a fresh socat cable in a fresh folder. Only the tests that need an answering
// instrument start one on the right end.
class SerialSessionTest : public VisaTest {
protected:
    void SetUp() override {
        VisaTest::SetUp();
        ASSERT_TRUE(cable_.Start(vrtest::MakeFreshFolder("serial")));
    }
    void TearDown() override {
        // The session is released before the instrument stops.
        session_ = nullptr;
        instrument_.Stop();
        VisaTest::TearDown();
    }
    void StartInstrument(const std::string& answerEnd = "\\n") {
        ASSERT_TRUE(instrument_.StartOnTerminal(cable_.Right(), answerEnd));
    }
    // ISerial is obtained from the opened IMessage, which succeeds only for serial sessions. The
    // result is null when the open fails.
    vr::ComPtr<ISerial> OpenSerial(const std::string& resource) {
        session_ = OpenOrFail(resource);
        vr::ComPtr<ISerial> serial;
        if (session_) {
            EXPECT_EQ(session_.As(&serial), S_OK);
        }
        return serial;
    }

    TerminalPair cable_;
    LoopbackInstrument instrument_;
    vr::ComPtr<IMessage> session_;
};

// Before any put, the port already holds the defaults applied on open: 9600 baud, eight data bits,
// no parity.
TEST_F(SerialSessionTest, LineSettingsReachThePort) {
    vr::ComPtr<ISerial> serial = OpenSerial("ASRL" + cable_.Left() + "::INSTR");
    ASSERT_TRUE(serial);
    termios initial = PortSettings(cable_.Left());
    EXPECT_EQ(::cfgetospeed(&initial), B9600);
    EXPECT_EQ(initial.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(initial.c_cflag & PARENB, 0u);

    // Both the output and the input speed must change, since Apply sets both.
    ASSERT_EQ(serial->put_BaudRate(19200), S_OK);
    ASSERT_EQ(serial->put_StopBits(ASRL_STOP_TWO), S_OK);
    termios changed = PortSettings(cable_.Left());
    EXPECT_EQ(::cfgetospeed(&changed), B19200);
    EXPECT_EQ(::cfgetispeed(&changed), B19200);
    EXPECT_NE(changed.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(serial->put_FlowControl(ASRL_FLOW_RTS_CTS), S_OK);
    EXPECT_NE(PortSettings(cable_.Left()).c_cflag & CRTSCTS, 0u);

    // Some pseudo-terminal drivers keep eight data bits and no parity whatever they are asked: then the
    // session says so and keeps the port's real settings.
    HRESULT dataBits = serial->put_DataBits(7);
    // Refusal is allowed, but then the property and the port must both still show eight bits.
    if (dataBits == S_OK) {
        EXPECT_EQ(PortSettings(cable_.Left()).c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
    } else {
        EXPECT_EQ(dataBits, kErrorUnsupportedAttributeState);
        SHORT bits = 0;
        ASSERT_EQ(serial->get_DataBits(&bits), S_OK);
        EXPECT_EQ(bits, 8);
        EXPECT_EQ(PortSettings(cable_.Left()).c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    }
    HRESULT parity = serial->put_Parity(ASRL_PAR_EVEN);
    termios afterParity = PortSettings(cable_.Left());
    if (parity == S_OK) {
        EXPECT_EQ(afterParity.c_cflag & (PARENB | PARODD), static_cast<tcflag_t>(PARENB));
    } else {
        EXPECT_EQ(parity, kErrorUnsupportedAttributeState);
        EXPECT_EQ(afterParity.c_cflag & PARENB, 0u);
        // A refused Apply restores the settings from before tcsetattr, so 19200 must still hold.
        EXPECT_EQ(::cfgetospeed(&afterParity), B19200); // the rest of the settings stayed
    }

    // The same through attribute identifiers, as the connection sets them.
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = 115200;
    // The attribute path needs a VT_I4 VARIANT, which SetAttribute passes through
    // VariantChangeType unchanged.
    ASSERT_EQ(serial->SetAttribute(static_cast<LONG>(attr::kBaudRate), value), S_OK);
    value.lVal = ASRL_STOP_ONE;
    ASSERT_EQ(serial->SetAttribute(static_cast<LONG>(attr::kStopBits), value), S_OK);
    termios again = PortSettings(cable_.Left());
    EXPECT_EQ(::cfgetospeed(&again), B115200);
    EXPECT_EQ(again.c_cflag & CSTOPB, 0u);
}

// The values differ from the defaults, so a property reaching the wrong attribute cannot pass by
// chance.
TEST_F(SerialSessionTest, EachNumberPropertyIsTheAttributeOfItsName) {
    vr::ComPtr<ISerial> serial = OpenSerial("ASRL" + cable_.Left() + "::INSTR");
    ASSERT_TRUE(serial);
    // Values other than the defaults, so that a property that reached another attribute shows.
    ISerial* s = serial.Get();
    ExpectPropertyIsAttribute<LONG>(s, &ISerial::put_Timeout, &ISerial::get_Timeout, attr::kTimeout, 1234);
    ExpectPropertyIsAttribute<BYTE>(s, &ISerial::put_TerminationCharacter, &ISerial::get_TerminationCharacter,
                                    attr::kTermChar, 'X');
    ExpectPropertyIsAttribute<LONG>(s, &ISerial::put_BaudRate, &ISerial::get_BaudRate, attr::kBaudRate,
                                    19200);
    ExpectPropertyIsAttribute<SHORT>(s, &ISerial::put_DataBits, &ISerial::get_DataBits, attr::kDataBits, 7);
    ExpectPropertyIsAttribute<SHORT>(s, &ISerial::put_Parity, &ISerial::get_Parity, attr::kParity,
                                     ASRL_PAR_EVEN);
    ExpectPropertyIsAttribute<SHORT>(s, &ISerial::put_StopBits, &ISerial::get_StopBits, attr::kStopBits,
                                     ASRL_STOP_TWO);
    ExpectPropertyIsAttribute<SHORT>(s, &ISerial::put_FlowControl, &ISerial::get_FlowControl,
                                     attr::kFlowControl, ASRL_FLOW_XON_XOFF);
    ExpectPropertyIsAttribute<SHORT>(s, &ISerial::put_EndIn, &ISerial::get_EndIn, attr::kEndIn,
                                     ASRL_END_NONE);
    ExpectPropertyIsAttribute<SHORT>(s, &ISerial::put_EndOut, &ISerial::get_EndOut, attr::kEndOut,
                                     ASRL_END_TERMCHAR);
}

// 14400 is not in the baud table, 9 lies outside 5..8, and one and a half stop bits (15) is
// neither 10 nor 20. All three are refused before tcsetattr, so the property and the port both
// keep 38400 and CS8.
TEST_F(SerialSessionTest, AValueThePortCannotTakeFailsAndChangesNothing) {
    vr::ComPtr<ISerial> serial = OpenSerial("ASRL" + cable_.Left() + "::INSTR");
    ASSERT_TRUE(serial);
    ASSERT_EQ(serial->put_BaudRate(38400), S_OK);
    EXPECT_EQ(serial->put_BaudRate(14400), kErrorUnsupportedAttributeState);
    EXPECT_EQ(serial->put_DataBits(9), kErrorUnsupportedAttributeState);
    EXPECT_EQ(serial->put_StopBits(ASRL_STOP_ONE5), kErrorUnsupportedAttributeState);
    LONG rate = 0;
    ASSERT_EQ(serial->get_BaudRate(&rate), S_OK);
    EXPECT_EQ(rate, 38400);
    termios tio = PortSettings(cable_.Left());
    EXPECT_EQ(::cfgetospeed(&tio), B38400);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

// The instrument ends answers with "\r\n" and the termination character is '\n'. The read stops
// after '\n', so the '\r' is kept in the text. With end-in none, the status is kSuccessTermChar
// rather than S_OK.
TEST_F(SerialSessionTest, WithEndInNoneReadsStillEndOnTheTerminationCharacter) {
    StartInstrument("\\r\\n");
    vr::ComPtr<ISerial> serial = OpenSerial("ASRL" + cable_.Left() + "::INSTR");
    ASSERT_TRUE(serial);
    SHORT endIn = -1;
    ASSERT_EQ(serial->get_EndIn(&endIn), S_OK);
    EXPECT_EQ(endIn, ASRL_END_TERMCHAR);
    ASSERT_EQ(serial->put_EndIn(ASRL_END_NONE), S_OK);
    ASSERT_EQ(SetTermChar(serial.Get(), '\n'), S_OK);
    ASSERT_EQ(WriteText(serial.Get(), "*IDN?\n"), S_OK);
    ReadResult answer = ReadText(serial.Get());
    EXPECT_EQ(answer.status, kSuccessTermChar);
    EXPECT_EQ(answer.text, "VORNIC,LOOPBACK,0,1.0\r\n");
}

// End-in defaults to the termination character, so a read ending on '\n' reports plain S_OK.
TEST_F(SerialSessionTest, EndInOnTheTerminationCharacterEndsAReadWithTheEndIndicator) {
    StartInstrument();
    vr::ComPtr<ISerial> serial = OpenSerial("ASRL" + cable_.Left() + "::INSTR");
    ASSERT_TRUE(serial);
    ASSERT_EQ(WriteText(serial.Get(), "ECHO first\n"), S_OK);
    ReadResult answer = ReadText(serial.Get());
    EXPECT_EQ(answer.status, S_OK);
    EXPECT_EQ(answer.text, "first\n");
    // End-in none and no termination character: only the count or the timeout end a read.
    ASSERT_EQ(serial->put_EndIn(ASRL_END_NONE), S_OK);
    ASSERT_EQ(SetTimeout(serial.Get(), 1000), S_OK); // the answer comes at once: a second to spare
    ASSERT_EQ(WriteText(serial.Get(), "ECHO second\n"), S_OK);
    ReadResult timed = ReadText(serial.Get());
    // A timed-out read still hands back the text it received.
    EXPECT_EQ(timed.status, kErrorTimeout);
    EXPECT_EQ(timed.text, "second\n");
}

// The SILENT query gets no answer, and its read times out after 300 ms. The next query must read
// its own echo.
TEST_F(SerialSessionTest, AfterATimedOutReadTheNextQueryGetsItsOwnAnswer) {
    StartInstrument();
    vr::ComPtr<ISerial> serial = OpenSerial("ASRL" + cable_.Left() + "::INSTR");
    ASSERT_TRUE(serial);
    ASSERT_EQ(SetTimeout(serial.Get(), 300), S_OK);
    ASSERT_EQ(WriteText(serial.Get(), "SILENT\n"), S_OK);
    EXPECT_EQ(ReadText(serial.Get()).status, kErrorTimeout);
    ASSERT_EQ(WriteText(serial.Get(), "ECHO still here\n"), S_OK);
    ASSERT_EQ(SetTimeout(serial.Get(), 2000), S_OK);
    EXPECT_EQ(ReadText(serial.Get()).text, "still here\n");
}

// Resource number 7 is mapped to the cable's left end. Unmapped number 2 gives /dev/ttyS1. The
// lowercase "asrl7::instr" must open the same port.
TEST_F(SerialSessionTest, NumberedResourcesComeFromTheSerialMap) {
    ASSERT_TRUE(SetSerialDevicePath(7, cable_.Left()));
    EXPECT_EQ(SerialDevicePath(7), cable_.Left());
    EXPECT_EQ(SerialDevicePath(2), "/dev/ttyS1");
    StartInstrument();
    vr::ComPtr<ISerial> serial = OpenSerial("asrl7::instr");
    ASSERT_TRUE(serial);
    ASSERT_EQ(WriteText(serial.Get(), "*IDN?\n"), S_OK);
    EXPECT_EQ(ReadText(serial.Get()).text, "VORNIC,LOOPBACK,0,1.0\n");

    SAFEARRAY* names = nullptr;
    BSTR expression = vr::AllocBstr(u"ASRL7?*");
    // The search must return exactly one name, upper bound 0, in canonical uppercase.
    ASSERT_EQ(manager_->FindRsrc(expression, &names), S_OK);
    SysFreeString(expression);
    LONG upper = -1;
    ASSERT_EQ(SafeArrayGetUBound(names, 1, &upper), S_OK);
    ASSERT_EQ(upper, 0);
    LONG index = 0;
    BSTR found = nullptr;
    ASSERT_EQ(SafeArrayGetElement(names, &index, &found), S_OK);
    EXPECT_EQ(vr::BstrToUtf8(found), "ASRL7::INSTR");
    SysFreeString(found);
    ASSERT_EQ(SafeArrayDestroy(names), S_OK);
}

// A port's holder that was killed leaves nothing that refuses the port's next user, root or not, while
// another process (socat, the virtual port's program) keeps the terminal open.
TEST_F(SerialSessionTest, APortWhoseHolderWasKilledOpensForAnyUser) {
    // A forked child opens the port and reports 'H' when it holds it or 'F' when it does not. It
    // then waits until it is killed.
    const std::string resource = "ASRL" + cable_.Left() + "::INSTR";
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    const pid_t holder = ::fork();
    if (holder == 0) { // the test process has one thread: the child may open a session
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::unique_ptr<MessageSession> session;
        Failure failure;
        const char state = SUCCEEDED(MessageSession::Open(resource, 2000, &session, &failure)) ? 'H' : 'F';
        (void)!::write(held[1], &state, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(held[1]);
    char state = 0;
    // The read blocks until the child has tried its open.
    ASSERT_EQ(::read(held[0], &state, 1), 1);
    ::close(held[0]);
    ASSERT_EQ(state, 'H');
    vr::ComPtr<IMessage> session;
    // While the child lives, its flock makes this open busy.
    EXPECT_EQ(Open(resource, &session), kErrorResourceBusy);
    // SIGKILL gives the child no cleanup. The kernel still drops its flock, and waitpid makes sure
    // the process is gone.
    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    // A user without root's privilege: a process without CAP_SYS_ADMIN.
    const std::string notRoot =
        ::getuid() == 0 ? "setpriv --bounding-set=-sys_admin --inh-caps=-sys_admin " : "";
    // stty opens the terminal. A TIOCEXCL mark would refuse that open with EBUSY for a process
    // without CAP_SYS_ADMIN, so success shows that no mark was left. Run as root, setpriv drops
    // that capability first.
    EXPECT_EQ(std::system((notRoot + "stty -F " + cable_.Left() + " >/dev/null").c_str()), 0);
    // With the lock gone, the port opens again.
    EXPECT_EQ(Open(resource, &session), S_OK) << LastErrorText();
}

TEST_F(SerialSessionTest, MissingPortsAndNonTerminalsAreNotFound) {
    vr::ComPtr<IMessage> session;
    // A missing device fails to open, and /dev/null opens but is not a terminal. Both report
    // kErrorResourceNotFound, and the second names its cause.
    EXPECT_EQ(Open("ASRL/dev/no-such-tty::INSTR", &session), kErrorResourceNotFound);
    EXPECT_EQ(Open("ASRL/dev/null::INSTR", &session), kErrorResourceNotFound);
    EXPECT_NE(LastErrorText().find("not a terminal"), std::string::npos);
    EXPECT_EQ(Open("ASRL0::INSTR", &session), kErrorResourceNotFound);
    SAFEARRAY* names = nullptr;
    BSTR expression = vr::AllocBstr(u"GPIB?*");
    // A search that matches nothing is reported as not found, not as an empty list.
    EXPECT_EQ(manager_->FindRsrc(expression, &names), kErrorResourceNotFound);
    SysFreeString(expression);
}

} // namespace
} // namespace vrvisatest
