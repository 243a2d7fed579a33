// The byte-level pieces under the result windows: UTF-8 decoding shared by screen and export,
// the compact cell store, and the CSV writer's quoting and block writes.
#include "platform/Codec.h"
#include "platform/CsvWriter.h"
#include "platform/Errors.h"
#include "support/GTestQt.h"
#include "support/TestFiles.h"
#include "store/ResultCells.h"
#include "store/ResultRelease.h"
#include <QCoreApplication>
#include <QTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Utf8Case {
    const char* name;
    QByteArray bytes;
    QString text;
};

const QString R = QString(QChar::ReplacementCharacter);

const std::vector<Utf8Case> kUtf8Cases = {
    {"ascii", "SELECT 1;", u"SELECT 1;"_qs},
    {"cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8", u"При"_qs},
    {"three_bytes", "\xE2\x82\xAC\xE2\x9C\x93", u"€✓"_qs},
    {"four_bytes", "a\xF0\x9F\x98\x80z", u"a😀z"_qs},
    {"lone_continuation", "a\x80z", "a" + R + "z"},
    {"overlong_two", "\xC0\x80", R + R},
    {"overlong_three", "\xE0\x80\x80", R + R + R},
    {"surrogate", "\xED\xA0\x80", R + R + R},
    {"above_max", "\xF4\x90\x80\x80", R + R + R + R},
    {"truncated_at_end", "ab\xE2\x82", "ab" + R},
    {"truncated_then_ascii", "\xF0\x9F\x98z", R + "z"},
    {"truncated_four_at_end", "\xF0\x9F\x98", R},
    {"truncated_three_then_cyrillic", "\xE2\x82\xD0\x96", R + u"Ж"_qs},
    {"bad_lead", "\xFF\xFE", R + R},
    {"ascii_run_after_invalid", "\xFF" "0123456789abcdef", R + "0123456789abcdef"},
    {"nul_kept", QByteArray("a\0b", 3), QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
};

class Utf8Decoding : public ::testing::TestWithParam<Utf8Case> {};

} // namespace

TEST_P(Utf8Decoding, ScreenAndExportAgree)
{
    const Utf8Case& c = GetParam();
    const QString shown = Codec::FromUtf8(c.bytes);
    EXPECT_EQ(shown, c.text);
    // Names, lists and error texts from the server are decoded alike.
    EXPECT_EQ(Codec::FromUtf8(c.bytes), c.text);
    EXPECT_EQ(Codec::FromServer(c.bytes, true), c.text);
    // The export writes exactly what the screen shows, in the system code page.
    std::string exported;
    Codec::AppendUtf8AsSystemCP(c.bytes, exported);
    EXPECT_EQ(QByteArray::fromStdString(exported), Codec::ToSystemCP(shown));
    // Converted in place into a buffer of the input's size (a guard byte after it stays put).
    QByteArray direct(c.bytes.size() + 1, '\x5A');
    const std::size_t written = Codec::Utf8ToSystemCP(c.bytes, direct.data());
    ASSERT_LE(written, static_cast<std::size_t>(c.bytes.size()));
    EXPECT_EQ(direct.back(), '\x5A');
    EXPECT_EQ(direct.left(static_cast<qsizetype>(written)), Codec::ToSystemCP(shown));
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Decoding, ::testing::ValuesIn(kUtf8Cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Utf8Export, UnmappableBecomesQuestionMark)
{
    std::string out = "x";
    Codec::AppendUtf8AsSystemCP("\xD0\x96\xE2\x82\xAC\xE2\x9C\x93\xF0\x9F\x98\x80", out);
    EXPECT_EQ(out, std::string("x\xC6\x88??"));
}

// ---- cell store ------------------------------------------------------------------------------

TEST(ResultCellsStore, UnplacedRowsAreEmptyAndPlacedRowsExact)
{
    ResultCells cells;
    cells.Reset(3, 4);
    const QByteArray big(70000, 'w'); // forces 32-bit offsets for its row
    const QByteArrayView row1[3] = {"a", "", "ccc"};
    const QByteArrayView row3[3] = {big, QByteArrayView(), "z"};
    cells.PutRow(1, row1);
    cells.PutRow(3, row3);
    EXPECT_EQ(cells.PlacedRows(), 2);
    EXPECT_FALSE(cells.IsPlaced(0));
    EXPECT_TRUE(cells.IsPlaced(1));
    EXPECT_FALSE(cells.IsPlaced(2));
    for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(cells.Cell(0, c).isEmpty());
        EXPECT_TRUE(cells.Cell(2, c).isEmpty());
    }
    EXPECT_EQ(cells.Cell(1, 0), "a");
    EXPECT_EQ(cells.Cell(1, 1), "");
    EXPECT_EQ(cells.Cell(1, 2), "ccc");
    EXPECT_EQ(cells.Cell(3, 0), big);
    EXPECT_EQ(cells.Cell(3, 1), "");
    EXPECT_EQ(cells.Cell(3, 2), "z");
    EXPECT_TRUE(cells.Cell(1, 3).isEmpty());
    EXPECT_TRUE(cells.Cell(4, 0).isEmpty());
    EXPECT_THROW(cells.PutRow(4, row1), ERangeError);
    EXPECT_THROW(cells.PutRow(-1, row1), ERangeError);
}

