// The test-execution worker's requests: load, method calls, script text and expressions, and control panels
// run as programs (TestExecutivePanel.cpp).
#include "TestExecutiveShared.h"
#include "common/comtext/BstrText.h"
#include "common/trace/Trace.h"

#include "platform/base/text.h"
#include "platform/com/comutil.h"
#include "platform/com/errorinfo.h"
#include "platform/com/typeinfo.h"

#include <functional>
#include <string>

namespace vrcommon {

namespace {

// Source lines the trace sites of unexpected exceptions name.
constexpr int kLoadExceptionLine = 214;
constexpr int kRequestExceptionLine = 301;

bool IsControlPanel(BSTR language) {
    return vr::EqualsNoCase(vr::BstrView(language), u"ControlPanel");
}

bool Is(BSTR name, std::u16string_view what) {
    return vr::EqualsNoCase(vr::BstrView(name), what);
}

std::u16string DisplayText(const VARIANT* value) {
    BSTR text = VariantToTextBstr(value);
    std::u16string result(vr::BstrView(text));
    SysFreeString(text);
    return result;
}

} // namespace

void TestExecutiveShared::HandleRequest(BSTR name) {
    bool load = SysStringLen(name) == 0;
    SetTraceMethodName(u"CTestExecutive::ThreadProc()");
    try {
        bool reset = false;
        std::function<void(IVrTestEngine*)> afterwards = std::move(AfterRequest);
        AfterRequest = nullptr; // a moved-from function is left in no stated state
        BeginRequest();
        HRESULT hr = RunRequest(name, &reset);
        EndRequest();
        KeepScriptEngine();
        if (FAILED(hr)) {
            ReportFailure(hr);
        } else if (reset) {
            if (HRESULT ended = Engine->EndExecution(); FAILED(ended)) {
                ReportFailure(ended);
            }
        }
        if (SUCCEEDED(RequestHResult) && afterwards) {
            afterwards(Engine);
        }
    } catch (const _com_error& error) {
        EndRequest();
        DumpComError(error);
        RequestHResult = error.Error() < 0 ? error.Error() : E_FAIL;
        ReplaceBstr(&ErrorText, vr::BstrView(error.Description().GetBSTR()));
    } catch (...) {
        EndRequest();
        SetTraceSiteAt(__FILE__, load ? kLoadExceptionLine : kRequestExceptionLine);
        TraceError(u"Exception");
        RequestHResult = E_FAIL;
        ReplaceBstr(&ErrorText, u"Exception");
    }
}

// A failed call of the request: reported as the COM exception it stands for.
void TestExecutiveShared::ReportFailure(HRESULT hr) {
    _com_error error = ComErrorOf(hr);
    DumpComError(error);
    RequestHResult = hr < 0 ? hr : E_FAIL;
    ReplaceBstr(&ErrorText, vr::BstrView(error.Description().GetBSTR()));
}

HRESULT TestExecutiveShared::RunRequest(BSTR name, bool* reset) {
    if (SysStringLen(name) == 0) {
        return IsControlPanel(Language) ? S_OK : LoadScript();
    }
    if (Is(name, u"_evaluate")) {
        return EvaluateToResult(Arg1);
    }
    if (Is(name, u"_execute")) {
        if (SysStringLen(Arg1) > 0) {
            if (HRESULT hr = ScriptExec->AddScript(Arg1); FAILED(hr)) {
                return hr;
            }
        }
        return SysStringLen(Arg2) > 0 ? EvaluateToResult(Arg2) : S_OK;
    }
    *reset = Is(name, u"Reset");
    if (IsControlPanel(Language)) {
        return Is(name, u"Test") ? RunControlPanel() : S_OK;
    }
    return ExecuteMethod(name);
}

HRESULT TestExecutiveShared::LoadScript() {
    if (HRESULT hr = ScriptExec->put_ScriptLanguage(Language); FAILED(hr)) {
        return hr;
    }
    if (HRESULT hr = ScriptExec->ClearScript(); FAILED(hr)) {
        return hr;
    }
    // The code runs as it is added, so the fresh script engine is made first, with no code, and kept for
    // Stop: a script that loops in its top-level code can be interrupted too.
    BSTR nothing = NewBstr(u"");
    HRESULT made = ScriptExec->AddScript(nothing);
    SysFreeString(nothing);
    if (FAILED(made)) {
        return made;
    }
    KeepScriptEngine();
    if (HRESULT hr = ScriptExec->AddScript(Code); FAILED(hr)) {
        return NamingCodeFile(hr);
    }
    if (SysStringLen(Config) > 0) {
        if (HRESULT hr = ScriptExec->AddScript(Config); FAILED(hr)) {
            return hr;
        }
    }
    vr::OwnedVariant ignored;
    BSTR none = NewBstr(u"");
    HRESULT hr = ScriptExec->Execute(none, ignored.Put());
    SysFreeString(none);
    return hr;
}

// A code file whose script does not compile, or whose top-level code fails, is named before the engine's
// words (which give the line): the run's error otherwise names only the test.
HRESULT TestExecutiveShared::NamingCodeFile(HRESULT hr) {
    if (SysStringLen(CodeFile) == 0) {
        return hr; // the code came as text (scrivon's own window): its user knows which
    }
    std::u16string cause = vr::TakeErrorDescription();
    return vr::ReportError(hr, GUID_NULL, u"",
                           u"Code file '" + std::u16string(vr::BstrView(CodeFile)) + u"': " +
                               (cause.empty() ? HResultText(hr) : cause));
}

HRESULT TestExecutiveShared::EvaluateToResult(BSTR expression) {
    vr::OwnedVariant value;
    if (HRESULT hr = ScriptExec->Evaluate(expression, value.Put()); FAILED(hr)) {
        return hr;
    }
    ReplaceBstr(&ResultText, DisplayText(&value.Get()));
    return S_OK;
}

// A method the script does not define is no failure: the result stays empty.
HRESULT TestExecutiveShared::ExecuteMethod(BSTR name) {
    VARIANT_BOOL available = VARIANT_FALSE;
    if (HRESULT hr = ScriptExec->IsMethodAvailable(name, &available); FAILED(hr)) {
        return hr;
    }
    if (available != VARIANT_TRUE) {
        return S_OK;
    }
    vr::OwnedVariant value;
    if (HRESULT hr = ScriptExec->Execute(name, value.Put()); FAILED(hr)) {
        return hr;
    }
    ReplaceBstr(&ResultText, DisplayText(&value.Get()));
    return S_OK;
}

// The engine of the script now loaded, kept for Stop to interrupt from the window thread; an interrupt that
// came while the request ran and before this engine was made reaches it now.
void TestExecutiveShared::KeepScriptEngine() {
    vr::ComPtr<IUnknown> unknown;
    vr::ComPtr<IActiveScript> engine;
    if (SUCCEEDED(ScriptExec->get_ScriptEngine(unknown.Put())) && unknown) {
        (void)unknown.As(&engine);
    }
    std::lock_guard lock(scriptMutex);
    if (script.Get() != engine.Get()) {
        script = engine;
        if (script && requestRunning && interruptRequested) {
            (void)script->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr, 0); // it only sets a flag
        }
    }
}

void TestExecutiveShared::BeginRequest() {
    std::lock_guard lock(scriptMutex);
    requestRunning = true;
    interruptRequested = false;
}

void TestExecutiveShared::EndRequest() {
    std::lock_guard lock(scriptMutex);
    requestRunning = false;
}

void TestExecutiveShared::InterruptRunningScript() {
    std::lock_guard lock(scriptMutex);
    if (!requestRunning) {
        return;
    }
    interruptRequested = true;
    if (panelProgram > 0) {
        // A panel's own refresh loop may never end: the operator's Stop asks its program to close, which
        // fails the test.
        StopPanelProgram();
    }
    if (script) {
        (void)script->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr, 0); // it only sets a flag
    }
}

} // namespace vrcommon
