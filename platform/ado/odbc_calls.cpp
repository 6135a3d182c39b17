// The ADO layer's calls into unixODBC: environment, connections, statements, parameters and rows.
#include "platform/ado/odbc_calls.h"

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace vr::ado::odbc {
namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's wide text must be UTF-16");

// Text read per SQLGetData call; longer values come in several pieces.
constexpr size_t kReadUnits = 1024;

// Hands the driver manager a pointer into the caller's string, valid only while that string lives
// unchanged; the static assertion above is what makes this cast and the one in FromWide line up
// unit for unit.
const SQLWCHAR* Wide(const std::u16string& text) {
    return reinterpret_cast<const SQLWCHAR*>(text.c_str());
}

// The length counts UTF-16 units, not bytes.
std::u16string FromWide(const SQLWCHAR* text, size_t length) {
    return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

// Every diagnostic record of a handle, one per line, as the driver manager and the driver wrote them.
std::u16string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    // Stops at the first record that cannot be read (the driver manager answers SQL_NO_DATA past
    // the last), with 16 at most; only the message texts are kept, not the states or native
    // errors.
    std::u16string text;
    SQLWCHAR state[6] = {};
    SQLWCHAR message[SQL_MAX_MESSAGE_LENGTH + 1] = {};
    SQLINTEGER nativeError = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT record = 1; record <= 16; ++record) {
        SQLRETURN rc = SQLGetDiagRecW(type, handle, record, state, &nativeError, message,
                                      SQL_MAX_MESSAGE_LENGTH, &length);
        if (!SQL_SUCCEEDED(rc)) {
            break;
        }
        if (!text.empty()) {
            text += u'\n';
        }
        // A message longer than the buffer comes back truncated while its length reports the full
        // size, so the count is held to what the buffer holds; a negative length counts as none.
        size_t units = std::min<size_t>(std::max<SQLSMALLINT>(length, 0), SQL_MAX_MESSAGE_LENGTH);
        text += FromWide(message, units);
    }
    return text.empty() ? u"The ODBC driver reported a failure without a message." : text;
}

// SQL_SUCCESS_WITH_INFO and SQL_NO_DATA pass; any other result raises with the handle's
// diagnostics, so they must be read from the handle the failing call used.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        RaiseDriverError(Diagnostics(type, handle));
    }
}

// SQLite's own code for a database another connection locks, as the SQLite driver gives it (its native
// error), and the pause between two tries of a statement that met it.
constexpr SQLINTEGER kSqliteBusy = 5;
// With a lock wait of 50 ms, a locked statement is tried about six times before its failure
// stands.
constexpr auto kLockedRetryPause = std::chrono::milliseconds(10);

// Reads only the first record, without its message text; its native error alone decides.
bool LockedBySqlite(SQLHSTMT statement) {
    SQLWCHAR state[6] = {};
    SQLINTEGER nativeError = 0;
    SQLSMALLINT length = 0;
    return SQL_SUCCEEDED(
               SQLGetDiagRecW(SQL_HANDLE_STMT, statement, 1, state, &nativeError, nullptr, 0, &length)) &&
           nativeError == kSqliteBusy;
}

// The process's one ODBC 3 environment, made on first use and kept for the life of the process.
SQLHENV Environment() {
    // Made once even with several threads calling, as a function-local static is; a failure is
    // kept too, so every later call raises instead of trying again.
    static SQLHENV environment = [] {
        SQLHENV made = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &made))) {
            return SQLHENV(SQL_NULL_HENV);
        }
        // ODBC 3 behaviour has to be chosen on the environment before any connection is allocated
        // from it.
        SQLSetEnvAttr(made, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return made;
    }();
    if (environment == SQL_NULL_HENV) {
        RaiseDriverError(u"The ODBC driver manager cannot be started.");
    }
    return environment;
}

IdentifierCase ReadUnquotedCase(SQLHDBC connection) {
    SQLUSMALLINT value = 0;
    // Drivers that answer SQL_IC_SENSITIVE or SQL_IC_MIXED, or cannot answer at all, leave names
    // as written.
    if (!SQL_SUCCEEDED(SQLGetInfoW(connection, SQL_IDENTIFIER_CASE, &value, sizeof value, nullptr))) {
        return IdentifierCase::AsWritten;
    }
    switch (value) {
    case SQL_IC_UPPER:
        return IdentifierCase::Upper;
    case SQL_IC_LOWER:
        return IdentifierCase::Lower;
    default:
        return IdentifierCase::AsWritten;
    }
}

