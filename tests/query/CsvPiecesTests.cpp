// Cells bigger than the CSV writer's piece: converted and written a piece at a time, they must come
// out exactly as the whole cell converted at once, wherever a piece's edge falls; each piece is
// reported, and a stop between two leaves the target as it was.
#include "platform/Codec.h"
#include "platform/CsvWriter.h"
#include "support/GTestQt.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

constexpr std::size_t kPiece = CsvWriter::kPieceSize;

// Sequences that break, end early, or are longer than two bytes: the places where a careless cut
// would change what a cell says.
const std::vector<QByteArray> kAwkward = {
    "\xD0\x96",             // Ж
    "\xE2\x82\xAC",         // €
    "\xF0\x9F\x98\x80",     // outside the BMP: "?" in the code page
    "\xE2\x82" "A",         // broken off by ASCII
    "\xF0\x9F\x98\xD0\x96", // broken off by the next character's lead
    "\x80\x80\x80\x80\x80", // stray continuation bytes
    "\xED\xA0\x80",         // an encoded surrogate
    "\xC0\xAF\xFF",         // an overlong form and a byte that never leads
};

// The whole cell as the screen shows it, in the code page, quoted as the file format says.
QByteArray Expected(const QByteArray& utf8)
{
    QByteArray cp = Codec::ToSystemCP(Codec::FromUtf8(utf8));
    if (cp.contains(';') || cp.contains('"') || cp.contains('\r') || cp.contains('\n'))
        return '"' + cp.replace("\"", "\"\"") + '"';
    return cp;
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// Every cut the writer may choose splits the bytes into two parts that decode, one after the
// other, to what the whole decodes to; it is never more than three bytes before where it was asked.
TEST(Utf8Cut, DecodingThePartsGivesTheWhole)
{
    std::vector<QByteArray> samples;
    QByteArray all = "x";
    for (const QByteArray& s : kAwkward) {
        samples.push_back(s);
        samples.push_back("ab" + s + s + "c");
        all += s;
    }
    samples.push_back(all);
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int n = 0; n < 300; ++n) {
        QByteArray s;
        while (s.size() < 48)
            s += (byte(random) % 3 == 0) ? kAwkward[std::size_t(byte(random)) % kAwkward.size()] : QByteArray(1, char(byte(random)));
        samples.push_back(s);
    }
    for (const QByteArray& s : samples) {
        const QString whole = Codec::FromUtf8(s);
        for (std::size_t at = 0; at <= std::size_t(s.size()); ++at) {
            const std::size_t cut = Codec::Utf8CutBefore(s, at);
            ASSERT_LE(cut, at);
            ASSERT_GE(cut + 3, at);
            const QString parts = Codec::FromUtf8(QByteArrayView(s).first(qsizetype(cut))) +
                                  Codec::FromUtf8(QByteArrayView(s).sliced(qsizetype(cut)));
            ASSERT_EQ(parts, whole) << s.toHex().toStdString() << " cut at " << cut << " for " << at;
        }
    }
}

// Each awkward sequence put across the first piece's edge at every offset, in cells that need
// quotes and cells that do not: the file holds each cell as if converted whole.
TEST(CsvWriterPieces, BigUtf8CellsAreWrittenAsIfConvertedWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    QByteArray expected;
    const QByteArray letters = QByteArray("\xD1\x8F").repeated(qsizetype(kPiece) / 2); // я
    {
        CsvWriter w(path);
        for (const QByteArray& awkward : kAwkward) {
            for (std::size_t offset = 0; offset <= 3; ++offset) {
                for (bool quoted : {false, true}) {
                    // Two-byte letters up to the sequence, which starts `offset` bytes before the
                    // edge, so that the edge falls inside it or just before it.
                    const qsizetype before = qsizetype(kPiece - offset);
                    QByteArray cell = QByteArray(before % 2, 'a') + letters.left(before - before % 2);
                    cell += awkward;
                    cell += QByteArray(97, 'c');
                    if (quoted)
                        cell += "say \"hi\";\r\n";
                    w.SystemCPCell("L");
                    w.Utf8Cell(cell);
                    w.EndLine();
                    expected += "L;" + Expected(cell) + "\r\n";
                }
            }
        }
        w.Close();
    }
    const QByteArray actual = ReadAll(path);
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected);
}

