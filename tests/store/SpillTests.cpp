// Results bigger than the store's memory budget, received through the connection object from the
// test server: rows past the budget go to the spill file and read back byte for byte, and when the
// file cannot grow the rows so far are the result, the statement is killed on the server and the
// connection stays usable.
#include "db/DbTestUtil.h"
#include "store/StoreBudget.h"
#include "platform/Codec.h"
#include "support/ErrorBoxes.h"
#include "support/ServerErrorText.h"
#include "support/Await.h"
#include "support/GTestQt.h"
#include "support/RecordingDialogs.h"
#include "support/StoreLimits.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What the server says of each cell of a table, by its own functions: NULL or not, its length in
// bytes and its MD5, row by row in the order of `order`.
struct TServerCell {
    bool Null = false;
    qsizetype Length = 0;
    QByteArray Md5;
};

std::vector<std::vector<TServerCell>> ServerCells(AdminConnection& admin, const QByteArray& table,
                                                  const QList<QByteArray>& columns, const QByteArray& order)
{
    QByteArrayList parts;
    for (const QByteArray& c : columns)
        parts << c + " IS NULL" << "LENGTH(" + c + ")" << "MD5(" + c + ")";
    const QByteArray sql = "SELECT " + parts.join(", ") + " FROM " + table + " ORDER BY " + order;
    std::vector<std::vector<TServerCell>> rows;
    if (mysql_real_query(admin.Handle(), sql.constData(), static_cast<unsigned long>(sql.size())) != 0) {
        ADD_FAILURE() << mysql_error(admin.Handle());
        return rows;
    }
    MysqlResPtr r(mysql_use_result(admin.Handle()));
    while (MYSQL_ROW row = mysql_fetch_row(r.get())) {
        std::vector<TServerCell> cells;
        for (qsizetype c = 0; c < columns.size(); ++c) {
            TServerCell cell;
            cell.Null = QByteArray(row[3 * c]) == "1";
            cell.Length = row[3 * c + 1] ? QByteArray(row[3 * c + 1]).toLongLong() : 0;
            cell.Md5 = row[3 * c + 2] ? QByteArray(row[3 * c + 2]) : QByteArray();
            cells.push_back(cell);
        }
        rows.push_back(cells);
    }
    return rows;
}

// The global status counter `name` of the server the admin connection is on.
long long StatusCount(AdminConnection& admin, const QByteArray& name)
{
    return admin.Scalar("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = '" + name + "'")
        .toLongLong();
}

} // namespace

