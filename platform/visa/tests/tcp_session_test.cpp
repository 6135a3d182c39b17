// Socket sessions against the loopback instrument: end conditions, deadlines, late answers, lost peers.
#include "visa_fixture.h"
#include "vxi11_peers.h"

#include "platform/visa/message_session.h"

#include <thread>

namespace vrvisatest {
namespace {

using namespace std::chrono_literals;
using namespace vr::visa;

// Fixture giving every test its own loopback instrument and a socket session on it; SetUp asserts
// both, so no test body runs without an open session.
class TcpSessionTest : public VisaTest {
protected:
    void SetUp() override {
        VisaTest::SetUp();
        // The instrument must be listening before OpenOrFail connects to its socket resource.
        ASSERT_TRUE(instrument_.Start());
        session_ = OpenOrFail(instrument_.SocketResource());
        ASSERT_TRUE(session_);
    }
    void TearDown() override {
        // Teardown undoes SetUp in reverse order: the session is released before its instrument
        // stops, and both before the base fixture's TearDown.
        session_ = nullptr;
        instrument_.Stop();
        VisaTest::TearDown();
    }

    LoopbackInstrument instrument_;
    vr::ComPtr<IMessage> session_;
};

// The first query ends on the line feed. "ECHO abcdefgh" brings back "abcdefgh\n", nine bytes. A
// count of 5 takes "abcde" and ends on the count. The next read could take 5 bytes, but it meets
// the line feed at the fourth and ends there with "fgh\n".
TEST_F(TcpSessionTest, AQueryEndsOnTheTerminationCharacterOrAtTheCount) {
    ASSERT_EQ(SetTermChar(session_.Get(), '\n'), S_OK);
    ASSERT_EQ(WriteText(session_.Get(), "*IDN?\n"), S_OK);
    ReadResult answer = ReadText(session_.Get());
    EXPECT_EQ(answer.status, kSuccessTermChar);
    EXPECT_EQ(answer.text, "VORNIC,LOOPBACK,0,1.0\n");

    ASSERT_EQ(WriteText(session_.Get(), "ECHO abcdefgh\n"), S_OK);
    ReadResult first = ReadText(session_.Get(), 5);
    EXPECT_EQ(first.status, kSuccessMaxCount);
    EXPECT_EQ(first.text, "abcde");
    ReadResult rest = ReadText(session_.Get(), 5);
    EXPECT_EQ(rest.status, kSuccessTermChar);
    EXPECT_EQ(rest.text, "fgh\n");
}

// The bytes 0xB5 and 0xFF must come back as the same single bytes, with no text-encoding
// conversion on either side.
TEST_F(TcpSessionTest, BytesAboveSevenBitsTravelOneToOne) {
    ASSERT_EQ(SetTermChar(session_.Get(), '\n'), S_OK);
    ASSERT_EQ(WriteText(session_.Get(), "ECHO \xB5V \xFF\n"), S_OK);
    EXPECT_EQ(ReadText(session_.Get()).text, "\xB5V \xFF\n");
}

// PARTIAL answers "abc" with no line feed, so the read waits for the whole timeout. The 950 ms
// floor checks that it waited. The 3000 ms ceiling allows for a slow machine.
TEST_F(TcpSessionTest, ATimeoutReturnsThePartialAnswerWithTheTimeoutCode) {
    ASSERT_EQ(SetTermChar(session_.Get(), '\n'), S_OK);
    ASSERT_EQ(SetTimeout(session_.Get(), 1000), S_OK); // the part comes at once: a second to spare
    ASSERT_EQ(WriteText(session_.Get(), "PARTIAL abc\n"), S_OK);
    ReadResult answer = ReadText(session_.Get());
    EXPECT_EQ(answer.status, kErrorTimeout);
    EXPECT_EQ(answer.text, "abc");
    EXPECT_GE(answer.elapsed, 950ms);
    EXPECT_LT(answer.elapsed, 3000ms);
    EXPECT_NE(LastErrorText().find("Timeout"), std::string::npos);
}

// The 500 ms are counted from the start of the read, not from the last byte received. At one
// character per 100 ms, about five arrive before the read gives up.
TEST_F(TcpSessionTest, OneDeadlineCoversAReadHoweverManyChunksItTakes) {
    ASSERT_EQ(SetTermChar(session_.Get(), '\n'), S_OK);
    ASSERT_EQ(SetTimeout(session_.Get(), 500), S_OK);
    // Twenty characters, one every 100 ms: each gap is shorter than the timeout, the whole is not.
    ASSERT_EQ(WriteText(session_.Get(), "TRICKLE 100 abcdefghijklmnopqrst\n"), S_OK);
    ReadResult answer = ReadText(session_.Get());
    EXPECT_EQ(answer.status, kErrorTimeout);
    EXPECT_LT(answer.elapsed, 1500ms);
    EXPECT_LT(answer.text.size(), 12u); // about five came within the timeout (fewer on a busy machine)
}

// The first read gives up after 100 ms. The answer due 1300 ms after the query then arrives about
// 1.2 s later, with no read waiting for it. The next query must still get its own answer,
// "fresh\n".
TEST_F(TcpSessionTest, ALateAnswerIsNotTakenForTheAnswerToTheNextQuery) {
    ASSERT_EQ(SetTermChar(session_.Get(), '\n'), S_OK);
    ASSERT_EQ(SetTimeout(session_.Get(), 100), S_OK);
    ASSERT_EQ(WriteText(session_.Get(), "DELAY 1300 late\n"), S_OK);
    EXPECT_EQ(ReadText(session_.Get()).status, kErrorTimeout);
    // Nothing tells its coming but the session's next read, which would take it: the late answer, due
    // 1.2 s after the read's end, is waited for with two seconds to spare.
    std::this_thread::sleep_for(3200ms);
    ASSERT_EQ(SetTimeout(session_.Get(), 2000), S_OK);
    ASSERT_EQ(WriteText(session_.Get(), "ECHO fresh\n"), S_OK);
    EXPECT_EQ(ReadText(session_.Get()).text, "fresh\n");
}

// A poll with timeout 0 that finds nothing drops nothing. An answer arriving later stays queued,
// so "early\n" is read before "second\n". This differs from a read that timed out while waiting.
TEST_F(TcpSessionTest, ZeroTimeoutPollsKeepWhatArrivesAfterThem) {
    ASSERT_EQ(SetTermChar(session_.Get(), '\n'), S_OK);
    ASSERT_EQ(WriteText(session_.Get(), "DELAY 1500 early\n"), S_OK);
    ASSERT_EQ(SetTimeout(session_.Get(), 0), S_OK);
    ReadResult poll = ReadText(session_.Get());
    EXPECT_EQ(poll.status, kErrorTimeout);
    EXPECT_EQ(poll.text, "");
    // A zero timeout must return at once, not wait the 1500 ms for the delayed answer.
    EXPECT_LT(poll.elapsed, 1000ms) << "the poll waited for the answer";
    std::this_thread::sleep_for(2000ms); // the answer has come
    ASSERT_EQ(WriteText(session_.Get(), "ECHO second\n"), S_OK);
    ASSERT_EQ(SetTimeout(session_.Get(), 2000), S_OK);
    EXPECT_EQ(ReadText(session_.Get()).text, "early\n");
    EXPECT_EQ(ReadText(session_.Get()).text, "second\n");
}

// With no answer at all, the read ends only through its timeout: not much before 300 ms, and well
// before 2000 ms.
TEST_F(TcpSessionTest, ASilentPeerGivesTheTimeoutAfterTheTimeout) {
    ASSERT_EQ(SetTermChar(session_.Get(), '\n'), S_OK);
    ASSERT_EQ(SetTimeout(session_.Get(), 300), S_OK);
    ASSERT_EQ(WriteText(session_.Get(), "SILENT\n"), S_OK);
    ReadResult answer = ReadText(session_.Get());
    EXPECT_EQ(answer.status, kErrorTimeout);
    EXPECT_EQ(answer.text, "");
    EXPECT_GE(answer.elapsed, 250ms);
    EXPECT_LT(answer.elapsed, 2000ms);
}

// No termination character is set here, so a complete line does not end the read. It returns the
// whole line, but with the timeout code.
TEST_F(TcpSessionTest, WithoutEndConditionsAReadReturnsWhatCameWithinTheTimeout) {
    ASSERT_EQ(SetTimeout(session_.Get(), 1000), S_OK); // the answer comes at once: a second to spare
    ASSERT_EQ(WriteText(session_.Get(), "ECHO one line\n"), S_OK);
    ReadResult answer = ReadText(session_.Get());
    EXPECT_EQ(answer.status, kErrorTimeout);
    EXPECT_EQ(answer.text, "one line\n");
}

// PARTIAL sends "bye" with no line feed, and then the instrument closes the connection. The read
// must report the lost connection with the bytes it has, long before its 5000 ms timeout.
TEST_F(TcpSessionTest, APeerThatClosesIsALostConnectionAtOnceAndWritesRaiseNoSignal) {
    ASSERT_EQ(SetTermChar(session_.Get(), '\n'), S_OK);
    ASSERT_EQ(SetTimeout(session_.Get(), 5000), S_OK);
    ASSERT_EQ(WriteText(session_.Get(), "PARTIAL bye\n"), S_OK);
    ASSERT_EQ(WriteText(session_.Get(), "CLOSE\n"), S_OK);
    ReadResult answer = ReadText(session_.Get());
    EXPECT_EQ(answer.status, kErrorConnectionLost);
    EXPECT_EQ(answer.text, "bye");
    EXPECT_LT(answer.elapsed, 2000ms);
    EXPECT_NE(LastErrorText().find("connection"), std::string::npos);
    // The peer is gone: writes fail (a process that got SIGPIPE would not get here).
    HRESULT write = S_OK;
    // Writes to a closed peer may be accepted a few times before the failure shows, so up to five
    // attempts are made until one fails.
    for (int attempt = 0; attempt < 5 && SUCCEEDED(write); ++attempt) {
        write = WriteText(session_.Get(), "ECHO anyone\n");
    }
    EXPECT_EQ(write, kErrorConnectionLost);
    // Once lost, the connection stays lost for reads as well.
    EXPECT_EQ(ReadText(session_.Get()).status, kErrorConnectionLost);
}

// A reset must end a pending read as a lost connection, not after the 5000 ms timeout.
TEST_F(TcpSessionTest, AResetIsALostConnection) {
    ASSERT_EQ(SetTimeout(session_.Get(), 5000), S_OK);
    ASSERT_EQ(WriteText(session_.Get(), "RESET\n"), S_OK);
    ReadResult answer = ReadText(session_.Get());
    EXPECT_EQ(answer.status, kErrorConnectionLost);
    EXPECT_LT(answer.elapsed, 2000ms);
}

// No-delay reads back as the integer 1. "CHUNK?\n" is seven bytes, so the answer "7" shows that
// the query reached the instrument in a single receive.
TEST_F(TcpSessionTest, NoDelayIsOnAndAMessageLeavesInOneWrite) {
    VARIANT value;
    VariantInit(&value);
    ASSERT_EQ(session_->GetAttribute(static_cast<LONG>(attr::kTcpNoDelay), &value), S_OK);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 1);
    ASSERT_EQ(SetTermChar(session_.Get(), '\n'), S_OK);
    // The instrument tells how many bytes the read that brought the query received: all of it.
    ASSERT_EQ(WriteText(session_.Get(), "CHUNK?\n"), S_OK);
    EXPECT_EQ(ReadText(session_.Get()).text, "7\n");
}

// A timeout given as the string "1234" through the generic attribute call is converted to the
// number 1234. A negative timeout is refused.
TEST_F(TcpSessionTest, AttributesAreSetAndReadByVisaIdentifiers) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = vr::AllocBstr(u"1234");
    EXPECT_EQ(session_->SetAttribute(static_cast<LONG>(attr::kTimeout), value), S_OK);
    (void)VariantClear(&value);
    LONG timeout = 0;
    ASSERT_EQ(session_->get_Timeout(&timeout), S_OK);
    EXPECT_EQ(timeout, 1234);
    EXPECT_EQ(session_->put_Timeout(-5), kErrorUnsupportedAttributeState);
    // A baud rate has no meaning on a socket session. The refusal is also what LastStatus reports
    // afterwards.
    EXPECT_EQ(session_->GetAttribute(static_cast<LONG>(attr::kBaudRate), &value), kErrorUnsupportedAttribute);
    HRESULT last = S_OK;
    ASSERT_EQ(session_->get_LastStatus(&last), S_OK);
    EXPECT_EQ(last, kErrorUnsupportedAttribute);
    vr::ComPtr<ISerial> serial;
    // A socket session does not offer the serial interface.
    EXPECT_EQ(session_.As(&serial), E_NOINTERFACE);
}