// A cell already in the code page, with quotes on both sides of each piece's edge.
TEST(CsvWriterPieces, QuotesAcrossPieceEdgesAreDoubled)
{
    QByteArray cell(qsizetype(3 * kPiece + 5), '\xE6');
    for (std::size_t edge : {kPiece, 2 * kPiece, 3 * kPiece})
        for (std::size_t at : {edge - 1, edge, edge + 1})
            cell[qsizetype(at)] = '"';
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quotes.csv"));
    {
        CsvWriter w(path);
        w.SystemCPCell(cell);
        w.SystemCPCell("z");
        w.EndLine();
        w.Close();
    }
    QByteArray doubled = cell;
    EXPECT_TRUE(ReadAll(path) == '"' + doubled.replace("\"", "\"\"") + "\";z\r\n");
}

struct PieceCase {
    const char* name;
    QByteArray cell;
    bool utf8;
};

class CsvWriterPieceReports : public ::testing::TestWithParam<PieceCase> {};

// The bytes reported add up to the cell, a piece at a time.
TEST_P(CsvWriterPieceReports, AddUpToTheCell)
{
    QTemporaryDir dir;
    std::vector<std::size_t> reports;
    {
        CsvWriter w(dir.filePath(QStringLiteral("r.csv")), [&](std::size_t bytes) { reports.push_back(bytes); });
        GetParam().utf8 ? w.Utf8Cell(GetParam().cell) : w.SystemCPCell(GetParam().cell);
        w.EndLine();
        w.Close();
    }
    std::size_t total = 0;
    int pieces = 0;
    for (std::size_t bytes : reports) {
        EXPECT_LE(bytes, kPiece);
        total += bytes;
        pieces += bytes > 0;
    }
    EXPECT_EQ(total, std::size_t(GetParam().cell.size()));
    EXPECT_GE(pieces, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cells, CsvWriterPieceReports,
    ::testing::Values(PieceCase{"plain_code_page", QByteArray(qsizetype(3 * kPiece), 'p'), false},
                      PieceCase{"quoted_code_page", QByteArray(qsizetype(3 * kPiece), 'q') + ';', false},
                      PieceCase{"plain_ascii_utf8", QByteArray(qsizetype(3 * kPiece), 'a'), true},
                      PieceCase{"converted_utf8", QByteArray(qsizetype(3 * kPiece), 'a') + "\xD0\x96", true},
                      PieceCase{"quoted_utf8", QByteArray(qsizetype(3 * kPiece), 'a') + "\xD0\x96;", true}),
    [](const auto& p) { return std::string(p.param.name); });

// Whatever the report raises ends the write between two pieces, and the target is left as it was,
// with nothing beside it.
TEST(CsvWriterPieces, AStopBetweenPiecesLeavesTheTargetAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.csv"));
    WriteBytes(path, "old;file\r\n");
    struct Stop {};
    int pieces = 0;
    const QByteArray cell = QByteArray(qsizetype(4 * kPiece), '\xD0') + "x"; // not valid UTF-8, converted all the same
    bool stopped = false;
    try {
        CsvWriter w(path, [&](std::size_t bytes) {
            if (bytes > 0 && ++pieces == 2)
                throw Stop{};
        });
        w.Utf8Cell(cell);
        w.EndLine();
        w.Close();
    } catch (const Stop&) {
        stopped = true;
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(pieces, 2);
    EXPECT_EQ(ReadAll(path), QByteArray("old;file\r\n"));
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("kept.csv")});
}
