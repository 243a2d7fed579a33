// A result's rows ordered by one column, on the store alone: each kind of column compares as its
// values do (numbers exactly, whatever their length; text by the Russian rules, whatever the
// case), NULL below every value, ties in the server's order, and results of many runs merged.
#include "store/RowSort.h"
#include "platform/Codec.h"
#include "support/GTestQt.h"
#include "support/StoreLimits.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// A column's cells in the server's order; nullopt stands for NULL.
using Column = std::vector<std::optional<QByteArray>>;

ResultCells StoreOf(const Column& column, std::size_t budget = static_cast<std::size_t>(-1))
{
    ResultCells cells;
    cells.Reset(2, 0);
    cells.SetMemoryBudget(budget);
    for (std::size_t r = 0; r < column.size(); ++r) {
        const QByteArray number = QByteArray::number(static_cast<qulonglong>(r));
        const QByteArrayView row[2] = {number, column[r] ? QByteArrayView(*column[r]) : QByteArrayView()};
        cells.AppendRow(row);
    }
    return cells;
}

std::vector<std::int32_t> Sorted(const ResultCells& cells, TColumnKind kind, bool descending, bool utf8 = true,
                                 TSortStats* stats = nullptr)
{
    std::atomic<bool> stop{false};
    std::atomic<int> percent{0};
    const auto order = SortRows(cells, cells.Rows(), {1, kind, utf8, descending}, stop, percent, stats);
    EXPECT_TRUE(order.has_value());
    EXPECT_EQ(percent.load(), 100);
    return order.value_or(std::vector<std::int32_t>());
}

struct TOrderCase {
    const char* name;
    TColumnKind kind;
    Column cells;
    // The rows ascending; descending is the reverse, except that equal values keep the server's
    // order both ways.
    std::vector<std::int32_t> ascending;
    std::vector<std::int32_t> descending;
};

class RowOrder : public ::testing::TestWithParam<TOrderCase> {};

} // namespace

TEST_P(RowOrder, FollowsTheColumnsKind)
{
    const TOrderCase& test = GetParam();
    const ResultCells cells = StoreOf(test.cells);
    EXPECT_EQ(Sorted(cells, test.kind, false), test.ascending);
    EXPECT_EQ(Sorted(cells, test.kind, true), test.descending);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RowOrder,
    ::testing::Values(
        TOrderCase{"integers_of_any_size_and_sign",
                   TColumnKind::Integer,
                   {"10", "-3", "0", "18446744073709551615", "-9223372036854775808", "2", std::nullopt, "-10", "2",
                    "18446744073709551614"},
                   {6, 4, 7, 1, 2, 5, 8, 0, 9, 3},
                   {3, 9, 0, 5, 8, 2, 1, 7, 4, 6}},
        // Values a double cannot tell apart, and the same value written with other zeros.
        TOrderCase{"decimal_exact",
                   TColumnKind::Decimal,
                   {"0.1000000001", "0.1000000000", "-0.1000000001", "-0.1000000000",
                    "12345678901234567890.0000000001", "12345678901234567890.0000000000", "0.0000000000", "100.5",
                    "99.99", "100.50", "-100.5", std::nullopt, "-0.00"},
                   {11, 10, 2, 3, 6, 12, 1, 0, 8, 7, 9, 5, 4},
                   {4, 5, 7, 9, 8, 0, 1, 6, 12, 3, 2, 10, 11}},
        TOrderCase{"floating_point_by_value",
                   TColumnKind::Float,
                   {"1e20", "-1.5", "3.25", "1e-7", "-0", "0", "9.999999999999999e19", std::nullopt, "-1e-300"},
                   {7, 1, 8, 4, 5, 3, 2, 6, 0},
                   {0, 6, 2, 3, 4, 5, 8, 1, 7}},
        TOrderCase{"dates_and_times_by_text",
                   TColumnKind::Temporal,
                   {"2024-01-31 10:00:00", "2023-12-31 23:59:59", "2024-01-01 00:00:00", std::nullopt,
                    "2024-01-31 09:59:59"},
                   {3, 1, 2, 4, 0},
                   {0, 4, 2, 1, 3}},
        TOrderCase{"binary_by_bytes",
                   TColumnKind::Binary,
                   {QByteArray("\x00\x01", 2), "\xff", QByteArray("\x00", 1), "a", "A", std::nullopt},
                   {5, 2, 0, 4, 3, 1},
                   {1, 3, 4, 0, 2, 5}},
        // Case does not count: "apple" and "APPLE" are equal and keep their order both ways. Ё is
        // Е with a mark, which counts only between words otherwise equal; Cyrillic comes first.
        TOrderCase{"text_by_the_russian_rules_whatever_the_case",
                   TColumnKind::Text,
                   {"яблоко", "Апельсин", "банан", "apple", "Banana", "APPLE", std::nullopt, "ёж", "Ель", "абрикос"},
                   {6, 9, 1, 2, 7, 8, 0, 3, 5, 4},
                   {4, 3, 5, 0, 8, 7, 2, 1, 9, 6}}),
    [](const auto& p) { return std::string(p.param.name); });

// The system code page's text orders as the same text in UTF-8.
TEST(RowOrderText, TheSystemCodePageOrdersAsUtf8)
{
    const Column utf8 = {"яблоко", "Апельсин", "банан", "ёж"};
    Column cp1251;
    for (const auto& cell : utf8)
        cp1251.push_back(Codec::ToSystemCP(QString::fromUtf8(*cell)));
    EXPECT_EQ(Sorted(StoreOf(cp1251), TColumnKind::Text, false, false), Sorted(StoreOf(utf8), TColumnKind::Text, false));
}

