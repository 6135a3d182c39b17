// A connection after a read that failed, on every transport (a TCP socket, a serial line, VXI-11, telnet
// through telnetd): the faults a bench produces once, then queries in a row, each of which gets its own
// answer.
#include "connection_fixture.h"

#include "telnetd_fixture.h"
#include "tests/support/test_env.h"
#include "vxi11_peers.h"

#include <fstream>
#include <memory>
#include <sys/stat.h>

namespace instreltest {
namespace {

enum class Transport { Tcp, Serial, Vxi11, Telnet };

std::string TransportName(const testing::TestParamInfo<Transport>& info) {
    constexpr const char* kNames[] = {"TcpSocket", "SerialLine", "Vxi11", "Telnet"};
    return kNames[static_cast<int>(info.param)];
}

// The loopback instrument on the terminal telnetd gives the program it runs.
std::string TelnetInstrumentScript() {
    std::string path = vrtest::MakeFreshFolder("telnet-instrument") + "/instrument.sh";
    std::ofstream(path) << "#!/bin/sh\nexec " << VR_LOOPBACK_INSTRUMENT << " --tty /dev/tty --lifetime 300\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

class RecoveryTest : public ConnectionTest, public testing::WithParamInterface<Transport> {
protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        std::string why;
        switch (GetParam()) {
        case Transport::Tcp:
            ConnectToInstrument();
            resource_ = instrument_.SocketResource();
            break;
        case Transport::Serial:
            ASSERT_TRUE(cable_.Start(vrtest::MakeFreshFolder("cable")));
            ASSERT_TRUE(instrument_.StartOnTerminal(cable_.Right()));
            resource_ = "ASRL" + cable_.Left() + "::INSTR";
            ASSERT_EQ(Init(resource_), S_OK) << vr::ToUtf8(LastError());
            break;
        case Transport::Vxi11:
            vxi11Lock_ = std::make_unique<vrvisatest::Vxi11TestLock>();
            if (!portMapper_.Ensure(&why)) {
                GTEST_SKIP() << "VXI-11 needs a port mapper: " << why;
            }
            ASSERT_TRUE(vxi11_.Start(&why)) << why;
            resource_ = "TCPIP0::127.0.0.1::inst0::INSTR";
            ASSERT_EQ(Init(resource_), S_OK) << vr::ToUtf8(LastError());
            break;
        case Transport::Telnet:
            if (wirelotest::TelnetdPath().empty()) {
                GTEST_SKIP() << "telnetd is not installed (package inetutils-telnetd)";
            }
            ASSERT_TRUE(telnet_.Start(TelnetInstrumentScript(), &why)) << why;
            resource_ = telnet_.SocketResource();
            options_ = u"Connection:IOProtocol=Telnet";
            ASSERT_EQ(Init(resource_, options_), S_OK) << vr::ToUtf8(LastError());
            ASSERT_EQ(Read(u"\n", 5000).text, u"READY\n") << vr::ToUtf8(LastError());
            break;
        }
    }
    void TearDown() override {
        connection_ = nullptr;
        telnet_.Stop();
        vxi11_.Stop();
        portMapper_.Stop();
        vxi11Lock_.reset();
        ConnectionTest::TearDown();
    }

    // Ten queries in a row; each answer is its own or, for the first at most when firstMayFail, a failure.
    void TenQueriesGetTheirOwnAnswers(bool firstMayFail, int32_t timeout = 3000) {
        for (int i = 0; i < 10; ++i) {
            const std::u16string text = u"q" + vr::FromUtf8(std::to_string(i));
            ASSERT_EQ(Send(u"ECHO " + text), S_OK) << vr::ToUtf8(LastError());
            ReadResult answer = Read(u"\n", timeout);
            if (FAILED(answer.hr) && i == 0 && firstMayFail) {
                EXPECT_NE(LastError().find(u"came late"), std::u16string::npos) << vr::ToUtf8(LastError());
                continue;
            }
            EXPECT_EQ(answer.hr, S_OK) << "query " << i << ": " << vr::ToUtf8(LastError());
            EXPECT_EQ(answer.text, text + u"\n") << "query " << i;
        }
    }

    std::string resource_;   // the instrument's, as SetUp opened it
    std::u16string options_; // the options SetUp opened it with
    vrvisatest::TerminalPair cable_;
    std::unique_ptr<vrvisatest::Vxi11TestLock> vxi11Lock_;
    vrvisatest::PortMapper portMapper_;
    vrvisatest::Vxi11Instrument vxi11_;
    wirelotest::TelnetServer telnet_;
};

// A read after a command that has no answer, a read for a terminator the answer does not end with, an answer
// that never gets its end: the read fails or takes what came, and the next queries are right but the first,
// which cannot tell the next answer from a late one: it fails and says so. A slow answer that comes after its
// read gave up is never another query's.
TEST_P(RecoveryTest, AfterAFailedReadEveryQueryGetsItsOwnAnswer) {
    const bool stream = GetParam() != Transport::Vxi11;
    ASSERT_EQ(Send(u"VOLT 5.0"), S_OK);
    EXPECT_EQ(Read(u"\n", 300).hr, E_FAIL);
    TenQueriesGetTheirOwnAnswers(stream, 1000);

    ASSERT_EQ(Send(u"ECHO wrong end"), S_OK);
    (void)Read(u";", 300); // fails on a stream; VXI-11 ends the read at the message's end
    TenQueriesGetTheirOwnAnswers(stream, 1000);

    ASSERT_EQ(Send(u"PARTIAL 42"), S_OK);
    EXPECT_EQ(Read(u"\n", 300).hr, E_FAIL);
    TenQueriesGetTheirOwnAnswers(stream, 1000);

    ASSERT_EQ(Send(u"DELAY 2000 late"), S_OK); // a second after the read's end
    EXPECT_EQ(Read(u"\n", 1000).hr, E_FAIL);
    TenQueriesGetTheirOwnAnswers(true);
}

// The faults of a bench, each once on a fresh connection: an answer that comes at two, three and five times
// its read's timeout, twice, never, after Close, and to a second read that waits longer. Then ten queries,
// none with another's value; only after an answer that never came may the first fail, saying why. Every late
// answer comes a second or more after the read that fails, and a second or more before a read that takes it
// ends.
TEST_P(RecoveryTest, AfterAnyAnswerFaultNoQueryGetsAnotherQuerysValue) {
    struct Fault {
        const char* name;
        std::u16string command;
        int32_t timeout; // of the read that fails
        bool firstMayFail;
        enum class Then { Nothing, Close, ReadAgain, Clear } then;
    };
    const Fault kFaults[] = {
        {"late 2x", u"DELAY 2000 late", 1000, false, Fault::Then::Nothing},
        {"late 3x", u"DELAY 3000 late", 1000, false, Fault::Then::Nothing},
        {"late 5x", u"DELAY 5000 late", 1000, false, Fault::Then::Nothing},
        {"never", u"SILENT", 1000, true, Fault::Then::Nothing},
        // Close waits for what is owed as a write does: the answer comes halfway through that wait.
        {"late after Close", u"DELAY 3000 late", 2000, false, Fault::Then::Close},
        {"late to a read that waits longer", u"DELAY 3000 late", 2000, false, Fault::Then::ReadAgain},
        {"twice, then Clear", u"TWICE once", 2000, false, Fault::Then::Clear},
        {"twice", u"TWICE once", 2000, false, Fault::Then::Nothing},
    };
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        ASSERT_EQ(Send(fault.command), S_OK) << vr::ToUtf8(LastError());
        ReadResult first = Read(u"\n", fault.timeout);
        if (fault.command.starts_with(u"TWICE")) {
            ASSERT_EQ(first.text, u"once\n") << vr::ToUtf8(LastError());
        } else {
            ASSERT_EQ(first.hr, E_FAIL);
        }
        switch (fault.then) {
        case Fault::Then::Close: // then a new connection on the resource; a new terminal session greets again
            ASSERT_EQ(connection_->Close(), S_OK);
            connection_ = CreateConnection();
            ASSERT_EQ(Init(resource_, options_), S_OK) << vr::ToUtf8(LastError());
            ASSERT_TRUE(options_.empty() || SUCCEEDED(Read(u"\n", 5000).hr)) << vr::ToUtf8(LastError());
            break;
        case Fault::Then::ReadAgain:
            EXPECT_EQ(Read(u"\n", 4000).text, u"late\n") << vr::ToUtf8(LastError());
            break;
        case Fault::Then::Clear:
            ASSERT_EQ(connection_->Clear(), S_OK) << vr::ToUtf8(LastError());
            EXPECT_EQ(Read(u"\n", 150).hr, E_FAIL) << "the second answer outlived Clear";
            break;
        case Fault::Then::Nothing:
            break;
        }
        // The first query's read takes a late answer still on its way, then its own; after an answer that
        // never came it waits its whole time, and so does the next write.
        TenQueriesGetTheirOwnAnswers(fault.firstMayFail, fault.firstMayFail ? 2000 : 5000);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, RecoveryTest,
                         testing::Values(Transport::Tcp, Transport::Serial, Transport::Vxi11,
                                         Transport::Telnet),
                         TransportName);

} // namespace
} // namespace instreltest
