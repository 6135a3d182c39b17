// How the socket words its failures: the message is recorded where the failure happens, and the public
// method that returns it hands it to the caller as rich error information or as an EXCEPINFO.
#pragma once

#include "platform/com/dispatch.h"

#include <string>
#include <string_view>

namespace plugmar {

// Records "<method>: <file> (<line>)" and the formatted message as the pending failure of the calling thread
// (and as the module's last message), and returns hr.
[[nodiscard]] HRESULT RecordFailureAt(const char* file, int line, HRESULT hr, const OLECHAR* format, ...);
#define RecordFailure(hr, ...) RecordFailureAt(__FILE__, __LINE__, hr, __VA_ARGS__)
// An internal failure without a message of its own: "Vornic Error: A<line> (<file>)".
#define RecordInternalFailure(hr)                                                                            \
    RecordFailureAt(__FILE__, __LINE__, hr, u"Vornic Error: A%d (%hs)", __LINE__, SourceFileName(__FILE__))

// Starts a public method: names it for the trace and forgets an earlier pending failure and warnings.
void BeginMethod(const OLECHAR* name);
// Keeps the warning of a connection call that succeeded with one (vr::kSucceededWithWarning: its error
// information), to be told with the method's result; any other hr is left alone.
void KeepWarning(HRESULT hr);
// The warnings kept since the method began, handed over and forgotten: for a method whose caller cannot hear
// them (the open action of Init), so that a later method tells them (KeepEarlierWarnings).
std::u16string TakeKeptWarnings();
// Keeps warnings that no method has told yet ahead of this method's own, to be told with its result.
void KeepEarlierWarnings(std::u16string_view warnings);
// Ends a public method. A failure the socket recorded itself becomes the thread's error information (source
// "Vornic.Socket.1", the recorded text); a failure of a called component keeps the information that
// component left. A success with warnings kept returns vr::kSucceededWithWarning with them as its error
// information. Returns hr otherwise.
[[nodiscard]] HRESULT EndMethod(HRESULT hr);
// Ends a failed dynamic Invoke: fills *excep (when given) with scode hr from the information EndMethod
// leaves, and returns DISP_E_EXCEPTION.
[[nodiscard]] HRESULT EndInvoke(HRESULT hr, EXCEPINFO* excep);
// The recorded text of the pending failure (empty when none).
std::u16string PendingFailureText();

} // namespace plugmar
