// The SQL command with results bigger than the store may hold: rows past the memory budget are
// shown, scrolled, copied and exported like any others; when the disk or memory can take no more,
// the window opens with the rows that came, a box says why and how many, the frame's count of rows
// received is cleared, a script ends there, and the connection takes the next statement.
#include "QueryTestUtil.h"
#include "support/Await.h"
#include "support/FrameAccess.h"

#include "store/DiskWork.h"
#include "store/ResultRelease.h"
#include "store/StoreBudget.h"
#include "platform/Codec.h"
#include "support/StoreLimits.h"
#include "support/TestFiles.h"
#include "ui/MainUnit.h"
#include "ui/result/ResultGridModel.h"
#include "ui/StatusPanels.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

namespace {

QString ProgressPanel()
{
    auto* panels = FrameChild<QStatusBar>("StatusBar")->findChild<StatusPanels*>();
    return panels && panels->Panel(3) ? panels->Panel(3)->text() : QStringLiteral("<none>");
}

// The box's text as the user reads it, the count grouped the Russian way.
QString BoxText(const char* cause, int rows)
{
    return QString::fromUtf8(cause) + QStringLiteral(": получено строк: ") + QLocale(QLocale::Russian).toString(rows) +
           QStringLiteral(". Запрос прерван.");
}

// Rows of a window's status ("columns/rows").
int RowsOf(TChildForm* w)
{
    return w ? w->StatusText(0).section(u'/', 1).toInt() : -1;
}

long long Kills(AdminConnection& admin)
{
    return admin
        .Scalar("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'COM_KILL'")
        .toLongLong();
}

constexpr int kHuge = 20000000;
const QString kHugeSelect = QStringLiteral("SELECT seq, REPEAT('x', 200) AS text FROM seq_1_to_20000000");
// The same, its rows arriving over seconds rather than a fraction of one, so the frame's count of
// rows received is surely shown while they arrive.
const QString kSlowHugeSelect = QStringLiteral(
    "SELECT seq, REPEAT('x', 200) AS text, IF(seq % 1000 = 0, SLEEP(0.05), 0) AS pause FROM seq_1_to_20000000");

// A window of a huge select's first rows: its first and last rows as the server would give them.
void ExpectHugeRows(TChildForm* w, int rows)
{
    const QString xs(200, u'x');
    EXPECT_TRUE(ShownRow(w, 1).startsWith(QStringLiteral("1|") + xs)) << ShownRow(w, 1).left(20).toStdString();
    EXPECT_TRUE(ShownRow(w, rows).startsWith(QString::number(rows) + u'|' + xs)) << rows;
}

class StoreLimits : public QueryFixture {
protected:
    QTemporaryDir cache;
    ScopedEnv cacheHome{"XDG_CACHE_HOME", QFile::encodeName(cache.path())};
};

} // namespace

// Every row in the spill file: the window shows the last row after a jump to it, copies a cell of
// it, and exports every row as the server holds it; closing the window gives the file back.
TEST_F(StoreLimits, SpilledRowsAreShownCopiedAndExportedLikeAnyOthers)
{
    constexpr int kRows = 300000;
    ScopedEnv budget(StoreBudget::kVariable, "0");
    RunQuery(QStringLiteral("SELECT seq, CONCAT('Привет; \"мир\" ', seq) AS greeting FROM seq_1_to_300000"));
    QPointer<TChildForm> w = Newest();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(RowsOf(w), kRows);
    EXPECT_TRUE(dialogs.All().empty());
    const QString folder = cache.path() + QStringLiteral("/orvantis");
    EXPECT_GT(MappingsIn(folder), 0) << "the rows are in the spill file";

    QTableView* grid = w->StringGrid;
    grid->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([grid] { return grid->hasFocus(); }));
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([grid] { return grid->currentIndex().row() == kRows - 1; }));
    EXPECT_EQ(grid->rowAt(grid->viewport()->height() - 1), kRows - 1) << "the last row is in view";
    grid->setCurrentIndex(grid->model()->index(kRows - 1, 1));
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Привет; \"мир\" 300000"));

    const QString path = dir.path() + QStringLiteral("/spilled.csv");
    Await(w->SaveCSVfile(path));
    const QList<QByteArray> lines = ReadAll(path).split('\n');
    ASSERT_EQ(lines.size(), kRows + 2); // the names, the rows, and nothing after the last CR LF
    EXPECT_EQ(lines[1], Codec::ToSystemCP(QStringLiteral("1;\"Привет; \"\"мир\"\" 1\"\r")));
    EXPECT_EQ(lines[kRows], Codec::ToSystemCP(QStringLiteral("300000;\"Привет; \"\"мир\"\" 300000\"\r")));
    // Every id in its place, as the server's own count says.
    EXPECT_EQ(ClientRows("SELECT COUNT(*) FROM seq_1_to_300000", TestServer().DB), QStringList{QStringLiteral("300000")});
    for (int id = 1; id <= kRows; id += 997)
        ASSERT_TRUE(lines[id].startsWith(QByteArray::number(id) + ';')) << id;

    w->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w && ResultRelease::Pending() == 0; }, 10000));
    EXPECT_EQ(MappingsIn(folder), 0);
    // The file is closed on the disk's own thread, so that the UI never waits for it.
    DiskWork::Drain();
    EXPECT_EQ(OpenFilesIn(folder), 0);
}

