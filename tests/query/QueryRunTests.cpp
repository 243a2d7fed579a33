// The SQL command end to end against the throwaway server: result windows, their grids and
// status, Esc, closing windows and the frame while a fill runs, and queries inside a fill.
#include "QueryTestUtil.h"
#include "support/FrameAccess.h"

#include "ui/MainUnit.h"
#include "ui/ResultFill.h"
#include "ui/ResultGridModel.h"
#include "db/ResultRelease.h"
#include "ui/SQLFormUnit.h"
#include "ui/StatusPanels.h"
#include "ui/StringGrid.h"
#include "ui/TabInfoUnit.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QStatusBar>
#include <QFontMetrics>
#include <QTableView>
#include <QTest>
#include <QAction>
#include <QClipboard>
#include <QMessageBox>
#include "ui/WidgetDialogs.h"

class QueryRun : public QueryFixture {};

TEST_F(QueryRun, ResultWindowShapeAndContents)
{
    RunQuery(QStringLiteral("SELECT seq, seq * 2 AS twice, CONCAT('r', seq) AS label FROM seq_1_to_120"));
    ASSERT_EQ(ResultWindows().size(), 1);
    TChildForm* w = Newest();
    EXPECT_EQ(ActiveResultWindow(), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Результат SQL запроса"));
    EXPECT_EQ(w->widget()->size(), QSize(624, 441));
    EXPECT_EQ(w->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(w->font().pixelSize(), 13);
    EXPECT_FALSE(w->Modify());
    EXPECT_TRUE(dialogs.All().empty());

    EXPECT_EQ(w->StatusText(0), QStringLiteral("3/120"));
    QList<int> widths;
    for (int i = 0; i < 4; ++i) {
        auto* panel = w->StatusBar->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(i));
        ASSERT_NE(panel, nullptr) << i;
        widths << panel->width();
    }
    EXPECT_EQ(widths, QList<int>({100, 250, 250, 500}));

    QTableView* grid = w->StringGrid;
    EXPECT_EQ(grid->objectName(), QStringLiteral("StringGrid"));
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectItems);
    EXPECT_TRUE(grid->verticalHeader()->isHidden());
    EXPECT_FALSE(grid->horizontalHeader()->isHidden());
    EXPECT_TRUE(grid->horizontalHeader()->sectionsMovable());
    EXPECT_EQ(grid->columnWidth(0), 101);
    // The others are sized to their names and first rows, within 40 to 400, and never narrower
    // than a NULL drawn as its word.
    const int nullWide = std::max(40, QFontMetrics(grid->font()).horizontalAdvance(QStringLiteral("NULL")) + 10);
    EXPECT_EQ(grid->columnWidth(1), nullWide);
    EXPECT_EQ(grid->columnWidth(2), nullWide);
    EXPECT_EQ(grid->model()->rowCount(), 120);
    EXPECT_EQ(grid->model()->columnCount(), 3);
    EXPECT_EQ(ShownRow(w, 0), QStringLiteral("seq|twice|label"));
    EXPECT_EQ(ShownRow(w, 1), QStringLiteral("1|2|r1"));
    EXPECT_EQ(ShownRow(w, 120), QStringLiteral("120|240|r120"));
    EXPECT_EQ(w->Model()->PlacedRows(), 120);
    // A read-only grid: no cell opens an editor.
    EXPECT_FALSE(grid->model()->flags(grid->model()->index(0, 0)) & Qt::ItemIsEditable);
    // The fill is over: the grid takes the keyboard focus.
    EXPECT_EQ(grid->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(QApplication::focusWidget(), grid);
}

TEST_F(QueryRun, ZeroRowsShowNamesAsOrdinaryRow)
{
    RunQuery(QStringLiteral("SELECT 1 AS first, 'x' AS second FROM DUAL WHERE 1 = 0"));
    ASSERT_EQ(ResultWindows().size(), 1);
    TChildForm* w = Newest();
    EXPECT_EQ(w->StatusText(0), QStringLiteral("2/0"));
    QTableView* grid = w->StringGrid;
    EXPECT_TRUE(grid->horizontalHeader()->isHidden());
    ASSERT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(ShownRow(w, 0), QStringLiteral("first|second"));
    // Drawn and selected like a data cell.
    const QModelIndex name = grid->model()->index(0, 1);
    EXPECT_TRUE(grid->model()->flags(name) & Qt::ItemIsSelectable);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(name).center());
    EXPECT_TRUE(grid->selectionModel()->isSelected(name));
    EXPECT_EQ(grid->selectionModel()->selectedIndexes().size(), 1);
}

