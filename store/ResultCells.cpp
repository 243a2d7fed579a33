#include "store/ResultCells.h"

#include "store/StoreShortage.h"

#include "platform/Errors.h"
#include "platform/SmallCopy.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include <sys/mman.h>

namespace {

constexpr std::size_t kChunkSize = std::size_t(4) << 20;

// A short row's size byte: up to kMaxPlain the cell's size in bytes, then the number of
// characters of a cell kept two to a byte, and last NULL.
constexpr unsigned kMaxPlain = 0xBF;
constexpr unsigned kPackedBase = kMaxPlain; // + the number of characters
constexpr unsigned kNullCell = 0xFF;
static_assert(kPackedBase + ResultCells::kMaxPacked == kNullCell - 1);

// The characters of numbers, dates and times, one nibble each.
constexpr char kSymbols[17] = "0123456789.-+:e ";

struct PackTables {
    std::uint8_t nibble[256]; // 0xFF: not one of the symbols
    char pair[256][2];        // a packed byte spelled out
};

constexpr PackTables MakeTables()
{
    PackTables t{};
    for (auto& n : t.nibble)
        n = 0xFF;
    for (int i = 0; i < 16; ++i)
        t.nibble[static_cast<unsigned char>(kSymbols[i])] = static_cast<std::uint8_t>(i);
    for (int b = 0; b < 256; ++b) {
        t.pair[b][0] = kSymbols[b >> 4];
        t.pair[b][1] = kSymbols[b & 15];
    }
    return t;
}

constexpr PackTables kTables = MakeTables();

// True when the cell is worth keeping two characters to a byte.
bool Packable(QByteArrayView cell)
{
    const qsizetype n = cell.size();
    if (n < 2 || n > ResultCells::kMaxPacked)
        return false;
    for (const char c : cell)
        if (kTables.nibble[static_cast<unsigned char>(c)] == 0xFF)
            return false;
    return true;
}

std::size_t PackedSize(std::size_t characters)
{
    return (characters + 1) / 2;
}

void Pack(char* to, QByteArrayView cell)
{
    const auto* from = reinterpret_cast<const unsigned char*>(cell.data());
    const std::size_t n = static_cast<std::size_t>(cell.size());
    std::size_t i = 0;
    for (; i + 1 < n; i += 2)
        *to++ = static_cast<char>(kTables.nibble[from[i]] << 4 | kTables.nibble[from[i + 1]]);
    if (i < n)
        *to = static_cast<char>(kTables.nibble[from[i]] << 4);
}

// The size a short row's cell takes in the store.
std::size_t ShortSize(unsigned code)
{
    if (code <= kMaxPlain)
        return code;
    return code == kNullCell ? 0 : PackedSize(code - kPackedBase);
}

} // namespace

std::uint32_t ResultCells::RowView::ShortCellSize(std::int32_t column) const
{
    const auto code = static_cast<unsigned char>(fHead[column]);
    if (code <= kMaxPlain)
        return code;
    return code == kNullCell ? 0 : code - kPackedBase;
}

QByteArrayView ResultCells::RowView::ShortCell(std::int32_t column) const
{
    const auto code = static_cast<unsigned char>(fHead[column]);
    const char* at = fText + fBegin[column];
    if (code <= kMaxPlain || code == kNullCell)
        return QByteArrayView(at, code == kNullCell ? 0 : static_cast<qsizetype>(code));
    const unsigned characters = code - kPackedBase;
    char* out = fDigits[column];
    const auto* packed = reinterpret_cast<const unsigned char*>(at);
    for (std::size_t i = 0; i < PackedSize(characters); ++i)
        std::memcpy(out + 2 * i, kTables.pair[packed[i]], 2);
    return QByteArrayView(out, static_cast<qsizetype>(characters));
}

ResultCells::ResultCells(ResultCells&& other) noexcept
{
    *this = std::move(other);
}

