// Session objects: IMessage and ISerial over a message session.
#include "visa_session_object.h"

#include "platform/base/text.h"
#include "platform/com/errorinfo.h"

#include <cstring>

using vr::visa::Failure;
namespace attr = vr::visa::attr;

// The session and options are stored only after the COM object exists. When creation fails, *out
// is left as it was and the session is destroyed with the argument. On success the caller receives
// the reference that Detach releases from the smart pointer.
HRESULT CVisaSession::Create(std::unique_ptr<vr::visa::MessageSession> session, std::u16string_view options,
                             IVisaSession** out) {
    vr::ComObjectPtr<CVisaSession> object;
    HRESULT hr = vr::ComObject<CVisaSession>::Create(&object);
    if (FAILED(hr)) {
        return hr;
    }
    object->session_ = std::move(session);
    object->options_ = options;
    *out = static_cast<IVisaSession*>(object.Detach());
    return S_OK;
}

// ISerial is offered only when the session is serial, so QueryInterface for ISerial on a socket
// session gets E_NOINTERFACE. Each success adds a reference that the caller then owns. Any other
// interface id clears *ppv before failing.
HRESULT CVisaSession::QueryUnlistedInterface(REFIID riid, void** ppv) {
    if (riid == vr::uuidof<ISerial>() && session_->IsSerial()) {
        *ppv = static_cast<ISerial*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// Every session result passes through here, so LastStatus shows successes, warnings such as
// kSuccessTermChar, and failures alike. A failure becomes error info under IMessage's id with
// source "VISA". Its text is the session's message, or the status's own text when the session left
// the message empty. The result is whatever ReportError returns.
HRESULT CVisaSession::Done(HRESULT hr, const Failure& failure) {
    lastStatus_ = hr;
    if (FAILED(hr)) {
        std::string message = failure.message.empty() ? vr::visa::StatusText(hr) : failure.message;
        return vr::ReportError(hr, vr::uuidof<IMessage>(), u"VISA", vr::FromUtf8(message));
    }
    return hr;
}

// Each number property's put and SetAttribute end here. Any refusal is the session's own status
// and message, recorded by Done.
HRESULT CVisaSession::SetValue(uint32_t attribute, int32_t value) {
    Failure failure;
    return Done(session_->SetAttribute(attribute, value, &failure), failure);
}

// A null pointer returns E_POINTER before Done, so LastStatus keeps the previous call's value. The
// attribute is always read as int32 and then cast to T. A BYTE property therefore keeps only the
// low eight bits. *value is written only on success.
template <class T>
HRESULT CVisaSession::GetValue(uint32_t attribute, T* value) {
    if (!value) {
        return E_POINTER;
    }
    Failure failure;
    int32_t number = 0;
    HRESULT hr = Done(session_->GetAttribute(attribute, &number, &failure), failure);
    if (SUCCEEDED(hr)) {
        *value = static_cast<T>(number);
    }
    return hr;
}

// The get and put members of a number property that is the session's attribute of that identifier.
#define VR_SESSION_NUMBER_PROPERTY(Name, Type, attribute)                                                    \
    HRESULT CVisaSession::get_##Name(Type* value) {                                                          \
        return GetValue(attribute, value);                                                                   \
    }                                                                                                        \
    HRESULT CVisaSession::put_##Name(Type value) {                                                           \
        return SetValue(attribute, value);                                                                   \
    }

// The canonical name is handed out as a BSTR converted from UTF-8.
HRESULT CVisaSession::get_ResourceName(BSTR* name) {
    if (!name) {
        return E_POINTER;
    }
    *name = vr::AllocBstrUtf8(session_->Name().canonical);
    return S_OK;
}

// The interface type is narrowed to SHORT.
HRESULT CVisaSession::get_HardwareInterfaceType(SHORT* type) {
    if (!type) {
        return E_POINTER;
    }
    *type = static_cast<SHORT>(session_->Name().type);
    return S_OK;
}

// The board number comes straight from the parsed resource name.
HRESULT CVisaSession::get_HardwareInterfaceNumber(SHORT* board) {
    if (!board) {
        return E_POINTER;
    }
    *board = session_->Name().board;
    return S_OK;
}

