// CCnVISA::Init: the collections, the VISA session, the converter, and the message settings.
#include "CnVISA.h"

#include "Report.h"
#include "common/attrvalues/AttrCollHookup.h"
#include "common/options/ParamParser.h"
#include "platform/base/format.h"
#include "platform/base/syserror.h"
#include "platform/base/text.h"
#include "platform/com/activation.h"
#include "platform/com/comutil.h"
#include "platform/com/errorinfo.h"
#include "platform/visa/visa_status.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace instrel {

namespace {

// The option string's items of scope "VISA" (any letter case): the whole name, the name after the ":",
// and the value.
struct VisaOption {
    std::u16string name;
    // Everything after the first colon, so "VISA:Timeout" gives "Timeout"; this is the name
    // OpenOptions looks up in both collections.
    std::u16string localName;
    std::u16string value;
};

// Items are walked by index in their written order, and duplicates are kept. Items that GetParamAt
// cannot split, that have no colon, or that have another scope are skipped. For example,
// "VISA:Baud=9600; Timeout=5" yields the single entry {"VISA:Baud", "Baud", "9600"}.
std::vector<VisaOption> VisaOptions(BSTR options) {
    std::vector<VisaOption> found;
    const int count = ParamCount(options);
    for (int i = 0; i < count; ++i) {
        OwnedBstr name;
        OwnedBstr value;
        if (!GetParamAt(name.Put(), value.Put(), options, i)) {
            continue;
        }
        std::u16string_view full = name.View();
        size_t colon = full.find(u':');
        if (colon == std::u16string_view::npos || !vr::EqualsNoCase(full.substr(0, colon), u"VISA")) {
            continue;
        }
        found.push_back(
            {std::u16string(full), std::u16string(full.substr(colon + 1)), std::u16string(value.View())});
    }
    return found;
}

// The names of all the option string's items, as written (with or without a scope).
std::vector<std::u16string> OptionNames(BSTR options) {
    // Unlike VisaOptions there is no scope filter here, so "Timeout" and "VISA:Timeout" both come
    // back exactly as written.
    std::vector<std::u16string> names;
    const int count = ParamCount(options);
    for (int i = 0; i < count; ++i) {
        OwnedBstr name;
        OwnedBstr value;
        if (GetParamAt(name.Put(), value.Put(), options, i)) {
            names.emplace_back(name.View());
        }
    }
    return names;
}

// *has is taken from answer whatever HasAttribute returned, so it is false when the collection
// left answer untouched; callers check hr before trusting it.
HRESULT Has(IVrAttributeCollection* collection, const std::u16string& name, bool* has) {
    OwnedBstr attribute(name);
    VARIANT_BOOL answer = VARIANT_FALSE;
    HRESULT hr = collection->HasAttribute(attribute.Get(), &answer);
    *has = answer != VARIANT_FALSE;
    return hr;
}

} // namespace

// InitWork's result goes through FailWithErrorInfo with CLSID_CnVISA, so the words of a failure
// reach the caller as COM error information.
HRESULT CCnVISA::Init(BSTR bsResource, BSTR bsOptionString, int32_t lInitTimeout, VrAccessMode mode) {
    SetTraceMethodName(u"CCnVISA::Init()");
    SetTraceSite();
    TraceInfo(u"bsResourceName = '%s'; bsOptionString = '%s'; lInitTimeout = '%d'; mode = '%d';",
              TextOf(bsResource), TextOf(bsOptionString), lInitTimeout, static_cast<int>(mode));
    return FailWithErrorInfo(CLSID_CnVISA, InitWork(bsResource, bsOptionString, lInitTimeout, mode));
}