TEST_F(QueryRun, OneCellSelectedAtATime)
{
    RunQuery(QStringLiteral("SELECT seq, seq FROM seq_1_to_5"));
    QTableView* grid = Newest()->StringGrid;
    const QModelIndex a = grid->model()->index(0, 0), b = grid->model()->index(2, 1);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(a).center());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, grid->visualRect(b).center());
    EXPECT_EQ(grid->selectionModel()->selectedIndexes(), QModelIndexList({b}));
}

TEST_F(QueryRun, StatementWithoutRowsOpensNoWindowAndShowsNothing)
{
    ScratchDatabase db("orv_query_update");
    db.Exec("CREATE TABLE t (id INT PRIMARY KEY, v INT)");
    db.Exec("INSERT INTO t VALUES (1, 10), (2, 20)");
    ConnectTo(db.Name());
    RunQuery(QStringLiteral("UPDATE t SET v = v + 1"));
    EXPECT_TRUE(ResultWindows().isEmpty());
    EXPECT_TRUE(dialogs.All().empty());
    EXPECT_EQ(db.Admin().Scalar("SELECT SUM(v) FROM orv_query_update.t"), QByteArray("32"));
}

TEST_F(QueryRun, TwoQueriesTwoWindowsSameCaption)
{
    RunQuery(QStringLiteral("SELECT 1 AS a"));
    RunQuery(QStringLiteral("SELECT 2 AS b, 3 AS c"));
    const QList<TChildForm*> children = ResultWindows();
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(children[0]->windowTitle(), children[1]->windowTitle());
    EXPECT_EQ(ActiveResultWindow(), children[1]);
    EXPECT_EQ(ShownRow(children[0], 1), QStringLiteral("1"));
    EXPECT_EQ(ShownRow(children[1], 1), QStringLiteral("2|3"));
}

TEST_F(QueryRun, FailingStatementShowsServerErrorAndNoWindow)
{
    RunQuery(QStringLiteral("SELECT * FROM no_such_table_here"));
    EXPECT_TRUE(ResultWindows().isEmpty());
    ASSERT_EQ(dialogs.Infos().size(), 1);
    EXPECT_TRUE(dialogs.Infos()[0].startsWith(QStringLiteral("ОШИБКА! 1146\r\n"))) << dialogs.Infos()[0].toStdString();
    EXPECT_TRUE(dialogs.Errors().isEmpty());
}

TEST_F(QueryRun, EmptyTextOrCancelRunsNothing)
{
    const long long before = ResultWindows().size();
    RunQuery(QString());
    WhenModalOpens([](QWidget*) { SQLForm->reject(); });
    FrameItem("SQLItem")->trigger();
    EXPECT_EQ(ResultWindows().size(), before);
    EXPECT_TRUE(dialogs.All().empty());
}

struct DecodeCase {
    const char* name;
    bool utf8;
    QString sql;
    QString header;
    QString cell;
};

