// Device adapter files through the studio's model: the test adapters read, saved and driven through the
// instrument socket against the loopback instrument, and an adapter written from nothing and measured from a
// script.
#include "VrDev/Ostrel/model/DeviceAdapterFile.h"
#include "VrDev/Ostrel/model/MsgTypeDef.h"

#include "VrDev/Ostrel/model/tests/sample_message.h"
#include "common/trace/Trace.h"
#include "instrel.h"
#include "peers.h"
#include "platform/base/text.h"
#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "platform/com/comutil.h"
#include "platform/com/object.h"
#include "platform/scripting/activscp.h"
#include "plugmar.h"
#include "tests/support/device_site.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace {

using ostreltest::SampleMessage;

namespace fs = std::filesystem;

// Joins the folder named by the OSTREL_TEST_DATA macro with a data file name, using '/' as the
// separator.
std::string DataPath(const std::string& name) {
    return std::string(OSTREL_TEST_DATA) + "/" + name;
}

// Serialises only the document element, so anything outside the root element is left out of the
// before/after comparisons.
std::string Read(const vr::xml::Document& document) {
    return vr::ToUtf8(document.documentElement().xml());
}

// Message types of the test data whose sample no definition can read: a remark written after the values
// (msg_CountListResponse).
const std::set<std::u16string> kUnreadableSamples = {u"msg_CountListResponse"};

// The text of a message type's sample comment.
std::string SampleComment(const vr::xml::Node& complexType) {
    // The XPath matches on the comment's leading text, so the returned value still starts with
    // "MessageTextSample: ". A type without such a comment fails the expectation and yields an
    // empty string.
    vr::xml::Node comment;
    EXPECT_EQ(complexType.selectSingleNode(u"comment()[starts-with(., 'MessageTextSample: ')]", &comment),
              S_OK);
    return comment ? vr::ToUtf8(comment.nodeValue()) : std::string();
}

// The type="..." values of a message type's elements, in document order.
std::string TypesNamed(const vr::xml::Node& complexType) {
    // local-name() matches the element whatever its prefix (xsd:element or any other). Each value
    // is followed by a space, giving for example "double string ".
    vr::xml::NodeList elements;
    EXPECT_EQ(complexType.selectNodes(u".//*[local-name() = 'element']/@type", &elements), S_OK);
    std::string types;
    for (const vr::xml::Node& type : elements) {
        types += vr::ToUtf8(type.nodeValue()) + " ";
    }
    return types;
}

// The layout of a node's content: the text before its first child, and before its end tag.
std::u16string OuterLayout(const vr::xml::Node& node) {
    // A missing child, or one that is not a text node, shows as "-". For example,
    // "\n\t\t<xsd:sequence>…</xsd:sequence>\n\t" gives "\n\t\t|\n\t", and content that starts with
    // an element gives "-|…".
    const vr::xml::Node first = node.firstChild();
    const vr::xml::Node last = node.lastChild();
    auto text = [](const vr::xml::Node& child) {
        return child && child.nodeType() == vr::xml::NODE_TEXT ? child.nodeValue() : u"-";
    };
    return text(first) + u"|" + text(last);
}