HRESULT CCnVISA::InitWork(BSTR bsResource, BSTR bsOptionString, int32_t lInitTimeout, VrAccessMode mode) {
    // A second Init on an open connection fails here, before the resource name or any collection
    // is touched.
    if (IsOpen()) {
        return Report(E_FAIL, vr::FormatWString(u"'%s' Connection is already initialized.", Name()));
    }
    // Stored before the steps below, because TakeOwedAnswersOfThePort reads resource_ through
    // IsSerial and SerialPortKey.
    resource_ = std::u16string(vr::BstrView(bsResource));
    // Simulation comes first among the settings, so replay mode is known below.
    if (HRESULT hr = connection_->SetAttributes(bsOptionString); FAILED(hr)) {
        return hr;
    }
    // This runs after the option string's settings, so Recording() and the log file's path already
    // reflect what Init was given.
    CheckSimulationFile();
    std::u16string section;
    // The section chosen here picks the schema node for the VISA collection, so an unrecognized
    // name stops Init before any collection or session exists.
    if (HRESULT hr = ClassifyResource(resource_, &section); FAILED(hr)) {
        return hr;
    }
    if (HRESULT hr = CreateVisaCollection(section, bsOptionString); FAILED(hr)) {
        return hr;
    }
    // While replaying, no resource manager, session or converter is set up. The two steps after
    // this block still run.
    if (!Replaying()) {
        if (HRESULT hr = OpenSession(bsResource, lInitTimeout, mode, bsOptionString); FAILED(hr)) {
            return hr;
        }
        // This runs only once the session is open, so the port's owed answers belong to a
        // connection that can drop them.
        TakeOwedAnswersOfThePort();
    }
    if (HRESULT hr = SetDefaultEndChars(); FAILED(hr)) {
        return hr;
    }
    // This comes last: the VISA attributes join the connection's collection, and defaultTimeout_
    // is taken from them.
    if (HRESULT hr = FinishVisaCollection(); FAILED(hr)) {
        return hr;
    }
    TraceFunction(vr::FormatWString(u"IVrConnection::Init('%s')", Name()).c_str(), 1);
    // Set only on full success; any earlier failure returns before the trace scope is opened.
    traceScopeOpen_ = true;
    return S_OK;
}

void CCnVISA::TakeOwedAnswersOfThePort() {
    // Only serial resources take over what their port still owes. IsSerial matches a leading
    // "ASRL" in any case, so "asrl3::INSTR" passes.
    if (!IsSerial()) {
        return;
    }
    // Replaces lateAnswers_ with whatever the port's previous connection left under the same key,
    // which may be nothing.
    lateAnswers_ = TakeOwedAnswers(SerialPortKey(resource_));
    if (!lateAnswers_.empty()) {
        SetTraceSite();
        TraceInfo(u"The '%s' Connection is owed %d late answers its port's last connection did not get: they "
                  u"are dropped when they come.",
                  Name(), static_cast<int>(lateAnswers_.size()));
    }
}

void CCnVISA::CheckSimulationFile() {
    if (!Recording()) {
        return;
    }
    const std::string path = SimulationFilePath();
    if (path.empty()) {
        return; // the log file chooses its own file, and says so when it fails
    }
    // The recording would be lost without a word (its writes never fail the traffic): said once, here.
    const size_t slash = path.rfind('/');
    // The folder is everything before the last slash: "/data/run.log" gives "/data", "/run.log"
    // gives "/", and "run.log" gives ".".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // Only the folder's write permission is checked, not the file itself. A failure gives a
    // warning with the errno text, and Init goes on.
    if (::access(folder.c_str(), W_OK) != 0) {
        WarnRecordingFailed(vr::FormatWString(u"the folder '%hs' cannot be written (%hs).", folder.c_str(),
                                              vr::ErrnoText(errno).c_str()));
    }
}

void CCnVISA::WarnRecordingFailed(const std::u16string& cause) {
    // recordingWarned_ limits this warning to a single one per connection once it is set,
    // whichever of CheckSimulationFile, RecordWrite or RecordRead gets there first.
    if (recordingWarned_) {
        return;
    }
    recordingWarned_ = true;
    AddWarning(vr::FormatWString(
        u"The '%s' Connection records nothing into its simulation file '%hs': %s The "
        u"traffic goes on unrecorded.",
        Name(), SimulationFilePath().c_str(), cause.empty() ? u"the log file refused it." : cause.c_str()));
}

void CCnVISA::AddWarning(const std::u16string& text) {
    SetTraceSite();
    TraceInfo(u"Warning: %s", text.c_str());
    // Warnings pile up, one per line, until TellWarnings hands them to the caller.
    pendingWarnings_ += (pendingWarnings_.empty() ? u"" : u"\n") + text;
}

