// The result store keeps cells in several layouts (a byte of size per cell, numbers two
// characters to a byte, 16- or 32-bit end offsets, NULL bitmaps): whatever bytes the server
// sends, every cell must read back as it came, appended or placed by index in any order.
#include "store/ResultCells.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Cell {
    QByteArray bytes;
    bool null = false;
};

// Reads the input as: a column count, then cells, each a kind byte and its bytes. Cells drawn
// mostly from number signs, so that the packed layout and its limits are reached often.
std::vector<std::vector<Cell>> Rows(const std::uint8_t* data, std::size_t size, std::int32_t& columns)
{
    std::vector<std::vector<Cell>> rows;
    if (size == 0)
        return rows;
    columns = 1 + data[0] % 40;
    std::size_t at = 1;
    std::vector<Cell> row;
    static const char kNumberSigns[] = "0123456789.-+:e ";
    while (at < size) {
        const std::uint8_t kind = data[at++];
        Cell cell;
        const std::size_t length = kind & 0x3F;
        switch (kind >> 6) {
        case 0:
            cell.null = true;
            break;
        case 1: // number signs, one per input byte
            for (std::size_t i = 0; i < length && at < size; ++i)
                cell.bytes.append(kNumberSigns[data[at++] % 16]);
            break;
        case 2: // raw bytes
            for (std::size_t i = 0; i < length && at < size; ++i)
                cell.bytes.append(static_cast<char>(data[at++]));
            break;
        default: // long: past the short row's limit or 64 KB
            cell.bytes = QByteArray(static_cast<qsizetype>(length) * (length % 2 ? 1200 : 6), '7');
            break;
        }
        row.push_back(cell);
        if (static_cast<std::int32_t>(row.size()) == columns) {
            rows.push_back(row);
            row.clear();
        }
    }
    return rows;
}

std::vector<QByteArrayView> Views(const std::vector<Cell>& row)
{
    static const char kNone[] = "";
    std::vector<QByteArrayView> views;
    for (const Cell& cell : row)
        views.push_back(cell.null ? QByteArrayView() : cell.bytes.isEmpty() ? QByteArrayView(kNone, 0) : QByteArrayView(cell.bytes));
    return views;
}

void Check(const ResultCells& store, const std::vector<std::vector<Cell>>& rows)
{
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto row = static_cast<std::int32_t>(r);
        const ResultCells::RowView view = store.Row(row);
        std::vector<QByteArrayView> held;
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            held.push_back(view.Cell(static_cast<std::int32_t>(c)));
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const auto column = static_cast<std::int32_t>(c);
            const Cell& cell = rows[r][c];
            if (store.IsNull(row, column) != cell.null || view.IsNull(column) != cell.null)
                std::abort();
            const QByteArray expected = cell.null ? QByteArray() : cell.bytes;
            if (held[c] != expected || store.Cell(row, column) != expected ||
                view.Size(column) != static_cast<std::uint32_t>(expected.size()))
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::int32_t columns = 0;
    const std::vector<std::vector<Cell>> rows = Rows(data, size, columns);
    if (rows.empty())
        return 0;
    ResultCells appended;
    appended.Reset(columns, 0);
    for (const auto& row : rows)
        appended.AppendRow(Views(row).data());
    Check(appended, rows);
    // By index, odd rows first and then the even ones backwards.
    ResultCells placed;
    const auto count = static_cast<std::int32_t>(rows.size());
    placed.Reset(columns, count);
    for (std::int32_t r = 1; r < count; r += 2)
        placed.PutRow(r, Views(rows[static_cast<std::size_t>(r)]).data());
    for (std::int32_t r = (count - 1) / 2 * 2; r >= 0; r -= 2)
        placed.PutRow(r, Views(rows[static_cast<std::size_t>(r)]).data());
    Check(placed, rows);
    return 0;
}
