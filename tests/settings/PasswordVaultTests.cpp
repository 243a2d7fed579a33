// Sealing the stored password: what is written, what opens, and where the key is kept.

#include "SettingsTestUtil.h"

#include "platform/Codec.h"
#include "platform/Errors.h"
#include "settings/KeyFile.h"
#include "settings/PasswordVault.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Seals and opens passwords through PasswordVault, with the key in a file inside a temporary
// folder made anew for each test. The key location is static state shared by the whole process, so
// SetUp points it at that folder before anything is sealed and TearDown resets it. A typical test
// seals a password, changes the text, the key file or the surroundings, and then expects Unprotect
// to return either the password or the given text itself in the system code page. The last three
// tests let the Secret Service be tried and expect the key file to serve instead.
class PasswordVaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Only a path: neither folder in it exists yet, so the vault must create both with the
        // first key.
        keys = dir.filePath(QStringLiteral("config/orvantis"));
        PasswordVault::SetKeyLocation(keys, false);
    }
    void TearDown() override { PasswordVault::SetKeyLocation(QString(), true); }

    QString KeyPath() const { return KeyFile::PathIn(keys); }

    QTemporaryDir dir;
    QString keys;
};

// Restores the process umask when it goes.
class UmaskScope {
public:
    // The mask belongs to the whole process, so one left changed would alter the files of later
    // tests.
    explicit UmaskScope(mode_t mask) : fOld(::umask(mask)) {}
    ~UmaskScope() { ::umask(fOld); }

private:
    mode_t fOld;
};

} // namespace

TEST_F(PasswordVaultTest, SealedPasswordsOpenAgainAndAreNotInTheClear)
{
    // The explicit length keeps the bytes from the zero on; built from the bare literal, the array
    // would hold just "a".
    QByteArray withZero("a\0b", 3);
    const QByteArray passwords[] = {
        "hunter2",
        Codec::ToSystemCP(QStringLiteral("Пароль-№1")),
        withZero,
        QByteArray(5000, 'p'),
        "enc1:looks-sealed-but-is-typed",
    };
    for (const QByteArray& password : passwords) {
        SCOPED_TRACE(password.left(40).toStdString());
        const QString sealed = PasswordVault::Protect(password);
        EXPECT_TRUE(sealed.startsWith(QStringLiteral("enc1:")));
        // The password is in code page bytes, so Cyrillic text leaking into the sealed string may
        // show only after this conversion and not in the UTF-8 check below.
        EXPECT_FALSE(Codec::ToSystemCP(sealed).contains(password));
        EXPECT_FALSE(sealed.toUtf8().contains(password));
        EXPECT_EQ(PasswordVault::Unprotect(sealed), password);
        // A fresh nonce each time: the same password never seals to the same text.
        EXPECT_NE(PasswordVault::Protect(password), sealed);
    }
}

TEST_F(PasswordVaultTest, AnEmptyPasswordIsStoredEmptyAndMakesNoKey)
{
    EXPECT_EQ(PasswordVault::Protect(QByteArray()), QString());
    EXPECT_EQ(PasswordVault::Unprotect(QString()), QByteArray());
    EXPECT_FALSE(QFileInfo::exists(KeyPath()));
}

TEST_F(PasswordVaultTest, AValueThatDoesNotOpenIsThePasswordItself)
{
    const QString good = PasswordVault::Protect("secret");
    // Dropping the five characters of "enc1:" leaves the base64 body.
    QByteArray raw = QByteArray::fromBase64(good.mid(5).toLatin1());
    // Flipping one bit of the last byte keeps the length and the base64 valid, so only the
    // authentication can refuse the value.
    raw[raw.size() - 1] = char(raw[raw.size() - 1] ^ 1);
    const QString tampered = QStringLiteral("enc1:") + QString::fromLatin1(raw.toBase64());

    QTemporaryDir other;
    // Sealing in a second folder makes a second key, which gives a well-formed value that the key
    // in the fixture's folder cannot open. The location must go back before the loop.
    PasswordVault::SetKeyLocation(other.path(), false);
    const QString otherKey = PasswordVault::Protect("secret");
    PasswordVault::SetKeyLocation(keys, false);

    const QString values[] = {
        QStringLiteral("hunter2"),
        QStringLiteral("Пароль"),
        QStringLiteral("enc1:"),
        QStringLiteral("enc1:!!!not base64!!!"),
        QStringLiteral("enc1:") + QString::fromLatin1(QByteArray(20, 'x').toBase64()), // shorter than nonce + tag
        tampered,
        otherKey,
        QStringLiteral("ENC1:") + good.mid(5),
    };
    for (const QString& value : values) {
        SCOPED_TRACE(value.toStdString());
        EXPECT_EQ(PasswordVault::Unprotect(value), Codec::ToSystemCP(value));
    }
    // The good value still opens, so the failed attempts above did not replace the key.
    EXPECT_EQ(PasswordVault::Unprotect(good), QByteArray("secret"));
}

