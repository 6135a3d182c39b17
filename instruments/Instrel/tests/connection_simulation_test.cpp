// Recording a session against the loopback instrument into a log file, then replaying the same calls from
// that file with the instrument gone.
#include "connection_fixture.h"

#include "platform/com/errorinfo.h"
#include "tests/support/test_env.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace instreltest {
namespace {

// Reads the file in binary mode, so the CR LF pairs in the log are compared byte for byte. A file
// that is missing gives an empty string.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// path_ lies in a fresh folder for each test, so no replay can find a recording made by another
// test.
class SimulationTest : public ConnectionTest {
protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        path_ = vrtest::MakeFreshFolder("simulation") + "/traffic.xml";
    }

    // A new connection that replays from path_, initialised on resource without any instrument.
    vr::ComPtr<IVrConnection> Replayer(const std::string& resource,
                                       std::u16string_view mode = u"RandomRead") {
        // Assigning connection_ releases the previous connection. The file and mode are set before
        // Init, and Init then succeeds even on a resource where nothing listens. RandomRead is the
        // default mode; SequentialRead is passed where the order of the records matters.
        connection_ = CreateConnection();
        EXPECT_EQ(SetText(u"Connection:SimulationFile", vr::FromUtf8(path_)), S_OK);
        EXPECT_EQ(SetText(u"Connection:Simulation", mode), S_OK);
        EXPECT_EQ(Init(resource), S_OK) << vr::ToUtf8(LastError());
        return connection_;
    }

    // The 100 ms timeout is enough because the answer comes from the file. Replayed reads report
    // EndIndicator, whereas live reads end with TerminationString.
    std::u16string Replay(std::u16string_view command) {
        int32_t count = 0;
        EXPECT_EQ(Send(command, &count), S_OK);
        ReadResult answer = Read(u"\n", 100);
        EXPECT_EQ(answer.hr, S_OK) << vr::ToUtf8(command) << ": " << vr::ToUtf8(LastError());
        EXPECT_EQ(answer.status, EndIndicator);
        return answer.text;
    }

    std::string path_;
};

TEST_F(SimulationTest, ARecordedSessionIsReplayedWithoutTheInstrument) {
    ASSERT_EQ(SetText(u"Connection:SimulationFile", vr::FromUtf8(path_)), S_OK);
    ASSERT_EQ(SetText(u"Connection:Simulation", u"Overwrite"), S_OK);
    // The session is recorded in Overwrite mode while the instrument ends its answers with CR LF.
    ConnectToInstrument("\\r\\n");
    const std::string resource = instrument_.SocketResource();
    EXPECT_EQ(Query(u"*IDN?"), u"VORNIC,LOOPBACK,0,1.0\n");
    // An apostrophe, double quotes and a semicolon go into the log as CDATA and must replay
    // unchanged.
    EXPECT_EQ(Query(u"ECHO it's"), u"it's\n");
    EXPECT_EQ(Query(u"ECHO :SENS:FUNC \"VOLT\";'x'"), u":SENS:FUNC \"VOLT\";'x'\n");
    ASSERT_EQ(Send(u"ECHO two lines"), S_OK);
    // One answer is read in two parts: four characters, then the rest. The log keeps them as two
    // out elements of one record (see the check on the two-part answer below).
    EXPECT_EQ(Read(u"", 200, 4).text, u"two ");
    EXPECT_EQ(Read(u"\n", 200).text, u"lines\n");
    ASSERT_EQ(connection_->Close(), S_OK); // the recording is whole on disk while the object still lives
    // With the instrument stopped, the replay below cannot reach it.
    instrument_.Stop();

    const std::string bytes = ReadBytes(path_);
    // The last record's closing tags and the log's close must follow its final output directly.
    EXPECT_NE(bytes.find("lines\n]]></out></record></log>"), std::string::npos) << bytes;
    EXPECT_NE(
        bytes.find("<record>\r\n<in><![CDATA[*IDN?]]></in>\r\n<out><![CDATA[VORNIC,LOOPBACK,0,1.0\n]]>"),
        std::string::npos)
        << bytes;
    EXPECT_NE(bytes.find("<out><![CDATA[two ]]></out>\r\n<out><![CDATA[lines\n]]></out>"), std::string::npos);

    Replayer(resource);
    int32_t count = 0;
    ASSERT_EQ(Send(u"*idn?", &count), S_OK); // another letter case matches too
    EXPECT_EQ(count, 6);                     // what would have been sent, end characters included
    // Read with no arguments takes the answer recorded for *IDN?.
    EXPECT_EQ(Read().text, u"VORNIC,LOOPBACK,0,1.0\n");
    EXPECT_EQ(Replay(u"ECHO it's"), u"it's\n");
    EXPECT_EQ(Replay(u"ECHO :SENS:FUNC \"VOLT\";'x'"), u":SENS:FUNC \"VOLT\";'x'\n");

    // A command missing from the file is still sent with S_OK. Only the read fails, and its error
    // names the file and the command.
    ASSERT_EQ(Send(u"NEVER RECORDED"), S_OK);
    ReadResult missing = Read(u"\n");
    EXPECT_EQ(missing.hr, E_FAIL);
    EXPECT_EQ(missing.status, EndIndicator);
    EXPECT_NE(LastError().find(u"its simulation file '" + vr::FromUtf8(path_) +
                               u"' has no recorded answer to 'NEVER RECORDED'."),
              std::u16string::npos)
        << vr::ToUtf8(LastError());

    // Bytes are never replayed: there is no session to take them.
    SAFEARRAY* bytesToSend = SafeArrayCreateVector(VT_UI1, 0, 2);
    // The array holds two zeroed bytes; its content does not matter here, because any byte write
    // fails under replay.
    VARIANT array;
    VariantInit(&array);
    array.vt = VT_ARRAY | VT_UI1;
    array.parray = bytesToSend;
    EXPECT_EQ(connection_->Write(array, Missing(), &count), E_FAIL);
    (void)SafeArrayDestroy(bytesToSend);
}

