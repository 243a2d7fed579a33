#include "db/DB.h"
#include "platform/Errors.h"
#include "support/GTestQt.h"
#include "support/RecordingDialogs.h"
#include "support/TestServer.h"
#include "DbTestUtil.h"

#include <gtest/gtest.h>

TEST(DMySQL, InitialValues)
{
    DMySQL m;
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
    EXPECT_FALSE(m.ExecSQL("SELECT 1"));
    EXPECT_FALSE(m.QuerySQL("SELECT 1"));
    EXPECT_FALSE(m.Query("SELECT 1"));
    m.SetDBName("any`name");
    EXPECT_EQ(m.DBName(), QByteArray("any`name"));
    m.SetConnected(false); // closing a closed object does nothing
    int disconnects = 0;
    m.SetOnDisconnect([&](DMySQL*) { ++disconnects; });
    m.SetConnected(false);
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
    m.SetHost(s.Host);
    // "wrap": a port that the library would wrap onto the server's own.
    m.SetPort(c.port.isEmpty() ? QString::number(s.Port)
              : c.port == QStringLiteral("wrap") ? QString::number(s.Port + 65536)
                                                 : c.port);
    m.SetUserName(s.User);
    m.SetPassword(c.wrongPassword ? s.Password + "x" : s.Password);
    m.SetDBName(c.db.isEmpty() ? s.DB : c.db);
    int fired = 0;
    bool connectedWhenFired = true;
    m.SetOnConnect([&](DMySQL* sender) {
        ++fired;
        connectedWhenFired = sender->Connected();
    });
    m.SetConnected(true);
    EXPECT_FALSE(m.Connected()) << c.what;
    EXPECT_EQ(fired, 1) << c.what;
    EXPECT_FALSE(connectedWhenFired) << c.what;
    EXPECT_EQ(m.GetRecMySQL(), nullptr) << "the failed attempt's handle is released";
    EXPECT_FALSE(m.Query("SELECT 1"));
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
    m->SetHost(s.Host);
    m->SetPort(QString::number(s.Port));
    m->SetUserName(s.User);
    m->SetPassword(s.Password);
    m->SetDBName(QByteArray()); // goes as "" and means: no default database
    int connects = 0, disconnects = 0, frees = 0;
    m->SetOnConnect([&](DMySQL*) { ++connects; });
    m->SetOnDisconnect([&](DMySQL*) { ++disconnects; });
    m->SetOnFree([&](DMySQL*) { ++frees; });
    m->SetConnected(true);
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
        EXPECT_TRUE(m->Query("SELECT COUNT(*) FROM t"));
        EXPECT_TRUE(m->ResultData());
        EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(QStringLiteral(" | ")).toStdString();
        std::unique_ptr<DResultSet> r = m->TakeResult();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->Cells.Rows(), 1);
    }

    ScratchDatabase db{"orv_query"};
    RecordingDialogs dialogs;
    std::unique_ptr<DMySQL> m;
};

struct ClassifyCase {
    const char* sql;
    bool resultData;   // a result set is stored for a window
    const char* sqlAfterTrim;
};

void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << c.sql; }

class Classification : public DMySQLQuery, public ::testing::WithParamInterface<ClassifyCase> {};

TEST_P(Classification, StoresOnlyForRowKeywordsAndStaysUsable)
{
    const ClassifyCase& c = GetParam();
    EXPECT_TRUE(m->Query(c.sql)) << c.sql << " " << dialogs.Infos().join(u'|').toStdString();
    EXPECT_EQ(m->ResultData(), c.resultData) << c.sql;
    EXPECT_EQ(m->SQL(), QByteArray(c.sqlAfterTrim));
    EXPECT_TRUE(dialogs.All().empty()) << c.sql;
    if (c.resultData) {
        EXPECT_NE(m->TakeResult(), nullptr);
    }
    ExpectUsable();
}

