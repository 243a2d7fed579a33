#pragma once
// The result window's grid. While rows arrive, the model adds them below the rows on screen
// many times a second; a plain QTableView lays itself out and paints every visible cell again
// each time, though none of them changed, and does so on the core the connection's thread
// needs (about a quarter of the UI thread's work during a million-row arrival). Here, when
// nothing has changed since the last layout but rows added below the visible ones, the layout
// only moves the scroll bar. Anything else (rows that reach the screen, a reset, a sort, a
// changed cell or name, columns) lays out and paints as QTableView does.

#include <QTableView>

class ResultGridView : public QTableView {
    Q_OBJECT
public:
    explicit ResultGridView(QWidget* parent = nullptr) : QTableView(parent) {}
    void setModel(QAbstractItemModel* model) override;
    void doItemsLayout() override;

private:
    enum class Pending { Nothing, RowsBelow, Other };
    void RowsComing(int first);
    void OtherChange() { fPending = Pending::Other; }

    Pending fPending = Pending::Other;
};
