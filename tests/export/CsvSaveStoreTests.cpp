// The CSV export on its own: a store of cells built here, saved by CsvSave without any window or
// server, and the file read back by Python's csv module, which also decodes Windows-1251 with its
// own codec. Each file must keep its columns in the order asked for, under their names, and every
// cell's text, whatever it holds.
#include "store/ResultCells.h"
#include "platform/CsvWriter.h"
#include "platform/Errors.h"
#include "query/CsvTestUtil.h"
#include "support/GTestQt.h"
#include "support/TestFiles.h"
#include "ui/result/CsvSave.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A cell as the client library hands it over: its bytes, or none at all for NULL.
using TCell = std::optional<QByteArray>;
using TRow = std::vector<TCell>;

const TCell kNull = std::nullopt;

// The store's rows, each cell placed as the connection places it: NULL as a view without data,
// an empty string as a view of no bytes that does have data.
void Fill(ResultCells& cells, std::int32_t columns, const std::vector<TRow>& rows)
{
    static const char kNone[] = "";
    cells.Reset(columns, 0);
    for (const TRow& row : rows) {
        std::vector<QByteArrayView> views;
        for (const TCell& cell : row)
            views.push_back(!cell ? QByteArrayView() : cell->isEmpty() ? QByteArrayView(kNone, 0) : QByteArrayView(*cell));
        cells.AppendRow(views.data());
    }
}

// Waits for the save's thread to end; fails the test when it has not after a minute, which only
// a hung save takes.
bool Finished(CsvSave& save)
{
    for (int i = 0; i < 60; ++i)
        if (save.WaitFor(1s))
            return true;
    ADD_FAILURE() << "the save did not end";
    return false;
}

QString FilePath(const QTemporaryDir& dir, const char* name)
{
    return QDir(dir.path()).filePath(QString::fromLatin1(name));
}

