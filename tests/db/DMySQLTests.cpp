#include "db/DB.h"
#include "platform/Errors.h"
#include "support/ErrorBoxes.h"
#include "support/ServerErrorText.h"
#include "support/Await.h"
#include "support/GTestQt.h"
#include "support/RecordingDialogs.h"
#include "support/TestServer.h"
#include "DbTestUtil.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStringList>

TEST(DMySQL, InitialValues)
{
    DMySQL m;
    ShowErrorBoxes(m);
    EXPECT_EQ(m.Host(), QByteArray("localhost"));
    EXPECT_EQ(m.Port(), QStringLiteral("3306"));
    EXPECT_EQ(m.UserName(), QByteArray("root"));
    EXPECT_TRUE(m.Password().isEmpty());
    EXPECT_EQ(m.DBName(), QByteArray("mysql"));
    EXPECT_FALSE(m.Utf8());
    EXPECT_FALSE(m.Connected());
    EXPECT_TRUE(m.SQL().isEmpty());
    EXPECT_FALSE(m.ResultData());
    EXPECT_TRUE(static_cast<bool>(m.OnQuery()));
    EXPECT_FALSE(m.OnConnect() || m.OnDisconnect() || m.OnCreate() || m.OnFree());
    EXPECT_EQ(m.GetRecMySQL(), nullptr);
}

TEST(DMySQL, PortRejectsTextAndKeepsOldValue)
{
    DMySQL m;
    ShowErrorBoxes(m);
    m.SetPort(QStringLiteral("0x10"));
    EXPECT_EQ(m.Port(), QStringLiteral("16"));
    m.SetPort(QStringLiteral("99999")); // above the TCP range: only the connection attempt judges it
    EXPECT_EQ(m.Port(), QStringLiteral("99999"));
    EXPECT_THROW(m.SetPort(QString()), EConvertError);
    EXPECT_THROW(m.SetPort(QStringLiteral("12 ")), EConvertError);
    EXPECT_EQ(m.Port(), QStringLiteral("99999"));
}

TEST(DMySQL, ClosedObjectSendsNothingAndShowsNothing)
{
    RecordingDialogs dialogs;
    DMySQL m;
    ShowErrorBoxes(m);
    EXPECT_FALSE(Await(m.ExecSQL("SELECT 1")));
    EXPECT_FALSE(Await(m.QuerySQL("SELECT 1")));
    EXPECT_FALSE(Await(m.Query("SELECT 1")));
    Await(m.SetDBName("any`name"));
    EXPECT_EQ(m.DBName(), QByteArray("any`name"));
    Await(m.SetConnected(false)); // closing a closed object does nothing
    int disconnects = 0;
    m.SetOnDisconnect([&](DMySQL*) { ++disconnects; });
    Await(m.SetConnected(false));
    EXPECT_EQ(disconnects, 0);
    EXPECT_TRUE(dialogs.All().empty());
}

struct FailedConnectCase {
    const char* what;
    bool wrongPassword;
    QByteArray db;
    QString port;
};

void PrintTo(const FailedConnectCase& c, std::ostream* os) { *os << c.what; }

class FailedConnect : public ::testing::TestWithParam<FailedConnectCase> {};

TEST_P(FailedConnect, LeavesClosedAndFiresOnConnect)
{
    RecordingDialogs dialogs;
    const TestServerInfo s = TestServer();
    const FailedConnectCase& c = GetParam();
    DMySQL m;
    ShowErrorBoxes(m);
    m.SetHost(s.Host);
    // "wrap": a port that the library would wrap onto the server's own.
    m.SetPort(c.port.isEmpty() ? QString::number(s.Port)
              : c.port == QStringLiteral("wrap") ? QString::number(s.Port + 65536)
                                                 : c.port);
    m.SetUserName(s.User);
    m.SetPassword(c.wrongPassword ? s.Password + "x" : s.Password);
    Await(m.SetDBName(c.db.isEmpty() ? s.DB : c.db));
    int fired = 0;
    bool connectedWhenFired = true;
    m.SetOnConnect([&](DMySQL* sender) {
        ++fired;
        connectedWhenFired = sender->Connected();
    });
    Await(m.SetConnected(true));
    EXPECT_FALSE(m.Connected()) << c.what;
    EXPECT_EQ(fired, 1) << c.what;
    EXPECT_FALSE(connectedWhenFired) << c.what;
    EXPECT_EQ(m.GetRecMySQL(), nullptr) << "the failed attempt's handle is released";
    EXPECT_FALSE(Await(m.Query("SELECT 1")));
    EXPECT_TRUE(dialogs.All().empty()) << "a failed attempt shows nothing by itself";
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedConnect,
                         ::testing::Values(FailedConnectCase{"wrong password", true, {}, {}},
                                           FailedConnectCase{"unknown database", false, "no_such_db_xyz", {}},
                                           FailedConnectCase{"negative port", false, {}, QStringLiteral("-1")},
                                           FailedConnectCase{"port above TCP range", false, {}, QStringLiteral("70000")},
                                           FailedConnectCase{"port that wraps onto the server's", false, {},
                                                             QStringLiteral("wrap")}));

