#include "QueryTestUtil.h"

#include "ui/MainUnit.h"
#include "ui/ResultGridModel.h"
#include "ui/SQLFormUnit.h"

#include <QAction>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

void QueryFixture::SetUp()
{
    ProgramFixture::SetUp();
    MainForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(MainForm));
    ConnectTo(TestServer().DB, true);
}

void QueryFixture::RunQuery(const QString& sql)
{
    WhenModalOpens([sql](QWidget* modal) {
        EXPECT_EQ(modal, SQLForm);
        AcceptInEditor(sql);
    });
    MainForm->DataMenuClick();
    ASSERT_TRUE(MainForm->SQLItem->isEnabled());
    MainForm->SQLItem->trigger();
}

void AcceptInEditor(const QString& sql)
{
    SQLForm->SetSQLText(sql);
    QTest::mouseClick(SQLForm->OkButton, Qt::LeftButton);
    QTimer::singleShot(0, MainForm, [] { MainForm->activateWindow(); });
}

TChildForm* QueryFixture::Newest() const
{
    const QList<TChildForm*> children = MainForm->Children();
    return children.isEmpty() ? nullptr : children.back();
}

QString Shown(TChildForm* window, int gridRow, int column)
{
    QAbstractItemModel* model = window->StringGrid->model();
    const bool headerShown = !window->StringGrid->horizontalHeader()->isHidden();
    if (headerShown) {
        if (gridRow == 0)
            return model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        return model->data(model->index(gridRow - 1, column)).toString();
    }
    return model->data(model->index(gridRow, column)).toString();
}

QString ShownRow(TChildForm* window, int gridRow)
{
    QStringList cells;
    for (int c = 0; c < window->StringGrid->model()->columnCount(); ++c)
        cells << Shown(window, gridRow, c);
    return cells.join(u'|');
}

WhenPlaced::WhenPlaced(int rows, std::function<void(TChildForm*)> action) : fTimer(new QTimer())
{
    for (TChildForm* w : MainForm->Children())
        fEarlier << w;
    QTimer* timer = fTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, rows, action, fired = fFired, earlier = fEarlier] {
        const QList<TChildForm*> children = MainForm ? MainForm->Children() : QList<TChildForm*>();
        TChildForm* newest = children.isEmpty() ? nullptr : children.back();
        if (!newest || earlier.contains(newest) || newest->Model()->PlacedRows() < rows)
            return;
        timer->stop();
        *fired = true;
        action(newest);
    });
    timer->start();
}

WhenPlaced::~WhenPlaced()
{
    delete fTimer.data();
}

QString LongSelect(int rows)
{
    return QStringLiteral("SELECT seq, seq * 2 AS twice, CONCAT('row ', seq) AS label FROM seq_1_to_%1").arg(rows);
}
