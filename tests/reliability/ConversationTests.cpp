// The conversation with the server never freezes the program: while the server works, while
// rows arrive and while a connection is made, events run; Esc ends each of those waits; the
// commands that talk to the server wait their turn; a server that dies in any wait ends it
// with a box; closing the frame mid-statement closes it within about a second.
#include "ServerControl.h"
#include "support/Await.h"
#include "support/FrameAccess.h"
#include "support/LoopbackRelay.h"

#include "db/DbTestUtil.h"
#include "query/QueryTestUtil.h"
#include "ui/ConnectUnit.h"
#include "ui/LabeledEdit.h"
#include "ui/MainUnit.h"
#include "settings/IniFile.h"
#include "ui/result/ResultGridModel.h"
#include "ui/SessionEnd.h"
#include "ui/StatusPanels.h"
#include "ui/TabInfoUnit.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QFileInfo>
#include <QTableView>
#include <QTimer>

#include <QListWidget>
#include <QMessageBox>

#include "tables/TablesTestUtil.h"

#include <arpa/inet.h>
#include <csignal>
#include <time.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kNoConnection = QStringLiteral("Подключение к MySQL базе данных отсутствует.\r\n"
                                             "Заново проверьте введенные данные и повторите попытку.");

bool IsLostConnectionBox(const QString& text)
{
    static const QRegularExpression shape(QStringLiteral("^ОШИБКА! (2\\d\\d\\d)\r\n\\S.*$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    return shape.match(text).hasMatch();
}

// Counts timer ticks: proof that the event loop ran meanwhile.
class Ticker {
public:
    Ticker()
    {
        fTimer.setInterval(10);
        QObject::connect(&fTimer, &QTimer::timeout, [this] { ++fTicks; });
        fTimer.start();
    }
    int Ticks() const { return fTicks; }

private:
    QTimer fTimer;
    int fTicks = 0;
};

// A TCP port on the loopback that completes the handshake (the kernel's backlog) and then
// never says a word: a server that does not answer.
class SilentListener {
public:
    SilentListener()
    {
        fFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        if (fFd < 0 || ::bind(fFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fFd, 4) != 0 ||
            ::getsockname(fFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "no listening socket";
        fPort = ntohs(a.sin_port);
    }
    ~SilentListener()
    {
        if (fFd >= 0)
            ::close(fFd);
    }
    int Port() const { return fPort; }

private:
    int fFd = -1;
    int fPort = 0;
};

// Waits in event passes until `done` holds; fails the test after `ms`.
bool SettlesWithin(int ms, const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Processor time the calling thread has used, in milliseconds.
qint64 ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

QString FramePanel(int index)
{
    auto* panels = FrameChild<QStatusBar>("StatusBar")->findChild<StatusPanels*>();
    return panels && panels->Panel(index) ? panels->Panel(index)->text() : QStringLiteral("<none>");
}

} // namespace

class Conversation : public QueryFixture {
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
    }
    DMySQL& M() { return *FrameConnection(); }

    // Chooses "Подключение..." (disconnecting first) and presses Ok with the given address.
    void ConnectThroughDialog(const QByteArray& host, int port)
    {
        if (M().Connected()) {
            FrameItem("ConnectItem")->trigger();
            EXPECT_TRUE(CommandsEnd());
        }
        ASSERT_FALSE(M().Connected());
        WhenModalOpens([&](QWidget* modal) {
            auto* form = qobject_cast<TConnectForm*>(modal);
            ASSERT_NE(form, nullptr);
            form->HostLabeledEdit->setText(QString::fromLatin1(host));
            form->PortLabeledEdit->setText(QString::number(port));
            QTest::mouseClick(form->OkButton, Qt::LeftButton);
            QTimer::singleShot(0, MainForm, [] { MainForm->activateWindow(); });
        });
        MainForm->FileMenuClick();
        FrameItem("ConnectItem")->trigger();
        EXPECT_TRUE(CommandsEnd());
    }
};

TEST_F(Conversation, EscEndsAStatementTheServerIsStillWorkingOnAndTheNextOneRuns)
{
    RunQuery(QStringLiteral("SELECT 1 AS earlier"));
    QPointer<TChildForm> earlier = Newest();
    ASSERT_TRUE(earlier);
    Ticker ticker;
    int ticksInWait = -1;
    QElapsedTimer sinceEsc;
    WhenWaiting esc(DMySQL::TPhase::Statement, 300, [&] {
        ticksInWait = ticker.Ticks();
        // A finished window can be closed while the server works.
        FrameItem("CloseItem")->trigger();
        EXPECT_TRUE(earlier->Closed());
        sinceEsc.start();
        EscWhereTheFocusIs();
    });
    QElapsedTimer whole;
    whole.start();
    RunQuery(QStringLiteral("SELECT SLEEP(20) AS s"));
    const qint64 escToEnd = sinceEsc.isValid() ? sinceEsc.elapsed() : -1;
    ASSERT_TRUE(esc.Fired());
    EXPECT_GE(ticksInWait, 10) << "timers fired while the server was working";
    EXPECT_LT(whole.elapsed(), 5000);
    EXPECT_GE(escToEnd, 0);
    EXPECT_LT(escToEnd, 2000);
    EXPECT_FALSE(M().Busy());
    // The statement ended with the server's own error, in the usual box; no window opened.
    EXPECT_EQ(dialogs.Infos(), QStringList{QStringLiteral("ОШИБКА! 1317\r\nQuery execution was interrupted")});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(earlier.isNull());
    EXPECT_TRUE(ResultWindows().isEmpty());

    dialogs.Clear();
    RunQuery(QStringLiteral("SELECT 6 * 7 AS answer"));
    ASSERT_EQ(ResultWindows().size(), 1);
    EXPECT_EQ(ShownRow(Newest(), 1), QStringLiteral("42"));
    EXPECT_TRUE(dialogs.All().empty());
}

TEST_F(Conversation, ClosingTheFrameDuringAStatementClosesItWithinASecond)
{
    QElapsedTimer sinceClose;
    WhenWaiting closer(DMySQL::TPhase::Statement, 200, [&] {
        sinceClose.start();
        MainForm->close();
    });
    RunQuery(QStringLiteral("SELECT SLEEP(20) AS s"));
    ASSERT_TRUE(closer.Fired());
    ASSERT_TRUE(SettlesWithin(3000, [] { return FrameConnection() == nullptr; }));
    EXPECT_LT(sinceClose.elapsed(), 1500);
    EXPECT_FALSE(MainForm->isVisible());
    EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(u'|').toStdString();
    EXPECT_TRUE(ResultWindows().isEmpty());
    // The close went as designed: the settings were written.
    EXPECT_TRUE(QFileInfo::exists(IniPath()));
}

// Against a server 1.5 s away, whether it is still connecting, has just connected (its cancel
// connection still on its way) or runs a statement: the frame goes at once, and the program may
// end within a second of the close (the wait main() gives the connection threads included).
TEST_F(Conversation, ClosingAgainstADistantServerEndsTheProgramWithinASecond)
{
    using namespace std::chrono_literals;
    const TestServerInfo s = TestServer();
    enum class Phase { Connecting, JustConnected, Statement };
    for (Phase phase : {Phase::Connecting, Phase::JustConnected, Phase::Statement}) {
        SCOPED_TRACE(int(phase));
        if (phase != Phase::Connecting) {
            StopProgram();
            StartProgram();
        }
        LoopbackRelay relay("127.0.0.1", s.Port, {.toServer = 1500ms, .toClient = 1500ms});
        ASSERT_TRUE(relay.Listening());
        QElapsedTimer sinceClose;
        bool hiddenAtOnce = false;
        auto closeNow = [&] {
            sinceClose.start();
            MainForm->close();
            hiddenAtOnce = !MainForm->isVisible();
        };
        if (phase == Phase::Connecting) {
            WhenWaiting closer(DMySQL::TPhase::Connecting, 200, closeNow);
            ConnectThroughDialog("127.0.0.1", relay.Port());
            ASSERT_TRUE(closer.Fired());
        } else {
            ConnectThroughDialog("127.0.0.1", relay.Port());
            ASSERT_TRUE(M().Connected()) << dialogs.Infos().join(u'|').toStdString();
            if (phase == Phase::JustConnected) {
                closeNow();
            } else {
                WhenWaiting closer(DMySQL::TPhase::Statement, 200, closeNow);
                RunQuery(QStringLiteral("SELECT SLEEP(20) AS s"));
                ASSERT_TRUE(closer.Fired());
            }
        }
        ASSERT_TRUE(SettlesWithin(3000, [] { return FrameConnection() == nullptr; }));
        const qint64 closed = sinceClose.elapsed();
        EXPECT_TRUE(hiddenAtOnce);
        EXPECT_LT(closed + TMainForm::ExitWaitMs(), 1000) << "closed after " << closed << " ms";
    }
}

// The server stops answering in the middle of a statement (the session's and the cancel's
// connections alike): closing the frame still ends every connection thread within a second, the
// stuck calls returning as their sockets are shut down rather than at a timeout.
TEST_F(Conversation, ClosingWhenTheServerStoppedAnsweringLeavesNoThreadBehind)
{
    const TestServerInfo s = TestServer();
    LoopbackRelay relay("127.0.0.1", s.Port);
    ASSERT_TRUE(relay.Listening());
    ConnectThroughDialog("127.0.0.1", relay.Port());
    ASSERT_TRUE(M().Connected()) << dialogs.Infos().join(u'|').toStdString();
    ASSERT_TRUE(SettlesWithin(5000, [&] { return relay.Accepted() >= 2; })) << "the cancel's connection is made ahead";
    QTest::qWait(300); // its login over

    QElapsedTimer sinceClose;
    WhenWaiting closer(DMySQL::TPhase::Statement, 200, [&] {
        relay.StopAnswering();
        sinceClose.start();
        MainForm->close();
    });
    RunQuery(QStringLiteral("SELECT SLEEP(20) AS s"));
    ASSERT_TRUE(closer.Fired());
    ASSERT_TRUE(SettlesWithin(3000, [] { return FrameConnection() == nullptr; }));
    EXPECT_TRUE(DMySQL::ThreadsEnded(std::max<qint64>(0, 1000 - sinceClose.elapsed())))
        << "a connection thread still waits for the server";
    EXPECT_LT(sinceClose.elapsed(), 1000);
}

TEST_F(Conversation, EscWhileRowsArriveOpensTheWindowWithTheRowsSoFar)
{
    constexpr int kRows = 500000;
    // At the first event pass after rows have begun to arrive (the Rows phase starts with the
    // first row received).
    WhenWaiting esc(DMySQL::TPhase::Rows, 0, [] { EscWhereTheFocusIs(); });
    RunQuery(LongSelect(kRows));
    ASSERT_TRUE(esc.Fired());
    EXPECT_TRUE(FramePanel(3).isEmpty()) << "the progress is cleared once the rows stop";
    EXPECT_TRUE(dialogs.All().empty()) << "the stop was the user's: no box";
    ASSERT_EQ(ResultWindows().size(), 1);
    TChildForm* w = Newest();
    const int rows = w->Model()->PlacedRows();
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, kRows);
    EXPECT_EQ(w->StatusText(0), QStringLiteral("3/%1").arg(rows));
    EXPECT_EQ(ShownRow(w, rows), QStringLiteral("%1|%2|row %1").arg(rows).arg(rows * 2));

    RunQuery(QStringLiteral("SELECT 'next' AS n"));
    ASSERT_EQ(ResultWindows().size(), 2);
    EXPECT_EQ(ShownRow(Newest(), 1), QStringLiteral("next"));
    EXPECT_TRUE(dialogs.All().empty());
}

TEST_F(Conversation, EscAfterTheLastRowArrivedLeavesTheNextStatementAlone)
{
    // The kill can reach the server after it has sent everything; the next statement must not
    // be the one it ends. The session's bytes take 800 ms to reach the program, the cancel's
    // connection goes straight to the server: the server has sent its last row long before the
    // program reads its first (the relay takes whatever the server sends at once), so Esc while
    // the rows are read comes after the server's end. A million rows keep the program reading
    // for several event passes even on a busy machine.
    using namespace std::chrono_literals;
    const TestServerInfo s = TestServer();
    LoopbackRelay relay("127.0.0.1", s.Port, {.toServer = 0ms, .toClient = 800ms, .firstClientOnly = true});
    ASSERT_TRUE(relay.Listening());
    ConnectThroughDialog("127.0.0.1", relay.Port());
    ASSERT_TRUE(M().Connected()) << dialogs.Infos().join(u'|').toStdString();
    ASSERT_TRUE(SettlesWithin(5000, [&] { return relay.Accepted() >= 2; })) << "the cancel's connection is made ahead";
    QTest::qWait(500); // its login over

    WhenWaiting esc(DMySQL::TPhase::Rows, 0, [] { EscWhereTheFocusIs(); });
    RunQuery(QStringLiteral("SELECT seq FROM seq_1_to_1000000"));
    ASSERT_TRUE(esc.Fired()) << "Esc while the rows were read";
    dialogs.Clear();
    RunQuery(QStringLiteral("SELECT SLEEP(0.3) AS s, 'after' AS t"));
    ASSERT_FALSE(ResultWindows().isEmpty());
    EXPECT_EQ(ShownRow(Newest(), 1), QStringLiteral("0|after"));
    EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(u'|').toStdString();
}

TEST_F(Conversation, ConnectingToAServerThatNeverAnswersStaysResponsiveAndEscGivesUp)
{
    SilentListener silent;
    Ticker ticker;
    int ticksInWait = -1;
    WhenWaiting esc(DMySQL::TPhase::Connecting, 300, [&] {
        ticksInWait = ticker.Ticks();
        EscWhereTheFocusIs();
    });
    ConnectThroughDialog("127.0.0.1", silent.Port());
    ASSERT_TRUE(esc.Fired());
    EXPECT_GE(ticksInWait, 10);
    EXPECT_FALSE(M().Connected());
    EXPECT_FALSE(M().Busy());
    EXPECT_EQ(dialogs.Infos(), QStringList{kNoConnection});
}

TEST_F(Conversation, CommandsThatTalkToTheServerWaitTheirTurn)
{
    ScratchDatabase db("orv_busy");
    db.Exec("CREATE TABLE t (a INT)");
    ConnectTo(db.Name(), true);
    if (!TabInfoForm->isVisible())
        FrameItem("TabInfoItem")->trigger();
    ASSERT_TRUE(CommandsEnd());
    const long long before = StatementsSent(M().GetRecMySQL());
    bool checked = false;
    WhenWaiting during(DMySQL::TPhase::Statement, 100, [&] {
        checked = true;
        MainForm->FileMenuClick();
        MainForm->DataMenuClick();
        EXPECT_FALSE(FrameItem("ConnectItem")->isEnabled());
        EXPECT_FALSE(FrameItem("SQLItem")->isEnabled());
        EXPECT_FALSE(FrameItem("SelectDBItem")->isEnabled());
        // Reached another way, each refuses to start.
        MainForm->SQLItemClick();
        MainForm->SelectDBItemClick();
        MainForm->ConnectItemClick();
        MainForm->RefreshTableList();
        MainForm->RefreshInfoTable(QStringLiteral("t"));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(M().Connected());
        EXPECT_FALSE(Await(M().Query("SELECT 1")));
        // What does not talk to the server still works.
        MainForm->AboutItemClick();
        MainForm->MosaicItemClick();
    });
    RunQuery(QStringLiteral("SELECT SLEEP(1) AS s"));
    ASSERT_TRUE(checked);
    EXPECT_EQ(dialogs.Infos().size(), 1) << "only About's box";
    // The first count and the SLEEP reached the server while it was busy; the table window's
    // two requests (SHOW TABLES, DESCRIBE) waited for their turn and came after it.
    QTest::qWait(200);
    EXPECT_EQ(StatementsSent(M().GetRecMySQL()) - before, 4);
    MainForm->DataMenuClick();
    EXPECT_TRUE(FrameItem("SQLItem")->isEnabled());
}

class ServerDiesDuring : public Conversation, public ::testing::WithParamInterface<DMySQL::TPhase> {};

TEST_P(ServerDiesDuring, TheWaitEndsWithABoxAndReconnectingWorks)
{
    const DMySQL::TPhase phase = GetParam();
    QString progressSeen;
    WhenWaiting killer(phase, phase == DMySQL::TPhase::Rows ? 0 : 200,
                       [&progressSeen] {
                           progressSeen = FramePanel(3);
                           ServerControl::Kill();
                       },
                       [phase] { return phase != DMySQL::TPhase::Rows || !FramePanel(3).isEmpty(); });
    QElapsedTimer whole;
    whole.start();
    if (phase == DMySQL::TPhase::Connecting) {
        // A stopped server takes the connection but says nothing until it is killed.
        ServerControl::Stop();
        const TestServerInfo s = TestServer();
        ConnectThroughDialog(s.Host, s.Port);
        ASSERT_TRUE(killer.Fired());
        EXPECT_EQ(dialogs.Infos(), QStringList{kNoConnection});
        EXPECT_FALSE(M().Connected());
    } else {
        RunQuery(phase == DMySQL::TPhase::Rows ? LongSelect(3000000) : QStringLiteral("SELECT SLEEP(20)"));
        ASSERT_TRUE(killer.Fired());
        if (phase == DMySQL::TPhase::Rows) {
            // While rows arrive the frame counts them.
            EXPECT_TRUE(progressSeen.startsWith(QStringLiteral("Получено строк: "))) << progressSeen.toStdString();
            EXPECT_TRUE(FramePanel(3).isEmpty()) << "the count is cleared once the rows stop";
        }
        ASSERT_EQ(dialogs.Infos().size(), 1);
        EXPECT_TRUE(IsLostConnectionBox(dialogs.Infos().front())) << dialogs.Infos().front().toStdString();
        EXPECT_TRUE(ResultWindows().isEmpty());
    }
    EXPECT_LT(whole.elapsed(), 15000);
    EXPECT_FALSE(M().Busy());

    ServerControl::Restart();
    dialogs.Clear();
    if (M().Connected())
        Await(M().SetConnected(false));
    ConnectTo(TestServer().DB, true);
    ASSERT_TRUE(M().Connected());
    RunQuery(QStringLiteral("SELECT 'back' AS again"));
    ASSERT_FALSE(ResultWindows().isEmpty());
    EXPECT_EQ(ShownRow(Newest(), 1), QStringLiteral("back"));
    EXPECT_TRUE(dialogs.All().empty());
}

INSTANTIATE_TEST_SUITE_P(Waits, ServerDiesDuring,
                         ::testing::Values(DMySQL::TPhase::Connecting, DMySQL::TPhase::Statement, DMySQL::TPhase::Rows),
                         [](const auto& p) {
                             switch (p.param) {
                             case DMySQL::TPhase::Connecting:
                                 return std::string("Connecting");
                             case DMySQL::TPhase::Statement:
                                 return std::string("Statement");
                             default:
                                 return std::string("Rows");
                             }
                         });

TEST_F(Conversation, CyrillicShowsAndExportsWithTheUtf8FlagClear)
{
    ScratchDatabase db("orv_cp1251");
    db.Exec("CREATE TABLE k (id INT, имя VARCHAR(20)) CHARACTER SET utf8mb4");
    db.Exec("INSERT INTO k VALUES (1, 'ёжик;ЯЮ'), (2, 'Привет')");
    ConnectTo(db.Name(), false);
    RunQuery(QStringLiteral("SELECT имя AS Столбец, 'Ж' AS Буква FROM k ORDER BY id"));
    ASSERT_EQ(ResultWindows().size(), 1) << dialogs.Infos().join(u'|').toStdString();
    TChildForm* w = Newest();
    EXPECT_EQ(ShownRow(w, 0), QStringLiteral("Столбец|Буква"));
    EXPECT_EQ(ShownRow(w, 1), QStringLiteral("ёжик;ЯЮ|Ж"));
    EXPECT_EQ(ShownRow(w, 2), QStringLiteral("Привет|Ж"));

    const QString path = dir.filePath(QStringLiteral("cp1251.csv"));
    dialogs.AnswerFileDialog(path);
    MainForm->SaveAsSpeedButtonClick();
    EXPECT_TRUE(SavesEnd());
    EXPECT_TRUE(dialogs.Errors().isEmpty());
    // Read by Python's own cp1251 codec and csv module.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv,sys\n"
                                 "rows=list(csv.reader(open(sys.argv[1],encoding='cp1251',newline=''),delimiter=';'))\n"
                                 "sys.stdout.buffer.write(repr(rows).encode('utf-8'))"),
                  path});
    ASSERT_TRUE(python.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()),
              QStringLiteral("[['Столбец', 'Буква'], ['ёжик;ЯЮ', 'Ж'], ['Привет', 'Ж']]"));
}