TEST(DMySQL, ConnectsWithEmptyDatabaseAndClosesWithEvents)
{
    const TestServerInfo s = TestServer();
    auto m = std::make_unique<DMySQL>();
    ShowErrorBoxes(*m);
    m->SetHost(s.Host);
    m->SetPort(QString::number(s.Port));
    m->SetUserName(s.User);
    m->SetPassword(s.Password);
    Await(m->SetDBName(QByteArray())); // goes as "" and means: no default database
    int connects = 0, disconnects = 0, frees = 0;
    m->SetOnConnect([&](DMySQL*) { ++connects; });
    m->SetOnDisconnect([&](DMySQL*) { ++disconnects; });
    m->SetOnFree([&](DMySQL*) { ++frees; });
    Await(m->SetConnected(true));
    ASSERT_TRUE(m->Connected());
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(ScalarOn(m->GetRecMySQL(), "SELECT IFNULL(DATABASE(), 'none')"), QByteArray("none"));
    m.reset(); // Free closes the open connection first
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(frees, 1);
}

// ---- classification and running ------------------------------------------------------------

class DMySQLQuery : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.Exec("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20))");
        db.Exec("INSERT INTO t VALUES (1,'a'),(2,'b'),(3,'c')");
        db.Exec("CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END");
        m = ConnectedDMySQL(db.Name());
        ASSERT_TRUE(m->Connected());
    }
    // The connection is still in step with the server: a plain SELECT works on it.
    void ExpectUsable()
    {
        dialogs.Clear();
        EXPECT_TRUE(Await(m->Query("SELECT COUNT(*) FROM t")));
        EXPECT_TRUE(m->ResultData());
        EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(QStringLiteral(" | ")).toStdString();
        std::shared_ptr<DResultSet> r = m->TakeResult();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->Cells.Rows(), 1);
    }

    ScratchDatabase db{"orv_query"};
    RecordingDialogs dialogs;
    std::unique_ptr<DMySQL> m;
};

// A text run to its end as the SQL command runs it: every result that has columns, in the
// order the server sent them, each as "columns/rows:first cell".
struct TextOutcome {
    bool ok = false;
    QStringList results;
};

TextOutcome RunText(DMySQL& m, const QByteArray& sql)
{
    TextOutcome outcome;
    outcome.ok = Await(m.Query(sql));
    for (;;) {
        if (m.ResultData()) {
            std::shared_ptr<DResultSet> r = m.TakeResult();
            if (r)
                outcome.results << QStringLiteral("%1/%2:%3")
                                       .arg(r->Cells.Columns())
                                       .arg(r->Cells.Rows())
                                       .arg(QString::fromUtf8(r->Cells.Cell(0, 0)));
        }
        if (!outcome.ok || !m.MoreResults())
            break;
        outcome.ok = Await(m.NextResult());
    }
    return outcome;
}

struct ResultsCase {
    const char* sql;
    QStringList results; // what each result with columns holds, in order
    const char* sqlAfterTrim;
};

void PrintTo(const ResultsCase& c, std::ostream* os) { *os << c.sql; }

class EveryResult : public DMySQLQuery, public ::testing::WithParamInterface<ResultsCase> {};

