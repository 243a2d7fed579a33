/*
 * Checks the cursor over a query's result against a real server: moving between rows, reading
 * cells and field names, and telling NULL from an empty string. Each test gets its own scratch
 * database and connection from the fixture, runs a statement through Open and then drives the
 * returned cursor. A cursor starts with no current row, so GotoRow comes before any read that
 * expects data.
 */
#include "db/DB.h"
#include "platform/Errors.h"
#include "support/Await.h"
#include "support/GTestQt.h"
#include "support/RecordingDialogs.h"
#include "support/TestServer.h"
#include "DbTestUtil.h"

#include <gtest/gtest.h>

class DMySQLResultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m = ConnectedDMySQL(db.Name());
        ASSERT_TRUE(m->Connected());
    }
    // Takes the result away from the connection and gives it to the cursor. The checks here are
    // EXPECT, so a failed query is reported but does not stop the test.
    std::unique_ptr<DMySQLResult> Open(const QByteArray& sql)
    {
        EXPECT_TRUE(Await(m->Query(sql))) << sql.constData();
        EXPECT_TRUE(m->ResultData());
        return std::make_unique<DMySQLResult>(m->TakeResult());
    }

    // Members are destroyed in reverse order: the connection goes first, while the dialog recorder
    // and the database object still exist.
    ScratchDatabase db{"orv_cursor"};
    RecordingDialogs dialogs;
    std::unique_ptr<DMySQL> m;
};

TEST_F(DMySQLResultTest, ClampsRowRequestsBothWays)
{
    auto r = Open("SELECT 'r0' AS a UNION ALL SELECT 'r1' UNION ALL SELECT 'r2'");
    EXPECT_EQ(r->RowCount(), 3);
    EXPECT_EQ(r->ColCount(), 1);
    // With three rows a request is held to 0..2, so -5 lands on 0 and 7 on 2; the cell's text
    // proves that the data moved along with the row number.
    struct {
        int request, row;
    } cases[] = {{-5, 0}, {7, 2}, {1, 1}, {0, 0}, {2, 2}, {3, 2}, {-1, 0}};
    for (const auto& c : cases) {
        r->GotoRow(c.request);
        EXPECT_EQ(r->RowNo(), c.row) << c.request;
        EXPECT_EQ(r->GetValues(0), "r" + QByteArray::number(c.row)) << c.request;
    }
}

TEST_F(DMySQLResultTest, RandomOrderSeeksAreAbsolute)
{
    db.Exec("CREATE TABLE seq (n INT PRIMARY KEY)");
    db.Exec("INSERT INTO seq SELECT seq FROM seq_0_to_999");
    auto r = Open("SELECT n FROM seq ORDER BY n");
    ASSERT_EQ(r->RowCount(), 1000);
    // Jumps to both ends, steps to neighbours and a repeated row: a seek counted from the current
    // position would go wrong here.
    for (int n : {999, 0, 500, 501, 499, 998, 1, 1}) {
        r->GotoRow(n);
        EXPECT_EQ(r->GetValues(0), QByteArray::number(n));
    }
}

TEST_F(DMySQLResultTest, EmptyResultHasNoCurrentRow)
{
    db.Exec("CREATE TABLE e (a INT, b INT)");
    auto r = Open("SELECT * FROM e");
    EXPECT_EQ(r->RowCount(), 0);
    EXPECT_EQ(r->ColCount(), 2);
    // No request can make a row current here, so even column -1 or 300 reads as empty instead of
    // raising ERangeError.
    for (int request : {0, 5, -3}) {
        r->GotoRow(request);
        for (int c : {0, 1, -1, 2, 300})
            EXPECT_EQ(r->GetValues(c), QByteArray()) << request << " " << c;
    }
}

