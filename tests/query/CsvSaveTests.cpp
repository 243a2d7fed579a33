// A result window's CSV save while the program goes on: its progress in the frame's status bar,
// Esc, closing the window or the frame meanwhile, other commands, a kill in the middle, giant
// cells, and a target the user may not write.
#include "CsvTestUtil.h"
#include "support/Await.h"
#include "support/FrameAccess.h"
#include "QueryTestUtil.h"
#include "support/TestFiles.h"

#include "ui/MainUnit.h"
#include "ui/result/ResultGridModel.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolButton>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// 400,000 rows of about a hundred bytes, Cyrillic among them: a file of some 30 MB, still being
// written at the save's first event passes.
constexpr int kBigRows = 400000;
QString BigSelect()
{
    return QStringLiteral("SELECT seq, CONCAT(REPEAT('д', 40), seq) AS t, seq * 3 AS x FROM seq_1_to_%1").arg(kBigRows);
}

QLabel* SavePanel()
{
    return FrameChild<QStatusBar>("StatusBar")->findChild<QLabel*>(QStringLiteral("StatusPanel3"));
}

const QRegularExpression kProgress(QStringLiteral("^Сохранено строк: (\\d+) \\((\\d+)%\\)$"));

// Watches the frame's panel 3 in every event pass: records each text it shows, and runs `action`
// once, in the first pass in which it shows a save's progress.
class WhileSaving {
public:
    explicit WhileSaving(std::function<void()> action = {}) : fTimer(new QTimer())
    {
        QTimer* timer = fTimer;
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, [state = fState, action] {
            QLabel* panel = MainForm ? SavePanel() : nullptr;
            const QString text = panel ? panel->text() : QString();
            if (!text.isEmpty() && (state->seen.isEmpty() || state->seen.back() != text))
                state->seen << text;
            if (state->fired || !kProgress.match(text).hasMatch())
                return;
            state->fired = true;
            state->textAtAction = text;
            if (action)
                action();
        });
        timer->start();
    }
    ~WhileSaving() { delete fTimer.data(); }
    WhileSaving(const WhileSaving&) = delete;
    WhileSaving& operator=(const WhileSaving&) = delete;

    bool Fired() const { return fState->fired; }
    QStringList Seen() const { return fState->seen; }
    QString TextAtAction() const { return fState->textAtAction; }

private:
    struct State {
        bool fired = false;
        QStringList seen;
        QString textAtAction;
    };
    QPointer<QTimer> fTimer;
    std::shared_ptr<State> fState = std::make_shared<State>();
};

qsizetype LineCount(const QByteArray& bytes)
{
    return bytes.count("\r\n");
}

// The process's resident memory and its peak since the peak was last reset, in bytes.
long long StatusBytes(const char* field)
{
    const QByteArray status = ReadBytes(QStringLiteral("/proc/self/status"));
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

} // namespace

class CsvSaveRun : public QueryFixture {
protected:
    void SetUp() override
    {
        QueryFixture::SetUp();
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
        out = dir.filePath(QStringLiteral("out"));
    }
    void SaveAs(const QString& path)
    {
        dialogs.AnswerFileDialog(path);
        QTest::mouseClick(FrameChild<QToolButton>("SaveAsSpeedButton"), Qt::LeftButton);
        EXPECT_TRUE(SavesEnd());
    }
    // An old file in the output folder, to be kept or replaced; a column moved in `w`, so that
    // whether the save reset Modify shows.
    QString OldFile(TChildForm* w)
    {
        const QString path = out + QStringLiteral("/old.csv");
        WriteBytes(path, old);
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        w->StringGrid->horizontalHeader()->moveSection(2, 0);
        EXPECT_TRUE(w->Modify());
        return path;
    }
    void ExpectOldFileAlone(const QString& path)
    {
        EXPECT_TRUE(ReadAll(path) == old) << "the old file was changed";
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(FolderEntries(out), QStringList{QStringLiteral("old.csv")});
    }
    // The whole result, its third column first as moved by OldFile().
    void ExpectWholeBigFile(const QString& path)
    {
        const QByteArray bytes = ReadAll(path);
        EXPECT_EQ(LineCount(bytes), kBigRows + 1);
        EXPECT_TRUE(bytes.startsWith("x;seq;t\r\n3;1;\xE4\xE4")) << bytes.left(40).toHex().toStdString();
        const QByteArray last = QByteArray::number(kBigRows * 3) + ';' + QByteArray::number(kBigRows) + ';' +
                                QByteArray(40, '\xE4') + QByteArray::number(kBigRows) + "\r\n";
        EXPECT_TRUE(bytes.endsWith(last));
    }

