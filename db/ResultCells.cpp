/*
 * Stores a result's rows as packed bytes in large mapped chunks and finds each one again through a
 * 64-bit locator. AppendRow and PutRow both go through Place, which lays a row out in space that
 * Allocate takes from the last chunk, and AddChunk decides whether a new chunk lives in memory or
 * in the spill file. Reads take the reverse path, from the published row count to the locator,
 * then through the chunk directory to the bytes. The row count is raised only after all that a
 * reader follows has been written.
 */
#include "db/ResultCells.h"

#include "db/StoreShortage.h"

#include "platform/Errors.h"
#include "platform/SmallCopy.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr std::size_t kChunkSize = std::size_t(4) << 20;

} // namespace

ResultCells::ResultCells(ResultCells&& other) noexcept
{
    *this = std::move(other);
}

// Both stores must be free of other users, since the fields move one after another. The source is
// left with no budget limit and no rows, ready for a new Reset.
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

// The row count drops to zero before anything is freed and is set again last, so a refusal by
// GrowLocators leaves a store of no rows. The budget and both directories are kept for reuse.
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

// Blocks count whole: a single row already costs 16384 locators of 8 bytes, which is 131072 bytes.
std::size_t ResultCells::LocatorBytes() const
{
    return fLocators.size() * kLocatorBlock * sizeof(std::uint64_t);
}

// Chunks count at their full mapped size, filled or not. The two directories are left out.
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
    // The test on `charged` lets the first piece through whatever its size, so each call makes
    // progress. With a budget of 8 MiB a call frees two 4 MiB chunks, or eight locator blocks
    // charged at 1 MiB each.
    auto fits = [&](std::size_t bytes) {
        const std::size_t charge = std::max(bytes, minCharge);
        if (charged != 0 && charged + charge > budget)
            return false;
        charged += charge;
        return true;
    };
    while (!fChunks.empty() && fits(fChunks.back().data.Size())) {
        Chunk& last = fChunks.back();
        // Copied out because `last` dangles after pop_back, while the file can be shortened only
        // once the chunk mapped over its end is gone.
        const off_t fileOffset = last.fileOffset;
        (fileOffset >= 0 ? fSpilledBytes : fMemoryBytes) -= last.data.Size();
        fChunks.pop_back();
        // The file's chunks come in its order: the last one is at its end.
        if (fileOffset >= 0 && fSpill)
            fSpill->ShrinkTo(fileOffset);
    }
    constexpr std::size_t blockBytes = kLocatorBlock * sizeof(std::uint64_t);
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
    // New blocks start as "not placed"; a store filled by appending overwrites each slot anyway.
    if (rows > 0 && !fBlockStarts) {
        fBlockStarts = StoreMapping::Anonymous(kMaxBlocks * sizeof(std::uint64_t*));
        if (!fBlockStarts)
            throw EStoreFull(TStoreShortage::Memory);
    }
    while (fLocators.size() * kLocatorBlock < rows) {
        if (fLocators.size() >= kMaxBlocks)
            throw ERangeError();
        StoreMapping block = StoreMapping::Anonymous(kLocatorBlock * sizeof(std::uint64_t));
        if (!block)
            throw EStoreFull(TStoreShortage::Memory);
        auto* first = reinterpret_cast<std::uint64_t*>(block.Data());
        std::fill(first, first + kLocatorBlock, kNotPlaced);
        // Room is made before the directory entry is written, so push_back cannot fail and leave
        // an entry pointing at a block that was freed.
        fLocators.reserve(fLocators.size() + 1);
        reinterpret_cast<std::uint64_t**>(fBlockStarts.Data())[fLocators.size()] = first;
        fLocators.push_back(std::move(block));
    }
}

void ResultCells::AddChunk(std::size_t rowSize)
{
    // The directory is mapped once for this many entries. The limit also keeps a chunk's index
    // within 18 bits, well below the two flag bits of a locator.
    if (fChunks.size() >= kMaxChunks)
        throw EStoreFull(TStoreShortage::Memory);
    if (!fChunkStarts) {
        fChunkStarts = StoreMapping::Anonymous(kMaxChunks * sizeof(char*));
        if (!fChunkStarts)
            throw EStoreFull(TStoreShortage::Memory);
    }
    // Left untouched: pages the rows never reach are never mapped in.
    const std::size_t size = rowSize > kChunkSize / 4 ? StoreMapping::WholePages(rowSize) : kChunkSize;
    fChunks.reserve(fChunks.size() + 1); // before anything is mapped: a refusal here leaves nothing behind
    Chunk chunk;
    // Checked once a chunk, so the rows themselves cost nothing more.
    const std::size_t inMemory = fMemoryBytes + 3 * LocatorBytes();
    // Compared in two steps so that the subtraction cannot wrap. With a budget of 64 MiB, 60 MiB
    // of chunks and one locator block (3 * 128 KiB), another 4 MiB does not fit and goes to the
    // file.
    const bool withinBudget = inMemory <= fBudget && size <= fBudget - inMemory;
    if (withinBudget)
        chunk.data = StoreMapping::Anonymous(size);
    // Reached both when the budget is used up and when the system refused the memory; the file is
    // the second choice in either case.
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
    reinterpret_cast<char**>(fChunkStarts.Data())[fChunks.size()] = chunk.data.Data();
    fChunks.push_back(std::move(chunk));
}

