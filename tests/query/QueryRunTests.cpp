// The SQL command end to end against the throwaway server: result windows, their grids and
// status, and Esc, closing windows and the frame while a result's rows arrive.
#include "QueryTestUtil.h"
#include "support/FrameAccess.h"

#include "ui/MainUnit.h"
#include "ui/result/ResultArrival.h"
#include "ui/result/ResultGridModel.h"
#include "store/ResultRelease.h"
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

class QueryRun : public QueryFixture {
protected:
    static DMySQL& M() { return *FrameConnection(); }
};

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
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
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

// A click selects one cell, a Shift+click the range from it, a Ctrl+click adds a cell.
TEST_F(QueryRun, ClicksSelectACellOrARange)
{
    RunQuery(QStringLiteral("SELECT seq, seq FROM seq_1_to_5"));
    QTableView* grid = Newest()->StringGrid;
    const QModelIndex a = grid->model()->index(0, 0), b = grid->model()->index(2, 1), c = grid->model()->index(4, 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(a).center());
    EXPECT_EQ(grid->selectionModel()->selectedIndexes(), QModelIndexList({a}));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, grid->visualRect(b).center());
    EXPECT_EQ(grid->selectionModel()->selectedIndexes().size(), 6);
    EXPECT_TRUE(grid->selectionModel()->isSelected(grid->model()->index(1, 1)));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, grid->visualRect(c).center());
    EXPECT_EQ(grid->selectionModel()->selectedIndexes().size(), 7);
    EXPECT_TRUE(grid->selectionModel()->isSelected(c));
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
    EXPECT_TRUE(CommandsEnd());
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

TEST_F(QueryRun, EscWhileRowsArriveKeepsTheWindowWithTheRowsSoFar)
{
    // Big enough that rows are still arriving once the window has its first ones.
    constexpr int kRows = 3000000;
    WhenPlaced esc(1, [](TChildForm* w) {
        EXPECT_TRUE(w->StatusText(0).endsWith(QChar(0x2026))) << w->StatusText(0).toStdString();
        EscWhereTheFocusIs();
    });
    RunQuery(LongSelect(kRows));
    ASSERT_TRUE(esc.Fired());
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(M().Busy());
    const int kept = w->Model()->PlacedRows();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, kRows);
    // Every row that came is in the grid, whole, and the panel gives their final count.
    EXPECT_EQ(w->StringGrid->model()->rowCount(), kept);
    EXPECT_EQ(w->StatusText(0), QStringLiteral("3/%1").arg(kept));
    EXPECT_EQ(ShownRow(w, kept), QStringLiteral("%1|%2|row %1").arg(kept).arg(kept * 2));
    EXPECT_TRUE(dialogs.All().empty()) << dialogs.All().size();
    EXPECT_FALSE(w->Filling());

    // The connection is usable at once.
    RunQuery(QStringLiteral("SELECT seq FROM seq_1_to_10"));
    EXPECT_EQ(Newest()->Model()->PlacedRows(), 10);
    EXPECT_EQ(Newest()->StatusText(0), QStringLiteral("1/10"));
}

