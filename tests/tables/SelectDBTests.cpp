// Choosing the default database from the server's list.

#include "TablesTestUtil.h"
#include "support/ServerErrorText.h"
#include "support/Await.h"
#include "support/FrameAccess.h"

#include "platform/Codec.h"
#include "settings/ConnectionProfile.h"
#include "ui/ConnectUnit.h"
#include "ui/LabeledEdit.h"
#include "ui/MainUnit.h"
#include "ui/SelectUnit.h"
#include "ui/StatusPanels.h"
#include "ui/TabInfoUnit.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QStatusBar>

namespace {

// Shown when the listing query itself cannot run. It carries no error number, unlike the texts
// expected when the server refuses a USE.
const QString kQueryFailed = QStringLiteral("Ошибка в запросе или нет соединения");

// An account of its own for one test, dropped again at its end.
class ScratchUser {
public:
    // Name and password go between single quotes unescaped, so pass only values without quotes or
    // backslashes.
    ScratchUser(const QByteArray& name, const QByteArray& password) : fName(name), fPassword(password)
    {
        // A user left behind by an aborted run would make CREATE USER fail, hence the drop first.
        fAdmin.Exec("DROP USER IF EXISTS '" + fName + "'@'%'");
        fAdmin.Exec("CREATE USER '" + fName + "'@'%' IDENTIFIED BY '" + fPassword + "'");
    }
    // Runs while fAdmin is still open, because members are destroyed only after this body. The
    // result of the drop is ignored, so a failure here does not fail the test; the next
    // constructor clears any leftover.
    ~ScratchUser()
    {
        const QByteArray sql = "DROP USER IF EXISTS '" + fName + "'@'%'";
        if (fAdmin.Handle())
            mysql_real_query(fAdmin.Handle(), sql.constData(), static_cast<unsigned long>(sql.size()));
    }
    // `what` holds both the privileges and their scope: "SHOW DATABASES ON *.*" becomes GRANT SHOW
    // DATABASES ON *.* TO 'orv_viewer'@'%'.
    void Grant(const QByteArray& what) { fAdmin.Exec("GRANT " + what + " TO '" + fName + "'@'%'"); }
    const QByteArray& Name() const { return fName; }
    const QByteArray& Password() const { return fPassword; }

private:
    QByteArray fName, fPassword;
    AdminConnection fAdmin;
};

} // namespace

// Drives the real menu command against a live server and then compares three things that can drift
// apart: the name the connection object keeps (M().DBName()), the database the session is really
// in (CurrentDatabaseOf) and the table list on screen. Tests usually connect, call RunSelect or
// Choose, and check only after it returns, when the command has ended.
class SelectDB : public ProgramFixture {
protected:
    DMySQL& M() { return *FrameConnection(); }
    // The raw client handle lets a test look at or alter the session without the connection object
    // noticing.
    MYSQL* Session() { return M().GetRecMySQL(); }

    // Chooses "База данных..." and runs `inDialog` inside the dialog; a dialog left open is cancelled.
    bool RunSelect(const std::function<void(TSelectDBForm*)>& inDialog)
    {
        // Returned so that a test can tell "the dialog never appeared" from "the dialog appeared
        // and did nothing"; checks inside `inDialog` would be skipped silently in the first case.
        bool opened = false;
        // Must be registered before the trigger below, since a modal dialog holds up its caller
        // until something closes it.
        WhenModalOpens([&](QWidget* modal) {
            opened = true;
            auto* form = qobject_cast<TSelectDBForm*>(modal);
            // A modal of another type fails the test here but is still closed below, so the run
            // does not hang.
            EXPECT_NE(form, nullptr);
            if (form)
                inDialog(form);
            // Also reached when an ASSERT inside `inDialog` fails, because ASSERT returns only
            // from the lambda it stands in.
            if (modal->isVisible())
                static_cast<QDialog*>(modal)->reject();
        });
        FrameItem("SelectDBItem")->trigger();
        // Without waiting for the command to finish, the caller's checks could see the state from
        // before the switch.
        EXPECT_TRUE(CommandsEnd());
        return opened;
    }

