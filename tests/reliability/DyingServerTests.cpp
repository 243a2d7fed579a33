// The program while the server under it dies, freezes or comes back: every command reports the
// lost connection in its own box and nothing crashes; a result already in client memory is shown
// whole; after the user reconnects everything works again.
#include "ServerControl.h"
#include "support/Await.h"
#include "support/FrameAccess.h"

#include "query/QueryTestUtil.h"
#include "tables/TablesTestUtil.h"
#include "settings/SettingsTestUtil.h"
#include "ui/ConnectUnit.h"
#include "ui/MainUnit.h"
#include "ui/result/ResultGridModel.h"
#include "ui/SelectUnit.h"
#include "ui/StatusPanels.h"
#include "ui/TabInfoUnit.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <QListWidget>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <chrono>
#include <iostream>
#include <thread>

namespace {

const QString kQueryFailed = QStringLiteral("Ошибка в запросе или нет соединения");

// The connection object's box for a statement the server never answered: the client library's
// own error number (2000 and up) and its text.
bool IsLostConnectionBox(const QString& text)
{
    static const QRegularExpression shape(QStringLiteral("^ОШИБКА! (2\\d\\d\\d)\r\n\\S.*$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    return shape.match(text).hasMatch();
}

} // namespace

class DyingServer : public QueryFixture {
protected:
    void SetUp() override
    {
        ServerControl::EnsureRunning();
        QueryFixture::SetUp();
    }

    void TearDown() override
    {
        QueryFixture::TearDown();
        ServerControl::EnsureRunning();
        if (!fDatabases.isEmpty()) {
            AdminConnection admin; // a fresh one: the server may have been restarted
            for (const QByteArray& db : fDatabases)
                admin.Exec("DROP DATABASE IF EXISTS " + Quoted(db));
        }
    }

    // A database for this test, dropped in TearDown once the server runs again.
    QByteArray Database(const QByteArray& name, const QByteArrayList& statements)
    {
        AdminConnection admin;
        admin.Exec("DROP DATABASE IF EXISTS " + Quoted(name));
        admin.Exec("CREATE DATABASE " + Quoted(name) + " CHARACTER SET utf8mb4");
        fDatabases << name;
        admin.Exec("USE " + Quoted(name));
        for (const QByteArray& sql : statements)
            admin.Exec(sql);
        return name;
    }

    DMySQL& M() { return *FrameConnection(); }

    void ShowTableWindow()
    {
        FrameItem("TabInfoItem")->trigger();
        EXPECT_TRUE(CommandsEnd());
        ASSERT_TRUE(TabInfoForm->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(TabInfoForm));
    }

private:
    QByteArrayList fDatabases;
};

TEST_F(DyingServer, AfterTheServerDiedEveryCommandShowsItsBoxAndTheProgramGoesOn)
{
    const QByteArray db = Database("orv_rel_dead", {"CREATE TABLE first_t (id INT PRIMARY KEY, name VARCHAR(20))",
                                                    "INSERT INTO first_t VALUES (1, 'a'), (2, 'b')",
                                                    "CREATE TABLE second_t (v INT)"});
    ConnectTo(db);
    RunQuery(QStringLiteral("SELECT id, name FROM first_t ORDER BY id"));
    ASSERT_EQ(ResultWindows().size(), 1);
    ShowTableWindow();
    QListWidget* list = TabInfoList();
    ASSERT_EQ(ListTexts(list), QStringList({QStringLiteral("first_t"), QStringLiteral("second_t")}));
    ClickItem(list, 0);
    const QList<QStringList> firstDescribed = GridTexts(TabInfoGrid());
    ASSERT_EQ(firstDescribed.size(), 3) << "header and two columns";
    ASSERT_TRUE(dialogs.All().empty());

    ServerControl::Kill();

    enum class Box { LostConnection, QueryFailed };
    struct Case {
        const char* what;
        std::function<void()> command;
        Box box;
    } cases[] = {
        {"SQL run", [&] { RunQuery(QStringLiteral("SELECT id FROM first_t")); }, Box::LostConnection},
        {"SQL run again", [&] { RunQuery(QStringLiteral("SELECT 2")); }, Box::LostConnection},
        {"statement without rows", [&] { RunQuery(QStringLiteral("UPDATE first_t SET name = 'x'")); },
         Box::LostConnection},
        {"describing a table", [&] { ClickItem(list, 1); }, Box::QueryFailed},
        {"table list",
         [&] {
             MainForm->RefreshTableList();
             EXPECT_TRUE(CommandsEnd());
         },
         Box::QueryFailed},
        {"showing the table window",
         [&] {
             FrameItem("TabInfoItem")->trigger(); // hides it
             FrameItem("TabInfoItem")->trigger();
             EXPECT_TRUE(CommandsEnd());
         },
         Box::QueryFailed},
        {"database list",
         [&] {
             UnexpectedModalWatch watch;
             MainForm->DataMenuClick();
             ASSERT_TRUE(FrameItem("SelectDBItem")->isEnabled());
             FrameItem("SelectDBItem")->trigger();
             EXPECT_TRUE(CommandsEnd());
             EXPECT_EQ(watch.Seen(), 0) << "the selection dialog opened without a list";
         },
         Box::QueryFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.Clear();
        c.command();
        const QStringList infos = dialogs.Infos();
        ASSERT_EQ(infos.size(), 1) << infos.join(u'|').toStdString();
        if (c.box == Box::LostConnection)
            EXPECT_TRUE(IsLostConnectionBox(infos[0])) << infos[0].toStdString();
        else
            EXPECT_EQ(infos[0], kQueryFailed);
        EXPECT_TRUE(dialogs.Errors().isEmpty());
        EXPECT_TRUE(M().Connected()) << "a dropped connection stays Connected until the user disconnects";
        EXPECT_EQ(ResultWindows().size(), 1) << "no window for a statement that failed";
        EXPECT_EQ(ListTexts(list), QStringList({QStringLiteral("first_t"), QStringLiteral("second_t")}));
    }
    // The failed DESCRIBE left the earlier description in place (the later showing emptied it).
    EXPECT_EQ(M().DBName(), db);

    // The window opened before the death holds its cells itself: it is saved as ever.
    const QString csv = dir.path() + QStringLiteral("/before-death.csv");
    dialogs.Clear();
    dialogs.AnswerFileDialog(csv);
    MainForm->SaveAsSpeedButtonClick();
    EXPECT_TRUE(SavesEnd());
    EXPECT_TRUE(dialogs.Infos().isEmpty());
    EXPECT_TRUE(dialogs.Errors().isEmpty());
    EXPECT_EQ(ReadBytes(csv), QByteArray("id;name\r\n1;a\r\n2;b\r\n"));

    // Closing the program says goodbye on the dead connection and still writes the settings.
    dialogs.Clear();
    StopProgram();
    EXPECT_TRUE(dialogs.All().empty());
    EXPECT_TRUE(ReadBytes(IniPath()).contains("DataBase=orv_rel_dead"));
}

TEST_F(DyingServer, AFailedDescribeKeepsTheDescriptionShown)
{
    const QByteArray db =
        Database("orv_rel_describe", {"CREATE TABLE a_t (id INT)", "CREATE TABLE b_t (x INT, y TEXT)"});
    ConnectTo(db);
    ShowTableWindow();
    QListWidget* list = TabInfoList();
    ClickItem(list, 1);
    const QList<QStringList> described = GridTexts(TabInfoGrid());
    ASSERT_EQ(described.size(), 3);
    ASSERT_EQ(described[1].value(0), QStringLiteral("x"));

    ServerControl::Kill();
    dialogs.Clear();
    ClickItem(list, 0);
    EXPECT_EQ(dialogs.Infos(), QStringList{kQueryFailed});
    EXPECT_EQ(GridTexts(TabInfoGrid()), described);
    EXPECT_TRUE(M().Connected());
}

TEST_F(DyingServer, SwitchingTheDatabaseAfterTheServerDiedShowsTheErrorAndKeepsTheOldName)
{
    const TestServerInfo s = TestServer();
    ConnectTo(s.DB);
    bool opened = false;
    WhenModalOpens([&](QWidget* modal) {
        auto* form = qobject_cast<TSelectDBForm*>(modal);
        if (!form) {
            ADD_FAILURE() << "not the selection dialog";
            static_cast<QDialog*>(modal)->reject();
            return;
        }
        opened = true;
        // The list came from the live server; it dies while the user makes the choice.
        ServerControl::Kill();
        const int index = form->SelectDBComboBox->findText(QString::fromUtf8(s.OtherDB));
        EXPECT_GE(index, 0);
        form->SelectDBComboBox->setCurrentIndex(index);
        QTest::mouseClick(form->OkButton, Qt::LeftButton);
        if (form->isVisible())
            form->reject();
    });
    MainForm->DataMenuClick();
    FrameItem("SelectDBItem")->trigger();
    EXPECT_TRUE(CommandsEnd());

    ASSERT_TRUE(opened);
    const QStringList infos = dialogs.Infos();
    ASSERT_EQ(infos.size(), 2) << infos.join(u'|').toStdString();
    EXPECT_TRUE(IsLostConnectionBox(infos[0])) << infos[0].toStdString(); // the USE
    EXPECT_EQ(infos[1], kQueryFailed);                                   // the table list after it
    EXPECT_EQ(M().DBName(), s.DB);
    EXPECT_TRUE(M().Connected());
}

TEST_F(DyingServer, AStatementCutOffByTheServersDeathShowsTheError)
{
    struct Case {
        const char* what;
        QString sql;
    } cases[] = {
        {"waiting for the answer", QStringLiteral("SELECT SLEEP(30) AS waited")},
        // About 100 kB of rows reach the client, then the server stalls and dies: the stored
        // result breaks off in the middle.
        {"rows cut off in transfer",
         QStringLiteral("SELECT seq, REPEAT('x', 100) AS pad, IF(seq = 1000, SLEEP(30), 0) AS stall "
                        "FROM seq_1_to_2000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerControl::EnsureRunning();
        if (M().Connected())
            Await(M().SetConnected(false));
        ConnectTo(TestServer().DB);
        dialogs.Clear();

        const qint64 pid = ServerControl::Pid();
        ASSERT_TRUE(ServerControl::IsOurServer(pid));
        ASSERT_EQ(ServerControl::Current(), ServerControl::State::Running);
        std::atomic<bool> killed{false};
        // The UI thread waits inside the client library for the answer, so the kill comes from outside.
        std::jthread killer([pid, &killed] {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            killed = true;
            ServerControl::SignalFromAnyThread(pid, SIGKILL);
        });
        RunQuery(c.sql);
        killer.join();

        EXPECT_TRUE(killed) << "the statement ended before the server died";
        EXPECT_TRUE(ResultWindows().isEmpty());
        const QStringList infos = dialogs.Infos();
        ASSERT_EQ(infos.size(), 1) << infos.join(u'|').toStdString();
        EXPECT_TRUE(IsLostConnectionBox(infos[0])) << infos[0].toStdString();
        EXPECT_TRUE(dialogs.Errors().isEmpty());
        EXPECT_TRUE(M().Connected());
        EXPECT_FALSE(M().ResultData());
    }
}

TEST_F(DyingServer, AfterARestartTheUserReconnectsThroughTheConnectCommandAndWorksAgain)
{
    ServerControl::Kill();
    RunQuery(QStringLiteral("SELECT 1"));
    ASSERT_EQ(dialogs.Infos().size(), 1);
    EXPECT_TRUE(IsLostConnectionBox(dialogs.Infos()[0]));

    ServerControl::Restart();
    // The program does not reconnect behind the user's back: the old connection stays broken.
    dialogs.Clear();
    RunQuery(QStringLiteral("SELECT 2"));
    ASSERT_EQ(dialogs.Infos().size(), 1);
    EXPECT_TRUE(IsLostConnectionBox(dialogs.Infos()[0]));
    EXPECT_TRUE(M().Connected());
    EXPECT_TRUE(ResultWindows().isEmpty());

    // "Подключение..." on a session known to be lost closes it and opens the dialog at once,
    // filled as before; Ok connects to the new server.
    dialogs.Clear();
    bool opened = false;
    WhenModalOpens([&](QWidget* modal) {
        auto* form = qobject_cast<TConnectForm*>(modal);
        if (!form) {
            ADD_FAILURE() << "not the connect dialog";
            static_cast<QDialog*>(modal)->reject();
            return;
        }
        opened = true;
        QTest::mouseClick(form->OkButton, Qt::LeftButton);
        QTimer::singleShot(0, MainForm, [] { MainForm->activateWindow(); });
    });
    FrameItem("ConnectItem")->trigger();
    EXPECT_TRUE(CommandsEnd());
    ASSERT_TRUE(opened);
    EXPECT_TRUE(M().Connected());
    EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(u'|').toStdString();

    RunQuery(QStringLiteral("SELECT 42 AS answer, CONNECTION_ID() > 0 AS fresh"));
    ASSERT_EQ(ResultWindows().size(), 1);
    EXPECT_EQ(ShownRow(Newest(), 0), QStringLiteral("answer|fresh"));
    EXPECT_EQ(ShownRow(Newest(), 1), QStringLiteral("42|1"));
    EXPECT_TRUE(dialogs.All().empty());
}

// Once a command has found the server gone, the status bar says the connection is lost instead
// of showing the login as if it were alive; connecting again shows the new session.
TEST_F(DyingServer, TheStatusBarShowsALostConnectionUntilTheUserConnectsAgain)
{
    const TestServerInfo s = TestServer();
    const QString login = QString::fromUtf8(s.User + '@' + s.Host + ':' + QByteArray::number(s.Port));
    auto panel = [](int index) {
        auto* panels = FrameChild<QStatusBar>("StatusBar")->findChild<StatusPanels*>();
        return panels && panels->Panel(index) ? panels->Panel(index)->text() : QStringLiteral("<none>");
    };
    ASSERT_EQ(panel(0), login);
    ASSERT_FALSE(panel(2).isEmpty());

    ServerControl::Kill();
    EXPECT_EQ(panel(0), login) << "nothing has talked to the server yet";
    RunQuery(QStringLiteral("SELECT 1"));
    ASSERT_EQ(dialogs.Infos().size(), 1);
    EXPECT_TRUE(IsLostConnectionBox(dialogs.Infos()[0])) << dialogs.Infos()[0].toStdString();
    EXPECT_EQ(panel(0), QStringLiteral("соединение потеряно"));
    EXPECT_TRUE(panel(1).isEmpty());
    EXPECT_TRUE(panel(2).isEmpty());
    EXPECT_TRUE(M().Connected()) << "the commands behave as before: the user disconnects";

    ServerControl::Restart();
    // One click: the lost session is closed (the panel empties) and the dialog opens.
    QString whileInDialog = QStringLiteral("<not opened>");
    WhenModalOpens([&](QWidget* modal) {
        auto* form = qobject_cast<TConnectForm*>(modal);
        if (!form) {
            ADD_FAILURE() << "not the connect dialog";
            static_cast<QDialog*>(modal)->reject();
            return;
        }
        whileInDialog = panel(0);
        QTest::mouseClick(form->OkButton, Qt::LeftButton);
        QTimer::singleShot(0, MainForm, [] { MainForm->activateWindow(); });
    });
    FrameItem("ConnectItem")->trigger();
    EXPECT_TRUE(CommandsEnd());
    EXPECT_TRUE(whileInDialog.isEmpty()) << whileInDialog.toStdString();
    ASSERT_TRUE(M().Connected());
    EXPECT_EQ(panel(0), login);
    EXPECT_FALSE(panel(2).isEmpty());
}

TEST_F(DyingServer, AStoppedServerHoldsTheQueryUntilItResumesThenAllGoesOn)
{
    ServerControl::Stop();
    const qint64 pid = ServerControl::Pid();
    std::atomic<bool> resumed{false};
    // The SIGCONT comes from a thread of the test's own, independent of the program's event loop
    // and of the connection's thread that waits on the stopped server.
    std::jthread resume([pid, &resumed] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        resumed = true;
        ServerControl::SignalFromAnyThread(pid, SIGCONT);
    });

    QElapsedTimer sinceOk;
    WhenModalOpens([&](QWidget*) {
        sinceOk.start();
        AcceptInEditor(QStringLiteral("SELECT seq, CONCAT('v', seq) AS label FROM seq_1_to_3"));
    });
    MainForm->DataMenuClick();
    FrameItem("SQLItem")->trigger();
    EXPECT_TRUE(CommandsEnd());
    const qint64 blockedMs = sinceOk.isValid() ? sinceOk.elapsed() : -1;
    resume.join();

    EXPECT_TRUE(resumed) << "the query came back while the server was still stopped";
    std::cout << "[          ] the SQL command was blocked for " << blockedMs << " ms by the stopped server\n";
    RecordProperty("blocked_ms", static_cast<int>(blockedMs));
    ASSERT_EQ(ResultWindows().size(), 1);
    TChildForm* w = Newest();
    EXPECT_EQ(w->StatusText(0), QStringLiteral("2/3"));
    EXPECT_EQ(ShownRow(w, 3), QStringLiteral("3|v3"));
    EXPECT_TRUE(dialogs.All().empty());

    RunQuery(QStringLiteral("SELECT 7 AS n"));
    ASSERT_EQ(ResultWindows().size(), 2);
    EXPECT_EQ(ShownRow(Newest(), 1), QStringLiteral("7"));
    EXPECT_TRUE(dialogs.All().empty());
}