mode_t Mode(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

struct StoreCase {
    const char* name;
    std::int32_t columns;
    std::vector<TRow> rows;
    std::int32_t gridRows;  // rows of the file
    std::int32_t shownRows; // of which these show their cells
    std::vector<std::int32_t> order;
    std::vector<QByteArray> names; // in Windows-1251
    bool utf8;
    QList<QStringList> expected; // as Python reads the file, names row first
};

// "Привет" and "Имя" in Windows-1251, written out byte for byte so no codec of ours makes them.
const QByteArray kHelloCp1251("\xCF\xF0\xE8\xE2\xE5\xF2");
const QByteArray kNameCp1251("\xC8\xEC\xFF");
const QString kHello = QStringLiteral("Привет");

std::vector<StoreCase> StoreCases()
{
    return {
        // Columns moved on screen: the file has them in the screen's order, with their names.
        {"moved_columns", 3,
         {{QByteArray("a1"), QByteArray("b1"), QByteArray("c1")}, {QByteArray("a2"), QByteArray("b2"), QByteArray("c2")}},
         2, 2, {2, 0, 1}, {"c", kNameCp1251, "b"}, false,
         {{"c", "Имя", "b"}, {"c1", "a1", "b1"}, {"c2", "a2", "b2"}}},
        // A column left out of the order is left out of the file.
        {"some_columns", 3, {{QByteArray("x"), QByteArray("y"), QByteArray("z")}}, 1, 1, {1}, {"y"}, false,
         {{"y"}, {"y"}}},
        // UTF-8 cells become Windows-1251; what the page cannot hold becomes "?".
        {"utf8_cells", 2,
         {{QStringLiteral("Привет, мир").toUtf8(), QStringLiteral("цена 5 €, «ёлка»").toUtf8()},
          {QStringLiteral("漢字 и 😀").toUtf8(), QByteArray("plain")}},
         2, 2, {0, 1}, {"a", "b"}, true,
         {{"a", "b"}, {"Привет, мир", "цена 5 €, «ёлка»"}, {"?? и ?", "plain"}}},
        // Cells already in the system code page are written as they are.
        {"system_code_page_cells", 2, {{kHelloCp1251, QByteArray("\xB8\xEB\xEA\xE0 \x88", 6)}}, 1, 1, {1, 0},
         {kNameCp1251, "id"}, false, {{"Имя", "id"}, {"ёлка €", kHello}}},
        // NULL and the empty string both read as an empty field; a line of one empty cell is
        // still a record of one field, not a blank line a reader drops.
        {"null_and_empty_in_two_columns", 2,
         {{kNull, QByteArray("")}, {QByteArray(""), kNull}, {kNull, kNull}}, 3, 3, {0, 1}, {"a", "b"}, false,
         {{"a", "b"}, {"", ""}, {"", ""}, {"", ""}}},
        {"null_and_empty_in_one_column", 1, {{kNull}, {QByteArray("")}, {QByteArray("v")}}, 3, 3, {0}, {"only"}, true,
         {{"only"}, {""}, {""}, {"v"}}},
        // Separators, quotes and line breaks stay inside their cell.
        {"separators_quotes_line_breaks", 3,
         {{QByteArray("a;b"), QByteArray("say \"hi\""), QByteArray("line 1\r\nline 2")},
          {QByteArray("cr\ronly"), QByteArray("lf\nonly"), QByteArray("\"")},
          {QByteArray(";"), QByteArray("\"\""), QStringLiteral("«;»\r\n\"ё\"").toUtf8()}},
         3, 3, {0, 1, 2}, {"semi;colon", "quo\"te", "plain"}, true,
         {{"semi;colon", "quo\"te", "plain"},
          {"a;b", "say \"hi\"", "line 1\r\nline 2"},
          {"cr\ronly", "lf\nonly", "\""},
          {";", "\"\"", "«;»\r\n\"ё\""}}},
        // Rows the grid has but does not show yet are written with empty cells.
        {"rows_beyond_the_shown_ones", 2,
         {{QByteArray("1"), QByteArray("one")}, {QByteArray("2"), QByteArray("two")}, {QByteArray("3"), QByteArray("three")}},
         4, 2, {1, 0}, {"name", "n"}, false,
         {{"name", "n"}, {"one", "1"}, {"two", "2"}, {"", ""}, {"", ""}}},
        // No rows: the names alone.
        {"zero_rows", 2, {}, 0, 0, {0, 1}, {"a", kNameCp1251}, true, {{"a", "Имя"}}},
    };
}

class CsvSaveStore : public ::testing::TestWithParam<StoreCase> {};

TEST_P(CsvSaveStore, WritesWhatPythonReadsBack)
{
    const StoreCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ResultCells cells;
    Fill(cells, c.columns, c.rows);
    const QString path = FilePath(dir, "out.csv");

    CsvSave save({&cells, c.gridRows, c.shownRows, c.order, c.names, c.utf8}, path);
    ASSERT_TRUE(Finished(save));
    EXPECT_TRUE(save.Written());
    EXPECT_EQ(save.RowsWritten(), c.gridRows);
    EXPECT_EQ(save.Percent(), 100);
    EXPECT_EQ(PythonCsv(path, "cp1251"), c.expected);
    // Every line ends in CR LF, the last one included, and nothing is left beside the file.
    const QByteArray bytes = ReadAll(path);
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("out.csv")});
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvSaveStore, ::testing::ValuesIn(StoreCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// A cell of several megabytes, with separators, quotes, line breaks and Cyrillic text all through
// it, is written in pieces and still reads back as one field; so does a big cell already in the
// system code page.
TEST(CsvSaveBigCell, ReadsBackWhole)
{
    QString text;
    const QString unit = QStringLiteral("ёж;\"кот\"\r\nabc ");
    while (text.size() < 3 * qsizetype(CsvWriter::kPieceSize))
        text += unit;
    text += QStringLiteral("конец");
    QByteArray cp1251;
    for (qsizetype i = 0; i < 3 * qsizetype(CsvWriter::kPieceSize); ++i)
        cp1251 += char(i % 3 == 0 ? '\xE6' : i % 3 == 1 ? ';' : 'x'); // 'ж;x' over and over
    const QString cp1251Text = QStringLiteral("ж;x").repeated(qsizetype(CsvWriter::kPieceSize));

    for (const bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "utf8" : "system code page");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ResultCells cells;
        Fill(cells, 3, {{QByteArray("before"), utf8 ? text.toUtf8() : cp1251, QByteArray("after")}, {QByteArray("x"), kNull, QByteArray("y")}});
        const QString path = FilePath(dir, "big.csv");
        CsvSave save({&cells, 2, 2, {0, 1, 2}, {"a", "b", "c"}, utf8}, path);
        ASSERT_TRUE(Finished(save));
        EXPECT_TRUE(save.Written());
        EXPECT_EQ(save.Percent(), 100);
        const QList<QStringList> expected = {
            {Digest("a"), Digest("b"), Digest("c")},
            {Digest("before"), Digest(utf8 ? text : cp1251Text), Digest("after")},
            {Digest("x"), Digest(""), Digest("y")},
        };
        EXPECT_EQ(PythonCsvDigests(path, "cp1251"), expected);
    }
}