class QueryDecoding : public QueryFixture, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(QueryDecoding, HeaderAndCellsFollowUtf8Flag)
{
    const DecodeCase& c = GetParam();
    ConnectTo(TestServer().DB, c.utf8);
    RunQuery(c.sql);
    ASSERT_EQ(ResultWindows().size(), 1) << dialogs.Infos().join(u'|').toStdString();
    EXPECT_EQ(Shown(Newest(), 0, 0), c.header);
    EXPECT_EQ(Shown(Newest(), 1, 0), c.cell);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueryDecoding,
    ::testing::Values(
        DecodeCase{"utf8_cyrillic", true, u"SELECT 'Привет' AS `Имя`"_qs, u"Имя"_qs, u"Привет"_qs},
        DecodeCase{"utf8_invalid_bytes", true, u"SELECT X'41FF42' AS `Ж`"_qs, u"Ж"_qs,
                   u"A"_qs + QChar(QChar::ReplacementCharacter) + u"B"_qs},
        DecodeCase{"cp1251_bytes", false, u"SELECT X'CFF0E8E2E5F2' AS c"_qs, u"c"_qs, u"Привет"_qs},
        // Without the flag, UTF-8 from the server shows as the system code page reads it.
        DecodeCase{"cp1251_reading_utf8", false, u"SELECT X'D096' AS c"_qs, u"c"_qs, u"Р\u2013"_qs}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(QueryRun, Utf8TableDataAndAlias)
{
    ScratchDatabase db("orv_query_utf8");
    db.Exec("CREATE TABLE t (name VARCHAR(20) CHARACTER SET utf8mb4)");
    db.Exec("INSERT INTO t VALUES ('\xD0\x9C\xD0\xB8\xD1\x80')");
    ConnectTo(db.Name(), true);
    RunQuery(u"SELECT name AS `Название` FROM t"_qs);
    ASSERT_EQ(ResultWindows().size(), 1) << dialogs.Infos().join(u'|').toStdString();
    EXPECT_EQ(Shown(Newest(), 0, 0), u"Название"_qs);
    EXPECT_EQ(Shown(Newest(), 1, 0), u"Мир"_qs);
}

TEST_F(QueryRun, ResultWiderThan256ColumnsFillsCompletely)
{
    QStringList columns;
    for (int c = 0; c < 300; ++c)
        columns << QStringLiteral("seq + %1 AS c%1").arg(c);
    RunQuery(QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM seq_1_to_3"));
    ASSERT_EQ(ResultWindows().size(), 1);
    TChildForm* w = Newest();
    EXPECT_TRUE(dialogs.All().empty());
    EXPECT_EQ(w->StatusText(0), QStringLiteral("300/3"));
    for (int c = 0; c < 300; ++c) {
        ASSERT_EQ(Shown(w, 0, c), QStringLiteral("c%1").arg(c));
        for (int r = 1; r <= 3; ++r)
            ASSERT_EQ(Shown(w, r, c), QString::number(r + c)) << r << "," << c;
    }
}

// ---- stopping, closing, nesting ----------------------------------------------------------------

TEST_F(QueryRun, EscInFrameStopsFill)
{
    // Big enough that the fill is still running at its second event pass, 10 ms in.
    constexpr int kRows = 1000000;
    bool focusWasInFrame = false;
    WhenPlaced esc(1, [&focusWasInFrame](TChildForm* w) {
        // The new window's grid has not taken the focus: Esc typed now goes to the frame.
        QWidget* focus = QApplication::focusWidget();
        focusWasInFrame = focus != nullptr && focus != w->StringGrid;
        QTest::keyClick(focus ? focus : static_cast<QWidget*>(MainForm), Qt::Key_Escape);
    });
    RunQuery(LongSelect(kRows));
    ASSERT_TRUE(esc.Fired());
    EXPECT_TRUE(focusWasInFrame);
    EXPECT_TRUE(FillStopRequested());
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->StatusText(0), QStringLiteral("3/%1").arg(kRows));
    const int placed = w->Model()->PlacedRows();
    EXPECT_GT(placed, 0);
    EXPECT_LT(placed, kRows);
    // The command ended at Esc, before the grid had every row: the rest size it afterwards, in
    // later event passes, and it is painted again once they are in.
    EXPECT_LT(w->StringGrid->model()->rowCount(), kRows);
    EXPECT_FALSE(w->StringGrid->updatesEnabled());
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->StringGrid->model()->rowCount() == kRows; }, 10000));
    EXPECT_TRUE(w->StringGrid->updatesEnabled());
    EXPECT_EQ(w->Model()->PlacedRows(), placed) << "sizing places nothing";
    // The rows placed so far are the first ones; the rest of the grid is there, empty.
    EXPECT_EQ(ShownRow(w, placed), QStringLiteral("%1|%2|row %1").arg(placed).arg(placed * 2));
    EXPECT_EQ(ShownRow(w, placed + 1), QStringLiteral("||"));
    EXPECT_EQ(ShownRow(w, kRows), QStringLiteral("||"));
    EXPECT_TRUE(dialogs.All().empty());
    // Afterwards the grid has the focus again, and its keys stay in the window.
    EXPECT_EQ(QApplication::focusWidget(), w->StringGrid);

    // The next query clears the flag and fills completely.
    RunQuery(QStringLiteral("SELECT seq FROM seq_1_to_10"));
    EXPECT_FALSE(FillStopRequested());
    EXPECT_EQ(Newest()->Model()->PlacedRows(), 10);
}

