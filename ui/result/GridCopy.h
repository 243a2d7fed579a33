#pragma once
// A range of a result window's cells as text for the clipboard, in the form spreadsheets read
// back: the rows in the order shown, each a line ending in LF, its cells in the columns' order
// on screen separated by tabs. A cell holding a tab, a line break or a double quote is written
// in double quotes with its quotes doubled; NULL is an empty field. A cell of the rectangle
// spanned by the selection that is not selected itself is an empty field too.

#include <QItemSelection>
#include <QString>

#include <cstdint>
#include <vector>

class QHeaderView;
class ResultGridModel;

class GridCopy {
public:
    // The selected cells of `model` (its rows as shown), `header` giving the columns' order.
    GridCopy(const ResultGridModel& model, const QHeaderView& header, const QItemSelection& selection);

    // The cells' bytes and the separators, before any text is made: what the copy would weigh.
    std::uint64_t Bytes(bool withNames) const;
    // The text; `withNames` puts the columns' names first, as a line of their own.
    QString Text(bool withNames) const;

private:
    // Rows spans that share the same selected columns.
    struct Span {
        std::int32_t first;
        std::int32_t last;
        std::vector<bool> selected; // by place in fColumns
    };
    const ResultGridModel& fModel;
    std::vector<std::int32_t> fColumns; // the model's columns that have a selected cell, in order on screen
    std::vector<Span> fSpans;
};
