// The table structure window: listing the tables, describing the one the user picks, and what
// the window keeps when a statement fails.

#include "TablesTestUtil.h"
#include "support/FrameAccess.h"

#include "platform/Codec.h"
#include "ui/MainUnit.h"
#include "ui/SelectUnit.h"
#include "ui/TabInfoUnit.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QHeaderView>

namespace {

// Compared whole against dialogs.Infos(), so the box must show exactly this text whether a
// DESCRIBE or the table listing failed. The server's own words are looked for apart from it, in
// InfoDetails().
const QString kQueryFailed = QStringLiteral("Ошибка в запросе или нет соединения");

// What the grid must show for a table: the server's DESCRIBE, header row first, decoded as the
// connection's flag says.
QList<QStringList> ExpectedDescription(AdminConnection& admin, const QByteArray& db, const QByteArray& table,
                                       bool utf8)
{
    // Both names are quoted, so a table called select or one holding a space still parses. Naming
    // the database makes the result independent of whichever one the admin connection has
    // selected.
    const QByteArray sql = "DESCRIBE " + Quoted(db) + '.' + Quoted(table);
    QList<QStringList> out;
    QStringList header;
    // The statement runs twice, here for its column names and below for its rows. If either run
    // fails, the helper records a test failure and returns an empty list, so the caller still gets
    // a header row, only shorter.
    for (const QByteArray& name : AdminFieldNames(admin, sql))
        header << Codec::FromServer(name, utf8);
    out << header;
    // An SQL NULL, such as the Default of a column without one, comes from AdminRows as an empty
    // byte array and not as the word NULL.
    for (const QByteArrayList& row : AdminRows(admin, sql)) {
        QStringList cells;
        for (const QByteArray& cell : row)
            cells << Codec::FromServer(cell, utf8);
        out << cells;
    }
    return out;
}

QStringList Decoded(const QByteArrayList& names, bool utf8)
{
    QStringList out;
    for (const QByteArray& n : names)
        out << Codec::FromServer(n, utf8);
    return out;
}

} // namespace

class TabInfo : public ProgramFixture {
protected:
    TStringGrid* Grid() { return TabInfoGrid(); }
    QListWidget* List() { return TabInfoList(); }

    // The menu item toggles the window, so call this only while it is hidden; on a visible window
    // the trigger would hide it and the first assertion would fail. Waiting for exposure matters
    // to the tests that click in the list afterwards. A failed ASSERT here leaves only this
    // helper, and the calling test goes on.
    void ShowWindow()
    {
        FrameItem("TabInfoItem")->trigger();
        EXPECT_TRUE(CommandsEnd());
        ASSERT_TRUE(TabInfoForm->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(TabInfoForm));
    }

    // Gives -1 for a name that is not listed. ClickItem then finds no item and fails its own
    // assertion, so an absent name shows up as a failure and not as a click elsewhere.
    int RowOf(const QString& name)
    {
        const QStringList names = ListTexts(List());
        return static_cast<int>(names.indexOf(name));
    }
};

