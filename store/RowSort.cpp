#include "store/RowSort.h"

#include "store/SortRunFile.h"
#include "platform/Codec.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <memory>

namespace {

// Rows keyed and sorted at a time. A run's order is kept as offsets from its first row, two
// bytes a row, so that with the merged order the sort holds six bytes a row.
constexpr std::int32_t kRunRows = 1 << 13;
static_assert(kRunRows <= 1 << 16);
// How often the stop flag is looked at, in rows.
constexpr std::int32_t kStopEvery = 4096;
// The buffers that read the runs back from their file, all together.
constexpr std::size_t kRunReadBytes = std::size_t(16) << 20;

// Where a key starts: NULL below every value.
constexpr char kNullKey = '\x00';
constexpr char kValueKey = '\x01';
// Numbers: negative, zero, positive; then text that was no number.
constexpr char kNegative = '\x10';
constexpr char kZero = '\x20';
constexpr char kPositive = '\x30';
constexpr char kNotANumber = '\x40';
// Ends a negative number's mirrored digits: above every digit, so that of two negative numbers
// with the same leading digits the one with more of them (the larger magnitude) comes first.
constexpr char kNegativeEnd = '\x7F';

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// An exact number as sign, position of its first significant digit, and its significant
// digits: "-0012.3400" is negative, 2, "1234". False for text that is no plain number.
bool AppendExactKey(QByteArrayView text, std::string& key)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    const qsizetype intBegin = i;
    while (i < n && IsDigit(text[i]))
        ++i;
    const qsizetype intEnd = i;
    qsizetype fracBegin = i, fracEnd = i;
    if (i < n && text[i] == '.') {
        fracBegin = ++i;
        while (i < n && IsDigit(text[i]))
            ++i;
        fracEnd = i;
    }
    if (i != n || (intEnd == intBegin && fracEnd == fracBegin))
        return false;
    qsizetype first = intBegin;
    while (first < intEnd && text[first] == '0')
        ++first;
    std::string digits(text.data() + first, static_cast<std::size_t>(intEnd - first));
    int exponent = static_cast<int>(intEnd - first);
    qsizetype fracFirst = fracBegin;
    if (digits.empty()) {
        while (fracFirst < fracEnd && text[fracFirst] == '0')
            ++fracFirst;
        exponent = -static_cast<int>(fracFirst - fracBegin);
    }
    digits.append(text.data() + fracFirst, static_cast<std::size_t>(fracEnd - fracFirst));
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    if (digits.empty()) {
        key += kZero;
        return true;
    }
    // A DECIMAL has at most 65 digits and an integer 20: the position fits a byte with room.
    exponent = std::clamp(exponent, -127, 127);
    const auto position = static_cast<unsigned char>(exponent + 128);
    if (!negative) {
        key += kPositive;
        key += static_cast<char>(position);
        key += digits;
        return true;
    }
    key += kNegative;
    key += static_cast<char>(255 - position);
    for (const char d : digits)
        key += static_cast<char>('9' - d + '0');
    key += kNegativeEnd;
    return true;
}

bool AppendFloatKey(QByteArrayView text, std::string& key)
{
    double value = 0;
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, value);
    if (parsed.ec != std::errc() || parsed.ptr != end)
        return false;
    if (value == 0)
        value = 0; // -0 is 0
    std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    bits = (bits >> 63) ? ~bits : bits | (std::uint64_t(1) << 63);
    key += kPositive;
    for (int shift = 56; shift >= 0; shift -= 8)
        key += static_cast<char>((bits >> shift) & 0xFF);
    return true;
}

// Keys as bytes, for every kind but text.
class ByteKeys {
public:
    using Key = std::string;
    explicit ByteKeys(TColumnKind kind) : fKind(kind) {}
    void Make(bool null, QByteArrayView cell, Key& key) const
    {
        key.clear();
        if (null) {
            key += kNullKey;
            return;
        }
        key += kValueKey;
        AppendValueKey(fKind, cell, key);
    }
    static bool Less(const Key& a, const Key& b) { return a < b; }

private:
    TColumnKind fKind;
};