INSTANTIATE_TEST_SUITE_P(
    Table, Classification,
    ::testing::Values(ClassifyCase{"  \tselect * from t", true, "select * from t"},
                      ClassifyCase{"SELECT * FROM t", true, "SELECT * FROM t"},
                      ClassifyCase{"show tables", true, "show tables"},
                      ClassifyCase{"Describe t", true, "Describe t"},
                      ClassifyCase{"\r\nSELECT * FROM t", false, "\r\nSELECT * FROM t"},
                      ClassifyCase{"DESC t", false, "DESC t"},
                      ClassifyCase{"EXPLAIN SELECT * FROM t", false, "EXPLAIN SELECT * FROM t"},
                      ClassifyCase{"WITH x AS (SELECT 1) SELECT * FROM x", false, "WITH x AS (SELECT 1) SELECT * FROM x"},
                      ClassifyCase{"(SELECT 1)", false, "(SELECT 1)"},
                      ClassifyCase{"/* c */ SELECT 1", false, "/* c */ SELECT 1"},
                      ClassifyCase{"CALL p()", false, "CALL p()"},
                      ClassifyCase{"UPDATE t SET name='z' WHERE id=1", false, "UPDATE t SET name='z' WHERE id=1"},
                      ClassifyCase{"SELECT 5 INTO @v", false, "SELECT 5 INTO @v"}));

TEST_F(DMySQLQuery, SelectedCountsAsSelect)
{
    // "SELECTED..." is no statement, but it opens with SELECT: it goes through QuerySQL and fails there.
    EXPECT_FALSE(m->Query("SELECTED"));
    ASSERT_EQ(dialogs.Infos().size(), 1);
    EXPECT_TRUE(dialogs.Infos()[0].startsWith(QStringLiteral("ОШИБКА! 1064\r\n")));
    EXPECT_FALSE(m->ResultData());
    ExpectUsable();
}

TEST_F(DMySQLQuery, AllBlankRaisesRangeErrorAndSendsNothing)
{
    ASSERT_TRUE(m->Query("SELECT 1"));
    const QByteArray sqlBefore = m->SQL();
    const long long before = StatementsSent(m->GetRecMySQL());
    EXPECT_THROW(m->Query(" \t  \t"), ERangeError);
    const long long after = StatementsSent(m->GetRecMySQL());
    EXPECT_EQ(after, before + 1) << "only the status query itself reached the server";
    EXPECT_EQ(m->SQL(), sqlBefore);
    EXPECT_TRUE(m->ResultData()) << "ResultData keeps its value";
}

TEST_F(DMySQLQuery, EmptyStatementIsIgnoredSilently)
{
    ASSERT_TRUE(m->Query("SELECT 1"));
    EXPECT_FALSE(m->Query(QByteArray()));
    EXPECT_FALSE(m->ResultData());
    EXPECT_TRUE(dialogs.All().empty());
}

