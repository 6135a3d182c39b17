// CTestScriptExecutive and the hardware manager's life: made with the executive, made anew by the run after
// it ended, and its end told once, by the run that lost it.
#include "ScriptExecutive.h"

#include "common/trace/Trace.h"
#include "platform/base/text.h"
#include "platform/com/activation.h"
#include "platform/com/comutil.h"
#include "platform/rpc/local_server.h"

namespace scripvane {

HRESULT CTestScriptExecutive::ConnectHardwareManager() {
    HRESULT hr =
        CoCreateInstance(CLSID_VrRigmont, nullptr, CLSCTX_ALL, vr::uuidof<IVrRigmont>(), hardware_.PutVoid());
    if (FAILED(hr) || !hardware_) {
        hardware_ = nullptr;
        // Why (a server of another build that still runs, a program that could not start) comes with it.
        SetTraceSite();
        TraceError(u"%s", WithCauseBelow(u"Couldn't instantiate the Hardware Manager.").c_str());
        return FAILED(hr) ? hr : E_FAIL;
    }
    hardwareEndTold_ = false;
    return S_OK;
}

std::u16string CTestScriptExecutive::HardwareManagerEnd() const {
    return hardware_ ? vr::FromUtf8(vr::rpc::EndOfServingProcess(hardware_.Get())) : std::u16string();
}

std::u16string CTestScriptExecutive::TellHardwareManagerEnd() {
    if (hardwareEndTold_) {
        return {};
    }
    std::u16string end = HardwareManagerEnd();
    if (end.empty()) {
        return {};
    }
    hardwareEndTold_ = true;
    return u"The hardware manager ended during this run (" + end +
           u"): its connections and sockets are gone; the next run starts a new one.";
}

// A hardware manager that ended since the last run (killed, crashed) is replaced before the script gets its
// names: otherwise every name would be undefined until the program restarts. The objects made by the old
// one went with it.
HRESULT CTestScriptExecutive::RenewEndedHardwareManager() {
    std::u16string end = HardwareManagerEnd();
    if (hardware_ && end.empty()) {
        return S_OK;
    }
    if (!end.empty()) {
        SetTraceSite();
        TraceInfo(u"The hardware manager ended (%s): a new one is started.", end.c_str());
        if (!hardwareEndTold_ && testEngine_) {
            BSTR note = vr::AllocBstr(u"The hardware manager had ended (" + end +
                                      u"); this run starts a new one: its instruments are set up anew.");
            VARIANT status;
            VariantInit(&status);
            status.vt = VT_I4;
            status.lVal = TestStatusWarning;
            (void)testEngine_->OutputLn(note, status); // a note only: the run goes on without it
            SysFreeString(note);
        }
        connections_.clear();
        sockets_.clear();
        hardware_ = nullptr;
    }
    return ConnectHardwareManager();
}

} // namespace scripvane
