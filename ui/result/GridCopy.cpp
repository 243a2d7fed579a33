/*
 * Boils a selection down to the columns that have a selected cell and to spans of rows with the
 * same selected columns, then walks these to weigh the copy or to write its text. The constructor
 * does this once, so the walks need not look at the selection again. Both read the model at each
 * call: it must outlive this object and keep its rows and columns meanwhile.
 */
#include "ui/result/GridCopy.h"

#include "ui/result/ResultGridModel.h"

#include <QHeaderView>

#include <algorithm>

namespace {

bool NeedsQuotes(const QString& text)
{
    for (const QChar c : text)
        if (c == u'\t' || c == u'\r' || c == u'\n' || c == u'"')
            return true;
    return false;
}

void AppendField(QString& out, const QString& text)
{
    if (!NeedsQuotes(text)) {
        out += text;
        return;
    }
    // A cell a"b comes out as "a""b".
    out += u'"';
    for (const QChar c : text) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
}

} // namespace

GridCopy::GridCopy(const ResultGridModel& model, const QHeaderView& header, const QItemSelection& selection)
    : fModel(model)
{
    const std::int32_t columns = model.ColCount();
    std::vector<bool> anyInColumn(static_cast<std::size_t>(columns), false);
    std::vector<std::int32_t> bounds;
    for (const QItemSelectionRange& range : selection) {
        for (int c = std::max(range.left(), 0); c <= range.right() && c < columns; ++c)
            anyInColumn[static_cast<std::size_t>(c)] = true;
        // Bounds are half-open: rows 2-5 and 4-8 give 2, 6 and 4, 9, which sort to 2, 4, 6, 9 and
        // make the spans 2-3, 4-5 and 6-8.
        bounds.push_back(range.top());
        bounds.push_back(range.bottom() + 1);
    }
    // Kept in screen order but as model columns, so the later loops follow the screen and still
    // ask the model by its own numbers.
    for (std::int32_t v = 0; v < columns; ++v) {
        const int logical = header.logicalIndex(v);
        if (logical >= 0 && logical < columns && anyInColumn[static_cast<std::size_t>(logical)])
            fColumns.push_back(logical);
    }
    // Between two consecutive bounds every row has the same selected columns.
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        Span span{bounds[i], bounds[i + 1] - 1, std::vector<bool>(fColumns.size(), false)};
        bool any = false;
        for (const QItemSelectionRange& range : selection) {
            // The edges of each range are bounds, so it covers a span whole or misses it; a
            // partial overlap cannot occur.
            if (range.top() > span.first || range.bottom() < span.last)
                continue;
            for (std::size_t k = 0; k < fColumns.size(); ++k)
                if (fColumns[k] >= range.left() && fColumns[k] <= range.right())
                    any = span.selected[k] = true;
        }
        // A gap between ranges is a span with nothing selected: it is dropped and gives no empty
        // lines.
        if (any)
            fSpans.push_back(std::move(span));
    }
}

std::uint64_t GridCopy::Bytes(bool withNames) const
{
    // One byte per column on each line: three columns take two tabs and a line end. Quotes added
    // by AppendField() are not counted.
    const auto width = static_cast<std::uint64_t>(fColumns.size());
    std::uint64_t bytes = 0;
    if (withNames)
        for (const std::int32_t c : fColumns)
            bytes += static_cast<std::uint64_t>(fModel.ColumnName(c).size()) + 1;
    const bool rowsAreData = fModel.NamesAreHeader();
    for (const Span& span : fSpans) {
        for (std::int32_t r = span.first; r <= span.last; ++r) {
            bytes += width; // the tabs and the line's end
            if (!rowsAreData) {
                for (const std::int32_t c : fColumns)
                    bytes += static_cast<std::uint64_t>(fModel.ColumnName(c).size());
                continue;
            }
            const ResultCells::RowView row = fModel.Row(r);
            for (std::size_t k = 0; k < fColumns.size(); ++k)
                if (span.selected[k])
                    bytes += row.Size(fColumns[k]);
        }
    }
    return bytes;
}

QString GridCopy::Text(bool withNames) const
{
    QString out;
    // Each field was followed by a tab; the line's last one gives way to its end.
    auto endLine = [&out, this] {
        if (!fColumns.empty())
            out.chop(1);
        out += u'\n';
    };
    if (withNames) {
        for (const std::int32_t c : fColumns) {
            AppendField(out, fModel.ColumnName(c));
            out += u'\t';
        }
        endLine();
    }
    // Without rows the names are the grid's only row, an ordinary one.
    const bool rowsAreData = fModel.NamesAreHeader();
    for (const Span& span : fSpans) {
        for (std::int32_t r = span.first; r <= span.last; ++r) {
            for (std::size_t k = 0; k < fColumns.size(); ++k) {
                if (span.selected[k]) {
                    // GridText() takes rows with the names at 0, so data row r is r + 1 there,
                    // while Bytes() asks Row() with r itself.
                    const std::int32_t gridRow = rowsAreData ? r + 1 : 0;
                    if (!fModel.IsNullCell(gridRow, fColumns[k]))
                        AppendField(out, fModel.GridText(gridRow, fColumns[k]));
                }
                // Written for unselected cells too, which keeps the cells after them in their own
                // columns.
                out += u'\t';
            }
            endLine();
        }
    }
    return out;
}
