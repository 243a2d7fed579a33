/*
 * Drives the main window through its menus, shortcuts and buttons and checks what the user would
 * see: layout, texts, enabled commands, the placement of result windows and the dialogs. The tests
 * work on the global forms and find widgets, actions and menus by object name. Many first put the
 * window into a wrong or stale state, then trigger a command and let events run, because closing,
 * resizing and scroll bars may settle only later. A modal dialog holds up the call that opens it,
 * so its checks are registered with WhenModalOpens beforehand and must end by closing it.
 */
#include "support/ProgramFixture.h"
#include "support/FrameAccess.h"
#include "ui/result/ChildUnit.h"
#include "ui/MainUnit.h"
#include "ui/SetupUnit.h"
#include "ui/TabInfoUnit.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QFile>
#include "ui/SQLFormUnit.h"
#include "ui/WidgetDialogs.h"
#include <QToolButton>

namespace {

// Flattens a menu into one string per entry, "name:text:shortcut", with "-" for a separator, so
// that a single comparison covers content and order. An item without a shortcut keeps its last
// colon, as in "CloseItem:Закрыть:". PortableText keeps the shortcut's spelling the same on every
// platform and in every language.
QStringList MenuLayout(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-")
                                 : a->objectName() + QLatin1Char(':') + a->text() + QLatin1Char(':') +
                                       a->shortcut().toString(QKeySequence::PortableText));
    return out;
}

// Lets events run until `condition` holds or 5 s have passed; tells which.
template <typename F>
bool Eventually(F condition)
{
    // The condition is tested again between rounds of event handling, and the wait ends as soon as
    // it holds, so the 5 s are spent only on a failure.
    return QTest::qWaitFor(condition, 5000);
}

// Opens a menu as the user would and closes it again, so its opening handler runs.
void OpenAndClose(QMenu* menu)
{
    // popup() returns at once, where exec() would block until the menu closed, so the same
    // function can wait for the menu and close it.
    menu->popup(MainForm->mapToGlobal(QPoint(10, 10)));
    EXPECT_TRUE(Eventually([menu] { return menu->isVisible(); })) << menu->objectName().toStdString();
    menu->close();
}

} // namespace

class Frame : public ProgramFixture {
protected:
    // Adds a result window and makes it the active one, so after several calls the newest is
    // active. The MDI area takes ownership; the returned pointer is borrowed and must not be used
    // once the window has been closed and deleted.
    TChildForm* AddChild()
    {
        auto* child = new TChildForm();
        FrameChild<QMdiArea>("MdiArea")->addSubWindow(child);
        child->show();
        FrameChild<QMdiArea>("MdiArea")->setActiveSubWindow(child);
        return child;
    }
};

TEST_F(Frame, WindowsAreCreatedWithTheirNamesAndShapes)
{
    EXPECT_EQ(MainForm->objectName(), QStringLiteral("MainForm"));
    EXPECT_EQ(MainForm->windowTitle(), QStringLiteral("Orvantis program"));
    EXPECT_EQ(MainForm->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(MainForm->font().pixelSize(), 13);
    // The designed client area under the menu bar, tool strip and status bar included.
    EXPECT_EQ(MainForm->centralWidget()->width(), 851);
    // ... unless that would leave the frame under its 480 minimum outer height, which wins.
    const int client = MainForm->height() - FrameChild<QMenuBar>("MainMenu")->height();
    // The workspace with its tool strip and the status bar together fill everything below the menu
    // bar, with no gap.
    EXPECT_EQ(MainForm->centralWidget()->height() + FrameChild<QStatusBar>("StatusBar")->height(), client);
    const int extraH = MainForm->frameGeometry().height() - client;
    // `extraH` is the height of the window decoration plus the menu bar. With 50 pixels of it, 480
    // - 50 = 430 exceeds 421 and the client area is 430; with 70, 410 falls short and the designed
    // 421 stays.
    EXPECT_EQ(client, std::max(421, 480 - extraH));
    // These forms are children of the main window, which is how findChild reaches them, yet each
    // is a top-level window of its own and starts hidden.
    for (const char* name : {"ConnectForm", "SQLForm", "SetupForm", "SelectDBForm", "TabInfoForm"}) {
        auto* w = MainForm->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr) << name;
        EXPECT_FALSE(w->isVisible()) << name;
        EXPECT_TRUE(w->isWindow()) << name;
    }
    EXPECT_EQ(SetupForm->windowTitle(), QStringLiteral("Параметры"));
    EXPECT_EQ(SetupForm->size(), QSize(584, 361));
    // The connection object exists from the start and is merely closed, so commands may ask for
    // its state before any login.
    EXPECT_NE(FrameConnection(), nullptr);
    EXPECT_FALSE(FrameConnection()->Connected());
}

