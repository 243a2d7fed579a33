/*
 * Runs the program's SQL command from a test and reads back what the result grid's model holds.
 * RunQuery arms a handler for the modal editor, triggers the menu item and returns after the
 * command has ended, so a test cannot step in between by ordinary sequential code. WhenPlaced and
 * WhenWaiting fill that gap: made before RunQuery, they poll from timers while its events are
 * processed. ClientRows goes round the program and asks the server through a separate process.
 */
#include "QueryTestUtil.h"

#include "ui/result/ResultArrival.h"
#include "support/FrameAccess.h"

#include "ui/MainUnit.h"
#include "ui/result/ResultGridModel.h"
#include "ui/SQLFormUnit.h"

#include <QAction>
#include <QApplication>
#include <QProcess>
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
    ASSERT_TRUE(CommandsEnd()) << "a command before this one is still under way";
    // Must be armed before the trigger below, since the editor opens while the command runs.
    WhenModalOpens([sql](QWidget* modal) {
        EXPECT_EQ(modal, SQLForm);
        AcceptInEditor(sql);
    });
    MainForm->DataMenuClick();
    ASSERT_TRUE(FrameItem("SQLItem")->isEnabled());
    FrameItem("SQLItem")->trigger();
    // The command goes on by itself once the statement is sent; the grid may still be taking
    // the last slices in after the last row has arrived.
    EXPECT_TRUE(CommandsEnd());
}

void AcceptInEditor(const QString& sql)
{
    SQLForm->SetSQLText(sql);
    QTest::mouseClick(SQLForm->OkButton, Qt::LeftButton);
    // Queued, so the click is handled first; with MainForm as context, the call is dropped if the
    // frame is destroyed before it.
    QTimer::singleShot(0, MainForm, [] { MainForm->activateWindow(); });
}

TChildForm* QueryFixture::Newest() const
{
    const QList<TChildForm*> children = ResultWindows();
    return children.isEmpty() ? nullptr : children.back();
}

QString Shown(TChildForm* window, int gridRow, int column)
{
    QAbstractItemModel* model = window->StringGrid->model();
    const bool headerShown = !window->StringGrid->horizontalHeader()->isHidden();
    // A visible header takes grid row 0, shifting the data by one: grid row 3 is model row 2. With
    // it hidden, the two numberings coincide.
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
    // Weak pointers become null when a window is destroyed, so a new window at a reused address is
    // not taken for an old one.
    for (TChildForm* w : ResultWindows())
        fEarlier << w;
    QTimer* timer = fTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, rows, action, fired = fFired, earlier = fEarlier] {
        const QList<TChildForm*> children = MainForm ? ResultWindows() : QList<TChildForm*>();
        TChildForm* newest = children.isEmpty() ? nullptr : children.back();
        if (!newest || earlier.contains(newest) || newest->Model()->PlacedRows() < rows)
            return;
        // Stopped before the action, which may process events itself and would otherwise be
        // entered again.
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
    // Reads MariaDB's virtual sequence table, so nothing has to be created; row 3 is 3, 6, 'row
    // 3'.
    return QStringLiteral("SELECT seq, seq * 2 AS twice, CONCAT('row ', seq) AS label FROM seq_1_to_%1").arg(rows);
}

WhenWaiting::WhenWaiting(DMySQL::TPhase phase, int afterMs, std::function<void()> action, std::function<bool()> also)
{
    fTimer.setInterval(5);
    QObject::connect(&fTimer, &QTimer::timeout, [this, phase, afterMs, action, also] {
        DMySQL* m = MainForm ? FrameConnection() : nullptr;
        // Any tick that misses a condition restarts the count: with afterMs 300, 200 ms in the
        // phase before a break count for nothing.
        if (!m || m->Phase() != phase || !also()) {
            fInPhase.invalidate();
            return;
        }
        if (!fInPhase.isValid())
            fInPhase.start();
        if (fInPhase.elapsed() < afterMs)
            return;
        fTimer.stop();
        fFired = true;
        action();
    });
    fTimer.start();
}

void EscWhereTheFocusIs()
{
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : static_cast<QWidget*>(MainForm), Qt::Key_Escape);
}

QStringList ClientRows(const QByteArray& sql, const QByteArray& database)
{
    QProcess client;
    // The client accepts --defaults-file only as its first option.
    client.start(QStringLiteral("mariadb"), {QStringLiteral("--defaults-file=") + TestServer().ClientCnf,
                                             QStringLiteral("-N"), QStringLiteral("-B"),
                                             QStringLiteral("--database=") + QString::fromUtf8(database),
                                             QStringLiteral("-e"), QString::fromUtf8(sql)});
    if (!client.waitForFinished(30000) || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        // The empty list returned here looks like "no rows", so the failure is recorded
        // separately.
        ADD_FAILURE() << "mariadb could not run " << sql.constData() << ": "
                      << client.readAllStandardError().toStdString();
        return {};
    }
    // Drops the piece after the last newline, and also any row whose whole line is empty.
    QStringList rows = QString::fromUtf8(client.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (QString& row : rows)
        row = row.section(u'\t', 0, 0);
    return rows;
}