// After Esc the rest of the rows size the grid in later event passes; a window closed meanwhile
// ends that with it, and the program goes on.
TEST_F(QueryRun, AWindowClosedWhileItsGridIsStillSizedAfterEscGoesQuietly)
{
    constexpr int kRows = 1000000;
    WhenPlaced esc(1, [](TChildForm*) { QTest::keyClick(MainForm, Qt::Key_Escape); });
    RunQuery(LongSelect(kRows));
    ASSERT_TRUE(esc.Fired());
    QPointer<TChildForm> w = Newest();
    ASSERT_TRUE(w);
    ASSERT_LT(w->StringGrid->model()->rowCount(), kRows);
    FrameItem("CloseItem")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.isNull(); }, 10000));
    QTest::qWait(50); // passes in which a sizing step left behind would run
    EXPECT_TRUE(ResultWindows().isEmpty());
    EXPECT_TRUE(dialogs.All().empty());
    RunQuery(QStringLiteral("SELECT seq FROM seq_1_to_10"));
    ASSERT_NE(Newest(), nullptr);
    EXPECT_EQ(Newest()->Model()->PlacedRows(), 10);
}

TEST_F(QueryRun, KeysTypedInResultWindowDoNotReachFrame)
{
    RunQuery(QStringLiteral("SELECT seq FROM seq_1_to_10"));
    TChildForm* w = Newest();
    ASSERT_EQ(QApplication::focusWidget(), w->StringGrid);
    ClearFillStop();
    QTest::keyClick(w->StringGrid, Qt::Key_Escape);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_FALSE(FillStopRequested());
    // The frame itself still hears it.
    QTest::keyClick(MainForm, Qt::Key_Escape);
    EXPECT_TRUE(FillStopRequested());
}