// After Close, the session object still exists, but every call returns the invalid-object code.
// TearDown then only releases it.
TEST_F(TcpSessionTest, AClosedSessionRefusesEveryCall) {
    ASSERT_EQ(session_->Close(), S_OK);
    EXPECT_EQ(WriteText(session_.Get(), "*IDN?\n"), kErrorInvalidObject);
    EXPECT_EQ(ReadText(session_.Get()).status, kErrorInvalidObject);
    EXPECT_EQ(session_->put_Timeout(10), kErrorInvalidObject);
}

// Of the twelve bytes, only the first eight ("ECHO xy\n") are sent. A count of 13 is larger than
// the array and is refused.
TEST_F(TcpSessionTest, ByteArraysAreWrittenAndReadWithTheirCounts) {
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 12);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(bytes, &data), S_OK);
    std::memcpy(data, "ECHO xy\nJUNK", 12);
    ASSERT_EQ(SafeArrayUnaccessData(bytes), S_OK);
    LONG written = 0;
    ASSERT_EQ(session_->Write(bytes, 8, &written), S_OK);
    EXPECT_EQ(written, 8);
    EXPECT_EQ(session_->Write(bytes, 13, &written), E_INVALIDARG);
    ASSERT_EQ(SafeArrayDestroy(bytes), S_OK);
    SAFEARRAY* received = nullptr;
    // No termination character is set, so reading 3 of the bytes in "xy\n" ends on the count.
    ASSERT_EQ(session_->Read(3, &received), kSuccessMaxCount);
    LONG upper = -1;
    ASSERT_EQ(SafeArrayGetUBound(received, 1, &upper), S_OK);
    // The returned array is zero-based, so an upper bound of 2 means three bytes.
    EXPECT_EQ(upper, 2);
    ASSERT_EQ(SafeArrayAccessData(received, &data), S_OK);
    EXPECT_EQ(std::string(static_cast<const char*>(data), 3), "xy\n");
    ASSERT_EQ(SafeArrayUnaccessData(received), S_OK);
    ASSERT_EQ(SafeArrayDestroy(received), S_OK);
}