// Results of many runs, in memory and spilled (merged from the runs' file): the merge gives what a
// stable sort of the whole gives, with ties (a hundred values over 200,000 rows) in the server's
// order.
TEST(RowOrderMerge, ManyRunsGiveTheStableOrderOfTheWhole)
{
    QTemporaryDir cache;
    ScopedEnv cacheHome{"XDG_CACHE_HOME", QFile::encodeName(cache.path())};
    std::mt19937 random(7);
    Column column;
    std::vector<std::int64_t> values;
    constexpr int kRows = 200000;
    for (int r = 0; r < kRows; ++r) {
        const std::int64_t v = static_cast<std::int64_t>(random() % 100) - 50;
        values.push_back(v);
        column.push_back(r % 1000 == 0 ? std::optional<QByteArray>() : QByteArray::number(static_cast<qlonglong>(v)));
    }
    std::vector<std::int32_t> expected(kRows);
    for (int r = 0; r < kRows; ++r)
        expected[static_cast<std::size_t>(r)] = r;
    auto key = [&](std::int32_t r) {
        return column[static_cast<std::size_t>(r)] ? values[static_cast<std::size_t>(r)] : INT64_MIN;
    };
    std::stable_sort(expected.begin(), expected.end(), [&](std::int32_t a, std::int32_t b) { return key(a) < key(b); });
    std::vector<std::int32_t> descending(kRows);
    for (int r = 0; r < kRows; ++r)
        descending[static_cast<std::size_t>(r)] = r;
    std::stable_sort(descending.begin(), descending.end(), [&](std::int32_t a, std::int32_t b) { return key(a) > key(b); });
    for (const std::size_t budget : {static_cast<std::size_t>(-1), std::size_t(0)}) {
        SCOPED_TRACE(budget == 0 ? "spilled" : "in memory");
        const ResultCells cells = StoreOf(column, budget);
        EXPECT_EQ(cells.SpilledBytes() > 0, budget == 0);
        TSortStats stats;
        EXPECT_TRUE(Sorted(cells, TColumnKind::Integer, false, true, &stats) == expected);
        EXPECT_EQ(stats.RunsFromFile, budget == 0);
        EXPECT_TRUE(Sorted(cells, TColumnKind::Integer, true) == descending);
    }
}

// Text through the runs' file: cells longer than a run's read buffer, empty cells and NULLs, the
// same order as merged from memory; and where no folder takes the runs' file, the merge reads
// the store and still gives it.
TEST(RowOrderMerge, RunsReadBackFromTheirFileWholeOrFromTheStore)
{
    QTemporaryDir cache;
    ScopedEnv cacheHome{"XDG_CACHE_HOME", QFile::encodeName(cache.path())};
    std::mt19937 random(11);
    const QStringList words = {QStringLiteral("ёлка"), QStringLiteral("Ель"), QStringLiteral("apple"),
                               QStringLiteral("Яблоко"), QStringLiteral("банан")};
    Column column;
    for (int r = 0; r < 60000; ++r) {
        const auto pick = random() % 100;
        if (pick == 0)
            column.push_back(std::nullopt);
        else if (pick == 1)
            column.push_back(QByteArray(""));
        else if (pick == 2) // past a run reader's 16 KB buffer
            column.push_back(words[random() % 5].toUtf8().repeated(int(5000 + random() % 5000)));
        else
            column.push_back((words[random() % 5] + QString::number(random() % 50)).toUtf8());
    }
    const std::vector<std::int32_t> fromMemory = Sorted(StoreOf(column), TColumnKind::Text, false);
    const ResultCells spilled = StoreOf(column, 0);
    ASSERT_GT(spilled.SpilledBytes(), 0u);
    TSortStats stats;
    EXPECT_TRUE(Sorted(spilled, TColumnKind::Text, false, true, &stats) == fromMemory);
    EXPECT_TRUE(stats.RunsFromFile);

    // A file where the folders should be: neither the cache folder nor the temporary one takes a file.
    QFile blocker(cache.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    const QByteArray nowhere = QFile::encodeName(blocker.fileName());
    ScopedEnv noCache{"XDG_CACHE_HOME", nowhere};
    ScopedEnv noTemp{"TMPDIR", nowhere};
    EXPECT_TRUE(Sorted(spilled, TColumnKind::Text, false, true, &stats) == fromMemory);
    EXPECT_FALSE(stats.RunsFromFile);
}

// A sort told to stop gives nothing, and a sort of part of the rows orders that part only.
TEST(RowOrderStop, AStoppedSortGivesNothing)
{
    Column column;
    for (int r = 0; r < 100000; ++r)
        column.push_back(QByteArray::number(100000 - r));
    const ResultCells cells = StoreOf(column);
    std::atomic<bool> stop{true};
    std::atomic<int> percent{0};
    EXPECT_FALSE(SortRows(cells, cells.Rows(), {1, TColumnKind::Integer, true, false}, stop, percent).has_value());
    stop = false;
    const auto part = SortRows(cells, 3, {1, TColumnKind::Integer, true, false}, stop, percent);
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(*part, std::vector<std::int32_t>({2, 1, 0}));
}