Cell::Kind KindOfSqlType(SQLSMALLINT type) {
    switch (type) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIT:
        return Cell::Kind::Integer;
    case SQL_BIGINT:
        return Cell::Kind::BigInteger;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return Cell::Kind::Real;
    // A numeric column therefore arrives as text such as "12.50", not as a rounded double.
    default: // text, and everything else read as its text (decimals keep their digits)
        return Cell::Kind::Text;
    }
}

// Where one parameter's value and length live while the statement runs.
struct BoundValue {
    // The values lie in a vector sized before the first bind and never resized, so the addresses
    // given to SQLBindParameter hold until SQLExecute has run.
    SQLLEN indicator = 0;
    int64_t integer = 0;
    double real = 0;
};

} // namespace

// ---- Link ----

Link::~Link() {
    Disconnect();
}

void Link::Connect(const std::string& utf8ConnectionString, int lockWaitMs) {
    // Connecting an already connected link first drops the old connection and its statements.
    Disconnect();
    SQLHDBC connection = SQL_NULL_HDBC;
    Check(SQLAllocHandle(SQL_HANDLE_DBC, Environment(), &connection), SQL_HANDLE_ENV, Environment());
    // A copy, because SQLDriverConnectA takes a writable buffer.
    std::string text = utf8ConnectionString;
    SQLSMALLINT outLength = 0;
    SQLRETURN rc = SQLDriverConnectA(connection, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                                     nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        // Diagnostics are read before the handle is freed; after that they are gone.
        std::u16string message = Diagnostics(SQL_HANDLE_DBC, connection);
        SQLFreeHandle(SQL_HANDLE_DBC, connection);
        RaiseDriverError(message);
    }
    handle_ = connection;
    unquotedCase_ = ReadUnquotedCase(connection);
    lockWaitMs_ = 0;
    if (lockWaitMs > 0) {
        // SQLite's busy handler no longer waits: a locked statement fails at once, and the driver's own retry
        // (a write) or the statement's (WaitingForLock) waits the time once.
        SQLHSTMT statement = SQL_NULL_HSTMT;
        if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement))) {
            std::string pragma = "PRAGMA busy_timeout = 0";
            if (SQL_SUCCEEDED(
                    SQLExecDirectA(statement, reinterpret_cast<SQLCHAR*>(pragma.data()), SQL_NTS))) {
                lockWaitMs_ = lockWaitMs; // else the driver keeps waiting as it does
            }
            SQLFreeHandle(SQL_HANDLE_STMT, statement);
        }
    }
}

void Link::Disconnect() {
    if (handle_ == nullptr) {
        return;
    }
    // The driver manager would free the statements itself on disconnect; freeing them here first keeps
    // their owners from freeing a handle twice.
    for (auto& weak : statements_) {
        if (auto statement = weak.lock()) {
            statement->Free();
        }
    }
    statements_.clear();
    SQLDisconnect(handle_);
    SQLFreeHandle(SQL_HANDLE_DBC, handle_);
    handle_ = nullptr;
}

bool Link::KnownDead() const {
    if (handle_ == nullptr) {
        return true;
    }
    SQLUINTEGER dead = SQL_CD_FALSE;
    // A driver that cannot tell leaves it false: the probe statement decides.
    (void)SQLGetConnectAttr(handle_, SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER, nullptr);
    // Only a driver that says so makes the link dead; false means unknown, not alive.
    return dead == SQL_CD_TRUE;
}

std::shared_ptr<Statement> Link::NewStatement() {
    if (handle_ == nullptr) {
        RaiseDriverError(u"The connection is closed.");
    }
    SQLHSTMT statement = SQL_NULL_HSTMT;
    Check(SQLAllocHandle(SQL_HANDLE_STMT, handle_, &statement), SQL_HANDLE_DBC, handle_);
    // The statement keeps the lock wait the link had when it was made.
    auto made = std::make_shared<Statement>(statement, lockWaitMs_);
    // Statements already destroyed are pruned here so the list does not grow with every statement
    // made.
    std::erase_if(statements_, [](const std::weak_ptr<Statement>& weak) { return weak.expired(); });
    statements_.push_back(made);
    return made;
}

// ---- Statement ----

Statement::~Statement() {
    Free();
}

// Can be called more than once: the handle is emptied after the first free.
void Statement::Free() {
    if (handle_ != nullptr) {
        SQLFreeHandle(SQL_HANDLE_STMT, handle_);
        handle_ = nullptr;
    }
}

