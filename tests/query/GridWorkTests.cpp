// Working with a result window's rows: a click on a column's header sorts them (and the save and
// the copy follow), Ctrl+F finds text in them, and a range of cells is copied as a spreadsheet
// reads it; long sorts and searches leave the window usable and stop on Esc.
#include "CsvTestUtil.h"
#include "QueryTestUtil.h"
#include "support/FrameAccess.h"
#include "support/StoreLimits.h"

#include "ui/result/FindBar.h"
#include "ui/result/GridSort.h"
#include "ui/result/ResultGridModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace {

// The first column of every row as the grid shows them.
QStringList FirstColumn(TChildForm* w)
{
    QStringList ids;
    for (int r = 1; r <= w->Model()->GridRows(); ++r)
        ids << Shown(w, r, 0);
    return ids;
}

void ClickHeader(TChildForm* w, int column)
{
    QHeaderView* header = w->StringGrid->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

bool SortEnds(TChildForm* w, int ms = 60000)
{
    return QTest::qWaitFor([w] { return !w->Sorter()->Running(); }, ms);
}

bool FindEnds(TChildForm* w, int ms = 60000)
{
    return QTest::qWaitFor([w] { return !w->Finder()->Running(); }, ms);
}

void Key(QWidget* to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(to, static_cast<Qt::Key>(key), modifiers);
}

} // namespace

class GridWork : public QueryFixture {
protected:
    // Seven rows whose numbers a double cannot tell apart, text in both scripts and cases, NULLs.
    void MakeTable(ScratchDatabase& db)
    {
        db.Exec("CREATE TABLE t (id INT PRIMARY KEY, d DECIMAL(30,10) NULL, t VARCHAR(20) CHARACTER SET utf8mb4 NULL)");
        db.Exec("INSERT INTO t VALUES (1, 0.1000000001, 'яблоко'), (2, -100.5, 'Апельсин'),"
                " (3, 12345678901234567890.0000000001, 'apple'), (4, 12345678901234567890, 'APPLE'),"
                " (5, NULL, 'банан'), (6, 99.99, NULL), (7, 100.5, 'ёж')");
        ConnectTo(db.Name(), true);
    }
};

// Each click on a header: ascending, descending, the server's order; another column starts
// ascending. The declared DECIMAL compares exactly, the text by the Russian rules whatever the
// case, NULL first ascending and last descending, ties in the server's order; the header shows
// the order in force.
TEST_F(GridWork, HeaderClicksSortByTheDeclaredTypeAndGoBack)
{
    ScratchDatabase db("orv_grid_sort");
    MakeTable(db);
    RunQuery(QStringLiteral("SELECT id, d, t FROM t ORDER BY id"));
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    QHeaderView* header = w->StringGrid->horizontalHeader();
    const QStringList server = {"1", "2", "3", "4", "5", "6", "7"};
    ASSERT_EQ(FirstColumn(w), server);

    struct TClick {
        int column;
        QStringList ids;
        int indicator; // -1: none
        Qt::SortOrder order;
    };
    const TClick clicks[] = {
        {1, {"5", "2", "1", "6", "7", "4", "3"}, 1, Qt::AscendingOrder},
        {1, {"3", "4", "7", "6", "1", "2", "5"}, 1, Qt::DescendingOrder},
        {1, server, -1, Qt::AscendingOrder},
        {2, {"6", "2", "5", "7", "1", "3", "4"}, 2, Qt::AscendingOrder},
        {2, {"3", "4", "1", "7", "5", "2", "6"}, 2, Qt::DescendingOrder},
        {1, {"5", "2", "1", "6", "7", "4", "3"}, 1, Qt::AscendingOrder},
    };
    int step = 0;
    for (const TClick& click : clicks) {
        SCOPED_TRACE(step++);
        ClickHeader(w, click.column);
        ASSERT_TRUE(SortEnds(w));
        QCoreApplication::processEvents();
        EXPECT_EQ(FirstColumn(w), click.ids);
        EXPECT_EQ(header->sortIndicatorSection(), click.indicator);
        if (click.indicator >= 0) {
            EXPECT_EQ(header->sortIndicatorOrder(), click.order);
        }
        EXPECT_EQ(w->StatusText(1), QString()) << "the sort wrote over the time";
    }
    // The cells move with their rows.
    EXPECT_EQ(ShownRow(w, 1), QStringLiteral("5|NULL|банан"));
    EXPECT_TRUE(w->Model()->IsNullCell(1, 1));
    EXPECT_TRUE(dialogs.All().empty());
}

