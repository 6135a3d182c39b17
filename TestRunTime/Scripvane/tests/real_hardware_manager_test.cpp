// The script executive against the real hardware manager program: the records of its configuration store
// become script objects across the process boundary, and a record whose provider cannot be made fails the
// script with the record's name; a connection's warning becomes a line of the test's output, also through a
// socket and from a replay, and an error text is the same while a tracer runs.
#include "common/config/VrConfigData.h"
#include "common/proxies/SystemProxies.h"
#include "common/trace/Trace.h"
#include "executive_fixture.h"
#include "peers.h"
#include "platform/com/rot.h"
#include "tests/support/test_env.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace scripvanetest {
namespace {

// Each test rewrites the configuration store and records its path under ConfigStoreFile, and the
// fixture skips every test when no local server can be started.
class RealHardwareManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        vr::RegisterSystemProxies();
        std::string store = vrtest::TestRoot() + "/ScriptStore.cfs";
        // _default and _spare begin with "_", so they never become script names. Meter names a
        // provider that cannot be made, which makes its first use fail.
        std::ofstream(store) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ConfigStore><connections>"
                                "<connection name=\"_default\"><Server>Vornic.CnVISA</Server></connection>"
                                "<connection name=\"Meter\"><Server>Vornic.NoSuchProvider</Server>"
                                "<Resource>TCPIP::127.0.0.1::5025::SOCKET</Resource></connection>"
                                "</connections><sockets>"
                                "<socket name=\"_spare\"><Server>Vornic.Socket</Server></socket>"
                                "</sockets></ConfigStore>\n";
        CVrConfigData config;
        Bstr path(vr::FromUtf8(store));
        ASSERT_TRUE(config.StoreItem("ConfigStoreFile", path));
        vr::ComPtr<IVrRigmont> manager;
        // Only REGDB_E_CLASSNOTREG skips. Any other failure to make the manager goes on and shows
        // up in the tests themselves.
        if (CoCreateInstance(CLSID_VrRigmont, nullptr, CLSCTX_LOCAL_SERVER, vr::uuidof<IVrRigmont>(),
                             manager.PutVoid()) == REGDB_E_CLASSNOTREG) {
            GTEST_SKIP() << "this platform build starts no local server programs";
        }
        // The fake engine records each output line as a status and text pair, which the tests
        // filter by status.
        ASSERT_EQ(vr::ComObject<FakeTestEngine>::Create(&engine), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_TestScriptExecutive, nullptr, CLSCTX_INPROC_SERVER,
                                   vr::uuidof<IScrivon>(), executive.PutVoid()),
                  S_OK)
            << vr::ToUtf8(TakeErrorDescription());
    }
    // Close runs before the pointers are dropped, and CoUninitialize comes last, after every COM
    // object has been released.
    void TearDown() override {
        if (executive) {
            (void)executive->Close();
        }
        executive = nullptr;
        engine = nullptr;
        CoUninitialize();
    }

    // Init, then the language, then AddScript is the order the executive needs, since AddScript
    // makes the engine from the language set before it.
    void Load(const std::u16string& script) {
        ASSERT_EQ(executive->Init(static_cast<IVrTestEngine*>(engine.Get())), S_OK);
        ASSERT_EQ(executive->put_ScriptLanguage(Bstr(u"JScript")), S_OK)
            << vr::ToUtf8(TakeErrorDescription());
        ASSERT_EQ(executive->AddScript(Bstr(script)), S_OK);
    }

    vr::ComObjectPtr<FakeTestEngine> engine;
    vr::ComPtr<IScrivon> executive;
};