template <class Call>
int16_t Statement::WaitingForLock(const Call& call) {
    static_assert(std::is_same_v<SQLRETURN, int16_t>);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        SQLRETURN rc = call();
        if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA || lockWaitMs_ <= 0 || !LockedBySqlite(handle_) ||
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(lockWaitMs_)) {
            return rc;
        }
        std::this_thread::sleep_for(kLockedRetryPause);
    }
}

void Statement::CheckWaited(int16_t rc) {
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) {
        return;
    }
    // A locked database is told apart only when the link waits for locks; otherwise it raises as
    // any driver failure does.
    if (lockWaitMs_ > 0 && LockedBySqlite(handle_)) {
        RaiseLockedDatabase(Diagnostics(SQL_HANDLE_STMT, handle_));
    }
    RaiseDriverError(Diagnostics(SQL_HANDLE_STMT, handle_));
}

// Closes a cursor an earlier run left open, which would make the next execution fail; bound
// parameters are reset only when a different number was bound, since binding the same positions
// again replaces them.
void Statement::PrepareToRun(size_t parameterCount) {
    if (cursorMayBeOpen_) {
        SQLFreeStmt(handle_, SQL_CLOSE);
        cursorMayBeOpen_ = false;
    }
    if (boundParameters_ != parameterCount && boundParameters_ != 0) {
        SQLFreeStmt(handle_, SQL_RESET_PARAMS);
    }
    boundParameters_ = 0;
}

void Statement::ExecuteDirect(const std::u16string& sql) {
    if (handle_ == nullptr) {
        RaiseDriverError(u"The connection is closed.");
    }
    PrepareToRun(0);
    // Set before running, so a run that fails partway still gets its cursor closed before the next
    // one.
    cursorMayBeOpen_ = true;
    CheckWaited(
        WaitingForLock([&] { return SQLExecDirectW(handle_, const_cast<SQLWCHAR*>(Wide(sql)), SQL_NTS); }));
}

void Statement::Prepare(const std::u16string& sql) {
    if (handle_ == nullptr) {
        RaiseDriverError(u"The connection is closed.");
    }
    // Bound parameters are kept here; ExecutePrepared decides whether to reset them.
    if (cursorMayBeOpen_) {
        SQLFreeStmt(handle_, SQL_CLOSE);
        cursorMayBeOpen_ = false;
    }
    CheckWaited(
        WaitingForLock([&] { return SQLPrepareW(handle_, const_cast<SQLWCHAR*>(Wide(sql)), SQL_NTS); }));
}

void Statement::ExecutePrepared(std::span<const Parameter> parameters) {
    if (handle_ == nullptr) {
        RaiseDriverError(u"The connection is closed.");
    }
    PrepareToRun(parameters.size());
    std::vector<BoundValue> bound(parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i) {
        const Parameter& cell = parameters[i];
        BoundValue& value = bound[i];
        // Parameter numbers start at 1, so parameters[0] is marker 1.
        auto number = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN rc = SQL_SUCCESS;
        switch (cell.kind) {
        case Cell::Kind::Integer:
        case Cell::Kind::BigInteger:
            value.integer = cell.integer;
            // Both integer kinds go as 64-bit values, so a small integer column receives a BIGINT.
            rc = SQLBindParameter(handle_, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                  &value.integer, 0, &value.indicator);
            break;
        case Cell::Kind::Real:
            value.real = cell.real;
            rc = SQLBindParameter(handle_, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                                  &value.real, 0, &value.indicator);
            break;
        case Cell::Kind::Text:
        case Cell::Kind::Null: {
            // The length is in bytes: "abc" gives 6 bytes with a column size of 3; a null cell
            // still binds its buffer, but its indicator marks it null.
            auto bytes = static_cast<SQLLEN>(cell.text.size() * sizeof(SQLWCHAR));
            value.indicator = cell.kind == Cell::Kind::Null ? SQL_NULL_DATA : bytes;
            // A column size of 0 is refused by some drivers, also for the empty text.
            SQLULEN size = std::max<SQLULEN>(cell.text.size(), 1);
            // Never a null buffer, which some drivers take for a missing value.
            const char16_t* text = cell.text.empty() ? u"" : cell.text.data();
            rc = SQLBindParameter(handle_, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, size, 0,
                                  const_cast<char16_t*>(text), bytes, &value.indicator);
            break;
        }
        }
        // Counted before the check, so a failing bind still gets its parameters reset by the next
        // PrepareToRun.
        boundParameters_ = std::max<size_t>(boundParameters_, i + 1); // a failed bind may have bound it
        Check(rc, SQL_HANDLE_STMT, handle_);
    }
    cursorMayBeOpen_ = true;
    CheckWaited(WaitingForLock([&] { return SQLExecute(handle_); }));
}