// Text by the Russian collation, case-insensitively. A key takes long to work out and most
// columns repeat their values, so the keys of recent values are kept by their bytes.
class TextKeys {
public:
    using Key = std::optional<QCollatorSortKey>; // none: NULL
    explicit TextKeys(bool utf8) : fUtf8(utf8)
    {
        fCollator.setCaseSensitivity(Qt::CaseInsensitive);
        fCache = std::make_unique<Slot[]>(kSlots);
    }
    void Make(bool null, QByteArrayView bytes, Key& key)
    {
        if (null) {
            key.reset();
            return;
        }
        Slot& slot = fCache[qHash(bytes) & (kSlots - 1)];
        if (!slot.key || slot.bytes != bytes) {
            slot.bytes = bytes.toByteArray();
            slot.key = fCollator.sortKey(fUtf8 ? Codec::FromUtf8(bytes) : Codec::FromSystemCP(bytes));
        }
        key = slot.key;
    }
    static bool Less(const Key& a, const Key& b)
    {
        if (!a || !b)
            return !a && b;
        return a->compare(*b) < 0;
    }

private:
    static constexpr std::size_t kSlots = 4096;
    struct Slot {
        QByteArray bytes;
        std::optional<QCollatorSortKey> key;
    };
    bool fUtf8;
    QCollator fCollator{QLocale(QLocale::Russian, QLocale::Russia)};
    std::unique_ptr<Slot[]> fCache;
};