HRESULT CCnVISA::TellWarnings(HRESULT hr) {
    // A failed call leaves pending warnings in place for the next successful one, so they are not
    // lost behind an error.
    if (FAILED(hr) || pendingWarnings_.empty()) {
        return hr;
    }
    std::u16string text;
    // The swap empties pendingWarnings_, so each warning is reported only once, as
    // kSucceededWithWarning with the joined text.
    text.swap(pendingWarnings_);
    return vr::ReportError(vr::kSucceededWithWarning, IID_IVrConnection, kCnVisaProgId, text);
}

// Returns an empty string when the log file cannot say its file. The UTF-8 form serves ::access
// and the %hs formats.
std::string CCnVISA::SimulationFilePath() {
    OwnedBstr file;
    if (FAILED(logFile_->get_file(file.Put()))) {
        return {};
    }
    return vr::ToUtf8(file.View());
}

HRESULT CCnVISA::ClassifyResource(const std::u16string& resource, std::u16string* section) {
    // Case-sensitive, in this order: a "GPIB-VXI" name counts as GPIB.
    if (resource.find(u"ASRL") != std::u16string::npos) {
        resourceKind_ = 4;
        *section = u"serial";
    } else if (resource.find(u"GPIB") != std::u16string::npos) {
        resourceKind_ = 1;
        *section = u"gpib";
    } else if (resource.find(u"TCPIP") != std::u16string::npos) {
        resourceKind_ = 6;
        *section = u"tcpip";
    } else {
        // Any resource name containing none of the three words ends up here, with a VISA
        // resource-not-found status and a cause added after the name.
        return Report(vr::visa::kErrorResourceNotFound,
                      vr::FormatWString(u"Couldn't recognize the '%s' Resource Name.", resource.c_str()) +
                          u" " + UnrecognizedResourceCause(resource));
    }
    return S_OK;
}

// The xpath follows the section, so a name containing "GPIB" reads the schema node
// "/attributes/gpib".
HRESULT CCnVISA::CreateVisaCollection(const std::u16string& section, BSTR options) {
    OwnedBstr path(schemaPath_);
    OwnedBstr xpath(u"/attributes/" + section);
    OwnedBstr scope(u"VISA");
    // The option string's VISA items become the collection's values now, while no session exists.
    visa_ = nullptr;
    // The option string is given to the collection while IsOpen() is still false. CCnVISA's own
    // filter then forwards no VISA value to a session, which is why ApplyVisaOptions repeats them
    // later.
    return CreateAttributeCollection(path.Get(), xpath.Get(), scope.Get(), visa_.Put(), nullptr,
                                     vr::MissingArgument(), this, nullptr, nullptr, options);
}

// Each VISA item unknown to both collections is appended as " name = value ;". For example,
// "VISA:Foo=1" adds " Foo = 1 ;". A failed lookup in either collection aborts Init.
HRESULT CCnVISA::OpenOptions(BSTR options, std::u16string* openOptions) {
    // VISA settings the schemas do not know go to VISA's own option parser.
    for (const VisaOption& option : VisaOptions(options)) {
        bool inConnection = false;
        bool inVisa = false;
        if (HRESULT hr = Has(connection_.Get(), option.localName, &inConnection); FAILED(hr)) {
            return ReportGeneric(hr);
        }
        if (HRESULT hr = Has(visa_.Get(), option.localName, &inVisa); FAILED(hr)) {
            return ReportGeneric(hr);
        }
        if (!inConnection && !inVisa) {
            *openOptions += u" " + option.localName + u" = " + option.value + u" ;";
        }
    }
    return S_OK;
}