    // Picks `name` in the list and presses Ok.
    bool Choose(const QString& name)
    {
        // True means only that the dialog opened. A refused USE, or a name absent from the list,
        // still gives true, so callers must check the resulting database themselves.
        return RunSelect([&](TSelectDBForm* f) {
            // Case matters, as the server may list names that differ in nothing else. findText
            // gives -1 when there is no match.
            const int index = f->SelectDBComboBox->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
            ASSERT_GE(index, 0) << name.toStdString();
            f->SelectDBComboBox->setCurrentIndex(index);
            QTest::mouseClick(f->OkButton, Qt::LeftButton);
        });
    }

    // For logging in under an account other than the usual test one. The final ASSERT leaves only
    // this helper; the calling test carries on after it.
    void ConnectAs(const QByteArray& user, const QByteArray& password, const QByteArray& db)
    {
        const TestServerInfo s = TestServer();
        M().SetHost(s.Host);
        M().SetPort(QString::number(s.Port));
        M().SetUserName(user);
        M().SetPassword(password);
        // All parameters are set before the connection is opened below, so the login uses this
        // account and database from the start.
        Await(M().SetDBName(db));
        M().SetUtf8(true);
        Await(M().SetConnected(true));
        ASSERT_TRUE(M().Connected());
    }
};