// A modal dialog runs its own event loop; the rows keep arriving under it, and their window's grid
// keeps growing, while the program wakes only for the count and the grid, never spinning on the
// connection.
TEST_F(Conversation, ADialogOpenedWhileRowsArriveNeitherStopsThemNorSpinsTheProcessor)
{
    QStringList countsWhileOpen;
    qint64 uiCpuMs = -1;
    QList<int> inGridWhileOpen;
    WhenWaiting open(
        DMySQL::TPhase::Rows, 0,
        [&] {
            QMessageBox box(QMessageBox::Information, QStringLiteral("Orvantis program"), QStringLiteral("О программе"),
                            QMessageBox::Ok, MainForm);
            QTimer sample;
            sample.setInterval(100);
            QObject::connect(&sample, &QTimer::timeout, [&] {
                countsWhileOpen << FramePanel(3);
                if (TChildForm* w = Newest())
                    inGridWhileOpen << w->Model()->PlacedRows();
            });
            const qint64 cpuAtOpen = ThreadCpuMs();
            QTimer::singleShot(1000, &box, [&] {
                uiCpuMs = ThreadCpuMs() - cpuAtOpen;
                box.accept();
            });
            sample.start();
            box.exec();
        },
        [] { return !FramePanel(3).isEmpty(); });
    RunQuery(QStringLiteral("SELECT seq, SHA2(REPEAT(seq, 100), 512) AS h FROM seq_1_to_500000"));
    ASSERT_TRUE(open.Fired());
    countsWhileOpen.removeDuplicates();
    EXPECT_GE(countsWhileOpen.size(), 2) << "the count kept growing under the box: " << countsWhileOpen.join(u'|').toStdString();
    EXPECT_GE(uiCpuMs, 0);
    EXPECT_LT(uiCpuMs, 250) << "the UI thread's processor time over the box's second";
    ASSERT_GE(inGridWhileOpen.size(), 2) << "the window is open from the first rows on";
    EXPECT_GT(inGridWhileOpen.back(), inGridWhileOpen.front()) << "its grid grew under the box";
    ASSERT_NE(Newest(), nullptr);
    EXPECT_EQ(Newest()->Model()->rowCount(), 500000);
    EXPECT_TRUE(dialogs.Infos().isEmpty()) << dialogs.Infos().join(u'|').toStdString();
}

