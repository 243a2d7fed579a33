// Start-up and close of the whole program as a person sees them: what the frame and the
// connection take from the settings file, and what closing leaves in it.

#include "SettingsTestUtil.h"
#include "support/FrameAccess.h"

#include "platform/Codec.h"
#include "settings/IniFile.h"
#include "settings/MyTypes.h"
#include "settings/PasswordVault.h"
#include "ui/ConnectUnit.h"
#include "ui/LabeledEdit.h"
#include "support/ProgramFixture.h"
#include "ui/MainUnit.h"
#include "ui/TabInfoUnit.h"

#include <QDir>
#include <QProcess>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace {

class StartupClose : public ProgramFixture {
protected:
    // The designed client area, unless that would leave the frame under its 480 minimum outer height.
    static void ExpectDesignedSize()
    {
        EXPECT_EQ(MainForm->centralWidget()->width(), 851);
        const int extraH = MainForm->frameGeometry().height() - MainForm->centralWidget()->height();
        EXPECT_EQ(MainForm->centralWidget()->height(), std::max(421, 480 - extraH));
    }

    QString Value(const char* section, const char* key) const
    {
        return IniFile(IniPath()).ReadFullString(QString::fromLatin1(section), QString::fromLatin1(key),
                                                 QStringLiteral("<missing>"));
    }
};

} // namespace

TEST_F(StartupClose, FirstRunUsesTheDefaultsAndClosingCreatesTheFile)
{
    EXPECT_FALSE(QFileInfo::exists(IniPath()));
    EXPECT_TRUE(dialogs.All().empty());
    EXPECT_FALSE(MainForm->isMaximized());
    ExpectDesignedSize();
    DMySQL* m = FrameConnection();
    EXPECT_EQ(m->Host(), QByteArray("localhost"));
    EXPECT_EQ(m->Port(), QStringLiteral("3306"));
    EXPECT_EQ(m->UserName(), QByteArray("root"));
    EXPECT_EQ(m->Password(), QByteArray());
    EXPECT_FALSE(m->Utf8());
    EXPECT_EQ(m->DBName(), QByteArray("mysql"));

    TabInfoForm->move(120, 130);
    const QRect frame = MainForm->frameGeometry();
    StopProgram();

    EXPECT_TRUE(dialogs.All().empty());
    const QByteArray bytes = ReadBytes(IniPath());
    const qsizetype main = bytes.indexOf("[Main]\r\n");
    const qsizetype connect = bytes.indexOf("[Connect]\r\n");
    const qsizetype tabInfo = bytes.indexOf("[TabInfo]\r\n");
    EXPECT_EQ(main, 0);
    EXPECT_GT(connect, main);
    EXPECT_GT(tabInfo, connect);
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n')) << "every line ends with CR LF";
    EXPECT_EQ(Value("Main", "Left"), QString::number(frame.left()));
    EXPECT_EQ(Value("Main", "Top"), QString::number(frame.top()));
    EXPECT_EQ(Value("Main", "Width"), QString::number(frame.width()));
    EXPECT_EQ(Value("Main", "Height"), QString::number(frame.height()));
    EXPECT_EQ(Value("Main", "State"), QStringLiteral("0"));
    EXPECT_EQ(Value("Connect", "Host"), QStringLiteral("localhost"));
    EXPECT_EQ(Value("Connect", "Port"), QStringLiteral("3306"));
    EXPECT_EQ(Value("Connect", "UserName"), QStringLiteral("root"));
    EXPECT_EQ(Value("Connect", "Password"), QString());
    EXPECT_EQ(Value("Connect", "UTF8"), QStringLiteral("0"));
    EXPECT_EQ(Value("Connect", "DataBase"), QStringLiteral("mysql"));
    EXPECT_EQ(Value("TabInfo", "Left"), QStringLiteral("120"));
    EXPECT_EQ(Value("TabInfo", "Top"), QStringLiteral("130"));

    // The next start takes back what the close wrote.
    StartProgram();
    EXPECT_TRUE(dialogs.All().empty());
    EXPECT_EQ(MainForm->frameGeometry(), frame) << "the frame moved or grew by its border";
}