    QString out;
    const QByteArray old = "kept;as it was\r\n" + QByteArray(4000, 'k') + "\r\n";
};

struct EscCase {
    const char* name;
    std::function<void(TChildForm* saved)> press;
};

class CsvSaveEsc : public CsvSaveRun, public ::testing::WithParamInterface<EscCase> {};

// Esc in the frame or in a result window stops the save, whichever has the focus: the old file
// stays as it was, byte for byte and with its permissions, nothing else is left in its folder, no
// box is shown and Modify keeps its value. The next save of the window runs to its end.
TEST_P(CsvSaveEsc, StopsTheSaveAndLeavesTheOldFileAlone)
{
    RunQuery(BigSelect());
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    const QString path = OldFile(w);
    WhileSaving esc([w] {
        EXPECT_TRUE(w->Saving());
        GetParam().press(w);
    });
    SaveAs(path);
    ASSERT_TRUE(esc.Fired());
    const QRegularExpressionMatch atEsc = kProgress.match(esc.TextAtAction());
    EXPECT_LT(atEsc.captured(1).toInt(), kBigRows) << "Esc came while rows were still to be written";
    ExpectOldFileAlone(path);
    EXPECT_TRUE(dialogs.Errors().isEmpty()) << dialogs.Errors().join(u'|').toStdString();
    EXPECT_TRUE(w->Modify());
    EXPECT_FALSE(w->Saving());
    EXPECT_EQ(SavePanel()->text(), QString());

    SaveAs(path);
    ExpectWholeBigFile(path);
    EXPECT_FALSE(w->Modify());
    EXPECT_EQ(FolderEntries(out), QStringList{QStringLiteral("old.csv")});
}

INSTANTIATE_TEST_SUITE_P(
    Where, CsvSaveEsc,
    ::testing::Values(EscCase{"frame", [](TChildForm*) { QTest::keyClick(MainForm, Qt::Key_Escape); }},
                      EscCase{"saved_windows_grid",
                              [](TChildForm* w) { QTest::keyClick(w->StringGrid, Qt::Key_Escape); }},
                      EscCase{"saved_window", [](TChildForm* w) { QTest::keyClick(w, Qt::Key_Escape); }},
                      EscCase{"focus_widget", [](TChildForm*) { EscWhereTheFocusIs(); }}),
    [](const auto& p) { return std::string(p.param.name); });

// While a dialog is open Esc is the dialog's: it closes it, and the save goes on to its end.
TEST_F(CsvSaveRun, EscInADialogClosesTheDialogAndTheSaveGoesOn)
{
    RunQuery(BigSelect());
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    const QString path = OldFile(w);
    int dialogResult = -1;
    WhileSaving open([&] {
        QDialog dialog(MainForm);
        QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
        dialogResult = dialog.exec();
    });
    SaveAs(path);
    ASSERT_TRUE(open.Fired());
    EXPECT_EQ(dialogResult, QDialog::Rejected);
    ExpectWholeBigFile(path);
    EXPECT_FALSE(w->Modify());
    EXPECT_EQ(FolderEntries(out), QStringList{QStringLiteral("old.csv")});
}