// The cache folder cannot take the spill file (where it should be is a file; its file system has
// no room for the first piece): the file goes to the temporary folder, and the result opens whole.
TEST_F(StoreLimits, ACacheFolderThatCannotTakeTheFileSendsItToTheTemporaryFolder)
{
    QTemporaryDir temp;
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(temp.path()));
    ScopedEnv budget(StoreBudget::kVariable, "0");
    const QString notAFolder = cache.path() + QStringLiteral("/not-a-folder");
    {
        QFile f(notAFolder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString full = cache.path() + QStringLiteral("/full");
    ASSERT_TRUE(QDir().mkpath(full));
    // A file system of 64 KB: the folder and the nameless file fit, a piece of rows does not.
    const bool mounted = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                                      QStringLiteral("-o"), QStringLiteral("size=64k"),
                                                                      QStringLiteral("tmpfs"), full}) == 0;
    struct Unmount {
        bool mounted;
        QString path;
        ~Unmount()
        {
            if (mounted)
                QProcess::execute(QStringLiteral("umount"), {path});
        }
    } unmount{mounted, full};
    if (!mounted)
        std::printf("no tmpfs could be mounted here (root only): the full file system is not tried\n");
    for (const QString& base : mounted ? QStringList{notAFolder, full} : QStringList{notAFolder}) {
        SCOPED_TRACE(base.toStdString());
        ScopedEnv cacheHome("XDG_CACHE_HOME", QFile::encodeName(base));
        dialogs.Clear();
        RunQuery(QStringLiteral("SELECT seq, REPEAT('x', 100) AS v FROM seq_1_to_100000"));
        QPointer<TChildForm> w = Newest();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(u'|').toStdString();
        EXPECT_EQ(RowsOf(w), 100000);
        EXPECT_EQ(ShownRow(w, 100000), QStringLiteral("100000|") + QString(100, u'x'));
        EXPECT_GT(w->Model()->Cells().SpilledBytes(), 0u);
        EXPECT_GT(OpenFilesIn(temp.path()), 0) << "the spill file is in the temporary folder";
        w->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w && ResultRelease::Pending() == 0; }, 10000));
        DiskWork::Drain();
        EXPECT_EQ(OpenFilesIn(temp.path()), 0);
    }
}

// The spill file cannot grow (the file size limit stands in for a full disk): the window opens
// with the rows so far, the box names the disk and the count, the frame's count of rows received
// is cleared, the statement was killed rather than read to its end, a script stops after that
// window, and the connection takes the next statement.
TEST_F(StoreLimits, FullDiskOpensTheWindowWithTheRowsSoFarAndSaysSo)
{
    struct TCase {
        const char* name;
        QString text;
        int windowBefore; // windows of the script before the huge one
    } cases[] = {
        {"one statement", kSlowHugeSelect, 0},
        {"a script: nothing after it runs", QStringLiteral("SELECT 'before' AS b; ") + kSlowHugeSelect +
                                                  QStringLiteral("; CREATE TABLE after_full (a INT); SELECT 'after' AS a"),
         1},
    };
    AdminConnection admin;
    admin.Exec("DROP TABLE IF EXISTS " + Quoted(TestServer().DB) + ".after_full");
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        dialogs.Clear();
        for (TChildForm* w : ResultWindows())
            w->close();
        ASSERT_TRUE(QTest::qWaitFor([] { return ResultWindows().isEmpty(); }));
        ScopedEnv budget(StoreBudget::kVariable, "0");
        const long long killsBefore = Kills(admin);
        QString progressSeen;
        WhenWaiting read(DMySQL::TPhase::Rows, 300, [&] { progressSeen = ProgressPanel(); });
        {
            ScopedFileSizeLimit limit(12 << 20);
            ASSERT_TRUE(limit.Ok());
            RunQuery(test.text);
        }
        ASSERT_EQ(ResultWindows().size(), test.windowBefore + 1);
        TChildForm* w = Newest();
        const int rows = RowsOf(w);
        EXPECT_GT(rows, 10000);
        EXPECT_LT(rows, kHuge);
        ExpectHugeRows(w, rows);
        ASSERT_EQ(dialogs.Infos().size(), 1);
        EXPECT_EQ(dialogs.Infos()[0], BoxText("Недостаточно места на диске", rows));
        EXPECT_TRUE(progressSeen.startsWith(QStringLiteral("Получено строк"))) << progressSeen.toStdString();
        EXPECT_EQ(ProgressPanel(), QString());
        EXPECT_GT(Kills(admin), killsBefore);
        EXPECT_EQ(admin.Scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_NAME = 'after_full'"),
                  QByteArray("0"));
        EXPECT_FALSE(FrameConnection()->Busy());

        RunQuery(QStringLiteral("SELECT 'again' AS next"));
        ASSERT_EQ(ResultWindows().size(), test.windowBefore + 2);
        EXPECT_EQ(ShownRow(Newest(), 1), QStringLiteral("again"));
        EXPECT_EQ(dialogs.Infos().size(), 1);
    }
}