// Every kind of column the server declares sorts by its values, not its text: signed and
// unsigned integers, DOUBLE, DATE and binary strings (each order here differs from the text's).
TEST_F(GridWork, EachDeclaredTypeSortsByItsValues)
{
    ScratchDatabase db("orv_grid_sort_types");
    db.Exec("CREATE TABLE t (id INT PRIMARY KEY, i BIGINT NULL, f DOUBLE NULL, dt DATE NULL, b VARBINARY(4) NULL,"
            " u BIGINT UNSIGNED NULL)");
    db.Exec("INSERT INTO t VALUES (1, -5, 1e20, '2024-01-31', X'00', 18446744073709551615),"
            " (2, 10, -1.5, '2023-12-31', X'FF', 2), (3, NULL, 3.25, NULL, X'0001', 10),"
            " (4, 2, NULL, '2024-01-01', NULL, NULL), (5, -10, 9.5, '2024-01-31', 'a', 9)");
    ConnectTo(db.Name(), true);
    RunQuery(QStringLiteral("SELECT id, i, f, dt, b, u FROM t ORDER BY id"));
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    struct TCase {
        const char* type;
        int column;
        QStringList ascending;
    };
    const TCase cases[] = {
        {"BIGINT", 1, {"3", "5", "1", "4", "2"}},
        {"DOUBLE", 2, {"4", "2", "3", "5", "1"}},
        {"DATE", 3, {"3", "2", "4", "1", "5"}},
        {"VARBINARY", 4, {"4", "1", "3", "5", "2"}},
        {"BIGINT UNSIGNED", 5, {"4", "2", "5", "3", "1"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.type);
        ClickHeader(w, c.column);
        ASSERT_TRUE(SortEnds(w));
        QCoreApplication::processEvents();
        EXPECT_EQ(FirstColumn(w), c.ascending);
    }
}

// What the window shows is what is saved and copied: the CSV file and a copy of every cell,
// read back by Python's csv module, follow the sorted order and the moved columns.
TEST_F(GridWork, TheSaveAndTheCopyFollowTheOrderShown)
{
    ScratchDatabase db("orv_grid_sort_save");
    MakeTable(db);
    RunQuery(QStringLiteral("SELECT id, d, t FROM t ORDER BY id"));
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    ClickHeader(w, 1);
    ClickHeader(w, 1);
    ASSERT_TRUE(SortEnds(w));
    w->StringGrid->horizontalHeader()->moveSection(2, 0);

    const QString path = dir.filePath(QStringLiteral("sorted.csv"));
    dialogs.AnswerFileDialog(path);
    QTest::mouseClick(FrameChild<QToolButton>("SaveAsSpeedButton"), Qt::LeftButton);
    ASSERT_TRUE(SavesEnd());
    const QList<QStringList> file = PythonCsv(path, "cp1251");
    ASSERT_EQ(file.size(), 8);
    EXPECT_EQ(file[0], QStringList({"t", "id", "d"}));
    EXPECT_EQ(file[1], QStringList({"apple", "3", "12345678901234567890.0000000001"}));
    EXPECT_EQ(file[7], QStringList({"банан", "5", ""}));

    w->StringGrid->setFocus();
    Key(w->StringGrid, Qt::Key_A, Qt::ControlModifier);
    Key(w->StringGrid, Qt::Key_C, Qt::ControlModifier);
    const QList<QStringList> copied = PythonTsv(QApplication::clipboard()->text());
    ASSERT_EQ(copied.size(), 7);
    EXPECT_EQ(copied[0], QStringList({"apple", "3", "12345678901234567890.0000000001"}));
    EXPECT_EQ(copied[3], QStringList({"", "6", "99.9900000000"}));
    EXPECT_EQ(copied[6], QStringList({"банан", "5", ""}));
    EXPECT_TRUE(dialogs.Errors().isEmpty());
    EXPECT_TRUE(dialogs.Infos().isEmpty());
}

// A sort of a million rows kept in the spill file runs off the UI thread: its progress shows in
// panel 1, the window and the frame answer meanwhile, and Esc stops it, leaving the server's
// order and no indicator.
TEST_F(GridWork, EscDuringASortOfASpilledResultKeepsTheOldOrder)
{
    ScopedEnv budget("ORVANTIS_STORE_BUDGET_MB", "0");
    RunQuery(QStringLiteral("SELECT seq, CONCAT('Строка ', (seq * 7919) % 1000003) AS t FROM seq_1_to_1000000"));
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    ASSERT_GT(w->Model()->Cells().SpilledBytes(), 0u);
    ClickHeader(w, 1);
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->StatusText(1).startsWith(QStringLiteral("Сортировка: ")); }, 10000))
        << w->StatusText(1).toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Сортировка: \\d+ %$")).match(w->StatusText(1)).hasMatch());
    EXPECT_TRUE(w->Sorter()->Running());
    EscWhereTheFocusIs();
    QElapsedTimer sinceEsc;
    sinceEsc.start();
    ASSERT_TRUE(SortEnds(w, 5000));
    EXPECT_LT(sinceEsc.elapsed(), 1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(Shown(w, 1, 0), QStringLiteral("1"));
    EXPECT_EQ(Shown(w, 2, 0), QStringLiteral("2"));
    EXPECT_EQ(w->StringGrid->horizontalHeader()->sortIndicatorSection(), -1);
    EXPECT_EQ(w->StatusText(1), QString());
    EXPECT_TRUE(dialogs.All().empty());
}