TEST_F(DMySQLResultTest, CellsAreExactBytes)
{
    db.Exec("CREATE TABLE b (zero VARBINARY(10), n VARCHAR(5), e VARCHAR(5), cyr VARCHAR(10))");
    // The first value holds a zero byte between two letters; code that took it for a C string
    // would return one byte instead of three.
    db.Exec("INSERT INTO b VALUES (X'610062', NULL, '', 'Привет')");
    auto r = Open("SELECT * FROM b");
    r->GotoRow(0);
    EXPECT_EQ(r->GetValues(0), QByteArray("a\0b", 3));
    EXPECT_EQ(r->GetValues(0).size(), 3);
    EXPECT_EQ(r->GetValues(1), QByteArray());
    EXPECT_EQ(r->GetValues(2), QByteArray());
    EXPECT_EQ(r->GetValues(3), QStringLiteral("Привет").toUtf8());
}

TEST_F(DMySQLResultTest, FieldNamesAndNoname)
{
    auto r = Open("SELECT 1 AS first, 2 AS `second col`, 3 AS `имя`");
    EXPECT_EQ(r->FieldName(0), QByteArray("first"));
    EXPECT_EQ(r->FieldName(1), QByteArray("second col"));
    EXPECT_EQ(r->FieldName(2), QStringLiteral("имя").toUtf8());
    // A field name outside the range gives a placeholder, where GetValues raises an error once a
    // row is current.
    EXPECT_EQ(r->FieldName(-1), QByteArray("noname"));
    EXPECT_EQ(r->FieldName(3), QByteArray("noname"));
    ASSERT_EQ(r->fListFieldName.size(), 3u);
    EXPECT_EQ(r->fListFieldName[1], QByteArray("second col"));
}

TEST_F(DMySQLResultTest, WideResultReadsEveryColumnAndChecksTheIndex)
{
    QByteArray sql = "SELECT ";
    // Column c holds c * 7, so a mixed-up column shows. An index cut to eight bits would turn 256
    // into 0 and read 0 instead of 1792.
    for (int c = 0; c < 300; ++c)
        sql += (c ? "," : "") + QByteArray::number(c * 7) + " AS c" + QByteArray::number(c);
    auto r = Open(sql);
    ASSERT_EQ(r->ColCount(), 300);
    // Before the first GotoRow every index reads "", even outside the row.
    for (int c : {-1, 0, 256, 300})
        EXPECT_EQ(r->GetValues(c), QByteArray());
    r->GotoRow(0);
    for (int c = 0; c < 300; ++c) {
        EXPECT_EQ(r->FieldName(c), "c" + QByteArray::number(c));
        EXPECT_EQ(r->GetValues(c), QByteArray::number(c * 7));
    }
    // One step past either end: with a row current the index is checked.
    EXPECT_THROW(r->GetValues(-1), ERangeError);
    EXPECT_THROW(r->GetValues(300), ERangeError);
}

TEST_F(DMySQLResultTest, NullAndEmptyReadAlikeButIsNullTellsThemApart)
{
    // The second row reverses which columns are NULL, so a flag kept per column, or left over from
    // the previous row, would fail.
    auto r = Open("SELECT NULL AS n, '' AS e, 'x' AS v UNION ALL SELECT 'a', NULL, NULL");
    ASSERT_EQ(r->RowCount(), 2);
    EXPECT_TRUE(r->IsNull(0)) << "no current row yet";
    r->GotoRow(0);
    EXPECT_EQ(r->GetValues(0), QByteArray());
    EXPECT_EQ(r->GetValues(1), QByteArray());
    EXPECT_TRUE(r->IsNull(0));
    EXPECT_FALSE(r->IsNull(1));
    EXPECT_FALSE(r->IsNull(2));
    r->GotoRow(1);
    EXPECT_EQ(r->GetValues(0), QByteArray("a"));
    EXPECT_FALSE(r->IsNull(0));
    EXPECT_TRUE(r->IsNull(1));
    EXPECT_TRUE(r->IsNull(2));
    EXPECT_THROW(r->IsNull(3), ERangeError);
}