TEST(ResultCellsStore, ManyRowsAcrossChunksKeepTheirBytes)
{
    // Enough rows to fill several chunks, with a few rows bigger than a chunk in between.
    constexpr int kRows = 300000;
    ResultCells cells;
    cells.Reset(2, kRows);
    auto first = [](int r) { return QByteArray::number(r) + QByteArray(r % 97, 'x'); };
    auto second = [](int r) { return r % 100000 == 5 ? QByteArray(5 << 20, char('a' + r % 26)) : QByteArray::number(-r); };
    for (int r = kRows - 1; r >= 0; --r) { // any order: rows are placed by index
        const QByteArray a = first(r), b = second(r);
        const QByteArrayView row[2] = {a, b};
        cells.PutRow(r, row);
    }
    EXPECT_EQ(cells.PlacedRows(), kRows);
    for (int r = 0; r < kRows; ++r) {
        ASSERT_EQ(cells.Cell(r, 0), first(r)) << r;
        ASSERT_EQ(cells.Cell(r, 1), second(r)) << r;
    }
}

// A store of about `megabytes` MB in rows of one 2 MiB cell (a chunk of its own each), plus
// enough small rows for several locator blocks (and one ordinary chunk of 4 MiB).
ResultCells StoreOf(int megabytes)
{
    ResultCells cells;
    cells.Reset(1, 0);
    const QByteArray big(2 << 20, 'b');
    for (int i = 0; i < megabytes / 2; ++i) {
        const QByteArrayView row[1] = {big};
        cells.AppendRow(row);
    }
    for (int i = 0; i < 50000; ++i) {
        const QByteArray small = QByteArray::number(i);
        const QByteArrayView row[1] = {small};
        cells.AppendRow(row);
    }
    return cells;
}

TEST(ResultCellsStore, ReleasedAPieceAtATimeAndEmptyFromTheFirstPiece)
{
    ResultCells cells = StoreOf(24);
    const std::size_t held = cells.HeldBytes();
    ASSERT_GE(held, std::size_t(24) << 20);
    constexpr std::size_t budget = std::size_t(5) << 20; // two of the big rows' chunks
    int calls = 0;
    bool done = false;
    while (!done) {
        const std::size_t before = cells.HeldBytes();
        done = cells.ReleaseSome(budget);
        ++calls;
        EXPECT_LT(cells.HeldBytes(), before); // every call gives something back
        // At most the budget, unless a single piece is bigger (the 4 MiB chunk of small rows).
        EXPECT_LE(before - cells.HeldBytes(), std::max(budget, std::size_t(4) << 20)) << calls;
        // Nothing of the rows can be read once the release has begun.
        EXPECT_EQ(cells.Rows(), 0);
        EXPECT_EQ(cells.PlacedRows(), 0);
        EXPECT_TRUE(cells.Cell(0, 0).isEmpty());
        ASSERT_LT(calls, 1000);
    }
    EXPECT_EQ(cells.HeldBytes(), 0u);
    EXPECT_GE(calls, int(held / budget));
}

