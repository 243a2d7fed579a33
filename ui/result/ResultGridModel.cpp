/*
 * Connects a shared result store to Qt's table interface. Reset and Adopt swap the store inside a
 * model reset; the first exposes its rows at once, the second none until GrowGridRows announces
 * them. Reads take a grid row, subtract one for the names row and go through the display order to
 * reach a stored row, so a sort moves no cell. fGridRows is the limit that both the row count and
 * the cell lookups keep to.
 */
#include "ui/result/ResultGridModel.h"

#include "platform/Codec.h"
#include "ui/DesignColours.h"

ResultGridModel::ResultGridModel(QObject* parent)
    : QAbstractTableModel(parent), fResult(std::make_shared<DResultSet>())
{
    // An empty store already marked complete lets the accessors dereference fResult before a
    // result is given.
    fResult->Complete.store(true, std::memory_order_release);
}

// The rows go back to the system a piece at a time once their last holder lets go
// (DResultSet): a closed window of millions of rows must not hold the program while its memory
// is freed.
ResultGridModel::~ResultGridModel() = default;

void ResultGridModel::Reset(std::int32_t columns, std::int32_t rows, bool utf8)
{
    // The old store is replaced rather than resized, so work still holding SharedResult() keeps
    // its rows as they were.
    auto result = std::make_shared<DResultSet>();
    result->Cells.Reset(columns, rows);
    result->Complete.store(true, std::memory_order_release);
    beginResetModel();
    fResult = std::move(result);
    fGridRows = rows;
    fOrder.reset();
    fNames.clear();
    fUtf8 = utf8;
    endResetModel();
}

void ResultGridModel::Adopt(std::shared_ptr<DResultSet> result, bool utf8)
{
    beginResetModel();
    // A null result becomes an empty, finished one, which keeps fResult non-null and lets
    // Complete() answer true.
    if (!result) {
        result = std::make_shared<DResultSet>();
        result->Complete.store(true, std::memory_order_release);
    }
    fResult = std::move(result);
    fGridRows = 0;
    fOrder.reset();
    fNames.clear();
    fUtf8 = utf8;
    endResetModel();
}

void ResultGridModel::GrowGridRows(std::int32_t rows)
{
    // A request beyond the published count is cut to it. With 3 rows in the grid, 10 published and
    // 50 asked for, rows 3 to 9 are inserted; asking for 3 or fewer changes nothing, so the grid
    // does not shrink here.
    rows = std::clamp(rows, std::int32_t(0), fResult->Cells.Rows());
    if (rows <= fGridRows || !NamesAreHeader())
        return;
    beginInsertRows(QModelIndex(), fGridRows, rows - 1);
    // rowCount() reads this, so it changes between the two calls: Qt expects the old count before
    // the insertion and the new one after it.
    fGridRows = rows;
    endInsertRows();
}

void ResultGridModel::SetColumnNames(const QStringList& names)
{
    fNames = names;
    if (ColCount() == 0)
        return;
    // Without a header the names are drawn as cells of model row 0, so the view has to hear of
    // changed data there instead.
    if (NamesAreHeader())
        emit headerDataChanged(Qt::Horizontal, 0, ColCount() - 1);
    else
        emit dataChanged(index(0, 0), index(0, ColCount() - 1), {Qt::DisplayRole});
}

QString ResultGridModel::ColumnName(std::int32_t column) const
{
    return column >= 0 && column < fNames.size() ? fNames[column] : QString();
}

QString ResultGridModel::GridText(std::int32_t gridRow, std::int32_t column) const
{
    if (gridRow == 0)
        return ColumnName(column);
    const ResultCells::RowView row = Row(gridRow - 1);
    const QByteArrayView bytes = row.Cell(column);
    return fUtf8 ? Codec::FromUtf8(bytes) : Codec::FromSystemCP(bytes);
}

QString ResultGridModel::ShownText(std::int32_t gridRow, std::int32_t column) const
{
    if (gridRow == 0)
        return ColumnName(column);
    const ResultCells::RowView row = Row(gridRow - 1);
    QByteArrayView bytes = row.Cell(column);
    // A character takes at most four bytes, so this many bytes always give kShownChars characters,
    // and a sequence cut at the end falls beyond them.
    constexpr qsizetype kShownBytes = 4 * kShownChars;
    if (bytes.size() > kShownBytes)
        bytes = bytes.first(kShownBytes);
    QString text = fUtf8 ? Codec::FromUtf8(bytes) : Codec::FromSystemCP(bytes);
    // Sizes here are UTF-16 units: 16384 bytes of ASCII decode to 16384 units and are cut to 4096,
    // or a text is cut to 4095 when unit 4096 would be half of a surrogate pair.
    if (text.size() > kShownChars) {
        qsizetype keep = kShownChars;
        if (text[keep - 1].isHighSurrogate())
            --keep; // never half a character
        text.truncate(keep);
    }
    return text;
}

int ResultGridModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return NamesAreHeader() ? fGridRows : 1;
}

int ResultGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColCount();
}

bool ResultGridModel::IsNullCell(std::int32_t gridRow, std::int32_t column) const
{
    const std::int32_t row = gridRow - 1;
    // The names row gives -1 here, so a column name is not taken for a NULL.
    if (row < 0 || row >= fGridRows)
        return false;
    const std::int32_t stored = StoreRow(row);
    // A row not placed yet counts as not null, so it is drawn empty rather than as NULL.
    return fResult->Cells.IsPlaced(stored) && fResult->Cells.IsNull(stored, column);
}

void ResultGridModel::SetOrder(RowOrder order)
{
    // A null order passes this check and brings back the store's own order.
    if (order && static_cast<std::int64_t>(order->size()) != fGridRows)
        return; // made for other rows than the grid's
    fOrder = std::move(order);
    // The number of rows stays the same, so only their contents are announced. The foreground goes
    // with the text because the colour of NULL cells moves with their rows.
    if (fGridRows > 0 && ColCount() > 0 && NamesAreHeader())
        emit dataChanged(index(0, 0), index(fGridRows - 1, ColCount() - 1), {Qt::DisplayRole, Qt::ForegroundRole});
}

QVariant ResultGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Under a header, model row 0 is grid row 1, the first data row; without one it is grid row 0,
    // the names.
    const std::int32_t gridRow = NamesAreHeader() ? index.row() + 1 : 0;
    switch (role) {
    case Qt::DisplayRole:
        // Drawn so that it can be told from an empty string; its text stays empty everywhere else.
        if (IsNullCell(gridRow, index.column()))
            return QStringLiteral("NULL");
        return ShownText(gridRow, index.column());
    case Qt::ForegroundRole:
        if (IsNullCell(gridRow, index.column()))
            return NullCellColour();
        return {};
    default:
        return {};
    }
}

QVariant ResultGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return ColumnName(section);
    // Numbers count the position shown, from 1, not the store's row, so they stay in sequence
    // after a sort.
    return QString::number(section + 1);
}

Qt::ItemFlags ResultGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