// The frame's panel 3 counts the rows saved and the share done while the save runs, and is
// cleared after. The target is a pipe read only once the panel has shown a count part way, so
// the save cannot have ended before it shows one.
TEST_F(CsvSaveRun, ProgressShowsInTheFrameWhileItRunsAndIsClearedAfter)
{
    constexpr int kRows = 200000;
    RunQuery(LongSelect(kRows));
    ASSERT_NE(Newest(), nullptr);
    const QString pipe = out + QStringLiteral("/pipe.csv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const int fd = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    QByteArray received;
    bool partWayShown = false;
    WhileSaving watch;
    QTimer reader;
    reader.setInterval(0);
    QObject::connect(&reader, &QTimer::timeout, [&] {
        const QRegularExpressionMatch m = kProgress.match(SavePanel()->text());
        if (m.hasMatch() && m.captured(1).toInt() > 0)
            partWayShown = true;
        if (!partWayShown)
            return;
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            received.append(buffer, n);
        }
    });
    reader.start();
    SaveAs(pipe);
    reader.stop();
    for (;;) { // what the last pass did not take yet
        char buffer[1 << 16];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        received.append(buffer, n);
    }
    ::close(fd);
    ASSERT_TRUE(dialogs.Errors().isEmpty()) << dialogs.Errors().join(u'|').toStdString();
    EXPECT_TRUE(partWayShown);

    const QStringList seen = watch.Seen();
    ASSERT_FALSE(seen.isEmpty());
    int lastRows = -1, lastPercent = -1;
    bool partWay = false;
    for (const QString& text : seen) {
        const QRegularExpressionMatch m = kProgress.match(text);
        ASSERT_TRUE(m.hasMatch()) << text.toStdString();
        const int rows = m.captured(1).toInt(), percent = m.captured(2).toInt();
        EXPECT_GE(rows, lastRows);
        EXPECT_GE(percent, lastPercent);
        EXPECT_LE(rows, kRows);
        EXPECT_LE(percent, 100);
        partWay = partWay || (rows > 0 && rows < kRows && percent > 0 && percent < 100);
        lastRows = rows;
        lastPercent = percent;
    }
    EXPECT_TRUE(partWay) << seen.join(u'|').toStdString();
    EXPECT_EQ(SavePanel()->text(), QString()) << "cleared at the end";

    EXPECT_EQ(LineCount(received), kRows + 1);
    EXPECT_TRUE(received.startsWith("seq;twice;label\r\n1;2;row 1\r\n"));
    EXPECT_TRUE(received.endsWith(QStringLiteral("%1;%2;row %1\r\n").arg(kRows).arg(kRows * 2).toLatin1()));
}

struct CloseCase {
    const char* name;
    std::function<void(TChildForm* saved)> close;
};

class CsvSaveClose : public CsvSaveRun, public ::testing::WithParamInterface<CloseCase> {};