// Sealing judges nothing by shape: text that looks sealed, even a sealed value whose key is out
// of reach, is sealed like any other password (the settings keep an untouched stored value).
TEST_F(PasswordVaultTest, AnythingGivenIsSealedWhateverItLooksLike)
{
    const QString stored = PasswordVault::Protect("secret");
    // With 24 bytes of nonce and 16 of tag, 41 bytes is the shortest body that could hold a
    // password byte, so the last entry is the smallest plausible sealed value.
    const QByteArray lookAlikes[] = {
        Codec::ToSystemCP(stored),
        "enc1:" + QByteArray(48, 'A').toBase64(),
        "enc1:" + QByteArray(41, '\x01').toBase64(),
    };
    for (const QByteArray& typed : lookAlikes) {
        SCOPED_TRACE(typed.toStdString());
        const QString sealed = PasswordVault::Protect(typed);
        EXPECT_NE(sealed, QString::fromLatin1(typed));
        // Both texts may begin with "enc1:", so the search is for the typed body alone.
        EXPECT_FALSE(sealed.contains(QString::fromLatin1(typed).mid(5)));
        EXPECT_EQ(PasswordVault::Unprotect(sealed), typed);
    }
}

TEST_F(PasswordVaultTest, TheKeyFileIsPrivateWhateverTheUmask)
{
    // Mask 0 takes no permission bits away and 022 still leaves reading to others, so the private
    // modes must come from the vault itself.
    for (mode_t mask : {mode_t(0), mode_t(022)}) {
        SCOPED_TRACE(mask);
        // Without this the second pass would find the first pass's key and create nothing under
        // its own mask.
        QDir(dir.filePath(QStringLiteral("config"))).removeRecursively();
        {
            UmaskScope scope(mask);
            PasswordVault::Protect("pw");
        }
        EXPECT_EQ(ModeOf(keys), 0700);
        EXPECT_EQ(ModeOf(KeyPath()), 0600);
        EXPECT_EQ(QFileInfo(KeyPath()).size(), 32);
        EXPECT_EQ(QDir(keys).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1)
            << "no temporary file is left behind";
    }
}

TEST_F(PasswordVaultTest, AKeyFileThatCannotBeTrustedIsNotUsedAndIsReplaced)
{
    struct Case {
        const char* what;
        // Returns void because the ASSERT macros need it; a failed one leaves only the lambda, not
        // the test.
        std::function<void(const QString& keyPath)> spoil;
    } cases[] = {
        {"readable by others", [](const QString& p) { ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), 0644), 0); }},
        {"writable by the group", [](const QString& p) { ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), 0620), 0); }},
        {"one byte too long",
         [](const QString& p) {
             // The extra byte reaches the disk when f is destroyed, making the file 33 bytes long.
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("x");
         }},
        {"one byte too short", [](const QString& p) { ASSERT_TRUE(QFile(p).resize(31)); }},
        {"owned by another user", [](const QString& p) { ASSERT_EQ(::chown(QFile::encodeName(p).constData(), 4321, 4321), 0); }},
        {"a link to a good key",
         [](const QString& p) {
             // The renamed key keeps its content and mode, so the link is the only thing left to
             // object to.
             const QString elsewhere = p + QStringLiteral(".elsewhere");
             ASSERT_TRUE(QFile::rename(p, elsewhere));
             ASSERT_TRUE(QFile::link(elsewhere, p));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(keys).removeRecursively();
        const QString sealed = PasswordVault::Protect("secret");
        // Shows that the key works before it is spoilt, so the failure to open below can only come
        // from the spoiling.
        ASSERT_EQ(PasswordVault::Unprotect(sealed), QByteArray("secret"));

        c.spoil(KeyPath());
        EXPECT_EQ(PasswordVault::Unprotect(sealed), Codec::ToSystemCP(sealed)) << "the spoilt key was used";

        // The next seal makes a new key in a trusted file in place of the spoilt one.
        const QString resealed = PasswordVault::Protect("secret");
        // Size and owner are read through a link, so a link left in place could pass those checks.
        EXPECT_FALSE(QFileInfo(KeyPath()).isSymLink());
        EXPECT_EQ(ModeOf(KeyPath()), 0600);
        EXPECT_EQ(QFileInfo(KeyPath()).size(), 32);
        EXPECT_EQ(QFileInfo(KeyPath()).ownerId(), ::geteuid());
        EXPECT_EQ(PasswordVault::Unprotect(resealed), QByteArray("secret"));
        // The old value stays shut because the key is new. Merely repairing the file, such as
        // cutting 33 bytes back to 32, would let it open again.
        EXPECT_EQ(PasswordVault::Unprotect(sealed), Codec::ToSystemCP(sealed));
    }
}