// These commands contain an escape, the CDATA end sequence "]]>", a character beyond Latin-1, and
// a bell with CR LF. The check below only requires that the log holds at least one command in its
// HexData form.
TEST_F(SimulationTest, CommandsTheLogFileKeepsInHexadecimalAreFoundOnReplay) {
    ASSERT_EQ(SetText(u"Connection:SimulationFile", vr::FromUtf8(path_)), S_OK);
    ASSERT_EQ(SetText(u"Connection:Simulation", u"Overwrite"), S_OK);
    ConnectToInstrument();
    const std::string resource = instrument_.SocketResource();
    const std::u16string commands[] = {u"ECHO \x1B[1mbold", u"ECHO a]]>b", u"ECHO \u03A9 ohm",
                                       u"ECHO \x07\r\n"};
    std::vector<std::u16string> answers;
    for (const std::u16string& command : commands) {
        // The omega goes out as '?', and the write says so.
        const bool beyondLatin1 = command.find(u'\u03A9') != std::u16string::npos;
        EXPECT_EQ(Send(command), beyondLatin1 ? vr::kSucceededWithWarning : S_OK);
        // The expected answers are whatever the live instrument sent, so the replay is compared
        // with those rather than with fixed text.
        answers.push_back(Read(u"\n").text);
    }
    // The connection is released instead of closed, so the recording must already be on disk once
    // the object goes.
    connection_ = nullptr;
    instrument_.Stop();
    EXPECT_NE(ReadBytes(path_).find("<in>HexData: 45 43 48 4F 20 1B 5B"), std::string::npos);

    Replayer(resource);
    // The commands are replayed in the order they were recorded, each matched against its own
    // recorded answer.
    for (size_t i = 0; i < std::size(commands); ++i) {
        EXPECT_EQ(Replay(commands[i]), answers[i]) << i;
    }
}

TEST_F(SimulationTest, AReadBeforeAnyWriteIsRecordedAndReplayedWithAnEmptyCommand) {
    ASSERT_EQ(SetText(u"Connection:SimulationFile", vr::FromUtf8(path_)), S_OK);
    ASSERT_EQ(SetText(u"Connection:Simulation", u"Write"), S_OK);
    ConnectToInstrument();
    const std::string resource = instrument_.SocketResource();
    // The instrument says nothing unasked; a read without end condition returns what came: nothing.
    ReadResult greeting = Read(u"", 100);
    EXPECT_EQ(greeting.hr, S_OK);
    EXPECT_EQ(greeting.status, ReadTimeout);
    connection_ = nullptr;
    EXPECT_NE(ReadBytes(path_).find("<in><![CDATA[]]></in>\r\n<out><![CDATA[]]></out>"), std::string::npos);

    // In SequentialRead mode, a Read with no Send before it takes that empty record.
    Replayer(resource, u"SequentialRead");
    ReadResult replayed = Read();
    EXPECT_EQ(replayed.hr, S_OK) << vr::ToUtf8(LastError());
    EXPECT_EQ(replayed.text, u"");
}