// The address space runs out (ulimit -v) while rows arrive: the window still opens with the rows
// so far and the box names memory. Run in a child process of its own, under a limit only it has.
// Rows of 200 letters, and rows of one short number, where what the grid keeps per row weighs
// most beside the rows themselves.
TEST_F(StoreLimits, RefusedMemoryOpensTheWindowWithTheRowsSoFarAndSaysSo)
{
    for (const char* rows : {"wide", "narrow"}) {
        SCOPED_TRACE(rows);
        AdminConnection admin;
        const long long killsBefore = Kills(admin);
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QStringLiteral("--gtest_filter=StoreLimits.DISABLED_InChildUnderAnAddressSpaceLimit"),
                            QStringLiteral("--gtest_also_run_disabled_tests")});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANTIS_TEST_ROWS"), QString::fromLatin1(rows));
        // The limit counts address space that is only reserved: glibc reserves 64 MB for each
        // thread's heap, and the toolkit paints with a thread per core, so on a machine of many
        // cores the reservations alone would use up the room meant for the rows.
        env.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("2"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start();
        ASSERT_TRUE(child.waitForFinished(600000));
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        const QRegularExpressionMatch kept = QRegularExpression(QStringLiteral("rows kept: (\\d+)")).match(output);
        ASSERT_TRUE(kept.hasMatch()) << output.toStdString();
        EXPECT_GT(kept.captured(1).toInt(), 10000);
        EXPECT_GT(Kills(admin), killsBefore) << "the statement was killed, not read to its end";
    }
}

// Run only by the test above, in its own process.
TEST_F(StoreLimits, DISABLED_InChildUnderAnAddressSpaceLimit)
{
    // Room for the rows of a few hundred megabytes beyond what the program maps already.
    QFile status(QStringLiteral("/proc/self/status"));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    long long mappedKb = 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            mappedKb = line.mid(7).trimmed().split(' ').value(0).toLongLong();
    ASSERT_GT(mappedKb, 0);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
    limit.rlim_cur = static_cast<rlim_t>(mappedKb * 1024 + (400LL << 20));
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);

    const bool narrow = qEnvironmentVariable("ORVANTIS_TEST_ROWS") == QLatin1String("narrow");
    constexpr int kNarrow = 200000000;
    RunQuery(narrow ? QStringLiteral("SELECT seq FROM seq_1_to_%1").arg(kNarrow) : kHugeSelect);
    ASSERT_EQ(ResultWindows().size(), 1);
    QPointer<TChildForm> w = Newest();
    const int rows = RowsOf(w);
    EXPECT_GT(rows, 10000);
    EXPECT_LT(rows, narrow ? kNarrow : kHuge);
    if (narrow)
        EXPECT_EQ(ShownRow(w, rows), QString::number(rows));
    else
        ExpectHugeRows(w, rows);
    ASSERT_EQ(dialogs.Infos().size(), 1);
    EXPECT_EQ(dialogs.Infos()[0], BoxText("Недостаточно памяти", rows));
    EXPECT_TRUE(dialogs.Errors().empty());
    EXPECT_EQ(ProgressPanel(), QString());
    std::printf("rows kept: %d\n", rows);

    // Usable at once; a new result once the big one's memory is back.
    EXPECT_TRUE(Await(FrameConnection()->ExecSQL("DO 1")));
    w->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w && ResultRelease::Pending() == 0; }, 10000));
    RunQuery(QStringLiteral("SELECT 'again' AS next"));
    ASSERT_EQ(ResultWindows().size(), 1);
    EXPECT_EQ(ShownRow(Newest(), 1), QStringLiteral("again"));
    EXPECT_EQ(dialogs.Infos().size(), 1);
}
