// CTestScriptExecutive: the dispatch table, construction and release, the test engine, the language and the
// life of the script engine.
#include "ScriptExecutive.h"

#include "common/trace/Trace.h"
#include "platform/com/activation.h"

namespace scripvane {

// Built once on first call and shared by every instance. ScriptLanguage's getter and setter share
// id 3. IsMethodAvailable's out parameter is typed VT_BOOL so the dispatcher passes a
// VARIANT_BOOL.
const vr::DispatchTable<CTestScriptExecutive>& CTestScriptExecutive::GetDispatchTable() {
    using D = vr::DispatchTable<CTestScriptExecutive>;
    using C = CTestScriptExecutive;
    static const D table(
        u"IScrivon",
        {
            D::Method<&C::Execute>(1, u"Execute", {u"bsMethod", u"vReturn"}),
            D::Method<&C::Close>(2, u"Close"),
            D::PropGet<&C::get_ScriptLanguage>(3, u"ScriptLanguage", {u"pVal"}),
            D::PropPut<&C::put_ScriptLanguage>(3, u"ScriptLanguage", {u"newVal"}),
            D::Method<&C::AddScript>(4, u"AddScript", {u"bstrScriptText"}),
            D::PropGet<&C::get_ScriptLanguages>(5, u"ScriptLanguages", {u"pVal"}),
            D::Method<&C::ClearScript>(6, u"ClearScript"),
            D::Method<&C::ClearAll>(7, u"ClearAll"),
            D::Method<&C::Init>(8, u"Init", {u"pTestEngine"}),
            D::Method<&C::IsMethodAvailable>(9, u"IsMethodAvailable",
                                             {u"bsMethod", vr::Param(u"pvbMethodAvailable").As(VT_BOOL)}),
            D::Method<&C::Evaluate>(10, u"Evaluate", {u"bsScriptExpression", u"vReturn"}),
            D::PropGet<&C::get_ScriptEngine>(11, u"ScriptEngine", {u"ppEngine"}),
            D::Method<&C::GetProperty>(12, u"GetProperty", {u"bsProperty", u"pvValue"}),
        });
    return table;
}

// The site is created and attached before the hardware manager is connected, so an engine made
// later always finds a site that points back here. If the connection fails, construction fails.
HRESULT CTestScriptExecutive::FinalConstruct() {
    SetTraceMethodName(u"CTestScriptExecutive::FinalConstruct()");
    TraceFunction(u"CTestScriptExecutive::FinalConstruct()", 1);
    // The creation HRESULT is replaced by the internal-error result that the trace call returns.
    if (HRESULT hr = vr::ComObject<ScriptSite>::Create(&site_); FAILED(hr)) {
        return TraceInternalError();
    }
    site_->Attach(this);
    if (FAILED(ConnectHardwareManager())) {
        return Fail(E_FAIL);
    }
    return S_OK;
}

// The engine is released without its Close; the site stays with it, detached.
void CTestScriptExecutive::FinalRelease() {
    // The site is detached first: an engine that still holds it afterwards gets the empty-host
    // answers rather than calls into this object.
    if (site_) {
        site_->Attach(nullptr);
    }
    // The parse interface is dropped before the engine it came from.
    parse_ = nullptr;
    engine_ = nullptr;
    connections_.clear();
    sockets_.clear();
    hardware_ = nullptr;
    site_ = nullptr;
    // The -1 closes the trace level that FinalConstruct opened with 1 under the same label.
    TraceFunction(u"CTestScriptExecutive::FinalConstruct()", -1);
}

HRESULT CTestScriptExecutive::Fail(HRESULT hr) {
    return FailWithErrorInfo(CLSID_TestScriptExecutive, hr);
}

HRESULT CTestScriptExecutive::Init(IUnknown* pTestEngine) {
    SetTraceMethodName(u"IScrivon::Init()");
    // Cleared first, so a failed Init leaves no test engine for InitEngineExecution to call.
    testEngine_ = nullptr;
    vr::ComPtr<IVrTestEngine> engine;
    // The null check also covers a QueryInterface that reports success but returns no pointer.
    if (!pTestEngine || FAILED(pTestEngine->QueryInterface(engine.Put())) || !engine) {
        SetTraceSite();
        TraceError(u"Wrong TestEngine object.");
        return Fail(E_FAIL);
    }
    // Kept without a reference: the worker owns the engine for the executive's whole use.
    testEngine_ = engine.Get();
    return S_OK;
}

HRESULT CTestScriptExecutive::get_ScriptLanguage(BSTR* pVal) {
    if (!pVal) {
        return E_POINTER;
    }
    *pVal = language_.empty() ? nullptr : vr::AllocBstr(language_);
    return S_OK;
}

HRESULT CTestScriptExecutive::put_ScriptLanguage(BSTR newVal) {
    SetTraceMethodName(u"IScrivon::put_ScriptLanguage()");
    std::u16string language(vr::BstrView(newVal));
    // Setting the current language again keeps the existing engine and its script.
    if (language == language_) {
        return S_OK;
    }
    language_ = language;
    if (HRESULT hr = SetUpEngine(); FAILED(hr)) {
        return Fail(hr);
    }
    return Fail(InitEngineExecution());
}

// The test engine's InitExecution; a missing engine (no Init yet) is reported rather than called.
HRESULT CTestScriptExecutive::InitEngineExecution() {
    if (!testEngine_) {
        SetTraceSite();
        TraceError(u"Couldn't find TestEngine Object.");
        return E_FAIL;
    }
    HRESULT hr = testEngine_->InitExecution();
    // Success codes such as S_FALSE are reported as S_OK.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CTestScriptExecutive::SetUpEngine() {
    // The steps run in order: the old engine is closed, a hardware manager that has ended is
    // renewed, and objects of lost connections are dropped. Only then is the new engine given the
    // named items, so it never sees stale objects.
    if (HRESULT hr = CloseEngine(); FAILED(hr)) {
        return hr;
    }
    if (HRESULT hr = RenewEndedHardwareManager(); FAILED(hr)) {
        return hr;
    }
    RenewLostConnections();
    if (HRESULT hr = CreateEngine(); FAILED(hr)) {
        return hr;
    }
    // Cleared before the named items are added, because adding them may record why the store gave
    // no names.
    recordNamesFailure_.clear();
    if (HRESULT hr = AddNamedItems(u"connection"); FAILED(hr)) {
        return hr;
    }
    if (HRESULT hr = AddNamedItems(u"socket"); FAILED(hr)) {
        return hr;
    }
    (void)engine_->AddNamedItem(u"engine", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS);
    return S_OK;
}

HRESULT CTestScriptExecutive::CreateEngine() {
    CLSID clsid{};
    vr::ComPtr<IActiveScript> engine;
    // The language is used as a ProgID, and its CLSID selects the engine class.
    HRESULT hr = CLSIDFromProgID(language_.c_str(), &clsid);
    if (SUCCEEDED(hr)) {
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, vr::uuidof<IActiveScript>(), engine.PutVoid());
    }
    if (FAILED(hr)) {
        SetTraceSite();
        TraceError(u"Couldn't create an instance of the '%s' Script Engine.", language_.c_str());
        return hr;
    }
    vr::ComPtr<IActiveScriptParse> parse;
    if (FAILED(engine->QueryInterface(parse.Put()))) {
        SetTraceSite();
        TraceError(u"The '%s' Script Engine doesn't support IActiveScriptParse interface.",
                   language_.c_str());
        return E_FAIL;
    }
    // If the site is refused, the local pointer releases the engine and leaves engine_ unchanged.
    if (FAILED(engine->SetScriptSite(site_.Get()))) {
        SetTraceSite();
        TraceError(u"The '%s' Script Engine doesn't accept IActiveScriptSite.", language_.c_str());
        return E_FAIL;
    }
    if (FAILED(parse->InitNew())) {
        SetTraceSite();
        TraceError(u"The '%s' Script Engine initialization error.", language_.c_str());
        (void)engine->Close();
        return E_FAIL;
    }
    // The members are set only after every step succeeds. A failure leaves engine_ null, because
    // SetUpEngine has already closed the previous engine.
    engine_ = engine;
    parse_ = parse;
    return S_OK;
}

