#pragma once
// The cells of one result, kept as the server sent them (exact bytes) and decoded only when
// shown or exported. A million rows must cost little more than their bytes, and less than the
// client library's own copy: rows are laid end to end in append-only chunks of a few megabytes
// (a row too big for one gets a chunk of its own, so nothing large is ever copied again).
// A short row (at most 32 cells, each at most 191 bytes) starts with one byte per cell that
// tells its size, or NULL; a cell of 2 to 63 characters that are all digits or the signs of
// numbers, dates and times ("0-9 . - + : e" and space) is kept two characters to a byte, so the
// numbers that fill most results cost half their text. Other rows start with the end offsets of
// their cells, 16 bits wide when the row is short, 32 bits otherwise, and a bitmap of their NULL
// cells when they have any. One 32-bit locator per row finds it: its offset in its chunk and how
// many chunks past its group's first chunk it lies (a group is 64 rows, one chunk number each).
// Rows arrive either in order (AppendRow, while a statement's rows are received) or by index
// into a store sized up front (Reset + PutRow); rows not yet placed read as empty cells.
// While one thread appends, another may read: Rows() is published by each AppendRow once its row
// is complete, and every row below it stays where it is (the directories of chunks and locators
// have one address for the store's whole life). Only the appending thread changes the store;
// Reset, PutRow, ReleaseSome and moves need it to be the only user.
// Chunks are mapped straight from the system, so a released store's memory goes back to it. A
// store may have a memory budget: chunks that would take it past its budget go to a spill file
// mapped into memory instead (SpillFile), which the kernel can write out and drop when memory
// runs short. Either way a row is read the same. When neither can take a row, placing it raises
// EStoreFull and the store keeps every row placed before.

#include "store/SpillFile.h"
#include "store/StoreMapping.h"