HRESULT CCnVISA::OpenSession(BSTR bsResource, int32_t lInitTimeout, VrAccessMode mode, BSTR options) {
    // The sequence is: resource manager, leftover options, open, IMessage, optional converter,
    // message defaults, and finally the collection's VISA values. Each failure stops the sequence.
    if (HRESULT hr = EnsureResourceManager(); FAILED(hr)) {
        return hr;
    }
    std::u16string openOptions;
    if (HRESULT hr = OpenOptions(options, &openOptions); FAILED(hr)) {
        return hr;
    }
    OwnedBstr visaOptions(openOptions);
    vr::ComPtr<IVisaSession> session;
    HRESULT hr = manager_->Open(bsResource, mode, lInitTimeout, visaOptions.Get(), session.Put());
    if (FAILED(hr)) {
        return ReportVisa(
            hr, vr::FormatWString(u"Couldn't open the VisaSession for '%s' Resource Name. VISA Error: %08lx.",
                                  Name(), hr));
    }
    // sessionMessage_ keeps the session's own IMessage. message_ points to it until
    // AttachConverter puts the converter in front.
    if (hr = session->QueryInterface(IID_IMessage, sessionMessage_.PutVoid()); FAILED(hr)) {
        return Report(
            hr, vr::FormatWString(
                    u"The VisaSession for '%s' Resource Name doesn't implement IMessage interface.", Name()));
    }
    message_ = sessionMessage_;
    // A converter is attached only when ioProtocol_ is non-empty.
    if (!vr::BstrView(ioProtocol_).empty()) {
        if (hr = AttachConverter(); FAILED(hr)) {
            return hr;
        }
    }
    // This runs after AttachConverter, so the termination and END settings go through the
    // converter's IMessage when there is one.
    if (hr = PrepareMessage(); FAILED(hr)) {
        return hr;
    }
    return ApplyVisaOptions(options);
}

HRESULT CCnVISA::AttachConverter() {
    // A value such as "Telnet" names the class "Vornic.IOProtocolTelnet"; a full ProgID is used as it is.
    std::u16string progId(vr::BstrView(ioProtocol_));
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
    if (FAILED(hr)) {
        // Tried only after the value fails as a full ProgID. For example, "Telnet" becomes
        // kIOProtocolProgIdPrefix followed by "Telnet", and the error names this prefixed form.
        progId = kIOProtocolProgIdPrefix + progId;
        hr = CLSIDFromProgID(progId.c_str(), &clsid);
    }
    if (FAILED(hr)) {
        return Report(
            hr, vr::FormatWString(u"Wrong ProgID '%s' of the IOProtocolConverter provider.", progId.c_str()));
    }
    vr::ComPtr<IIOProtocolConverter> converter;
    hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IIOProtocolConverter, converter.PutVoid());
    if (FAILED(hr)) {
        return Report(hr,
                      vr::FormatWString(u"Couldn't create instance of the IOProtocolConverter provider '%s'.",
                                        progId.c_str()));
    }
    vr::ComPtr<IMessage> converterMessage;
    if (hr = converter->QueryInterface(IID_IMessage, converterMessage.PutVoid()); FAILED(hr)) {
        return Report(
            hr, vr::FormatWString(u"IOProtocolConverter provider '%s' doesn't implement IMessage interface.",
                                  progId.c_str()));
    }
    converter_ = converter;
    message_ = converterMessage;
    // The converter is handed the session's IMessage, so traffic flows caller, converter, session.
    if (hr = converter_->put_VisaIMessage(sessionMessage_.Get()); FAILED(hr)) {
        return hr;
    }
    vr::ComPtr<IVrAttributeCollection> converterAttributes;
    // The converter's attributes are optional: they join the connection's collection only if it
    // implements IVrAttributeCollection.
    if (SUCCEEDED(converter_->QueryInterface(IID_IVrAttributeCollection, converterAttributes.PutVoid()))) {
        return connection_->AddContainedAttributes(converterAttributes.Get(), vr::MissingArgument());
    }
    return S_OK;
}

