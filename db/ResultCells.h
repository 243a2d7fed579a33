#pragma once
// The cells of one result, kept as the server sent them (exact bytes) and decoded only when
// shown or exported. A million rows must cost little more than their bytes: rows are laid end
// to end in append-only chunks of a few megabytes (a row too big for one gets a chunk of its
// own, so nothing large is ever copied again); each row starts with the end offsets of its
// cells, 16 bits wide when the row is short, 32 bits otherwise, followed by a bitmap of its
// NULL cells when it has any; one 64-bit locator per row finds it.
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

#include "db/SpillFile.h"
#include "db/StoreMapping.h"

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

    // The cell's bytes, valid while the store lives; empty for a row not yet placed.
    QByteArrayView Cell(std::int32_t row, std::int32_t column) const;
    // One row's cells at hand: the row's layout is looked up once, and each of its cells then
    // costs two reads, which matters when every cell of millions of rows is visited in turn.
    class RowView {
    public:
        QByteArrayView Cell(std::int32_t column) const
        {
            if (!fText || column < 0 || column >= fColumns)
                return {};
            const std::uint32_t begin = column == 0 ? 0 : End(column - 1);
            return QByteArrayView(fText + begin, static_cast<qsizetype>(End(column) - begin));
        }

    private:
        friend class ResultCells;
        std::uint32_t End(std::int32_t column) const
        {
            const auto c = static_cast<std::size_t>(column);
            if (fWide) {
                std::uint32_t e;
                std::memcpy(&e, fEnds + 4 * c, 4);
                return e;
            }
            std::uint16_t e;
            std::memcpy(&e, fEnds + 2 * c, 2);
            return e;
        }
        const char* fEnds = nullptr;
        const char* fText = nullptr;
        std::int32_t fColumns = 0;
        bool fWide = false;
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
    // (counted three times: the result window's grid keeps about as much per row, in a list that
    // grows by doubling) fit `bytes`; the rest go to the spill file. Without a budget nothing is
    // spilled.
    void SetMemoryBudget(std::size_t bytes) { fBudget = bytes; }
    // Gives memory back from the end, about `budget` bytes a call (always at least one piece;
    // a piece counts as a megabyte at least), and leaves an empty store of no rows at the first
    // call; true once nothing is held.
    bool ReleaseSome(std::size_t budget);

private:
    struct Chunk {
        StoreMapping data;
        std::size_t used = 0;
        off_t fileOffset = -1; // where it is in the spill file; -1 in memory
    };
    char* Allocate(std::size_t size, std::uint64_t& locator);
    void AddChunk(std::size_t rowSize);
    std::size_t LocatorBytes() const;
    std::uint64_t Place(const QByteArrayView* cells, std::size_t& total);
    const char* RowStart(std::uint64_t locator) const;

    static constexpr std::uint64_t kNotPlaced = ~std::uint64_t(0);
    static constexpr std::uint64_t kWideEnds = std::uint64_t(1) << 63;
    static constexpr std::uint64_t kHasNulls = std::uint64_t(1) << 62;
    static constexpr std::uint64_t kFlags = kWideEnds | kHasNulls;

    std::int32_t fColumns = 0;
    std::atomic<std::int32_t> fRows{0};
    std::atomic<std::int32_t> fPlaced{0};
    std::size_t fBudget = static_cast<std::size_t>(-1);
    std::size_t fMemoryBytes = 0;  // chunks in memory
    std::size_t fSpilledBytes = 0; // chunks in the spill file
    std::uint64_t fCellBytes = 0;
    // One locator per row: chunk index << 32 | offset, flags in the top bits. Kept in blocks of
    // a fixed size, so a growing store never moves millions of them at once.
    static constexpr int kLocatorBlockBits = 14;
    static constexpr std::size_t kLocatorBlock = std::size_t(1) << kLocatorBlockBits;
    std::uint64_t& Locator(std::int32_t row)
    {
        const auto r = static_cast<std::size_t>(row);
        return Block(r >> kLocatorBlockBits)[r & (kLocatorBlock - 1)];
    }
    std::uint64_t Locator(std::int32_t row) const
    {
        const auto r = static_cast<std::size_t>(row);
        return Block(r >> kLocatorBlockBits)[r & (kLocatorBlock - 1)];
    }
    std::uint64_t* Block(std::size_t block) const
    {
        return reinterpret_cast<std::uint64_t* const*>(fBlockStarts.Data())[block];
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
    StoreMapping fBlockStarts;
    StoreMapping fChunkStarts;
    std::unique_ptr<SpillFile> fSpill; // made when the first chunk goes to it
};
