#pragma once
// Orders a result's rows by one column, beside the store and without copying a cell: the order
// is one row number per row. Values compare by the column's kind (ColumnKind.h); NULL comes
// below every value; ties keep the server's order.
//
// Keys are worked out for a run of rows at a time and the run sorted by them; the runs are then
// merged, each row's key worked out once more as it comes up. So the sort holds six bytes a row
// while it merges (the runs' orders, two bytes a row, and the order it makes, four), and the keys
// of one run: a megabyte or two whatever the result's size, in memory or spilled. When rows are
// in the spill file, each sorted run's cells of the column are written to a file of their own
// and the merge reads them from there front to back (SortRunFile.h), not the store at random.

#include "store/ColumnKind.h"
#include "store/ResultCells.h"

#include <QByteArrayView>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TSortRequest {
    std::int32_t Column = 0;
    TColumnKind Kind = TColumnKind::Text;
    bool Utf8 = true; // how text cells are decoded (UTF-8, else the system code page)
    bool Descending = false;
};

// How a sort went, for those who measure it.
struct TSortStats {
    bool RunsFromFile = false; // the merge read every run from the runs' file
};

// The rows [0, rows) of `cells` in the requested order: the store's row shown at each place.
// Nothing once `stop` is set on the way. `percent` follows the work (0 to 100). Runs on any
// thread while no one changes the rows below `rows`.
std::optional<std::vector<std::int32_t>> SortRows(const ResultCells& cells, std::int32_t rows,
                                                  const TSortRequest& request, const std::atomic<bool>& stop,
                                                  std::atomic<int>& percent, TSortStats* stats = nullptr);

// A key whose bytes order as the cell's value does: numbers (integers and DECIMAL of any length,
// sign and fraction) by exact value, FLOAT and DOUBLE by value, anything else by its bytes.
// Text that is no number of the kind comes after every number, by its bytes.
void AppendValueKey(TColumnKind kind, QByteArrayView cell, std::string& key);
