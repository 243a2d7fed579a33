// Loading and saving the program's keys, seen through a placement that records what is done
// to it, and a connection object that is never opened.

#include "SettingsTestUtil.h"

#include "db/DMySQL.h"
#include "platform/Codec.h"
#include "platform/Errors.h"
#include "settings/IniFile.h"
#include "settings/MyTypes.h"
#include "settings/PasswordVault.h"
#include "settings/ConnectionProfile.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

namespace {

class RecordingPlacement final : public IWindowPlacement {
public:
    int Left() const override { return fLeft; }
    int Top() const override { return fTop; }
    int Width() const override { return fWidth; }
    int Height() const override { return fHeight; }
    void SetLeft(int v) override { fLeft = v, Calls << QStringLiteral("Left=%1").arg(v); }
    void SetTop(int v) override { fTop = v, Calls << QStringLiteral("Top=%1").arg(v); }
    void SetWidth(int v) override { fWidth = v, Calls << QStringLiteral("Width=%1").arg(v); }
    void SetHeight(int v) override { fHeight = v, Calls << QStringLiteral("Height=%1").arg(v); }
    bool Maximized() const override { return fMaximized; }
    void SetMaximized(bool v) override { fMaximized = v, Calls << QStringLiteral("Maximized=%1").arg(v); }