// Each test runs with COM initialised and has a scratch folder of its own. Connect fills visa_ and
// socket_, which the script-style helpers Get, Call and Query then use.
class AdapterFileTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        // The folder sits under the system temp directory, named "ostrel-" plus the process id, so
        // test processes running side by side keep their files apart.
        folder_ = fs::temp_directory_path() / ("ostrel-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // Both interfaces are released before CoUninitialize, because COM objects must be let go
        // while COM is still initialised on the thread.
        socket_ = nullptr;
        visa_ = nullptr;
        CoUninitialize();
        std::error_code ignored;
        // The error_code overload keeps a file that cannot be removed from throwing during
        // teardown.
        fs::remove_all(folder_, ignored);
    }
    std::u16string Temp(const std::string& name) { return vr::FromUtf8((folder_ / name).string()); }

    // A socket on the adapter file over a VISA connection to the loopback instrument.
    void Connect(const std::u16string& adapter, const std::string& answerEnd) {
        // answerEnd is given as written escapes: "\\n" in C++ source is a backslash followed by n,
        // not a newline.
        ASSERT_TRUE(instrument_.Start(answerEnd));
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(kCnVisaIndependentProgId, &clsid), S_OK);
        // The VISA connection is created in-process by its ProgID. It is then opened on the
        // loopback instrument's socket resource with empty options.
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, vr::uuidof<IVrConnection>(),
                                   visa_.PutVoid()),
                  S_OK);
        _bstr_t resource(vr::FromUtf8(instrument_.SocketResource()).c_str());
        _bstr_t none(u"");
        ASSERT_EQ(visa_->Init(resource, none, 2000, _NO_LOCK), S_OK);
        // The socket is a second in-process object. Its Init takes the adapter file path in its
        // option string and the VISA connection wrapped as an IUnknown VARIANT.
        ASSERT_EQ(CLSIDFromProgID(u"Vornic.Socket", &clsid), S_OK);
        ASSERT_EQ(
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, vr::uuidof<ISocket>(), socket_.PutVoid()),
            S_OK);
        _bstr_t options((u"AdapterFile=" + adapter).c_str());
        _variant_t connection(static_cast<IUnknown*>(visa_.Get()));
        HRESULT hr = socket_->Init(options, connection);
        // On failure the message shows the description the socket left in the thread's error
        // object.
        ASSERT_EQ(hr, S_OK) << vr::ToUtf8(ErrorText());
    }
    // GetErrorInfo returns S_FALSE and a null pointer when no error object is set; the || stops
    // before info is used. The call also clears the thread's error object, so a second call in a
    // row returns empty. The BSTR is freed once it has been copied.
    static std::u16string ErrorText() {
        vr::ComPtr<IErrorInfo> info;
        BSTR text = nullptr;
        if (GetErrorInfo(0, info.Put()) != S_OK || FAILED(info->GetDescription(&text))) {
            return {};
        }
        std::u16string result(vr::BstrView(text));
        SysFreeString(text);
        return result;
    }
    // dev.name read by IDispatch, as a script engine reads it.
    _variant_t Get(const std::u16string& name) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name.c_str())};
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(socket_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        DISPPARAMS none{};
        _variant_t result;
        EXPECT_EQ(socket_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result,
                                  nullptr, nullptr),
                  S_OK)
            << vr::ToUtf8(name);
        return result;
    }

    // dev.name(args...) as a script calls it; args in script order.
    HRESULT Call(const std::u16string& name, std::vector<_variant_t> args) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name.c_str())};
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(socket_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        _variant_t result;
        return socket_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                               nullptr);
    }
    // A raw exchange on the socket's connection.
    std::u16string Query(const std::u16string& command) {
        _bstr_t text(command.c_str());
        BSTR answer = nullptr;
        EXPECT_EQ(socket_->QueryString(text, _variant_t(u"\n"), vr::MissingArgument(), vr::MissingArgument(),
                                       &answer),
                  S_OK);
        std::u16string result(vr::BstrView(answer));
        SysFreeString(answer);
        return result;
    }

    fs::path folder_;
    vrvisatest::LoopbackInstrument instrument_;
    vr::ComPtr<IVrConnection> visa_;
    vr::ComPtr<ISocket> socket_;
};