TEST_F(RealHardwareManagerTest, StoreRecordsAreScriptObjects) {
    Load(u"function Test() {\n  return Meter.ReadString();\n}\n");

    Value type;
    // The typeof of a name the engine never received is "undefined", which shows the underscore
    // records were left out.
    ASSERT_EQ(executive->Evaluate(Bstr(u"typeof _spare + '/' + typeof _default"), &type.v), S_OK);
    EXPECT_EQ(type.Text(), u"undefined/undefined");

    Value result;
    EXPECT_TRUE(FAILED(executive->Execute(Bstr(u"Test"), &result.v)));
    // The text says why (the hardware manager's own report) and where (the line that used the name).
    std::u16string error = TakeErrorDescription();
    // rfind with position 0 matches only at the start, so this checks that the error begins with
    // the text.
    EXPECT_EQ(error.rfind(u"Couldn't open 'Meter' Connection by the 'JScript' Script Engine. (HRESULT: "
                          u"0x800401F3) Wrong ProgID 'Vornic.NoSuchProvider' of the Connection provider.;",
                          0),
              0u)
        << vr::ToUtf8(error);
    EXPECT_NE(error.find(u"Line: 2, "), std::u16string::npos) << vr::ToUtf8(error);
}

// The simulation file lies in a folder that does not exist. The traffic still echoes each of the
// three writes, yet exactly one warning reaches the output, not one per call.
TEST_F(RealHardwareManagerTest, AConnectionsWarningIsALineOfTheTestsOutputOnce) {
    vrvisatest::LoopbackInstrument instrument;
    ASSERT_TRUE(instrument.Start());
    std::ofstream(vrtest::TestRoot() + "/ScriptStore.cfs")
        << "<ConfigStore><connections><connection name=\"Logged\"><Server>Vornic.CnVISA</Server><Resource>"
        << instrument.SocketResource() << "</Resource><SetupString>Connection:Simulation=Overwrite,"
        << "Connection:SimulationFile=/no-such-folder/traffic.xml</SetupString></connection></connections>"
        << "<sockets/></ConfigStore>\n";
    Load(u"function Test() { var all = ''; for (var i = 0; i < 3; ++i) {"
         u" Logged.WriteString('ECHO ' + i); all += Logged.ReadString('\\n', 5000, -1); } return all; }");
    Value result;
    ASSERT_EQ(executive->Execute(Bstr(u"Test"), &result.v), S_OK) << vr::ToUtf8(TakeErrorDescription());
    EXPECT_EQ(result.Text(), u"0\n1\n2\n"); // the traffic went on, and the script heard why once
    auto warnings = engine->output;
    // Only lines sent with TestStatusWarning are kept, so the count ignores every other output
    // line.
    std::erase_if(warnings, [](const auto& line) { return line.first != TestStatusWarning; });
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].second.find(u"simulation file '/no-such-folder/traffic.xml'"),
              std::u16string::npos);
}