// Stopped while it writes, the save leaves the file that was there byte for byte and with its
// permissions, and nothing beside it. The grid claims two billion rows past the one the store
// shows, more than the save could write before the stop reaches it.
TEST(CsvSaveStop, LeavesTheOldFileAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = FilePath(dir, "old.csv");
    const QByteArray old = "kept;as it was\r\n" + QByteArray(5000, 'k') + "\r\n";
    WriteBytes(path, old);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ResultCells cells;
    Fill(cells, 2, {{QByteArray("1"), QByteArray("2")}});

    CsvSave save({&cells, 2000000000, 1, {0, 1}, {"a", "b"}, false}, path);
    // Under way first: some rows are written before the stop.
    while (save.RowsWritten() == 0 && !save.WaitFor(1ms)) {
    }
    save.Stop();
    ASSERT_TRUE(Finished(save));
    EXPECT_GT(save.RowsWritten(), 0);
    EXPECT_LT(save.RowsWritten(), 2000000000);
    EXPECT_FALSE(save.Written());
    EXPECT_TRUE(ReadAll(path) == old);
    EXPECT_EQ(Mode(path), 0640u);
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("old.csv")});
}

// A target its owner made read-only (0444) is not replaced, though its folder would allow it:
// the save ends with the I/O error "File access denied" and the file stays as it was.
TEST(CsvSaveRefused, ReadOnlyTargetIsAccessDenied)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = FilePath(dir, "locked.csv");
    const QByteArray old = "a;b\r\n1;2\r\n";
    WriteBytes(path, old);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    ResultCells cells;
    Fill(cells, 2, {{QByteArray("x"), QByteArray("y")}});

    CsvSave save({&cells, 1, 1, {0, 1}, {"a", "b"}, false}, path);
    ASSERT_TRUE(Finished(save));
    QString message;
    try {
        save.Written();
        ADD_FAILURE() << "the save reported success";
    } catch (const EInOutError& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, QStringLiteral("File access denied"));
    EXPECT_TRUE(ReadAll(path) == old);
    EXPECT_EQ(Mode(path), 0444u);
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("locked.csv")});
}

} // namespace

// The progress moves with the bytes written: a giant cell shows its own progress wherever it
// stands, alone in the file (not "50 %" once the names are written) or after a thousand small
// rows (not "99 %" for as long as it takes).
TEST(CsvSaveProgress, AGiantCellMovesItWhileItIsWritten)
{
    const QByteArray giant(96 << 20, 'x');
    struct Case {
        const char* what;
        int smallRows;
    } cases[] = {{"the giant cell alone", 0}, {"after 1,023 small rows", 1023}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        std::vector<TRow> rows;
        for (int r = 0; r < c.smallRows; ++r)
            rows.push_back({QByteArray::number(r)});
        rows.push_back({giant});
        ResultCells cells;
        Fill(cells, 1, rows);
        const auto count = static_cast<std::int32_t>(rows.size());
        CsvSave save({&cells, count, count, {0}, {"a"}, true}, FilePath(dir, "giant.csv"));
        int lowest = 100, between = 0;
        while (!save.WaitFor(std::chrono::milliseconds(1))) {
            const int p = save.Percent();
            if (p > 0)
                lowest = std::min(lowest, p);
            between += p >= 20 && p <= 80 ? 1 : 0;
        }
        EXPECT_TRUE(save.Written());
        EXPECT_EQ(save.Percent(), 100);
        EXPECT_LT(lowest, 20);
        EXPECT_GE(between, 5) << "the giant cell's bytes did not move the progress";
    }
}
