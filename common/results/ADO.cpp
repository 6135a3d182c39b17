// The results database wrapper over the ADO layer.
#include "common/results/ADO.h"

#include "common/trace/Trace.h"
#include "platform/base/text.h"

namespace {

using namespace vr::ado;

// Execute's texts held prepared at most; the results table runs two (its lookup and its insert).
constexpr size_t kMaxPreparedCommands = 16;
// Why a statement cannot run on an object whose last Open failed (or that was never opened).
constexpr const OLECHAR* kNotOpen = u"The database isn't open: its connection could not be made.";

// An empty _bstr_t converts to a null pointer, and the format and reason texts need "" instead.
const OLECHAR* TextOrEmpty(const _bstr_t& text) {
    const OLECHAR* value = text;
    return value != nullptr ? value : u"";
}

// Reports the exception being handled as the wrapper's error line and keeps its reason in *reason and its
// HRESULT in *code; call only inside a catch block.
BOOL ReportCaught(const char* file, int line, std::u16string* reason, HRESULT* code) {
    SetTraceSiteAt(file, line);
    // Rethrowing the exception being handled is the way to tell a _com_error from anything else.
    // The reason prefers the description and falls back to ErrorMessage. Any other exception gets
    // a fixed text and E_UNEXPECTED.
    try {
        throw;
    } catch (const _com_error& error) {
        _bstr_t source = error.Source();
        _bstr_t description = error.Description();
        TraceError(u"COM Exception: Source: '%s'; HRESULT: 0x%08X; Message: '%hs'; Description: '%s';",
                   TextOrEmpty(source), error.Error(), error.ErrorMessage(), TextOrEmpty(description));
        *reason = description.length() > 0 ? std::u16string(TextOrEmpty(description))
                                           : vr::FromUtf8(error.ErrorMessage());
        *code = error.Error();
    } catch (...) {
        TraceError(u"Unknown Exception ...");
        *reason = u"Unknown Exception ...";
        *code = E_UNEXPECTED;
    }
    // Always FALSE, so the macro's return gives each operation its failure result.
    return FALSE;
}

} // namespace

// Every operation ends with this: whatever its work raised becomes the error line and FALSE.
#define CADO_CATCH_ALL                                                                                       \
    catch (...) {                                                                                            \
        return ReportCaught(__FILE__, __LINE__, &m_lastFailure, &m_lastFailureCode);                         \
    }

CADO::CADO() {
    TraceFunction(u"CADO::CADO()", 1);
}

CADO::~CADO() {
    // Close only sets the trace name. The prepared commands, recordset and command are released
    // before the connection they were attached to.
    Close();
    m_preparedCommands.clear();
    m_pRecordSet.reset();
    m_pCommand.reset();
    m_pConnection.reset();
    TraceFunction(u"CADO::CADO()", -1);
}

const ConnectionPtr& CADO::HeldConnection() const {
    if (!m_pConnection) {
        // The raise is caught by the caller's CADO_CATCH_ALL, which records kNotOpen as the last
        // failure.
        RaiseError(E_POINTER, kNotOpen);
    }
    return m_pConnection;
}

BOOL CADO::Open(const OLECHAR* connectionString) {
    SetTraceMethodName(u"CADO::Open()");
    try {
        // Every Open makes a new connection and drops the old command, prepared commands and
        // recordset first. m_pCommand is created only after the connection opened, so after a
        // failed Open the command paths raise kNotOpen.
        m_pConnection = Connection::Create();
        m_pCommand.reset();
        m_preparedCommands.clear();
        m_pRecordSet.reset();
        m_pConnection->Open(vr::U16View(connectionString));
        m_pCommand = Command::Create();
        return TRUE;
    }
    CADO_CATCH_ALL
}

BOOL CADO::Close() {
    SetTraceMethodName(u"CADO::Close()");
    return TRUE;
}

BOOL CADO::Responds() {
    SetTraceMethodName(u"CADO::Responds()");
    if (!m_pConnection || m_pConnection->State() != adStateOpen) {
        return FALSE; // the open failed: its reason was traced then
    }
    if (!m_pConnection->Responds()) {
        SetTraceSite();
        TraceInfo(u"The connection to the database no longer answers.");
        return FALSE;
    }
    return TRUE;
}

BOOL CADO::ResetRecordSet() {
    SetTraceMethodName(u"CADO::ResetRecordSet()");
    try {
        // The recordset is created lazily and otherwise only closed, so each send reuses the same
        // object until RunCommand replaces it with a command's result.
        if (!m_pRecordSet) {
            m_pRecordSet = Recordset::Create();
        } else if (m_pRecordSet->State() != adStateClosed) {
            m_pRecordSet->Close();
        }
        return TRUE;
    }
    CADO_CATCH_ALL
}

BOOL CADO::OpenRecordSet(const OLECHAR* source) {
    if (!ResetRecordSet()) {
        return FALSE;
    }
    SetTraceMethodName(u"CADO::OpenRecordSet()");
    try {
        m_pRecordSet->Open(vr::U16View(source), HeldConnection(), adOpenKeyset, adLockBatchOptimistic,
                           adCmdTable);
        return TRUE;
    }
    CADO_CATCH_ALL
}