#include <QByteArray>
#include <QByteArrayView>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class ResultCells {
public:
    ResultCells() = default;
    // A moved-from store is an empty one of no columns and no rows.
    ResultCells(ResultCells&& other) noexcept;
    ResultCells& operator=(ResultCells&& other) noexcept;
    ResultCells(const ResultCells&) = delete;
    ResultCells& operator=(const ResultCells&) = delete;

    // Sizes the store once: `rows` rows of `columns` cells, all empty.
    void Reset(std::int32_t columns, std::int32_t rows);

    std::int32_t Columns() const { return fColumns; }
    // The rows published so far: each of them complete, readable from any thread.
    std::int32_t Rows() const { return fRows.load(std::memory_order_acquire); }

    // Places one row; `cells` holds Columns() views, a view without data (QByteArrayView())
    // standing for NULL. Returns the row's size in bytes. Raises the range error for a row index
    // outside the store or a row of 4 GiB or more.
    std::size_t PutRow(std::int32_t row, const QByteArrayView* cells);
    // Adds one row after the last; raises the range error past 2^31 - 1 rows.
    std::size_t AppendRow(const QByteArrayView* cells);
    bool IsPlaced(std::int32_t row) const;
    std::int32_t PlacedRows() const { return fPlaced.load(std::memory_order_acquire); }

    // A copy of the cell's bytes; null for NULL and for a cell of a row not yet placed.
    QByteArray Cell(std::int32_t row, std::int32_t column) const;

    // The most cells a short row has; the row view keeps room for each of them.
    static constexpr std::int32_t kShortColumns = 32;
    // The most characters a cell kept two to a byte has.
    static constexpr std::int32_t kMaxPacked = 63;

    // One row's cells at hand: the row's layout is looked up once, and each of its cells then
    // costs a few reads, which matters when every cell of millions of rows is visited in turn.
    // A cell's view stays valid while the store and this view live (a number kept two characters
    // to a byte is spelled out into the view itself).
    class RowView {
    public:
        RowView() = default;
        // The cell's bytes; an empty view for NULL, for a column outside the row, and for a row
        // not yet placed.
        QByteArrayView Cell(std::int32_t column) const
        {
            if (!fText || column < 0 || column >= fColumns)
                return {};
            if (fFormat == kShort)
                return ShortCell(column);
            const std::uint32_t begin = column == 0 ? 0 : End(column - 1);
            return QByteArrayView(fText + begin, static_cast<qsizetype>(End(column) - begin));
        }

        // True for an SQL NULL (false for a row not yet placed, which has no cells).
        bool IsNull(std::int32_t column) const
        {
            if (!fText || column < 0 || column >= fColumns)
                return false;
            if (fFormat == kShort)
                return static_cast<unsigned char>(fHead[column]) == 0xFF;
            const auto c = static_cast<std::size_t>(column);
            return fNulls && ((fNulls[c / 8] >> (c % 8)) & 1);
        }
        // True when the cell holds nothing but the signs of numbers, dates and times
        // ("0-9 . - + : e" and space), as the store knows without reading it; false may be either.
        bool OnlyNumberSigns(std::int32_t column) const
        {
            if (!fText || column < 0 || column >= fColumns || fFormat != kShort)
                return false;
            const auto code = static_cast<unsigned char>(fHead[column]);
            return code > 0xBF && code < 0xFF;
        }
        // The cell's size in bytes, without spelling a number out.
        std::uint32_t Size(std::int32_t column) const
        {
            if (!fText || column < 0 || column >= fColumns)
                return 0;
            if (fFormat == kShort)
                return ShortCellSize(column);
            return End(column) - (column == 0 ? 0 : End(column - 1));
        }

    private:
        friend class ResultCells;
        QByteArrayView ShortCell(std::int32_t column) const;
        std::uint32_t ShortCellSize(std::int32_t column) const;
        std::uint32_t End(std::int32_t column) const
        {
            const auto c = static_cast<std::size_t>(column);
            if (fFormat == kEnds32) {
                std::uint32_t e;
                std::memcpy(&e, fHead + 4 * c, 4);
                return e;
            }
            std::uint16_t e;
            std::memcpy(&e, fHead + 2 * c, 2);
            return e;
        }
        const char* fHead = nullptr;  // the row's sizes or end offsets
        const char* fNulls = nullptr; // the NULL bitmap of a row with end offsets, when it has one
        const char* fText = nullptr;
        std::int32_t fColumns = 0;
        std::uint32_t fFormat = 0;
        // A short row's cells: where each starts, and each number spelled out once it is read.
        std::uint16_t fBegin[kShortColumns];
        mutable char fDigits[kShortColumns][kMaxPacked + 1];
    };
    // An empty view for a row outside the store or not yet placed.
    RowView Row(std::int32_t row) const;

    // True for an SQL NULL and for a cell of a row not yet placed.
    bool IsNull(std::int32_t row, std::int32_t column) const;

    // Bytes the store holds (its chunks, in memory or in its file, and row locators).
    std::size_t HeldBytes() const;
    // The cells' own bytes, of every row placed so far (a row placed again counts twice).
    std::uint64_t CellBytes() const { return fCellBytes; }
    // Of those, the chunks in the spill file.
    std::size_t SpilledBytes() const { return fSpilledBytes; }
    // Chunks added from now on stay in memory while the chunks in memory and the locators
    // (counted three times: the result window's grid keeps twice as much per row, in a list that
    // grows by doubling) fit `bytes`; the rest go to the spill file. Without a budget nothing is
    // spilled.
    void SetMemoryBudget(std::size_t bytes) { fBudget = bytes; }
    // Gives memory back from the end, about `budget` bytes a call (always at least one piece;
    // a piece counts as a megabyte at least), and leaves an empty store of no rows at the first
    // call; true once nothing is held.
    bool ReleaseSome(std::size_t budget);
    // Says that rows [begin, end) were read through once and are not wanted again soon: the
    // pieces of the spill file that only they use become the first pages the system takes back
    // under memory pressure, before the program's own code and the rows on screen. A pass over
    // every row of a large result (a sort, a search, a save) would otherwise push those out, and
    // the UI thread would wait for the disk to read them back. Any thread; the rows must be
    // published and the store not released meanwhile.
    void ReadThrough(std::int32_t begin, std::int32_t end) const;

