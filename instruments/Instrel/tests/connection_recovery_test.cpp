// A connection after a read that failed, on every transport (a TCP socket, a serial line, VXI-11, telnet
// through telnetd): the faults a bench produces once, then queries in a row, each of which gets its own
// answer.
#include "connection_fixture.h"

#include "telnetd_fixture.h"
#include "tests/support/test_env.h"
#include "vxi11_peers.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace instreltest {
namespace {

enum class Transport { Tcp, Serial, Vxi11, Telnet };

std::string TransportName(const testing::TestParamInfo<Transport>& info) {
    constexpr const char* kNames[] = {"TcpSocket", "SerialLine", "Vxi11", "Telnet"};
    return kNames[static_cast<int>(info.param)];
}

// The loopback instrument on the terminal telnetd gives the program it runs, with further arguments (each
// one word).
std::string TelnetInstrumentScript(const std::vector<std::string>& more) {
    std::string path = vrtest::MakeFreshFolder("telnet-instrument") + "/instrument.sh";
    std::string arguments;
    for (const std::string& argument : more) {
        arguments += " " + argument;
    }
    std::ofstream(path) << "#!/bin/sh\nexec " << VR_LOOPBACK_INSTRUMENT << " --tty /dev/tty --lifetime 300"
                        << arguments << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

class RecoveryTest : public ConnectionTest, public testing::WithParamInterface<Transport> {
protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        std::string why;
        switch (GetParam()) {
        case Transport::Serial:
            ASSERT_TRUE(cable_.Start(vrtest::MakeFreshFolder("cable")));
            resource_ = "ASRL" + cable_.Left() + "::INSTR";
            break;
        case Transport::Vxi11:
            vxi11Lock_ = std::make_unique<vrvisatest::Vxi11TestLock>();
            if (!portMapper_.Ensure(&why)) {
                GTEST_SKIP() << "VXI-11 needs a port mapper: " << why;
            }
            ASSERT_TRUE(vxi11_.Start(&why)) << why;
            resource_ = "TCPIP0::127.0.0.1::inst0::INSTR";
            break;
        case Transport::Telnet:
            if (wirelotest::TelnetdPath().empty()) {
                GTEST_SKIP() << "telnetd is not installed (package inetutils-telnetd)";
            }
            options_ = u"Connection:IOProtocol=Telnet";
            break;
        case Transport::Tcp:
            break;
        }
        StartInstrument();
    }
    // The transport's instrument (on VXI-11 the one SetUp started), given the further arguments, and a new
    // connection to it.
    void StartInstrument(const std::vector<std::string>& more = {}) {
        connection_ = nullptr;
        instrument_.Stop();
        telnet_.Stop();
        std::string why;
        switch (GetParam()) {
        case Transport::Tcp:
            ASSERT_TRUE(instrument_.Start("\\n", false, more));
            resource_ = instrument_.SocketResource();
            break;
        case Transport::Serial:
            ASSERT_TRUE(instrument_.StartOnTerminal(cable_.Right(), "\\n", more));
            break;
        case Transport::Telnet:
            ASSERT_TRUE(telnet_.Start(TelnetInstrumentScript(more), &why)) << why;
            resource_ = telnet_.SocketResource();
            break;
        case Transport::Vxi11:
            break;
        }
        Reconnect();
    }
    // A new connection_ to the instrument; a new terminal session greets first.
    void Reconnect() {
        connection_ = CreateConnection();
        ASSERT_EQ(Init(resource_, options_), S_OK) << vr::ToUtf8(LastError());
        if (GetParam() == Transport::Telnet) {
            ASSERT_EQ(Read(u"\n", 5000).text, u"READY\n") << vr::ToUtf8(LastError());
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

    // Ten queries in a row, answered at once or (command "DELAY 30") in 30 ms; each answer is its own or, for
    // the first at most when firstMayFail, a failure.
    void TenQueriesGetTheirOwnAnswers(bool firstMayFail, int32_t timeout = 3000,
                                      std::u16string_view command = u"ECHO") {
        for (int i = 0; i < 10; ++i) {
            const std::u16string text = u"q" + vr::FromUtf8(std::to_string(i));
            ASSERT_EQ(Send(std::u16string(command) + u" " + text), S_OK) << vr::ToUtf8(LastError());
            ReadResult answer = Read(u"\n", timeout);
            if (FAILED(answer.hr) && i == 0 && firstMayFail) {
                EXPECT_NE(LastError().find(u"came late"), std::u16string::npos) << vr::ToUtf8(LastError());
                continue;
            }
            EXPECT_EQ(answer.hr, S_OK) << "query " << i << ": " << vr::ToUtf8(LastError());
            EXPECT_EQ(answer.text, text + u"\n") << "query " << i;
        }
    }

    // Waits (up to 10 s) until size bytes wait unread for the connection: in the terminal's input queue, or
    // in its socket's (the established row of /proc/net/tcp whose remote port is the peer's).
    bool UnreadReaches(size_t size) {
        const Transport transport = GetParam();
        const unsigned peer = transport == Transport::Tcp ? instrument_.Port() : telnet_.Port();
        for (int tries = 0; tries < 1000;
             ++tries, std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
            int unread = 0;
            const int terminal =
                transport == Transport::Serial ? ::open(cable_.Left().c_str(), O_RDONLY | O_NOCTTY) : -1;
            (void)::ioctl(terminal, FIONREAD, &unread); // no terminal: the socket's row below
            ::close(terminal);
            std::ifstream table("/proc/net/tcp");
            for (std::string row; transport != Transport::Serial && std::getline(table, row);) {
                unsigned port = 0;
                unsigned state = 0; // 1: established
                int queued = 0;
                if (std::sscanf(row.c_str(), "%*d: %*x:%*x %*x:%x %x %*x:%x", &port, &state, &queued) == 3 &&
                    port == peer && state == 1) {
                    unread = std::max(unread, queued);
                }
            }
            if (static_cast<size_t>(unread) >= size) {
                return true;
            }
        }
        return false;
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
// its read's timeout, twice, never, after Close, and to a second read that waits longer; and the bench's own
// recoveries after an answer later than their wait for it: Clear, and Close with a new connection (on a
// serial line the answer comes to the port's next connection). Then ten queries, none with another's value;
// only after an answer that never came may the first fail, saying why. Every late answer comes a second or
// more after the read that fails, and a second or more before a read that takes it ends.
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
        {"later than Clear's wait", u"DELAY 3000 late", 1000, false, Fault::Then::Clear},
        {"later than Close's wait", u"DELAY 3000 late", 1000, false, Fault::Then::Close},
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
        case Fault::Then::Close: // then a new connection on the resource
            ASSERT_EQ(connection_->Close(), S_OK);
            Reconnect();
            break;
        case Fault::Then::ReadAgain:
            EXPECT_EQ(Read(u"\n", 4000).text, u"late\n") << vr::ToUtf8(LastError());
            break;
        case Fault::Then::Clear:
            ASSERT_EQ(connection_->Clear(), S_OK) << vr::ToUtf8(LastError());
            EXPECT_TRUE(!fault.command.starts_with(u"TWICE") || FAILED(Read(u"\n", 150).hr))
                << "the second answer outlived Clear";
            break;
        case Fault::Then::Nothing:
            break;
        }
        // The first query's read takes a late answer still on its way, then its own; after an answer that
        // never came it waits its whole time, and so does the next write.
        TenQueriesGetTheirOwnAnswers(fault.firstMayFail, fault.firstMayFail ? 2000 : 5000);
    }
}

// A line nobody asked for lands inside the first of some slow queries' reads and shifts their answers (a
// shift that outlasts one query, as no rule can tell such a line from an answer); after Clear every query is
// right.
TEST_P(RecoveryTest, AfterAnUnaskedLineClearMakesEveryQueryRight) {
    if (GetParam() == Transport::Vxi11) {
        GTEST_SKIP() << "a VXI-11 instrument answers only when asked";
    }
    // The line comes as the first query's command is taken; each answer comes 500 ms after its command,
    // while the next command goes out at once.
    ASSERT_EQ(Send(u"UNASKED EVENT:OVERTEMP"), S_OK) << vr::ToUtf8(LastError());
    std::u16string before = u"EVENT:OVERTEMP";
    for (int i = 0; i < 4; ++i) {
        const std::u16string text = u"slow" + vr::FromUtf8(std::to_string(i));
        ASSERT_EQ(Send(u"DELAY 500 " + text), S_OK) << vr::ToUtf8(LastError());
        EXPECT_EQ(Read(u"\n", 2000).text, before + u"\n");
        before = text;
    }
    ASSERT_EQ(connection_->Clear(), S_OK) << vr::ToUtf8(LastError());
    TenQueriesGetTheirOwnAnswers(false, 1000, u"DELAY 30");
}

// A greeting the instrument sends by itself three seconds after it connects (long after the connection
// opened), before the first query, is dropped: it is never an answer.
TEST_P(RecoveryTest, AGreetingBeforeTheFirstQueryIsNeverItsAnswer) {
    if (GetParam() == Transport::Vxi11) {
        GTEST_SKIP() << "a VXI-11 instrument answers only when asked";
    }
    const std::string greeting = "WELCOME:TO:THE:LOOPBACK:INSTRUMENT";
    StartInstrument({"--greet", "3000", greeting});
    ASSERT_TRUE(UnreadReaches(greeting.size() + 1)); // with its line end
    TenQueriesGetTheirOwnAnswers(false, 1000, u"DELAY 30");
}

INSTANTIATE_TEST_SUITE_P(Transports, RecoveryTest,
                         testing::Values(Transport::Tcp, Transport::Serial, Transport::Vxi11,
                                         Transport::Telnet),
                         TransportName);

} // namespace
} // namespace instreltest
