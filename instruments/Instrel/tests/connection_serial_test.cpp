// The connection on a serial line: a socat pseudo-terminal pair stands in for the cable, the loopback
// instrument serves the far end.
#include "connection_fixture.h"

#include "tests/support/test_env.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace instreltest {
namespace {

// Opens the port non-blocking and with O_NOCTTY, so the open neither waits on the line nor makes
// it this process's controlling terminal, and reads the termios the connection left on it. If the
// open fails, the EXPECTs record it and the zeroed tio comes back, so the speed and stop-bit
// checks fail instead of crashing.
termios PortSettings(const std::string& path) {
    termios tio{};
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::tcgetattr(fd, &tio), 0);
    ::close(fd);
    return tio;
}

// Each test gets a fresh cable in its own folder. The connection always opens the Left end (see
// Resource); the loopback instrument runs on the Right end.
class SerialConnectionTest : public ConnectionTest {
protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        ASSERT_TRUE(cable_.Start(vrtest::MakeFreshFolder("cable")));
    }

    // The instrument has to be listening on the far end before Init opens the near one. answerEnd
    // is the escaped text ("\\n", "\\r\\n") the instrument's start takes, not the raw characters.
    void ConnectOverCable(const std::string& answerEnd, std::u16string_view options = u"") {
        ASSERT_TRUE(instrument_.StartOnTerminal(cable_.Right(), answerEnd));
        ASSERT_EQ(Init(Resource(), options), S_OK) << vr::ToUtf8(LastError());
    }
    // For example, a Left path of /x/pty becomes "ASRL/x/pty::INSTR".
    std::string Resource() const { return "ASRL" + cable_.Left() + "::INSTR"; }

    vrvisatest::TerminalPair cable_;
};

