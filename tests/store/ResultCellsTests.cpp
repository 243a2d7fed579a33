// The cell store on its own: NULLs in every column, rows beyond the memory budget in the spill
// file, and memory given back to the system when a store is released.
#include "store/DiskWork.h"
#include "store/ResultCells.h"
#include "store/ResultRelease.h"
#include "store/StoreBudget.h"
#include "support/GTestQt.h"
#include "support/StoreLimits.h"

#include <QDate>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// One row as the tests give it: its cells' bytes, and which cells are NULL.
struct TRow {
    std::vector<QByteArray> Cells;
    std::vector<bool> Nulls;
};

std::vector<QByteArrayView> Views(const TRow& row)
{
    std::vector<QByteArrayView> views;
    // An empty cell that is no NULL has data, as the client library gives it: a view of no bytes.
    static const char kNone[] = "";
    for (std::size_t c = 0; c < row.Cells.size(); ++c)
        views.push_back(row.Nulls[c]             ? QByteArrayView()
                        : row.Cells[c].isEmpty() ? QByteArrayView(kNone, 0)
                                                 : QByteArrayView(row.Cells[c]));
    return views;
}

void ExpectRowsEqual(const ResultCells& cells, const std::vector<TRow>& rows)
{
    ASSERT_EQ(cells.Rows(), static_cast<std::int32_t>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto row = static_cast<std::int32_t>(r);
        const ResultCells::RowView view = cells.Row(row);
        for (std::size_t c = 0; c < rows[r].Cells.size(); ++c) {
            const auto column = static_cast<std::int32_t>(c);
            EXPECT_EQ(cells.IsNull(row, column), static_cast<bool>(rows[r].Nulls[c])) << "row " << r << " column " << c;
            const QByteArray expected = rows[r].Nulls[c] ? QByteArray() : rows[r].Cells[c];
            // Compared by size first: a failure must not print megabytes.
            ASSERT_EQ(cells.Cell(row, column).size(), expected.size()) << "row " << r << " column " << c;
            EXPECT_TRUE(cells.Cell(row, column) == expected) << "row " << r << " column " << c;
            EXPECT_TRUE(view.Cell(column) == expected) << "row " << r << " column " << c;
            EXPECT_EQ(view.Size(column), static_cast<std::uint32_t>(expected.size())) << "row " << r << " column " << c;
            EXPECT_EQ(view.IsNull(column), static_cast<bool>(rows[r].Nulls[c])) << "row " << r << " column " << c;
        }
    }
}

constexpr int kColumns = 21;

// Rows of 21 columns: a NULL in each single column, none, all, every other one, and the same
// patterns with a cell long enough that the row's cell ends are kept 32 bits wide.
std::vector<TRow> NullPatterns()
{
    std::vector<std::vector<bool>> patterns;
    for (int only = 0; only < kColumns; ++only) {
        std::vector<bool> p(kColumns, false);
        p[static_cast<std::size_t>(only)] = true;
        patterns.push_back(p);
    }
    patterns.push_back(std::vector<bool>(kColumns, false));
    patterns.push_back(std::vector<bool>(kColumns, true));
    std::vector<bool> odd(kColumns), even(kColumns), high(kColumns);
    for (int c = 0; c < kColumns; ++c) {
        odd[static_cast<std::size_t>(c)] = c % 2 == 1;
        even[static_cast<std::size_t>(c)] = c % 2 == 0;
        high[static_cast<std::size_t>(c)] = c >= 8; // all past the first byte of the bitmap
    }
    patterns.push_back(odd);
    patterns.push_back(even);
    patterns.push_back(high);

    std::vector<TRow> rows;
    for (int wide = 0; wide < 2; ++wide) {
        for (const std::vector<bool>& p : patterns) {
            TRow row;
            row.Nulls = p;
            for (int c = 0; c < kColumns; ++c) {
                QByteArray cell = QByteArray::number(rows.size()) + ':' + QByteArray::number(c);
                if (c == 3)
                    cell = QByteArray(); // an empty cell, not NULL unless the pattern says so
                if (wide && c == 20)
                    cell = QByteArray(70000, 'w');
                row.Cells.push_back(cell);
            }
            rows.push_back(row);
        }
    }
    return rows;
}