TEST_F(Frame, MenuBarHasEveryItemInOrder)
{
    QStringList titles;
    // An invisible title is marked rather than skipped, so a menu that becomes visible or hidden
    // by mistake changes the list.
    for (QAction* a : FrameChild<QMenuBar>("MainMenu")->actions())
        titles << a->text() + (a->isVisible() ? QString() : QStringLiteral(" (hidden)"));
    EXPECT_EQ(titles, QStringList({QStringLiteral("Файл"), QStringLiteral("Данные"), QStringLiteral("Окно"),
                                   QStringLiteral("Настройка (hidden)"), QStringLiteral("?")}));
    EXPECT_EQ(MenuLayout(FrameMenu("FileMenu")),
              QStringList({QStringLiteral("ConnectItem:Подключение...:"), QStringLiteral("-"),
                           QStringLiteral("SaveAsItem:Сохранить как...:Ctrl+S"), QStringLiteral("CloseItem:Закрыть:"),
                           QStringLiteral("CloseAllItem:Закрыть все:"), QStringLiteral("-"),
                           QStringLiteral("ExitItem:Выход:Alt+F4")}));
    EXPECT_EQ(MenuLayout(FrameMenu("DataMenu")),
              QStringList({QStringLiteral("SelectDBItem:База данных...:"),
                           QStringLiteral("TabInfoItem:Структура таблиц:"), QStringLiteral("-"),
                           QStringLiteral("SQLItem:SQL запрос...:")}));
    // The menu ends in a separator because it has not been opened yet; opening it adds the result
    // windows after that.
    EXPECT_EQ(MenuLayout(FrameMenu("WindowMenu")),
              QStringList({QStringLiteral("MosaicItem:Мозаика:"), QStringLiteral("CascadeItem:Каскад:"),
                           QStringLiteral("-")}));
    // The hidden menu keeps its item, which another test triggers directly.
    EXPECT_EQ(MenuLayout(FrameMenu("SetupMenu")), QStringList({QStringLiteral("SetupItem:Параметры...:")}));
    EXPECT_EQ(MenuLayout(FrameMenu("HelpMenu")), QStringList({QStringLiteral("AboutItem:О программе...:")}));
    for (QMenu* m : {FrameMenu("FileMenu"), FrameMenu("DataMenu"), FrameMenu("WindowMenu"), FrameMenu("SetupMenu"),
                     FrameMenu("HelpMenu")})
        EXPECT_FALSE(m->objectName().isEmpty());
}

TEST_F(Frame, ToolStripAndStatusBar)
{
    EXPECT_EQ(FrameChild("ToolsPanel")->height(), 36);
    EXPECT_EQ(FrameChild("FilePanel")->width(), 217);
    EXPECT_EQ(FrameChild("DataPanel")->width(), 225);
    EXPECT_LT(FrameChild("FilePanel")->x(), FrameChild("DataPanel")->x());
    QToolButton* b = FrameChild<QToolButton>("SaveAsSpeedButton");
    EXPECT_EQ(b->geometry(), QRect(8, 8, 23, 22));
    EXPECT_EQ(b->parentWidget(), FrameChild("FilePanel"));
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(b->autoRaise());
    EXPECT_FALSE(b->icon().isNull());
    EXPECT_EQ(b->toolTip(), QStringLiteral("Сохранить результат запроса"));
    QList<QLabel*> panels;
    for (int i = 0; i < 4; ++i) {
        auto* panel = FrameChild<QStatusBar>("StatusBar")->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(i));
        ASSERT_NE(panel, nullptr) << i;
        panels << panel;
    }
    EXPECT_EQ(panels[0]->width(), 200);
    EXPECT_EQ(panels[2]->width(), 200);
    EXPECT_EQ(panels[3]->width(), 500);
    // QRect::right() is the last pixel inside, hence the + 1: a panel at x = 0 with width 200 ends
    // at 199 and the next must begin at 200.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(panels[i]->x(), panels[i - 1]->geometry().right() + 1) << i;
    // Panel 1 shows the encryption state: the designed 50 pixels, widened just enough to show the
    // longer state, "без шифрования", whole at the frame's font (a framed label indents its text
    // by half an "x").
    QLabel* encryption = panels[1];
    const QFontMetrics metrics(encryption->font());
    const int needed =
        metrics.horizontalAdvance(QStringLiteral("без шифрования")) + metrics.horizontalAdvance(u'x') / 2;
    // contentsRect() leaves out the label's frame, so it is the room for the text that is
    // compared. The upper limit allows 6 spare pixels and catches a panel made far wider than its
    // text needs.
    EXPECT_GE(encryption->width(), 50);
    EXPECT_GE(encryption->contentsRect().width(), needed);
    EXPECT_LE(encryption->contentsRect().width(), needed + 6);
}