// Runs the same read, save, redefine and drive checks for each data file listed in
// INSTANTIATE_TEST_SUITE_P.
class TestAdapters : public AdapterFileTest, public testing::WithParamInterface<const char*> {
protected:
    // A type without a sample is refused naming the line to add: the text the socket composes for a type of
    // fixed texts only, which then loads as it is, or a placeholder for a type that needs values.
    void ExpectTheNamedSampleLineLoads(vr::xml::Node type) {
        // Cuts the suggested sample out of the refusal text, between the lead and the closing
        // phrase. A refusal carrying "<!--MessageTextSample: *CLS\n--> as the first line…" yields
        // "*CLS\n".
        const std::u16string refusal = LastErrorText();
        const std::u16string lead = u"Add the comment <!--MessageTextSample: ";
        const size_t at = refusal.find(lead);
        const size_t end = refusal.find(u"--> as the first line of its complexType.", at);
        ASSERT_TRUE(at != std::u16string::npos && end != std::u16string::npos) << vr::ToUtf8(refusal);
        const std::u16string sample = refusal.substr(at + lead.size(), end - at - lead.size());
        // A type counts as fixed-only when each of its elements has a fixed attribute; a type with
        // no elements at all also counts as fixed-only.
        bool fixedOnly = true;
        vr::xml::NodeList elements;
        ASSERT_EQ(type.selectNodes(u".//*[local-name()='element']", &elements), S_OK);
        for (const vr::xml::Node& element : elements) {
            std::u16string fixed;
            fixedOnly = fixedOnly && element.getAttribute(u"fixed", &fixed) == S_OK;
        }
        // The placeholder text is expected exactly when some element lacks fixed. A fixed-only
        // type must instead get a real composed text.
        EXPECT_EQ(sample == u"(the text of one message)", !fixedOnly) << vr::ToUtf8(refusal);
        vr::xml::Node comment;
        // The comment goes in as the type's first child, where the refusal asks for it. Only a
        // fixed-only type is then loaded, since the placeholder cannot parse. The comment is
        // removed again so the caller's type is left as it was.
        ASSERT_EQ(type.ownerDocument().createComment(u"MessageTextSample: " + sample, &comment), S_OK);
        ASSERT_EQ(type.insertBefore(comment, type.firstChild()), S_OK);
        CMsgTypeDef definition;
        if (fixedOnly) {
            EXPECT_EQ(definition.Load(type), S_OK) << vr::ToUtf8(refusal) << vr::ToUtf8(LastErrorText());
        }
        ASSERT_EQ(type.removeChild(comment), S_OK);
    }
};