// The grid reads the rows below the published count while the connection's thread appends more:
// scrolled to the end, drawn and read cell by cell again and again while rows arrive, every row
// it has shows its own cells (run under ThreadSanitizer too).
TEST_F(Conversation, TheGridReadsItsRowsWhileMoreArrive)
{
    int reads = 0;
    QStringList wrong;
    QTimer reader;
    reader.setInterval(5);
    QObject::connect(&reader, &QTimer::timeout, [&] {
        TChildForm* w = Newest();
        if (!w || !w->Filling())
            return;
        QTableView* grid = w->StringGrid;
        grid->scrollToBottom();
        grid->viewport()->repaint();
        QAbstractItemModel* model = grid->model();
        const int rows = model->rowCount();
        for (int r = std::max(0, rows - 50); r < rows; ++r) {
            const QString seq = model->data(model->index(r, 0)).toString();
            const QString pad = model->data(model->index(r, 1)).toString();
            if (seq != QString::number(r + 1) || pad != QStringLiteral("p%1").arg(r + 1).leftJustified(60, u'.'))
                wrong << QStringLiteral("%1: %2 %3").arg(r).arg(seq, pad.left(10));
        }
        ++reads;
    });
    reader.start();
    RunQuery(QStringLiteral("SELECT seq, RPAD(CONCAT('p', seq), 60, '.') AS pad, IF(seq % 2000 = 0, SLEEP(0.05), 0) "
                            "AS s FROM seq_1_to_60000"));
    reader.stop();
    EXPECT_GE(reads, 5) << "the grid was read while rows arrived";
    EXPECT_TRUE(wrong.isEmpty()) << wrong.mid(0, 5).join(u'|').toStdString();
    ASSERT_NE(Newest(), nullptr);
    EXPECT_EQ(Newest()->StatusText(0), QStringLiteral("3/60000"));
}