// The server decides: whatever the text opens with, each result that has columns is received
// (before, only a text opening with SELECT, SHOW or DESCRIBE was: the cases from the line break
// on were run without a result), and one without columns is a success with none.
TEST_P(EveryResult, IsReceivedWhateverTheTextOpensWith)
{
    const ResultsCase& c = GetParam();
    const TextOutcome outcome = RunText(*m, c.sql);
    EXPECT_TRUE(outcome.ok) << c.sql << " " << dialogs.Infos().join(u'|').toStdString();
    EXPECT_EQ(outcome.results, c.results) << c.sql;
    EXPECT_EQ(m->SQL(), QByteArray(c.sqlAfterTrim));
    EXPECT_TRUE(dialogs.All().empty()) << c.sql;
    EXPECT_FALSE(m->Busy());
    ExpectUsable();
}

INSTANTIATE_TEST_SUITE_P(
    Table, EveryResult,
    ::testing::Values(
        ResultsCase{"  \tselect * from t", {"2/3:1"}, "select * from t"},
        ResultsCase{"SELECT * FROM t", {"2/3:1"}, "SELECT * FROM t"},
        ResultsCase{"show tables", {"1/1:t"}, "show tables"},
        ResultsCase{"Describe t", {"6/2:id"}, "Describe t"},
        ResultsCase{"\r\nSELECT * FROM t", {"2/3:1"}, "\r\nSELECT * FROM t"},
        ResultsCase{"DESC t", {"6/2:id"}, "DESC t"},
        ResultsCase{"EXPLAIN SELECT * FROM t", {"10/1:1"}, "EXPLAIN SELECT * FROM t"},
        ResultsCase{"WITH x AS (SELECT 1) SELECT * FROM x", {"1/1:1"}, "WITH x AS (SELECT 1) SELECT * FROM x"},
        ResultsCase{"(SELECT 1)", {"1/1:1"}, "(SELECT 1)"},
        ResultsCase{"/* c */ SELECT 1", {"1/1:1"}, "/* c */ SELECT 1"},
        ResultsCase{"-- c\nSELECT 4", {"1/1:4"}, "-- c\nSELECT 4"},
        ResultsCase{"CALL p()", {"1/1:1", "1/1:2"}, "CALL p()"},
        ResultsCase{"INSERT INTO t VALUES (9,'z') RETURNING id, name", {"2/1:9"},
                    "INSERT INTO t VALUES (9,'z') RETURNING id, name"},
        ResultsCase{"SELECT 1 AS a; SELECT 2 AS b, 3 AS c", {"1/1:1", "2/1:2"}, "SELECT 1 AS a; SELECT 2 AS b, 3 AS c"},
        ResultsCase{"SET @x = 5; SELECT @x; DO 1", {"1/1:5"}, "SET @x = 5; SELECT @x; DO 1"},
        ResultsCase{"UPDATE t SET name='z' WHERE id=1", {}, "UPDATE t SET name='z' WHERE id=1"},
        ResultsCase{"SELECT 5 INTO @v", {}, "SELECT 5 INTO @v"}));

// The program's own statements (a listing, a query of the program's) take the first result and
// read every further one off, so a procedure's second result set never meets the next statement.
TEST_F(DMySQLQuery, TheProgramsOwnStatementsReadOffEveryFurtherResult)
{
    for (const char* sql : {"CALL p()", "SELECT 1; SELECT 2"}) {
        SCOPED_TRACE(sql);
        std::shared_ptr<DResultSet> listed = Await(m->Listing(sql));
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->Cells.Cell(0, 0), QByteArray("1"));
        ExpectUsable();
        ASSERT_TRUE(Await(m->QuerySQL(sql)));
        ASSERT_TRUE(m->ResultData());
        ExpectUsable();
    }
}