TEST_F(DMySQLQuery, FailingSelectAfterSuccessfulOneLeavesNoStaleResult)
{
    ASSERT_TRUE(m->Query("SELECT * FROM t"));
    ASSERT_TRUE(m->ResultData());
    EXPECT_FALSE(m->Query("SELECT * FROM no_such_table"));
    EXPECT_FALSE(m->ResultData());
    ASSERT_EQ(dialogs.Infos().size(), 1);
    const QString text = dialogs.Infos()[0];
    EXPECT_TRUE(text.startsWith(QStringLiteral("ОШИБКА! 1146\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("no_such_table")));
}

TEST_F(DMySQLQuery, FailingNonSelectShowsServerError)
{
    EXPECT_FALSE(m->Query("UPDATE no_such_table SET x=1"));
    ASSERT_EQ(dialogs.Infos().size(), 1);
    EXPECT_TRUE(dialogs.Infos()[0].startsWith(QStringLiteral("ОШИБКА! 1146\r\n")));
    // Called directly, ExecSQL and QuerySQL report failure but show nothing.
    dialogs.Clear();
    EXPECT_FALSE(m->ExecSQL("UPDATE no_such_table SET x=1"));
    EXPECT_FALSE(m->QuerySQL("SELECT * FROM no_such_table"));
    EXPECT_TRUE(dialogs.All().empty());
}

TEST_F(DMySQLQuery, SelectIntoVariableSucceedsWithoutResult)
{
    EXPECT_TRUE(m->QuerySQL("SELECT 42 INTO @v"));
    EXPECT_FALSE(m->ResultData());
    EXPECT_TRUE(dialogs.All().empty());
    EXPECT_EQ(ScalarOn(m->GetRecMySQL(), "SELECT @v"), QByteArray("42"));
}

TEST_F(DMySQLQuery, UnclaimedResultIsReplacedByTheNextOne)
{
    ASSERT_TRUE(m->Query("SELECT * FROM t"));
    ASSERT_TRUE(m->Query("SELECT 1"));
    std::unique_ptr<DResultSet> r = m->TakeResult();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Cells.Rows(), 1);
    EXPECT_EQ(m->TakeResult(), nullptr) << "a taken result belongs to its cursor";
}

TEST_F(DMySQLQuery, Utf8ErrorTextIsDecodedByTheFlag)
{
    EXPECT_FALSE(m->Query("SELECT * FROM `таблица`"));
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
    m->SetDBName("orv db`a b");
    EXPECT_EQ(m->DBName(), QByteArray("orv db`a b"));
    EXPECT_EQ(ScalarOn(m->GetRecMySQL(), "SELECT DATABASE()"), QByteArray("orv db`a b"));
    EXPECT_TRUE(dialogs.All().empty());
}

TEST(DMySQLDatabase, RejectedNameShowsErrorAndKeepsOldName)
{
    RecordingDialogs dialogs;
    const TestServerInfo s = TestServer();
    DMySQL m;
    m.SetHost(s.Host);
    m.SetPort(QString::number(s.Port));
    m.SetUserName(s.LimitedUser);
    m.SetPassword(s.LimitedPassword);
    m.SetDBName(s.LimitedDB);
    m.SetConnected(true);
    ASSERT_TRUE(m.Connected());
    for (const QByteArray& bad : {s.OtherDB, QByteArray("no_such_db_at_all")}) {
        dialogs.Clear();
        m.SetDBName(bad);
        EXPECT_EQ(m.DBName(), s.LimitedDB);
        ASSERT_EQ(dialogs.Infos().size(), 1);
        EXPECT_TRUE(dialogs.Infos()[0].startsWith(QStringLiteral("ОШИБКА! "))) << dialogs.Infos()[0].toStdString();
        EXPECT_EQ(ScalarOn(m.GetRecMySQL(), "SELECT DATABASE()"), s.LimitedDB);
    }
}

// Errors that the server reports after the column list, among the rows, or in a later result
// of a statement whose rows are dropped: each is a failure with the box, and the connection
// stays usable.
TEST_F(DMySQLQuery, ErrorsInsideDroppedResultsAreNotLost)
{
    db.Exec("CREATE TABLE log (n INT)");
    db.Exec("CREATE PROCEDURE fails_late() BEGIN SELECT 1 AS first; INSERT INTO log VALUES (1); "
            "SELECT nosuch FROM t; END");
    const struct {
        const char* sql;
        unsigned error;
    } cases[] = {
        {"EXPLAIN SELECT nosuch FROM t UNION SELECT 1", 1054},
        {"WITH c AS (SELECT 1 a UNION SELECT 2) SELECT (SELECT a FROM c)", 1242},
        {"CALL fails_late()", 1054},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        dialogs.Clear();
        EXPECT_FALSE(m->Query(c.sql));
        EXPECT_FALSE(m->ResultData());
        ASSERT_EQ(dialogs.Infos().size(), 1);
        EXPECT_TRUE(dialogs.Infos().front().startsWith(QStringLiteral("ОШИБКА! %1\r\n").arg(c.error)))
            << dialogs.Infos().front().toStdString();
        ExpectUsable();
    }
    // The procedure's insert before its failure stays: the box is what tells the user.
    EXPECT_EQ(db.Admin().Scalar("SELECT COUNT(*) FROM " + db.Name() + ".log"), QByteArray("1"));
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
        m.SetHost("127.0.0.1");
        m.SetPort(QString::fromLatin1(c.port));
        m.SetTls(TTlsMode::Off);
        m.SetConnected(true);
        EXPECT_FALSE(m.Connected());
        const QString details = m.ConnectFailureDetails();
        EXPECT_EQ(details.startsWith(QStringLiteral("Ошибка 200")), c.tried) << details.toStdString();
        EXPECT_EQ(details.contains(QStringLiteral("Порт вне диапазона")), !c.tried) << details.toStdString();
    }
}