TEST_F(SelectDB, DialogIsShapedAsDesigned)
{
    TSelectDBForm* f = SelectDBForm;
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Выбрать базу данных"));
    EXPECT_EQ(f->size(), QSize(304, 121));
    EXPECT_EQ(f->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(f->font().pixelSize(), 13);
    EXPECT_EQ(f->findChild<QComboBox*>(QStringLiteral("SelectDBComboBox")), f->SelectDBComboBox);
    EXPECT_EQ(f->SelectDBComboBox->pos(), QPoint(16, 32));
    EXPECT_EQ(f->SelectDBComboBox->width(), 270);
    EXPECT_FALSE(f->SelectDBComboBox->isEditable());
    EXPECT_EQ(f->OkButton->geometry(), QRect(126, 80, 75, 25));
    EXPECT_EQ(f->OkButton->text(), QStringLiteral("Ok"));
    // The default button is what Return presses, which the test of choosing the current database
    // relies on.
    EXPECT_TRUE(f->OkButton->isDefault());
    EXPECT_EQ(f->CancelButton->geometry(), QRect(206, 80, 75, 25));
    EXPECT_EQ(f->CancelButton->text(), QStringLiteral("Cancel"));
    // The ring is Ok, Cancel, combo box: two Tabs from Ok reach the list, as the focus test
    // expects.
    EXPECT_EQ(f->OkButton->nextInFocusChain(), f->CancelButton);
    EXPECT_EQ(f->CancelButton->nextInFocusChain(), f->SelectDBComboBox);
}

// With a, B, b, a the current name "a" matches at 0 and 3, and 3 must win. "A", "a " with its
// trailing space and a null name match nothing and give -1, so neither case folding nor trimming
// may creep in.
TEST_F(SelectDB, SetNamesSelectsTheLastExactMatchOnly)
{
    const QStringList names = {QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("a")};
    struct Case {
        QString current;
        int selected;
    };
    for (const Case& c : {Case{QStringLiteral("a"), 3}, Case{QStringLiteral("b"), 2}, Case{QStringLiteral("B"), 1},
                          Case{QStringLiteral("A"), -1}, Case{QStringLiteral("a "), -1}, Case{QString(), -1}}) {
        SCOPED_TRACE(c.current.toStdString());
        SelectDBForm->SetNames(names, c.current);
        // Still 4 after every call on the same form: SetNames replaces the entries and does not
        // append to them.
        EXPECT_EQ(SelectDBForm->SelectDBComboBox->count(), 4);
        EXPECT_EQ(SelectDBForm->SelectDBComboBox->currentIndex(), c.selected);
    }
}

TEST_F(SelectDB, ListsTheServersDatabasesInItsOrderWithTheExactCurrentOneSelected)
{
    // The two names differ only in case, so the server must keep database names case-sensitively
    // for both to exist.
    ScratchDatabase upper("orv_Case_Sel");
    ScratchDatabase lower("orv_case_sel");
    ConnectTo(upper.Name());

    QStringList listed;
    QString selected;
    EXPECT_TRUE(RunSelect([&](TSelectDBForm* f) {
        for (int i = 0; i < f->SelectDBComboBox->count(); ++i)
            listed << f->SelectDBComboBox->itemText(i);
        selected = f->SelectDBComboBox->currentText();
    }));
    QStringList server;
    // Read over the admin connection and left unsorted, so the comparison covers the order as well
    // as the names.
    for (const QByteArray& n : AdminColumn(upper.Admin(), "SHOW DATABASES"))
        server << QString::fromUtf8(n);
    EXPECT_EQ(listed, server);
    EXPECT_EQ(selected, QStringLiteral("orv_Case_Sel"));
    // The dialog was left open by the lambda and so cancelled; looking at the list must not change
    // the name.
    EXPECT_EQ(M().DBName(), QByteArray("orv_Case_Sel"));
}

TEST_F(SelectDB, ANameDifferingOnlyInCaseIsNotPreselectedAndOkWithoutSelectionChangesNothing)
{
    // The near match that stays in the list, and which a case-blind search would wrongly
    // preselect.
    ScratchDatabase listed("orv_case_only");
    ScratchDatabase current("orv_Case_Only");
    ConnectTo(current.Name());
    // A marker no server would return: if it is still in the list afterwards, no refresh took
    // place.
    TabInfoForm->SetTableNames({QStringLiteral("junk")});
    current.Admin().Exec("DROP DATABASE orv_Case_Only"); // the current name leaves the list
    const long long before = StatementsSent(Session());

    // Starts at 0 and not at -1, so the check below cannot pass unless the lambda really read the
    // index.
    int selected = 0;
    EXPECT_TRUE(RunSelect([&](TSelectDBForm* f) {
        selected = f->SelectDBComboBox->currentIndex();
        QTest::mouseClick(f->OkButton, Qt::LeftButton);
    }));

    EXPECT_EQ(selected, -1);
    EXPECT_EQ(M().DBName(), QByteArray("orv_Case_Only"));
    // The extra 1 is the second reading's own statement. From 10, the listing makes 11 and the
    // reading 12, and 12 - 10 - 1 = 1; a USE or a refresh would raise it.
    EXPECT_EQ(StatementsSent(Session()) - before - 1, 1); // only the listing
    EXPECT_EQ(ListTexts(TabInfoList()), QStringList{QStringLiteral("junk")});
    EXPECT_TRUE(dialogs.All().empty());
}

TEST_F(SelectDB, ChoosingTheCurrentDatabaseStillSwitchesAndRefreshes)
{
    ScratchDatabase db("orv_select_same");
    db.Exec("CREATE TABLE here (a INT)");
    ConnectTo(db.Name());
    TabInfoForm->SetTableNames({QStringLiteral("junk")});
    // Behind the connection object's back, so only a USE sent by the command brings it back.
    ASSERT_EQ(mysql_query(Session(), "USE mysql"), 0);
    // Makes sure the session has really moved away, otherwise the check after the dialog would
    // prove nothing.
    ASSERT_EQ(CurrentDatabaseOf(Session()), QByteArray("mysql"));

    EXPECT_TRUE(RunSelect([&](TSelectDBForm* f) {
        // The preselection follows the name kept by the connection object, though the session
        // itself is in mysql at this moment.
        EXPECT_EQ(f->SelectDBComboBox->currentText(), QString::fromLatin1(db.Name()));
        QTest::keyClick(f, Qt::Key_Return); // Ok is focused and default at the first opening
    }));

    EXPECT_EQ(CurrentDatabaseOf(Session()), db.Name());
    EXPECT_EQ(M().DBName(), db.Name());
    EXPECT_EQ(ListTexts(TabInfoList()), QStringList{QStringLiteral("here")});
    EXPECT_TRUE(dialogs.All().empty());
}

// The parameter is the connection's UTF-8 flag; deriving from SelectDB keeps its helpers
// available.
class SelectDBNames : public SelectDB, public ::testing::WithParamInterface<bool> {};

TEST_P(SelectDBNames, CyrillicNameIsShownAndSwitchedToThroughTheConnectionsEncoding)
{
    const bool utf8 = GetParam();
    // Scratch databases take UTF-8 bytes whatever the flag; only the connection under test varies.
    const QByteArray name = QStringLiteral("орв_база").toUtf8();
    ScratchDatabase home("orv_select_home");
    ScratchDatabase target(name);
    target.Exec("CREATE TABLE " + QStringLiteral("строки").toUtf8() + " (a INT)");
    ConnectTo(home.Name(), utf8);

    // The list shows the name as it is whichever the flag; the object keeps it as text in the
    // system code page, the connect dialog shows it right, and USE reaches the same database.
    EXPECT_TRUE(Choose(QStringLiteral("орв_база")));
    EXPECT_EQ(M().DBName(), Codec::ToSystemCP(QStringLiteral("орв_база")));
    // The session answers in the connection's character set.
    EXPECT_EQ(CurrentDatabaseOf(Session()), Codec::ToServer(QStringLiteral("орв_база"), utf8));
    EXPECT_EQ(ListTexts(TabInfoList()), QStringList{QStringLiteral("строки")});
    // Fills the connect dialog from the current parameters without opening it, to check that the
    // stored bytes turn back into the same text.
    ConnectForm->LoadFrom(M().Params());
    EXPECT_EQ(ConnectForm->BDNameLabeledEdit->text(), QStringLiteral("орв_база"));
    EXPECT_TRUE(dialogs.All().empty());
}

INSTANTIATE_TEST_SUITE_P(Utf8, SelectDBNames, ::testing::Bool(),
                         [](const auto& p) { return std::string(p.param ? "Utf8Set" : "Utf8Clear"); });

TEST_F(SelectDB, ADatabaseTheUserSeesButCannotUseShowsTheServersErrorAndKeepsTheOldOne)
{
    ScratchDatabase home("orv_viewer_home");
    home.Exec("CREATE TABLE mine (a INT)");
    ScratchUser viewer("orv_viewer", "Viewer7pw");
    // This global privilege makes every database name visible without giving access to any, so the
    // forbidden one is listed but its USE fails with 1044.
    viewer.Grant("SHOW DATABASES ON *.*");
    viewer.Grant("ALL PRIVILEGES ON orv_viewer_home.*");
    ConnectAs(viewer.Name(), viewer.Password(), home.Name());
    TabInfoForm->SetTableNames({QStringLiteral("junk")});
    // Must be an existing database on the test server, or it would not be in the list to choose.
    const QString forbidden = QString::fromLatin1(TestServer().OtherDB);

    EXPECT_TRUE(Choose(forbidden));

    // ASSERT, because front() on an empty list below would be undefined.
    ASSERT_EQ(dialogs.Infos().size(), 1);
    // arg() replaces just the %1; the % in '@'%'' is followed by a quote and not a digit, so it
    // stays.
    EXPECT_EQ(dialogs.Infos().front(),
              QStringLiteral("ОШИБКА! 1044\r\nAccess denied for user 'orv_viewer'@'%' to database '%1'").arg(forbidden));
    EXPECT_EQ(M().DBName(), home.Name());
    // A refused USE leaves the session where it was, so name and session still agree.
    EXPECT_EQ(CurrentDatabaseOf(Session()), home.Name());
    // The list is refreshed all the same.
    EXPECT_EQ(ListTexts(TabInfoList()), QStringList{QStringLiteral("mine")});
}

TEST_F(SelectDB, ADatabaseDroppedWhileTheDialogIsOpenShowsTheServersError)
{
    ScratchDatabase home("orv_select_stay");
    ScratchDatabase doomed("orv_select_doomed");
    ConnectTo(home.Name());

    EXPECT_TRUE(RunSelect([&](TSelectDBForm* f) {
        f->SelectDBComboBox->setCurrentIndex(f->SelectDBComboBox->findText(QStringLiteral("orv_select_doomed")));
        // Dropped after the list was filled and before Ok, over a separate connection: the entry
        // is still selectable, but the USE meets error 1049.
        doomed.Admin().Exec("DROP DATABASE orv_select_doomed");
        QTest::mouseClick(f->OkButton, Qt::LeftButton);
    }));

    EXPECT_EQ(dialogs.Infos(), QStringList{QStringLiteral("ОШИБКА! 1049\r\nUnknown database 'orv_select_doomed'")});
    EXPECT_EQ(M().DBName(), home.Name());
    EXPECT_EQ(CurrentDatabaseOf(Session()), home.Name());
}

TEST_F(SelectDB, CancelChangesNothing)
{
    ScratchDatabase home("orv_select_cancel");
    ScratchDatabase other("orv_select_cancel2");
    ConnectTo(home.Name());
    TabInfoForm->SetTableNames({QStringLiteral("junk")});
    const long long before = StatementsSent(Session());

    EXPECT_TRUE(RunSelect([&](TSelectDBForm* f) {
        // Another entry is selected first, so that Cancel has a real choice to discard.
        f->SelectDBComboBox->setCurrentIndex(f->SelectDBComboBox->findText(QStringLiteral("orv_select_cancel2")));
        QTest::mouseClick(f->CancelButton, Qt::LeftButton);
    }));

    EXPECT_EQ(M().DBName(), home.Name());
    EXPECT_EQ(StatementsSent(Session()) - before - 1, 1); // only the listing
    EXPECT_EQ(CurrentDatabaseOf(Session()), home.Name());
    EXPECT_EQ(ListTexts(TabInfoList()), QStringList{QStringLiteral("junk")});
    EXPECT_TRUE(dialogs.All().empty());
}

TEST_F(SelectDB, FocusStartsOnOkAndLaterReturnsWhereItWasLeft)
{
    ScratchDatabase db("orv_select_focus");
    ConnectTo(db.Name());

    // The pointers are compared after the dialog has closed, which works because SelectDBForm is
    // one lasting object reused for each opening.
    QWidget* firstFocus = nullptr;
    EXPECT_TRUE(RunSelect([&](TSelectDBForm* f) {
        // Window activation is asynchronous; reading the focus at once could give null or a widget
        // of another window.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == f; }));
        firstFocus = QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), f->SelectDBComboBox);
        // Closes the dialog while the combo box has the focus, which is the place the second
        // opening must return to.
        QTest::keyClick(f->SelectDBComboBox, Qt::Key_Escape);
    }));
    EXPECT_EQ(firstFocus, SelectDBForm->OkButton);

    QWidget* secondFocus = nullptr;
    EXPECT_TRUE(RunSelect([&](TSelectDBForm* f) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == f; }));
        secondFocus = QApplication::focusWidget();
    }));
    EXPECT_EQ(secondFocus, SelectDBForm->SelectDBComboBox);
}