// A listing of the program's own and the user's text travel as one kind of request: whatever
// the failure and wherever it comes (before the rows, among them, in a later result of the
// text), both end with the same error value, the listing's of the listing box's kind and shown
// by nobody here, the text's of the "ОШИБКА! " box's and told to OnError.
TEST_F(DMySQLQuery, AListingAndTheUsersTextFailWithTheSameErrorValue)
{
    struct Case {
        const char* what;
        const char* sql;
        unsigned number;
    } cases[] = {
        {"no statement", "SHOWX TABLES", 1064},
        {"a table that is not there", "DESCRIBE no_such_table", 1146},
        {"among the rows", "SELECT IF(seq = 500, (SELECT 1 UNION SELECT 2), seq) FROM seq_1_to_1000", 1242},
        {"in a later result", "SELECT 1; SELECT * FROM no_such_table", 1146},
    };
    std::vector<TServerError> told;
    m->SetOnError([&](DMySQL*, const TServerError& error) { told.push_back(error); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        told.clear();
        EXPECT_EQ(Await(m->Listing(c.sql)), nullptr);
        const TServerError listed = m->LastError();
        EXPECT_EQ(listed.Kind, TServerError::TKind::Listing) << Why(listed);
        EXPECT_EQ(listed.Number, c.number) << Why(listed);
        EXPECT_FALSE(listed.Text.isEmpty());
        EXPECT_TRUE(told.empty()) << "a listing's box is the frame's";

        // The user's text, result by result as the frame takes them.
        bool ok = Await(m->Query(c.sql));
        while (ok && m->MoreResults())
            ok = Await(m->NextResult());
        EXPECT_FALSE(ok);
        const TServerError ran = m->LastError();
        EXPECT_EQ(ran.Kind, TServerError::TKind::Statement) << Why(ran);
        EXPECT_EQ(ran.Number, listed.Number);
        EXPECT_EQ(ran.Text, listed.Text);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].Number, c.number);
        ExpectUsable();
        EXPECT_FALSE(m->LastError().IsError()) << "a call that succeeds leaves no error";
    }
    EXPECT_TRUE(dialogs.All().empty()) << "the connection object shows no box of its own";
}

TEST_F(DMySQLQuery, TextThatIsNoStatementShowsTheServersError)
{
    // "SELECTED..." is no statement: the server refuses it, and the box shows its error.
    EXPECT_FALSE(Await(m->Query("SELECTED")));
    ASSERT_EQ(dialogs.Infos().size(), 1);
    EXPECT_TRUE(dialogs.Infos()[0].startsWith(QStringLiteral("ОШИБКА! 1064\r\n")));
    EXPECT_FALSE(m->ResultData());
    ExpectUsable();
}

TEST_F(DMySQLQuery, AllBlankRaisesRangeErrorAndSendsNothing)
{
    ASSERT_TRUE(Await(m->Query("SELECT 1")));
    const QByteArray sqlBefore = m->SQL();
    const long long before = StatementsSent(m->GetRecMySQL());
    EXPECT_THROW(Await(m->Query(" \t  \t")), ERangeError);
    const long long after = StatementsSent(m->GetRecMySQL());
    EXPECT_EQ(after, before + 1) << "only the status query itself reached the server";
    EXPECT_EQ(m->SQL(), sqlBefore);
    EXPECT_TRUE(m->ResultData()) << "ResultData keeps its value";
}

TEST_F(DMySQLQuery, EmptyStatementIsIgnoredSilently)
{
    ASSERT_TRUE(Await(m->Query("SELECT 1")));
    EXPECT_FALSE(Await(m->Query(QByteArray())));
    EXPECT_FALSE(m->ResultData());
    EXPECT_TRUE(dialogs.All().empty());
}