HRESULT CCnVISA::PrepareMessage() {
    // Every failure below is reported with the connection's name and the VISA status in hex.
    auto visaFailure = [this](HRESULT hr) {
        return ReportVisa(hr, vr::FormatWString(u"The '%s' Connection: VISA Error: 0x%08lx.", Name(), hr));
    };
    if (HRESULT hr = message_->put_TerminationCharacterEnabled(VARIANT_FALSE); FAILED(hr)) {
        return visaFailure(hr);
    }
    if (HRESULT hr = message_->put_TerminationCharacter(0); FAILED(hr)) {
        return visaFailure(hr);
    }
    if (HRESULT hr = message_->put_SendEndEnabled(VARIANT_TRUE); FAILED(hr)) {
        return visaFailure(hr);
    }
    // Non-serial sessions end with the three settings above. A serial port's EndIn changes only
    // from ASRL_END_TERMCHAR to ASRL_END_NONE; other values stay as they are.
    vr::ComPtr<ISerial> serial;
    if (FAILED(message_->QueryInterface(IID_ISerial, serial.PutVoid()))) {
        return S_OK;
    }
    // Reads end on the termination string the caller names, not on the port's end-in setting.
    SHORT endIn = ASRL_END_NONE;
    if (HRESULT hr = serial->get_EndIn(&endIn); FAILED(hr)) {
        return visaFailure(hr);
    }
    if (endIn == ASRL_END_TERMCHAR) {
        if (HRESULT hr = serial->put_EndIn(ASRL_END_NONE); FAILED(hr)) {
            return visaFailure(hr);
        }
    }
    return S_OK;
}

HRESULT CCnVISA::ApplyVisaOptions(BSTR options) {
    // The collection took its values from the option string before the session existed, from items named
    // with their scope ("VISA:Timeout") or without it ("Timeout") alike. They reach the session now, so
    // that a baud rate or a timeout given to Init is the one the port really uses: a read's later setting
    // of the same value is skipped by the collection's cache and would never reach the session.
    for (const std::u16string& item : OptionNames(options)) {
        bool known = false;
        // Items the VISA collection does not know were already passed to Open by OpenOptions. A
        // failed lookup is skipped the same way.
        if (HRESULT hr = Has(visa_.Get(), item, &known); FAILED(hr) || !known) {
            continue;
        }
        OwnedBstr name(item);
        _variant_t value;
        // The value comes from the collection, not from the option text, so it is whatever the
        // collection holds for the item.
        if (HRESULT hr = visa_->GetAttribute(name.Get(), &value); FAILED(hr)) {
            return ReportGeneric(hr);
        }
        // SetVisaAttribute turns an enumeration word into its VISA constant, or else converts the
        // value to VT_I4.
        if (HRESULT hr = SetVisaAttribute(name.Get(), value); FAILED(hr)) {
            return ReportVisa(hr,
                              vr::FormatWString(u"The '%s' Connection: VISA Error: 0x%08lx.", Name(), hr));
        }
    }
    return S_OK;
}

HRESULT CCnVISA::SetDefaultEndChars() {
    OwnedBstr name(u"CONNECTION:ENDCHARSTOSEND");
    _variant_t value;
    if (HRESULT hr = connection_->GetAttribute(name.Get(), &value); FAILED(hr)) {
        return ReportGeneric(hr);
    }
    // A value already given to Init, even an empty one with a set type, is kept. Only a missing
    // value gets the default below.
    if (value.vt != VT_EMPTY) {
        return S_OK;
    }
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    // A name that ClassifyResource counted as GPIB (kind 1) sends no end characters; serial and
    // TCPIP send "\n".
    text.bstrVal = vr::AllocBstr(resourceKind_ == 1 ? u"" : u"\n");
    HRESULT hr = connection_->SetAttribute(name.Get(), text);
    (void)VariantClear(&text);
    return FAILED(hr) ? ReportGeneric(hr) : S_OK;
}

HRESULT CCnVISA::FinishVisaCollection() {
    if (HRESULT hr = connection_->AddContainedAttributes(visa_.Get(), vr::MissingArgument()); FAILED(hr)) {
        return ReportGeneric(hr);
    }
    OwnedBstr name(u"VISA:TIMEOUT");
    _variant_t timeout;
    if (HRESULT hr = visa_->GetAttribute(name.Get(), &timeout); FAILED(hr)) {
        return ReportGeneric(hr);
    }
    // Converted in place. For example, a VT_BSTR "2000" becomes the VT_I4 value 2000, and a value
    // that cannot convert fails Init.
    if (HRESULT hr = VariantChangeType(&timeout, &timeout, 0, VT_I4); FAILED(hr)) {
        return ReportGeneric(hr);
    }
    // Reads given a negative lTimeout fall back to this value.
    defaultTimeout_ = timeout.lVal;
    return S_OK;
}

} // namespace instrel