TEST_P(TestAdapters, LoadSaveUnchangedDefineAgainAndDriveTheSocket) {
    const std::string name = GetParam();
    CDeviceAdapterFile original(vr::FromUtf8(DataPath(name)).c_str());
    std::vector<std::u16string> messages;
    ASSERT_EQ(original.GetNames(messages, CDeviceAdapterFile::kMessageNames, nullptr), S_OK);
    ASSERT_FALSE(messages.empty());
    // Snapshot of the file as read, used for both the write-back check and the saved-copy check.
    const std::string before = Read(original.GetDocument());
    // Every operation read and written back by the model leaves the document as it was.
    std::vector<std::u16string> operations;
    ASSERT_EQ(original.GetOperationNames(operations), S_OK);
    // Each operation is read and written straight back unchanged; any normalisation in
    // WriteOperation would show as a difference from before.
    for (const std::u16string& operation : operations) {
        CDeviceAdapterFile::Operation read;
        ASSERT_EQ(original.GetOperation(operation, &read), S_OK);
        ASSERT_EQ(original.WriteOperation(read), S_OK) << vr::ToUtf8(operation);
    }
    EXPECT_EQ(Read(original.GetDocument()), before);
    const std::u16string copy = Temp(name);
    // The copy saved in the scratch folder is reloaded and compared. It is also the file the
    // socket connects to below.
    ASSERT_EQ(original.SetFileName(copy.c_str()), S_OK);
    ASSERT_EQ(original.Save(), S_OK);
    CDeviceAdapterFile saved(copy.c_str());
    ASSERT_EQ(saved.Load(), S_OK);
    EXPECT_EQ(Read(saved.GetDocument()), before);

    // Every message with a sample is read as a definition whose own build parses that sample and names the
    // types its elements had; one without a sample, or with one that does not parse, is refused, saying so,
    // and leaves the definition empty.
    for (const std::u16string& message : messages) {
        vr::xml::Node type;
        ASSERT_EQ(saved.GetMessageType(message, &type), S_OK);
        // Whether a sample exists is decided from the raw serialised XML, independently of how
        // Load looks for it.
        const bool hasSample = vr::ToUtf8(type.xml()).find("<!--MessageTextSample: ") != std::string::npos;
        CMsgTypeDef definition;
        const HRESULT loaded = definition.Load(type);
        // Two reasons lead to refusal: no sample at all, or a sample listed in kUnreadableSamples.
        // In both cases the error text must say which reason applied, and the definition must stay
        // empty.
        if (!hasSample || kUnreadableSamples.contains(message)) {
            EXPECT_EQ(loaded, E_FAIL) << vr::ToUtf8(message);
            EXPECT_NE(LastErrorText().find(hasSample ? u"Parse(" : u"doesn't have Sample Message Text"),
                      std::u16string::npos);
            EXPECT_TRUE(definition.IsSampleEmpty() && definition.Elements().empty()) << vr::ToUtf8(message);
            if (!hasSample) {
                ExpectTheNamedSampleLineLoads(type);
            }
            continue;
        }
        ASSERT_EQ(loaded, S_OK) << vr::ToUtf8(message) << ": " << vr::ToUtf8(LastErrorText());
        // Passing the sample explicitly makes ParseMsg take its value path. An empty text would
        // instead reparse sample_ and only derive token positions.
        EXPECT_EQ(definition.ParseText(definition.Sample()), S_OK) << vr::ToUtf8(message);
        vr::xml::Node rebuilt;
        ASSERT_EQ(definition.GetMsgTypeDef(&rebuilt), S_OK);
        // The rebuilt type must name the same element types, in the same order, and carry the same
        // sample comment as the stored one.
        EXPECT_EQ(TypesNamed(rebuilt), TypesNamed(type)) << vr::ToUtf8(message);
        EXPECT_EQ(SampleComment(rebuilt), SampleComment(type)) << vr::ToUtf8(message);
        // Written back (as after a changed sample), it is laid out with the indentation the file has.
        const std::u16string written = OuterLayout(type);
        ASSERT_EQ(saved.SetMessageType(rebuilt), S_OK);
        vr::xml::Node stored;
        ASSERT_EQ(saved.GetMessageType(message, &stored), S_OK);
        EXPECT_EQ(vr::ToUtf8(OuterLayout(stored)), vr::ToUtf8(written)) << vr::ToUtf8(stored.xml());
    }

    // Files with "powersupply" in their name get answers ending in a carriage return and newline;
    // all others end in a newline alone.
    Connect(copy, name.find("powersupply") != std::string::npos ? "\\r\\n" : "\\n");
    if (name == "plugmar_multimeter.daf") {
        _variant_t model = Get(u"Model");
        EXPECT_EQ(model.vt, VT_BSTR);
        EXPECT_EQ(vr::ToUtf8(vr::BstrView(model.bstrVal)), "LOOPBACK");
    }
    if (name == "xlatrix_multimeter.daf") {
        // ConfVolt is called through IDispatch; the raw query then reads back the two values in
        // the form the command wrote them.
        ASSERT_EQ(Call(u"ConfVolt", {_variant_t(10.0), _variant_t(0.0001)}), S_OK) << vr::ToUtf8(ErrorText());
        EXPECT_EQ(vr::ToUtf8(Query(u"CONF:VOLT:DC?\n")), "10.000,0.000100\n");
    }
    // For the union file, StartLimit is read as text. Each limit is then set by a raw command and
    // must be read back the same both raw and through the Limit property.
    if (name == "union_limits.daf") {          // the saved file's union takes a word and a number
        _variant_t start = Get(u"StartLimit"); // an attribute of the union: text
        ASSERT_EQ(start.vt, VT_BSTR) << vr::ToUtf8(ErrorText());
        EXPECT_EQ(vr::ToUtf8(vr::BstrView(start.bstrVal)), "MAX");
        ASSERT_EQ(Call(u"Beep", {}), S_OK) << vr::ToUtf8(ErrorText());
        for (const char16_t* limit : {u"MAX", u"1.5"}) {
            // The set command and the query travel as one string, for example "CURR:LIM
            // MAX\nCURR:LIM?\n".
            std::u16string command = u"CURR:LIM " + std::u16string(limit) + u"\n";
            EXPECT_EQ(vr::ToUtf8(Query(command + u"CURR:LIM?\n")), vr::ToUtf8(std::u16string(limit)) + "\n");
            _variant_t read = Get(u"Limit");
            ASSERT_EQ(read.vt, VT_BSTR) << vr::ToUtf8(ErrorText());
            EXPECT_EQ(vr::ToUtf8(vr::BstrView(read.bstrVal)), vr::ToUtf8(std::u16string(limit)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Data, TestAdapters,
                         testing::Values("plugmar_multimeter.daf", "plugmar_powersupply.daf",
                                         "xlatrix_blockdevice.daf", "xlatrix_multimeter.daf",
                                         "xlatrix_powersupply.daf", "union_limits.daf"));

TEST_F(AdapterFileTest, NameQueriesAttributesAndSequences) {
    CDeviceAdapterFile file(Temp("names.daf").c_str());
    ASSERT_EQ(file.CreateFromBlank(), S_OK);
    ASSERT_EQ(file.AddAttribute(u"Range"), S_OK);
    ASSERT_EQ(file.AddAttribute(u"Channel"), S_OK);
    ASSERT_EQ(file.AddAttribute(u"Plain"), S_OK);
    // A second attribute with an existing name is refused with E_INVALIDARG.
    EXPECT_EQ(file.AddAttribute(u"Range"), E_INVALIDARG);
    ASSERT_EQ(file.SetAttributeDescription(u"Channel", u"type=int vrt:class=InnerSelector vrt:cache=true"),
              S_OK);
    ASSERT_EQ(file.SetAttributeDescription(u"Plain", u"type=double"), S_OK);
    std::vector<std::u16string> names;
    ASSERT_EQ(file.GetAttributeNames(names, u"Attribute"), S_OK);
    // Channel, given vrt:class=InnerSelector, drops out of the "Attribute" list. Range (no
    // description) and Plain (type only) stay in it, in the order they were added.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Range", u"Plain"}));
    names.clear();
    ASSERT_EQ(file.GetNames(names, CDeviceAdapterFile::kAttributeNames, u"InnerSelector"), S_OK);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Channel"}));

    // Message kinds by their names.
    for (const char16_t* message : {u"msgA", u"msgAResponse", u"x", u"it's"}) {
        CMsgTypeDef definition;
        // Each name is converted with ToLatin1 and built into a type with sample "A\n"; the
        // apostrophe in "it's" goes through unchanged.
        definition.Init("A\n", vr::ToLatin1(message), "\n", u"xsd", u"vra:substitution=enumeration");
        vr::xml::Node type;
        ASSERT_EQ(definition.GetMsgTypeDef(&type), S_OK);
        ASSERT_EQ(file.SetMessageType(type), S_OK);
    }
    names.clear();
    ASSERT_EQ(file.GetInputMessageNames(names, u"InputMessage"), S_OK);
    // Only msgAResponse is listed as an output message; msgA, x and it's are input messages, in
    // the order they were added.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"msgA", u"x", u"it's"}));
    names.clear();
    ASSERT_EQ(file.GetInputMessageNames(names, u"OutputMessage"), S_OK);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"msgAResponse"}));
    // names is not cleared before this call, so the expected count covers the entry left from the
    // previous call as well.
    ASSERT_EQ(file.GetInputMessageNames(names, u"Other"), S_OK);
    EXPECT_EQ(names.size(), 1u);

    // Operations written twice stay one; sequences keep only operations that exist.
    CDeviceAdapterFile::Operation operation{u"it's", u"", u"", u"it's", u"", std::nullopt};
    ASSERT_EQ(file.WriteOperation(operation), S_OK);
    operation.outputMessage = u"msgAResponse";
    operation.timeout = u"500";
    ASSERT_EQ(file.WriteOperation(operation), S_OK);
    // An operation whose input message does not exist is refused.
    EXPECT_EQ(file.WriteOperation({u"bad", u"", u"", u"nothing", u"", std::nullopt}), E_INVALIDARG);
    names.clear();
    ASSERT_EQ(file.GetOperationNames(names), S_OK);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"it's"}));
    CDeviceAdapterFile::Operation read;
    ASSERT_EQ(file.GetOperation(u"it's", &read), S_OK);
    EXPECT_EQ(read.outputMessage, u"msgAResponse");
    EXPECT_EQ(read.timeout, u"500");
    // Without its messages an operation keeps only what the socket uses without one.
    EXPECT_EQ(file.WriteOperation({u"it's", u"", u"", u"", u"", std::nullopt}), E_INVALIDARG);
    operation.outputMessage.clear();
    // A Timeout with no answer to wait for is refused with its reason, not dropped.
    EXPECT_EQ(file.WriteOperation(operation), E_INVALIDARG);
    EXPECT_NE(LastErrorText().find(u"the Timeout '500' is how long to wait for an answer"),
              std::u16string::npos);
    // A timeout of nullopt leaves none stored, and none is read back.
    operation.timeout = std::nullopt;
    ASSERT_EQ(file.WriteOperation(operation), S_OK);
    ASSERT_EQ(file.GetOperation(u"it's", &read), S_OK);
    EXPECT_EQ(read.timeout, std::nullopt);

    // "none" names no operation and is dropped. Open keeps only "it's"; Close, left empty, has no
    // setting, so reading it gives S_FALSE.
    ASSERT_EQ(file.SetSequence(CDeviceAdapterFile::Sequence::Open, {u"none", u"it's"}), S_OK);
    ASSERT_EQ(file.SetSequence(CDeviceAdapterFile::Sequence::Close, {u"none"}), S_OK);
    std::vector<std::u16string> open;
    ASSERT_EQ(file.GetSequence(CDeviceAdapterFile::Sequence::Open, &open), S_OK);
    EXPECT_EQ(open, (std::vector<std::u16string>{u"it's"}));
    std::u16string value;
    EXPECT_EQ(file.GetDeviceSetting(u"open", &value), S_OK);
    EXPECT_EQ(file.GetDeviceSetting(u"close", &value), S_FALSE);
    ASSERT_EQ(file.SetDeviceSetting(u"timeout", u"1500"), S_OK);
    // Writing "<Undefined>" removes the timeout setting, so reading it gives S_FALSE.
    ASSERT_EQ(file.SetDeviceSetting(u"timeout", u"<Undefined>"), S_OK);
    EXPECT_EQ(file.GetDeviceSetting(u"timeout", &value), S_FALSE);
    ASSERT_EQ(file.Save(), S_OK);
    CDeviceAdapterFile saved(Temp("names.daf").c_str());
    ASSERT_EQ(saved.Load(), S_OK);
    vr::xml::NodeList actions;
    ASSERT_EQ(saved.GetDocument().selectNodes(u"//action", &actions), S_OK);
    // The operation written several times leaves a single action element in the saved file.
    EXPECT_EQ(actions.length(), 1);
    // Each attribute added stands on a line of its own, indented as its schema's first child.
    std::ifstream text(vr::ToUtf8(Temp("names.daf")));
    std::string indentOfFirst;
    // Each line defining an element with a vrt:class must not also hold the schema's end tag. It
    // must also share the indentation of the first such line, so added attributes line up with the
    // schema's first child.
    for (std::string line; std::getline(text, line);) {
        const size_t at = line.find("<xsd:element name=\"");
        if (at != std::string::npos && line.find("vrt:class=") != std::string::npos) {
            EXPECT_EQ(line.find("</xsd:schema>"), std::string::npos) << line;
            indentOfFirst = indentOfFirst.empty() ? line.substr(0, at) : indentOfFirst;
            EXPECT_EQ(line.substr(0, at), indentOfFirst) << line;
        }
    }
    EXPECT_FALSE(indentOfFirst.empty());
}