TEST(ResultRelease, ABigStoreIsFreedOverSeveralEventPassesASmallOneAtOnce)
{
    ResultRelease::Drain();
    ResultCells small = StoreOf(2);
    ResultRelease::Later(std::move(small));
    EXPECT_EQ(small.HeldBytes(), 0u);
    EXPECT_EQ(ResultRelease::Pending(), 0u);

    ResultCells big = StoreOf(100);
    ResultRelease::Later(std::move(big));
    EXPECT_EQ(big.HeldBytes(), 0u); // the caller's store is empty at once
    EXPECT_EQ(ResultRelease::Pending(), 1u);
    QCoreApplication::processEvents(); // one pass frees only a part
    EXPECT_EQ(ResultRelease::Pending(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([] { return ResultRelease::Pending() == 0; }, 5000));
}

// ---- CSV writer ------------------------------------------------------------------------------

struct CsvCase {
    const char* name;
    QByteArray cell;
    QByteArray written;
};

class CsvQuoting : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvQuoting, CellBetweenNeighbours)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("q.csv"));
    {
        CsvWriter w(path);
        w.SystemCPCell("L");
        w.SystemCPCell(GetParam().cell);
        w.SystemCPCell("R");
        w.EndLine();
        w.Close();
    }
    EXPECT_EQ(ReadAll(path), "L;" + GetParam().written + ";R\r\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvQuoting,
                         ::testing::Values(CsvCase{"plain", "abc def", "abc def"}, CsvCase{"empty", "", ""},
                                           CsvCase{"comma_is_plain", "a,b", "a,b"},
                                           CsvCase{"semicolon", "a;b", "\"a;b\""},
                                           CsvCase{"quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
                                           CsvCase{"only_quote", "\"", "\"\"\"\""},
                                           CsvCase{"cr", "a\rb", "\"a\rb\""}, CsvCase{"lf", "a\nb", "\"a\nb\""},
                                           CsvCase{"late_in_long_cell", QByteArray(21, 'x') + ";", "\"" + QByteArray(21, 'x') + ";\""},
                                           CsvCase{"mid_word", "0123456789;12345", "\"0123456789;12345\""},
                                           // Past the first 8-byte word, at each place in a later one.
                                           CsvCase{"cr_in_second_word", "01234567\r9", "\"01234567\r9\""},
                                           CsvCase{"lf_in_second_word", "0123456789abcde\n", "\"0123456789abcde\n\""},
                                           CsvCase{"quote_in_second_word", "01234567\"", "\"01234567\"\"\""},
                                           CsvCase{"cr_in_first_word_of_long", "0\r23456789abcdefgh", "\"0\r23456789abcdefgh\""},
                                           CsvCase{"lf_in_third_word", QByteArray(20, 'y') + "\n" + QByteArray(5, 'y'),
                                                   "\"" + QByteArray(20, 'y') + "\n" + QByteArray(5, 'y') + "\""},
                                           CsvCase{"quote_at_word_end", "0123456\"", "\"0123456\"\"\""},
                                           CsvCase{"long_plain", QByteArray(40, 'p'), QByteArray(40, 'p')},
                                           CsvCase{"cyrillic_bytes", "\xCF\xF0\xE8", "\xCF\xF0\xE8"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CsvWriterFile, Utf8CellsAreConvertedWhereverTheirHighBytesSit)
{
    // The scan reads cells a word at a time; a character in a short cell, across a word's
    // edge or in the last, partial word must still be found and converted.
    const std::vector<std::pair<QByteArray, QByteArray>> cells = {
        {"\xD0\x96", "\xC6"},
        {"abc\xD0\x96", "abc\xC6"},
        {"0123456\xD0\x96", "0123456\xC6"},       // across the first word's edge
        {"01234567\xD0\x96", "01234567\xC6"},     // in the partial last word
        {"0123456789abcdef", "0123456789abcdef"}, // plain, whole words
        {"\xD0\x96;x", "\"\xC6;x\""},            // needs quotes as well
        {QByteArray("a\0b", 3), QByteArray("a\0b", 3)},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("u.csv"));
    QByteArray expected;
    {
        CsvWriter w(path);
        for (const auto& [utf8, written] : cells) {
            w.SystemCPCell("L");
            w.Utf8Cell(utf8);
            w.EndLine();
            expected += "L;" + written + "\r\n";
        }
        w.Close();
    }
    EXPECT_EQ(ReadAll(path), expected);
}

TEST(CsvWriterFile, LargeOutputCrossesBlocksIntact)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    QByteArray expected;
    {
        CsvWriter w(path);
        for (int r = 0; r < 30000; ++r) {
            const QByteArray a = QByteArray::number(r);
            const QByteArray b = QByteArray(r % 50, 'q') + (r % 3 == 0 ? "\"" : "");
            w.SystemCPCell(a);
            w.SystemCPCell(b);
            w.Utf8Cell("\xD0\x96");
            w.EndLine();
            expected += a + ';' + (r % 3 == 0 ? '"' + QByteArray(r % 50, 'q') + "\"\"\"" : b) + ";\xC6\r\n";
        }
        // One cell bigger than the write block, with quotes near both ends.
        const QByteArray huge = '"' + QByteArray(3 << 20, 'h') + '"';
        w.SystemCPCell(huge);
        w.TextCell(u"Ж€✓");
        w.EndLine();
        expected += "\"\"\"" + QByteArray(3 << 20, 'h') + "\"\"\";\xC6\x88?\r\n";
        // UTF-8 cells that must be converted: two of 720,000 bytes (the second does not fit in
        // what is left of the block), then one bigger than the whole block.
        QByteArray utf8Cell;
        QByteArray cpCell;
        for (int i = 0; i < 120000; ++i) {
            utf8Cell += "\xD0\x96" "a" "\xD1\x8F" "b"; // "Жaяb"
            cpCell += "\xC6" "a\xFF" "b";
        }
        for (int k = 0; k < 2; ++k) {
            w.Utf8Cell(utf8Cell);
            w.EndLine();
            expected += cpCell + "\r\n";
        }
        const QByteArray hugeUtf8 = utf8Cell + utf8Cell + "\xF0\x9F\x98\x80";
        w.Utf8Cell(hugeUtf8);
        w.Utf8Cell("\xD0\x96;");
        w.EndLine();
        expected += cpCell + cpCell + "?;\"\xC6;\"\r\n";
        w.Close();
    }
    const QByteArray actual = ReadAll(path);
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected);
}

TEST(CsvWriterFile, FailuresNameTheCause)
{
    QTemporaryDir dir;
    EXPECT_THROW(CsvWriter(dir.filePath(QStringLiteral("missing/x.csv"))), EInOutError);
    try {
        CsvWriter w(QStringLiteral("/dev/full"));
        w.SystemCPCell("x");
        w.EndLine();
        w.Close();
        ADD_FAILURE() << "writing to /dev/full succeeded";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Disk full"));
    }
    const QString tooLong = dir.path() + QLatin1Char('/') + QString(260 - dir.path().size() - 1, QLatin1Char('n'));
    ASSERT_EQ(tooLong.size(), 260);
    try {
        CsvWriter w(tooLong);
        ADD_FAILURE() << "an over-long name was accepted";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid filename"));
    }
    EXPECT_FALSE(QFile::exists(tooLong));
}

// A line that would otherwise be empty (a single empty cell) is written as "", so a reader
// does not drop it; an empty cell among others needs nothing.
TEST(CsvWriterFile, ALoneEmptyCellIsWrittenAsTwoQuotes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("one.csv"));
    {
        CsvWriter w(path);
        for (const QByteArray& cell : {QByteArray("a"), QByteArray(), QByteArray(""), QByteArray("b")}) {
            w.SystemCPCell(cell);
            w.EndLine();
        }
        w.SystemCPCell("");
        w.SystemCPCell("");
        w.EndLine();
        w.Close();
    }
    EXPECT_EQ(ReadAll(path), QByteArray("a\r\n\"\"\r\n\"\"\r\nb\r\n;\r\n"));
}

// Nothing reaches the target before Close(); an abandoned writer leaves it as it was and no
// temporary file behind.
TEST(CsvWriterFile, TheTargetIsReplacedOnlyWhenComplete)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.csv"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write("old;file\r\n"), 10);
    }
    {
        CsvWriter w(path);
        w.SystemCPCell(QByteArray(3 << 20, 'n')); // past one block, so some of it was written
        w.EndLine();
        EXPECT_EQ(ReadAll(path), QByteArray("old;file\r\n"));
    }
    EXPECT_EQ(ReadAll(path), QByteArray("old;file\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.csv")});
    {
        CsvWriter w(path);
        w.SystemCPCell("new");
        w.EndLine();
        w.Close();
    }
    EXPECT_EQ(ReadAll(path), QByteArray("new\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.csv")});
}