TEST_F(DMySQLQuery, FailingSelectAfterSuccessfulOneLeavesNoStaleResult)
{
    ASSERT_TRUE(Await(m->Query("SELECT * FROM t")));
    ASSERT_TRUE(m->ResultData());
    EXPECT_FALSE(Await(m->Query("SELECT * FROM no_such_table")));
    EXPECT_FALSE(m->ResultData());
    ASSERT_EQ(dialogs.Infos().size(), 1);
    const QString text = dialogs.Infos()[0];
    EXPECT_TRUE(text.startsWith(QStringLiteral("ОШИБКА! 1146\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("no_such_table")));
}

TEST_F(DMySQLQuery, FailingNonSelectShowsServerError)
{
    EXPECT_FALSE(Await(m->Query("UPDATE no_such_table SET x=1")));
    ASSERT_EQ(dialogs.Infos().size(), 1);
    EXPECT_TRUE(dialogs.Infos()[0].startsWith(QStringLiteral("ОШИБКА! 1146\r\n")));
    // Called directly, ExecSQL and QuerySQL report failure but show nothing.
    dialogs.Clear();
    EXPECT_FALSE(Await(m->ExecSQL("UPDATE no_such_table SET x=1")));
    EXPECT_FALSE(Await(m->QuerySQL("SELECT * FROM no_such_table")));
    EXPECT_TRUE(dialogs.All().empty());
}

TEST_F(DMySQLQuery, SelectIntoVariableSucceedsWithoutResult)
{
    EXPECT_TRUE(Await(m->QuerySQL("SELECT 42 INTO @v")));
    EXPECT_FALSE(m->ResultData());
    EXPECT_TRUE(dialogs.All().empty());
    EXPECT_EQ(ScalarOn(m->GetRecMySQL(), "SELECT @v"), QByteArray("42"));
}

TEST_F(DMySQLQuery, UnclaimedResultIsReplacedByTheNextOne)
{
    ASSERT_TRUE(Await(m->Query("SELECT * FROM t")));
    ASSERT_TRUE(Await(m->Query("SELECT 1")));
    std::shared_ptr<DResultSet> r = m->TakeResult();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Cells.Rows(), 1);
    EXPECT_EQ(m->TakeResult(), nullptr) << "a taken result belongs to its cursor";
}

TEST_F(DMySQLQuery, Utf8ErrorTextIsDecodedByTheFlag)
{
    EXPECT_FALSE(Await(m->Query("SELECT * FROM `таблица`")));
    ASSERT_EQ(dialogs.Infos().size(), 1);
    EXPECT_TRUE(dialogs.Infos()[0].contains(QStringLiteral("таблица"))) << dialogs.Infos()[0].toStdString();
}

// ---- the default database -------------------------------------------------------------------

TEST(DMySQLDatabase, SwitchesToNamesThatNeedQuoting)
{
    RecordingDialogs dialogs;
    ScratchDatabase a{"orv db`a b"};
    a.Exec("CREATE TABLE marker (x INT)");
    auto m = ConnectedDMySQL(TestServer().DB);
    ASSERT_TRUE(m->Connected());
    Await(m->SetDBName("orv db`a b"));
    EXPECT_EQ(m->DBName(), QByteArray("orv db`a b"));
    EXPECT_EQ(ScalarOn(m->GetRecMySQL(), "SELECT DATABASE()"), QByteArray("orv db`a b"));
    EXPECT_TRUE(dialogs.All().empty());
}

TEST(DMySQLDatabase, RejectedNameShowsErrorAndKeepsOldName)
{
    RecordingDialogs dialogs;
    const TestServerInfo s = TestServer();
    DMySQL m;
    ShowErrorBoxes(m);
    m.SetHost(s.Host);
    m.SetPort(QString::number(s.Port));
    m.SetUserName(s.LimitedUser);
    m.SetPassword(s.LimitedPassword);
    Await(m.SetDBName(s.LimitedDB));
    Await(m.SetConnected(true));
    ASSERT_TRUE(m.Connected());
    for (const QByteArray& bad : {s.OtherDB, QByteArray("no_such_db_at_all")}) {
        dialogs.Clear();
        Await(m.SetDBName(bad));
        EXPECT_EQ(m.DBName(), s.LimitedDB);
        ASSERT_EQ(dialogs.Infos().size(), 1);
        EXPECT_TRUE(dialogs.Infos()[0].startsWith(QStringLiteral("ОШИБКА! "))) << dialogs.Infos()[0].toStdString();
        EXPECT_EQ(ScalarOn(m.GetRecMySQL(), "SELECT DATABASE()"), s.LimitedDB);
    }
}

// Errors that the server reports after the column list, among the rows, or in a later result
// of a text: each stops the text there with the box, the results before it stay received, and
// the connection stays usable.
TEST_F(DMySQLQuery, AnErrorAnywhereInATextStopsItWithTheBox)
{
    db.Exec("CREATE TABLE log (n INT)");
    db.Exec("CREATE PROCEDURE fails_late() BEGIN SELECT 1 AS first; INSERT INTO log VALUES (1); "
            "SELECT nosuch FROM t; END");
    const struct {
        const char* sql;
        unsigned error;
        QStringList before; // the results received before the error
    } cases[] = {
        {"EXPLAIN SELECT nosuch FROM t UNION SELECT 1", 1054, {}},
        {"WITH c AS (SELECT 1 a UNION SELECT 2) SELECT (SELECT a FROM c)", 1242, {}},
        {"CALL fails_late()", 1054, {"1/1:1"}},
        {"INSERT INTO log VALUES (2); SELECT 7; INSERT INTO nosuch VALUES (1); INSERT INTO log VALUES (3)", 1146,
         {"1/1:7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        dialogs.Clear();
        const TextOutcome outcome = RunText(*m, c.sql);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.results, c.before);
        EXPECT_FALSE(m->ResultData());
        EXPECT_FALSE(m->Busy());
        ASSERT_EQ(dialogs.Infos().size(), 1);
        EXPECT_TRUE(dialogs.Infos().front().startsWith(QStringLiteral("ОШИБКА! %1\r\n").arg(c.error)))
            << dialogs.Infos().front().toStdString();
        ExpectUsable();
    }
    // What ran before a failure stays done, and nothing after it ran: the box is what tells the user.
    EXPECT_EQ(db.Admin().Scalar("SELECT GROUP_CONCAT(n ORDER BY n) FROM " + db.Name() + ".log"), QByteArray("1,2"));
}

// While a text has results left the object is busy: nothing else may come between them, and
// what was asked for meanwhile fails without reaching the server.
TEST_F(DMySQLQuery, NothingComesBetweenTheResultsOfAText)
{
    ASSERT_TRUE(Await(m->Query("SELECT 1; SELECT 2")));
    ASSERT_TRUE(m->MoreResults());
    EXPECT_TRUE(m->Busy());
    EXPECT_FALSE(Await(m->Query("SELECT 3")));
    EXPECT_FALSE(Await(m->ExecSQL("DO 1")));
    EXPECT_EQ(Await(m->Listing("SHOW TABLES")), nullptr);
    EXPECT_TRUE(dialogs.All().empty());
    ASSERT_TRUE(Await(m->NextResult()));
    std::shared_ptr<DResultSet> second = m->TakeResult();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Cells.Cell(0, 0), QByteArray("2"));
    EXPECT_FALSE(m->MoreResults());
    EXPECT_FALSE(m->Busy());
    ExpectUsable();
}

// Ended between two results (Esc while a window fills): the rest never shows, and a statement
// the server is still working on is killed rather than waited for.
TEST_F(DMySQLQuery, ATextEndedBetweenItsResultsGoesNoFurther)
{
    db.Exec("CREATE TABLE log (n INT)");
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(Await(m->Query("SELECT 1; SELECT SLEEP(20); INSERT INTO log VALUES (1); SELECT 3")));
    ASSERT_TRUE(m->MoreResults());
    m->Cancel(); // no call is under way: the text is marked stopped
    EXPECT_FALSE(Await(m->NextResult()));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(m->ResultData());
    EXPECT_FALSE(m->Busy());
    EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(u'|').toStdString();
    ExpectUsable();
    EXPECT_EQ(db.Admin().Scalar("SELECT COUNT(*) FROM " + db.Name() + ".log"), QByteArray("0"));
}

// The ends of TCP's port range go to the library; anything past them never leaves the program
// (the library would wrap it onto another port).
TEST(DMySQL, OnlyPortsWithinTcpsRangeAreTried)
{
    struct Case {
        const char* port;
        bool tried;
    } cases[] = {{"-1", false}, {"65536", false}, {"65535", true}, {"1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        DMySQL m;
        ShowErrorBoxes(m);
        m.SetHost("127.0.0.1");
        m.SetPort(QString::fromLatin1(c.port));
        m.SetTls(TTlsMode::Off);
        Await(m.SetConnected(true));
        EXPECT_FALSE(m.Connected());
        const TServerError& error = m.LastError();
        EXPECT_EQ(error.Kind, TServerError::TKind::Connect) << Why(error);
        // Tried: the library's own refusal (20xx); not: the program's reason, with no number.
        EXPECT_EQ(error.Number / 100 == 20, c.tried) << Why(error);
        EXPECT_EQ(error.Text.contains(QStringLiteral("Порт вне диапазона")), !c.tried) << Why(error);
    }
}
