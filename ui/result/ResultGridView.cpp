/*
 * Decides, whenever the view is to be laid out, whether the full layout can be skipped. The model
 * signals connected in setModel leave a note in fPending, which doItemsLayout reads and clears.
 * Once a change needing the full layout is noted, later rows below the screen do not weaken it.
 */
#include "ui/result/ResultGridView.h"

#include <QAbstractItemModel>

void ResultGridView::setModel(QAbstractItemModel* model)
{
    if (QAbstractItemModel* old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QTableView::setModel(model);
    fPending = Pending::Other;
    if (!model)
        return;
    // This signal comes before the insertion, so the new position is compared with the rows as
    // they stand on screen.
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int) { RowsComing(first); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ResultGridView::OtherChange);
    connect(model, &QAbstractItemModel::rowsMoved, this, &ResultGridView::OtherChange);
    connect(model, &QAbstractItemModel::columnsInserted, this, &ResultGridView::OtherChange);
    connect(model, &QAbstractItemModel::columnsRemoved, this, &ResultGridView::OtherChange);
    connect(model, &QAbstractItemModel::columnsMoved, this, &ResultGridView::OtherChange);
    connect(model, &QAbstractItemModel::modelReset, this, &ResultGridView::OtherChange);
    connect(model, &QAbstractItemModel::layoutChanged, this, &ResultGridView::OtherChange);
    connect(model, &QAbstractItemModel::dataChanged, this, &ResultGridView::OtherChange);
    connect(model, &QAbstractItemModel::headerDataChanged, this, &ResultGridView::OtherChange);
}

void ResultGridView::RowsComing(int first)
{
    if (fPending == Pending::Other)
        return;
    // The last row with any part on screen; none when the rows end above the viewport's bottom,
    // and then the new rows may show.
    const int lastShown = rowAt(viewport()->height() - 1);
    // With row 29 the last on screen, an insertion at 30 is below it, and one at 29 is not.
    fPending = lastShown >= 0 && first > lastShown ? Pending::RowsBelow : Pending::Other;
}

void ResultGridView::doItemsLayout()
{
    const Pending pending = fPending;
    // Cleared before the work, so a change reported during the layout is kept for the next one.
    fPending = Pending::Nothing;
    if (pending == Pending::RowsBelow) {
        updateGeometries(); // the scroll bar's range
        return;
    }
    // Pending::Nothing ends up here too: a layout asked for without a noted model change has
    // another cause and gets the full work.
    QTableView::doItemsLayout();
}
