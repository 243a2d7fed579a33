// The result grid's view while rows arrive: rows added below the ones on screen move the scroll
// bar and paint nothing; rows added where they show are painted; a change to a shown cell and a
// reset are painted as ever.
#include "support/GTestQt.h"
#include "ui/result/ResultGridView.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class PaintCounter : public QObject {
public:
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        Paints += event->type() == QEvent::Paint;
        return false;
    }
};

void AppendRows(QStandardItemModel& model, int count)
{
    for (int i = 0; i < count; ++i) {
        const int r = model.rowCount();
        model.appendRow({new QStandardItem(QString::number(r)), new QStandardItem(QStringLiteral("x"))});
    }
}

class GridView : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.setModel(&model);
        view.verticalHeader()->setDefaultSectionSize(20);
        view.verticalHeader()->hide(); // as in the result window: its width would follow the row count
        view.resize(300, 200);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.viewport()->installEventFilter(&paints);
    }
    // Runs the event loop until it has been idle, so every layout and paint asked for is done.
    void Settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }
    QStandardItemModel model{0, 2};
    ResultGridView view;
    PaintCounter paints;
};

} // namespace

TEST_F(GridView, RowsAddedBelowTheScreenPaintNothingAndMoveTheScrollBar)
{
    AppendRows(model, 100);
    Settle();
    const int paintsBefore = paints.Paints;
    const int maximumBefore = view.verticalScrollBar()->maximum();
    for (int slice = 0; slice < 5; ++slice) {
        AppendRows(model, 200);
        Settle();
    }
    EXPECT_EQ(paints.Paints, paintsBefore) << "the cells on screen were painted again";
    EXPECT_EQ(view.verticalScrollBar()->maximum(), maximumBefore + 1000);

    // And they are there to scroll to.
    view.scrollToBottom();
    Settle();
    EXPECT_GT(paints.Paints, paintsBefore);
    EXPECT_EQ(view.rowAt(view.viewport()->height() - 1), 1099);
}

TEST_F(GridView, RowsThatReachTheScreenAndChangedCellsArePainted)
{
    AppendRows(model, 2); // the screen has room for more
    Settle();
    int before = paints.Paints;
    AppendRows(model, 3);
    Settle();
    EXPECT_GT(paints.Paints, before) << "rows added where they show";
    EXPECT_EQ(view.rowAt(view.visualRect(model.index(4, 0)).center().y()), 4);

    AppendRows(model, 200);
    Settle();
    before = paints.Paints;
    model.setData(model.index(1, 1), QStringLiteral("changed"));
    Settle();
    EXPECT_GT(paints.Paints, before) << "a cell on screen changed";

    // A change, then rows below: the layout that follows paints for the change.
    before = paints.Paints;
    model.setHeaderData(0, Qt::Horizontal, QStringLiteral("id"));
    AppendRows(model, 50);
    model.sort(0, Qt::DescendingOrder);
    Settle();
    EXPECT_GT(paints.Paints, before) << "a sort";
    EXPECT_EQ(view.model()->data(view.indexAt(QPoint(5, 5))).toString(), QStringLiteral("99"));
}