private:
    // How a row begins: a byte per cell (short), or its cells' end offsets of 16 or 32 bits.
    static constexpr std::uint32_t kShort = 0;
    static constexpr std::uint32_t kEnds16 = 1;
    static constexpr std::uint32_t kEnds32 = 2;

    struct Chunk {
        StoreMapping data;
        std::size_t used = 0;
        off_t fileOffset = -1; // where it is in the spill file; -1 in memory
    };
    // Where a row was put: its chunk, its offset there, and its locator's layout bits.
    struct Place {
        std::size_t chunk = 0;
        std::uint32_t offset = 0;
        std::uint32_t layout = 0;
    };
    char* Allocate(std::size_t size, Place& place);
    void AddChunk(std::size_t rowSize);
    std::size_t LocatorBytes() const;
    Place PlaceRow(const QByteArrayView* cells, std::size_t& total);
    void Locate(std::int32_t row, const Place& place);
    void MoveGroupNear(std::int32_t row, const Place& place);
    std::size_t StoredSize(std::uint32_t locator, const char* start) const;
    std::size_t ChunkOf(std::int32_t row, std::uint32_t locator) const
    {
        return GroupChunk(row) + ((locator >> kOffsetBits) & kMaxChunkStep);
    }
    const char* RowStart(std::int32_t row, std::uint32_t locator) const;

    // A locator: the row's offset in its chunk (chunks are 4 MB, and a row starts in a chunk only
    // in its first 4 MB), its chunk counted from its group's first chunk, how it begins, and
    // whether it has NULL cells (rows with end offsets only).
    static constexpr int kOffsetBits = 22;
    static constexpr int kGroupBits = 6;
    static constexpr std::uint32_t kOffsetMask = (std::uint32_t(1) << kOffsetBits) - 1;
    static constexpr std::uint32_t kMaxChunkStep = (std::uint32_t(1) << kGroupBits) - 1;
    static constexpr int kFormatShift = kOffsetBits + kGroupBits;
    static constexpr std::uint32_t kHasNulls = std::uint32_t(1) << 30;
    static constexpr std::uint32_t kNotPlaced = ~std::uint32_t(0);
    static constexpr std::uint32_t kNoChunk = ~std::uint32_t(0);

    std::int32_t fColumns = 0;
    std::atomic<std::int32_t> fRows{0};
    std::atomic<std::int32_t> fPlaced{0};
    std::size_t fBudget = static_cast<std::size_t>(-1);
    std::size_t fMemoryBytes = 0;  // chunks in memory
    std::size_t fSpilledBytes = 0; // chunks in the spill file
    std::uint64_t fCellBytes = 0;
    // Locators kept in blocks of a fixed size, so a growing store never moves millions of them
    // at once. A block holds its groups' first chunks, then its rows' locators.
    static constexpr int kLocatorBlockBits = 14;
    static constexpr std::size_t kLocatorBlock = std::size_t(1) << kLocatorBlockBits;
    static constexpr std::size_t kGroupsPerBlock = kLocatorBlock >> kGroupBits;
    static constexpr std::size_t kBlockWords = kGroupsPerBlock + kLocatorBlock;
    std::uint32_t* Block(std::size_t block) const
    {
        return reinterpret_cast<std::uint32_t* const*>(fBlockStarts.Data())[block];
    }
    std::uint32_t& Locator(std::int32_t row) const
    {
        const auto r = static_cast<std::size_t>(row);
        return Block(r >> kLocatorBlockBits)[kGroupsPerBlock + (r & (kLocatorBlock - 1))];
    }
    std::uint32_t& GroupChunk(std::int32_t row) const
    {
        const auto r = static_cast<std::size_t>(row);
        return Block(r >> kLocatorBlockBits)[(r & (kLocatorBlock - 1)) >> kGroupBits];
    }
    void GrowLocators(std::size_t rows);
    // Owned by the appending thread: readers go through the directories below instead.
    std::vector<StoreMapping> fLocators;
    std::vector<Chunk> fChunks;
    // Where each locator block and each chunk starts, in regions mapped once at their full size
    // (untouched pages cost nothing): an entry is written before the rows that use it are
    // published, and never moves.
    static constexpr std::size_t kMaxBlocks = (std::size_t(1) << 31) >> kLocatorBlockBits;
    static constexpr std::size_t kMaxChunks = std::size_t(1) << 18; // a terabyte of 4 MB chunks
    struct ChunkStart {
        char* data;
        std::size_t fileBytes; // its size when it lies in the spill file, else 0
    };
    const ChunkStart& StartOf(std::size_t chunk) const
    {
        return reinterpret_cast<const ChunkStart*>(fChunkStarts.Data())[chunk];
    }
    StoreMapping fBlockStarts;
    StoreMapping fChunkStarts;
    std::unique_ptr<SpillFile> fSpill; // made when the first chunk goes to it
};