TEST_F(StartupClose, ABadPortIsReportedAndTheKeysAfterItKeepTheirValues)
{
    struct Case {
        QByteArray port;
        QString report;
    } cases[] = {
        {"abc", QStringLiteral("'abc' is not a valid integer value.")},
        {"", QStringLiteral("'' is not a valid integer value.")},
        {"  ", QStringLiteral("'' is not a valid integer value.")},
        {"70000000000", QStringLiteral("'70000000000' is not a valid integer value.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port.toStdString());
        RestartWith("[Connect]\r\nHost=other.host\r\nPort=" + c.port +
                    "\r\nUserName=someone\r\nPassword=pw\r\nUTF8=1\r\nDataBase=db2\r\n");
        EXPECT_EQ(dialogs.Errors(), QStringList{c.report});
        EXPECT_TRUE(MainForm->isVisible());
        DMySQL* m = FrameConnection();
        EXPECT_EQ(m->Host(), QByteArray("other.host"));
        EXPECT_EQ(m->Port(), QStringLiteral("3306"));
        EXPECT_EQ(m->UserName(), QByteArray("root"));
        EXPECT_EQ(m->Password(), QByteArray());
        EXPECT_FALSE(m->Utf8());
        EXPECT_EQ(m->DBName(), QByteArray("mysql"));
    }
}

TEST_F(StartupClose, ConnectKeysAreTakenAsWritten)
{
    RestartWith("[Connect]\r\nHost=\r\nPort= 0xCEB\r\nUserName=\xE8\xE2\xE0\xED\r\nPassword=hunter2\r\nUTF8=2\r\n"
                "DataBase=\"my db\"\r\n");
    EXPECT_TRUE(dialogs.All().empty());
    DMySQL* m = FrameConnection();
    EXPECT_EQ(m->Host(), QByteArray());
    EXPECT_EQ(m->Port(), QStringLiteral("3307"));
    EXPECT_EQ(m->UserName(), QByteArray("\xE8\xE2\xE0\xED"));
    EXPECT_EQ(m->Password(), QByteArray("hunter2")); // typed into the file by hand
    EXPECT_TRUE(m->Utf8());
    EXPECT_EQ(m->DBName(), QByteArray("my db"));

    // Closing seals the typed password; the empty host stays empty.
    StopProgram();
    EXPECT_FALSE(ReadBytes(IniPath()).contains("hunter2"));
    EXPECT_EQ(Value("Connect", "Host"), QString());
    StartProgram();
    EXPECT_EQ(FrameConnection()->Password(), QByteArray("hunter2"));
    EXPECT_EQ(FrameConnection()->Host(), QByteArray());
}

TEST_F(StartupClose, StoredGeometryIsApplied)
{
    struct Case {
        QByteArray main;
        QRect expected; // outer geometry
    } cases[] = {
        {"Left=0x40\r\nTop=50\r\nWidth=1000\r\nHeight=700", QRect(64, 50, 1000, 700)},
        {"Left=$10\r\nTop=x20\r\nWidth=800\r\nHeight=500\r\nState=0", QRect(16, 32, 800, 500)},
        // Smaller than the frame allows: enlarged once applied.
        {"Left=5\r\nTop=6\r\nWidth=600\r\nHeight=400", QRect(5, 6, 720, 480)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.main.toStdString());
        RestartWith("[Main]\r\n" + c.main + "\r\n");
        EXPECT_TRUE(dialogs.All().empty());
        EXPECT_FALSE(MainForm->isMaximized());
        EXPECT_EQ(MainForm->frameGeometry(), c.expected);
    }
}

TEST_F(StartupClose, ClosingMaximizedKeepsTheEarlierGeometry)
{
    RestartWith("; placement\r\n[Main]\r\nLeft=10\r\nTop=20\r\nWidth=900\r\nHeight=600\r\nState=0\r\n");
    ASSERT_EQ(MainForm->frameGeometry(), QRect(10, 20, 900, 600));
    MainForm->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([] { return MainForm->isMaximized(); }));
    StopProgram();

    EXPECT_TRUE(dialogs.All().empty());
    EXPECT_TRUE(ReadBytes(IniPath()).startsWith(
        "; placement\r\n[Main]\r\nLeft=10\r\nTop=20\r\nWidth=900\r\nHeight=600\r\nState=1\r\n[Connect]\r\n"));

    StartProgram();
    EXPECT_TRUE(MainForm->isMaximized());
    EXPECT_TRUE(dialogs.All().empty());
}

TEST_F(StartupClose, ThePasswordIsNeverInTheFileInTheClear)
{
    const QByteArray password = Codec::ToSystemCP(QStringLiteral("Секрет-42"));
    FrameConnection()->SetPassword(password);
    StopProgram();

    const QByteArray bytes = ReadBytes(IniPath());
    EXPECT_FALSE(bytes.contains(password));
    EXPECT_FALSE(bytes.contains(QStringLiteral("Секрет-42").toUtf8()));
    EXPECT_FALSE(bytes.contains("-42"));
    EXPECT_TRUE(Value("Connect", "Password").startsWith(QStringLiteral("enc1:")));

    StartProgram();
    EXPECT_TRUE(dialogs.All().empty());
    EXPECT_EQ(FrameConnection()->Password(), password);
}

TEST_F(StartupClose, ASettingsFileThatCannotBeWrittenIsReportedAndTheFrameStillCloses)
{
    const QString folderAtPath = IniPath();
    const QString procFile = QStringLiteral("/proc/version");
    for (const QString& path : {folderAtPath, procFile}) {
        SCOPED_TRACE(path.toStdString());
        windows.reset();
        if (path == folderAtPath) {
            ASSERT_TRUE(QDir().mkpath(folderAtPath));
        }
        SetIniFileNameOverride(path);
        dialogs.Clear();
        StartProgram();
        EXPECT_TRUE(dialogs.All().empty());

        EXPECT_TRUE(MainForm->close());
        EXPECT_EQ(dialogs.Errors(), QStringList{QStringLiteral("Unable to write to ") + path + u'.'});
        EXPECT_FALSE(MainForm->isVisible());
        EXPECT_TRUE(QFileInfo(folderAtPath).isDir());
    }
}

TEST_F(StartupClose, ASettingsFileOfRandomBytesNeitherStopsTheStartNorLosesItsBytes)
{
    const QByteArray noise = PseudoRandomLines(64, 1000, 12345);
    RestartWith(noise);
    EXPECT_TRUE(dialogs.All().empty());
    ExpectDesignedSize();
    EXPECT_EQ(FrameConnection()->Host(), QByteArray("localhost"));

    StopProgram();
    EXPECT_TRUE(dialogs.All().empty());
    const QByteArray bytes = ReadBytes(IniPath());
    EXPECT_TRUE(bytes.startsWith(noise));
    EXPECT_TRUE(bytes.mid(noise.size()).startsWith("[Main]\r\nLeft="));
}

TEST_F(StartupClose, AnOversizedSettingsFileIsNotReadNorReplaced)
{
    windows.reset();
    const qint64 oversized = IniFile::kMaxFileBytes + 1;
    {
        QFile f(IniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.write("[Connect]\r\nHost=from-huge\r\n") > 0);
        ASSERT_TRUE(f.resize(oversized)); // sparse
    }
    dialogs.Clear();
    StartProgram();
    EXPECT_TRUE(dialogs.All().empty());
    EXPECT_EQ(FrameConnection()->Host(), QByteArray("localhost"));
    EXPECT_TRUE(MainForm->close());
    EXPECT_EQ(dialogs.Errors(), QStringList{QStringLiteral("Unable to write to ") + IniPath() + u'.'});
    EXPECT_EQ(QFileInfo(IniPath()).size(), oversized);
}

// A session bus that takes the connection and never answers, and a sealed password whose key only
// the keyring could have: the start does not wait for the keyring. The password is opened when it
// is first needed, as the connect dialog is filled.
TEST_F(StartupClose, ASilentSecretServiceDoesNotHoldUpTheStart)
{
    const QString keyringStandIn = dir.filePath(QStringLiteral("keyring"));
    PasswordVault::SetKeyLocation(keyringStandIn, false);
    const QString sealed = PasswordVault::Protect("from-the-keyring");
    const QString socket = dir.filePath(QStringLiteral("bus"));
    SilentSocket silent(socket);
    ASSERT_TRUE(silent.Listening());
    SessionBusScope bus("unix:path=" + QFile::encodeName(socket));
    PasswordVault::SetKeyLocation(KeyFolder(), true);

    windows.reset();
    WriteBytes(IniPath(), "[Connect]\r\nHost=h\r\nPassword=" + sealed.toLatin1() + "\r\n");
    dialogs.Clear();
    QElapsedTimer clock;
    clock.start();
    StartProgram();
    const qint64 startMs = clock.elapsed();
    EXPECT_LT(startMs, 250);
    EXPECT_TRUE(dialogs.All().empty());

    // The key turns up before the dialog is opened (the keyring was unlocked, say).
    PasswordVault::SetKeyLocation(keyringStandIn, true);
    QString shown;
    WhenModalOpens([&](QWidget* modal) {
        if (auto* f = qobject_cast<TConnectForm*>(modal))
            shown = f->PasswordLabeledEdit->text();
        static_cast<QDialog*>(modal)->reject();
    });
    FrameItem("ConnectItem")->trigger();
    EXPECT_TRUE(CommandsEnd());
    EXPECT_EQ(shown, QStringLiteral("from-the-keyring"));
    StopProgram();
    const QString stored = Value("Connect", "Password");
    EXPECT_TRUE(stored.startsWith(QStringLiteral("enc1:")));
    EXPECT_EQ(PasswordVault::Unprotect(stored), QByteArray("from-the-keyring"));
}

// A file whose last line ends in a lone CR (as an old editor leaves it) is read, its last key
// included, and written back byte for byte.
TEST_F(StartupClose, ASettingsFileEndingInALoneCRIsWrittenBackByteForByte)
{
    TabInfoForm->move(70, 130);
    StopProgram();
    QByteArray file = ReadBytes(IniPath());
    ASSERT_TRUE(file.endsWith("Top=130\r\n"));
    file.chop(1);
    RestartWith(file);
    EXPECT_TRUE(dialogs.All().empty());
    EXPECT_EQ(TabInfoForm->pos(), QPoint(70, 130));
    StopProgram();
    EXPECT_EQ(ReadBytes(IniPath()), file);
}

// Positions and sizes at the 32-bit limits would wrap inside the toolkit; they are taken as
// missing, so the frame is where and as large as it is without them.
TEST_F(StartupClose, PlacementValuesAtTheIntegerLimitsAreTakenAsMissing)
{
    RestartWith("[Main]\r\nState=0\r\n[TabInfo]\r\n");
    const QRect plain = MainForm->frameGeometry();
    const QPoint tabPlain = TabInfoForm->pos();
    RestartWith("[Main]\r\nLeft=2147483647\r\nTop=-2147483648\r\nWidth=2147483647\r\nHeight=-2147483648\r\n"
                "State=0\r\n[TabInfo]\r\nLeft=-2147483648\r\nTop=2147483647\r\n");
    QTest::qWait(20);
    EXPECT_TRUE(dialogs.All().empty());
    EXPECT_EQ(MainForm->frameGeometry(), plain);
    EXPECT_EQ(TabInfoForm->pos(), tabPlain);
}

namespace {

// Whether the process has a handler of its own for `signal` (its SigCgt mask in /proc).
bool Catches(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

} // namespace

// The program itself, as a desktop session ends it: SIGTERM. It ends by itself with exit code 0
// and writes its settings file, as when the user closes it. (The file goes beside the program
// when that folder is writable, so a copy is run from a folder of the test's own.)
TEST(ProgramProcess, SigtermEndsItWithExitCodeZeroAndItsSettingsWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("orvantis"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANTIS_PROGRAM_PATH), program));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {});
    ASSERT_TRUE(process.waitForStarted(10000));
    // From the moment it catches SIGTERM the signal is its to handle, even before its frame shows.
    QElapsedTimer clock;
    clock.start();
    while (!Catches(process.processId(), SIGTERM) && clock.elapsed() < 20000)
        QTest::qSleep(10);
    ASSERT_TRUE(Catches(process.processId(), SIGTERM)) << "the program never took SIGTERM over";
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
    ASSERT_TRUE(process.waitForFinished(10000)) << "the program did not end";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const IniFile ini(dir.filePath(QStringLiteral("orvantis.ini")));
    EXPECT_GT(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("Width"), -1), 0);
    EXPECT_EQ(ini.ReadFullString(QStringLiteral("Connect"), QStringLiteral("Host"), QString()), QStringLiteral("localhost"));
}