// Esc is the dialog's while one is open: it closes the box, and the statement runs to its end.
TEST_F(Conversation, EscWithAMessageBoxOpenClosesTheBoxAndTheStatementGoesOn)
{
    bool boxClosedByEsc = false;
    WhenWaiting open(DMySQL::TPhase::Statement, 100, [&] {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Orvantis program"), QStringLiteral("О программе"),
                        QMessageBox::Ok, MainForm);
        QTimer::singleShot(100, &box, [&] {
            ASSERT_EQ(QApplication::activeModalWidget(), &box);
            QTest::keyClick(&box, Qt::Key_Escape);
            boxClosedByEsc = !box.isVisible();
            if (box.isVisible())
                box.reject();
        });
        box.exec();
    });
    RunQuery(QStringLiteral("SELECT SLEEP(1) AS s"));
    ASSERT_TRUE(open.Fired());
    EXPECT_TRUE(boxClosedByEsc);
    EXPECT_TRUE(dialogs.Infos().isEmpty()) << dialogs.Infos().join(u'|').toStdString();
    ASSERT_NE(Newest(), nullptr);
    EXPECT_EQ(Shown(Newest(), 1, 0), QStringLiteral("0")) << "SLEEP ran to its end, not interrupted";
}

// A table chosen in the table window while a statement runs is described once it has ended,
// and a list shown meanwhile is refreshed then.
TEST_F(Conversation, TheTableWindowsRequestsMadeWhileBusyAreCarriedOutAfterwards)
{
    ScratchDatabase db("orv_later");
    db.Exec("CREATE TABLE a (x INT)");
    db.Exec("CREATE TABLE b (p INT, q TEXT, r DATE)");
    ConnectTo(db.Name(), true);
    if (TabInfoForm->isVisible())
        FrameItem("TabInfoItem")->trigger();
    WhenWaiting during(DMySQL::TPhase::Statement, 100, [&] {
        // Shown while busy: the list is asked for and must come once the statement ended.
        FrameItem("TabInfoItem")->trigger();
        db.Exec("CREATE TABLE c (z INT)");
    });
    RunQuery(QStringLiteral("SELECT SLEEP(0.4) AS s"));
    ASSERT_TRUE(during.Fired());
    ASSERT_TRUE(SettlesWithin(2000, [] { return TabInfoList()->count() == 3; }));

    QListWidget* list = TabInfoList();
    WhenWaiting choose(DMySQL::TPhase::Statement, 100, [&] {
        const QList<QListWidgetItem*> b = list->findItems(QStringLiteral("b"), Qt::MatchExactly);
        ASSERT_EQ(b.size(), 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(b.front()).center());
    });
    RunQuery(QStringLiteral("SELECT SLEEP(0.4) AS s"));
    ASSERT_TRUE(choose.Fired());
    ASSERT_TRUE(SettlesWithin(2000, [] { return TabInfoGrid()->RowCount() == 4; }))
        << "a header row and one row per column of b";
    EXPECT_EQ(TabInfoGrid()->Cells(0, 1), QStringLiteral("p"));
    EXPECT_EQ(TabInfoGrid()->Cells(0, 3), QStringLiteral("r"));
    EXPECT_TRUE(dialogs.Infos().isEmpty()) << dialogs.Infos().join(u'|').toStdString();
}