// Ctrl+F, then Enter, F3 and Shift+F3: the next and previous cells holding the text whatever its
// case, from the current cell in the order shown, wrapping round; the found cell is current and
// in view; a text that is nowhere leaves the current cell and says so; Esc closes the bar.
TEST_F(GridWork, FindGoesFromCellToCellAndWrapsRound)
{
    RunQuery(QStringLiteral("SELECT seq, IF(seq IN (3, 40000), 'Иголка в стоге', CONCAT('сено ', seq)) AS t,"
                            " IF(seq = 20000, 'ИГОЛКА', NULL) AS u FROM seq_1_to_50000"));
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    QTableView* grid = w->StringGrid;
    grid->setFocus();
    grid->setCurrentIndex(w->Model()->index(9, 0));
    Key(grid, Qt::Key_F, Qt::ControlModifier);
    QLineEdit* edit = w->Finder()->Edit();
    ASSERT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->accessibleName(), QStringLiteral("Найти"));
    // Typed as the platform delivers Cyrillic keys: events carrying their text.
    for (const QChar c : QStringLiteral("игОЛка"))
        QTest::sendKeyEvent(QTest::KeyAction::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    ASSERT_EQ(edit->text(), QStringLiteral("игОЛка"));

    auto current = [grid] { return std::pair(grid->currentIndex().row() + 1, grid->currentIndex().column()); };
    Key(edit, Qt::Key_Return);
    ASSERT_TRUE(FindEnds(w));
    EXPECT_EQ(current(), std::pair(20000, 2));
    EXPECT_TRUE(grid->viewport()->rect().intersects(grid->visualRect(grid->currentIndex()))) << "scrolled into view";
    Key(edit, Qt::Key_F3);
    ASSERT_TRUE(FindEnds(w));
    EXPECT_EQ(current(), std::pair(40000, 1));
    Key(grid, Qt::Key_F3);
    ASSERT_TRUE(FindEnds(w));
    EXPECT_EQ(current(), std::pair(3, 1)) << "wrapped round";
    Key(edit, Qt::Key_F3, Qt::ShiftModifier);
    ASSERT_TRUE(FindEnds(w));
    EXPECT_EQ(current(), std::pair(40000, 1)) << "back round";
    EXPECT_EQ(w->StatusText(1), QString());

    edit->setText(QStringLiteral("нет такого"));
    Key(edit, Qt::Key_Return);
    ASSERT_TRUE(FindEnds(w));
    EXPECT_EQ(current(), std::pair(40000, 1));
    EXPECT_EQ(w->StatusText(1), QStringLiteral("Не найдено"));

    Key(edit, Qt::Key_Escape);
    EXPECT_FALSE(w->Finder()->isVisible());
    EXPECT_TRUE(dialogs.All().empty());
}