TEST_F(SelectDB, AFailedListingShowsTheBoxAndNoDialog)
{
    ScratchDatabase db("orv_select_killed");
    ConnectTo(db.Name());
    // Ends the session from the server's side. The client does not notice until it sends its next
    // statement, which here is the listing.
    db.Exec("KILL " + QByteArray::number(static_cast<qulonglong>(mysql_thread_id(Session()))));

    // RunSelect does not fit here, as it waits for a dialog; the watch counts any modal window
    // that appears instead.
    UnexpectedModalWatch watch;
    MainForm->SelectDBItemClick();
    EXPECT_TRUE(CommandsEnd());

    EXPECT_EQ(watch.Seen(), 0);
    EXPECT_EQ(dialogs.Infos(), QStringList{kQueryFailed});
    // The failed query is only reported: the object still counts as connected and keeps its
    // database name.
    EXPECT_TRUE(M().Connected());
    EXPECT_EQ(M().DBName(), db.Name());
}

TEST_F(SelectDB, NothingHappensWhileDisconnected)
{
    UnexpectedModalWatch watch;
    // Calls the handler directly, since triggering a disabled action does nothing; the command
    // itself has to refuse.
    MainForm->SelectDBItemClick();
    EXPECT_TRUE(CommandsEnd());
    EXPECT_EQ(watch.Seen(), 0);
    EXPECT_TRUE(dialogs.All().empty());
    EXPECT_EQ(SelectDBForm->SelectDBComboBox->count(), 0);
}

