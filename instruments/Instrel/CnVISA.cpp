// CCnVISA: the dispatch table, construction and release, and the members that need no I/O.
#include "CnVISA.h"

#include "Report.h"
#include "common/attrvalues/AttrCollHookup.h"
#include "common/config/VrConfigData.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/activation.h"
#include "platform/com/comutil.h"
#include "platform/com/errorinfo.h"
#include "platform/resources/this_module.h"
#include "platform/visa/visa_status.h"

namespace instrel {

namespace {

// A VT_I4 VARIANT holding 0, which FinalConstruct passes as the visibility argument when it
// creates the connection collection. It owns no resource, so it can be returned by value and never
// needs VariantClear.
VARIANT HiddenVisibility() {
    VARIANT hidden;
    VariantInit(&hidden);
    hidden.vt = VT_I4;
    hidden.lVal = 0;
    return hidden;
}

// The names of a one-dimensional VT_BSTR array as a VARIANT holding an array of VT_VARIANT (lower bound 0).
HRESULT NamesToVariantArray(SAFEARRAY* names, VARIANT* out) {
    // Both bounds are read first so the new vector can be sized. Any failure returns E_FAIL before
    // anything is allocated, which leaves *out untouched.
    LONG lower = 0;
    LONG upper = -1;
    if (FAILED(SafeArrayGetLBound(names, 1, &lower)) || FAILED(SafeArrayGetUBound(names, 1, &upper))) {
        return E_FAIL;
    }
    // The size is upper − lower + 1. For example, bounds 1..3 give a vector of 3 elements at
    // indices 0..2. A source with lower bound 0 keeps its indices as they are.
    SAFEARRAY* result = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(upper - lower + 1));
    if (!result) {
        return E_OUTOFMEMORY;
    }
    for (LONG i = lower; i <= upper; ++i) {
        // A fresh name and element are made for each index. Detach moves the BSTR into the
        // element, and SafeArrayPutElement stores its own copy. The element's destructor then
        // frees this iteration's string, so each name is owned exactly once.
        OwnedBstr name;
        _variant_t element;
        // On either failure the half-filled vector is destroyed, so the caller's VARIANT is never
        // given a partial array.
        if (FAILED(SafeArrayGetElement(names, &i, name.Put()))) {
            (void)SafeArrayDestroy(result);
            return E_FAIL;
        }
        element.vt = VT_BSTR;
        element.bstrVal = name.Detach();
        // Rebases the index so the result always starts at 0, whatever the source's lower bound
        // is.
        LONG index = i - lower;
        if (FAILED(SafeArrayPutElement(result, &index, &element))) {
            (void)SafeArrayDestroy(result);
            return E_FAIL;
        }
    }
    // *out is written only after every element is in place.
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = result;
    return S_OK;
}

} // namespace

const vr::DispatchTable<CCnVISA>& CCnVISA::GetDispatchTable() {
    using D = vr::DispatchTable<CCnVISA>;
    using vr::Param;
    // Built once on first use and shared by every object. Optional parameters carry the defaults
    // the dispatcher fills in when a script leaves them out, for example a 5000 ms Init timeout,
    // or -1 for ReadString's timeout and count.
    static const D table(
        u"ICnVISA",
        {
            D::Method<&CCnVISA::FindResources>(0x60020000, u"FindResources",
                                               {u"bstrExpression", u"pvResources"}),
            D::Method<&CCnVISA::Init>(0x60020001, u"Init",
                                      {u"bsResource", Param(u"bsOptionString").Optional(u""),
                                       Param(u"lInitTimeout").Optional(LONG{5000}),
                                       Param(u"mode").Optional(LONG{_NO_LOCK})}),
            D::Method<&CCnVISA::Close>(0x60020002, u"Close"),
            D::Method<&CCnVISA::LockRsrc>(0x60020003, u"LockRsrc",
                                          {Param(u"mode").Optional(LONG{_EXCLUSIVE_LOCK}),
                                           Param(u"lLockTimeout").Optional(LONG{5000}),
                                           Param(u"bsRequestedKey").Optional(u""), u"pbsAccessKey"}),
            D::Method<&CCnVISA::UnlockRsrc>(0x60020004, u"UnlockRsrc"),
            D::Method<&CCnVISA::Clear>(0x60020005, u"Clear"),
            D::Method<&CCnVISA::ReadString>(0x60020006, u"ReadString",
                                            {Param(u"bsTerm").Optional(u""),
                                             Param(u"lTimeout").Optional(LONG{-1}),
                                             Param(u"lCount").Optional(LONG{-1}), u"pbsData"}),
            D::Method<&CCnVISA::WriteString>(0x60020007, u"WriteString", {u"bsData", u"plRetCount"}),
            D::Method<&CCnVISA::Write>(0x60020008, u"Write",
                                       {u"vData", Param(u"vlCount").Optional(), u"plRetCount"}),
            D::Method<&CCnVISA::Handle>(
                0x60020009, u"Handle",
                {u"bsResource", Param(u"bsOptionString").Optional(u""), Param(u"pbIsHandled").As(VT_BOOL)}),
            D::PropGet<&CCnVISA::get_LastReadStatus>(0x6002000A, u"LastReadStatus", {u"pStatus"}),
            D::PropGet<&CCnVISA::get_Attributes>(0x6002000B, u"Attributes", {u"ppAttributes"}),
        });
    return table;
}