// Past a budget of 8 MB the rows go to the spill file; every cell reads back as the server holds
// it: NULLs, empty cells, Cyrillic text, and cells bigger than a chunk.
TEST(Spill, ResultPastTheBudgetReadsBackByteForByte)
{
    const TestServerInfo s = TestServer();
    AdminConnection admin;
    admin.Exec("USE " + Quoted(s.DB));
    const QByteArray table = "spill_check";
    admin.Exec("DROP TABLE IF EXISTS " + table);
    admin.Exec("CREATE TABLE " + table +
               " (id INT PRIMARY KEY, a VARCHAR(100) NULL, b TEXT NULL, c LONGTEXT NULL) CHARACTER SET utf8mb4");
    admin.Exec("INSERT INTO " + table +
               " SELECT seq, CASE seq % 5 WHEN 0 THEN NULL WHEN 1 THEN '' ELSE CONCAT('Привет, мир ', seq) END,"
               " IF(seq % 7 = 0, NULL, REPEAT(CHAR(65 + seq % 26), seq % 300)),"
               " IF(seq IN (1000, 30000, 59999), REPEAT(CHAR(97 + seq % 26), 5 * 1024 * 1024 + seq), NULL)"
               " FROM seq_1_to_60000");

    QTemporaryDir cache;
    ScopedEnv cacheHome("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    ScopedEnv budget(StoreBudget::kVariable, "8");
    std::unique_ptr<DMySQL> m = ConnectedDMySQL(s.DB);
    ASSERT_TRUE(Await(m->QuerySQL("SELECT id, a, b, c FROM " + table + " ORDER BY id")));
    EXPECT_FALSE(m->ResultCut());
    EXPECT_EQ(m->ResultShortage(), TStoreShortage::None);
    std::shared_ptr<DResultSet> result = m->TakeResult();
    ASSERT_TRUE(result);
    const ResultCells& cells = result->Cells;
    // A chunk of 4 MB in memory, the other 15 MB and more in the file.
    EXPECT_GT(cells.SpilledBytes(), std::size_t(15) << 20);
    EXPECT_GT(cells.HeldBytes() - cells.SpilledBytes(), std::size_t(4) << 20);
    EXPECT_GT(MappingsIn(cache.path() + QStringLiteral("/orvantis")), 0);

    const std::vector<std::vector<TServerCell>> server = ServerCells(admin, table, {"id", "a", "b", "c"}, "id");
    ASSERT_EQ(cells.Rows(), 60000);
    ASSERT_EQ(server.size(), 60000u);
    int big = 0;
    for (std::int32_t r = 0; r < cells.Rows(); ++r) {
        for (std::int32_t c = 0; c < 4; ++c) {
            const TServerCell& expected = server[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            const QByteArray cell = cells.Cell(r, c);
            ASSERT_EQ(cells.IsNull(r, c), expected.Null) << "row " << r << " column " << c;
            ASSERT_EQ(cell.size(), expected.Length) << "row " << r << " column " << c;
            if (!expected.Null) {
                ASSERT_EQ(QCryptographicHash::hash(cell, QCryptographicHash::Md5).toHex(), expected.Md5)
                    << "row " << r << " column " << c;
            }
            big += cell.size() > (4 << 20);
        }
    }
    EXPECT_EQ(big, 3);
    admin.Exec("DROP TABLE " + table);
}

// The disk cannot take the spill file further (here the process's file size limit, which also
// makes the kernel send a signal that would end the program): the rows received are the result,
// the statement is killed on the server (whose kill count goes up), and the connection, plain or
// encrypted, takes the next statement.
TEST(Spill, FullDiskKeepsTheRowsAndTheConnection)
{
    const TestServerInfo s = TestServer();
    struct TCase {
        const char* name;
        QByteArray user, password;
        int port;
        TTlsMode tls;
        Server server;
    } cases[] = {
        {"plain", s.User, s.Password, s.Port, TTlsMode::Off, Server::Plain},
        {"over TLS", s.TlsOnlyUser, s.TlsOnlyPassword, s.TlsPort, TTlsMode::Required, Server::Tls},
    };
    constexpr int kTotal = 20000000;
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingDialogs dialogs;
        AdminConnection admin(test.server);
        QTemporaryDir cache;
        ScopedEnv cacheHome("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        ScopedEnv budget(StoreBudget::kVariable, "0");
        auto m = std::make_unique<DMySQL>();
        ShowErrorBoxes(*m);
        m->SetHost(s.Host);
        m->SetPort(QString::number(test.port));
        m->SetUserName(test.user);
        m->SetPassword(test.password);
        Await(m->SetDBName(s.DB));
        m->SetUtf8(true);
        m->SetTls(test.tls);
        Await(m->SetConnected(true));
        ASSERT_TRUE(m->Connected()) << Why(m->LastError());
        const long long killsBefore = StatusCount(admin, "COM_KILL");

        std::shared_ptr<DResultSet> result;
        {
            ScopedFileSizeLimit limit(12 << 20);
            ASSERT_TRUE(limit.Ok());
            ASSERT_TRUE(Await(m->QuerySQL("SELECT seq, REPEAT('x', 200) FROM seq_1_to_" + QByteArray::number(kTotal))));
            result = m->TakeResult();
        }
        EXPECT_TRUE(m->ResultCut());
        EXPECT_EQ(m->ResultShortage(), TStoreShortage::Disk);
        ASSERT_TRUE(result);
        const ResultCells& cells = result->Cells;
        EXPECT_GT(cells.Rows(), 10000);
        EXPECT_LT(cells.Rows(), kTotal);
        EXPECT_LE(cells.SpilledBytes(), std::size_t(12) << 20);
        const QByteArray xs(200, 'x');
        for (std::int32_t r = 0; r < cells.Rows(); ++r) {
            ASSERT_EQ(cells.Cell(r, 0), QByteArray::number(r + 1)) << r;
            ASSERT_TRUE(cells.Cell(r, 1) == xs) << r;
        }
        EXPECT_TRUE(dialogs.All().empty()) << "the command shows the box, not the connection object";

        EXPECT_GT(StatusCount(admin, "COM_KILL"), killsBefore) << "the statement was killed, not read to its end";
        EXPECT_TRUE(m->Connected());
        EXPECT_TRUE(Await(m->ExecSQL("DO 1")));
        ASSERT_TRUE(Await(m->QuerySQL("SELECT 7")));
        EXPECT_EQ(m->ResultShortage(), TStoreShortage::None);
        std::shared_ptr<DResultSet> next = m->TakeResult();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->Cells.Cell(0, 0), QByteArray("7"));
    }
}
