// ADO-like connections over unixODBC.
#include "platform/ado/connection.h"

#include "platform/ado/ado_errors.h"
#include "platform/ado/command_text.h"
#include "platform/ado/connection_string.h"
#include "platform/ado/recordset.h"

namespace vr::ado {

// The constructor is private, so each Connection is created here and owned through a shared_ptr.
ConnectionPtr Connection::Create() {
    return ConnectionPtr(new Connection());
}

Connection::~Connection() = default;

void Connection::Open(std::u16string_view connectionString, std::u16string_view user,
                      std::u16string_view password, LONG /*options*/) {
    // Reopening closes the current link before connecting again.
    if (link_.Connected()) {
        link_.Disconnect();
    }
    OdbcTarget target = ToOdbcTarget(connectionString, user, password);
    link_.Connect(target.text, target.lockWaitMs);
    // The string is recorded only once Connect has returned without raising.
    connectionString_ = connectionString;
}

void Connection::Close() {
    if (!link_.Connected()) {
        RaiseError(adErrObjectClosed, u"The connection is closed.");
    }
    link_.Disconnect();
}

LONG Connection::State() const {
    return link_.Connected() ? adStateOpen : adStateClosed;
}

bool Connection::Responds() {
    // A link already known dead answers false without a round trip.
    if (!link_.Connected() || link_.KnownDead()) {
        return false;
    }
    try {
        (void)Execute(u"SELECT 1"); // its row is not wanted
        return true;
    } catch (const _com_error&) {
        return false; // the caller reopens, and reports what that open says
    }
}

odbc::Link& Connection::OpenLink() {
    if (!link_.Connected()) {
        RaiseError(adErrObjectClosed, u"The connection is closed.");
    }
    return link_;
}

// Each call runs on its own new statement. The text is adapted to the command type and to the
// driver's case for unquoted names. The row count is narrowed to LONG.
RecordsetPtr Connection::Execute(std::u16string_view commandText, LONG* recordsAffected, LONG options) {
    odbc::Link& link = OpenLink();
    std::shared_ptr<odbc::Statement> statement = link.NewStatement();
    statement->ExecuteDirect(CommandTextFor(commandText, options, link.UnquotedCase()));
    if (recordsAffected != nullptr) {
        *recordsAffected = static_cast<LONG>(statement->RowCount());
    }
    return Recordset::FromResult(*statement);
}

} // namespace vr::ado