// Closing the window being saved stops its save: the old file stays as it was with nothing
// beside it, no box is shown, the panel is cleared, and the window is freed as usual.
TEST_P(CsvSaveClose, StopsTheSaveAndFreesTheWindow)
{
    RunQuery(QStringLiteral("SELECT 1 AS other"));
    RunQuery(BigSelect());
    QPointer<TChildForm> w = Newest();
    ASSERT_NE(w, nullptr);
    const QString path = OldFile(w);
    WhileSaving closer([w] { GetParam().close(w); });
    SaveAs(path);
    ASSERT_TRUE(closer.Fired());
    ExpectOldFileAlone(path);
    EXPECT_TRUE(dialogs.Errors().isEmpty()) << dialogs.Errors().join(u'|').toStdString();
    EXPECT_EQ(SavePanel()->text(), QString());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

INSTANTIATE_TEST_SUITE_P(
    How, CsvSaveClose,
    ::testing::Values(CloseCase{"close_item", [](TChildForm*) { FrameItem("CloseItem")->trigger(); }},
                      CloseCase{"close_all_item", [](TChildForm*) { FrameItem("CloseAllItem")->trigger(); }},
                      CloseCase{"window_itself", [](TChildForm* w) { w->close(); }},
                      CloseCase{"freed_at_once", [](TChildForm* w) { delete w; }}),
    [](const auto& p) { return std::string(p.param.name); });

// Closing the frame lets the save finish, as it lets a fill finish: the file the user asked for
// is written whole.
TEST_F(CsvSaveRun, ClosingTheFrameLetsTheSaveFinish)
{
    RunQuery(BigSelect());
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    const QString path = OldFile(w);
    WhileSaving closer([] { MainForm->close(); });
    SaveAs(path);
    ASSERT_TRUE(closer.Fired());
    EXPECT_FALSE(MainForm->isVisible());
    ExpectWholeBigFile(path);
    EXPECT_FALSE(w->Modify());
    EXPECT_EQ(FolderEntries(out), QStringList{QStringLiteral("old.csv")});
    EXPECT_TRUE(dialogs.Errors().isEmpty()) << dialogs.Errors().join(u'|').toStdString();
    EXPECT_EQ(SavePanel()->text(), QString());
}

// Saving talks to no server, so while a window is saved the rest of the program works: About,
// another window scrolls and moves, a statement runs and opens its window. Only the window being
// saved is not saved again until its save is over.
TEST_F(CsvSaveRun, OtherCommandsWorkWhileAWindowIsSaved)
{
    RunQuery(LongSelect(5000));
    QPointer<TChildForm> other = Newest();
    RunQuery(BigSelect());
    QPointer<TChildForm> saved = Newest();
    ASSERT_TRUE(other && saved && other != saved);
    const QString path = OldFile(saved);
    WhileSaving during([&] {
        ASSERT_TRUE(saved->Saving());
        FrameItem("AboutItem")->trigger();
        EXPECT_EQ(dialogs.Infos().size(), 1);

        MainForm->FileMenuClick();
        EXPECT_FALSE(FrameItem("SaveAsItem")->isEnabled()) << "the window being saved";
        MainForm->DataMenuClick();
        EXPECT_TRUE(FrameItem("SQLItem")->isEnabled());
        QTest::keyClick(MainForm, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(dialogs.FileDialogs(), 1) << "no second save of the same window";

        FrameChild<QMdiArea>("MdiArea")->setActiveSubWindow(other);
        other->move(7, 9);
        other->StringGrid->scrollToBottom();
        QCoreApplication::processEvents();
        EXPECT_EQ(other->pos(), QPoint(7, 9));
        QScrollBar* bar = other->StringGrid->verticalScrollBar();
        EXPECT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->value(), bar->maximum());

        RunQuery(QStringLiteral("SELECT 42 AS answer"));
        EXPECT_EQ(ShownRow(Newest(), 1), QStringLiteral("42"));
    });
    SaveAs(path);
    ASSERT_TRUE(during.Fired());
    ASSERT_TRUE(saved);
    ExpectWholeBigFile(path);
    EXPECT_FALSE(saved->Modify());
    EXPECT_EQ(ResultWindows().size(), 3);
    EXPECT_TRUE(dialogs.Errors().isEmpty()) << dialogs.Errors().join(u'|').toStdString();
}

// A save and a statement started while it writes run side by side, neither inside the other:
// the save command returns while the file is written, and the save's end is taken (the file
// whole, the window free to be saved again) while the statement still waits for the server.
TEST_F(CsvSaveRun, ASaveEndsWhileAStatementStartedDuringItStillRuns)
{
    RunQuery(BigSelect());
    QPointer<TChildForm> saved = Newest();
    ASSERT_TRUE(saved);
    const QString path = out + QStringLiteral("/beside.csv");
    dialogs.AnswerFileDialog(path);
    QTest::mouseClick(FrameChild<QToolButton>("SaveAsSpeedButton"), Qt::LeftButton);
    ASSERT_TRUE(saved->Saving()) << "the save command waited for its file";

    WhenModalOpens([](QWidget*) { AcceptInEditor(QStringLiteral("SELECT SLEEP(30) AS s")); });
    MainForm->DataMenuClick();
    FrameItem("SQLItem")->trigger();
    ASSERT_TRUE(FrameConnection()->Busy());
    ASSERT_TRUE(saved->Saving());

    ASSERT_TRUE(QTest::qWaitFor([&] { return saved && !saved->Saving(); }, 60000));
    EXPECT_TRUE(FrameConnection()->Busy()) << "the save's end waited for the statement";
    EXPECT_EQ(LineCount(ReadAll(path)), kBigRows + 1);
    ASSERT_EQ(ActiveResultWindow(), saved.data());
    MainForm->FileMenuClick();
    EXPECT_TRUE(FrameItem("SaveAsItem")->isEnabled());

    QTest::keyClick(MainForm, Qt::Key_Escape);
    EXPECT_TRUE(CommandsEnd(30000));
    EXPECT_TRUE(dialogs.Errors().isEmpty()) << dialogs.Errors().join(u'|').toStdString();
}

// A save started while another window's rows arrive does not hold them up: they keep coming into
// that window's grid while the file is written, and the file holds the saved window's every row.
TEST_F(CsvSaveRun, ASaveStartedWhileAnotherWindowsRowsArriveDoesNotHoldThemUp)
{
    RunQuery(BigSelect());
    QPointer<TChildForm> saved = Newest();
    ASSERT_TRUE(saved);
    const QString path = out + QStringLiteral("/during.csv");
    int atStart = -1, atEnd = -1;
    bool stillArriving = false;
    WhenPlaced start(1, [&](TChildForm* arriving) {
        QPointer<TChildForm> watched(arriving);
        FrameChild<QMdiArea>("MdiArea")->setActiveSubWindow(saved);
        atStart = arriving->Model()->PlacedRows();
        dialogs.AnswerFileDialog(path);
        MainForm->SaveAsSpeedButtonClick();
        // The save goes on beside the arrival; this test's own wait lets both run.
        EXPECT_TRUE(SavesEnd());
        ASSERT_TRUE(watched);
        atEnd = watched->Model()->PlacedRows();
        stillArriving = watched->Filling();
    });
    // Rows of some 140 bytes with a short pause every 500: they come steadily for about four
    // seconds (the server's send buffer fills several times between two pauses), longer than the
    // save takes also in an instrumented build.
    RunQuery(QStringLiteral("SELECT seq, SHA2(seq, 512) AS h, IF(seq % 500 = 0, SLEEP(0.05), 0) AS s "
                            "FROM seq_1_to_40000"));
    ASSERT_TRUE(start.Fired());
    EXPECT_TRUE(stillArriving) << "the save outlasted the rows: nothing was shown";
    EXPECT_GT(atEnd, atStart) << "rows kept coming into the grid during the save";
    EXPECT_EQ(LineCount(ReadAll(path)), kBigRows + 1);
    ASSERT_EQ(ResultWindows().size(), 2);
    EXPECT_EQ(Newest()->StatusText(0), QStringLiteral("3/40000"));
    EXPECT_TRUE(dialogs.Errors().isEmpty()) << dialogs.Errors().join(u'|').toStdString();
}

// A program killed in the middle of a save leaves nothing beside the target, which keeps its old
// contents: the file being written has no name in the folder. The save runs through the real
// window and writer in a child process, killed once its unnamed file holds a few megabytes (the
// file grows on the save's own thread, whatever the child's event passes do).
TEST_F(CsvSaveRun, AKillDuringTheSaveLeavesNothingBesideTheTarget)
{
    RunQuery(BigSelect());
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    const QString path = OldFile(w);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            Await(w->SaveCSVfile(path));
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    const QString fds = QStringLiteral("/proc/%1/fd").arg(child);
    QString writing; // where the child's file under way is, as the system names it
    for (int i = 0; i < 200000 && writing.isEmpty(); ++i) {
        for (const QString& fd : QDir(fds).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            const QByteArray entry = QFile::encodeName(fds + QLatin1Char('/') + fd);
            char target[4096];
            const ssize_t n = ::readlink(entry.constData(), target, sizeof target);
            const QString link = n > 0 ? QFile::decodeName(QByteArray(target, n)) : QString();
            struct stat st {};
            if (!link.startsWith(out + QLatin1Char('/')) || ::stat(entry.constData(), &st) != 0 ||
                st.st_size < (2 << 20))
                continue;
            ::kill(child, SIGKILL);
            writing = link;
            break;
        }
        if (writing.isEmpty())
            ::usleep(100);
    }
    int status = 0;
    if (writing.isEmpty())
        ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(writing.isEmpty()) << "the child's file never reached 2 MB";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "killed in the middle, not ended by itself";
    EXPECT_TRUE(writing.endsWith(QStringLiteral(" (deleted)"))) << "written without a name: " << writing.toStdString();
    ExpectOldFileAlone(path);
}

struct GiantCase {
    const char* name;
    bool utf8;
};

class CsvSaveGiant : public CsvSaveRun, public ::testing::WithParamInterface<GiantCase> {};

// A cell of tens of megabytes with Cyrillic text, quotes, ";" and line breaks in it reads back
// whole through Python's csv module, and the save adds far less memory than the cell's size: it
// is converted and written a piece at a time, never copied whole.
TEST_P(CsvSaveGiant, ReadsBackWholeAndIsNeverCopiedWhole)
{
    constexpr int kRepeats = 2500000;
    ConnectTo(TestServer().DB, GetParam().utf8);
    RunQuery(QStringLiteral("SELECT 1 AS id, REPEAT(CONCAT('Ёж;\"q\"', CHAR(13, 10), 'x€✓'), %1) AS big").arg(kRepeats));
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr) << (dialogs.Infos() + dialogs.Errors()).join(u'|').toStdString();
    const qsizetype cellBytes = w->Model()->Cell(0, 1).size();
    ASSERT_GT(cellBytes, 20 << 20);
    const QString path = out + QStringLiteral("/giant.csv");

    WriteBytes(QStringLiteral("/proc/self/clear_refs"), "5"); // the peak starts again from here
    const long long before = StatusBytes("VmRSS:");
    SaveAs(path);
    const long long peak = StatusBytes("VmHWM:");
    ASSERT_TRUE(dialogs.Errors().isEmpty()) << dialogs.Errors().join(u'|').toStdString();
    ASSERT_GT(before, 0);
    EXPECT_LT(peak - before, cellBytes / 4) << "grew by " << (peak - before) << " bytes for a cell of " << cellBytes;

    // "✓" is outside the code page: "?" in the file, in either form the cell came in.
    QString unit = u"Ёж;\"q\"\r\nx€?"_qs;
    const QString cell = unit.repeated(kRepeats);
    EXPECT_EQ(PythonCsvDigests(path, "cp1251"),
              (QList<QStringList>{{Digest(QStringLiteral("id")), Digest(QStringLiteral("big"))},
                                  {Digest(QStringLiteral("1")), Digest(cell)}}));
}