TEST_F(PasswordVaultTest, NoPlaceForTheKeyRaisesAnErrorInsteadOfStoringTheClearPassword)
{
    // A folder cannot be made beneath a regular file, even by root, whom permissions alone would
    // not stop.
    const QString blocker = dir.filePath(QStringLiteral("a-file"));
    WriteBytes(blocker, "not a folder");
    PasswordVault::SetKeyLocation(blocker + QStringLiteral("/keys"), false);
    try {
        const QString sealed = PasswordVault::Protect("secret");
        ADD_FAILURE() << "sealed without a key: " << sealed.toStdString();
    } catch (const EError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Пароль не сохранён: не удалось записать ключ в ") + blocker +
                                   QStringLiteral("/keys/orvantis.key"));
    }
}

// A session bus address whose socket takes the connection but never answers: the Secret Service
// is given up and the key file used, well within the bus's own 25-second call timeout.
TEST_F(PasswordVaultTest, ASessionBusThatNeverAnswersDoesNotHoldUpSealing)
{
    const QString socket = dir.filePath(QStringLiteral("bus"));
    SilentSocket silent(socket);
    // If nothing listened, the connection would be refused at once and the wait would go untested.
    ASSERT_TRUE(silent.Listening());
    SessionBusScope bus("unix:path=" + QFile::encodeName(socket));
    PasswordVault::SetKeyLocation(keys, true);

    QElapsedTimer clock;
    clock.start();
    const QString sealed = PasswordVault::Protect("secret");
    const QByteArray opened = PasswordVault::Unprotect(sealed);
    // The limit covers both calls together, so a full bus timeout in either one breaks it.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(opened, QByteArray("secret"));
    EXPECT_EQ(ModeOf(KeyPath()), 0600);
}

TEST_F(PasswordVaultTest, WithoutASessionBusTheKeyFileIsUsed)
{
    SessionBusScope bus("");
    PasswordVault::SetKeyLocation(keys, true);
    const QString sealed = PasswordVault::Protect("secret");
    EXPECT_EQ(PasswordVault::Unprotect(sealed), QByteArray("secret"));
    // The round trip alone would not tell where the key went; the private key file does.
    EXPECT_EQ(ModeOf(KeyPath()), 0600);
}

// A real session bus on which no Secret Service runs: the service is asked, says no, and the key
// file takes the key.
TEST_F(PasswordVaultTest, ASessionBusWithoutASecretServiceFallsBackToTheKeyFile)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QProcess bus;
    // Without forking, the daemon stays the child that terminate() reaches, and it prints its
    // address to standard output, where readLine picks it up.
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                       QStringLiteral("--address=unix:path=") + dir.filePath(QStringLiteral("session-bus"))});
    ASSERT_TRUE(bus.waitForStarted());
    ASSERT_TRUE(bus.waitForReadyRead(10000));
    const QByteArray address = bus.readLine().trimmed();
    ASSERT_TRUE(address.startsWith("unix:")) << address.toStdString();

    SessionBusScope scope(address);
    PasswordVault::SetKeyLocation(keys, true);
    const QString sealed = PasswordVault::Protect("secret");
    EXPECT_EQ(PasswordVault::Unprotect(sealed), QByteArray("secret"));
    EXPECT_EQ(ModeOf(KeyPath()), 0600);

    // An earlier failed ASSERT skips this, and then the QProcess destructor kills the daemon.
    bus.terminate();
    bus.waitForFinished(5000);
}
