// The results table on both real databases: rows as SaveResult stores them, the checks before storing,
// execution sessions and their claims, and the database's first use.
#include "common/results/ResultRow.h"
#include "common/results/tests/ResultsTestSupport.h"
#include "common/trace/Trace.h"
#include "common/trace/tests/trace_sink.h"
#include "platform/base/paths.h"
#include "tests/support/test_env.h"

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

namespace {

using resultstest::Missing;
using resultstest::ResultsDatabaseTest;
using resultstest::Row;
using testing::ElementsAre;

// Gives the trace's last error text as UTF-8, so the checks below can compare it with plain string
// literals and print it when an assertion fails.
std::string LastError() {
    return vr::ToUtf8(LastErrorText());
}

// The error text as it stands, then after a blank the database's reason, which holds the words of each kind.
void ExpectErrorWithReason(const std::string& text, dbtest::DatabaseKind kind, const std::string& sqlite,
                           const std::string& postgres) {
    // A blank must follow the whole expected text, so a message that only begins like the expected
    // one does not pass.
    EXPECT_THAT(LastError(), testing::StartsWith(text + " "));
    // Only the words that name the failure are checked, chosen by the database kind. Any other
    // part of the driver's text is left unchecked.
    EXPECT_THAT(LastError(), testing::HasSubstr(kind == dbtest::DatabaseKind::Sqlite ? sqlite : postgres));
}

// The test id carries an apostrophe in every test that uses this owner. Each stored row and lookup
// therefore also shows that bound parameters keep it as it is.
TestResultOwner Owner(const OLECHAR* sn = u"SN-1") {
    TestResultOwner owner;
    owner.testId = u"Test'1";
    owner.sn = sn;
    owner.testPlanId = u"Plan";
    owner.testPlanVariantId = u"Variant";
    owner.execSession = u"000000007";
    return owner;
}

// The status 3 is expected as "Warning" and the FLOAT 0.5 specification as "0.500000". In the
// description, CR, LF, apostrophes and quotes are dropped, giving "lineits ok". The value and
// result id keep their apostrophes.
TEST_P(ResultsDatabaseTest, RowHoldsTheTwelveTextsInOrder) {
    TestResultOwner owner = Owner(u"O'Neil-7");
    ASSERT_EQ(SaveTestResult(database_.get(), owner, _variant_t(0.1), u"Volt'age",
                             _variant_t(u"line\r\nit's \"ok\""), _variant_t(LONG{3}),
                             _variant_t(FLOAT{0.5f})),
              S_OK)
        << LastError();
    std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    const Row& row = rows[0];
    // The first ten columns follow kInsertRow's order. Date and time change with each run, so only
    // their patterns are checked: a month name with "dd, yyyy", and a 12-hour clock with AM or PM.
    EXPECT_THAT(std::vector<std::u16string>(row.begin(), row.begin() + 10),
                ElementsAre(u"Test'1", u"Volt'age", u"0.1", u"0.500000", u"Warning", u"lineits ok",
                            u"O'Neil-7", u"Plan", u"Variant", u"000000007"));
    EXPECT_TRUE(std::regex_match(vr::ToUtf8(row[10]), std::regex("[A-Z][a-z]+ [0-9]{2}, [0-9]{4}")))
        << vr::ToUtf8(row[10]);
    EXPECT_TRUE(std::regex_match(vr::ToUtf8(row[11]), std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2} (AM|PM)")))
        << vr::ToUtf8(row[11]);
}

TEST_P(ResultsDatabaseTest, MissingArgumentsStoreEmptyTextsAndUnknown) {
    TestResultOwner owner = Owner();
    owner.testPlanId = nullptr;
    // The value, description and specification become empty texts. The missing status reads as 0,
    // stored as "Unknown". The null result id and null test plan id go through TextOf and become
    // "".
    ASSERT_EQ(SaveTestResult(database_.get(), owner, Missing(), nullptr, Missing(), Missing(), Missing()),
              S_OK)
        << LastError();
    std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_THAT(std::vector<std::u16string>(rows[0].begin(), rows[0].begin() + 8),
                ElementsAre(u"Test'1", u"", u"", u"", u"Unknown", u"", u"SN-1", u""));
}

// Both a 1500-character value and a 1500-character specification are stored as their first 996
// characters plus "...", 999 characters in all.
TEST_P(ResultsDatabaseTest, LongValuesAreCutAsTheirDisplayText) {
    std::u16string value(1500, u'v');
    ASSERT_EQ(SaveTestResult(database_.get(), Owner(), _variant_t(value.c_str()), u"R", Missing(), Missing(),
                             _variant_t(value.c_str())),
              S_OK);
    Row row = Rows().at(0);
    EXPECT_EQ(row[2], std::u16string(996, u'v') + u"...");
    EXPECT_EQ(row[3], row[2]);
}

TEST_P(ResultsDatabaseTest, TestSerialNumbersStoreNothingWhateverTheStatus) {
    // These SNs are skipped before any check runs. The status 9, which would otherwise be refused,
    // still returns S_OK, and no row is stored.
    for (const OLECHAR* sn : {u"TEST", u"<undefined>", u""}) {
        EXPECT_EQ(SaveTestResult(database_.get(), Owner(sn), _variant_t(1.0), u"R", Missing(),
                                 _variant_t(LONG{9}), Missing()),
                  S_OK);
    }
    EXPECT_TRUE(Rows().empty());
}

TEST_P(ResultsDatabaseTest, WrongStatusIsRefusedAndNothingStored) {
    // 8 and -1 lie outside 0 to 7. "abc" cannot be converted to VT_I4, so StatusWord reads it as
    // -1. Each of these gets no status word and fails before anything is stored.
    EXPECT_EQ(SaveTestResult(database_.get(), Owner(), _variant_t(1.0), u"R", Missing(), _variant_t(LONG{8}),
                             Missing()),
              E_INVALIDARG);
    EXPECT_EQ(LastError(), "Wrong vTestStatus entry value of '8'.");
    EXPECT_EQ(SaveTestResult(database_.get(), Owner(), _variant_t(1.0), u"R", Missing(), _variant_t(u"abc"),
                             Missing()),
              E_INVALIDARG);
    EXPECT_EQ(LastError(), "Wrong vTestStatus entry value of 'abc'.");
    EXPECT_EQ(SaveTestResult(database_.get(), Owner(), _variant_t(1.0), u"R", Missing(), _variant_t(LONG{-1}),
                             Missing()),
              E_INVALIDARG);
    EXPECT_TRUE(Rows().empty());
    // A status given as text of a number is taken.
    EXPECT_EQ(SaveTestResult(database_.get(), Owner(), _variant_t(1.0), u"R", Missing(), _variant_t(u"7"),
                             Missing()),
              S_OK);
    EXPECT_EQ(Rows().at(0)[4], u"Error");
}

TEST_P(ResultsDatabaseTest, DescriptionWithoutTextFailsWithItsConversion) {
    // A one-dimensional array of two VT_I4 elements has no VT_BSTR form. DescriptionText fails
    // with the conversion's HRESULT, and the site text carries the source file's name.
    SAFEARRAYBOUND bound{2, 0};
    _variant_t array;
    array.vt = VT_ARRAY | VT_I4;
    array.parray = SafeArrayCreate(VT_I4, 1, &bound);
    HRESULT hr = SaveTestResult(database_.get(), Owner(), _variant_t(1.0), u"R", array, Missing(), Missing());
    EXPECT_TRUE(FAILED(hr));
    EXPECT_NE(LastError().find("Vornic Error: A"), std::string::npos) << LastError();
    EXPECT_NE(LastError().find("(ResultsTable.cpp)"), std::string::npos) << LastError();
    EXPECT_TRUE(Rows().empty());
}

TEST_P(ResultsDatabaseTest, SessionsCountOnPerTest) {
    std::u16string session = u"untouched";
    // On an empty database the lookup reads no sessions, so next is 0 + 1. The first claim is
    // therefore "000000001".
    ASSERT_EQ(NextTestExecSession(database_.get(), u"Test'1", &session), S_OK) << LastError();
    EXPECT_EQ(session, u"000000001");

    TestResultOwner owner = Owner();
    owner.execSession = u"000000041";
    ASSERT_EQ(SaveTestResult(database_.get(), owner, _variant_t(1.0), u"R", Missing(), Missing(), Missing()),
              S_OK);
    owner.execSession = u"000000009";
    ASSERT_EQ(SaveTestResult(database_.get(), owner, _variant_t(1.0), u"R", Missing(), Missing(), Missing()),
              S_OK);
    TestResultOwner other = Owner();
    other.testId = u"Other";
    other.execSession = u"000000500";
    ASSERT_EQ(SaveTestResult(database_.get(), other, _variant_t(1.0), u"R", Missing(), Missing(), Missing()),
              S_OK);

    // The stored sessions are 41 and 9, and the claimed one is 1. max(41, 1) + 1 gives 42.
    // Sessions are counted per test, so Other's stored 500 does not count here.
    ASSERT_EQ(NextTestExecSession(database_.get(), u"Test'1", &session), S_OK) << LastError();
    EXPECT_EQ(session, u"000000042");
    // Other's only stored session is 500, and it has no claims yet, so its claim gets 501.
    ASSERT_EQ(NextTestExecSession(database_.get(), u"Other", &session), S_OK);
    EXPECT_EQ(session, u"000000501");
}

TEST_P(ResultsDatabaseTest, RowsWithoutASessionStartAtOne) {
    TestResultOwner owner = Owner();
    owner.execSession = nullptr;
    // The null session is stored as the empty text. GetItem refuses an empty field, so found stays
    // false and the number starts at 1.
    ASSERT_EQ(SaveTestResult(database_.get(), owner, _variant_t(1.0), u"R", Missing(), Missing(), Missing()),
              S_OK);
    std::u16string session;
    ASSERT_EQ(NextTestExecSession(database_.get(), u"Test'1", &session), S_OK);
    EXPECT_EQ(session, u"000000001");
    // TraceFirstSession sets the trace site, so the tag names ResultsTable.cpp after the warning.
    EXPECT_NE(TraceSiteTag().find(u"ResultsTable.cpp"), std::u16string::npos);
}

TEST_P(ResultsDatabaseTest, LeadingDigitsOfAStoredSessionCount) {
    TestResultOwner owner = Owner();
    // This is the highest LONG. 2147483648 follows it only because SessionNumber reads 64 bits.
    // SessionText pads to nine digits but never cuts longer numbers.
    owner.execSession = u"2147483647";
    ASSERT_EQ(SaveTestResult(database_.get(), owner, _variant_t(1.0), u"R", Missing(), Missing(), Missing()),
              S_OK);
    std::u16string session;
    ASSERT_EQ(NextTestExecSession(database_.get(), u"Test'1", &session), S_OK);
    EXPECT_EQ(session, u"2147483648");
    // Beyond the highest LONG the numbers go on growing.
    owner.execSession = u"99999999999";
    ASSERT_EQ(SaveTestResult(database_.get(), owner, _variant_t(1.0), u"R", Missing(), Missing(), Missing()),
              S_OK);
    // As text, "99999999999" is the highest stored session, and it is above the claimed
    // 2147483648. Adding 1 gives 100000000000, twelve digits.
    ASSERT_EQ(NextTestExecSession(database_.get(), u"Test'1", &session), S_OK);
    EXPECT_EQ(session, u"100000000000");
}

TEST_P(ResultsDatabaseTest, LostTableFailsBothOperations) {
    // Without TestResults both the INSERT and the lookup's subquery fail. The lookup fails before
    // any claim, so *session keeps its text.
    ASSERT_TRUE(database_->Execute(u"DROP TABLE TestResults"));
    EXPECT_EQ(SaveTestResult(database_.get(), Owner(), _variant_t(LONG{5}), u"Volt", Missing(), Missing(),
                             Missing()),
              E_FAIL);
    ExpectErrorWithReason("Couldn't save TestResult TestID='Test'1': 'Volt = 5' into the DataBase.",
                          GetParam(), "no such table: TestResults",
                          "relation \"testresults\" does not exist");
    std::u16string session = u"kept";
    EXPECT_EQ(NextTestExecSession(database_.get(), u"Test'1", &session), E_FAIL);
    ExpectErrorWithReason(
        "Error while searching for records of 'TestResults' table of the DataBase with TestID = 'Test'1'.",
        GetParam(), "no such table: TestResults", "relation \"testresults\" does not exist");
    EXPECT_EQ(session, u"kept");
}

TEST_P(ResultsDatabaseTest, ReopeningKeepsTheRows) {
    ASSERT_EQ(
        SaveTestResult(database_.get(), Owner(), _variant_t(1.0), u"R", Missing(), Missing(), Missing()),
        S_OK);
    // A second object opening the same data source finds the table through CREATE TABLE IF NOT
    // EXISTS. It adds to the earlier row without replacing it.
    CADO again;
    ASSERT_EQ(OpenResultsDatabase(again, vr::FromUtf8(dsn_).c_str()), S_OK) << LastError();
    ASSERT_EQ(SaveTestResult(&again, Owner(), _variant_t(2.0), u"R", Missing(), Missing(), Missing()), S_OK);
    EXPECT_EQ(Rows().size(), 2u);
}

// A database written before sessions were claimed: the claims table is made as it opens, and numbers go on
// from the highest stored, held from the claim on.
TEST_P(ResultsDatabaseTest, DatabaseWithoutClaimsGoesOnFromItsHighestSessionAndHoldsEachClaim) {
    TestResultOwner owner = Owner();
    owner.execSession = u"000000041";
    ASSERT_EQ(SaveTestResult(database_.get(), owner, _variant_t(1.0), u"R", Missing(), Missing(), Missing()),
              S_OK);
    // Only the claims table is dropped. The station's open makes it again through EnsureTable.
    ASSERT_TRUE(database_->Execute(u"DROP TABLE TestExecSessions"));
    CADO station;
    ASSERT_EQ(OpenResultsDatabase(station, vr::FromUtf8(dsn_).c_str()), S_OK) << LastError();
    std::u16string session;
    // No claims exist, so the stored 41 leads and the station gets 42. The next claim, through the
    // first object, reads the claimed 42 and gets 43.
    ASSERT_EQ(NextTestExecSession(&station, u"Test'1", &session), S_OK) << LastError();
    EXPECT_EQ(session, u"000000042");
    ASSERT_EQ(NextTestExecSession(database_.get(), u"Test'1", &session), S_OK) << LastError();
    EXPECT_EQ(session, u"000000043");
}

// A claim the database refuses hands out no number.
TEST_P(ResultsDatabaseTest, RefusedClaimFailsWithItsNumber) {
    ASSERT_TRUE(database_->Execute(u"DROP TABLE TestExecSessions"));
    // The lookup can read a view. Over an empty TestResults it finds no sessions, so candidate 1
    // is tried. Inserting into the view fails, and the claim reports that number.
    ASSERT_TRUE(database_->Execute(u"CREATE VIEW TestExecSessions AS SELECT DISTINCT TestID, ExecSession "
                                   u"FROM TestResults"));
    std::u16string session = u"kept";
    EXPECT_EQ(NextTestExecSession(database_.get(), u"Test'1", &session), E_FAIL);
    EXPECT_EQ(session, u"kept");
    ExpectErrorWithReason("Couldn't claim ExecSession '000000001' of the 'TestExecSessions' table of the "
                          "DataBase with TestID = 'Test'1'.",
                          GetParam(), "cannot modify TestExecSessions because it is a view",
                          "cannot insert into view \"testexecsessions\"");
    ASSERT_TRUE(database_->Execute(u"DROP VIEW TestExecSessions")); // the fixture drops tables only
}

// Each TEST_P runs once per database kind and is named by KindName.
INSTANTIATE_TEST_SUITE_P(Databases, ResultsDatabaseTest,
                         testing::Values(dbtest::DatabaseKind::Sqlite, dbtest::DatabaseKind::Postgres),
                         dbtest::KindName);

class ResultsServerTest : public commontest::TracedTest {};

// A station whose server went away fails its claim with the server's reason.
TEST_F(ResultsServerTest, ClaimWithoutTheServerFailsWithItsReason) {
    std::string dsn = resultstest::ResultsDataSource(dbtest::DatabaseKind::Postgres, "lost");
    // An empty data source means no Postgres server is available for this run. The test reports
    // that and ends without failing.
    if (dsn.empty()) {
        dbtest::ReportMissingPostgres();
        return;
    }
    CADO station;
    CADO admin;
    ASSERT_EQ(OpenResultsDatabase(station, vr::FromUtf8(dsn).c_str()), S_OK) << LastError();
    ASSERT_EQ(OpenResultsDatabase(admin, vr::FromUtf8(dsn).c_str()), S_OK) << LastError();
    std::string pid;
    // The station's own server process id is read through its connection. The admin connection
    // then ends that process, so the station still holds a connection its server has dropped.
    ASSERT_TRUE(station.Execute(u"SELECT pg_backend_pid() AS Pid") && station.MoveFirstItem() &&
                station.GetItem(u"Pid", pid));
    ASSERT_TRUE(admin.Execute(vr::FromUtf8("SELECT pg_terminate_backend(" + pid + ")").c_str()));
    std::u16string session = u"kept";
    // The first statement of the claim is the lookup. It fails with the server's "terminating
    // connection", and *session stays as it was.
    EXPECT_EQ(NextTestExecSession(&station, u"Test'1", &session), E_FAIL);
    EXPECT_EQ(session, u"kept");
    ExpectErrorWithReason(
        "Error while searching for records of 'TestResults' table of the DataBase with TestID = 'Test'1'.",
        dbtest::DatabaseKind::Postgres, "", "terminating connection");
}

TEST(ResultsWithoutDatabaseTest, NothingIsStoredAndTheSessionIsEmpty) {
    // With no database the status check still runs before the null check, so status 8 is refused.
    // NextTestExecSession clears *session and returns S_OK.
    EXPECT_EQ(SaveTestResult(nullptr, Owner(), _variant_t(1.0), u"R", Missing(), Missing(), Missing()), S_OK);
    // The checks still run.
    EXPECT_EQ(
        SaveTestResult(nullptr, Owner(), _variant_t(1.0), u"R", Missing(), _variant_t(LONG{8}), Missing()),
        E_INVALIDARG);
    std::u16string session = u"x";
    EXPECT_EQ(NextTestExecSession(nullptr, u"T", &session), S_OK);
    EXPECT_EQ(session, u"");
}

TEST(ResultsDatabaseOpenTest, UnusableDataSourceIsReportedAndLaterSavesFail) {
    dbtest::UsePrivateDriverConfig();
    CADO database;
    // The unknown driver makes Open fail. The expected text holds no place between the DSN message
    // and the driver manager's reason.
    std::string dsn = dbtest::WriteFileDataSource("broken", "DRIVER=NoSuchDriver\n");
    EXPECT_EQ(OpenResultsDatabase(database, vr::FromUtf8(dsn).c_str()), E_FAIL);
    EXPECT_EQ(LastError(), "Couldn't open DataBase specified by DSN file '" + dsn +
                               "'. [unixODBC][Driver Manager]Can't open lib 'NoSuchDriver' : file not found");
    // The failed Open left the object closed, so the later INSERT fails as well.
    EXPECT_EQ(SaveTestResult(&database, Owner(), _variant_t(1.0), u"R", Missing(), Missing(), Missing()),
              E_FAIL);
}

// The data source file shipped in the program folder works for a new user with nothing set up.
TEST(ResultsDatabaseOpenTest, ShippedDataSourceMakesTheUsersDatabase) {
    dbtest::UsePrivateDriverConfig();
    std::string shipped = vrtest::BuildBinFolder() + "/Ostrel.dsn";
    ASSERT_TRUE(std::filesystem::exists(shipped));
    std::string database = vr::DataHome() + "/Results/TestResults.db";
    // The Results folder is removed first. The database file found afterwards must then come from
    // this open and the statements after it.
    std::filesystem::remove_all(vr::DataHome() + "/Results");

    CADO results;
    ASSERT_EQ(OpenResultsDatabase(results, vr::FromUtf8(shipped).c_str()), S_OK) << LastError();
    std::u16string session;
    ASSERT_EQ(NextTestExecSession(&results, u"T", &session), S_OK);
    ASSERT_EQ(SaveTestResult(&results, Owner(), _variant_t(1.0), u"R", Missing(), Missing(), Missing()),
              S_OK);
    EXPECT_TRUE(std::filesystem::is_regular_file(database));
    EXPECT_EQ(resultstest::StoredRows(shipped).size(), 1u);
}

} // namespace

// Another program holds the SQLite file. Its write transaction: a claim fails as a lock that outlasted the
// data source's time-out. Its exclusive lock: a station's open fails without the table probe, which would
// wait as long again; a read waits for the lock, and goes on when the holder lets go.
class LockedDatabaseTest : public commontest::TracedTest {};

TEST_F(LockedDatabaseTest, IsWaitedForOnceForTheDataSourcesTimeOut) {
    dbtest::UsePrivateDriverConfig();
    std::string file = dbtest::NewSqliteFile("locked");
    // Each call writes a data source for the same SQLite file with the given time-out in
    // milliseconds. The time-out is part of the file name, so the two data sources differ.
    auto source = [&file](const std::string& timeout) {
        return vr::FromUtf8(dbtest::WriteFileDataSource("t" + timeout, "DRIVER=SQLite3\nDatabase=" + file +
                                                                           "\nTimeout=" + timeout + "\n"));
    };
    CADO station, patient, late;
    ASSERT_EQ(OpenResultsDatabase(station, source("500").c_str()), S_OK) << LastError();
    ASSERT_EQ(OpenResultsDatabase(patient, source("20000").c_str()), S_OK) << LastError();
    // The holder is a bare connection, so it takes SQLite locks directly. Its results are not
    // checked.
    auto holder = vr::ado::Connection::Create();
    holder->Open(u"File Name=" + source("500") + u";");
    // BEGIN IMMEDIATE takes the write lock but still lets others read. The station's lookup
    // succeeds, and its insert waits the 500 ms time-out before failing as locked.
    holder->Execute(u"BEGIN IMMEDIATE");
    holder->Execute(u"INSERT INTO TestExecSessions VALUES ('Other', '000000001')");
    std::u16string session;
    EXPECT_EQ(NextTestExecSession(&station, u"T", &session), E_FAIL);
    EXPECT_THAT(LastError(), testing::EndsWith("[SQLite]database is locked (5)"));
    EXPECT_EQ(station.LastFailureCode(), vr::ado::kErrDatabaseLocked);
    holder->Execute(u"ROLLBACK");
    // The exclusive lock also blocks reads. The late open's CREATE fails as locked, so EnsureTable
    // skips the probe, and no trace line holds "WHERE 1=0".
    holder->Execute(u"BEGIN EXCLUSIVE");
    EXPECT_EQ(OpenResultsDatabase(late, source("500").c_str()), E_FAIL);
    EXPECT_THAT(Lines(0), testing::Not(testing::Contains(testing::HasSubstr("WHERE 1=0")))) << "no probe";
    // The lock is let go 50 ms after the thread starts. The patient claim, started meanwhile on
    // its 20000 ms time-out, waits for it and then succeeds.
    std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // far within the patient time-out
        holder->Execute(u"ROLLBACK");
    });
    EXPECT_EQ(NextTestExecSession(&patient, u"T", &session), S_OK) << LastError();
    release.join();
}