INSTANTIATE_TEST_SUITE_P(Forms, CsvSaveGiant,
                         ::testing::Values(GiantCase{"utf8", true}, GiantCase{"code_page", false}),
                         [](const auto& p) { return std::string(p.param.name); });

// Esc while a cell of 300 MB is being written stops the save between two of the cell's pieces,
// not after the whole cell: the command ends at once and the old file stays as it was.
TEST_F(CsvSaveRun, EscInTheMiddleOfAGiantCellStopsTheSaveAtOnce)
{
    ConnectTo(TestServer().DB, false); // the code page's conversion: the slower way through a cell
    RunQuery(QStringLiteral("SELECT 1 AS id, REPEAT('Ёж;\"q\"', 52 * 1024 * 1024) AS big"));
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr) << (dialogs.Infos() + dialogs.Errors()).join(u'|').toStdString();
    ASSERT_GT(w->Model()->Cell(0, 1).size(), 300 << 20);
    const QString path = out + QStringLiteral("/old.csv");
    WriteBytes(path, old);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    QElapsedTimer sinceEsc;
    WhileSaving esc([&] {
        QTimer::singleShot(100, MainForm, [&] {
            sinceEsc.start();
            QTest::keyClick(MainForm, Qt::Key_Escape);
        });
    });
    SaveAs(path);
    ASSERT_TRUE(esc.Fired());
    ASSERT_TRUE(sinceEsc.isValid()) << "the save ended before Esc";
    EXPECT_LT(sinceEsc.elapsed(), 300) << "the save went on to the cell's end";
    EXPECT_FALSE(w->Saving());
    ExpectOldFileAlone(path);
    EXPECT_TRUE(dialogs.Errors().isEmpty()) << dialogs.Errors().join(u'|').toStdString();
}

// A target the user may not write (mode 0444) is refused with "File access denied", though its
// folder would let it be replaced: the file keeps its contents and mode, nothing else is left,
// and Modify keeps its value.
TEST_F(CsvSaveRun, ATargetTheUserMayNotWriteIsRefused)
{
    RunQuery(QStringLiteral("SELECT 1 AS a, 2 AS b, 3 AS c"));
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    const QString path = OldFile(w);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    SaveAs(path);
    EXPECT_EQ(dialogs.Errors(), QStringList{QStringLiteral("File access denied.")});
    EXPECT_TRUE(ReadAll(path) == old);
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(FolderEntries(out), QStringList{QStringLiteral("old.csv")});
    EXPECT_TRUE(w->Modify());
    EXPECT_EQ(SavePanel()->text(), QString());
}
