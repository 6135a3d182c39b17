// The script executive window's automation object.
#include "TestRunTime/Scrivon/TestLoaderAutomation.h"

#include "platform/base/text.h"
#include "platform/base/win32errors.h"
#include "platform/com/comutil.h"
#include "platform/com/errorinfo.h"
#include "platform/rpc/local_server.h"

namespace scrivon {
namespace {

// The calling client: its process, or 0 for a caller of this process.
TestLoaderTarget::ClientId Caller() {
    // The target uses this id to tell clients apart for turns, verdicts and error text.
    return vr::rpc::CallingProcess();
}

} // namespace

// A request the window refused: the call fails, and the client learns why and whether to try again.
HRESULT CVrTestLoaderDlgAutoProxy::Refused(const std::string& refusal) {
    // kRefused is used only while the bound window is closing. An unbound object, or a window that
    // is not closing, gives kBusy so the client may retry. The refusal text goes to ReportError as
    // the error description.
    HRESULT hr = target_ && target_->Closing() ? kRefused : kBusy;
    return vr::ReportError(hr, __uuidof(IVrTestLoader), kTestLoaderProgId, vr::FromUtf8(refusal));
}

const vr::DispatchTable<CVrTestLoaderDlgAutoProxy>& CVrTestLoaderDlgAutoProxy::GetDispatchTable() {
    using D = vr::DispatchTable<CVrTestLoaderDlgAutoProxy>;
    // Function-local static: the table is built once, on the first call, and shared by every
    // object. Each entry ties a DISPID and name to a member, and the out parameters "loaded" and
    // "completed" are typed VT_BOOL.
    static const D table(
        u"IVrTestLoader",
        {
            D::Method<&CVrTestLoaderDlgAutoProxy::Load>(DISPID_TestLoaderLoad, u"Load",
                                                        {u"sFile", vr::Param(u"loaded").As(VT_BOOL)}),
            D::Method<&CVrTestLoaderDlgAutoProxy::Run>(DISPID_TestLoaderRun, u"Run",
                                                       {vr::Param(u"completed").As(VT_BOOL)}),
            D::Method<&CVrTestLoaderDlgAutoProxy::Popup>(DISPID_TestLoaderPopup, u"Popup", {}),
            D::PropGet<&CVrTestLoaderDlgAutoProxy::get_Verdict>(DISPID_TestLoaderVerdict, u"Verdict",
                                                                {u"verdict"}),
            D::Method<&CVrTestLoaderDlgAutoProxy::Stop>(DISPID_TestLoaderStop, u"Stop", {}),
            D::PropPut<&CVrTestLoaderDlgAutoProxy::put_SN>(DISPID_TestLoaderSN, u"SN", {u"serialNumber"}),
            D::PropGet<&CVrTestLoaderDlgAutoProxy::get_ErrorText>(DISPID_TestLoaderErrorText, u"ErrorText",
                                                                  {u"text"}),
        });
    return table;
}

HRESULT CVrTestLoaderDlgAutoProxy::Load(BSTR sFile, VARIANT_BOOL* loaded) {
    // The out pointer is checked before the window is asked, so the window never acts on a call
    // whose answer could not be returned.
    if (!loaded) {
        return E_POINTER;
    }
    std::string refusal;
    // When unbound, done is false and refusal stays empty, so the call succeeds with *loaded
    // false.
    bool done = target_ && target_->LoadScript(_bstr_t(sFile).utf8(), Caller(), &refusal);
    *loaded = done ? VARIANT_TRUE : VARIANT_FALSE;
    // A nonempty refusal fails the call even though *loaded has already been written.
    return refusal.empty() ? S_OK : Refused(refusal);
}

HRESULT CVrTestLoaderDlgAutoProxy::Run(VARIANT_BOOL* completed) {
    if (!completed) {
        return E_POINTER;
    }
    std::string refusal;
    bool done = target_ && target_->RunScript(Caller(), &refusal);
    *completed = done ? VARIANT_TRUE : VARIANT_FALSE;
    return refusal.empty() ? S_OK : Refused(refusal);
}

HRESULT CVrTestLoaderDlgAutoProxy::Popup() {
    // With no window bound, Popup does nothing but still succeeds.
    if (target_) {
        target_->Popup(Caller());
    }
    return S_OK;
}

HRESULT CVrTestLoaderDlgAutoProxy::get_Verdict(LONG* verdict) {
    if (!verdict) {
        return E_POINTER;
    }
    *verdict = target_ ? target_->LastVerdict(Caller()) : 0;
    return S_OK;
}

HRESULT CVrTestLoaderDlgAutoProxy::Stop() {
    if (target_) {
        // Stop names no client, so any client can stop the current run.
        target_->StopRun();
    }
    return S_OK;
}

HRESULT CVrTestLoaderDlgAutoProxy::put_SN(BSTR serialNumber) {
    std::string refusal;
    // The call fails only when a bound window returns false. With no window it succeeds and the
    // serial number is dropped.
    if (target_ && !target_->GiveSerialNumber(_bstr_t(serialNumber).utf8(), Caller(), &refusal)) {
        return Refused(refusal);
    }
    return S_OK;
}

HRESULT CVrTestLoaderDlgAutoProxy::get_ErrorText(BSTR* text) {
    if (!text) {
        return E_POINTER;
    }
    *text = vr::AllocBstrUtf8(target_ ? target_->LastErrorText(Caller()) : std::string());
    return S_OK;
}

} // namespace scrivon
