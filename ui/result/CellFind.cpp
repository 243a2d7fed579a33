#include "ui/result/CellFind.h"

#include "platform/Codec.h"

#include <QChar>
#include <QList>

#include <algorithm>
#include <string_view>

namespace {

// The grid shows at most this many characters of a cell, which never take more bytes than this.
constexpr qsizetype kShownBytes = 4 * 4096;
// How often the stop flag is looked at, in rows.
constexpr std::int32_t kStopEvery = 1024;

char32_t Fold(char32_t c)
{
    return QChar::toCaseFolded(c);
}

// The case folds of the characters of one and two bytes of UTF-8, worked out once.
const std::array<char32_t, 0x800>& ShortFolds()
{
    static const std::array<char32_t, 0x800> folds = [] {
        std::array<char32_t, 0x800> f{};
        for (char32_t c = 0; c < 0x800; ++c)
            f[c] = Fold(c);
        return f;
    }();
    return folds;
}

// One character of UTF-8 from `at`, case-folded; `at` moves past it. A byte that starts no
// well-formed character stands for U+FFFD, as the grid shows it.
char32_t NextUtf8(const unsigned char*& at, const unsigned char* end)
{
    const unsigned char b = *at++;
    if (b < 0x80)
        return ShortFolds()[b];
    if (b >= 0xC2 && b < 0xE0 && at < end && (*at & 0xC0) == 0x80)
        return ShortFolds()[((b & 0x1Fu) << 6) | (*at++ & 0x3Fu)];
    int more = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 && b < 0xF0 ? 2 : 0;
    if (more == 0 || end - at < more)
        return 0xFFFD;
    char32_t c = b & (more == 2 ? 0x0Fu : 0x07u);
    for (int i = 0; i < more; ++i) {
        if ((at[i] & 0xC0) != 0x80)
            return 0xFFFD;
        c = (c << 6) | (at[i] & 0x3Fu);
    }
    if ((more == 2 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) || (more == 3 && (c < 0x10000 || c > 0x10FFFF)))
        return 0xFFFD;
    at += more;
    return Fold(c);
}

} // namespace

TextMatcher::TextMatcher(const QString& text, bool utf8) : fUtf8(utf8)
{
    const QString folded = text.toCaseFolded();
    for (const char32_t c : folded.toUcs4())
        fNeedle.push_back(c);
    if (fNeedle.empty())
        return;
    fInNull = QStringLiteral("NULL").toCaseFolded().contains(folded);
    // The store knows which cells hold only these (ResultCells), so the others need no look.
    constexpr std::string_view kNumberSigns = "0123456789.-+:e ";
    fInNumbers = std::all_of(fNeedle.begin(), fNeedle.end(), [&](char32_t c) {
        return c < 0x80 && kNumberSigns.find(static_cast<char>(c)) != std::string_view::npos;
    });
    const char32_t first = fNeedle.front();
    if (!fUtf8) {
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const QString c = Codec::FromSystemCP(QByteArrayView(&byte, 1));
            fByteFolds[static_cast<std::size_t>(b)] = c.isEmpty() ? 0 : Fold(c.at(0).unicode());
            fMayStart[static_cast<std::size_t>(b)] = fByteFolds[static_cast<std::size_t>(b)] == first;
        }
        return;
    }
    const auto& folds = ShortFolds();
    for (char32_t c = 0; c < 0x80; ++c)
        fMayStart[c] = folds[c] == first;
    for (char32_t c = 0x80; c < 0x800; ++c) {
        if (folds[c] == first) {
            fMayStart[0xC0 | (c >> 6)] = true;
            fSecondBytes[c >> 6] |= std::uint64_t(1) << (c & 0x3F);
        }
    }
    // Longer characters, and the bytes that stand for U+FFFD, are looked at one by one.
    for (int b = 0xE0; b < 0x100; ++b)
        fMayStart[static_cast<std::size_t>(b)] = true;
    if (first == 0xFFFD)
        for (int b = 0x80; b < 0x100; ++b)
            fMayStart[static_cast<std::size_t>(b)] = true;
}