class StoreTest : public ::testing::Test {
protected:
    QTemporaryDir cache;
    // Spill files go to a folder of the test's own.
    ScopedEnv cacheHome{"XDG_CACHE_HOME", QFile::encodeName(cache.path())};
    QString SpillFolder() const { return cache.path() + QStringLiteral("/orvantis"); }
};

} // namespace

// Every column's NULL reads back as NULL and no other cell does, in memory and in the spill file
// alike, for rows whose cell ends are 16 and 32 bits wide.
TEST_F(StoreTest, NullsInEveryColumnReadBack)
{
    const std::vector<TRow> rows = NullPatterns();
    for (const std::size_t budget : {static_cast<std::size_t>(-1), std::size_t(0)}) {
        SCOPED_TRACE(budget == 0 ? "spilled" : "in memory");
        ResultCells cells;
        cells.Reset(kColumns, 0);
        cells.SetMemoryBudget(budget);
        for (const TRow& row : rows)
            cells.AppendRow(Views(row).data());
        EXPECT_EQ(cells.SpilledBytes() > 0, budget == 0);
        ExpectRowsEqual(cells, rows);
        // Placed by index into a store sized up front, last row first.
        ResultCells placed;
        placed.Reset(kColumns, static_cast<std::int32_t>(rows.size()));
        placed.SetMemoryBudget(budget);
        for (std::size_t r = rows.size(); r-- > 0;)
            placed.PutRow(static_cast<std::int32_t>(r), Views(rows[r]).data());
        ExpectRowsEqual(placed, rows);
    }
}

// Rows of every layout read back byte for byte, with every view of a row held at once: short
// rows with cells kept two characters to a byte (numbers, dates, times, exponents, odd and even
// lengths, the longest such cell) beside cells that only look like numbers, cells at the short
// row's size limit, rows of more columns than a short row has, and a row past 64 KB.
TEST_F(StoreTest, EveryRowLayoutReadsBackByteForByte)
{
    const QByteArray numbers[] = {
        "12", "-0.5", "123", "2024-01-31 23:59:59", "1.5e+20", "-838:59:59", "1 2", "+7", "0000000000",
        QByteArray(63, '9'),                  // the longest cell kept two to a byte
        QByteArray(64, '8'),                  // one character more: kept as it is
        "7", "e", "",                         // too short to gain anything
        "12a", "1E5", "12\xd0\x96", QByteArray("1\0" "2", 3), "\xff\x30", // not all number signs
        QByteArray(191, 'x'),                 // the longest cell of a short row
    };
    std::vector<TRow> rows;
    // Every cell in every column once, NULLs between.
    const int kinds = static_cast<int>(std::size(numbers));
    for (int shift = 0; shift < kinds; ++shift) {
        TRow row;
        for (int c = 0; c < kinds; ++c) {
            row.Cells.push_back(numbers[(c + shift) % kinds]);
            row.Nulls.push_back((c + shift) % 5 == 0);
        }
        rows.push_back(row);
    }
    auto widths = [](int columns, QByteArray last) {
        TRow row;
        for (int c = 0; c < columns; ++c) {
            row.Cells.push_back(c == columns - 1 ? last : QByteArray::number(c * 1001));
            row.Nulls.push_back(c == 1);
        }
        return row;
    };
    struct TShape {
        const char* name;
        std::vector<TRow> rows;
    };
    const TShape shapes[] = {
        {"short rows and cells that only look like numbers", rows},
        {"a cell one byte past the short row's limit", {widths(4, QByteArray(192, 'y')), widths(4, "5")}},
        {"32 columns", {widths(32, "2.5"), widths(32, QByteArray(70000, 'z'))}},
        {"33 columns", {widths(33, "2.5"), widths(33, QByteArray(70000, 'z'))}},
        {"a row past 64 KB", {widths(3, QByteArray(70000, 'z')), widths(3, "-1")}},
    };
    for (const TShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const auto columns = static_cast<std::int32_t>(shape.rows[0].Cells.size());
        for (const std::size_t budget : {static_cast<std::size_t>(-1), std::size_t(0)}) {
            SCOPED_TRACE(budget == 0 ? "spilled" : "in memory");
            ResultCells cells;
            cells.Reset(columns, 0);
            cells.SetMemoryBudget(budget);
            for (const TRow& row : shape.rows)
                cells.AppendRow(Views(row).data());
            ExpectRowsEqual(cells, shape.rows);
            for (std::size_t r = 0; r < shape.rows.size(); ++r) {
                const ResultCells::RowView view = cells.Row(static_cast<std::int32_t>(r));
                std::vector<QByteArrayView> held;
                for (std::int32_t c = 0; c < columns; ++c)
                    held.push_back(view.Cell(c));
                for (std::int32_t c = 0; c < columns; ++c) {
                    const auto i = static_cast<std::size_t>(c);
                    const QByteArray expected = shape.rows[r].Nulls[i] ? QByteArray() : shape.rows[r].Cells[i];
                    EXPECT_TRUE(held[i] == expected) << "row " << r << " column " << c << " read while others were";
                }
            }
        }
    }
}