// The three facts the menu rules depend on: an open connection, a result window and the table
// structure window on screen.
struct MenuStateCase {
    bool connected, child, tabShown;
};

// Called by GoogleTest to describe a case in its messages; {true, true, false} prints
// "connected+child". It is found through the argument's namespace, so it must stay beside the
// struct.
void PrintTo(const MenuStateCase& c, std::ostream* os)
{
    *os << (c.connected ? "connected" : "closed") << (c.child ? "+child" : "") << (c.tabShown ? "+tables" : "");
}

// Uses WithParamInterface because Frame already descends from testing::Test; TestWithParam would
// bring in a second Test base.
class MenuStates : public Frame, public ::testing::WithParamInterface<MenuStateCase> {};

TEST_P(MenuStates, FollowTheirRules)
{
    const MenuStateCase c = GetParam();
    // The connection comes before the table window, so that the window is shown with a database to
    // list.
    if (c.connected)
        ConnectTo(TestServer().DB);
    if (c.child)
        AddChild();
    if (c.tabShown)
        TabInfoForm->show();
    ASSERT_TRUE(CommandsEnd()); // the table list the window asked for
    dialogs.Clear();
    // Start from the opposite of every expected state, so only the handlers can set them right.
    for (QAction* a : {FrameItem("SaveAsItem"), FrameItem("CloseItem"), FrameItem("CloseAllItem"), FrameItem("SelectDBItem"),
                       FrameItem("SQLItem"), FrameItem("MosaicItem"), FrameItem("CascadeItem")})
        a->setEnabled(!a->isEnabled());
    FrameItem("ConnectItem")->setChecked(!c.connected);
    FrameItem("TabInfoItem")->setChecked(!c.tabShown);

    // All three menus have to be opened before the checks, which cover items from each of them.
    OpenAndClose(FrameMenu("FileMenu"));
    OpenAndClose(FrameMenu("DataMenu"));
    OpenAndClose(FrameMenu("WindowMenu"));

    // The connection decides the check mark of ConnectItem and whether SelectDBItem and SQLItem
    // are enabled; a result window decides save, close, close all, mosaic and cascade; exit and
    // the table window stay enabled throughout. With {true, false, true}, SQLItem is enabled,
    // CloseItem is not and TabInfoItem is checked.
    EXPECT_EQ(FrameItem("ConnectItem")->isChecked(), c.connected);
    EXPECT_EQ(FrameItem("SaveAsItem")->isEnabled(), c.child);
    EXPECT_EQ(FrameItem("CloseItem")->isEnabled(), c.child);
    EXPECT_EQ(FrameItem("CloseAllItem")->isEnabled(), c.child);
    EXPECT_TRUE(FrameItem("ExitItem")->isEnabled());
    EXPECT_EQ(FrameItem("SelectDBItem")->isEnabled(), c.connected);
    EXPECT_EQ(FrameItem("SQLItem")->isEnabled(), c.connected);
    EXPECT_TRUE(FrameItem("TabInfoItem")->isEnabled());
    EXPECT_EQ(FrameItem("TabInfoItem")->isChecked(), c.tabShown);
    EXPECT_EQ(FrameItem("MosaicItem")->isEnabled(), c.child);
    EXPECT_EQ(FrameItem("CascadeItem")->isEnabled(), c.child);
}

