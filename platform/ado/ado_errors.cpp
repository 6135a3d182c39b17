// Raising the ADO layer's errors as _com_error with error information.
#include "platform/ado/ado_errors.h"

#include "platform/ado/odbc_calls.h"
#include "platform/com/comptr.h"

#include <string>

namespace vr::ado {

// Both strings are copied into owned, null-terminated buffers: the string_view need not end in a
// terminator, and the setters take non-const pointers. Setter failures are ignored. If any step
// before As fails, info stays null and the HRESULT is thrown without error information.
void RaiseError(HRESULT hr, std::u16string_view description) {
    ComPtr<ICreateErrorInfo> created;
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(CreateErrorInfo(created.Put()))) {
        std::u16string source(kErrorSource);
        std::u16string text(description);
        static_cast<void>(created->SetGUID(GUID_NULL));
        static_cast<void>(created->SetSource(source.data()));
        static_cast<void>(created->SetDescription(text.data()));
        static_cast<void>(created.As(&info));
    }
    throw _com_error(hr, info.Get());
}

namespace odbc {

// A driver failure is reported as E_FAIL with the driver's messages.
void RaiseDriverError(const std::u16string& description) {
    RaiseError(E_FAIL, description);
}

void RaiseLockedDatabase(const std::u16string& description) {
    RaiseError(kErrDatabaseLocked, description);
}

} // namespace odbc
} // namespace vr::ado