BOOL CADO::Send(const OLECHAR* text, int mode) {
    SetTraceMethodName(u"CADO::Send()");
    // An unknown mode returns FALSE without recording any failure reason.
    switch (mode) {
    case ADO_SEND_BY_COMMAND:
        return fSendByCommandPtr(text);
    case ADO_SEND_BY_RECORDSET:
        return fSendByRecordSet(text);
    default:
        return FALSE;
    }
}

BOOL CADO::SelectRecordSet(const OLECHAR* criteria) {
    SetTraceMethodName(u"CADO::SelectRecordSet()");
    try {
        // Find searches forward from the current row with no rows skipped. Landing on adPosEOF
        // means no row matched.
        if (!m_pRecordSet || m_pRecordSet->State() != adStateOpen) {
            return FALSE;
        }
        m_pRecordSet->Find(vr::U16View(criteria), 0, adSearchForward);
        return m_pRecordSet->AbsolutePosition() == adPosEOF ? FALSE : TRUE;
    }
    CADO_CATCH_ALL
}

BOOL CADO::fSendByRecordSet(const OLECHAR* text) {
    if (!ResetRecordSet()) {
        return FALSE;
    }
    SetTraceMethodName(u"CADO::fSendByRecordSet()");
    try {
        m_pRecordSet->Open(vr::U16View(text), HeldConnection(), adOpenDynamic, adLockOptimistic, adCmdText);
        return TRUE;
    }
    CADO_CATCH_ALL
}

BOOL CADO::fSendByCommandPtr(const OLECHAR* text) {
    if (!ResetRecordSet()) {
        return FALSE;
    }
    SetTraceMethodName(u"CADO::fSendByCommandPtr()");
    try {
        if (!m_pCommand) {
            RaiseError(E_POINTER, kNotOpen);
        }
        // The text runs as a stored procedure on the shared command, with no parameters.
        return RunCommand(m_pCommand, text, {}, adCmdStoredProc);
    }
    CADO_CATCH_ALL
}

const CommandPtr& CADO::PreparedCommandFor(const OLECHAR* text) {
    if (!m_pCommand) {
        RaiseError(E_POINTER, kNotOpen);
    }
    std::u16string_view key = vr::U16View(text);
    auto found = m_preparedCommands.find(key);
    if (found == m_preparedCommands.end()) {
        // When the cache is full, all 16 entries are dropped rather than one. For example, a 17th
        // distinct text leaves only itself cached. The returned reference lasts only until the
        // next call that clears.
        if (m_preparedCommands.size() >= kMaxPreparedCommands) {
            m_preparedCommands.clear();
        }
        found = m_preparedCommands.emplace(std::u16string(key), Command::Create()).first;
    }
    return found->second;
}

// The command prepares the text again only when the text, its type or the connection changed.
BOOL CADO::RunCommand(const CommandPtr& command, const OLECHAR* text, std::span<const _variant_t> parameters,
                      LONG options, LONG* recordsAffected) {
    try {
        // The connection and text are set on every run. RunCommand's result recordset replaces
        // m_pRecordSet, so earlier rows are gone.
        command->SetActiveConnection(HeldConnection());
        command->SetCommandText(vr::U16View(text));
        m_pRecordSet = command->Execute(recordsAffected, parameters, options);
        return TRUE;
    }
    CADO_CATCH_ALL
}

BOOL CADO::Execute(const OLECHAR* sql) {
    SetTraceMethodName(u"CADO::Execute()");
    SetTraceSite();
    // The SQL is traced before the reset. The method name is set again afterwards because
    // ResetRecordSet sets its own.
    TraceInfo(u"SQL: \"%s\"", sql != nullptr ? sql : u"");
    if (!ResetRecordSet()) {
        return FALSE;
    }
    SetTraceMethodName(u"CADO::Execute()");
    try {
        // Runs directly on the connection, with no command kept or prepared.
        m_pRecordSet = HeldConnection()->Execute(vr::U16View(sql), nullptr, adCmdText);
        return TRUE;
    }
    CADO_CATCH_ALL
}

BOOL CADO::Execute(const OLECHAR* sql, std::span<const _variant_t> parameters, LONG* recordsAffected) {
    SetTraceMethodName(u"CADO::Execute()");
    SetTraceSite();
    TraceInfo(u"SQL: \"%s\"", sql != nullptr ? sql : u"");
    if (!ResetRecordSet()) {
        return FALSE;
    }
    SetTraceMethodName(u"CADO::Execute()");
    try {
        // Each distinct text keeps its own command, so repeating a text with new parameters reuses
        // it.
        return RunCommand(PreparedCommandFor(sql), sql, parameters, adCmdText, recordsAffected);
    }
    CADO_CATCH_ALL
}

BOOL CADO::MoveFirstItem() {
    SetTraceMethodName(u"CADO::MoveFirstItem()");
    if (!m_pRecordSet) {
        return FALSE;
    }
    try {
        m_pRecordSet->MoveFirst();
        return TRUE;
    }
    CADO_CATCH_ALL
}

BOOL CADO::GetItem(const OLECHAR* fieldName, std::string& text) {
    SetTraceMethodName(u"CADO::GetItem()");
    if (!m_pRecordSet) {
        return FALSE;
    }
    try {
        Field field = m_pRecordSet->Fields(vr::U16View(fieldName));
        // A field whose actual size is zero or unknown reports FALSE and leaves text unchanged.
        if (field.ActualSize() <= 0) {
            return FALSE;
        }
        text = static_cast<_bstr_t>(field.Value()).utf8();
        return TRUE;
    }
    CADO_CATCH_ALL
}