// The steps run in order: the schema path, the Resource Manager ProgID, the log file, the log
// file's attribute collection, and then the connection collection, which needs that collection.
// Any failure returns with error information set, so the object is never handed out half built.
HRESULT CCnVISA::FinalConstruct() {
    SetTraceMethodName(u"CCnVISA::FinalConstruct()");
    TraceFunction(u"CCnVISA::FinalConstruct()", 1);
    schemaPath_ = vr::ThisModuleResUrl(u"Attributes.xml");
    CVrConfigData config;
    // Without a configured ProgID, the version-independent VISA-COM Resource Manager ProgID is
    // used.
    if (!config.GetItem("VISAResourceManagerProgID", &managerProgId_, false)) {
        managerProgId_ = vr::AllocBstr(kVisaResourceManagerIndependentProgId);
    }
    HRESULT hr =
        CoCreateInstance(CLSID_LogFile, nullptr, CLSCTX_INPROC_SERVER, IID_IVrLogFile, logFile_.PutVoid());
    if (FAILED(hr)) {
        Report(hr, u"Couldn't create instance of the IVrLogFile provider.");
        return FailWithErrorInfo(CLSID_CnVISA, hr);
    }
    vr::ComPtr<IVrAttributeCollection> logAttributes;
    if (hr = logFile_->get_Attributes(logAttributes.Put()); FAILED(hr)) {
        Report(hr, u"Couldn't load VrAttributeCollection.");
        return FailWithErrorInfo(CLSID_CnVISA, hr);
    }
    OwnedBstr path(schemaPath_);
    OwnedBstr xpath(u"/attributes/connection");
    OwnedBstr scope(u"Connection");
    OwnedBstr settings(u"");
    // Each link makes the collection keep the named attribute's text in one of the four BSTR
    // members. The {nullptr, {}} entry ends the list. FinalRelease must release the collection
    // before it frees those strings.
    hr = CreateAttributeCollection(path.Get(), xpath.Get(), scope.Get(), connection_.Put(),
                                   logAttributes.Get(), HiddenVisibility(), this, nullptr, nullptr,
                                   settings.Get(),
                                   {{u"CONNECTION:SIMULATION", LinkToText(&simulationSetting_)},
                                    {u"CONNECTION:SIMULATIONFILERECORDID", LinkToText(&recordId_)},
                                    {u"CONNECTION:IOPROTOCOL", LinkToText(&ioProtocol_)},
                                    {u"CONNECTION:ENDCHARSTOSEND", LinkToText(&endChars_)},
                                    {nullptr, {}}});
    if (FAILED(hr)) {
        Report(hr, u"Couldn't load VrAttributeCollection.");
        return FailWithErrorInfo(CLSID_CnVISA, hr);
    }
    return S_OK;
}

// Runs once when the last reference goes. Owed answers on an open serial line are handed on to the
// port rather than lost.
void CCnVISA::FinalRelease() {
    SetTraceMethodName(u"CCnVISA::FinalRelease()");
    if (IsOpen() && IsSerial()) {
        LeaveOwedAnswersToThePort(); // the session closes as it goes, without waiting
    }
    // The collections go before the members their links point at; the log file flushes as it goes.
    connection_ = nullptr;
    visa_ = nullptr;
    converter_ = nullptr;
    message_ = nullptr;
    sessionMessage_ = nullptr;
    manager_ = nullptr;
    logFile_ = nullptr;
    // These are freed only after connection_ is released, because the collection's links write
    // into the first four of them.
    for (BSTR* text : {&simulationSetting_, &recordId_, &ioProtocol_, &endChars_, &managerProgId_}) {
        SysFreeString(*text);
        *text = nullptr;
    }
    // Balances the trace scope that Init opened, if it opened one.
    if (traceScopeOpen_) {
        TraceFunction(vr::FormatWString(u"IVrConnection::Init('%s')", Name()).c_str(), -1);
    }
    // Balances the TraceFunction(…, 1) made in FinalConstruct.
    TraceFunction(u"CCnVISA::FinalConstruct()", -1);
}

