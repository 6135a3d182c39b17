// CTestScriptExecutive and the hardware manager's life: made with the executive, made anew by the run after
// it ended or was given up as it stopped answering, and its loss told once, by the run that lost it.
#include "ScriptExecutive.h"

#include "common/trace/Trace.h"
#include "platform/base/text.h"
#include "platform/com/activation.h"
#include "platform/com/comutil.h"
#include "platform/rpc/local_server.h"

#include <cctype>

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

CTestScriptExecutive::HardwareLoss CTestScriptExecutive::HardwareManagerLoss() const {
    if (!hardware_) {
        return {};
    }
    if (std::string silence = vr::rpc::SilenceOfServingProcess(hardware_.Get()); !silence.empty()) {
        silence[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(silence[0])));
        return {vr::FromUtf8(silence), true};
    }
    return {vr::FromUtf8(vr::rpc::EndOfServingProcess(hardware_.Get())), false};
}

std::u16string CTestScriptExecutive::TellHardwareManagerEnd() {
    if (hardwareEndTold_) {
        return {};
    }
    HardwareLoss loss = HardwareManagerLoss();
    if (loss.how.empty()) {
        return {};
    }
    hardwareEndTold_ = true;
    if (loss.silent) {
        return u"The hardware manager was given up during this run: " + loss.how +
               u". Its connections and sockets are gone; the next run connects anew.";
    }
    return u"The hardware manager ended during this run (" + loss.how +
           u"): its connections and sockets are gone; the next run starts a new one.";
}

// A hardware manager that ended since the last run (killed, crashed), or that a call gave up as it stopped
// answering, is replaced before the script gets its names: otherwise every name would be undefined until the
// program restarts. The objects made by the old one went with it (a manager that goes on again gave them up
// as its connection ended).
HRESULT CTestScriptExecutive::RenewEndedHardwareManager() {
    HardwareLoss loss = HardwareManagerLoss();
    if (hardware_ && loss.how.empty()) {
        return S_OK;
    }
    if (!loss.how.empty()) {
        SetTraceSite();
        TraceInfo(u"The hardware manager was lost (%s): it is connected anew.", loss.how.c_str());
        if (!hardwareEndTold_ && testEngine_) {
            BSTR note = vr::AllocBstr(
                loss.silent ? u"The hardware manager had been given up (" + loss.how +
                                  u"); this run connects anew: its instruments are set up anew."
                            : u"The hardware manager had ended (" + loss.how +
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