// The Timeout property is the session's kTimeout attribute, read and written as LONG.
VR_SESSION_NUMBER_PROPERTY(Timeout, LONG, attr::kTimeout)

HRESULT CVisaSession::get_LastStatus(HRESULT* status) {
    // lastStatus_ is set by Done and reset to S_OK by Close. Pointer checks that return before
    // Done leave it unchanged.
    if (!status) {
        return E_POINTER;
    }
    *status = lastStatus_;
    return S_OK;
}

// Only int32 attributes are served. The caller's VARIANT is cleared before VT_I4 is written into
// it, which releases any BSTR or interface it held. On failure the VARIANT is left untouched.
HRESULT CVisaSession::GetAttribute(LONG attribute, VARIANT* value) {
    if (!value) {
        return E_POINTER;
    }
    int32_t number = 0;
    HRESULT hr = GetValue(static_cast<uint32_t>(attribute), &number);
    if (SUCCEEDED(hr)) {
        (void)VariantClear(value);
        value->vt = VT_I4;
        value->lVal = number;
    }
    return hr;
}

// VariantChangeType accepts any type that converts to VT_I4, such as VT_I2 9600 or the string
// "9600". A value that does not convert is reported as an unsupported attribute state rather than
// as the coercion's own HRESULT. number needs no clearing because VT_I4 owns nothing.
HRESULT CVisaSession::SetAttribute(LONG attribute, VARIANT value) {
    VARIANT number;
    VariantInit(&number);
    HRESULT hr = VariantChangeType(&number, &value, 0, VT_I4);
    if (FAILED(hr)) {
        Failure failure{vr::visa::kErrorUnsupportedAttributeState, "The attribute value is not a number."};
        return Done(failure.status, failure);
    }
    return SetValue(static_cast<uint32_t>(attribute), number.lVal);
}

// Locking is refused. accessKey is nulled first so that a caller freeing it frees nothing.
HRESULT CVisaSession::LockRsrc(LONG, LONG, BSTR, BSTR* accessKey) {
    if (accessKey) {
        *accessKey = nullptr;
    }
    // An empty Failure lets Done fall back to the status text.
    return Done(vr::visa::kErrorUnsupportedOperation, {});
}

HRESULT CVisaSession::UnlockRsrc() {
    return Done(vr::visa::kErrorUnsupportedOperation, {});
}

// Closing goes around Done, so it raises no error info and leaves LastStatus at S_OK.
HRESULT CVisaSession::Close() {
    session_->Close();
    lastStatus_ = S_OK;
    return S_OK;
}

namespace {

// AllocBstr may return null for empty text, and that counts as success. Only a null for non-empty
// text is treated as out of memory.
HRESULT PutText(BSTR* out, std::u16string_view text) {
    if (!out) {
        return E_POINTER;
    }
    *out = vr::AllocBstr(text);
    return *out || text.empty() ? S_OK : E_OUTOFMEMORY;
}

template <class T>
HRESULT PutNumber(T* out, T value) {
    if (!out) {
        return E_POINTER;
    }
    *out = value;
    return S_OK;
}

} // namespace

// The fixed values below use PutNumber, so they need only the null check.
HRESULT CVisaSession::get_ComponentVersion(LONG* version) {
    return PutNumber(version, kVisaComponentVersion);
}

HRESULT CVisaSession::get_SpecVersion(LONG* version) {
    return PutNumber(version, kVisaSpecVersion);
}

// The canonical name is cut at its first "::", so "ASRL7::INSTR" gives "ASRL". A name without "::"
// is returned whole, since find gives npos and substr(0, npos) keeps everything.
HRESULT CVisaSession::get_HardwareInterfaceName(BSTR* name) {
    const std::string& canonical = session_->Name().canonical;
    return PutText(name, vr::FromUtf8(canonical.substr(0, canonical.find("::"))));
}

// Always NO_LOCK, because LockRsrc never takes a lock.
HRESULT CVisaSession::get_LockState(LONG* state) {
    return PutNumber(state, static_cast<LONG>(NO_LOCK));
}

HRESULT CVisaSession::get_OptionString(BSTR* options) {
    return PutText(options, options_);
}