// Closing a window whose rows are still sent stops the statement: the command ends soon, with no
// box, the window's rows are given back, and the connection is usable.
TEST_F(QueryRun, ClosingAWindowWhileItsRowsArriveStopsTheStatement)
{
    for (const char* item : {"CloseItem", "CloseAllItem"}) {
        SCOPED_TRACE(item);
        QPointer<TChildForm> closed;
        int inGridAtClose = -1;
        WhenPlaced closer(1, [&](TChildForm* w) {
            closed = w;
            inGridAtClose = w->Model()->PlacedRows();
            FrameItem(item)->trigger();
            EXPECT_TRUE(w->Closed());
        });
        QElapsedTimer clock;
        clock.start();
        // Slow rows: the whole result would take 20 s.
        RunQuery(QStringLiteral("SELECT seq, IF(seq % 1000 = 0, SLEEP(0.1), 0) AS s FROM seq_1_to_200000"));
        ASSERT_TRUE(closer.Fired());
        EXPECT_LT(clock.elapsed(), 5000) << "the statement was stopped";
        EXPECT_LT(inGridAtClose, 200000);
        EXPECT_TRUE(dialogs.All().empty()) << dialogs.All().size();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(closed.isNull());
        EXPECT_TRUE(ResultWindows().isEmpty());
        EXPECT_FALSE(M().Busy());
        // The store of the closed window is given back, a piece at a time.
        EXPECT_TRUE(QTest::qWaitFor([] { return ResultRelease::Pending() == 0; }, 10000));
        RunQuery(QStringLiteral("SELECT 7 AS seven"));
        ASSERT_EQ(ResultWindows().size(), 1);
        EXPECT_EQ(ShownRow(Newest(), 1), QStringLiteral("7"));
        FrameItem("CloseAllItem")->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// While rows arrive the connection is busy: the SQL command is not offered and, reached another
// way, opens nothing; the window's grid meanwhile scrolls, selects and copies.
TEST_F(QueryRun, WhileRowsArriveTheGridIsUsedAndNoSecondStatementStarts)
{
    bool offered = true;
    bool editorOpened = false;
    int rowsWhenCopied = -1;
    QString copied;
    int inGridLater = -1;
    WhenPlaced during(2000, [&](TChildForm* w) {
        MainForm->DataMenuClick();
        offered = FrameItem("SQLItem")->isEnabled();
        QTimer::singleShot(0, [&] { editorOpened = QApplication::activeModalWidget() != nullptr; });
        MainForm->SQLItemClick();
        QTableView* grid = w->StringGrid;
        grid->setFocus();
        grid->scrollToBottom();
        grid->setCurrentIndex(grid->model()->index(1999, 0));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        copied = QGuiApplication::clipboard()->text();
        rowsWhenCopied = w->Model()->PlacedRows();
        QPointer<TChildForm> window(w);
        QTest::qWait(500);
        if (window)
            inGridLater = window->Model()->PlacedRows();
    });
    RunQuery(QStringLiteral("SELECT seq, IF(seq % 1000 = 0, SLEEP(0.1), 0) AS s FROM seq_1_to_20000"));
    ASSERT_TRUE(during.Fired());
    EXPECT_FALSE(offered);
    EXPECT_FALSE(editorOpened);
    EXPECT_EQ(copied, QStringLiteral("2000"));
    EXPECT_LT(rowsWhenCopied, 20000);
    EXPECT_GT(inGridLater, rowsWhenCopied) << "rows kept coming while the grid was used";
    ASSERT_EQ(ResultWindows().size(), 1);
    EXPECT_EQ(Newest()->StatusText(0), QStringLiteral("2/20000"));
    EXPECT_TRUE(dialogs.All().empty());
}

// A statement whose rows come slowly has its window open, with rows in it and "…" in its panel,
// while the server is still sending; the panel ends at the whole count.
TEST_F(QueryRun, ASlowResultIsOnScreenFromItsFirstRows)
{
    QStringList panels;
    int rowsSeen = -1;
    bool serverStillSending = false;
    WhenPlaced early(1, [&](TChildForm* w) {
        serverStillSending = M().Busy() && M().Phase() == DMySQL::TPhase::Rows;
        rowsSeen = w->Model()->PlacedRows();
        panels << w->StatusText(0);
        QTest::qWait(300);
        panels << w->StatusText(0);
    });
    RunQuery(QStringLiteral("SELECT seq, IF(seq % 1000 = 0, SLEEP(0.1), 0) AS s FROM seq_1_to_20000"));
    ASSERT_TRUE(early.Fired());
    EXPECT_TRUE(serverStillSending);
    EXPECT_GT(rowsSeen, 0);
    EXPECT_LT(rowsSeen, 20000);
    ASSERT_EQ(panels.size(), 2);
    for (const QString& panel : panels) {
        EXPECT_TRUE(panel.startsWith(QStringLiteral("2/"))) << panel.toStdString();
        EXPECT_TRUE(panel.endsWith(QChar(0x2026))) << panel.toStdString();
    }
    EXPECT_NE(panels[0], panels[1]) << "the count grows while rows arrive";
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->StatusText(0), QStringLiteral("2/20000"));
    EXPECT_EQ(ShownRow(w, 20000), QStringLiteral("20000|0"));
}

TEST_F(QueryRun, ClosingFrameWhileRowsArriveEndsQuietly)
{
    WhenPlaced closer(1, [](TChildForm*) { MainForm->close(); });
    QElapsedTimer clock;
    clock.start();
    RunQuery(QStringLiteral("SELECT seq, IF(seq % 1000 = 0, SLEEP(0.1), 0) AS s FROM seq_1_to_200000"));
    ASSERT_TRUE(closer.Fired());
    EXPECT_TRUE(QTest::qWaitFor([] { return FrameConnection() == nullptr; }, 5000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(MainForm->isVisible());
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

    // The cell the user clicks.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 1)).center());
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

// A short result's rows are on screen once they are in: the grab of the grid shows text
// drawn in each data row's first cell, and none in the rows after them.
TEST_F(QueryRun, AShortResultsRowsArePainted)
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
    EXPECT_TRUE(CommandsEnd());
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
    EXPECT_TRUE(CommandsEnd());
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