template <class Keys>
std::optional<std::vector<std::int32_t>> Sort(const ResultCells& cells, std::int32_t rows, std::int32_t column,
                                              Keys& keys, bool descending, const std::atomic<bool>& stop,
                                              std::atomic<int>& percent, TSortStats* stats)
{
    using Key = typename Keys::Key;
    auto before = [descending](const Key& a, const Key& b) {
        return descending ? Keys::Less(b, a) : Keys::Less(a, b);
    };
    auto stopped = [&stop] { return stop.load(std::memory_order_relaxed); };
    const std::int64_t work = 2 * static_cast<std::int64_t>(rows);
    auto report = [&](std::int64_t done) {
        percent.store(work > 0 ? static_cast<int>(100 * done / work) : 100, std::memory_order_relaxed);
    };
    auto storeKey = [&](std::int32_t row, Key& key) {
        const ResultCells::RowView view = cells.Row(row);
        keys.Make(view.IsNull(column), view.Cell(column), key);
    };

    // With rows in the spill file, the runs' cells go to a file of their own to be merged from;
    // without one (no folder takes it, the disk fills) the merge reads the store.
    std::unique_ptr<SortRunFile> runFile;
    if (rows > kRunRows && cells.SpilledBytes() > 0) {
        runFile = std::make_unique<SortRunFile>();
        if (!runFile->Open())
            runFile.reset();
    }

    // Each run sorted on its own; a stable sort keeps the server's order among equal keys.
    std::vector<std::uint16_t> runOrder(static_cast<std::size_t>(rows));
    std::vector<Key> runKeys;
    std::vector<std::int32_t> index;
    for (std::int32_t begin = 0; begin < rows; begin += kRunRows) {
        const std::int32_t count = std::min(kRunRows, rows - begin);
        runKeys.resize(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i) {
            if (i % kStopEvery == 0 && stopped())
                return std::nullopt;
            storeKey(begin + i, runKeys[static_cast<std::size_t>(i)]);
        }
        index.resize(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i)
            index[static_cast<std::size_t>(i)] = i;
        std::stable_sort(index.begin(), index.end(), [&](std::int32_t a, std::int32_t b) {
            return before(runKeys[static_cast<std::size_t>(a)], runKeys[static_cast<std::size_t>(b)]);
        });
        for (std::int32_t i = 0; i < count; ++i)
            runOrder[static_cast<std::size_t>(begin + i)] = static_cast<std::uint16_t>(index[static_cast<std::size_t>(i)]);
        // The run's rows were just read: their pages are still at hand.
        for (std::int32_t i = 0; runFile && i < count; ++i) {
            const ResultCells::RowView view = cells.Row(begin + index[static_cast<std::size_t>(i)]);
            if (!runFile->Add(view.IsNull(column), view.Cell(column)))
                runFile.reset();
        }
        if (runFile && !runFile->EndRun())
            runFile.reset();
        cells.ReadThrough(begin, begin + count);
        report(begin + count);
    }
    runKeys = {};
    index = {};
    // The store's row at place `at` of its run.
    auto rowAt = [&runOrder](std::int32_t at) {
        return (at & ~(kRunRows - 1)) + runOrder[static_cast<std::size_t>(at)];
    };
    if (rows <= kRunRows) {
        std::vector<std::int32_t> order(static_cast<std::size_t>(rows));
        for (std::int32_t i = 0; i < rows; ++i)
            order[static_cast<std::size_t>(i)] = rowAt(i);
        report(work);
        return order;
    }

    // The runs merged: the first of their heads wins, the lower row of equal keys (the runs
    // come in the server's order, so that keeps it). A head's key comes from the run's file,
    // read in order, or from the store where there is no file or reading it failed.
    std::vector<SortRunFile::Reader> readers;
    if (runFile)
        readers = runFile->Readers(kRunReadBytes);
    if (stats)
        stats->RunsFromFile = !readers.empty();
    struct Head {
        Key key;
        std::int32_t row;
        std::int32_t next;
        std::int32_t end;
        std::int32_t run;
    };
    bool null = false;
    QByteArray cell;
    auto headKey = [&](Head& head) {
        if (!readers.empty()) {
            SortRunFile::Reader& reader = readers[static_cast<std::size_t>(head.run)];
            if (reader.Next(null, cell))
                return keys.Make(null, cell, head.key);
            if (stats)
                stats->RunsFromFile = false;
        }
        storeKey(head.row, head.key);
    };
    std::vector<Head> heads;
    for (std::int32_t begin = 0; begin < rows; begin += kRunRows) {
        Head head{Key(), rowAt(begin), begin + 1, std::min(begin + kRunRows, rows), begin / kRunRows};
        headKey(head);
        heads.push_back(std::move(head));
    }
    // A heap of the heads, the first on top.
    auto later = [&](const Head& a, const Head& b) {
        if (before(b.key, a.key))
            return true;
        if (before(a.key, b.key))
            return false;
        return a.row > b.row;
    };
    std::make_heap(heads.begin(), heads.end(), later);
    std::vector<std::int32_t> merged(static_cast<std::size_t>(rows));
    for (std::int32_t out = 0; out < rows; ++out) {
        if (out % kStopEvery == 0) {
            if (stopped())
                return std::nullopt;
            report(static_cast<std::int64_t>(rows) + out);
        }
        std::pop_heap(heads.begin(), heads.end(), later);
        Head& first = heads.back();
        merged[static_cast<std::size_t>(out)] = first.row;
        if (first.next < first.end) {
            first.row = rowAt(first.next++);
            headKey(first);
            std::push_heap(heads.begin(), heads.end(), later);
        } else {
            heads.pop_back();
        }
    }
    report(work);
    return merged;
}

} // namespace

void AppendValueKey(TColumnKind kind, QByteArrayView cell, std::string& key)
{
    bool number = false;
    if (kind == TColumnKind::Integer || kind == TColumnKind::Decimal)
        number = AppendExactKey(cell, key);
    else if (kind == TColumnKind::Float)
        number = AppendFloatKey(cell, key);
    else {
        key.append(cell.data(), static_cast<std::size_t>(cell.size()));
        return;
    }
    if (!number) {
        key += kNotANumber;
        key.append(cell.data(), static_cast<std::size_t>(cell.size()));
    }
}

std::optional<std::vector<std::int32_t>> SortRows(const ResultCells& cells, std::int32_t rows,
                                                  const TSortRequest& request, const std::atomic<bool>& stop,
                                                  std::atomic<int>& percent, TSortStats* stats)
{
    rows = std::clamp(rows, std::int32_t(0), cells.Rows());
    if (stats)
        *stats = {};
    if (request.Kind == TColumnKind::Text) {
        TextKeys keys(request.Utf8);
        return Sort(cells, rows, request.Column, keys, request.Descending, stop, percent, stats);
    }
    ByteKeys keys(request.Kind);
    return Sort(cells, rows, request.Column, keys, request.Descending, stop, percent, stats);
}
