#pragma once
// A read-only text grid addressed like a sheet of cells: row 0 is the one fixed header row
// (shown as the column header), rows 1 and up are the data rows.

#include <QStringList>
#include <QTableWidget>

class TStringGrid : public QTableWidget {
    Q_OBJECT

public:
    explicit TStringGrid(QWidget* parent = nullptr);

    int ColCount() const { return columnCount(); }
    // Rows including the header row.
    int RowCount() const { return rowCount() + 1; }
    void SetColCount(int count);
    void SetRowCount(int count); // at least 1: the header row stays

    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString& text);

    // Replaces everything at once: the header row and the data rows.
    void Fill(const QStringList& header, const QList<QStringList>& rows);
};