// Reads one byte at a time with timeout 0 until three arrive, or at most 20 s. Each empty poll
// must be a plain timeout and is followed by a 1 ms pause.
TEST_F(TcpSessionTest, BytePollsWithoutWaitingSeeEveryByteOnce) {
    // A protocol converter reads one byte per call with the timeout at 0, until nothing is waiting.
    ASSERT_EQ(WriteText(session_.Get(), "ECHO ab\n"), S_OK);
    ASSERT_EQ(SetTimeout(session_.Get(), 0), S_OK);
    std::string received;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (received.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        ReadResult byte = ReadText(session_.Get(), 1);
        if (byte.status == kSuccessMaxCount) {
            EXPECT_EQ(byte.text.size(), 1u);
            received += byte.text;
        } else {
            ASSERT_EQ(byte.status, kErrorTimeout); // nothing yet, or nothing more
            std::this_thread::sleep_for(1ms);
        }
    }
    EXPECT_EQ(received, "ab\n");
    // Once the three bytes have been taken, another poll must find nothing, or some byte was
    // delivered twice.
    EXPECT_EQ(ReadText(session_.Get(), 1).status, kErrorTimeout) << "a byte was seen twice";
}

// Open tests with no shared instrument or session; each test builds what it needs.
class TcpOpenTest : public VisaTest {};