std::vector<Column> Statement::Columns() {
    SQLSMALLINT count = 0;
    Check(SQLNumResultCols(handle_, &count), SQL_HANDLE_STMT, handle_);
    std::vector<Column> columns;
    for (SQLSMALLINT i = 1; i <= count; ++i) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        Check(SQLDescribeColW(handle_, i, name, 256, &nameLength, &type, &size, &digits, &nullable),
              SQL_HANDLE_STMT, handle_);
        // A name longer than the buffer reports its full length; it is cut to the 255 units that
        // came back.
        columns.push_back({FromWide(name, std::clamp<SQLSMALLINT>(nameLength, 0, 255)), KindOfSqlType(type)});
    }
    return columns;
}

int64_t Statement::RowCount() {
    SQLLEN count = -1;
    if (!SQL_SUCCEEDED(SQLRowCount(handle_, &count))) {
        // -1 means the count is not known, whether the call failed or the driver gave none.
        return -1;
    }
    return count;
}

// Reads every column of each row in ascending order, the order SQLGetData allows, then closes the
// cursor; a failure midway leaves cursorMayBeOpen_ set, so the next run closes it.
std::vector<std::vector<Cell>> Statement::FetchAll(const std::vector<Column>& columns) {
    std::vector<std::vector<Cell>> rows;
    for (;;) {
        SQLRETURN rc = SQLFetch(handle_);
        if (rc == SQL_NO_DATA) {
            break;
        }
        Check(rc, SQL_HANDLE_STMT, handle_);
        std::vector<Cell> row;
        row.reserve(columns.size());
        for (size_t i = 0; i < columns.size(); ++i) {
            row.push_back(Read(static_cast<int>(i + 1), columns[i].kind));
        }
        rows.push_back(std::move(row));
    }
    CloseCursor();
    return rows;
}

void Statement::CloseCursor() {
    if (handle_ != nullptr) {
        SQLFreeStmt(handle_, SQL_CLOSE);
        cursorMayBeOpen_ = false;
    }
}

// A null value leaves integer and real at 0 and marks the cell Null.
Cell Statement::Read(int column, Cell::Kind kind) {
    Cell cell;
    SQLLEN indicator = 0;
    auto number = static_cast<SQLUSMALLINT>(column);
    if (kind == Cell::Kind::Integer || kind == Cell::Kind::BigInteger) {
        SQLBIGINT value = 0;
        Check(SQLGetData(handle_, number, SQL_C_SBIGINT, &value, 0, &indicator), SQL_HANDLE_STMT, handle_);
        cell.integer = value;
    } else if (kind == Cell::Kind::Real) {
        Check(SQLGetData(handle_, number, SQL_C_DOUBLE, &cell.real, 0, &indicator), SQL_HANDLE_STMT, handle_);
    } else {
        // Long text arrives in pieces: each call returns what fits and reports truncation until the last.
        SQLWCHAR piece[kReadUnits + 1];
        for (;;) {
            SQLRETURN rc = SQLGetData(handle_, number, SQL_C_WCHAR, piece, sizeof piece, &indicator);
            if (rc == SQL_NO_DATA) {
                break;
            }
            Check(rc, SQL_HANDLE_STMT, handle_);
            if (indicator == SQL_NULL_DATA) {
                break;
            }
            // The indicator holds the bytes still to come before this call: a text of 3000 units
            // reports 6000, 3952 and 1904 bytes in turn, and 1024, 1024 and 952 units are
            // appended, the last call returning SQL_SUCCESS.
            size_t available = indicator == SQL_NO_TOTAL ? kReadUnits : indicator / sizeof(SQLWCHAR);
            cell.text += FromWide(piece, std::min(available, kReadUnits));
            if (rc == SQL_SUCCESS) {
                break;
            }
        }
    }
    // The indicator of the last call decides, so a null text that ends the loop at once also
    // becomes Null.
    cell.kind = indicator == SQL_NULL_DATA ? Cell::Kind::Null : kind;
    return cell;
}

std::string ConfigurationValue(const std::string& section, const std::string& key, const char* file) {
    char value[1024] = {};
    // A key or section that is missing gives the empty default, so missing and empty both come
    // back as an empty string.
    int length = SQLGetPrivateProfileString(section.c_str(), key.c_str(), "", value, sizeof value, file);
    return length > 0 ? std::string(value) : std::string();
}

} // namespace vr::ado::odbc