// A socket whose connection records nothing (its open action was the first traffic), and a replay that a
// stopped recorder cut off: one Warning each, naming the file, although the script used only the socket and
// plain queries. A refused setting's words are the same while a tracer (another process) runs.
TEST_F(RealHardwareManagerTest, ALostRecordingAndACutOffReplayAreOneWarningEachAndATracerChangesNoError) {
    vrvisatest::LoopbackInstrument instrument;
    ASSERT_TRUE(instrument.Start());
    const std::string cut = vrtest::MakeFreshFolder("replay") + "/cut.xml";
    // The replay file ends in the middle of its second record. It holds an answer to "A?" but none
    // to "B?".
    std::ofstream(cut) << "<?xml version='1.0' encoding='ISO-8859-1' standalone='yes' ?>\r\n<log>\r\n"
                          "<record><in>A?</in><out>1</out></record>\r\n<record><in>B?</in><out>2";
    std::ofstream(vrtest::TestRoot() + "/ScriptStore.cfs")
        << "<ConfigStore><connections><connection name=\"PsuLink\"><Server>Vornic.CnVISA</Server><Resource>"
        << instrument.SocketResource() << "</Resource><SetupString>Connection:Simulation=Overwrite,"
        << "Connection:SimulationFile=/no-such-folder/psu.xml</SetupString></connection>"
        << "<connection name=\"Link\"><Server>Vornic.CnVISA</Server><Resource>" << instrument.SocketResource()
        << "</Resource></connection>"
        << "<connection name=\"Cut\"><Server>Vornic.CnVISA</Server><Resource>TCPIP::127.0.0.1::1::SOCKET"
        << "</Resource><SetupString>Connection:Simulation=RandomRead,Connection:SimulationFile=" << cut
        << "</SetupString></connection></connections><sockets><socket name=\"PSU\"><Server>Vornic.Socket"
        << "</Server><Resource>PsuLink</Resource><SetupString>AdapterFile=" << VR_USER_GUIDE
        << "/psu.daf</SetupString></socket></sockets></ConfigStore>\n";
    // Expected result: PSU's identity twice, then "1" from each of the two "A?" replays, then "|"
    // and the caught error for "B?", which has no recorded answer.
    Load(u"function Test() { var all = PSU.Identity + PSU.Identity; for (var i = 0; i < 2; ++i) {"
         u" Cut.WriteString('A?'); all += Cut.ReadString('', 100, -1); } Cut.WriteString('B?');"
         u" try { Cut.ReadString('', 100, -1); } catch (e) { all += '|' + e.description; } return all; }"
         u"function Refused() { try { Link.Attributes.SetAttribute('VISA:Timeout', -5); }"
         u" catch (e) { return e.description; } }");
    Value result;
    ASSERT_EQ(executive->Execute(Bstr(u"Test"), &result.v), S_OK) << vr::ToUtf8(TakeErrorDescription());
    EXPECT_EQ(result.Text().rfind(u"VORNIC,LOOPBACK,0,1.0VORNIC,LOOPBACK,0,1.011|", 0), 0u)
        << vr::ToUtf8(result.Text());
    EXPECT_NE(
        result.Text().find(u"simulation file '" + vr::FromUtf8(cut) + u"' has no recorded answer to 'B?'."),
        std::u16string::npos)
        << vr::ToUtf8(result.Text());
    auto warnings = engine->output;
    std::erase_if(warnings, [](const auto& line) { return line.first != TestStatusWarning; });
    // One warning is for the socket's connection, whose recording file cannot be written, and one
    // for the cut-off replay, in that order.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].second.find(u"simulation file '/no-such-folder/psu.xml'"), std::u16string::npos);
    EXPECT_NE(warnings[1].second.find(u"'" + vr::FromUtf8(cut) + u"' was cut off"), std::u16string::npos);

    Value untraced;
    // Refused catches the error itself and returns its description, so Execute succeeds and the
    // text arrives as the result.
    ASSERT_EQ(executive->Execute(Bstr(u"Refused"), &untraced.v), S_OK);
    EXPECT_NE(untraced.Text().find(u"Couldn't set 'VISA:TIMEOUT' to '-5' on the '"), std::u16string::npos)
        << vr::ToUtf8(untraced.Text());
    vrvisatest::ChildProcess tracer;
    ASSERT_TRUE(tracer.Start(
        {vrtest::BuildBinFolder() + "/vrtrace", "--output", vrtest::TestRoot() + "/trace.txt"}, nullptr));
    // The tracer is waited for until it shows up in the running object table, checking every 20 ms
    // for at most 30 seconds, so the second call really runs while the tracer is live.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (vr::ComPtr<IUnknown> found; FAILED(GetActiveObject(CLSID_TraceSink, nullptr, found.Put()));) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "vrtrace never registered";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Value traced;
    ASSERT_EQ(executive->Execute(Bstr(u"Refused"), &traced.v), S_OK);
    // The same refused setting must give the same words with the tracer running as without it.
    EXPECT_EQ(vr::ToUtf8(traced.Text()), vr::ToUtf8(untraced.Text()));
}

} // namespace
} // namespace scripvanetest