// A port with nothing listening must fail at open as not found, within 2 s, with the refusal named
// in the message. A host under ".invalid" cannot resolve and gives the same code.
TEST_F(TcpOpenTest, ARefusedInstrumentFailsAtOpenAsNotFound) {
    vr::ComPtr<IMessage> session;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Open("TCPIP0::127.0.0.1::" + std::to_string(UnusedPort()) + "::SOCKET", &session),
              kErrorResourceNotFound);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
    std::string message = LastErrorText();
    EXPECT_NE(message.find("refused"), std::string::npos) << message;
    EXPECT_EQ(Open("TCPIP0::no-such-host.invalid::5025::SOCKET", &session), kErrorResourceNotFound);
}

// An INSTR resource with a numeric port must fail with a message pointing to the SOCKET form of
// the same address.
TEST_F(TcpOpenTest, AnInstrResourceWithAPortNumberSaysThatARawPortNeedsSocket) {
    // The lock is held for the whole test.
    Vxi11TestLock
        lock; // the open asks for a link on the VXI-11 server the port mapper names: not another test's
    vr::ComPtr<IMessage> session;
    EXPECT_EQ(Open("TCPIP0::127.0.0.1::5025::INSTR", &session), kErrorResourceNotFound);
    std::string message = LastErrorText();
    EXPECT_NE(message.find("needs '::SOCKET'"), std::string::npos) << message;
    EXPECT_NE(message.find("TCPIP0::127.0.0.1::5025::SOCKET"), std::string::npos) << message;
}