TEST_F(QueryRun, ClosingWindowDuringFillEndsItWithoutTouchingWindow)
{
    QPointer<TChildForm> closed;
    int placedAtClose = -1;
    // The fill's first event pass comes after the window is sized and before its first row.
    WhenPlaced closer(0, [&](TChildForm* w) {
        closed = w;
        placedAtClose = w->Model()->PlacedRows();
        FrameItem("CloseItem")->trigger();
        EXPECT_TRUE(w->Closed());
    });
    RunQuery(LongSelect(400000));
    ASSERT_TRUE(closer.Fired());
    EXPECT_TRUE(dialogs.All().empty());
    // Until the event loop frees it, the window is still there, untouched since its close.
    if (closed) {
        EXPECT_EQ(closed->Model()->PlacedRows(), placedAtClose);
    }
    EXPECT_LT(placedAtClose, 400000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    EXPECT_TRUE(ResultWindows().isEmpty());
    EXPECT_FALSE(FillStopRequested());

    // The connection is still usable.
    RunQuery(QStringLiteral("SELECT 7 AS seven"));
    ASSERT_EQ(ResultWindows().size(), 1);
    EXPECT_EQ(ShownRow(Newest(), 1), QStringLiteral("7"));
}

TEST_F(QueryRun, CloseAllDuringFillEndsIt)
{
    RunQuery(QStringLiteral("SELECT 1 AS earlier"));
    int placedAtClose = -1;
    QPointer<TChildForm> filling;
    WhenPlaced closer(0, [&](TChildForm* w) {
        filling = w;
        placedAtClose = w->Model()->PlacedRows();
        FrameItem("CloseAllItem")->trigger();
    });
    RunQuery(LongSelect(400000));
    ASSERT_TRUE(closer.Fired());
    if (filling) {
        EXPECT_EQ(filling->Model()->PlacedRows(), placedAtClose);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ResultWindows().isEmpty());
    EXPECT_TRUE(dialogs.All().empty());
}

TEST_F(QueryRun, QueryStartedInsideFillRunsFirst)
{
    constexpr int kOuter = 300000;
    int outerPlacedWhenInnerDone = -1;
    int innerPlaced = -1;
    int fillsDuringInner = 0;
    WhenPlaced nested(0, [&](TChildForm* outer) {
        // A second query from the outer fill's event pass.
        WhenModalOpens([](QWidget*) { AcceptInEditor(QStringLiteral("SELECT seq AS inner_seq FROM seq_1_to_50")); });
        FrameItem("SQLItem")->trigger();
        fillsDuringInner = ResultFill::Running();
        outerPlacedWhenInnerDone = outer->Model()->PlacedRows();
        TChildForm* inner = ResultWindows().back();
        innerPlaced = inner->Model()->PlacedRows();
        // The outer fill still runs: the frame keeps the focus, not the finished inner grid.
        EXPECT_NE(QApplication::focusWidget(), inner->StringGrid);
    });
    RunQuery(LongSelect(kOuter));
    ASSERT_TRUE(nested.Fired());
    const QList<TChildForm*> children = ResultWindows();
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(innerPlaced, 50);
    EXPECT_EQ(fillsDuringInner, 1);
    EXPECT_LT(outerPlacedWhenInnerDone, kOuter);
    EXPECT_EQ(children[0]->Model()->PlacedRows(), kOuter);
    EXPECT_EQ(ShownRow(children[0], kOuter), QStringLiteral("%1|%2|row %1").arg(kOuter).arg(kOuter * 2));
    EXPECT_EQ(ShownRow(children[1], 0), QStringLiteral("inner_seq"));
    EXPECT_EQ(ShownRow(children[1], 50), QStringLiteral("50"));
    EXPECT_EQ(ResultFill::Running(), 0);
    EXPECT_TRUE(dialogs.All().empty());
}

TEST_F(QueryRun, OneEscStopsNestedFillsInnerFirst)
{
    constexpr int kRows = 1000000;
    int outerPlacedAtStop = -1;
    std::unique_ptr<WhenPlaced> esc;
    WhenPlaced nested(0, [&](TChildForm* outer) {
        // Inside the inner fill, once it has placed a row, Esc in the frame.
        esc = std::make_unique<WhenPlaced>(1, [](TChildForm*) { QTest::keyClick(MainForm, Qt::Key_Escape); });
        WhenModalOpens([](QWidget*) { AcceptInEditor(LongSelect(kRows)); });
        FrameItem("SQLItem")->trigger();
        outerPlacedAtStop = outer->Model()->PlacedRows();
    });
    RunQuery(LongSelect(1000));
    ASSERT_TRUE(nested.Fired());
    ASSERT_TRUE(esc && esc->Fired());
    const QList<TChildForm*> children = ResultWindows();
    ASSERT_EQ(children.size(), 2);
    EXPECT_TRUE(FillStopRequested());
    const int inner = children[1]->Model()->PlacedRows();
    EXPECT_GT(inner, 0);
    EXPECT_LT(inner, kRows);
    // The outer fill stopped at its next row, without placing more.
    EXPECT_EQ(children[0]->Model()->PlacedRows(), outerPlacedAtStop);
    EXPECT_LT(outerPlacedAtStop, kRows);
}

TEST_F(QueryRun, ClosingFrameDuringFillLetsFillFinish)
{
    constexpr int kRows = 200000;
    WhenPlaced closer(0, [](TChildForm*) { MainForm->close(); });
    RunQuery(LongSelect(kRows));
    ASSERT_TRUE(closer.Fired());
    EXPECT_EQ(FrameConnection(), nullptr);
    EXPECT_FALSE(MainForm->isVisible());
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Model()->PlacedRows(), kRows);
    EXPECT_EQ(ShownRow(w, kRows), QStringLiteral("%1|%2|row %1").arg(kRows).arg(kRows * 2));
    EXPECT_TRUE(dialogs.Errors().isEmpty());
}

// The grid copies: Ctrl+C and the context menu's "Копировать" put the current cell's whole text
// on the clipboard, past the 4,096 characters the grid is given to draw; also the names row of
// a result without rows.
TEST_F(QueryRun, TheGridCopiesTheCurrentCellsWholeText)
{
    RunQuery(u"SELECT REPEAT('ж', 5000) AS big, 'small' AS s"_qs);
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    QTableView* grid = w->StringGrid;
    QGuiApplication::clipboard()->clear();
    grid->setCurrentIndex(grid->model()->index(0, 0));
    grid->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([grid] { return grid->hasFocus(); }));
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString(5000, u'ж'));

    grid->setCurrentIndex(grid->model()->index(0, 1));
    QAction* copy = nullptr;
    for (QAction* a : grid->actions())
        if (a->text() == QStringLiteral("Копировать"))
            copy = a;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(grid->contextMenuPolicy(), Qt::ActionsContextMenu);
    copy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("small"));

    RunQuery(QStringLiteral("SELECT 1 AS only_name FROM DUAL WHERE 1 = 0"));
    TChildForm* empty = Newest();
    ASSERT_NE(empty, w);
    empty->StringGrid->setCurrentIndex(empty->StringGrid->model()->index(0, 0));
    empty->CopyItem->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("only_name"));
    EXPECT_TRUE(dialogs.All().empty());
}

