// Where the server password may and may not end up. A whole session (connecting through the
// dialog, a query, a CSV file, a query file, closing) runs under umask 0 with everything the
// program prints caught; afterwards no file it wrote and nothing it printed holds the password
// in any common encoding, and the key that seals it is private to the user.

#include "support/ProgramFixture.h"
#include "support/FrameAccess.h"
#include "support/TestFiles.h"

#include "platform/Codec.h"
#include "settings/IniFile.h"
#include "settings/KeyFile.h"
#include "ui/ConnectUnit.h"
#include "ui/LabeledEdit.h"
#include "ui/MainUnit.h"
#include "ui/SQLFormUnit.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One way the password could be written down.
struct LeakForm {
    QString name;
    QByteArray bytes;
};

// The password as it stands, in UTF-16 of either order, in hex of either case, and in Base64
// (plain and URL-safe) at each of the three places it can start in a Base64 stream: the part of
// the stream that only the password's own bytes decide.
std::vector<LeakForm> LeakForms(const QByteArray& password)
{
    const QString text = QString::fromLatin1(password);
    QByteArray le, be;
    for (QChar c : text) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        le += lo;
        le += hi;
        be += hi;
        be += lo;
    }
    std::vector<LeakForm> forms = {
        {QStringLiteral("clear"), password},
        {QStringLiteral("UTF-16LE"), le},
        {QStringLiteral("UTF-16BE"), be},
        {QStringLiteral("hex"), password.toHex()},
        {QStringLiteral("HEX"), password.toHex().toUpper()},
    };
    for (int skip = 0; skip < 3; ++skip) {
        QByteArray whole = password.mid(skip);
        whole.truncate(whole.size() / 3 * 3);
        if (whole.size() < 9)
            continue; // too short to say anything
        forms.push_back({QStringLiteral("Base64+%1").arg(skip), whole.toBase64()});
        forms.push_back({QStringLiteral("Base64url+%1").arg(skip), whole.toBase64(QByteArray::Base64UrlEncoding)});
    }
    return forms;
}

// The names of the forms found in `bytes`; the password itself never reaches the test's output.
QStringList LeaksIn(const QByteArray& bytes, const std::vector<LeakForm>& forms)
{
    QStringList found;
    for (const LeakForm& form : forms)
        if (bytes.contains(form.bytes))
            found << form.name;
    return found;
}

QByteArray Masked(QByteArray bytes, const std::vector<LeakForm>& forms)
{
    for (const LeakForm& form : forms)
        bytes.replace(form.bytes, "<password>");
    return bytes;
}

int ModeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Sends file descriptors 1 and 2 to files of their own until Stop(), which puts them back and
// returns what was written there.
class OutputCapture {
public:
    void Start(const QString& folder)
    {
        fOutPath = folder + QStringLiteral("/stdout.txt");
        fErrPath = folder + QStringLiteral("/stderr.txt");
        FlushAll();
        fSavedOut = ::dup(1);
        fSavedErr = ::dup(2);
        const int out = ::open(QFile::encodeName(fOutPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(QFile::encodeName(fErrPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fSavedOut, 0);
        ASSERT_GE(fSavedErr, 0);
        ASSERT_GE(out, 0);
        ASSERT_GE(err, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::close(out);
        ::close(err);
        fActive = true;
    }
    QByteArray Stop()
    {
        if (!fActive)
            return QByteArray();
        FlushAll();
        ::dup2(fSavedOut, 1);
        ::dup2(fSavedErr, 2);
        ::close(fSavedOut);
        ::close(fSavedErr);
        fActive = false;
        return ReadBytes(fOutPath) + ReadBytes(fErrPath);
    }
    ~OutputCapture() { Stop(); }

private:
    static void FlushAll()
    {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(stdout);
        std::fflush(stderr);
    }
    QString fOutPath, fErrPath;
    int fSavedOut = -1, fSavedErr = -1;
    bool fActive = false;
};

// Replaces an edit's text by typing, as the user would.
void Retype(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

} // namespace

// Everything runs with umask 0 and with the program's output caught from before it starts
// until after its windows are gone; the output is checked for the password at the end of
// every test and then passed on, the password masked, so failures still show.
class Secrets : public ProgramFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(outputDir.isValid());
        password = TestServer().Password;
        ASSERT_GE(password.size(), 8) << "the test server gave no usable password";
        forms = LeakForms(password);
        oldMask = ::umask(0);
        capture.Start(outputDir.path());
        // Proves the capture catches what the program would print, through either stream.
        std::fprintf(stderr, "capture-check-stderr\n");
        std::fprintf(stdout, "capture-check-stdout\n");
        ProgramFixture::SetUp();
    }

    void TearDown() override
    {
        ProgramFixture::TearDown();
        const QByteArray output = capture.Stop();
        ::umask(oldMask);
        std::cerr << Masked(output, forms).toStdString() << std::flush;
        EXPECT_TRUE(output.contains("capture-check-stderr") && output.contains("capture-check-stdout"))
            << "the program's output was not caught";
        EXPECT_EQ(LeaksIn(output, forms), QStringList()) << "the program printed the password";
    }

    // Chooses "Подключение..." and, inside the dialog, lets `look` see it as filled, then types
    // the test server's address and account with `typedPassword` and presses Ok.
    void ConnectThroughDialog(const QByteArray& typedPassword, const std::function<void(TConnectForm*)>& look = {})
    {
        const TestServerInfo s = TestServer();
        bool opened = false;
        WhenModalOpens([&](QWidget* modal) {
            opened = true;
            auto* f = qobject_cast<TConnectForm*>(modal);
            EXPECT_NE(f, nullptr);
            if (f) {
                if (look)
                    look(f);
                Retype(f->HostLabeledEdit, QString::fromLatin1(s.Host));
                Retype(f->PortLabeledEdit, QString::number(s.Port));
                Retype(f->LoginLabeledEdit, QString::fromLatin1(s.User));
                Retype(f->PasswordLabeledEdit, QString::fromLatin1(typedPassword));
                f->BDNameLabeledEdit->setText(QString::fromLatin1(s.DB));
                QTest::mouseClick(f->OkButton, Qt::LeftButton);
            }
            if (modal->isVisible())
                static_cast<QDialog*>(modal)->reject();
        });
        FrameItem("ConnectItem")->trigger();
        EXPECT_TRUE(CommandsEnd());
        EXPECT_TRUE(opened) << "the connect dialog did not open";
    }

    // Opens the SQL editor and runs `inEditor` inside it; the editor is cancelled afterwards
    // unless `inEditor` closed it.
    void InEditor(const std::function<void()>& inEditor)
    {
        WhenModalOpens([&](QWidget* modal) {
            EXPECT_EQ(modal, SQLForm);
            inEditor();
            if (modal->isVisible())
                static_cast<QDialog*>(modal)->reject();
        });
        MainForm->DataMenuClick();
        ASSERT_TRUE(FrameItem("SQLItem")->isEnabled());
        FrameItem("SQLItem")->trigger();
        EXPECT_TRUE(CommandsEnd());
    }

    bool PasswordIs(const QByteArray& expected) const { return MainForm && FrameConnection()->Password() == expected; }

    QString StoredPassword() const
    {
        return IniFile(IniPath()).ReadFullString(QStringLiteral("Connect"), QStringLiteral("Password"), QString());
    }
    QString KeyPath() const { return KeyFile::PathIn(KeyFolder()); }

    QTemporaryDir outputDir; // outside `dir`, whose every file is searched
    OutputCapture capture;
    QByteArray password;
    std::vector<LeakForm> forms;
    mode_t oldMask = 022;
};

// The checker itself: each form is found wherever the password stands in the data.
TEST(LeakCheck, FindsThePasswordInEveryFormAtEveryOffset)
{
    const QByteArray fake = "Zq7Lp2Xw9Rt4Vb6N";
    const std::vector<LeakForm> forms = LeakForms(fake);
    const QByteArray planted[] = {
        "[x]\r\n" + fake + "\r\n",
        QString::fromLatin1(fake).toUtf8(),
        QByteArray(reinterpret_cast<const char*>(QString::fromLatin1(fake).utf16()), fake.size() * 2),
        "a" + fake.toHex() + "b",
        fake.toHex().toUpper(),
        fake.toBase64(),
        ("p" + fake).toBase64(),
        ("pq" + fake + "z").toBase64(),
        ("pq" + fake).toBase64(QByteArray::Base64UrlEncoding),
    };
    for (const QByteArray& bytes : planted) {
        SCOPED_TRACE(bytes.toStdString());
        EXPECT_FALSE(LeaksIn(bytes, forms).isEmpty());
    }
    EXPECT_TRUE(LeaksIn("Zq7Lp2Xw9Rt4Vb6", forms).isEmpty()) << "a part of the password is not the password";
}

TEST_F(Secrets, AWholeSessionLeavesThePasswordNowhereInTheClear)
{
    ConnectThroughDialog(password);
    ASSERT_TRUE(FrameConnection()->Connected());
    EXPECT_TRUE(dialogs.All().empty());

    const QString sql = QStringLiteral("SELECT seq, CONCAT('row ', seq) AS label FROM seq_1_to_3");
    InEditor([&] {
        SQLForm->SetSQLText(sql);
        QTest::mouseClick(SQLForm->OkButton, Qt::LeftButton);
    });
    ASSERT_EQ(ResultWindows().size(), 1);

    const QString csv = dir.filePath(QStringLiteral("result.csv"));
    dialogs.AnswerFileDialog(csv);
    QTest::mouseClick(FrameChild<QToolButton>("SaveAsSpeedButton"), Qt::LeftButton);
    EXPECT_TRUE(SavesEnd());
    EXPECT_EQ(ReadBytes(csv), QByteArray("seq;label\r\n1;row 1\r\n2;row 2\r\n3;row 3\r\n"));

    const QString queryFile = dir.filePath(QStringLiteral("query.sql"));
    InEditor([&] {
        dialogs.AnswerFileDialog(queryFile);
        QTest::mouseClick(SQLForm->SaveButton, Qt::LeftButton);
    });
    EXPECT_EQ(ReadBytes(queryFile), Codec::ToSystemCP(sql));

    StopProgram();
    EXPECT_EQ(dialogs.Errors(), QStringList());

    // The password went to the settings file sealed, under a key only the user can read.
    EXPECT_TRUE(StoredPassword().startsWith(QStringLiteral("enc1:")));
    EXPECT_EQ(QFileInfo(KeyPath()).size(), 32);
    EXPECT_EQ(ModeOf(KeyPath()), 0600);
    EXPECT_EQ(ModeOf(KeyFolder()), 0700);

    QStringList searched;
    QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        searched << QFileInfo(path).fileName();
        EXPECT_EQ(LeaksIn(ReadBytes(path), forms), QStringList()) << path.toStdString();
    }
    searched.sort();
    EXPECT_EQ(searched, QStringList({QStringLiteral("orvantis.ini"), QStringLiteral("orvantis.key"),
                                     QStringLiteral("query.sql"), QStringLiteral("result.csv")}));

    // Sealed is not lost: the next start has the password again.
    dialogs.Clear();
    StartProgram();
    EXPECT_TRUE(PasswordIs(password));
    EXPECT_TRUE(dialogs.All().empty());
}

// A key file that others could read, or that is not a key's size, is not used: the stored value
// then stands for the password as it is written, and once the user gives the password again,
// closing seals it under a new key in a private file.
TEST_F(Secrets, AnUntrustedKeyFileIsNotUsedAndTheNextCloseMakesANewKey)
{
    struct Case {
        const char* what;
        std::function<void(const QString& keyPath)> spoil;
    } cases[] = {
        {"readable by everyone", [](const QString& p) { ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), 0644), 0); }},
        {"one byte too long",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::Append));
             ASSERT_EQ(f.write("k"), 1);
         }},
        {"one byte too short", [](const QString& p) { ASSERT_TRUE(QFile(p).resize(31)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(IniPath());
        QDir(KeyFolder()).removeRecursively();
        dialogs.Clear();

        ConnectThroughDialog(password);
        ASSERT_TRUE(FrameConnection()->Connected());
        StopProgram();
        const QString sealed = StoredPassword();
        const QByteArray oldKey = ReadBytes(KeyPath());
        ASSERT_TRUE(sealed.startsWith(QStringLiteral("enc1:")));
        ASSERT_EQ(oldKey.size(), 32);

        c.spoil(KeyPath());
        StartProgram();
        EXPECT_TRUE(PasswordIs(Codec::ToSystemCP(sealed))) << "a key that cannot be trusted was used";
        EXPECT_TRUE(dialogs.All().empty());

        // The dialog shows what the program now holds; the user types the password again.
        ConnectThroughDialog(password, [&](TConnectForm* f) {
            EXPECT_EQ(f->PasswordLabeledEdit->text(), sealed);
        });
        ASSERT_TRUE(FrameConnection()->Connected());
        StopProgram();
        EXPECT_EQ(dialogs.Errors(), QStringList());

        const QString resealed = StoredPassword();
        EXPECT_TRUE(resealed.startsWith(QStringLiteral("enc1:")));
        EXPECT_NE(resealed, sealed);
        EXPECT_EQ(ModeOf(KeyPath()), 0600);
        EXPECT_EQ(ModeOf(KeyFolder()), 0700);
        const QByteArray newKey = ReadBytes(KeyPath());
        EXPECT_EQ(newKey.size(), 32);
        EXPECT_FALSE(newKey == oldKey) << "the spoilt key was kept";
        EXPECT_EQ(LeaksIn(ReadBytes(IniPath()), forms), QStringList());

        StartProgram();
        EXPECT_TRUE(PasswordIs(password)) << "the password sealed under the new key does not open";
    }
}