TEST_F(TcpOpenTest, GpibAndUsbResourcesAreClearlyNotAvailable) {
    vr::ComPtr<IMessage> session;
    EXPECT_EQ(Open("GPIB0::5::INSTR", &session), kErrorResourceNotFound);
    EXPECT_NE(LastErrorText().find("No GPIB support on this system"), std::string::npos);
    EXPECT_EQ(Open("USB0::0x1::0x2::SN::INSTR", &session), kErrorResourceNotFound);
    // "COM1" is not a resource name at all, so it is rejected as invalid rather than as not found.
    EXPECT_EQ(Open("COM1", &session), kErrorInvalidResourceName);
    // A HiSLIP device is not taken for a VXI-11 one that merely did not answer.
    EXPECT_EQ(Open("TCPIP0::127.0.0.1::HiSLIP0::INSTR", &session), kErrorResourceNotFound);
    EXPECT_NE(LastErrorText().find("HiSLIP is not supported on this system"), std::string::npos)
        << LastErrorText();
}

// Lowercase keywords, surrounding blanks, a missing board number and a bracketed IPv6 host must
// all be accepted. The stored resource name comes back in canonical form, for example
// "TCPIP0::[::1]::<port>::SOCKET".
TEST_F(TcpOpenTest, KeywordsInAnyCaseBlanksAroundAndIpv6Hosts) {
    LoopbackInstrument instrument;
    ASSERT_TRUE(instrument.Start("\\n", true));
    vr::ComPtr<IMessage> session =
        OpenOrFail("  tcpip::[::1]::" + std::to_string(instrument.Port()) + "::socket  ");
    ASSERT_TRUE(session);
    ASSERT_EQ(SetTermChar(session.Get(), '\n'), S_OK);
    ASSERT_EQ(WriteText(session.Get(), "*idn?\n"), S_OK);
    EXPECT_EQ(ReadText(session.Get()).text, "VORNIC,LOOPBACK,0,1.0\n");
    BSTR name = nullptr;
    ASSERT_EQ(session->get_ResourceName(&name), S_OK);
    EXPECT_EQ(vr::BstrToUtf8(name), "TCPIP0::[::1]::" + std::to_string(instrument.Port()) + "::SOCKET");
    SysFreeString(name);
}

// The option string given to Open is kept and returned exactly as given.
TEST_F(TcpOpenTest, ASessionKeepsTheOptionsItWasOpenedWith) {
    LoopbackInstrument instrument;
    ASSERT_TRUE(instrument.Start());
    vr::ComPtr<IVisaSession> session;
    BSTR name = vr::AllocBstrUtf8(instrument.SocketResource());
    BSTR options = vr::AllocBstr(u"Simulate=false");
    ASSERT_EQ(manager_->Open(name, NO_LOCK, 2000, options, session.Put()), S_OK) << LastErrorText();
    SysFreeString(name);
    SysFreeString(options);
    BSTR kept = nullptr;
    ASSERT_EQ(session->get_OptionString(&kept), S_OK);
    EXPECT_EQ(vr::BstrToUtf8(kept), "Simulate=false");
    SysFreeString(kept);
}

// Access mode 8 is not one the manager knows, so Open must return the access-mode error rather
// than a not-found error for port 1.
TEST_F(TcpOpenTest, UnknownAccessModesAreRefused) {
    vr::ComPtr<IVisaSession> session;
    BSTR name = vr::AllocBstr(u"TCPIP::127.0.0.1::1::SOCKET");
    EXPECT_EQ(manager_->Open(name, 8, 100, nullptr, session.Put()), kErrorInvalidAccessMode);
    SysFreeString(name);
}

} // namespace
} // namespace vrvisatest
