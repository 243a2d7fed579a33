#pragma once
// The table behind a result window's grid. Grid row 0 holds the column names and grid row r the
// result's row r - 1. While the result has rows the names row is the view's fixed header and
// the model's rows are the data rows; a result without rows has no header, and its names row is
// the model's one ordinary row. Cells are decoded only when the view asks for them.

#include "db/ResultSet.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

class ResultGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit ResultGridModel(QObject* parent = nullptr);
    ~ResultGridModel() override;

    // Sizes the grid once: `columns` columns, `rows` data rows, every cell empty until placed
    // (Cells().PutRow). `utf8` tells how the cells' bytes are decoded (UTF-8, else the system
    // code page).
    void Reset(std::int32_t columns, std::int32_t rows, bool utf8);
    // Shows a received result, whose rows may still be arriving on the connection's thread: the
    // grid reads only rows below the count the store has published. It has none of them yet:
    // GrowGridRows() gives it rows in slices (the view keeps per-row state, and taking millions of
    // rows at once would freeze it for longer than an event pass may take).
    void Adopt(std::shared_ptr<DResultSet> result, bool utf8);
    void GrowGridRows(std::int32_t rows);
    std::int32_t GridRows() const { return fGridRows; }
    // Rows that show their cells (in the grid and placed); the others read as empty.
    std::int32_t PlacedRows() const { return std::min(fGridRows, fResult->Cells.PlacedRows()); }
    void SetColumnNames(const QStringList& names);
    // Rows below are counted in the order shown: after a sort, shown row r is the store's row
    // StoreRow(r).
    std::int32_t StoreRow(std::int32_t row) const
    {
        return fOrder && row >= 0 && static_cast<std::size_t>(row) < fOrder->size()
                   ? (*fOrder)[static_cast<std::size_t>(row)]
                   : row;
    }
    // A result row's cells as the grid has them: empty for a row not in the grid yet.
    ResultCells::RowView Row(std::int32_t row) const
    {
        return row < fGridRows ? fResult->Cells.Row(StoreRow(row)) : ResultCells::RowView();
    }
    // A copy of a result cell's bytes as the grid has them: empty for a row not in the grid yet.
    QByteArray Cell(std::int32_t row, std::int32_t column) const
    {
        return row < fGridRows ? fResult->Cells.Cell(StoreRow(row), column) : QByteArray();
    }
    // The order the rows are shown in (the store's row for each), or none for the server's.
    // Set once every row is in; the grid keeps its current cell and selection where they are on
    // screen.
    using RowOrder = std::shared_ptr<const std::vector<std::int32_t>>;
    const RowOrder& Order() const { return fOrder; }
    void SetOrder(RowOrder order);
    // The result as received, for work that reads it off the UI thread and must keep it alive.
    const std::shared_ptr<DResultSet>& SharedResult() const { return fResult; }

    // The store; while rows arrive only its published rows may be read, and only the connection's
    // thread changes it.
    ResultCells& Cells() { return fResult->Cells; }
    const ResultCells& Cells() const { return fResult->Cells; }
    bool Utf8() const { return fUtf8; }
    // No more rows will come to the store (always so for a grid sized by Reset).
    bool Complete() const { return fResult->IsComplete(); }
    const DResultSet& Result() const { return *fResult; }
    // The rows ended with an error: what came is no result (read once Complete).
    bool Failed() const { return fResult->Failed; }
    // True while the names row is the fixed header (the result has rows). A received result is
    // shown from its first row on, or once it has ended without any, so this never changes.
    bool NamesAreHeader() const { return fResult->Cells.Rows() > 0; }

    std::int32_t ColCount() const { return fResult->Cells.Columns(); }
    // Rows of the grid, the names row included.
    std::int32_t GridRowCount() const { return NamesAreHeader() ? fGridRows + 1 : 1; }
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
    std::shared_ptr<DResultSet> fResult; // never null
    std::int32_t fGridRows = 0;            // data rows the view has been given
    QStringList fNames;
    bool fUtf8 = false;
    RowOrder fOrder;
};