HRESULT CTestScriptExecutive::Close() {
    SetTraceMethodName(u"IScrivon::Close()");
    return Fail(CloseEngine());
}

HRESULT CTestScriptExecutive::CloseEngine() {
    // The parse interface is dropped even if Close fails. engine_ is kept in that case, so a later
    // call can retry the close. With no engine, the call is a no-op and returns success.
    parse_ = nullptr;
    if (!engine_) {
        return S_OK;
    }
    if (HRESULT hr = engine_->Close(); FAILED(hr)) {
        SetTraceSite();
        TraceError(u"Attempt to Close the '%s' Script Engine failed.", language_.c_str());
        return hr;
    }
    engine_ = nullptr;
    return S_OK;
}

HRESULT CTestScriptExecutive::ClearScript() {
    // The engine is not recreated here. It stays null until put_ScriptLanguage builds a new one.
    if (HRESULT hr = CloseEngine(); FAILED(hr)) {
        return Fail(hr);
    }
    return Fail(InitEngineExecution());
}

HRESULT CTestScriptExecutive::ClearAll() {
    connections_.clear();
    sockets_.clear();
    // With the language cleared, any non-empty language set next differs from it and rebuilds the
    // engine.
    language_.clear();
    return ClearScript();
}

HRESULT CTestScriptExecutive::get_ScriptEngine(IUnknown** ppEngine) {
    if (!ppEngine) {
        return E_POINTER;
    }
    *ppEngine = nullptr;
    if (!engine_) {
        return S_OK;
    }
    // QueryInterface adds the reference the caller must release.
    HRESULT hr = engine_->QueryInterface(vr::uuidof<IActiveScript>(), reinterpret_cast<void**>(ppEngine));
    if (FAILED(hr)) {
        (void)TraceInternalError();
        return Fail(hr);
    }
    return S_OK;
}

} // namespace scripvane