// The server says in its reply that the session's database changed; the status bar follows.
TEST_F(Conversation, ATypedUseShowsTheNewDatabaseInTheStatusBar)
{
    const TestServerInfo s = TestServer();
    ConnectTo(s.DB, true);
    EXPECT_EQ(FramePanel(2), QString::fromUtf8(s.DB));
    RunQuery(QStringLiteral("USE ") + QString::fromUtf8(Quoted(s.OtherDB)));
    EXPECT_TRUE(dialogs.Infos().isEmpty()) << dialogs.Infos().join(u'|').toStdString();
    EXPECT_EQ(FramePanel(2), QString::fromUtf8(s.OtherDB));
    EXPECT_EQ(M().DBName(), s.OtherDB);
}

// Four-byte characters need utf8mb4, not the three-byte utf8, for the UTF-8 box, both ways: in the
// statement's text and in the cells that come back. (Column names cannot carry them: the server
// keeps names in three-byte UTF-8, refuses such an alias and shows "?" in a name it makes itself.)
TEST_F(Conversation, AFourByteCharacterSurvivesInCellsWithTheUtf8Box)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    RunQuery(QStringLiteral("SELECT '%1', CONCAT('x', '%1')").arg(emoji));
    EXPECT_TRUE(dialogs.Infos().isEmpty()) << dialogs.Infos().join(u'|').toStdString();
    ASSERT_NE(Newest(), nullptr);
    EXPECT_EQ(Shown(Newest(), 1, 0), emoji);
    EXPECT_EQ(Shown(Newest(), 1, 1), QStringLiteral("x") + emoji);
}