// The manager is created on first need and kept. A failure leaves manager_ empty, so the next call
// tries again.
HRESULT CCnVISA::EnsureResourceManager() {
    if (manager_) {
        return S_OK;
    }
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(managerProgId_, &clsid);
    if (SUCCEEDED(hr)) {
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IResourceManager, manager_.PutVoid());
    }
    if (FAILED(hr)) {
        return Report(hr,
                      vr::FormatWString(u"Couldn't create an instance of the VISA-COM Resource Manager '%s'.",
                                        TextOf(managerProgId_)));
    }
    return S_OK;
}

HRESULT CCnVISA::FindResources(BSTR bstrExpression, VARIANT* pvResources) {
    SetTraceMethodName(u"CCnVISA::FindResources()");
    if (!pvResources) {
        return E_POINTER;
    }
    if (HRESULT hr = EnsureResourceManager(); FAILED(hr)) {
        return FailWithErrorInfo(CLSID_CnVISA, hr);
    }
    // An empty or null expression becomes "?*", which asks for every resource the manager knows.
    OwnedBstr expression(vr::BstrView(bstrExpression).empty() ? u"?*" : vr::BstrView(bstrExpression));
    SAFEARRAY* names = nullptr;
    if (HRESULT hr = manager_->FindRsrc(expression.Get(), &names); FAILED(hr)) {
        // Not finding any resource gets its own message naming the expression. Any other failure
        // is reported with its HRESULT in hex.
        std::u16string text =
            hr == vr::visa::kErrorResourceNotFound
                ? vr::FormatWString(u"No resources were found for '%s'.", expression.Get())
                : vr::FormatWString(u"VISA-COM Resource Manager's FindRsrc() returns Error: '%08lx'.", hr);
        Report(hr, WithCauseBelow(text));
        return FailWithErrorInfo(CLSID_CnVISA, hr);
    }
    _variant_t result;
    // A null or multi-dimensional array is not converted, so the caller gets S_OK with an empty
    // VARIANT.
    if (names && SafeArrayGetDim(names) == 1 && FAILED(NamesToVariantArray(names, &result))) {
        (void)SafeArrayDestroy(names);
        return FailWithErrorInfo(CLSID_CnVISA, ReportGeneric(E_FAIL));
    }
    (void)SafeArrayDestroy(names);
    SetTraceSite();
    TraceInfo(u"varResult = '%s';", VariantToText(&result).c_str());
    VariantInit(pvResources);
    *pvResources = result.Detach();
    return S_OK;
}

// The read state is reset even when no session is open, so a later Init starts clean.
HRESULT CCnVISA::Close() {
    SetTraceMethodName(u"CCnVISA::Close()");
    if (IsOpen()) {
        // A serial line keeps what comes after Close for the port's next user: what is owed is taken first,
        // and what has not come by then is left to the port's next connection.
        if (IsSerial() && !lateAnswers_.empty()) {
            std::u16string dropped;
            (void)DropLateAnswers({}, LateWait::UntilSilent, &dropped); // what has not come stays owed
            LeaveOwedAnswersToThePort();
        }
        (void)message_->Close(); // a session that fails to close is gone all the same
    }
    // After a serial handoff lateAnswers_ is already empty. Clearing it here also covers streams
    // and closed sessions.
    lateAnswers_.clear();
    wroteSinceRead_ = false;
    lastReadOwes_ = false;
    // The recording is whole on disk when the connection closes, not only when the object goes.
    if (Recording() && FAILED(logFile_->Flush(vr::MissingArgument()))) {
        WarnRecordingFailed(vr::TakeErrorDescription());
    }
    // Pending warnings, such as a failed flush, turn S_OK into the success-with-warning code.
    return TellWarnings(S_OK);
}