// Only the last chunk is ever tried: the tail of an earlier one stays unused. The caller must fill
// the returned bytes before it publishes the locator.
char* ResultCells::Allocate(std::size_t size, std::uint64_t& locator)
{
    if (fChunks.empty() || fChunks.back().data.Size() - fChunks.back().used < size)
        AddChunk(size);
    Chunk& chunk = fChunks.back();
    const std::size_t offset = chunk.used;
    chunk.used += size; // packed: the offsets are read with memcpy, so rows need no alignment
    locator = (static_cast<std::uint64_t>(fChunks.size() - 1) << 32) | offset;
    return chunk.data.Data() + offset;
}

// Measures the row first, then writes it in one go: end offsets, the NULL bitmap if needed, then
// the text. For the cells "ab", NULL, "xyz" the ends are 2, 2, 5 in six bytes, the bitmap is one
// byte of value 2, and five bytes of text follow, 12 in all.
std::uint64_t ResultCells::Place(const QByteArrayView* cells, std::size_t& rowBytes)
{
    const std::size_t columns = static_cast<std::size_t>(fColumns);
    std::uint64_t total = 0;
    bool nulls = false;
    for (std::size_t c = 0; c < columns; ++c) {
        total += static_cast<std::uint64_t>(cells[c].size());
        nulls |= cells[c].data() == nullptr;
    }
    // Ends are at most 32 bits wide, so this check is what keeps `end` from wrapping below.
    if (total > std::numeric_limits<std::uint32_t>::max())
        throw ERangeError();
    fCellBytes += total;
    const bool wide = total > std::numeric_limits<std::uint16_t>::max();
    const std::size_t endsSize = columns * (wide ? 4 : 2);
    const std::size_t nullBytes = nulls ? (columns + 7) / 8 : 0;

    std::uint64_t locator = 0;
    char* start = Allocate(endsSize + nullBytes + total, locator);
    char* text = start + endsSize + nullBytes;
    // Bits are only OR-ed in below, so the bitmap has to start clear.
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
    // The text alone is reported, without the ends and the bitmap.
    rowBytes = static_cast<std::size_t>(total);
    return locator | (wide ? kWideEnds : 0) | (nulls ? kHasNulls : 0);
}

std::size_t ResultCells::PutRow(std::int32_t row, const QByteArrayView* cells)
{
    if (row < 0 || row >= Rows())
        throw ERangeError();
    std::size_t total = 0;
    // Placed before the slot is touched: if the store refuses the row, the slot keeps what it had.
    // A row placed again gets new bytes, and its old ones stay in their chunk unused.
    const std::uint64_t locator = Place(cells, total);
    std::uint64_t& slot = Locator(row);
    const bool first = slot == kNotPlaced;
    slot = locator;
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
    std::size_t total = 0;
    const std::uint64_t locator = Place(cells, total);
    // Adds a block only when the new row crosses into one: row 16383 still fits the first block,
    // row 16384 needs the second. If this fails the count is unchanged, so readers see nothing of
    // the row.
    GrowLocators(static_cast<std::size_t>(rows) + 1);
    Locator(rows) = locator;
    // The row's bytes and its locator are written: now readers may have it.
    fPlaced.fetch_add(1, std::memory_order_relaxed);
    fRows.store(rows + 1, std::memory_order_release);
    return total;
}

bool ResultCells::IsPlaced(std::int32_t row) const
{
    return row >= 0 && row < Rows() && Locator(row) != kNotPlaced;
}

const char* ResultCells::RowStart(std::uint64_t locator) const
{
    // The flags must be masked off first, or they would become part of the chunk index.
    const std::size_t chunk = static_cast<std::size_t>((locator & ~kFlags) >> 32);
    const std::size_t offset = static_cast<std::size_t>(locator & 0xFFFFFFFFu);
    return reinterpret_cast<char* const*>(fChunkStarts.Data())[chunk] + offset;
}

// A NULL cell comes back as an empty view, just like an empty string; IsNull tells the two apart.
QByteArrayView ResultCells::Cell(std::int32_t row, std::int32_t column) const
{
    return Row(row).Cell(column);
}

ResultCells::RowView ResultCells::Row(std::int32_t row) const
{
    // Returned as it is, the view has no text pointer, which makes its Cell answer empty for every
    // column.
    RowView view;
    if (row < 0 || row >= Rows())
        return view;
    const std::uint64_t locator = Locator(row);
    if (locator == kNotPlaced)
        return view;
    const std::size_t columns = static_cast<std::size_t>(fColumns);
    view.fWide = (locator & kWideEnds) != 0;
    view.fEnds = RowStart(locator);
    // Must match the sizes Place used, or the text would start at the wrong byte.
    const std::size_t nullBytes = (locator & kHasNulls) ? (columns + 7) / 8 : 0;
    view.fText = view.fEnds + columns * (view.fWide ? 4 : 2) + nullBytes;
    view.fColumns = fColumns;
    return view;
}

bool ResultCells::IsNull(std::int32_t row, std::int32_t column) const
{
    // Checked before the locator is read, because a row past the count may have no block behind
    // it.
    if (row < 0 || row >= Rows() || column < 0 || column >= fColumns)
        return true;
    const std::uint64_t locator = Locator(row);
    if (locator == kNotPlaced)
        return true;
    if (!(locator & kHasNulls))
        return false;
    const std::size_t c = static_cast<std::size_t>(column);
    const char* bits = RowStart(locator) + static_cast<std::size_t>(fColumns) * ((locator & kWideEnds) ? 4 : 2);
    // Column 10, for example, is bit 2 of byte 1.
    return (bits[c / 8] >> (c % 8)) & 1;
}