namespace {

// The signals' handlers as they were before a test caught them, put back when it ends, so that
// Ctrl+C still stops the test run.
class SavedSignalHandlers {
public:
    SavedSignalHandlers()
    {
        for (std::size_t i = 0; i < 3; ++i)
            sigaction(kSignals[i], nullptr, &fSaved[i]);
    }
    ~SavedSignalHandlers()
    {
        for (std::size_t i = 0; i < 3; ++i)
            sigaction(kSignals[i], &fSaved[i], nullptr);
    }
    SavedSignalHandlers(const SavedSignalHandlers&) = delete;
    SavedSignalHandlers& operator=(const SavedSignalHandlers&) = delete;

private:
    static constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction fSaved[3] {};
};

} // namespace

// The end of a session, a kill, Ctrl+C or a closed terminal closes the program as Alt+F4 does,
// whatever it is doing: idle, with the SQL editor open over the frame, or while the server runs
// a statement. The frame goes within a second, the settings file holds the frame's place at that
// moment, no connection thread is left and no box is shown.
TEST_F(Conversation, ASignalClosesTheProgramAsAltF4Does)
{
    enum class When { Idle, EditorOpen, Statement };
    struct Case {
        const char* name;
        int signal;
        When when;
    };
    const Case cases[] = {{"SIGTERM while idle", SIGTERM, When::Idle},
                          {"SIGHUP with the editor open", SIGHUP, When::EditorOpen},
                          {"SIGTERM during a statement", SIGTERM, When::Statement},
                          {"SIGINT during a statement", SIGINT, When::Statement}};
    SavedSignalHandlers saved;
    ASSERT_TRUE(SessionEnd::CatchSignals());
    int shift = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (shift > 0) {
            StopProgram();
            StartProgram();
            ConnectTo(TestServer().DB, true);
        }
        QFile::remove(IniPath());
        dialogs.Clear();
        SessionEnd ending(MainForm);
        bool ended = false;
        QObject::connect(MainForm, &TMainForm::Ended, MainForm, [&ended] { ended = true; });
        shift += 10;
        MainForm->move(60 + shift, 40 + shift);
        QCoreApplication::processEvents();
        const QRect place = MainForm->frameGeometry();
        QElapsedTimer sinceSignal;
        auto send = [&] {
            sinceSignal.start();
            ::raise(test.signal);
        };
        if (test.when == When::Idle) {
            send();
        } else if (test.when == When::EditorOpen) {
            bool editorOpen = false;
            WhenModalOpens([&](QWidget* modal) {
                editorOpen = modal->objectName() == QStringLiteral("SQLForm");
                send();
            });
            MainForm->SQLItemClick();
            EXPECT_TRUE(editorOpen);
        } else {
            WhenWaiting closer(DMySQL::TPhase::Statement, 200, send);
            RunQuery(QStringLiteral("SELECT SLEEP(20) AS s"));
            ASSERT_TRUE(closer.Fired());
        }
        ASSERT_TRUE(SettlesWithin(3000, [&ended] { return ended; }));
        EXPECT_LT(sinceSignal.elapsed(), 1000);
        EXPECT_FALSE(MainForm->isVisible());
        EXPECT_EQ(FrameConnection(), nullptr);
        EXPECT_TRUE(DMySQL::ThreadsEnded(1000)) << "a connection thread is left";
        EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(u'|').toStdString();
        const IniFile ini(IniPath());
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("Left"), -1), place.x());
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("Top"), -1), place.y());
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("Width"), -1), place.width());
    }
}
