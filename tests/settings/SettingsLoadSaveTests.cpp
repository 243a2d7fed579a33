// Loading and saving the program's keys, seen through a placement that records what is done
// to it, and a connection object that is never opened.

#include "SettingsTestUtil.h"

#include "db/DMySQL.h"
#include "platform/Codec.h"
#include "platform/Errors.h"
#include "settings/IniFile.h"
#include "settings/MyTypes.h"
#include "settings/PasswordVault.h"
#include "settings/Settings.h"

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
        {"an empty file is a file", "", {"Left=11", "Top=22", "Width=860", "Height=500", "Maximized=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(Path());
        if (!c.file.isNull())
            WriteBytes(Path(), c.file);
        RecordingPlacement frame;
        DMySQL mysql;
        LoadFrameSettings(frame, mysql);
        EXPECT_EQ(frame.Calls, c.calls);
    }
}

TEST_F(SettingsTest, ConnectKeysPassThroughTheSystemCodePage)
{
    WriteBytes(Path(), "[Connect]\r\nHost=\xF1\xE5\xF0\xE2\xE5\xF0\r\nPort=$CEA\r\nUserName='\xC8\xE2\xE0\xED '\r\n"
                       "Password=\xEF\xE0\xF0\xEE\xEB\xFC\r\nUTF8=1\r\nDataBase=\xE1\xE0\xE7\xE0\r\n");
    RecordingPlacement frame;
    DMySQL mysql;
    LoadFrameSettings(frame, mysql);
    EXPECT_EQ(mysql.Host(), QByteArray("\xF1\xE5\xF0\xE2\xE5\xF0"));
    EXPECT_EQ(mysql.Port(), QStringLiteral("3306"));
    EXPECT_EQ(mysql.UserName(), QByteArray("\xC8\xE2\xE0\xED "));
    EXPECT_EQ(mysql.Password(), QByteArray("\xEF\xE0\xF0\xEE\xEB\xFC"));
    EXPECT_TRUE(mysql.Utf8());
    EXPECT_EQ(mysql.DBName(), QByteArray("\xE1\xE0\xE7\xE0"));

    // Saved and read again, every byte is as it was, the password sealed in between.
    SaveSettings(frame, mysql, RecordingPlacement());
    EXPECT_FALSE(ReadBytes(Path()).contains("\xEF\xE0\xF0\xEE\xEB\xFC"));
    DMySQL again;
    LoadFrameSettings(frame, again);
    EXPECT_EQ(again.Host(), mysql.Host());
    EXPECT_EQ(again.UserName(), mysql.UserName());
    EXPECT_EQ(again.Password(), mysql.Password());
    EXPECT_EQ(again.DBName(), mysql.DBName());
}

TEST_F(SettingsTest, ALongSealedPasswordIsReadWhole)
{
    // Its sealed form is far past the 2047 characters a text value is cut to.
    RecordingPlacement frame;
    DMySQL mysql;
    mysql.SetPassword(QByteArray(3000, 'q'));
    SaveSettings(frame, mysql, RecordingPlacement());
    DMySQL again;
    LoadFrameSettings(frame, again);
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
    SaveSettings(frame, mysql, tab);

    const QByteArray bytes = ReadBytes(Path());
    EXPECT_EQ(bytes, QByteArray("[Main]\r\nLeft=-3\r\nTop=22\r\nWidth=860\r\nHeight=500\r\nState=0\r\n"
                                "[Connect]\r\nHost=db.local\r\nPort=3307\r\nUserName=root\r\nPassword=\r\nUTF8=1\r\n"
                                "DataBase=mysql\r\n"
                                "[TabInfo]\r\nLeft=40\r\nTop=50\r\n"));

    // Maximized, only the state changes; the geometry of the last normal run stays.
    frame.fMaximized = true;
    frame.fLeft = 999;
    SaveSettings(frame, mysql, tab);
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
        SaveSettings(frame, mysql, RecordingPlacement());
        ADD_FAILURE() << "the lost password was not reported";
    } catch (const EError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("The password was not saved"))) << e.Message().toStdString();
    }
    const IniFile ini(Path());
    EXPECT_EQ(ini.ReadString(QStringLiteral("Connect"), QStringLiteral("Host"), QString()), QStringLiteral("saved-host"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Connect"), QStringLiteral("Password"), QStringLiteral("missing")), QString());
    EXPECT_FALSE(ReadBytes(Path()).contains("top-secret"));
}