// Locking is not provided. A null out-pointer is rejected with E_POINTER before E_NOTIMPL is
// returned.
HRESULT CCnVISA::LockRsrc(VrAccessMode, int32_t, BSTR, BSTR* pbsAccessKey) {
    SetTraceMethodName(u"CCnVISA::LockRsrc()");
    return pbsAccessKey ? E_NOTIMPL : E_POINTER;
}

HRESULT CCnVISA::UnlockRsrc() {
    SetTraceMethodName(u"CCnVISA::UnlockRsrc()");
    return E_NOTIMPL;
}

void CCnVISA::LeaveOwedAnswersToThePort() {
    if (lateAnswers_.empty()) {
        return;
    }
    SetTraceSite();
    TraceInfo(
        u"The '%s' Connection closes while %d late answers of reads that timed out are owed: the port's "
        u"next connection drops them when they come.",
        Name(), static_cast<int>(lateAnswers_.size()));
    // After the move, the contents of lateAnswers_ are unspecified, so the next line empties it
    // explicitly. This keeps later calls such as Close or Clear from dropping answers that now
    // belong to the port.
    KeepOwedAnswers(SerialPortKey(resource_), std::move(lateAnswers_));
    lateAnswers_.clear();
}

HRESULT CCnVISA::Clear() {
    SetTraceMethodName(u"CCnVISA::Clear()");
    // Both flags are reset on every path, so the next read owes nothing to an earlier write or
    // timeout.
    wroteSinceRead_ = false;
    lastReadOwes_ = false;
    // Without a session, or while replaying from the log file, there is no device to clear. Only
    // the bookkeeping of owed answers is dropped.
    if (!IsOpen() || Replaying()) {
        lateAnswers_.clear();
        return S_OK;
    }
    // On a stream nothing tells the instrument to drop what it is still going to send: what comes is dropped
    // until it has been silent for a whole read time (VXI-11: device clear does it).
    if (!IsVxi11()) {
        if (HRESULT hr = DropUntilSilent(); FAILED(hr)) {
            return FailWithErrorInfo(CLSID_CnVISA, hr);
        }
    }
    // On streams this runs only after the drain has succeeded. A drain that fails returns before
    // the device is cleared.
    HRESULT hr = message_->Clear();
    if (FAILED(hr)) {
        return FailWithErrorInfo(
            CLSID_CnVISA,
            Report(hr,
                   vr::FormatWString(u"VISA Error: %08lx. Couldn't clear the '%s' Connection.", hr, Name())));
    }
    SetTraceSite();
    TraceInfo(u"Cleared the '%s' Connection: what was unread is dropped.", Name());
    return S_OK;
}

// Not provided. It reports E_POINTER for a null out-pointer, otherwise E_NOTIMPL.
HRESULT CCnVISA::Handle(BSTR, BSTR, VARIANT_BOOL* pbIsHandled) {
    SetTraceMethodName(u"CCnVISA::Handle()");
    return pbIsHandled ? E_NOTIMPL : E_POINTER;
}

HRESULT CCnVISA::get_LastReadStatus(VrReadStatus* pStatus) {
    SetTraceMethodName(u"CCnVISA::get_LastReadStatus()");
    if (!pStatus) {
        return E_POINTER;
    }
    *pStatus = lastReadStatus_;
    return S_OK;
}

// The caller receives its own reference, hence the AddRef. An empty connection_ gives E_FAIL and
// sets *ppAttributes to null.
HRESULT CCnVISA::get_Attributes(IVrAttributeCollection** ppAttributes) {
    SetTraceMethodName(u"CCnVISA::get_Attributes()");
    if (!ppAttributes) {
        return E_POINTER;
    }
    *ppAttributes = connection_.Get();
    if (!*ppAttributes) {
        return FailWithErrorInfo(CLSID_CnVISA, ReportGeneric(E_FAIL));
    }
    (*ppAttributes)->AddRef();
    return S_OK;
}

// No type information is offered, so by-name callers get nothing through this interface.
HRESULT FilterDispatch::GetTypeInfoCount(UINT* count) {
    if (!count) {
        return E_POINTER;
    }
    *count = 0;
    return S_OK;
}

HRESULT FilterDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) {
        *info = nullptr;
    }
    return E_NOTIMPL;
}

// Every name is unknown, so no DISPID is ever handed out.
HRESULT FilterDispatch::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return DISP_E_UNKNOWNNAME;
}

// Any DISPID is refused: the collections call the filter through its vtable only.
HRESULT FilterDispatch::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return DISP_E_MEMBERNOTFOUND;
}

} // namespace instrel