TEST_F(SerialConnectionTest, LineSettingsOfInitAndLaterOnesReachThePort) {
    // The Init options must reach the port itself, checked from its termios, and not only the
    // attribute collection.
    ConnectOverCable("\\n", u"VISA:BaudRate=19200,VISA:StopBits=ASRL_STOP_TWO");
    termios given = PortSettings(cable_.Left());
    EXPECT_EQ(::cfgetospeed(&given), B19200);
    EXPECT_NE(given.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(AttributeText(u"VISA:STOPBITS"), u"ASRL_STOP_TWO");

    ASSERT_EQ(SetText(u"VISA:BaudRate", u"115200"), S_OK) << vr::ToUtf8(LastError());
    // Stop bits are given here as an integer rather than text, and with a lower-case attribute
    // name. The test expects 10 to read back as ASRL_STOP_ONE and to clear CSTOPB.
    VARIANT oneStopBit;
    VariantInit(&oneStopBit);
    oneStopBit.vt = VT_I4;
    oneStopBit.lVal = 10;
    ASSERT_EQ(SetAttribute(u"visa:stopbits", oneStopBit), S_OK);
    // Re-reading the termios after the set shows that a later setting goes to the open port.
    termios changed = PortSettings(cable_.Left());
    EXPECT_EQ(::cfgetospeed(&changed), B115200);
    EXPECT_EQ(changed.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(AttributeText(u"VISA:STOPBITS"), u"ASRL_STOP_ONE");
    EXPECT_EQ(AttributeText(u"VISA:BAUDRATE"), u"115200");
}

TEST_F(SerialConnectionTest, ASettingThePortCannotTakeFailsInitWithTheVisaCode) {
    // The instrument is started first, so Init can fail only on the stop-bits setting and not on a
    // missing peer.
    ASSERT_TRUE(instrument_.StartOnTerminal(cable_.Right(), "\\n"));
    // The HRESULT is the one the expected text prints in lower-case hex. "(stop bits 15)" at the
    // end of the text is the value the port refused.
    EXPECT_EQ(Init(Resource(), u"VISA:StopBits=ASRL_STOP_ONE5"), static_cast<HRESULT>(0x8004001Eu));
    // The code comes with what VISA said about it.
    EXPECT_EQ(LastError(),
              u"The '" + vr::FromUtf8(Resource()) +
                  u"' Connection: VISA Error: 0x8004001e. The specified state of the attribute is "
                  u"not valid, or is not supported as defined by the resource. (stop bits 15)");
}

TEST_F(SerialConnectionTest, ASettingThePortRefusesAfterInitNamesTheAttributeAndTheConnection) {
    ConnectOverCable("\\n");
    // Comparing find with 0 requires the refusal to begin with this text; whatever follows the
    // code is not checked.
    EXPECT_TRUE(FAILED(SetText(u"VISA:StopBits", u"ASRL_STOP_ONE5")));
    EXPECT_EQ(LastError().find(u"Couldn't set 'VISA:STOPBITS' to 'ASRL_STOP_ONE5' on the '" +
                               vr::FromUtf8(Resource()) + u"' Connection. VISA Error: 0x8004001e."),
              0u);
}

TEST_F(SerialConnectionTest, ReadsEndOnTheTerminatorWithCarriageReturns) {
    ConnectOverCable("\\r\\n");
    EXPECT_EQ(AttributeText(u"Connection:EndCharsToSend"), u"\n");
    ASSERT_EQ(Send(u"*IDN?"), S_OK);
    ReadResult answer = Read(u"\r\n", 5000);
    EXPECT_EQ(answer.hr, S_OK) << vr::ToUtf8(LastError());
    // The instrument ends its answers with CR LF, but the returned text ends in a line feed only.
    // elapsed under 4000 ms of the read's 5000 shows that the terminator ended the read.
    EXPECT_EQ(answer.text, u"VORNIC,LOOPBACK,0,1.0\n");
    EXPECT_EQ(answer.status, TerminationString);
    EXPECT_LT(answer.elapsed, std::chrono::milliseconds(4000)) << "the read ended at its timeout";

    // The line's end-in setting does not end reads on a line feed the caller did not ask for.
    ASSERT_EQ(Send(u"ECHO two"), S_OK);
    // With no terminator, a count of 3 ends the read after "two", before the answer's line feed
    // arrives.
    ReadResult unterminated = Read(u"", 300, 3);
    EXPECT_EQ(unterminated.text, u"two");
    EXPECT_EQ(unterminated.status, MaxCount);
}

TEST_F(SerialConnectionTest, ACarriageReturnOnlyTerminatorEndsOnTheCarriageReturn) {
    ConnectOverCable("\\r");
    ASSERT_EQ(Send(u"ECHO 3.3"), S_OK);
    ReadResult answer = Read(u"\r", 1000);
    EXPECT_EQ(answer.hr, S_OK) << vr::ToUtf8(LastError());
    // Here the terminator is a lone carriage return, and the returned text carries none of it.
    EXPECT_EQ(answer.text, u"3.3");
    EXPECT_EQ(answer.status, TerminationString);
}

TEST_F(SerialConnectionTest, AMissingPortFailsInit) {
    // The "-none" suffix names a path next to the real port that does not exist.
    EXPECT_EQ(Init("ASRL" + cable_.Left() + "-none::INSTR"), static_cast<HRESULT>(0x80040011u));
    EXPECT_NE(LastError().find(u"Couldn't open the VisaSession for"), std::u16string::npos);
}

// A serial port belongs to one connection at a time: a second one, in this program (two connections of one
// hardware manager) or in another, is refused with a text naming the port and its holder; once the port is
// free again it opens.
TEST_F(SerialConnectionTest, ASecondConnectionToAPortInUseIsRefusedNamingThePortAndItsHolder) {
    ConnectOverCable("\\n");
    // Each call makes a new second connection with a 2 s timeout and no lock, expects its Init to
    // fail, and matches the refusal only up to the holder's pid.
    auto refusedNaming = [this](pid_t holder) {
        vr::ComPtr<IVrConnection> second = CreateConnection();
        EXPECT_TRUE(FAILED(second->Init(Bstr(Resource()), Bstr(u""), 2000, _NO_LOCK)));
        const std::string refusal = vr::ToUtf8(LastError());
        EXPECT_NE(refusal.find("The serial port " + cable_.Left() +
                               " is in use by another connection (process " + std::to_string(holder)),
                  std::string::npos)
            << refusal;
    };
    // At this point the holder is this process, through connection_.
    refusedNaming(::getpid());
    // Being refused a second connection leaves the first one working.
    EXPECT_EQ(Query(u"ECHO mine"), u"mine\n");

    // Closing releases the port, so the only lock left is the one the child takes next.
    ASSERT_EQ(connection_->Close(), S_OK);
    vrvisatest::ChildProcess other;
    std::string locked;
    // flock with --no-fork keeps the exclusive lock in the child itself, so the pid the refusal
    // names is other.Pid().
    ASSERT_TRUE(other.Start(
        {"flock", "--exclusive", "--no-fork", cable_.Left(), "-c", "echo LOCKED; exec sleep 60"}, &locked));
    refusedNaming(other.Pid());
    // Once the child has stopped, its lock is gone and a new connection to the port opens.
    other.Stop();
    connection_ = CreateConnection();
    ASSERT_EQ(Init(Resource()), S_OK) << vr::ToUtf8(LastError());
    EXPECT_EQ(Query(u"ECHO again"), u"again\n");
}

} // namespace
} // namespace instreltest