HRESULT CVisaSession::get_ProgID(BSTR* progId) {
    return PutText(progId, kVisaResourceManagerProgId);
}

HRESULT CVisaSession::get_SessionType(BSTR* type) {
    return PutText(type, vr::FromUtf8(session_->Name().resourceClass));
}

HRESULT CVisaSession::get_SoftwareManufacturerID(SHORT* id) {
    return PutNumber(id, kVisaManufacturerId);
}

HRESULT CVisaSession::get_SoftwareManufacturerName(BSTR* name) {
    return PutText(name, kVisaManufacturerName);
}

// Init fails with kErrorInvalidObject once the session is no longer open, and records that through
// Done.
HRESULT CVisaSession::Init() {
    return Done(session_->IsOpen() ? S_OK : vr::visa::kErrorInvalidObject, {});
}

// The termination character is the kTermChar attribute as a BYTE.
VR_SESSION_NUMBER_PROPERTY(TerminationCharacter, BYTE, attr::kTermChar)

HRESULT CVisaSession::get_TerminationCharacterEnabled(VARIANT_BOOL* enabled) {
    // GetValue stores the raw attribute, such as 1, in the VARIANT_BOOL. It is then normalized so
    // that any nonzero value reads as VARIANT_TRUE (-1) and zero as VARIANT_FALSE.
    HRESULT hr = GetValue(attr::kTermCharEnabled, enabled);
    if (SUCCEEDED(hr)) {
        *enabled = *enabled ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return hr;
}

HRESULT CVisaSession::put_TerminationCharacterEnabled(VARIANT_BOOL enabled) {
    // Any nonzero VARIANT_BOOL, not only VARIANT_TRUE, stores 1. The bool converts to int32 as 1.
    return SetValue(attr::kTermCharEnabled, enabled != VARIANT_FALSE);
}

HRESULT CVisaSession::get_SendEndEnabled(VARIANT_BOOL* enabled) {
    HRESULT hr = GetValue(attr::kSendEndEnabled, enabled);
    if (SUCCEEDED(hr)) {
        *enabled = *enabled ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return hr;
}

HRESULT CVisaSession::put_SendEndEnabled(VARIANT_BOOL enabled) {
    return SetValue(attr::kSendEndEnabled, enabled != VARIANT_FALSE);
}

HRESULT CVisaSession::Clear() {
    Failure failure;
    return Done(session_->Clear(&failure), failure);
}

HRESULT CVisaSession::AssertTrigger(LONG) {
    return Done(vr::visa::kErrorUnsupportedOperation, {});
}

// The null check comes before Done, and the status byte is never written.
HRESULT CVisaSession::ReadSTB(SHORT* statusByte) {
    if (!statusByte) {
        return E_POINTER;
    }
    return Done(vr::visa::kErrorUnsupportedOperation, {});
}

HRESULT CVisaSession::get_IOProtocol(SHORT* protocol) {
    // Only the normal protocol exists. Putting PROT_NORMAL still records S_OK through Done.
    return PutNumber(protocol, static_cast<SHORT>(PROT_NORMAL));
}

HRESULT CVisaSession::put_IOProtocol(SHORT protocol) {
    if (protocol == PROT_NORMAL) {
        return Done(S_OK, {});
    }
    return Done(vr::visa::kErrorUnsupportedAttributeState,
                {vr::visa::kErrorUnsupportedAttributeState,
                 "The I/O protocol " + std::to_string(protocol) +
                     " is not supported; sessions here speak the normal protocol (1)."});
}

// *bytes is emptied first, so every failure path hands back an empty view. A negative count is
// refused before the session is asked.
HRESULT CVisaSession::ReadBytes(LONG count, std::string_view* bytes) {
    *bytes = {};
    Failure failure;
    if (count < 0) {
        failure = {E_INVALIDARG, "The count of a read is negative."};
        return Done(E_INVALIDARG, failure);
    }
    return Done(session_->ReadInPlace(static_cast<size_t>(count), bytes, &failure), failure);
}

// The array is built even when the read fails. A timed-out read therefore still returns the bytes
// that came before the timeout, alongside the failing status. A failed allocation replaces the
// read's status with E_OUTOFMEMORY.
HRESULT CVisaSession::Read(LONG count, SAFEARRAY** bytes) {
    if (!bytes) {
        return E_POINTER;
    }
    std::string_view received;
    HRESULT hr = ReadBytes(count, &received);
    *bytes = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(received.size()));
    if (!*bytes) {
        return E_OUTOFMEMORY;
    }
    void* data = nullptr;
    // An empty read skips the data access entirely.
    if (!received.empty() && SUCCEEDED(SafeArrayAccessData(*bytes, &data))) {
        std::memcpy(data, received.data(), received.size());
        (void)SafeArrayUnaccessData(*bytes);
    }
    return hr;
}

// Each received byte becomes one BSTR character, so 0xB5 comes back as U+00B5. Text received
// before a failure is returned with the failing status.
HRESULT CVisaSession::ReadString(LONG count, BSTR* text) {
    if (!text) {
        return E_POINTER;
    }
    std::string_view received;
    HRESULT hr = ReadBytes(count, &received);
    *text = vr::AllocBstrLatin1(received);
    return hr;
}

// Only one-dimensional VT_UI1 or VT_I1 arrays are taken. *written is zeroed first, so every
// refusal reports nothing sent.
HRESULT CVisaSession::Write(SAFEARRAY* bytes, LONG count, LONG* written) {
    if (!written) {
        return E_POINTER;
    }
    *written = 0;
    VARTYPE type = VT_EMPTY;
    LONG lower = 0;
    LONG upper = -1;
    if (!bytes || FAILED(SafeArrayGetVartype(bytes, &type)) || (type != VT_UI1 && type != VT_I1) ||
        SafeArrayGetDim(bytes) != 1 || FAILED(SafeArrayGetLBound(bytes, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(bytes, 1, &upper))) {
        return Done(E_INVALIDARG, {E_INVALIDARG, "Write takes a one-dimensional array of bytes."});
    }
    // The size counts from the lower bound: bounds 1..10 give 10. A count of -1 sends the whole
    // array. With size 10, a count of 4 sends the first four bytes, and 11 or -2 is refused.
    LONG size = upper - lower + 1;
    if (count < -1 || count > size) {
        return Done(E_INVALIDARG, {E_INVALIDARG, "The count of a write is outside the array."});
    }
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(bytes, &data))) {
        return Done(E_INVALIDARG, {E_INVALIDARG, "The array of a write cannot be read."});
    }
    // The bytes are copied out before the array is unaccessed, so the array is not held while the
    // session writes.
    std::string message(static_cast<const char*>(data), static_cast<size_t>(count < 0 ? size : count));
    (void)SafeArrayUnaccessData(bytes);
    Failure failure;
    size_t sent = 0;
    HRESULT hr = Done(session_->Write(message, &sent, &failure), failure);
    *written = static_cast<LONG>(sent);
    return hr;
}