TEST_F(SimulationTest, SwitchingOffAfterAReplayedInitLeavesNoSession) {
    // Nothing listens on port 1, so this Init succeeds only because of the replay, and no session
    // is opened.
    Replayer("TCPIP0::127.0.0.1::1::SOCKET");
    ASSERT_EQ(SetText(u"Connection:Simulation", u"Off"), S_OK);
    // With simulation off there is still no session, so the write fails as on an unopened
    // connection.
    EXPECT_EQ(Send(u"*IDN?"), E_FAIL);
    EXPECT_NE(LastError().find(u"which is not opened"), std::u16string::npos);
}

TEST_F(SimulationTest, EachResourceKindGetsItsSchemaAndEndCharactersWithoutAnInstrument) {
    // Without any port, the serial schema still gives its defaults. MEAS? is five characters, and
    // the line feed makes six.
    Replayer("ASRL1::INSTR");
    EXPECT_EQ(AttributeText(u"VISA:BAUDRATE"), u"9600");
    EXPECT_EQ(AttributeText(u"VISA:PARITY"), u"ASRL_PAR_NONE");
    int32_t count = 0;
    ASSERT_EQ(Send(u"MEAS?", &count), S_OK);
    EXPECT_EQ(count, 6); // a line feed after the data

    Replayer("GPIB0::5::INSTR");
    EXPECT_EQ(AttributeText(u"VISA:TIMEOUT"), u"2000");
    // The GPIB schema has no baud rate, so its text is empty, and GPIB adds no end characters to a
    // write.
    EXPECT_EQ(AttributeText(u"VISA:BAUDRATE"), u"");
    ASSERT_EQ(Send(u"MEAS?", &count), S_OK);
    EXPECT_EQ(count, 5); // nothing after the data
}

TEST_F(SimulationTest, ARecordIdOtherThanTheDefaultNamesTheRecords) {
    ASSERT_EQ(SetText(u"Connection:SimulationFile", vr::FromUtf8(path_)), S_OK);
    // The record ID names the record element, as the check on "<query>" below shows.
    ASSERT_EQ(SetText(u"Connection:SimulationFileRecordID", u"query"), S_OK);
    ASSERT_EQ(SetText(u"Connection:Simulation", u"Overwrite"), S_OK);
    ConnectToInstrument();
    EXPECT_EQ(Query(u"ECHO 7"), u"7\n");
    const std::string resource = instrument_.SocketResource();
    connection_ = nullptr;
    EXPECT_NE(ReadBytes(path_).find("<query>\r\n<in><![CDATA[ECHO 7]]></in>"), std::string::npos);

    Replayer(resource);
    // Replayer made a new connection, so the record ID has to be set again; here it is set after
    // Init. The replay still matches the lower-case "echo 7".
    ASSERT_EQ(SetText(u"Connection:SimulationFileRecordID", u"query"), S_OK);
    EXPECT_EQ(Replay(u"echo 7"), u"7\n");
}

// A run that never reached its instrument recorded nothing: a replay names the file and says it is empty.
// (A file cut off by its recorder: the script executive's test against the real hardware manager.)
TEST_F(SimulationTest, AnEmptyRecordingSaysItHoldsNoRecords) {
    // The file is written by hand as a log with no records in it. The send succeeds; only the read
    // fails, and it gives the reason.
    std::ofstream(path_) << "<?xml version='1.0' encoding='ISO-8859-1' standalone='yes' ?>\r\n<log></log>";
    Replayer("TCPIP0::127.0.0.1::1::SOCKET");
    ASSERT_EQ(Send(u"*IDN?"), S_OK);
    EXPECT_EQ(Read(u"\n").hr, E_FAIL);
    EXPECT_NE(LastError().find(u"its simulation file '" + vr::FromUtf8(path_) +
                               u"' has no recorded answer to '*IDN?': it holds no records."),
              std::u16string::npos)
        << vr::ToUtf8(LastError());
}

} // namespace
} // namespace instreltest
