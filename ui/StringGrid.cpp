/*
 * Maps grid row 0 to the table's header items and grid row n to table row n - 1, so callers use
 * one numbering for both. Fill sets the size first and then writes through SetCells, which throws
 * for a cell outside that size.
 */
#include "ui/StringGrid.h"

#include "platform/Checked.h"

#include <QHeaderView>

TStringGrid::TStringGrid(QWidget* parent) : QTableWidget(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setShowGrid(true);
    setWordWrap(false);
    verticalHeader()->hide(); // no fixed columns
    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void TStringGrid::SetColCount(int count)
{
    const int old = columnCount();
    setColumnCount(qMax(count, 0));
    // A column without a header item would show its number instead of an empty header cell.
    for (int c = old; c < columnCount(); ++c)
        setHorizontalHeaderItem(c, new QTableWidgetItem());
}

void TStringGrid::SetRowCount(int count)
{
    // The header is not a table row: 5 becomes 4 table rows, and 1 or less leaves none.
    setRowCount(qMax(count - 1, 0));
}

QString TStringGrid::Cells(int col, int row) const
{
    if (col < 0 || col >= columnCount() || row < 0 || row >= RowCount())
        throw ERangeError();
    // A cell never written has no item and reads as an empty string.
    const QTableWidgetItem* cell = row == 0 ? horizontalHeaderItem(col) : item(row - 1, col);
    return cell ? cell->text() : QString();
}

void TStringGrid::SetCells(int col, int row, const QString& text)
{
    if (col < 0 || col >= columnCount() || row < 0 || row >= RowCount())
        throw ERangeError();
    if (row == 0) {
        setHorizontalHeaderItem(col, new QTableWidgetItem(text));
        return;
    }
    // An existing item is reused; a new one passes into the table's ownership.
    if (QTableWidgetItem* cell = item(row - 1, col))
        cell->setText(text);
    else
        setItem(row - 1, col, new QTableWidgetItem(text));
}

void TStringGrid::Fill(const QStringList& header, const QList<QStringList>& rows)
{
    // Both sizes are worked out before the grid is touched, so an exception here leaves the old
    // contents in place.
    const int cols = CheckedInt32(header.size());
    const int gridRows = CheckedAdd(CheckedInt32(rows.size()), 1);
    setUpdatesEnabled(false);
    SetColCount(cols);
    SetRowCount(gridRows);
    for (int c = 0; c < header.size(); ++c)
        SetCells(c, 0, header[c]);
    // The header decides the column count. With 3 headers, a row of 2 texts gets an empty third
    // cell, which also wipes what stood there before, and a fourth text would be dropped.
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < header.size(); ++c)
            SetCells(c, r + 1, c < rows[r].size() ? rows[r][c] : QString());
    setUpdatesEnabled(true);
}
