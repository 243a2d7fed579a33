#pragma once
// Finds typed text in a result's cells as the grid shows them, whatever their case (Cyrillic and
// every other script that has cases), in the order shown: row by row from the cell after the
// current one, each row's columns in their order on screen, wrapping round once. It reads the
// cells' bytes where they are kept, without making text of them, so that a million rows are
// searched in a fraction of the time they took to arrive; it runs off the UI thread (GridJob).

#include "store/ResultCells.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class TextMatcher {
public:
    // `text` as typed; `utf8` tells how the cells are encoded (UTF-8, else the system code page).
    TextMatcher(const QString& text, bool utf8);
    bool Empty() const { return fNeedle.empty(); }
    // True when the cell's text, as far as the grid shows it, holds the text.
    bool InCell(QByteArrayView cell) const;
    // True when the grid's "NULL" holds it.
    bool InNull() const { return fInNull; }
    // True when a cell of nothing but the signs of numbers may hold it.
    bool InNumbers() const { return fInNumbers; }

private:
    bool MatchesAt(const unsigned char* at, const unsigned char* end) const;
    std::vector<char32_t> fNeedle; // case-folded
    bool fUtf8;
    bool fInNull = false;
    bool fInNumbers = true;
    std::array<bool, 256> fMayStart{}; // bytes that may begin a character folding to the first one
    // For the lead bytes of two-byte characters (0xC0-0xDF): the second bytes, by their low six
    // bits, that make a character folding to the first one.
    std::array<std::uint64_t, 32> fSecondBytes{};
    std::array<char32_t, 256> fByteFolds{}; // the system code page's characters, case-folded
};

struct TFindRequest {
    std::shared_ptr<const ResultCells> Cells; // kept alive while the search runs
    std::shared_ptr<const std::vector<std::int32_t>> RowOrder; // the store's row of each shown row; none: the same
    std::int32_t Rows = 0;             // shown rows
    std::vector<std::int32_t> Columns; // the store's column of each shown column, in the order shown
    // The current cell, in the order shown; -1 when there is none.
    std::int32_t FromRow = -1;
    std::int32_t FromColumn = -1;
    bool Backwards = false;
};

struct TFound {
    std::int32_t Row = -1;    // shown row
    std::int32_t Column = -1; // shown column; -1: not found (or stopped)
};

// The next cell holding the text, or none; stops early (finding none) once `stop` is set.
TFound FindCell(const TFindRequest& request, const TextMatcher& matcher, const std::atomic<bool>& stop,
                std::atomic<int>& percent);