TEST_F(TabInfo, WindowIsShapedAsDesigned)
{
    TTabInfoForm* w = TabInfoForm;
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Параметры таблицы"));
    EXPECT_EQ(w->size(), QSize(784, 281));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    // The hint combines the minimise and maximise bits, so this holds only when neither is set.
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->pos(), QPoint(0, 0));
    EXPECT_EQ(w->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(w->font().pixelSize(), 13);
    EXPECT_EQ(w->palette().color(QPalette::Window), QColor(0xAB, 0xAB, 0xAB));

    ShowWindow();
    auto* tableNamePanel = w->findChild<QFrame*>(QStringLiteral("TableNamePanel"));
    auto* tabButtonPanel = w->findChild<QFrame*>(QStringLiteral("TabButtonPanel"));
    ASSERT_NE(tableNamePanel, nullptr);
    ASSERT_NE(tabButtonPanel, nullptr);
    EXPECT_EQ(tableNamePanel->geometry(), QRect(0, 0, 160, 281));
    EXPECT_EQ(tabButtonPanel->geometry(), QRect(0, 0, 160, 41));
    // The list fills what the button panel leaves: it starts at y = 41 and is 281 - 41 = 240 high.
    EXPECT_EQ(List()->geometry(), QRect(0, 41, 160, 240));
    EXPECT_EQ(List()->parentWidget(), tableNamePanel);
    EXPECT_EQ(Grid()->geometry(), QRect(160, 0, 784 - 160, 281));
    EXPECT_EQ(List()->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(List()->isSortingEnabled());
    EXPECT_EQ(Grid()->objectName(), QStringLiteral("TabInfoStringGrid"));
    EXPECT_EQ(Grid()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(Grid()->horizontalHeader()->defaultSectionSize(), 96);
    EXPECT_FALSE(Grid()->horizontalHeader()->sectionsMovable());
    // The mode is asked of section 0, so the grid must have a column even before any table is
    // described.
    EXPECT_EQ(Grid()->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_TRUE(Grid()->showGrid());
    EXPECT_FALSE(Grid()->verticalHeader()->isVisible());

    // Closing it with its own close button hides it; it stays for the next showing.
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(TabInfoForm, w);
    FrameItem("TabInfoItem")->trigger();
    EXPECT_TRUE(CommandsEnd());
    EXPECT_TRUE(w->isVisible());
    // The window is visible at this point, so the same menu item must now hide it.
    FrameItem("TabInfoItem")->trigger();
    EXPECT_TRUE(CommandsEnd());
    EXPECT_FALSE(w->isVisible());
}

TEST_F(TabInfo, CreationTakesThePositionFromTheSettingsFile)
{
    windows.reset(); // no close handler: the file below stays as written
    QFile ini(IniPath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // One value is hexadecimal and one decimal, so both spellings are covered: 0x40 is 64, and 20
    // stays 20.
    ini.write("[TabInfo]\r\nLeft=0x40\r\nTop=20\r\n");
    ini.close();
    StartProgram();
    EXPECT_EQ(TabInfoForm->pos(), QPoint(64, 20));
    // Showing the window must not move it from the place it was given at creation.
    ShowWindow();
    EXPECT_EQ(TabInfoForm->pos(), QPoint(64, 20));
}

TEST_F(TabInfo, ShowingListsTheTablesSelectsNoneAndEmptiesTheGrid)
{
    ScratchDatabase db("orv_tables_show");
    // Created out of alphabetical order and in mixed case. The expected order is taken from SHOW
    // TABLES below, since it is the server that decides it.
    for (const char* t : {"zeta", "alpha", "Mid"})
        db.Exec(QByteArray("CREATE TABLE ") + t + " (a INT)");
    ConnectTo(db.Name());
    // Leaves a header and two rows behind, so the emptied grid checked below cannot pass merely
    // because nothing was ever in it.
    Grid()->Fill({QStringLiteral("old")}, {{QStringLiteral("x")}, {QStringLiteral("y")}});

    ShowWindow();

    EXPECT_EQ(ListTexts(List()), Decoded(AdminColumn(db.Admin(), "SHOW TABLES FROM " + db.Name()), true));
    EXPECT_EQ(List()->count(), 3);
    EXPECT_TRUE(List()->selectedItems().isEmpty());
    // An empty grid is one column by two rows, the header and one blank row, not a grid without
    // rows.
    EXPECT_EQ(GridTexts(Grid()), (QList<QStringList>{{QString()}, {QString()}}));
    EXPECT_TRUE(dialogs.All().empty());

    // Every showing does it again: a picked table and its description go.
    ClickItem(List(), 0);
    ASSERT_EQ(Grid()->RowCount(), 2); // one column "a"
    // This trigger hides the window; the one inside ShowWindow brings it back.
    FrameItem("TabInfoItem")->trigger();
    EXPECT_TRUE(CommandsEnd());
    ShowWindow();
    EXPECT_TRUE(List()->selectedItems().isEmpty());
    EXPECT_EQ(GridTexts(Grid()), (QList<QStringList>{{QString()}, {QString()}}));
}

class TabInfoNames : public TabInfo, public ::testing::WithParamInterface<bool> {};

TEST_P(TabInfoNames, ReservedSpacedQuotedAndCyrillicTablesAreListedAndDescribed)
{
    const bool utf8 = GetParam();
    ScratchDatabase db("orv_tables_names");
    const QByteArrayList tables = {"select", "a b", "x`y", QStringLiteral("таблица").toUtf8()};
    // Cyrillic stands in a column name and in a default value, and one column is a reserved word,
    // so the description's cells are tested as well as the table names.
    for (const QByteArray& t : tables)
        db.Exec("CREATE TABLE " + Quoted(t) + " (id INT PRIMARY KEY, " + Quoted(QStringLiteral("имя").toUtf8()) +
                " VARCHAR(20) DEFAULT 'ё', `select` TEXT)");
    ConnectTo(db.Name(), utf8);
    ShowWindow();

    // The connection speaks the flag's character set, so the names show as they are either way
    // (the system code page holds Cyrillic).
    const QStringList expectedNames = Decoded(AdminColumn(db.Admin(), "SHOW TABLES FROM " + db.Name()), true);
    ASSERT_EQ(ListTexts(List()), expectedNames);
    // Guards the expectation itself: if both sides were garbled alike, the comparison above would
    // still pass.
    EXPECT_TRUE(expectedNames.contains(QStringLiteral("таблица")));

    for (const QByteArray& t : tables) {
        SCOPED_TRACE(t.toStdString());
        const int row = RowOf(QString::fromUtf8(t));
        ASSERT_GE(row, 0);
        ClickItem(List(), row);
        // The last argument is true for both parameter values, because the expectation is read
        // over the admin connection; the flag under test belongs to the program's connection
        // alone.
        EXPECT_EQ(GridTexts(Grid()), ExpectedDescription(db.Admin(), db.Name(), t, true));
        EXPECT_EQ(Grid()->RowCount(), 4); // header and three columns
    }
    EXPECT_TRUE(dialogs.All().empty());
}

INSTANTIATE_TEST_SUITE_P(Utf8, TabInfoNames, ::testing::Bool(),
                         [](const auto& p) { return std::string(p.param ? "Utf8Set" : "Utf8Clear"); });

TEST_F(TabInfo, EmptyDatabaseGivesAnEmptyListAndNoBox)
{
    ScratchDatabase db("orv_tables_empty");
    ConnectTo(db.Name());
    // Puts a name in the list beforehand, so a count of 0 proves that the empty answer replaced
    // the old names.
    TabInfoForm->SetTableNames({QStringLiteral("stale")});
    ShowWindow();
    EXPECT_EQ(List()->count(), 0);
    EXPECT_TRUE(dialogs.All().empty());
}

TEST_F(TabInfo, ArrowKeysDescribeEachTableInTurn)
{
    ScratchDatabase db("orv_tables_arrows");
    db.Exec("CREATE TABLE t1 (one INT)");
    db.Exec("CREATE TABLE t2 (two INT, two_b INT)");
    db.Exec("CREATE TABLE t3 (three INT)");
    ConnectTo(db.Name());
    ShowWindow();
    ASSERT_EQ(ListTexts(List()), (QStringList{QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t3")}));
    List()->setFocus();

    const QStringList firstColumns = {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
    // Showing the window selects nothing, so the first Down must land on row 0, the next on 1 and
    // the last on 2.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QTest::keyClick(List(), Qt::Key_Down);
        ASSERT_TRUE(CommandsEnd());
        ASSERT_EQ(List()->currentRow(), i);
        EXPECT_EQ(Grid()->Cells(0, 1), firstColumns[i]);
    }
    // The walk starts from row 2, so Up reaches t2 and then t1.
    for (int i = 1; i >= 0; --i) {
        QTest::keyClick(List(), Qt::Key_Up);
        ASSERT_TRUE(CommandsEnd());
        EXPECT_EQ(Grid()->Cells(0, 1), firstColumns[i]);
    }
    // t2 took three rows, its header and two columns. Back on t1 the grid must have shrunk to two,
    // with no row of t2 left over.
    EXPECT_EQ(Grid()->RowCount(), 2);
    EXPECT_TRUE(dialogs.All().empty());
}

TEST_F(TabInfo, SwitchingTheDatabaseReplacesTheListAndLeavesTheDescription)
{
    ScratchDatabase first("orv_tables_first");
    first.Exec("CREATE TABLE described (c1 INT, c2 INT)");
    ScratchDatabase second("orv_tables_second");
    second.Exec("CREATE TABLE other1 (a INT)");
    second.Exec("CREATE TABLE other2 (a INT)");
    ConnectTo(first.Name());
    ShowWindow();
    ClickItem(List(), 0);
    const QList<QStringList> description = GridTexts(Grid());
    ASSERT_EQ(description.size(), 3);

    // Set up before the trigger below, because the dialog has to be answered while it is open.
    WhenModalOpens([&](QWidget* modal) {
        auto* combo = modal->findChild<QComboBox*>(QStringLiteral("SelectDBComboBox"));
        ASSERT_NE(combo, nullptr);
        combo->setCurrentIndex(combo->findText(QString::fromLatin1(second.Name())));
        static_cast<QDialog*>(modal)->accept();
    });
    FrameItem("SelectDBItem")->trigger();
    EXPECT_TRUE(CommandsEnd());

    EXPECT_EQ(FrameConnection()->DBName(), second.Name());
    EXPECT_EQ(ListTexts(List()), (QStringList{QStringLiteral("other1"), QStringLiteral("other2")}));
    EXPECT_TRUE(List()->selectedItems().isEmpty());
    // The grid still describes a table of the first database although the list now names those of
    // the second; only picking a table or showing the window again changes it.
    EXPECT_EQ(GridTexts(Grid()), description);
    EXPECT_TRUE(dialogs.All().empty());
}

TEST_F(TabInfo, FailedStatementsShowTheBoxAndKeepWhatWasShown)
{
    ScratchDatabase db("orv_tables_dropped");
    db.Exec("CREATE TABLE keep (k INT)");
    db.Exec("CREATE TABLE gone (g INT)");
    ConnectTo(db.Name());
    ShowWindow();
    ClickItem(List(), RowOf(QStringLiteral("keep")));
    const QList<QStringList> description = GridTexts(Grid());
    // value() yields an empty default beyond the end, so a grid that is too short fails this
    // assertion instead of reading out of range.
    ASSERT_EQ(description.value(1).value(0), QStringLiteral("k"));

    // Dropped behind the program's back: the list was read earlier and still offers the name, so
    // the click sends a DESCRIBE that the server refuses.
    db.Exec("DROP TABLE gone");
    ClickItem(List(), RowOf(QStringLiteral("gone")));
    EXPECT_EQ(dialogs.Infos(), QStringList{kQueryFailed});
    // The box keeps its words; its details say what the server said.
    ASSERT_EQ(dialogs.InfoDetails().size(), 1);
    // 1146 is the server's error number for a table that does not exist.
    EXPECT_TRUE(dialogs.InfoDetails()[0].startsWith(QStringLiteral("Ошибка 1146: ")))
        << dialogs.InfoDetails()[0].toStdString();
    EXPECT_TRUE(dialogs.InfoDetails()[0].contains(QStringLiteral("gone")));
    EXPECT_EQ(GridTexts(Grid()), description);

    // A connection the server has dropped: the listing fails too, the list keeps its names, and
    // the connection object still counts itself connected.
    dialogs.Clear();
    // The thread id picks out the program's own connection, so the KILL sent over the admin
    // connection ends that one and leaves the admin's working.
    const QByteArray id = QByteArray::number(static_cast<qulonglong>(mysql_thread_id(FrameConnection()->GetRecMySQL())));
    db.Exec("KILL " + id);
    MainForm->RefreshTableList();
    EXPECT_TRUE(CommandsEnd());
    EXPECT_EQ(dialogs.Infos(), QStringList{kQueryFailed});
    // The dropped table is still named, since no listing has succeeded since the DROP.
    EXPECT_EQ(ListTexts(List()), (QStringList{QStringLiteral("gone"), QStringLiteral("keep")}));
    EXPECT_TRUE(FrameConnection()->Connected());
}

TEST_F(TabInfo, WhileDisconnectedTheWindowKeepsItsNamesAndClicksDoNothing)
{
    ScratchDatabase db("orv_tables_offline");
    db.Exec("CREATE TABLE t (a INT)");
    ConnectTo(db.Name());
    ShowWindow();
    FrameItem("ConnectItem")->trigger(); // disconnect hides the window
    ASSERT_FALSE(FrameConnection()->Connected());
    ASSERT_FALSE(TabInfoForm->isVisible());

    // Showing works without a connection: the names stay from the last listing, while the grid is
    // emptied as on any showing.
    ShowWindow();
    EXPECT_EQ(ListTexts(List()), QStringList{QStringLiteral("t")});
    ClickItem(List(), 0);
    // Proves that the click did land on the row, so the empty grid below means no description
    // came, not that the click missed.
    EXPECT_EQ(List()->currentRow(), 0);
    EXPECT_EQ(GridTexts(Grid()), (QList<QStringList>{{QString()}, {QString()}}));
    // Asks for the description directly, without the list, so the request itself must do nothing
    // while disconnected, and without a box.
    MainForm->RefreshInfoTable(QStringLiteral("t"));
    EXPECT_TRUE(CommandsEnd());
    EXPECT_EQ(GridTexts(Grid()), (QList<QStringList>{{QString()}, {QString()}}));
    EXPECT_TRUE(dialogs.All().empty());
}