// Numbers cost less than their text: a result of ids, amounts and dates takes less than its
// cells' own bytes, locators and each row's sizes included (the client library's own copy of a
// result takes twice its cells).
TEST_F(StoreTest, NumbersTakeLessThanTheirText)
{
    ResultCells cells;
    cells.Reset(3, 0);
    const std::int32_t rows = 500000;
    for (std::int32_t r = 0; r < rows; ++r) {
        const QByteArray id = QByteArray::number(r + 100000);
        const QByteArray amount = QByteArray::number((r % 100000) * 1.37, 'f', 2);
        const QByteArray day = QDate(2000, 1, 1).addDays(r % 9000).toString(Qt::ISODate).toLatin1();
        const QByteArrayView row[3] = {id, amount, day};
        cells.AppendRow(row);
    }
    EXPECT_EQ(cells.Cell(rows - 1, 2), QDate(2000, 1, 1).addDays((rows - 1) % 9000).toString(Qt::ISODate).toLatin1());
    EXPECT_LT(double(cells.HeldBytes()), 0.9 * double(cells.CellBytes()))
        << cells.HeldBytes() << " bytes held for " << cells.CellBytes() << " bytes of cells";
}

// Rows placed by index into a store sized up front may come to one group of rows from chunks
// far apart (here more than 63 chunks of big rows between two rows of the first group): every
// row still reads back, those placed before and after included.
TEST_F(StoreTest, RowsPlacedFarApartReadBack)
{
    ResultCells cells;
    const std::int32_t rows = 200;
    cells.Reset(2, rows);
    std::vector<TRow> expected(static_cast<std::size_t>(rows));
    auto put = [&](std::int32_t r, QByteArray second) {
        TRow row;
        row.Cells = {QByteArray::number(r), second};
        row.Nulls = {false, second.size() < 100 && r % 3 == 0};
        expected[static_cast<std::size_t>(r)] = row;
        cells.PutRow(r, Views(row).data());
    };
    for (std::int32_t r = 0; r < 10; ++r)
        put(r, "first " + QByteArray::number(r));
    for (std::int32_t r = 64; r < 64 + 70; ++r)
        put(r, QByteArray((std::size_t(1) << 20) + 1, char('a' + r % 26))); // a chunk each
    ASSERT_GT(cells.HeldBytes(), std::size_t(64 + 3) << 20);
    for (std::int32_t r = 10; r < 64; ++r)
        put(r, "late " + QByteArray::number(r));
    put(3, "again");
    for (std::int32_t r = 64 + 70; r < rows; ++r)
        put(r, QByteArray::number(r * 7));
    ExpectRowsEqual(cells, expected);
}