TEST_F(SelectDB, TheStatusBarShowsWhoIsConnectedWhereAndTheCurrentDatabase)
{
    auto panel = [](int i) {
        auto* panels = FrameChild<QStatusBar>("StatusBar")->findChild<StatusPanels*>();
        return panels && panels->Panel(i) ? panels->Panel(i)->text() : QStringLiteral("<none>");
    };
    ScratchDatabase db("orv_status_db");
    const TestServerInfo s = TestServer();
    EXPECT_EQ(panel(0), QString());
    ConnectTo(s.DB);
    EXPECT_EQ(panel(0), QStringLiteral("%1@%2:%3").arg(QString::fromLatin1(s.User), QString::fromLatin1(s.Host)).arg(s.Port));
    EXPECT_EQ(panel(2), QString::fromLatin1(s.DB));
    EXPECT_TRUE(Choose(QString::fromLatin1(db.Name())));
    EXPECT_EQ(panel(2), QString::fromLatin1(db.Name()));
    FrameItem("ConnectItem")->trigger(); // disconnects
    EXPECT_FALSE(M().Connected());
    EXPECT_EQ(panel(0), QString());
    EXPECT_EQ(panel(2), QString());
}

// A database whose name the system code page cannot hold, beside one named as that name would
// come out of it: the one chosen is the one used, shown and described, and the settings keep no
// name rather than the other one's.
TEST_F(SelectDB, ANameTheSystemCodePageCannotHoldIsTheNameUsed)
{
    const QString han = QStringLiteral("数据");
    const QString table = QStringLiteral("表");
    ScratchDatabase home("orv_select_home");
    ScratchDatabase wanted(han.toUtf8());
    ScratchDatabase decoy(Codec::ToSystemCP(han));
    // Holds only where the system code page lacks these characters; elsewhere the test stops here,
    // as the decoy would have another name.
    ASSERT_EQ(decoy.Name(), QByteArray("??"));
    wanted.Exec("CREATE TABLE " + Quoted(table.toUtf8()) + " (" + Quoted(QStringLiteral("名").toUtf8()) + " INT)");
    decoy.Exec("CREATE TABLE decoy (a INT)");
    ConnectTo(home.Name(), true);

    EXPECT_TRUE(Choose(han));
    EXPECT_EQ(CurrentDatabaseOf(Session()), han.toUtf8());
    EXPECT_EQ(ListTexts(TabInfoList()), QStringList{table});
    auto* panels = FrameChild<QStatusBar>("StatusBar")->findChild<StatusPanels*>();
    ASSERT_NE(panels, nullptr);
    EXPECT_EQ(panels->Panel(2)->text(), han);
    ConnectForm->LoadFrom(M().Params());
    EXPECT_EQ(ConnectForm->BDNameLabeledEdit->text(), han);

    // The table window describes the table as itself.
    FrameItem("TabInfoItem")->trigger();
    EXPECT_TRUE(CommandsEnd());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(TabInfoForm));
    ClickItem(TabInfoList(), 0);
    const QList<QStringList> grid = GridTexts(TabInfoGrid());
    // The table has one column, so index 1 is its row, below the first grid row. Describing the
    // decoy instead could never show this column name.
    ASSERT_EQ(grid.size(), 2);
    EXPECT_EQ(grid[1].value(0), QStringLiteral("名"));

    // Connecting again with what the dialog holds reaches the same database (the dialog's values
    // are stored once the connection is closed, as the connect command does).
    FrameItem("ConnectItem")->trigger(); // disconnects
    EXPECT_TRUE(CommandsEnd());
    // A copy of the current parameters, so whatever StoreTo does not overwrite keeps its value.
    TConnectionParams typed = M().Params();
    ConnectForm->StoreTo(typed);
    M().SetParams(typed);
    // DatabaseName() gives the name as full text, so it must survive the round trip through the
    // dialog even where the code page form cannot hold it.
    EXPECT_EQ(M().DatabaseName(), han);
    Await(M().SetConnected(true));
    ASSERT_TRUE(M().Connected()) << Why(M().LastError());
    EXPECT_EQ(CurrentDatabaseOf(Session()), han.toUtf8());
    // The settings file cannot hold the name: it keeps none, never "??".
    EXPECT_TRUE(ConnectionProfile::Of(M().Params(), ProfilePassword()).DBName.isEmpty());
    EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(u'|').toStdString();
}