bool TextMatcher::MatchesAt(const unsigned char* at, const unsigned char* end) const
{
    for (const char32_t want : fNeedle) {
        if (at >= end)
            return false;
        const char32_t got = fUtf8 ? NextUtf8(at, end) : fByteFolds[*at++];
        if (got != want)
            return false;
    }
    return true;
}

bool TextMatcher::InCell(QByteArrayView cell) const
{
    if (fNeedle.empty())
        return false;
    const auto* begin = reinterpret_cast<const unsigned char*>(cell.data());
    const auto* end = begin + std::min(cell.size(), kShownBytes);
    for (const unsigned char* at = begin; at < end; ++at) {
        if (!fMayStart[*at])
            continue;
        if (fUtf8 && fNeedle.front() != 0xFFFD) {
            if ((*at & 0xC0) == 0x80)
                continue; // inside a character
            // A two-byte character is told by its second byte before it is decoded.
            if ((*at & 0xE0) == 0xC0 && at + 1 < end && (at[1] & 0xC0) == 0x80 &&
                !((fSecondBytes[*at & 0x1F] >> (at[1] & 0x3F)) & 1))
                continue;
        }
        if (MatchesAt(at, end))
            return true;
    }
    return false;
}

TFound FindCell(const TFindRequest& request, const TextMatcher& matcher, const std::atomic<bool>& stop,
                std::atomic<int>& percent)
{
    const std::int32_t rows = request.Rows;
    const auto columns = static_cast<std::int32_t>(request.Columns.size());
    if (rows <= 0 || columns <= 0 || matcher.Empty())
        return {};
    const ResultCells& cells = *request.Cells;
    const auto* order = request.RowOrder.get();
    // The columns from..to of a shown row, in the direction of the search.
    auto look = [&](std::int32_t row, std::int32_t from, std::int32_t to) -> std::int32_t {
        const std::int32_t stored = order ? (*order)[static_cast<std::size_t>(row)] : row;
        const ResultCells::RowView view = cells.Row(stored);
        const std::int32_t step = from <= to ? 1 : -1;
        for (std::int32_t c = from; c != to + step; c += step) {
            const std::int32_t column = request.Columns[static_cast<std::size_t>(c)];
            if (view.IsNull(column) ? matcher.InNull()
                                    : (matcher.InNumbers() || !view.OnlyNumberSigns(column)) &&
                                          matcher.InCell(view.Cell(column)))
                return c;
        }
        return -1;
    };
    const bool back = request.Backwards;
    const std::int32_t last = columns - 1;
    const bool fromCell = request.FromRow >= 0 && request.FromRow < rows && request.FromColumn >= 0 &&
                          request.FromColumn < columns;
    // The current cell's row after it, the other rows in turn (wrapping round), then its row up
    // to it, the current cell last.
    std::int32_t row = fromCell ? request.FromRow : (back ? 0 : rows - 1);
    if (fromCell) {
        const std::int32_t c = back ? (request.FromColumn > 0 ? look(row, request.FromColumn - 1, 0) : -1)
                                    : (request.FromColumn < last ? look(row, request.FromColumn + 1, last) : -1);
        if (c >= 0)
            return {row, c};
    }
    for (std::int32_t k = 1; k < rows + (fromCell ? 0 : 1); ++k) {
        if (k % kStopEvery == 0) {
            if (stop.load(std::memory_order_relaxed))
                return {};
            percent.store(static_cast<int>(std::int64_t(100) * k / rows), std::memory_order_relaxed);
            // Rows read forward in the server's order: the pieces behind are done with.
            if (!order && !back)
                cells.ReadThrough(row - kStopEvery, row);
        }
        row = back ? (row + rows - 1) % rows : (row + 1) % rows;
        const std::int32_t c = back ? look(row, last, 0) : look(row, 0, last);
        if (c >= 0)
            return {row, c};
    }
    if (fromCell) {
        row = request.FromRow;
        const std::int32_t c = back ? look(row, last, request.FromColumn) : look(row, 0, request.FromColumn);
        if (c >= 0)
            return {row, c};
    }
    return {};
}
