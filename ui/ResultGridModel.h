#pragma once
// The table behind a result window's grid. Grid row 0 holds the column names and grid row r the
// result's row r - 1. While the result has rows the names row is the view's fixed header and
// the model's rows are the data rows; a result without rows has no header, and its names row is
// the model's one ordinary row. Cells are decoded only when the view asks for them.

#include "db/ResultCells.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <algorithm>
#include <cstdint>

class ResultGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit ResultGridModel(QObject* parent = nullptr);
    // The rows go back to the system a piece at a time: a closed window of millions of rows
    // must not hold the program while its memory is freed.
    ~ResultGridModel() override;

    // Sizes the grid once: `columns` columns, `rows` data rows, every cell empty. `utf8` tells how
    // the cells' bytes are decoded (UTF-8, else the system code page).
    void Reset(std::int32_t columns, std::int32_t rows, bool utf8);
    // Takes a received result's rows over without copying them. The grid has none of them yet:
    // GrowTo() gives it rows in slices (the view keeps per-row state, and taking millions of rows
    // at once would freeze it for longer than an event pass may take), and a row shows its cells only once
    // ShowRows() has placed it.
    void Adopt(ResultCells&& cells, bool utf8);
    void GrowTo(std::int32_t rows);
    std::int32_t RowsInGrid() const { return fInGrid; }
    void ShowRows(std::int32_t rows);
    // The rows ShowRows() has placed so far, whether or not the store holds them yet.
    std::int32_t ShownRows() const { return fShown; }
    // Rows that show their cells; the others read as empty.
    std::int32_t PlacedRows() const { return std::min(fShown, fCells.PlacedRows()); }
    void SetColumnNames(const QStringList& names);
    // A result row's cells as the grid has them: empty for a row not placed yet.
    ResultCells::RowView Row(std::int32_t row) const
    {
        return row < fShown ? fCells.Row(row) : ResultCells::RowView();
    }
    // A result cell's bytes as the grid has them: empty for a row not placed yet.
    QByteArrayView Cell(std::int32_t row, std::int32_t column) const
    {
        return row < fShown ? fCells.Cell(row, column) : QByteArrayView();
    }

    ResultCells& Cells() { return fCells; }
    const ResultCells& Cells() const { return fCells; }
    bool Utf8() const { return fUtf8; }
    // True while the names row is the fixed header (the result has rows).
    bool NamesAreHeader() const { return fCells.Rows() > 0; }

    std::int32_t ColCount() const { return fCells.Columns(); }
    // Rows of the grid, the names row included.
    std::int32_t GridRowCount() const { return fCells.Rows() + 1; }
    QString ColumnName(std::int32_t column) const;
    // A grid cell's whole text.
    QString GridText(std::int32_t gridRow, std::int32_t column) const;
    // What the view is given to draw: the whole text, or for a very long cell its first
    // kShownChars characters. No column is wide enough to show more, and laying out a cell of
    // megabytes on every repaint would freeze the window.
    static constexpr qsizetype kShownChars = 4096;
    QString ShownText(std::int32_t gridRow, std::int32_t column) const;
    // True for an SQL NULL among the rows shown; the grid draws it as a greyed «NULL».
    bool IsNullCell(std::int32_t gridRow, std::int32_t column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    ResultCells fCells;
    std::int32_t fShown = 0;
    std::int32_t fInGrid = 0; // data rows the view has been given
    QStringList fNames;
    bool fUtf8 = false;
};