// Three flags give 2 x 2 x 2 = 8 combinations, all listed; another flag would double the list.
INSTANTIATE_TEST_SUITE_P(AllCombinations, MenuStates,
                         ::testing::Values(MenuStateCase{false, false, false}, MenuStateCase{false, false, true},
                                           MenuStateCase{false, true, false}, MenuStateCase{false, true, true},
                                           MenuStateCase{true, false, false}, MenuStateCase{true, false, true},
                                           MenuStateCase{true, true, false}, MenuStateCase{true, true, true}));

TEST_F(Frame, CtrlSWithoutResultWindowOnlyUpdatesTheMenu)
{
    MainForm->activateWindow();
    // Shortcuts belong to the active window, so a key sent before activation might do nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(MainForm));
    FrameItem("SaveAsItem")->setEnabled(true); // stale state from an earlier opening
    QTest::keyClick(MainForm, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(SavesEnd());
    EXPECT_FALSE(FrameItem("SaveAsItem")->isEnabled()) << "the File menu's handler ran";
    EXPECT_TRUE(dialogs.All().empty()) << "and nothing else happened";
}

TEST_F(Frame, CtrlSWithResultWindowOpensTheSaveDialog)
{
    AddChild();
    MainForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(MainForm));
    // Qt does not fire the shortcut of a disabled action, so the test depends on the key press
    // bringing the item up to date and not on the shortcut alone.
    FrameItem("SaveAsItem")->setEnabled(false); // stale state: the shortcut must still bring it up to date
    QTest::keyClick(MainForm, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(SavesEnd());
    // Must hold before back() is called, which needs at least one recorded dialog.
    ASSERT_EQ(dialogs.FileDialogs(), 1);
    const auto& shown = dialogs.All().back();
    EXPECT_EQ(shown.kind, RecordingDialogs::Kind::SaveFile);
    EXPECT_EQ(shown.options.Title, QStringLiteral("Сохранить результат"));
    EXPECT_EQ(shown.options.Filter, QStringLiteral("Табличный формат CSV|*.csv"));
    EXPECT_EQ(shown.options.DefaultExt, QStringLiteral("csv"));
    // The question about replacing a file is switched off for this save; the test with real
    // dialogs checks that the setting reaches Qt.
    EXPECT_FALSE(shown.options.OverwritePrompt);
}

TEST_F(Frame, CloseAndCloseAll)
{
    // A QPointer turns null when its object is destroyed, so the checks below prove that a window
    // was deleted and not just hidden.
    QList<QPointer<TChildForm>> children;
    for (int i = 0; i < 3; ++i)
        children << AddChild();
    // The middle window is activated so that closing "the active one" differs from closing the
    // newest or the oldest.
    FrameChild<QMdiArea>("MdiArea")->setActiveSubWindow(children[1]);
    FrameItem("CloseItem")->trigger();
    EXPECT_TRUE(Eventually([&] { return children[1].isNull(); }));
    EXPECT_EQ(ResultWindows().size(), 2);
    // Three windows are open again when "close all" runs: the two survivors and this one. The
    // entry at index 1 is already null and passes the loop below at once.
    children << AddChild();
    FrameItem("CloseAllItem")->trigger();
    EXPECT_TRUE(Eventually([] { return ResultWindows().isEmpty(); }));
    for (const auto& c : children)
        EXPECT_TRUE(Eventually([&c] { return c.isNull(); }));
    EXPECT_EQ(ActiveResultWindow(), nullptr);
}

TEST_F(Frame, MosaicPlacesWindowsSideBySideInFullHeightColumns)
{
    for (int i = 0; i < 3; ++i)
        AddChild();
    FrameItem("MosaicItem")->trigger();
    const QRect area = FrameChild<QMdiArea>("MdiArea")->viewport()->rect();
    QList<TChildForm*> children = ResultWindows();
    ASSERT_EQ(children.size(), 3);
    // Carries the edge from one window to the next: each must begin just after the previous one's
    // last pixel, and the final value must equal the workspace width, so gaps and overlaps both
    // fail.
    int expectedLeft = 0;
    for (TChildForm* c : children) {
        const QRect g = c->geometry();
        EXPECT_EQ(g.top(), 0);
        EXPECT_EQ(g.height(), area.height());
        EXPECT_EQ(g.left(), expectedLeft);
        // The tolerance of 1 absorbs the remainder of the division: a workspace 851 pixels wide
        // could be split into 283, 284 and 284.
        EXPECT_NEAR(g.width(), area.width() / 3, 1);
        expectedLeft = g.right() + 1;
    }
    EXPECT_EQ(expectedLeft, area.width());

    FrameItem("CascadeItem")->trigger();
    // In a cascade each later window stands lower, so the first must lie above the third.
    EXPECT_LT(children[0]->geometry().top(), children[2]->geometry().top());
}

TEST_F(Frame, WindowMenuListsResultWindowsAndActivatesTheChosenOne)
{
    TChildForm* first = AddChild();
    TChildForm* second = AddChild();
    ASSERT_EQ(ActiveResultWindow(), second);
    OpenAndClose(FrameMenu("WindowMenu"));
    QList<QAction*> actions = FrameMenu("WindowMenu")->actions();
    ASSERT_EQ(actions.size(), 5); // Мозаика, Каскад, separator, two windows
    EXPECT_TRUE(actions[3]->text().contains(QStringLiteral("Результат SQL запроса")));
    // The check mark follows the active window, which is the second one here, since AddChild
    // activates what it adds.
    EXPECT_FALSE(actions[3]->isChecked());
    EXPECT_TRUE(actions[4]->isChecked());
    actions[3]->trigger();
    EXPECT_EQ(ActiveResultWindow(), first);
    // Reopening rebuilds the list rather than appending to it.
    OpenAndClose(FrameMenu("WindowMenu"));
    // The actions are fetched again because a rebuilt list may have deleted the ones held from the
    // first opening.
    actions = FrameMenu("WindowMenu")->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_TRUE(actions[3]->isChecked());
}

TEST_F(Frame, ResizeBelowTheMinimumSnapsBack)
{
    // The cases cover both sides too small, only the width, only the height, and neither. The
    // minimum applies to each side separately: 700 x 900 becomes 720 x 900, keeping its height.
    struct {
        QSize asked, outer;
    } cases[] = {{{600, 400}, {720, 480}}, {{700, 900}, {720, 900}}, {{1000, 300}, {1000, 480}}, {{800, 600}, {800, 600}}};
    // The sizes are outer sizes, as the user drags them; the window takes client sizes.
    const QSize frame = MainForm->frameGeometry().size() - MainForm->size();
    for (const auto& c : cases) {
        MainForm->resize(c.asked - frame);
        // Waits because the window system may apply the new size after resize() has returned.
        EXPECT_TRUE(Eventually([&] { return MainForm->frameGeometry().size() == c.outer; }))
            << c.asked.width() << "x" << c.asked.height() << " gave " << MainForm->frameGeometry().width() << "x"
            << MainForm->frameGeometry().height();
    }
}

TEST_F(Frame, AboutBoxText)
{
    FrameItem("AboutItem")->trigger();
    // Also guards the indexing on the next line, which needs one recorded message.
    ASSERT_EQ(dialogs.Infos().size(), 1);
    const QString text = dialogs.Infos()[0];
    const QString designed = QStringLiteral(
        "Простая программа анализа данных.\r\n\r\nРабота с базой данных MySQL. Любые изменения в таблицах в саму базу "
        "не попадают. Пользуйтесь SQL-запросами.\r\n\r\n");
    EXPECT_TRUE(text.startsWith(designed));
    EXPECT_GT(text.size(), designed.size()) << "followed by a credit line";
    EXPECT_FALSE(text.mid(designed.size()).contains(u'\n'));
    // The credit is Russian like every other text: apart from the names of the program and of
    // what it is built with, no Latin word is left.
    QString credit = text.mid(designed.size());
    // The longer name must be removed before the shorter one it contains: taking out "Orvantis"
    // first would leave "program" behind, and the search for Latin letters would fail.
    for (const char* name : {"Orvantis program", "Orvantis", "MariaDB Connector/C", "Qt"})
        credit.remove(QString::fromLatin1(name));
    EXPECT_FALSE(credit.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << credit.toStdString();
    EXPECT_TRUE(credit.contains(QRegularExpression(QStringLiteral("[а-яА-Я]")))) << credit.toStdString();
}

TEST_F(Frame, SetupDialogChangesNothing)
{
    bool seen = false;
    // Registered before the command is triggered, because trigger() returns only when the modal
    // dialog has closed. The click on Ok at the end of the handler closes it, and `seen` shows
    // afterwards that the dialog did open.
    WhenModalOpens([&](QWidget* modal) {
        seen = modal == SetupForm;
        EXPECT_EQ(modal->windowTitle(), QStringLiteral("Параметры"));
        // Centred on the screen, not over its owner.
        const QRect screen = modal->screen()->availableGeometry();
        // A few pixels of tolerance cover the rounding of centres and of the window decoration.
        EXPECT_NEAR(modal->frameGeometry().center().x(), screen.center().x(), 3);
        EXPECT_NEAR(modal->frameGeometry().center().y(), screen.center().y(), 3);
        auto* ok = modal->findChild<QPushButton*>(QStringLiteral("OkButton"));
        auto* cancel = modal->findChild<QPushButton*>(QStringLiteral("CancelButton"));
        ASSERT_TRUE(ok && cancel);
        EXPECT_TRUE(ok->isDefault());
        EXPECT_EQ(ok->text(), QStringLiteral("Ok"));
        EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    // Taken before the dialog opens, to show that confirming it with Ok leaves the connection's
    // host alone.
    const QByteArray hostBefore = FrameConnection()->Host();
    FrameItem("SetupItem")->trigger();
    EXPECT_TRUE(seen);
    EXPECT_EQ(FrameConnection()->Host(), hostBefore);
    EXPECT_TRUE(dialogs.All().empty());
}

TEST_F(Frame, ExitClosesTheFrameAndTheConnection)
{
    // Connected first, so that leaving the program has an open connection to end.
    ConnectTo(TestServer().DB);
    FrameItem("ExitItem")->trigger();
    // The form can still be asked after Exit: closing hides it and frees the connection, but the
    // window object remains.
    EXPECT_FALSE(MainForm->isVisible());
    EXPECT_EQ(FrameConnection(), nullptr) << "the connection object is freed by the close handler";
    EXPECT_TRUE(dialogs.Errors().isEmpty());
}

// Mosaic measures the whole workspace, not the part left by scroll bars that only show while a
// window stands outside it: once events have run, the columns fill it to the last pixel.
TEST_F(Frame, MosaicFillsTheWholeWorkspaceOnceEventsHaveRun)
{
    QList<TChildForm*> children;
    for (int i = 0; i < 3; ++i)
        children << AddChild();
    QMdiArea* area = FrameChild<QMdiArea>("MdiArea");
    // Puts the window's corner 40 pixels from the far edges of the area, so most of the window
    // lies outside and scroll bars are needed.
    children[1]->move(area->width() - 40, area->height() - 40);
    // Without visible scroll bars beforehand, the rest would hold even for a mosaic that measured
    // the reduced area, so the test stops here.
    ASSERT_TRUE(Eventually([area] {
        return area->horizontalScrollBar()->isVisible() || area->verticalScrollBar()->isVisible();
    }));
    FrameItem("MosaicItem")->trigger();
    // The bars go away while events run, so the geometry is read only after this pause.
    QTest::qWait(50);
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    const QRect workspace = area->viewport()->rect();
    // The two sizes are equal only when no scroll bar takes room from the viewport.
    EXPECT_EQ(workspace.size(), area->contentsRect().size());
    int expectedLeft = 0;
    for (TChildForm* c : children) {
        const QRect g = c->geometry();
        EXPECT_EQ(g.top(), 0);
        EXPECT_EQ(g.height(), workspace.height());
        EXPECT_EQ(g.left(), expectedLeft);
        expectedLeft = g.right() + 1;
    }
    EXPECT_EQ(expectedLeft, workspace.width());
}

// Result windows fit the workspace: cascaded, each stays inside it with its title-bar buttons
// in view; maximized, it is exactly as wide as the workspace. The status panels are clipped.
TEST_F(Frame, CascadedAndMaximizedResultWindowsFitTheWorkspace)
{
    QList<TChildForm*> children;
    for (int i = 0; i < 3; ++i)
        children << AddChild();
    QMdiArea* area = FrameChild<QMdiArea>("MdiArea");
    FrameItem("CascadeItem")->trigger();
    QTest::qWait(50);
    const QRect workspace = area->viewport()->rect();
    for (TChildForm* c : children) {
        EXPECT_TRUE(workspace.contains(c->geometry())) << c->geometry().width() << " in " << workspace.width();
        // A minimum width above the workspace would keep the window from ever fitting, however it
        // was placed.
        EXPECT_LT(c->minimumSizeHint().width(), workspace.width());
    }
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());

    children[0]->showMaximized();
    QTest::qWait(50);
    EXPECT_EQ(children[0]->width(), area->viewport()->width());
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    auto* panel = children[0]->StatusBar->findChild<QLabel*>(QStringLiteral("StatusPanel3"));
    ASSERT_NE(panel, nullptr);
    // The panel keeps its full width, so the window fits without its panels being squeezed.
    EXPECT_EQ(panel->width(), 500);
}

// Only the workspace has the application-workspace colour; the menu bar, tool strip and status
// bar are drawn in the normal face colour, and the drop-down menus use the menu bar's font.
TEST_F(Frame, OnlyTheWorkspaceHasTheWorkspaceColour)
{
    const QColor workspace(0xAB, 0xAB, 0xAB);
    QTest::qWait(20);
    // One picture of the whole window serves all the colour checks, so they describe the same
    // moment.
    const QImage frame = MainForm->grab().toImage();
    // Translates a point of a widget into the window's coordinates and uses it as a pixel
    // position, which is right for a picture with a device pixel ratio of 1.
    auto colourAt = [&frame](QWidget* w, QPoint p) { return frame.pixelColor(w->mapTo(MainForm, p)); };
    EXPECT_EQ(colourAt(FrameChild<QMdiArea>("MdiArea"), QPoint(200, 100)), workspace);
    const QColor face = QApplication::palette().color(QPalette::Window);
    // If the theme's face colour were the workspace grey, the comparisons below could not tell the
    // two apart.
    ASSERT_NE(face, workspace);
    // The two button panels are 217 and 225 wide, 442 together, so x = 600 samples the bare strip
    // to their right.
    EXPECT_EQ(colourAt(FrameChild("ToolsPanel"), QPoint(600, 18)), face);
    EXPECT_EQ(colourAt(FrameChild<QStatusBar>("StatusBar"), QPoint(FrameChild<QStatusBar>("StatusBar")->width() - 60, 2)), face);
    EXPECT_NE(colourAt(FrameChild<QMenuBar>("MainMenu"), QPoint(FrameChild<QMenuBar>("MainMenu")->width() - 20, 4)), workspace);
    for (QMenu* m : {FrameMenu("FileMenu"), FrameMenu("DataMenu"), FrameMenu("WindowMenu"), FrameMenu("SetupMenu"),
                     FrameMenu("HelpMenu")})
        EXPECT_EQ(m->font(), FrameChild<QMenuBar>("MainMenu")->font()) << m->objectName().toStdString();
}

// Qt's own dialogs speak Russian, and the real file dialogs carry the options the commands give
// them: checked on the dialog objects the user sees, with the real dialogs behind the seam.
TEST_F(Frame, RealFileDialogsAreRussianAndCarryTheirOptions)
{
    WidgetDialogs real;
    // `real` is a local object, so the previous dialogs are kept here and put back before it goes
    // out of scope.
    IDialogs* previous = SetDialogs(&real);
    QTemporaryDir folder;
    const QString existing = folder.filePath(QStringLiteral("old.sql"));
    {
        // The inner block closes the empty file before any dialog uses it. The file must exist, or
        // the save below would have nothing to ask about.
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Accepts a text with at least one Cyrillic letter and no two Latin letters in a row. The
    // ampersand marking the access key is dropped first: "&Отмена" passes, "Cancel" does not.
    auto isRussian = [](QString text) {
        text.remove(u'&');
        return text.contains(QRegularExpression(QStringLiteral("[а-яА-Я]"))) &&
               !text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2}")));
    };

    // The CSV save: no overwrite question.
    bool checked = false;
    WhenModalOpens([&](QWidget* modal) {
        auto* d = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(d, nullptr);
        checked = true;
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Сохранить результат"));
        // Qt's form of the filter that the command gives as "Табличный формат CSV|*.csv".
        EXPECT_EQ(d->nameFilters(), QStringList{QStringLiteral("Табличный формат CSV (*.csv)")});
        EXPECT_EQ(d->defaultSuffix(), QStringLiteral("csv"));
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_TRUE(d->testOption(QFileDialog::DontConfirmOverwrite));
        for (auto label : {QFileDialog::LookIn, QFileDialog::FileName, QFileDialog::FileType, QFileDialog::Reject})
            EXPECT_TRUE(isRussian(d->labelText(label))) << d->labelText(label).toStdString();
        // Cancels the dialog, so nothing is saved and the click that opened it can return.
        d->reject();
    });
    // Through the command itself, from an empty result window: the options are the frame's.
    auto* result = new TChildForm();
    FrameChild<QMdiArea>("MdiArea")->addSubWindow(result);
    result->show();
    FrameChild<QMdiArea>("MdiArea")->setActiveSubWindow(result);
    ASSERT_EQ(ActiveResultWindow(), result);
    FrameChild<QToolButton>("SaveAsSpeedButton")->click();
    EXPECT_TRUE(checked);
    result->close();

    // The query file's open and save: the save asks before it replaces, in Russian.
    checked = false;
    WhenModalOpens([&](QWidget* modal) {
        auto* d = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(d, nullptr);
        checked = true;
        EXPECT_EQ(d->nameFilters(), QStringList{QStringLiteral("Файлы запросов (*.sql)")});
        EXPECT_EQ(d->defaultSuffix(), QStringLiteral("sql"));
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptOpen);
        d->reject();
    });
    // A cancelled dialog yields an empty name.
    EXPECT_EQ(real.OpenFileName(SQLForm->OpenDialog), QString());
    EXPECT_TRUE(checked);

    bool asked = false;
    WhenModalOpens([&](QWidget* modal) {
        auto* d = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(d->testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(d->defaultSuffix(), QStringLiteral("sql"));
        // The name is typed, as a user types it: selectFile() leaves the name field alone once
        // it has the focus, which on a busy machine it may have or not by now.
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(existing);
        EXPECT_EQ(d->selectedFiles(), QStringList{existing});
        // Registered from inside the file dialog's handler and before accept() runs, since the
        // question opens on top of the dialog while that call is still in progress.
        WhenModalOpens([&](QWidget* question) {
            auto* box = qobject_cast<QMessageBox*>(question);
            ASSERT_NE(box, nullptr);
            asked = true;
            // The question names the file, whose Latin letters would fail the check, so the name
            // is cut out first.
            EXPECT_TRUE(isRussian(box->text().remove(QStringLiteral("old.sql")))) << box->text().toStdString();
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            QAbstractButton* no = box->button(QMessageBox::No);
            ASSERT_TRUE(yes && no);
            EXPECT_TRUE(isRussian(yes->text())) << yes->text().toStdString();
            EXPECT_TRUE(isRussian(no->text())) << no->text().toStdString();
            no->click();
        });
        // accept() is protected in QFileDialog, so it is invoked by name as a slot. The direct
        // connection runs it in place, and it returns after the question has been answered.
        QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
        // Answering "no" leaves the file dialog open; it has to be rejected here or SaveFileName
        // would never return.
        if (d->isVisible())
            d->reject();
    });
    EXPECT_EQ(real.SaveFileName(SQLForm->SaveDialog), QString());
    EXPECT_TRUE(asked) << "no overwrite question";
    SetDialogs(previous);

    // The edit fields' context menus.
    QLineEdit edit;
    edit.setText(QStringLiteral("x"));
    // The caller owns the menu that createStandardContextMenu() returns, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    int items = 0;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        ++items;
        // The text after the tab is the shortcut, such as "Ctrl+C", whose Latin letters would fail
        // the check, so only the part before it is examined.
        EXPECT_TRUE(isRussian(a->text().section(u'\t', 0, 0))) << a->text().toStdString();
    }
    // Keeps the loop from passing on a menu with hardly any items.
    EXPECT_GT(items, 3);
}