    int fLeft = 11, fTop = 22, fWidth = 860, fHeight = 500;
    bool fMaximized = false;
    QStringList Calls;
};

// As the frame does it: the file's connection profile given to the connection object in one
// step; the password the file gave is returned for saving and opening later.
ProfilePassword LoadInto(IWindowPlacement& frame, DMySQL& mysql)
{
    TConnectionParams params = mysql.Params();
    const ConnectionProfileRead read = LoadFrameSettings(frame, ConnectionProfile::Of(params));
    read.Profile.ApplyTo(params);
    mysql.SetParams(params);
    if (read.Stopped)
        std::rethrow_exception(read.Stopped);
    return read.Profile.Password;
}

void SaveFrom(const IWindowPlacement& frame, const DMySQL& mysql, const IWindowPlacement& tabInfo,
              const ProfilePassword& stored = ProfilePassword())
{
    SaveSettings(frame, ConnectionProfile::Of(mysql.Params(), stored), tabInfo);
}

// As the frame does it when the password is first needed.
void OpenStoredPassword(ProfilePassword& stored, DMySQL& mysql)
{
    TConnectionParams params = mysql.Params();
    OpenStoredPassword(stored, params);
    mysql.SetParams(params);
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetIniFileNameOverride(Path());
        PasswordVault::SetKeyLocation(dir.filePath(QStringLiteral("keys")), false);
    }
    void TearDown() override
    {
        SetIniFileNameOverride(QString());
        PasswordVault::SetKeyLocation(QString(), true);
    }
    QString Path() const { return dir.filePath(QStringLiteral("orvantis.ini")); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(SettingsTest, LoadingAppliesTheKeysInTheirOrder)
{
    struct Case {
        const char* what;
        QByteArray file;
        QStringList calls;
    } cases[] = {
        {"no file", QByteArray(), {}},
        {"normal state, all four", "[Main]\r\nHeight=600\r\nWidth=900\r\nTop=5\r\nLeft=0x40\r\nState=0\r\n",
         {"Left=64", "Top=5", "Width=900", "Height=600", "Maximized=0"}},
        {"missing keys keep the current values", "[Main]\r\nTop=7\r\n",
         {"Left=11", "Top=7", "Width=860", "Height=500", "Maximized=0"}},
        {"unreadable numbers keep the current values", "[Main]\r\nLeft=abc\r\nWidth=\r\n",
         {"Left=11", "Top=22", "Width=860", "Height=500", "Maximized=0"}},
        {"maximized reads no geometry", "[Main]\r\nState=1\r\nLeft=1\r\nTop=2\r\nWidth=3\r\nHeight=4\r\n",
         {"Maximized=1"}},
        {"values the toolkit cannot hold are missing",
         "[Main]\r\nLeft=2147483647\r\nTop=-2147483648\r\nWidth=16777216\r\nHeight=-16777216\r\n",
         {"Left=11", "Top=22", "Width=860", "Height=500", "Maximized=0"}},
        {"values at the toolkit's limits are taken",
         "[Main]\r\nLeft=16777215\r\nTop=-16777215\r\nWidth=16777215\r\nHeight=0\r\n",
         {"Left=16777215", "Top=-16777215", "Width=16777215", "Height=0", "Maximized=0"}},
        {"an empty file is a file", "", {"Left=11", "Top=22", "Width=860", "Height=500", "Maximized=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(Path());
        if (!c.file.isNull())
            WriteBytes(Path(), c.file);
        RecordingPlacement frame;
        DMySQL mysql;
        LoadInto(frame, mysql);
        EXPECT_EQ(frame.Calls, c.calls);
    }
}

TEST_F(SettingsTest, ConnectKeysPassThroughTheSystemCodePage)
{
    WriteBytes(Path(), "[Connect]\r\nHost=\xF1\xE5\xF0\xE2\xE5\xF0\r\nPort=$CEA\r\nUserName='\xC8\xE2\xE0\xED '\r\n"
                       "Password=\xEF\xE0\xF0\xEE\xEB\xFC\r\nUTF8=1\r\nDataBase=\xE1\xE0\xE7\xE0\r\n");
    RecordingPlacement frame;
    DMySQL mysql;
    const ProfilePassword stored = LoadInto(frame, mysql);
    EXPECT_EQ(mysql.Host(), QByteArray("\xF1\xE5\xF0\xE2\xE5\xF0"));
    EXPECT_EQ(mysql.Port(), QStringLiteral("3306"));
    EXPECT_EQ(mysql.UserName(), QByteArray("\xC8\xE2\xE0\xED "));
    EXPECT_EQ(mysql.Password(), QByteArray("\xEF\xE0\xF0\xEE\xEB\xFC"));
    EXPECT_TRUE(mysql.Utf8());
    EXPECT_EQ(mysql.DBName(), QByteArray("\xE1\xE0\xE7\xE0"));

    // Saved and read again, every byte is as it was, the password sealed in between.
    SaveFrom(frame, mysql, RecordingPlacement(), stored);
    EXPECT_FALSE(ReadBytes(Path()).contains("\xEF\xE0\xF0\xEE\xEB\xFC"));
    DMySQL again;
    LoadInto(frame, again);
    EXPECT_EQ(again.Host(), mysql.Host());
    EXPECT_EQ(again.UserName(), mysql.UserName());
    EXPECT_EQ(again.Password(), mysql.Password());
    EXPECT_EQ(again.DBName(), mysql.DBName());
}

TEST_F(SettingsTest, TheEncryptionModeIsReadAndAnythingElseIsTheDefault)
{
    struct Case {
        const char* what;
        QByteArray line; // null: no TLS key
        TTlsMode mode;
    } cases[] = {
        {"absent", QByteArray(), TTlsMode::Preferred},
        {"0", "TLS=0", TTlsMode::Off},
        {"1", "TLS=1", TTlsMode::Preferred},
        {"2", "TLS=2", TTlsMode::Required},
        {"3", "TLS=3", TTlsMode::VerifyIdentity},
        {"past the last mode", "TLS=4", TTlsMode::Preferred},
        {"negative", "TLS=-1", TTlsMode::Preferred},
        {"no number", "TLS=x", TTlsMode::Preferred},
        {"empty", "TLS=", TTlsMode::Preferred},
        {"blanks around it", "tls =  2 ", TTlsMode::Required},
        {"hexadecimal, as every integer key", "TLS=0x3", TTlsMode::VerifyIdentity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray file = "[Connect]\r\nHost=h\r\n";
        if (!c.line.isNull())
            file += c.line + "\r\n";
        WriteBytes(Path(), file + "TLSCA=/etc/ca.pem\r\n");
        RecordingPlacement frame;
        DMySQL mysql;
        // Starts from a mode no case reads, so a key that was not read cannot pass for one that was.
        mysql.SetTls(TTlsMode(3 - int(c.mode)));
        LoadInto(frame, mysql);
        EXPECT_EQ(int(mysql.Tls()), int(c.mode));
        EXPECT_EQ(mysql.TlsCA(), QByteArray("/etc/ca.pem"));
    }

    // A Port the connection object rejects ends the reading: the Host before it is taken, the
    // encryption keys after it are not.
    WriteBytes(Path(), "[Connect]\r\nHost=other\r\nPort=abc\r\nTLS=3\r\nTLSCA=/etc/ca.pem\r\n");
    RecordingPlacement frame;
    DMySQL mysql;
    mysql.SetTls(TTlsMode::Off);
    EXPECT_THROW(LoadInto(frame, mysql), EError);
    EXPECT_EQ(mysql.Host(), QByteArray("other"));
    EXPECT_EQ(mysql.Tls(), TTlsMode::Off);
    EXPECT_EQ(mysql.TlsCA(), QByteArray());
}

namespace {

struct IniLine {
    QByteArray section, key, value;
    bool operator==(const IniLine&) const = default;
};

void PrintTo(const IniLine& l, std::ostream* os)
{
    *os << '[' << l.section.toStdString() << "] " << l.key.toStdString() << '=' << l.value.toStdString();
}

// The key lines of a settings file in their order, read by the file's rules on their own rather
// than through the program's reader: CR LF ends a line, a bracketed line opens a section, blanks
// around a key and its value are no part of them, and one pair of enclosing quotes is taken off.
QList<IniLine> KeyLines(const QByteArray& bytes)
{
    auto trimmed = [](QByteArray s) {
        while (!s.isEmpty() && (s.front() == ' ' || s.front() == '\t'))
            s.remove(0, 1);
        while (!s.isEmpty() && (s.back() == ' ' || s.back() == '\t'))
            s.chop(1);
        return s;
    };
    QList<IniLine> out;
    QByteArray section;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QByteArray line = trimmed(raw.endsWith('\r') ? raw.chopped(1) : raw);
        if (line.startsWith('[') && line.endsWith(']')) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0 || line.startsWith(';'))
            continue;
        QByteArray value = trimmed(line.mid(eq + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        out << IniLine{section, trimmed(line.left(eq)), value};
    }
    return out;
}

} // namespace

// A file written before encryption existed gets TLS and TLSCA at the end of its Connect section;
// every other line stays where it was, and the next start reads the two back.
TEST_F(SettingsTest, TheEncryptionKeysAreAppendedToConnectAndReadBack)
{
    const QByteArray before = "[Main]\r\nState=0\r\n[Connect]\r\n; written by hand\r\nHost=db\r\nPort=3306\r\n"
                              "UserName=u\r\nPassword=\r\nUTF8=0\r\nDataBase=d\r\n[TabInfo]\r\nLeft=1\r\nTop=2\r\n"
                              "[Other]\r\nkey=v\r\n";
    struct Case {
        TTlsMode mode;
        QByteArray ca; // in the system code page
    } cases[] = {
        {TTlsMode::Off, QByteArray()},
        {TTlsMode::Preferred, "/etc/ssl/certs/ca-certificates.crt"},
        {TTlsMode::Required, " /srv/ca.pem "},
        {TTlsMode::VerifyIdentity, "/home/\xE8\xE2\xE0\xED/\xD6\xD1 \xF1\xE5\xF0\xE2\xE5\xF0\xE0.pem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        WriteBytes(Path(), before);
        RecordingPlacement frame;
        DMySQL mysql;
        const ProfilePassword stored = LoadInto(frame, mysql);
        mysql.SetTls(c.mode);
        mysql.SetTlsCA(c.ca);
        SaveFrom(frame, mysql, RecordingPlacement(), stored);

        const QByteArray written = ReadBytes(Path());
        EXPECT_TRUE(written.contains("[Connect]\r\n; written by hand\r\nHost=db\r\n"));
        EXPECT_TRUE(written.endsWith("[Other]\r\nkey=v\r\n"));
        QList<IniLine> connect;
        for (const IniLine& l : KeyLines(written))
            if (l.section == "Connect")
                connect << l;
        ASSERT_EQ(connect.size(), 8);
        EXPECT_EQ(connect[5], (IniLine{"Connect", "DataBase", "d"}));
        EXPECT_EQ(connect[6], (IniLine{"Connect", "TLS", QByteArray::number(int(c.mode))}));
        EXPECT_EQ(connect[7], (IniLine{"Connect", "TLSCA", c.ca}));
        const qsizetype tabInfo = written.indexOf("[TabInfo]");
        EXPECT_GT(tabInfo, written.indexOf("TLSCA="));
        EXPECT_EQ(written.mid(tabInfo), QByteArray("[TabInfo]\r\nLeft=11\r\nTop=22\r\n[Other]\r\nkey=v\r\n"));

        DMySQL again;
        LoadInto(frame, again);
        EXPECT_EQ(again.Tls(), c.mode);
        EXPECT_EQ(again.TlsCA(), c.ca);
    }
}

TEST_F(SettingsTest, ALongSealedPasswordIsReadWhole)
{
    // Its sealed form is far past the 2047 characters a text value is cut to.
    RecordingPlacement frame;
    DMySQL mysql;
    mysql.SetPassword(QByteArray(3000, 'q'));
    SaveFrom(frame, mysql, RecordingPlacement());
    DMySQL again;
    LoadInto(frame, again);
    EXPECT_EQ(again.Password(), QByteArray(3000, 'q'));
}

TEST_F(SettingsTest, TheTableWindowReadsItsTwoKeys)
{
    struct Case {
        const char* what;
        QByteArray file;
        QStringList calls;
    } cases[] = {
        {"no file", QByteArray(), {}},
        {"both keys", "[TabInfo]\r\nTop=30\r\nLeft=$20\r\n[Main]\r\nLeft=1\r\n", {"Left=32", "Top=30"}},
        {"missing keys keep the current values", "[Main]\r\nLeft=1\r\n", {"Left=11", "Top=22"}},
        {"values past the toolkit's limits are missing", "[TabInfo]\r\nLeft=-2147483648\r\nTop=2147483647\r\n",
         {"Left=11", "Top=22"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(Path());
        if (!c.file.isNull())
            WriteBytes(Path(), c.file);
        RecordingPlacement window;
        LoadTabInfoSettings(window);
        EXPECT_EQ(window.Calls, c.calls);
    }
}

TEST_F(SettingsTest, SavingWritesEveryKeyInItsSection)
{
    RecordingPlacement frame;
    frame.fLeft = -3;
    RecordingPlacement tab;
    tab.fLeft = 40;
    tab.fTop = 50;
    DMySQL mysql;
    mysql.SetHost("db.local");
    mysql.SetPort(QStringLiteral("3307"));
    mysql.SetUtf8(true);
    SaveFrom(frame, mysql, tab);

    const QByteArray bytes = ReadBytes(Path());
    EXPECT_EQ(bytes, QByteArray("[Main]\r\nLeft=-3\r\nTop=22\r\nWidth=860\r\nHeight=500\r\nState=0\r\n"
                                "[Connect]\r\nHost=db.local\r\nPort=3307\r\nUserName=root\r\nPassword=\r\nUTF8=1\r\n"
                                "DataBase=mysql\r\nTLS=1\r\nTLSCA=\r\n"
                                "[TabInfo]\r\nLeft=40\r\nTop=50\r\n"));

    // Maximized, only the state changes; the geometry of the last normal run stays.
    frame.fMaximized = true;
    frame.fLeft = 999;
    SaveFrom(frame, mysql, tab);
    QByteArray expected = bytes;
    expected.replace("State=0", "State=1");
    EXPECT_EQ(ReadBytes(Path()), expected);
}

TEST_F(SettingsTest, APasswordThatCannotBeSealedIsLeftOutAndTheRestSaved)
{
    const QString blocker = dir.filePath(QStringLiteral("a-file"));
    WriteBytes(blocker, "x");
    PasswordVault::SetKeyLocation(blocker + QStringLiteral("/keys"), false);
    RecordingPlacement frame;
    DMySQL mysql;
    mysql.SetHost("saved-host");
    mysql.SetPassword("top-secret");
    try {
        SaveFrom(frame, mysql, RecordingPlacement());
        ADD_FAILURE() << "the lost password was not reported";
    } catch (const EError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Пароль не сохранён"))) << e.Message().toStdString();
    }
    const IniFile ini(Path());
    EXPECT_EQ(ini.ReadString(QStringLiteral("Connect"), QStringLiteral("Host"), QString()), QStringLiteral("saved-host"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Connect"), QStringLiteral("Password"), QStringLiteral("missing")), QString());
    EXPECT_FALSE(ReadBytes(Path()).contains("top-secret"));
}

// Sealed or not is decided by where a value came from: whatever is typed is sealed, however much
// it looks like a sealed value, and comes back as typed.
TEST_F(SettingsTest, ATypedPasswordThatLooksSealedIsSealed)
{
    const qsizetype overhead = 24 + 16; // nonce and authenticator
    const QByteArray typed[] = {
        "enc1:" + QByteArray(48, 'A').toBase64(),
        "enc1:" + QByteArray(overhead + 1, '\x07').toBase64(),
        "enc1:" + QByteArray(overhead, 'B').toBase64(),
    };
    for (const QByteArray& password : typed) {
        SCOPED_TRACE(password.toStdString());
        QFile::remove(Path());
        RecordingPlacement frame;
        DMySQL mysql;
        mysql.SetPassword(password);
        SaveFrom(frame, mysql, RecordingPlacement());
        const QString stored =
            IniFile(Path()).ReadFullString(QStringLiteral("Connect"), QStringLiteral("Password"), QString());
        EXPECT_TRUE(stored.startsWith(QStringLiteral("enc1:")));
        EXPECT_FALSE(ReadBytes(Path()).contains(password.mid(5))) << "written in the clear";
        DMySQL again;
        ProfilePassword fromFile = LoadInto(frame, again);
        OpenStoredPassword(fromFile, again);
        EXPECT_EQ(again.Password(), password);
    }
}

// Values written into the file by hand: only a value with the sealed form and more than the
// sealing overhead is taken as sealed; the rest are the password itself, sealed at the next close.
TEST_F(SettingsTest, AHandWrittenValueIsThePasswordUnlessItIsSealed)
{
    const QByteArray values[] = {
        "enc1:" + QByteArray(24 + 16, 'B').toBase64(), // exactly the overhead: no password bytes
        "enc1:not-base64!",
        "hunter2",
    };
    for (const QByteArray& value : values) {
        SCOPED_TRACE(value.toStdString());
        WriteBytes(Path(), "[Connect]\r\nPassword=" + value + "\r\n");
        RecordingPlacement frame;
        DMySQL mysql;
        ProfilePassword fromFile = LoadInto(frame, mysql);
        OpenStoredPassword(fromFile, mysql);
        EXPECT_EQ(mysql.Password(), value);
        SaveFrom(frame, mysql, RecordingPlacement(), fromFile);
        const QString stored =
            IniFile(Path()).ReadFullString(QStringLiteral("Connect"), QStringLiteral("Password"), QString());
        EXPECT_NE(stored, QString::fromLatin1(value));
        DMySQL again;
        LoadInto(frame, again);
        EXPECT_EQ(again.Password(), value);
    }
}

// A stored password left as it was goes back as the file had it: when its key is out of reach
// this run (it stays sealed, so it still opens once the key is back), and when no key can be
// kept for sealing (nothing is lost, nothing reported). Only a changed password that cannot be
// sealed is left out, and that is reported.
TEST_F(SettingsTest, AnUntouchedPasswordIsWrittenBackAsTheFileHadIt)
{
    const QString keys = dir.filePath(QStringLiteral("keys"));
    const QString blocker = dir.filePath(QStringLiteral("a-file"));
    WriteBytes(blocker, "x");
    struct Case {
        const char* what;
        QString keysAtStart;
        QString keysAtClose;
    } cases[] = {
        {"key out of reach", dir.filePath(QStringLiteral("elsewhere")), dir.filePath(QStringLiteral("elsewhere"))},
        {"opened, then no key can be kept", keys, blocker + QStringLiteral("/keys")},
        {"not opened, and no key can be kept", blocker + QStringLiteral("/keys"), blocker + QStringLiteral("/keys")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PasswordVault::SetKeyLocation(keys, false);
        RecordingPlacement frame;
        {
            DMySQL first;
            first.SetPassword("good-secret");
            QFile::remove(Path());
            SaveFrom(frame, first, RecordingPlacement());
        }
        const QByteArray before = ReadBytes(Path());

        PasswordVault::SetKeyLocation(c.keysAtStart, false);
        DMySQL mysql;
        ProfilePassword stored = LoadInto(frame, mysql);
        OpenStoredPassword(stored, mysql);
        PasswordVault::SetKeyLocation(c.keysAtClose, false);
        EXPECT_NO_THROW(SaveFrom(frame, mysql, RecordingPlacement(), stored));
        EXPECT_EQ(ReadBytes(Path()), before);

        PasswordVault::SetKeyLocation(keys, false);
        DMySQL again;
        LoadInto(frame, again);
        EXPECT_EQ(again.Password(), QByteArray("good-secret"));
    }

    // Changed, with no key to seal it: left out and reported, in Russian.
    PasswordVault::SetKeyLocation(keys, false);
    DMySQL mysql;
    RecordingPlacement frame;
    const ProfilePassword stored = LoadInto(frame, mysql);
    mysql.SetPassword("new-secret");
    PasswordVault::SetKeyLocation(blocker + QStringLiteral("/keys"), false);
    QString message;
    try {
        SaveFrom(frame, mysql, RecordingPlacement(), stored);
    } catch (const EError& e) {
        message = e.Message();
    }
    EXPECT_TRUE(message.startsWith(QStringLiteral("Пароль не сохранён"))) << message.toStdString();
    EXPECT_EQ(IniFile(Path()).ReadString(QStringLiteral("Connect"), QStringLiteral("Password"), QStringLiteral("x")),
              QString());
}

// The settings file beside the executable, named after it with its last extension replaced;
// where that folder cannot be written, the same name in the user's configuration folder.
TEST(IniFileNameTest, FollowsTheExecutablesPath)
{
    struct Case {
        const char* exe;
        const char* expected;
    } cases[] = {
        {"/opt/orvantis/bin/orvantis", "/opt/orvantis/bin/orvantis.ini"},
        {"/opt/orvantis/bin/orvantis.exe", "/opt/orvantis/bin/orvantis.ini"},
        {"/home/u/orvantis.2.0.bin", "/home/u/orvantis.2.0.ini"},
        {"/home/u/my.tools/orvantis", "/home/u/my.tools/orvantis.ini"},
        {"/home/u/.orvantis", "/home/u/.orvantis.ini"},
        {"/home/u/orvantis.", "/home/u/orvantis.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe);
        EXPECT_EQ(IniFileNameFor(QString::fromLatin1(c.exe), true), QString::fromLatin1(c.expected));
    }

    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/cfg-home");
    EXPECT_EQ(IniFileNameFor(QStringLiteral("/usr/bin/orvantis"), false), QStringLiteral("/tmp/cfg-home/orvantis/orvantis.ini"));
    qputenv("XDG_CONFIG_HOME", "");
    EXPECT_EQ(IniFileNameFor(QStringLiteral("/usr/bin/orvantis"), false),
              QDir::homePath() + QStringLiteral("/.config/orvantis/orvantis.ini"));
    qputenv("XDG_CONFIG_HOME", oldXdg);

    // With no override, the running test program's own name.
    SetIniFileNameOverride(QString());
    EXPECT_EQ(IniFileName(), QCoreApplication::applicationDirPath() + QStringLiteral("/settings_tests.ini"));
}