// Past its budget the store puts its chunks in a file that has no name: the rows read back byte
// for byte (empty cells, NULLs, a cell bigger than a chunk), the file is mapped in the cache
// folder while the store lives, nothing is left there by name, and releasing the store closes it.
TEST_F(StoreTest, RowsPastTheBudgetLiveInAnUnnamedFile)
{
    struct TCase {
        const char* name;
        std::size_t budget;
        bool someInMemory;
    };
    const TCase cases[] = {
        {"all in the file", 0, false},
        {"the first chunk in memory, the rest in the file", std::size_t(6) << 20, true},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<TRow> rows;
        for (int r = 0; r < 60000; ++r) {
            TRow row;
            row.Cells = {QByteArray::number(r), QByteArray(r % 50, 'a' + char(r % 26)), QByteArray(), "Привет " + QByteArray::number(r)};
            row.Nulls = {false, r % 7 == 0, r % 3 == 0, false};
            if (r == 31000)
                row.Cells[1] = QByteArray(5 << 20, 'B'); // larger than a chunk: one of its own
            rows.push_back(row);
        }
        {
            ResultCells cells;
            cells.Reset(4, 0);
            cells.SetMemoryBudget(test.budget);
            for (const TRow& row : rows)
                cells.AppendRow(Views(row).data());
            ExpectRowsEqual(cells, rows);
            EXPECT_GT(cells.SpilledBytes(), std::size_t(5) << 20);
            const std::size_t inMemory = cells.HeldBytes() - cells.SpilledBytes();
            // The locators are always in memory: a handful of blocks of 65 KB.
            EXPECT_EQ(inMemory > (std::size_t(2) << 20), test.someInMemory) << inMemory;
            EXPECT_GT(MappingsIn(SpillFolder()), 0);
            EXPECT_EQ(OpenFilesIn(SpillFolder()), 1);
            EXPECT_TRUE(QDir(SpillFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

            // A moved store reads the same and keeps the file.
            ResultCells moved = std::move(cells);
            ExpectRowsEqual(moved, rows);
            while (!moved.ReleaseSome(std::size_t(8) << 20)) {
            }
            EXPECT_EQ(moved.HeldBytes(), 0u);
            EXPECT_EQ(moved.SpilledBytes(), 0u);
        }
        EXPECT_EQ(MappingsIn(SpillFolder()), 0);
        // The file is cut and closed on the disk-work thread, never on the caller's.
        DiskWork::Drain();
        EXPECT_EQ(OpenFilesIn(SpillFolder()), 0);
    }
}

// A store's memory goes back to the system whole, however it is made up: several chunks
// released a budget at a time, and a single chunk bigger than the budget. Released directly or
// handed to ResultRelease, nothing is held after and the resident memory falls back.
TEST_F(StoreTest, ReleasedStoreGivesAllItsMemoryBack)
{
    struct TCase {
        const char* name;
        int rows;
        int cellBytes;
        std::size_t budget; // of the store's memory
        std::size_t releaseBudget;
        bool throughRelease; // handed to ResultRelease rather than released here
    };
    const TCase cases[] = {
        {"several chunks, a few at a time", 400, 200 * 1024, static_cast<std::size_t>(-1), std::size_t(12) << 20, false},
        {"one chunk bigger than the budget", 1, 72 << 20, static_cast<std::size_t>(-1), std::size_t(1) << 20, false},
        {"several chunks in the file", 400, 200 * 1024, 0, std::size_t(12) << 20, false},
        {"several chunks, through ResultRelease", 400, 200 * 1024, static_cast<std::size_t>(-1), 0, true},
        {"one big chunk, through ResultRelease", 1, 72 << 20, static_cast<std::size_t>(-1), 0, true},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        const QByteArray text(test.cellBytes, 'm');
        const std::size_t before = ResidentBytes();
        ResultCells cells;
        cells.Reset(2, 0);
        cells.SetMemoryBudget(test.budget);
        for (int r = 0; r < test.rows; ++r) {
            const QByteArray number = QByteArray::number(r);
            const QByteArrayView row[2] = {number, text};
            cells.AppendRow(row);
        }
        const std::size_t total = std::size_t(test.rows) * std::size_t(test.cellBytes);
        ASSERT_GE(cells.HeldBytes(), total);
        const std::size_t filled = ResidentBytes();
        // Rows in the file are written out and dropped behind the piece being filled.
        if (test.budget != 0) {
            ASSERT_GT(filled, before + total * 9 / 10) << "the rows were not resident";
        }
        if (test.throughRelease) {
            ResultRelease::Later(std::move(cells));
            EXPECT_EQ(cells.HeldBytes(), 0u) << "the caller's store is left empty";
            ASSERT_TRUE(QTest::qWaitFor([] { return ResultRelease::Pending() == 0; }, 10000));
        } else {
            int calls = 0;
            while (!cells.ReleaseSome(test.releaseBudget) && ++calls < 10000) {
            }
            EXPECT_LT(calls, 10000);
            EXPECT_EQ(cells.HeldBytes(), 0u);
            EXPECT_EQ(cells.Rows(), 0);
            EXPECT_EQ(cells.SpilledBytes(), 0u);
        }
        const std::size_t after = ResidentBytes();
        // What the rows took is given back, all but noise (the test's own allocations). Under
        // ThreadSanitizer the shadow memory of every page the rows touched stays resident, and
        // under AddressSanitizer about an eighth of the rows' size stays (its shadow, on this
        // machine's kernel also with the store's own code of before), so there only the store's
        // own count can tell.
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
        EXPECT_LT(after, before + total / 10) << "before " << before << ", filled " << filled << ", after " << after;
#else
        (void)after;
        (void)filled;
#endif
    }
}

// Rows that go to the file do not pile up in memory as dirty pages: each piece behind the one
// being filled is written out and dropped, so a store of many pieces keeps about two resident,
// and reads back whole from the file.
TEST_F(StoreTest, SpilledRowsAreWrittenOutAndDroppedAsTheyArrive)
{
    constexpr int kRows = 800;
    const QByteArray text(256 * 1024, 's');
    const std::size_t before = ResidentBytes();
    std::size_t highest = before;
    ResultCells cells;
    cells.Reset(2, 0);
    cells.SetMemoryBudget(0);
    for (int r = 0; r < kRows; ++r) {
        const QByteArray number = QByteArray::number(r);
        const QByteArrayView row[2] = {number, text};
        cells.AppendRow(row);
        if (r % 16 == 0)
            highest = std::max(highest, ResidentBytes());
    }
    const std::size_t total = std::size_t(kRows) * std::size_t(text.size());
    ASSERT_GE(cells.SpilledBytes(), total);
    // Under ThreadSanitizer the shadow memory of every page the rows touched stays resident.
#if !defined(__SANITIZE_THREAD__)
    EXPECT_LT(highest - before, std::size_t(112) << 20) << "of " << total << " bytes in the file";
#endif
    for (int r : {0, kRows / 2, kRows - 1}) {
        EXPECT_EQ(cells.Cell(r, 0), QByteArray::number(r));
        EXPECT_EQ(cells.Cell(r, 1), text);
    }
}

// Saying that rows were read through changes none of them, whether they lie in memory or in the
// spill file, for rows appended in order and placed out of order, and for ranges past either end.
TEST_F(StoreTest, RowsReadThroughReadBackAsTheyWere)
{
    std::vector<TRow> rows;
    for (int r = 0; r < 5000; ++r)
        rows.push_back({{QByteArray::number(r), QByteArray(3000 + r % 7, static_cast<char>('a' + r % 26))}, {false, r % 11 == 0}});
    const auto count = static_cast<std::int32_t>(rows.size());
    ResultCells appended, placed;
    for (ResultCells* cells : {&appended, &placed}) {
        cells->Reset(2, cells == &placed ? count : 0);
        // The first chunk or so in memory, the rest (about 12 MB) in the file.
        cells->SetMemoryBudget(std::size_t(6) << 20);
    }
    for (const TRow& row : rows)
        appended.AppendRow(Views(row).data());
    for (std::int32_t r = count; r-- > 0;)
        placed.PutRow(r, Views(rows[static_cast<std::size_t>(r)]).data());
    for (ResultCells* cells : {&appended, &placed}) {
        SCOPED_TRACE(cells == &placed ? "placed last row first" : "appended");
        ASSERT_GT(cells->SpilledBytes(), std::size_t(8) << 20);
        for (const auto& [begin, end] : std::vector<std::pair<std::int32_t, std::int32_t>>{
                 {0, count}, {-10, count + 10}, {count, 0}, {100, 101}, {1000, 3000}})
            cells->ReadThrough(begin, end);
        ExpectRowsEqual(*cells, rows);
    }
}

// One thread appends rows, in memory and then in the spill file, while another reads every row
// below the count published so far: each reads back whole and as written, never half a row, and
// no row moves while it is read (ThreadSanitizer runs this too).
TEST_F(StoreTest, RowsBelowThePublishedCountReadWholeWhileMoreArrive)
{
    constexpr int kRows = 300000;
    ResultCells cells;
    cells.Reset(3, 0);
    cells.SetMemoryBudget(std::size_t(8) << 20); // two chunks in memory, the rest in the file
    auto expected = [](int r, int c) {
        return c == 0 ? QByteArray::number(r) : QByteArray(r % 97 + c * 40, char('a' + (r + c) % 26));
    };
    std::thread writer([&] {
        for (int r = 0; r < kRows; ++r) {
            const QByteArray a = expected(r, 0), b = expected(r, 1), c = expected(r, 2);
            const QByteArrayView row[3] = {a, r % 5 == 0 ? QByteArrayView() : QByteArrayView(b), c};
            cells.AppendRow(row);
        }
    });
    int checked = 0;
    int bad = 0;
    for (int seen = 0; seen < kRows;) {
        const std::int32_t published = cells.Rows();
        // The newest rows and a spread of older ones, each time the count moves.
        for (std::int32_t r = seen; r < published; r += published - seen > 64 ? (published - seen) / 64 : 1) {
            const ResultCells::RowView row = cells.Row(r);
            const bool ok = row.Cell(0) == expected(r, 0) && row.Cell(2) == expected(r, 2) &&
                            cells.IsNull(r, 1) == (r % 5 == 0) && (r % 5 == 0 || row.Cell(1) == expected(r, 1));
            bad += !ok;
            ++checked;
        }
        if (published > 0) {
            const std::int32_t old = published / 3;
            bad += !(cells.Cell(old, 0) == expected(old, 0));
        }
        seen = published;
    }
    writer.join();
    EXPECT_EQ(bad, 0) << "of " << checked << " rows read while rows arrived";
    EXPECT_GT(checked, 1000);
    EXPECT_GT(cells.SpilledBytes(), 0u);
    EXPECT_EQ(cells.Rows(), kRows);
    for (int r : {0, kRows / 2, kRows - 1})
        EXPECT_EQ(cells.Cell(r, 2), expected(r, 2));
}

// A store taken over by another is left empty: no rows, no columns, nothing held.
TEST_F(StoreTest, AMovedFromStoreIsEmpty)
{
    ResultCells cells;
    cells.Reset(2, 0);
    const QByteArrayView row[2] = {"a", "b"};
    cells.AppendRow(row);
    ResultCells taken(std::move(cells));
    EXPECT_EQ(taken.Rows(), 1);
    EXPECT_EQ(taken.Cell(0, 1), QByteArrayView("b"));
    EXPECT_EQ(cells.Rows(), 0);
    EXPECT_EQ(cells.Columns(), 0);
    EXPECT_EQ(cells.HeldBytes(), 0u);
    EXPECT_TRUE(cells.Row(0).Cell(0).isNull());
}

// The budget rule, from what /proc and /sys would say: the room under the tightest cgroup limit
// (v1 or v2, the process's own group or one above it) or the memory available, whichever is less,
// minus half of it or 256 MB; the environment variable overrides it.
TEST(StoreBudgetRule, FollowsTheMemoryTheProgramMayUse)
{
    constexpr std::uint64_t MB = 1 << 20;
    const QByteArray v1Mount = "30 23 0:31 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";
    const QByteArray v2Mount = "31 23 0:32 / /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw\n";
    struct TCase {
        const char* name;
        QByteArray setting; // the environment variable; null: not set
        QByteArray mountinfo, cgroup;
        std::vector<std::pair<QByteArray, QByteArray>> files; // under the fake root
        QByteArray available;                                 // MemAvailable in kB; null: no meminfo
        std::size_t budget;
    };
    const TCase cases[] = {
        {"v1 limit of 768 MB, 100 MB used: half stays free", {}, v1Mount, "4:memory:/app\n",
         {{"/sys/fs/cgroup/memory/app/memory.limit_in_bytes", "805306368\n"},
          {"/sys/fs/cgroup/memory/app/memory.usage_in_bytes", "104857600\n"},
          {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "999999999999\n"}},
         "20000000", 334 * MB},
        {"v2 with no limit (max): the memory available, half kept", {}, v2Mount, "0::/user/app\n",
         {{"/sys/fs/cgroup/user/app/memory.max", "max\n"}, {"/sys/fs/cgroup/user/app/memory.current", "5000000\n"}},
         "8388608", 4096 * MB},
        {"v2, the group above is the tight one", {}, v2Mount, "0::/user/app\n",
         {{"/sys/fs/cgroup/user/app/memory.max", "4294967296\n"},
          {"/sys/fs/cgroup/user/app/memory.current", "0\n"},
          {"/sys/fs/cgroup/user/memory.max", "2147483648\n"},
          {"/sys/fs/cgroup/user/memory.current", "1073741824\n"}},
         "8388608", 512 * MB},
        {"a group seen at a mount's top (a namespace)", {},
         "30 23 0:31 /box/app /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n", "4:memory:/box/app\n",
         {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "1073741824\n"},
          {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "0\n"}},
         "8388608", 512 * MB},
        {"less available than the group's room", {}, v1Mount, "4:memory:/app\n",
         {{"/sys/fs/cgroup/memory/app/memory.limit_in_bytes", "8589934592\n"},
          {"/sys/fs/cgroup/memory/app/memory.usage_in_bytes", "0\n"}},
         "2097152", 1024 * MB},
        {"a little room: 256 MB stay free", {}, v1Mount, "4:memory:/app\n",
         {{"/sys/fs/cgroup/memory/app/memory.limit_in_bytes", "805306368\n"},
          {"/sys/fs/cgroup/memory/app/memory.usage_in_bytes", "268435456\n"}},
         "8388608", 256 * MB},
        {"used up to its limit: everything goes to the file", {}, v1Mount, "4:memory:/app\n",
         {{"/sys/fs/cgroup/memory/app/memory.limit_in_bytes", "805306368\n"},
          {"/sys/fs/cgroup/memory/app/memory.usage_in_bytes", "805306368\n"}},
         "8388608", 0},
        {"the variable overrides", "64", v1Mount, "4:memory:/app\n",
         {{"/sys/fs/cgroup/memory/app/memory.limit_in_bytes", "805306368\n"},
          {"/sys/fs/cgroup/memory/app/memory.usage_in_bytes", "0\n"}},
         "8388608", 64 * MB},
        {"the variable at 0", "0", {}, {}, {}, "8388608", 0},
        {"a variable that is no number is ignored", "lots", {}, {}, {}, "8388608", 4096 * MB},
        {"nothing known: no budget", {}, {}, {}, {}, {}, static_cast<std::size_t>(-1)},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        QTemporaryDir root;
        auto put = [&](const QByteArray& path, const QByteArray& text) {
            const QString full = root.path() + QString::fromLatin1(path);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(full).absolutePath()));
            QFile f(full);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        put("/proc/self/mountinfo", test.mountinfo);
        put("/proc/self/cgroup", test.cgroup);
        for (const auto& [path, text] : test.files)
            put(path, text);
        if (!test.available.isNull())
            put("/proc/meminfo", "MemTotal:       24683540 kB\nMemAvailable:   " + test.available + " kB\n");
        ScopedEnv setting(StoreBudget::kVariable, test.setting);
        EXPECT_EQ(StoreBudget::From(StoreBudget::Read(root.path())), test.budget);
    }
}

// The budget of the running process follows the variable, and without it stays within the
// memory the machine has.
TEST(StoreBudgetRule, ReadsTheRunningSystem)
{
    {
        ScopedEnv setting(StoreBudget::kVariable, "3");
        EXPECT_EQ(StoreBudget::Current(), std::size_t(3) << 20);
    }
    ScopedEnv setting(StoreBudget::kVariable, QByteArray());
    const StoreBudget::TFacts facts = StoreBudget::Read();
    ASSERT_TRUE(facts.Available.has_value()) << "/proc/meminfo has MemAvailable on any kernel this runs on";
    EXPECT_FALSE(facts.Setting.has_value());
    EXPECT_LT(StoreBudget::Current(), *facts.Available);
}