// The text goes to bytes through ToLatin1. As with Write, *written reports what was sent,
// including a partial send on failure.
HRESULT CVisaSession::WriteString(BSTR text, LONG* written) {
    if (!written) {
        return E_POINTER;
    }
    Failure failure;
    size_t sent = 0;
    HRESULT hr = Done(session_->Write(vr::ToLatin1(vr::BstrView(text)), &sent, &failure), failure);
    *written = static_cast<LONG>(sent);
    return hr;
}

// The serial line properties map one to one onto the session's attributes. Values are not checked
// here, so a value the port cannot take comes back as the session's
// kErrorUnsupportedAttributeState.
VR_SESSION_NUMBER_PROPERTY(BaudRate, LONG, attr::kBaudRate)
VR_SESSION_NUMBER_PROPERTY(DataBits, SHORT, attr::kDataBits)
VR_SESSION_NUMBER_PROPERTY(Parity, SHORT, attr::kParity)
VR_SESSION_NUMBER_PROPERTY(StopBits, SHORT, attr::kStopBits)
VR_SESSION_NUMBER_PROPERTY(FlowControl, SHORT, attr::kFlowControl)
VR_SESSION_NUMBER_PROPERTY(EndIn, SHORT, attr::kEndIn)
VR_SESSION_NUMBER_PROPERTY(EndOut, SHORT, attr::kEndOut)

#undef VR_SESSION_NUMBER_PROPERTY