// A short result's rows are on screen once the fill is over: the grab of the grid shows text
// drawn in each data row's first cell, and none in the rows after them.
TEST_F(QueryRun, AShortResultsRowsArePaintedAfterTheFill)
{
    RunQuery(QStringLiteral("SELECT CONCAT('WWWW', seq) AS a FROM seq_1_to_3"));
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    QTest::qWait(50);
    QTableView* grid = w->StringGrid;
    const QImage image = grid->viewport()->grab().toImage();
    const QColor base = image.pixelColor(grid->columnViewportPosition(0) + 50, grid->rowViewportPosition(0) + 2);
    auto inkIn = [&](int row) {
        const QRect cell(grid->columnViewportPosition(0) + 2, grid->rowViewportPosition(row) + 2,
                         grid->columnWidth(0) - 4, grid->rowHeight(row) - 4);
        int ink = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (qGray(image.pixel(x, y)) < qGray(base.rgb()) - 80)
                    ++ink;
        return ink;
    };
    for (int row = 0; row < 3; ++row)
        EXPECT_GT(inkIn(row), 20) << "row " << row << " is not drawn";
    EXPECT_EQ(grid->model()->rowCount(), 3);
}

// An all-blank statement raises the range error before anything reaches the server, and the
// real error report shows it: the error icon, the program's caption, "Range check error.".
TEST_F(QueryRun, AnAllBlankStatementShowsTheRangeErrorInTheRealReport)
{
    WidgetDialogs real;
    IDialogs* previous = SetDialogs(&real);
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenModalOpens([&](QWidget* modal) {
        EXPECT_EQ(modal, SQLForm);
        WhenModalOpens([&](QWidget* report) {
            if (auto* box = qobject_cast<QMessageBox*>(report)) {
                text = box->text();
                title = box->windowTitle();
                icon = box->icon();
            }
            static_cast<QDialog*>(report)->reject();
        });
        AcceptInEditor(QStringLiteral("  \t  "));
    });
    const qsizetype before = ResultWindows().size();
    MainForm->DataMenuClick();
    FrameItem("SQLItem")->trigger();
    SetDialogs(previous);
    EXPECT_EQ(text, QStringLiteral("Range check error."));
    EXPECT_EQ(title, QStringLiteral("Orvantis program"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(ResultWindows().size(), before);
}

TEST_F(QueryRun, ColumnsAreSizedToTheirNamesAndFirstRowsWithinBounds)
{
    RunQuery(QStringLiteral("SELECT 1 AS first, 2 AS table_rows_of_the_schema, REPEAT('w', 20) AS wide, "
                            "REPEAT('x', 3000) AS huge, 'a' AS a"));
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    QTableView* grid = w->StringGrid;
    const QFontMetrics names(grid->horizontalHeader()->font());
    const QFontMetrics cells(grid->font());
    EXPECT_EQ(grid->columnWidth(0), 101) << "the first column keeps its designed width";
    EXPECT_GT(grid->columnWidth(1), names.horizontalAdvance(QStringLiteral("table_rows_of_the_schema")));
    EXPECT_GT(grid->columnWidth(2), cells.horizontalAdvance(QString(20, u'w')));
    EXPECT_EQ(grid->columnWidth(3), 400);
    // A narrow column opens wide enough for a NULL, drawn as the word, whether its first rows
    // have one or not.
    EXPECT_EQ(grid->columnWidth(4), std::max(40, cells.horizontalAdvance(QStringLiteral("NULL")) + 10));
    // The whole name shows in the header as drawn.
    EXPECT_GE(grid->horizontalHeader()->sectionSize(1),
              names.horizontalAdvance(Shown(w, 0, 1)) + 4);
}

TEST_F(QueryRun, AClosedWindowsRowsAreGivenBackAfterItIsGoneAPieceAtATime)
{
    ResultRelease::Drain();
    // 48 rows of 1 MB: a store well above what is freed in one pass.
    RunQuery(QStringLiteral("SELECT a.n * 8 + b.n AS n, REPEAT('x', 1000000) AS v FROM"
                            " (SELECT 0 n UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL"
                            " SELECT 4 UNION ALL SELECT 5) a, (SELECT 0 n UNION ALL SELECT 1 UNION ALL SELECT 2"
                            " UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5 UNION ALL SELECT 6"
                            " UNION ALL SELECT 7) b"));
    QPointer<TChildForm> window = ActiveResultWindow();
    ASSERT_TRUE(window) << dialogs.Infos().join(QStringLiteral(" | ")).toStdString();
    ASSERT_EQ(window->Model()->PlacedRows(), 48);
    EXPECT_EQ(ResultRelease::Pending(), 0u);
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window; }));
    // The window is gone at once; its rows follow over the next event passes.
    EXPECT_EQ(ResultRelease::Pending(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([] { return ResultRelease::Pending() == 0; }, 5000));
    EXPECT_TRUE(dialogs.All().empty());
}