TEST_F(AdapterFileTest, AnAdapterWrittenFromNothingMeasuresTheLoopbackInstrumentFromAScript) {
    const std::u16string path = Temp("loopback.daf");
    {
        CDeviceAdapterFile file(path.c_str());
        ASSERT_EQ(file.CreateFromBlank(), S_OK);
        ASSERT_EQ(file.SetDeviceSetting(u"timeout", u"2000"), S_OK);
        ASSERT_EQ(file.SetDeviceSetting(u"termstring", u"\n"), S_OK);
        ASSERT_EQ(file.AddAttribute(u"Channel"), S_OK);
        ASSERT_EQ(
            file.SetAttributeDescription(u"Channel", u"type=int vrt:class=InnerSelector vrt:cache=true"),
            S_OK);
        // Commands use fixed gaps and responses use pattern gaps, matching the kinds CMsgTypeDef
        // handles in ChangeSampleText.
        const GapMode command = GapMode::Fixed;
        const GapMode response = GapMode::Pattern;
        for (const vr::xml::Node& type : {
                 // The positions are byte ranges in the sample. In "VOLT1 12.500\n", 6..12 covers
                 // "12.500". vra:format=%.3f is how the value is written when the command is
                 // composed.
                 SampleMessage("msg_SetVolt", "VOLT1 12.500\n", command,
                               {{6, 12, u"type=double name=volt vra:format=%.3f"}}),
                 SampleMessage("msg_GetVolt", "VOLT1?\n", command, {}),
                 SampleMessage("msg_GetVoltResponse", "12.500\n", response,
                               {{0, 6, u"type=double name=volt"}}),
                 SampleMessage("msg_Idn", "*IDN?\n", command, {}),
                 SampleMessage("msg_IdnResponse", "VORNIC,LOOPBACK,0,1.0\n", response,
                               {{0, 7, u"type=string name=_strKey1 fixed='VORNIC,'"},
                                {7, 15, u"type=string name=model"},
                                {15, 16, u"type=string name=_strKey2 fixed=','"}}),
                 SampleMessage("msg_Clear", "*CLS\n", command, {}),
             }) {
            ASSERT_EQ(file.SetMessageType(type), S_OK);
        }
        using Op = CDeviceAdapterFile::Operation;
        // set_Volt takes volt as its input and has no output message, so nothing is read back.
        ASSERT_EQ(file.WriteOperation(Op{u"set_Volt", u"volt", u"", u"msg_SetVolt", u"", {}}), S_OK);
        ASSERT_EQ(
            file.WriteOperation(Op{u"get_Volt", u"", u"volt", u"msg_GetVolt", u"msg_GetVoltResponse", {}}),
            S_OK);
        ASSERT_EQ(file.WriteOperation(Op{u"get_Model", u"", u"model", u"msg_Idn", u"msg_IdnResponse", {}}),
                  S_OK);
        ASSERT_EQ(file.WriteOperation(Op{u"Clear", u"", u"", u"msg_Clear", u"", {}}), S_OK);
        // Clear is run in the open sequence, that is, when the socket opens the device.
        ASSERT_EQ(file.SetSequence(CDeviceAdapterFile::Sequence::Open, {u"Clear"}), S_OK);
        ASSERT_EQ(file.Save(), S_OK);
    }
    // A write-only command has no output to wait for.
    CDeviceAdapterFile written(path.c_str());
    vr::xml::NodeList outputs;
    ASSERT_EQ(written.Load(), S_OK);
    // The saved set_Volt operation has a single child element: its input, with no output to wait
    // for.
    ASSERT_EQ(written.GetDocument().selectNodes(u"/definitions/operation[@name='set_Volt']/*", &outputs),
              S_OK);
    EXPECT_EQ(outputs.length(), 1);

    Connect(path, "\\n");
    // The script writes 7.25 through set_Volt and reads it back through get_Volt, giving 7.25 × 2
    // = 14.5. It then appends the model word parsed from the identification answer.
    EXPECT_EQ(vrtest::RunDeviceScript(socket_.Get(),
                                      {u"dev.Volt = 7.25;\nvar result = dev.Volt * 2 + ' ' + dev.Model;\n"}),
              "14.5 LOOPBACK");
}

} // namespace