ResultCells& ResultCells::operator=(ResultCells&& other) noexcept
{
    if (this == &other)
        return *this;
    fColumns = std::exchange(other.fColumns, 0);
    fRows.store(other.fRows.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
    fPlaced.store(other.fPlaced.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
    fBudget = std::exchange(other.fBudget, static_cast<std::size_t>(-1));
    fMemoryBytes = std::exchange(other.fMemoryBytes, 0);
    fSpilledBytes = std::exchange(other.fSpilledBytes, 0);
    fCellBytes = std::exchange(other.fCellBytes, 0);
    fLocators = std::move(other.fLocators);
    fChunks = std::move(other.fChunks);
    fBlockStarts = std::move(other.fBlockStarts);
    fChunkStarts = std::move(other.fChunkStarts);
    fSpill = std::move(other.fSpill);
    other.fLocators.clear();
    other.fChunks.clear();
    return *this;
}

void ResultCells::Reset(std::int32_t columns, std::int32_t rows)
{
    if (columns < 0 || rows < 0)
        throw ERangeError();
    fRows.store(0, std::memory_order_relaxed);
    fPlaced.store(0, std::memory_order_relaxed);
    fChunks.clear();
    fLocators.clear();
    fSpill.reset();
    fMemoryBytes = 0;
    fSpilledBytes = 0;
    fCellBytes = 0;
    GrowLocators(static_cast<std::size_t>(rows));
    fColumns = columns;
    fRows.store(rows, std::memory_order_release);
}

std::size_t ResultCells::LocatorBytes() const
{
    return fLocators.size() * kBlockWords * sizeof(std::uint32_t);
}

std::size_t ResultCells::HeldBytes() const
{
    return LocatorBytes() + fMemoryBytes + fSpilledBytes;
}

bool ResultCells::ReleaseSome(std::size_t budget)
{
    fColumns = 0;
    fRows.store(0, std::memory_order_relaxed);
    fPlaced.store(0, std::memory_order_relaxed);
    // Giving memory back costs per piece as much as per byte (a call, a flush of the address
    // cache): a piece is charged as a megabyte at least, so a call never frees hundreds of the
    // small locator blocks at once.
    constexpr std::size_t minCharge = std::size_t(1) << 20;
    std::size_t charged = 0;
    auto fits = [&](std::size_t bytes) {
        const std::size_t charge = std::max(bytes, minCharge);
        if (charged != 0 && charged + charge > budget)
            return false;
        charged += charge;
        return true;
    };
    while (!fChunks.empty() && fits(fChunks.back().data.Size())) {
        Chunk& last = fChunks.back();
        const off_t fileOffset = last.fileOffset;
        (fileOffset >= 0 ? fSpilledBytes : fMemoryBytes) -= last.data.Size();
        fChunks.pop_back();
        // The file's chunks come in its order: the last one is at its end.
        if (fileOffset >= 0 && fSpill)
            fSpill->ShrinkTo(fileOffset);
    }
    constexpr std::size_t blockBytes = kBlockWords * sizeof(std::uint32_t);
    while (!fLocators.empty() && fits(blockBytes))
        fLocators.pop_back();
    if (fChunks.empty() && fLocators.empty()) {
        // The vectors' own arrays go too, so that an emptied store holds nothing at all.
        std::vector<Chunk>().swap(fChunks);
        std::vector<StoreMapping>().swap(fLocators);
        fBlockStarts = StoreMapping();
        fChunkStarts = StoreMapping();
        fSpill.reset();
        return true;
    }
    return false;
}

void ResultCells::GrowLocators(std::size_t rows)
{
    // New blocks start as "not placed", their groups without a chunk; a store filled by
    // appending overwrites each slot anyway.
    if (rows > 0 && !fBlockStarts) {
        fBlockStarts = StoreMapping::Anonymous(kMaxBlocks * sizeof(std::uint32_t*));
        if (!fBlockStarts)
            throw EStoreFull(TStoreShortage::Memory);
    }
    while (fLocators.size() * kLocatorBlock < rows) {
        if (fLocators.size() >= kMaxBlocks)
            throw ERangeError();
        StoreMapping block = StoreMapping::Anonymous(kBlockWords * sizeof(std::uint32_t));
        if (!block)
            throw EStoreFull(TStoreShortage::Memory);
        auto* first = reinterpret_cast<std::uint32_t*>(block.Data());
        static_assert(kNotPlaced == kNoChunk);
        std::fill(first, first + kBlockWords, kNotPlaced);
        fLocators.reserve(fLocators.size() + 1);
        reinterpret_cast<std::uint32_t**>(fBlockStarts.Data())[fLocators.size()] = first;
        fLocators.push_back(std::move(block));
    }
}

void ResultCells::AddChunk(std::size_t rowSize)
{
    if (fChunks.size() >= kMaxChunks)
        throw EStoreFull(TStoreShortage::Memory);
    if (!fChunkStarts) {
        fChunkStarts = StoreMapping::Anonymous(kMaxChunks * sizeof(ChunkStart));
        if (!fChunkStarts)
            throw EStoreFull(TStoreShortage::Memory);
    }
    // Left untouched: pages the rows never reach are never mapped in.
    const std::size_t size = rowSize > kChunkSize / 4 ? StoreMapping::WholePages(rowSize) : kChunkSize;
    fChunks.reserve(fChunks.size() + 1); // before anything is mapped: a refusal here leaves nothing behind
    Chunk chunk;
    // Checked once a chunk, so the rows themselves cost nothing more.
    const std::size_t inMemory = fMemoryBytes + 3 * LocatorBytes();
    const bool withinBudget = inMemory <= fBudget && size <= fBudget - inMemory;
    if (withinBudget)
        chunk.data = StoreMapping::Anonymous(size);
    if (!chunk.data) {
        if (!fSpill)
            fSpill = std::make_unique<SpillFile>();
        try {
            chunk.data = fSpill->Extend(size, chunk.fileOffset);
        } catch (const EStoreFull& full) {
            // Memory refused first: that is the shortage to name, whatever the file then said.
            throw EStoreFull(withinBudget ? TStoreShortage::Memory : full.Why());
        }
    }
    (chunk.fileOffset >= 0 ? fSpilledBytes : fMemoryBytes) += size;
    reinterpret_cast<ChunkStart*>(fChunkStarts.Data())[fChunks.size()] =
        ChunkStart{chunk.data.Data(), chunk.fileOffset >= 0 ? chunk.data.Size() : 0};
    fChunks.push_back(std::move(chunk));
}

char* ResultCells::Allocate(std::size_t size, Place& place)
{
    // A row starts within a chunk's first 4 MB, where its locator can point.
    if (fChunks.empty() || fChunks.back().used > kOffsetMask || fChunks.back().data.Size() - fChunks.back().used < size)
        AddChunk(size);
    Chunk& chunk = fChunks.back();
    place.chunk = fChunks.size() - 1;
    place.offset = static_cast<std::uint32_t>(chunk.used);
    chunk.used += size; // packed: sizes and offsets are read with memcpy, so rows need no alignment
    return chunk.data.Data() + place.offset;
}

ResultCells::Place ResultCells::PlaceRow(const QByteArrayView* cells, std::size_t& rowBytes)
{
    const std::size_t columns = static_cast<std::size_t>(fColumns);
    std::uint64_t total = 0;
    bool nulls = false;
    // A short row's size bytes, worked out on the way; none when a cell is too long for one.
    unsigned char codes[kShortColumns];
    bool fitsShort = fColumns <= kShortColumns;
    std::size_t shortBytes = columns;
    for (std::size_t c = 0; c < columns; ++c) {
        const QByteArrayView cell = cells[c];
        const auto size = static_cast<std::size_t>(cell.size());
        total += size;
        nulls |= cell.data() == nullptr;
        if (!fitsShort)
            continue;
        if (cell.data() == nullptr) {
            codes[c] = kNullCell;
        } else if (Packable(cell)) {
            codes[c] = static_cast<unsigned char>(kPackedBase + size);
            shortBytes += PackedSize(size);
        } else if (size <= kMaxPlain) {
            codes[c] = static_cast<unsigned char>(size);
            shortBytes += size;
        } else {
            fitsShort = false;
        }
    }
    if (total > std::numeric_limits<std::uint32_t>::max())
        throw ERangeError();
    fCellBytes += total;
    rowBytes = static_cast<std::size_t>(total);
    Place place;

    if (fitsShort) {
        char* start = Allocate(shortBytes, place);
        std::memcpy(start, codes, columns);
        char* text = start + columns;
        for (std::size_t c = 0; c < columns; ++c) {
            const unsigned code = codes[c];
            if (code <= kMaxPlain) {
                CopySmall(text, cells[c].data(), code);
                text += code;
            } else if (code != kNullCell) {
                Pack(text, cells[c]);
                text += PackedSize(code - kPackedBase);
            }
        }
        place.layout = kShort << kFormatShift;
        return place;
    }

    const bool wide = total > std::numeric_limits<std::uint16_t>::max();
    const std::size_t endsSize = columns * (wide ? 4 : 2);
    const std::size_t nullBytes = nulls ? (columns + 7) / 8 : 0;
    char* start = Allocate(endsSize + nullBytes + total, place);
    char* text = start + endsSize + nullBytes;
    if (nulls)
        std::memset(start + endsSize, 0, nullBytes);
    std::uint32_t end = 0;
    for (std::size_t c = 0; c < columns; ++c) {
        const std::size_t size = static_cast<std::size_t>(cells[c].size());
        CopySmall(text + end, cells[c].data(), size);
        end += static_cast<std::uint32_t>(size);
        if (wide) {
            std::memcpy(start + 4 * c, &end, 4);
        } else {
            const auto narrow = static_cast<std::uint16_t>(end);
            std::memcpy(start + 2 * c, &narrow, 2);
        }
        if (nulls && cells[c].data() == nullptr)
            start[endsSize + c / 8] = static_cast<char>(start[endsSize + c / 8] | (1 << (c % 8)));
    }
    place.layout = (wide ? kEnds32 : kEnds16) << kFormatShift | (nulls ? kHasNulls : 0);
    return place;
}

std::size_t ResultCells::StoredSize(std::uint32_t locator, const char* start) const
{
    const std::size_t columns = static_cast<std::size_t>(fColumns);
    const std::uint32_t format = (locator >> kFormatShift) & 3;
    if (format == kShort) {
        std::size_t size = columns;
        for (std::size_t c = 0; c < columns; ++c)
            size += ShortSize(static_cast<unsigned char>(start[c]));
        return size;
    }
    const std::size_t endWidth = format == kEnds32 ? 4 : 2;
    std::uint32_t last = 0;
    if (columns > 0) {
        if (endWidth == 4) {
            std::memcpy(&last, start + 4 * (columns - 1), 4);
        } else {
            std::uint16_t narrow;
            std::memcpy(&narrow, start + 2 * (columns - 1), 2);
            last = narrow;
        }
    }
    return columns * endWidth + ((locator & kHasNulls) ? (columns + 7) / 8 : 0) + last;
}

void ResultCells::Locate(std::int32_t row, const Place& place)
{
    std::uint32_t& group = GroupChunk(row);
    if (group == kNoChunk)
        group = static_cast<std::uint32_t>(place.chunk);
    // Appended rows are always near: each row adds at most one chunk, so a group's 64 rows lie
    // within 63 chunks of its first.
    const std::size_t step = place.chunk - group;
    if (place.chunk < group || step > kMaxChunkStep) {
        MoveGroupNear(row, place);
        return;
    }
    Locator(row) = place.offset | static_cast<std::uint32_t>(step) << kOffsetBits | place.layout;
}

void ResultCells::MoveGroupNear(std::int32_t row, const Place& place)
{
    // Rows placed by index may come to a group from chunks far apart. The group starts again
    // at the chunk of the row just placed (the last one), and its other rows are copied after
    // it: each copy adds at most one chunk, so they all lie within 63 chunks of the new first.
    struct Other {
        std::int32_t row;
        std::uint32_t locator;
        const char* start;
    };
    std::vector<Other> others;
    const std::int32_t first = row & ~static_cast<std::int32_t>(kMaxChunkStep);
    const std::int32_t end = std::min(first + static_cast<std::int32_t>(kMaxChunkStep) + 1, Rows());
    for (std::int32_t r = first; r < end; ++r)
        if (r != row && Locator(r) != kNotPlaced)
            others.push_back({r, Locator(r), RowStart(r, Locator(r))});
    GroupChunk(row) = static_cast<std::uint32_t>(place.chunk);
    Locator(row) = place.offset | place.layout;
    constexpr std::uint32_t kPosition = kOffsetMask | kMaxChunkStep << kOffsetBits;
    for (const Other& other : others) {
        const std::size_t size = StoredSize(other.locator, other.start);
        Place copy;
        std::memcpy(Allocate(size, copy), other.start, size);
        Locator(other.row) = copy.offset | static_cast<std::uint32_t>(copy.chunk - place.chunk) << kOffsetBits |
                             (other.locator & ~kPosition);
    }
}

std::size_t ResultCells::PutRow(std::int32_t row, const QByteArrayView* cells)
{
    if (row < 0 || row >= Rows())
        throw ERangeError();
    std::size_t total = 0;
    const Place place = PlaceRow(cells, total);
    const bool first = Locator(row) == kNotPlaced;
    Locate(row, place);
    if (first)
        fPlaced.fetch_add(1, std::memory_order_release);
    return total;
}

std::size_t ResultCells::AppendRow(const QByteArrayView* cells)
{
    // Only this thread changes the count: a relaxed read of its own writes.
    const std::int32_t rows = fRows.load(std::memory_order_relaxed);
    if (rows == std::numeric_limits<std::int32_t>::max())
        throw ERangeError();
    GrowLocators(static_cast<std::size_t>(rows) + 1);
    std::size_t total = 0;
    const Place place = PlaceRow(cells, total);
    Locate(rows, place);
    // The row's bytes and its locator are written: now readers may have it.
    fPlaced.fetch_add(1, std::memory_order_relaxed);
    fRows.store(rows + 1, std::memory_order_release);
    return total;
}

bool ResultCells::IsPlaced(std::int32_t row) const
{
    return row >= 0 && row < Rows() && Locator(row) != kNotPlaced;
}

const char* ResultCells::RowStart(std::int32_t row, std::uint32_t locator) const
{
    return StartOf(ChunkOf(row, locator)).data + (locator & kOffsetMask);
}

void ResultCells::ReadThrough(std::int32_t begin, std::int32_t end) const
{
    begin = std::max(begin, std::int32_t(0));
    end = std::min(end, Rows());
    if (begin >= end)
        return;
    // Rows in order fill the chunks in order: the chunks from the first row's up to the last
    // row's hold no row past `end`. Rows placed out of order give no such range, and nothing is
    // said of them.
    const std::uint32_t first = Locator(begin), last = Locator(end - 1);
    if (first == kNotPlaced || last == kNotPlaced)
        return;
    const std::size_t from = ChunkOf(begin, first);
    const std::size_t to = ChunkOf(end - 1, last);
    for (std::size_t chunk = from; chunk < to; ++chunk) {
        const ChunkStart& start = StartOf(chunk);
        // A kernel before 5.4 does not know the advice: the pages then go as they always did.
        if (start.fileBytes > 0)
            madvise(start.data, start.fileBytes, MADV_COLD);
    }
}

QByteArray ResultCells::Cell(std::int32_t row, std::int32_t column) const
{
    if (IsNull(row, column))
        return {};
    return Row(row).Cell(column).toByteArray();
}

ResultCells::RowView ResultCells::Row(std::int32_t row) const
{
    RowView view;
    if (row < 0 || row >= Rows())
        return view;
    const std::uint32_t locator = Locator(row);
    if (locator == kNotPlaced)
        return view;
    const std::size_t columns = static_cast<std::size_t>(fColumns);
    view.fFormat = (locator >> kFormatShift) & 3;
    view.fHead = RowStart(row, locator);
    view.fColumns = fColumns;
    if (view.fFormat == kShort) {
        std::uint16_t begin = 0;
        for (std::size_t c = 0; c < columns; ++c) {
            view.fBegin[c] = begin;
            begin = static_cast<std::uint16_t>(begin + ShortSize(static_cast<unsigned char>(view.fHead[c])));
        }
        view.fText = view.fHead + columns;
        return view;
    }
    const std::size_t nullBytes = (locator & kHasNulls) ? (columns + 7) / 8 : 0;
    const char* afterEnds = view.fHead + columns * (view.fFormat == kEnds32 ? 4 : 2);
    if (nullBytes > 0)
        view.fNulls = afterEnds;
    view.fText = afterEnds + nullBytes;
    return view;
}

bool ResultCells::IsNull(std::int32_t row, std::int32_t column) const
{
    if (row < 0 || row >= Rows() || column < 0 || column >= fColumns)
        return true;
    const std::uint32_t locator = Locator(row);
    if (locator == kNotPlaced)
        return true;
    const std::uint32_t format = (locator >> kFormatShift) & 3;
    const char* start = RowStart(row, locator);
    const std::size_t c = static_cast<std::size_t>(column);
    if (format == kShort)
        return static_cast<unsigned char>(start[c]) == kNullCell;
    if (!(locator & kHasNulls))
        return false;
    const char* bits = start + static_cast<std::size_t>(fColumns) * (format == kEnds32 ? 4 : 2);
    return (bits[c / 8] >> (c % 8)) & 1;
}