// Line breaks typed in the editor reach the server as this platform's LF, whichever break the
// text came with: a literal over two lines holds one character between its lines.
TEST_F(QueryRun, LineBreaksReachTheServerAsLineFeeds)
{
    RunQuery(QStringLiteral("SELECT LENGTH('a\nb') AS n,\r\n  HEX('a\r\nb') AS h,\n  HEX('c\rd') AS r"));
    ASSERT_EQ(ResultWindows().size(), 1);
    EXPECT_EQ(ShownRow(Newest(), 1), QStringLiteral("3|610A62|630A64"));
    // The query file keeps the breaks it has always had.
    EXPECT_EQ(SQLForm->SQLText(), QStringLiteral("SELECT LENGTH('a\r\nb') AS n,\r\n  HEX('a\r\nb') AS h,\r\n  HEX('c\r\nd') AS r"));
    EXPECT_TRUE(dialogs.All().empty());
}

// A USE typed in the editor moves the whole frame to the new database: the status bar names it
// (decoded as the UTF-8 the server reports it in, whatever the box says), and the table window
// lists and describes its tables, as when it is chosen in "База данных...".
class QueryUse : public QueryFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(QueryUse, ATypedUseMovesTheStatusBarAndTheTableWindow)
{
    const bool utf8 = GetParam();
    const QString name = QStringLiteral("орв_база_use");
    ScratchDatabase home("orv_use_home");
    home.Exec("CREATE TABLE old_table (a INT)");
    ScratchDatabase other(name.toUtf8());
    other.Exec("CREATE TABLE new_table (b INT)");
    ConnectTo(home.Name(), utf8);
    auto* list = TabInfoForm->findChild<QListWidget*>(QStringLiteral("TabNameListBox"));
    ASSERT_NE(list, nullptr);
    FrameItem("TabInfoItem")->trigger();
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("old_table"));

    RunQuery(QStringLiteral("USE `%1`").arg(name));
    auto* panels = FrameChild<QStatusBar>("StatusBar")->findChild<StatusPanels*>();
    ASSERT_NE(panels, nullptr);
    EXPECT_EQ(panels->Panel(2)->text(), name);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 1 && list->item(0)->text() == "new_table"; }, 5000))
        << (list->count() ? list->item(0)->text().toStdString() : std::string("<empty>"));
    list->setCurrentRow(0);
    auto* grid = TabInfoForm->findChild<TStringGrid*>(QStringLiteral("TabInfoStringGrid"));
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->RowCount() == 2 && grid->Cells(0, 1) == "b"; }, 5000));
    EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Utf8, QueryUse, ::testing::Bool(),
                         [](const auto& p) { return std::string(p.param ? "Utf8Set" : "Utf8Clear"); });

// A cell past 64 MB is not put on the clipboard: a box says so and points to the CSV export, and
// what the clipboard held stays.
TEST_F(QueryRun, ACellTooBigForTheClipboardIsRefusedWithABox)
{
    RunQuery(QStringLiteral("SELECT REPEAT('x', 64 * 1024 * 1024 + 1) AS giant, 'small' AS s"));
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr) << dialogs.Infos().join(u'|').toStdString();
    ASSERT_EQ(w->Model()->Cell(0, 0).size(), (qsizetype(64) << 20) + 1);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    w->StringGrid->setCurrentIndex(w->StringGrid->model()->index(0, 0));
    w->CopyItem->trigger();
    ASSERT_EQ(dialogs.Infos().size(), 1);
    EXPECT_TRUE(dialogs.Infos()[0].contains(QStringLiteral("64 МБ"))) << dialogs.Infos()[0].toStdString();
    EXPECT_TRUE(dialogs.Infos()[0].contains(QStringLiteral("CSV")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    w->StringGrid->setCurrentIndex(w->StringGrid->model()->index(0, 1));
    w->CopyItem->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("small"));
}