// A range copied as tab-separated lines that spreadsheets read back: tabs, quotes and line
// breaks quoted, NULL empty, the names first when asked, the columns in their order on screen.
TEST_F(GridWork, ARangeIsCopiedAsASpreadsheetReadsIt)
{
    RunQuery(QStringLiteral("SELECT 1 AS n, 'a\\tb' AS `tab`, 'say \"hi\"' AS q, NULL AS z, 'two\\r\\nlines' AS l"
                            " UNION ALL SELECT 2, 'plain', '', 'x', 'lf\\nonly'"));
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    QTableView* grid = w->StringGrid;
    grid->setFocus();
    grid->setCurrentIndex(w->Model()->index(0, 1));
    Key(grid, Qt::Key_Down, Qt::ShiftModifier);
    Key(grid, Qt::Key_Right, Qt::ShiftModifier);
    Key(grid, Qt::Key_Right, Qt::ShiftModifier);
    Key(grid, Qt::Key_Right, Qt::ShiftModifier);
    Key(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(PythonTsv(QApplication::clipboard()->text()),
              QList<QStringList>({{"a\tb", "say \"hi\"", "", "two\r\nlines"}, {"plain", "", "x", "lf\nonly"}}));
    EXPECT_TRUE(QApplication::clipboard()->text().endsWith(u'\n'));
    EXPECT_FALSE(QApplication::clipboard()->text().contains(QStringLiteral("\n\n")));

    w->CopyWithNamesItem->trigger();
    EXPECT_EQ(PythonTsv(QApplication::clipboard()->text()),
              QList<QStringList>({{"tab", "q", "z", "l"}, {"a\tb", "say \"hi\"", "", "two\r\nlines"},
                                  {"plain", "", "x", "lf\nonly"}}));

    // One cell clicked: its text as it is, without quotes.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->visualRect(w->Model()->index(0, 2)).center());
    ASSERT_EQ(grid->selectionModel()->selectedIndexes().size(), 1);
    Key(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("say \"hi\""));
    EXPECT_TRUE(dialogs.All().empty());
}

// More than 64 MB is not put on the clipboard: a box says to save the result instead, and the
// clipboard keeps what it had.
TEST_F(GridWork, ACopyOverSixtyFourMegabytesIsRefused)
{
    RunQuery(QStringLiteral("SELECT seq, REPEAT('x', 1000) AS x FROM seq_1_to_70000"));
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    w->StringGrid->setFocus();
    Key(w->StringGrid, Qt::Key_A, Qt::ControlModifier);
    Key(w->StringGrid, Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(dialogs.Infos().size(), 1);
    EXPECT_TRUE(dialogs.Infos()[0].contains(QStringLiteral("64 МБ")));
    EXPECT_TRUE(dialogs.Infos()[0].contains(QStringLiteral("CSV")));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
}

// Panel 1 of a result window: the time from the text's sending to its last row once the rows
// are in, in the Russian form.
TEST_F(GridWork, PanelOneShowsTheTimeTheStatementTook)
{
    RunQuery(QStringLiteral("SELECT SLEEP(0.3) AS s"));
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    const QRegularExpressionMatch time =
        QRegularExpression(QStringLiteral("^(\\d+),(\\d\\d) с$")).match(w->StatusText(1));
    ASSERT_TRUE(time.hasMatch()) << w->StatusText(1).toStdString();
    const double seconds = time.captured(1).toInt() + time.captured(2).toInt() / 100.0;
    EXPECT_GE(seconds, 0.3);
    EXPECT_LT(seconds, 5.0);
}

// A text whose last statement gives no result leaves in the frame's status bar the rows that
// statement changed and the time the text took, until the next command; a text whose last
// statement has a result leaves nothing there.
TEST_F(GridWork, AStatementWithoutAResultLeavesWhatItChangedInTheStatusBar)
{
    ScratchDatabase db("orv_grid_change");
    db.Exec("CREATE TABLE t (id INT PRIMARY KEY, v INT)");
    db.Exec("INSERT INTO t VALUES (1, 10), (2, 20), (3, 30)");
    ConnectTo(db.Name(), true);
    QLabel* panel = FrameChild<QStatusBar>("StatusBar")->findChild<QLabel*>(QStringLiteral("StatusPanel3"));
    ASSERT_NE(panel, nullptr);
    const QRegularExpression changed(QStringLiteral("^Изменено строк: (\\d+), время: \\d+,\\d\\d с$"));

    RunQuery(QStringLiteral("UPDATE t SET v = v + 1 WHERE id <= 2"));
    QRegularExpressionMatch match = changed.match(panel->text());
    ASSERT_TRUE(match.hasMatch()) << panel->text().toStdString();
    EXPECT_EQ(match.captured(1), QStringLiteral("2"));
    EXPECT_TRUE(ResultWindows().isEmpty());
    EXPECT_EQ(ClientRows("SELECT v FROM t ORDER BY id", db.Name()), QStringList({"11", "21", "30"}));

    RunQuery(QStringLiteral("SELECT 1 AS one"));
    EXPECT_EQ(panel->text(), QString()) << "cleared by the next command";

    RunQuery(QStringLiteral("SELECT 2 AS two; SET @x = 5"));
    match = changed.match(panel->text());
    ASSERT_TRUE(match.hasMatch()) << panel->text().toStdString();
    EXPECT_EQ(match.captured(1), QStringLiteral("0"));

    // A result after the change is the text's last word.
    RunQuery(QStringLiteral("UPDATE t SET v = v + 1 WHERE id = 3; SELECT 3 AS three"));
    EXPECT_EQ(panel->text(), QString());
    EXPECT_EQ(ClientRows("SELECT v FROM t WHERE id = 3", db.Name()), QStringList({"31"}));
    EXPECT_TRUE(dialogs.All().empty());
}
