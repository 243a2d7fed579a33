// Logins against a server that wants the password: a stand-in that plays a hostile server or
// someone on the path (TLS offered to one connection and not the next, an error instead of a
// greeting, a request for the password as it is, "perform full authentication" with a key of its
// own), and what reaches it. The password must never be readable to it outside a TLS connection
// whose certificate was checked, nor to anyone on the path at all.
#include "db/DB.h"
#include "db/LocalFiles.h"
#include "platform/Codec.h"
#include "support/ErrorBoxes.h"
#include "support/ServerErrorText.h"
#include "support/Await.h"
#include "support/GTestQt.h"
#include "support/RecordingDialogs.h"
#include "support/StandInServer.h"
#include "support/TestServer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QByteArray kPassword = "Tr0ub4dor-secret-8841";

std::unique_ptr<DMySQL> ConnectTo(int port, TTlsMode mode, const QString& ca = {})
{
    auto m = std::make_unique<DMySQL>();
    ShowErrorBoxes(*m);
    m->SetHost("127.0.0.1");
    m->SetPort(QString::number(port));
    m->SetUserName("victim");
    m->SetPassword(kPassword);
    m->SetUtf8(true);
    m->SetTls(mode);
    m->SetTlsCA(Codec::ToSystemCP(ca));
    Await(m->SetConnected(true));
    return m;
}

const char* ModeName(TTlsMode m)
{
    switch (m) {
    case TTlsMode::Off:
        return "Нет";
    case TTlsMode::Preferred:
        return "Если возможно";
    case TTlsMode::Required:
        return "Обязательно";
    case TTlsMode::VerifyIdentity:
        return "С проверкой сертификата";
    }
    return "?";
}

} // namespace

// Every mode against every way the greetings can go, for every login method that would carry the
// password: nothing readable reaches the stand-in.
TEST(Login, NoModeLetsThePasswordBeReadWhateverTheServerAnswers)
{
    RecordingDialogs dialogs;
    const QString ca = TestServer().TlsCaFile;
    struct Greetings {
        const char* what;
        QList<bool> tls;
        bool errorFirst;
    } greetings[] = {
        {"TLS offered to the first connection only", {true, false}, false},
        {"an error instead of the first greeting", {false}, true},
        {"no TLS at all", {false}, false},
        {"TLS offered to every connection", {true}, false},
    };
    const StandInLogin logins[] = {StandInLogin::ClearPassword, StandInLogin::Sha2Full, StandInLogin::Dialog,
                                   StandInLogin::Sha256};
    for (TTlsMode mode : {TTlsMode::Off, TTlsMode::Preferred, TTlsMode::Required, TTlsMode::VerifyIdentity}) {
        for (const Greetings& g : greetings) {
            for (StandInLogin login : logins) {
                SCOPED_TRACE(testing::Message() << ModeName(mode) << ", " << g.what << ", login " << int(login));
                StandInServer s({.tlsInGreeting = g.tls, .errorToFirst = g.errorFirst, .login = login});
                ASSERT_GT(s.Port(), 0);
                std::unique_ptr<DMySQL> m = ConnectTo(s.Port(), mode, ca);
                EXPECT_FALSE(s.Exposed().contains(kPassword)) << Why(m->LastError());
                if (m->Connected()) {
                    // Only TLS can have carried it, and only verified TLS may carry it as it is.
                    EXPECT_TRUE(s.TlsUsed());
                    EXPECT_TRUE(mode == TTlsMode::VerifyIdentity || login == StandInLogin::Sha2Full ||
                                login == StandInLogin::Sha256);
                }
            }
        }
    }
}

// "Обязательно" against a greeting without TLS ends before the client says anything: not even
// the user name or a scramble is sent.
TEST(Login, RequiredFailsBeforeAnyCredentialWhenTheGreetingOffersNoTls)
{
    RecordingDialogs dialogs;
    for (TTlsMode mode : {TTlsMode::Required, TTlsMode::VerifyIdentity}) {
        SCOPED_TRACE(ModeName(mode));
        StandInServer s({.tlsInGreeting = {false}, .login = StandInLogin::Accept});
        std::unique_ptr<DMySQL> m = ConnectTo(s.Port(), mode, TestServer().TlsCaFile);
        EXPECT_FALSE(m->Connected());
        EXPECT_EQ(s.Connections(), 1);
        EXPECT_TRUE(s.Exposed().isEmpty()) << s.Exposed().toStdString();
        EXPECT_EQ(m->LastError().Kind, TServerError::TKind::Connect);
        EXPECT_EQ(m->LastError().Cause, mode == TTlsMode::Required ? TServerError::TCause::NoTlsForRequired
                                                                    : TServerError::TCause::NoTlsForVerified)
            << Why(m->LastError());
    }
}

// The methods that send the password as it is: refused over TLS that was not verified, with
// details that say why; carried inside TLS whose certificate the test CA vouches for.
TEST(Login, ThePasswordAsItIsGoesOnlyOverVerifiedTls)
{
    RecordingDialogs dialogs;
    for (StandInLogin login : {StandInLogin::ClearPassword, StandInLogin::Dialog}) {
        SCOPED_TRACE(int(login));
        for (TTlsMode mode : {TTlsMode::Preferred, TTlsMode::Required}) {
            StandInServer impostor({.tlsInGreeting = {true}, .login = login});
            std::unique_ptr<DMySQL> m = ConnectTo(impostor.Port(), mode);
            EXPECT_FALSE(m->Connected());
            EXPECT_TRUE(impostor.TlsUsed());
            EXPECT_FALSE(impostor.Received().contains(kPassword));
            EXPECT_EQ(m->LastError().Cause, TServerError::TCause::NeedsVerifiedTls) << Why(m->LastError());
        }
        StandInServer checked({.tlsInGreeting = {true}, .login = login});
        std::unique_ptr<DMySQL> m = ConnectTo(checked.Port(), TTlsMode::VerifyIdentity, TestServer().TlsCaFile);
        ASSERT_TRUE(m->Connected()) << Why(m->LastError());
        EXPECT_EQ(m->TlsState().left(3), QStringLiteral("TLS"));
        EXPECT_TRUE(checked.Received().contains(kPassword));
        EXPECT_FALSE(checked.Exposed().contains(kPassword));
    }
}

// A full caching_sha2_password or sha256_password login: no RSA exchange with a key the server
// sends on a plain connection; inside TLS the server gets what it asks for.
TEST(Login, AFullSha2LoginNeedsTlsAndNeverTrustsTheServersKey)
{
    RecordingDialogs dialogs;
    for (StandInLogin login : {StandInLogin::Sha2Full, StandInLogin::Sha256}) {
        SCOPED_TRACE(int(login));
        for (TTlsMode mode : {TTlsMode::Off, TTlsMode::Preferred}) {
            StandInServer plain({.tlsInGreeting = {false}, .login = login});
            std::unique_ptr<DMySQL> m = ConnectTo(plain.Port(), mode);
            EXPECT_FALSE(m->Connected());
            EXPECT_FALSE(plain.Received().contains(kPassword));
            EXPECT_FALSE(plain.LoggedIn());
            EXPECT_EQ(m->LastError().Cause, TServerError::TCause::NeedsTls) << Why(m->LastError());
        }
        StandInServer encrypted({.tlsInGreeting = {true}, .login = login});
        std::unique_ptr<DMySQL> m = ConnectTo(encrypted.Port(), TTlsMode::Preferred);
        ASSERT_TRUE(m->Connected()) << Why(m->LastError());
        EXPECT_TRUE(encrypted.Received().contains(kPassword));
        EXPECT_FALSE(encrypted.Exposed().contains(kPassword));
    }
}

// The file names a text gives after LOCAL INFILE, as the server will ask for them.
TEST(LocalFiles, TheNamesAStatementGivesAreFoundAsTheServerReadsThem)
{
    struct Case {
        const char* text;
        QList<QByteArray> names;
    } cases[] = {
        {"LOAD DATA LOCAL INFILE '/tmp/a.csv' INTO TABLE t", {"/tmp/a.csv"}},
        {"load xml local infile \"z.xml\" into table t", {"z.xml"}},
        {"LOAD DATA LOCAL INFILE 'it''s.csv' INTO TABLE t", {"it's.csv"}},
        {"LOAD DATA LOCAL INFILE 'tab\\there' INTO TABLE t", {"tab\there", "tab\\there"}},
        {"LOAD DATA /*!LOCAL*/ INFILE 'v.csv' INTO TABLE t", {"v.csv"}},
        {"LOAD DATA LOCAL\n  -- the file\n  INFILE 'w.csv' INTO TABLE t", {"w.csv"}},
        {"SELECT 'LOCAL INFILE ''x.csv'''", {}},
        {"/* LOCAL INFILE 'x.csv' */ SELECT 1", {}},
        {"# LOCAL INFILE 'x.csv'\nSELECT 1", {}},
        {"LOAD DATA INFILE 'server-side.csv' INTO TABLE t", {}},
        {"SELECT 1; LOAD DATA LOCAL INFILE 'a' INTO TABLE t; LOAD DATA LOCAL INFILE 'b' INTO TABLE u", {"a", "b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalFiles::NamedIn(c.text), c.names) << c.text;
}

// A file the user's statement names goes to the real server; a stand-in that asks for another
// file gets nothing, and neither does one that asks during the program's own statements.
TEST(LocalFiles, OnlyTheFileTheStatementNamesIsSent)
{
    RecordingDialogs dialogs;
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("данные.csv"));
    const QString secret = dir.filePath(QStringLiteral("secret-key"));
    {
        QFile f(data);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1;один\n2;два\n");
        QFile k(secret);
        ASSERT_TRUE(k.open(QIODevice::WriteOnly));
        k.write("the-secret-bytes");
    }
    ScratchDatabase db{"orv_local_infile"};
    db.Exec("CREATE TABLE t (a INT, b VARCHAR(20)) CHARACTER SET utf8mb4");
    {
        auto m = std::make_unique<DMySQL>();
        ShowErrorBoxes(*m);
        ConnectToTestServer(*m, db.Name(), true);
        ASSERT_TRUE(m->Connected());
        const QByteArray load = "LOAD DATA LOCAL INFILE '" + data.toUtf8() + "' INTO TABLE t FIELDS TERMINATED BY ';'";
        EXPECT_TRUE(Await(m->Query(load))) << dialogs.Infos().join(u'|').toStdString();
        EXPECT_EQ(db.Admin().Scalar("SELECT GROUP_CONCAT(a, '=', b ORDER BY a) FROM " + Quoted(db.Name()) + ".t"),
                  QByteArray("1=один,2=два"));
    }
    EXPECT_TRUE(dialogs.Infos().isEmpty()) << dialogs.Infos().join(u'|').toStdString();

    StandInServer s({.tlsInGreeting = {false}, .reply = StandInReply::LocalFile, .localFileName = secret.toUtf8()});
    std::unique_ptr<DMySQL> m = ConnectTo(s.Port(), TTlsMode::Off);
    ASSERT_TRUE(m->Connected()) << Why(m->LastError());
    EXPECT_FALSE(Await(m->Query("LOAD DATA LOCAL INFILE '" + data.toUtf8() + "' INTO TABLE t /* standin */")));
    ASSERT_EQ(dialogs.Infos().size(), 1);
    EXPECT_TRUE(dialogs.Infos()[0].startsWith(QStringLiteral("ОШИБКА! ")));
    EXPECT_TRUE(dialogs.Infos()[0].contains(QStringLiteral("не назван в запросе"))) << dialogs.Infos()[0].toStdString();
    EXPECT_EQ(Await(m->Listing("SHOW TABLES /* standin */")), nullptr);
    EXPECT_TRUE(s.FileData().isEmpty()) << s.FileData().toStdString();
}

// A reply the protocol does not allow (a column count of 2^31, a column without a name) ends the
// session with a box that says what happened; the status tells it is lost, and the next command
// says so instead of showing the same empty box again.
TEST(MalformedReply, EndsTheSessionClearly)
{
    for (StandInReply reply : {StandInReply::HugeColumnCount, StandInReply::NamelessColumn}) {
        SCOPED_TRACE(int(reply));
        RecordingDialogs dialogs;
        StandInServer s({.tlsInGreeting = {false}, .reply = reply});
        std::unique_ptr<DMySQL> m = ConnectTo(s.Port(), TTlsMode::Off);
        ASSERT_TRUE(m->Connected()) << Why(m->LastError());
        EXPECT_FALSE(Await(m->Query("SELECT 1 /* standin */")));
        ASSERT_EQ(dialogs.Infos().size(), 1);
        const QString box = dialogs.Infos()[0];
        EXPECT_TRUE(box.startsWith(QStringLiteral("ОШИБКА! 20"))) << box.toStdString();
        EXPECT_GT(box.section(QStringLiteral("\r\n"), 1).trimmed().size(), 5) << box.toStdString();
        EXPECT_TRUE(m->ConnectionLost());
        dialogs.Clear();
        EXPECT_FALSE(Await(m->Query("SELECT 2")));
        ASSERT_EQ(dialogs.Infos().size(), 1);
        EXPECT_NE(dialogs.Infos()[0], box);
        EXPECT_GT(dialogs.Infos()[0].section(QStringLiteral("\r\n"), 1).trimmed().size(), 5)
            << dialogs.Infos()[0].toStdString();
    }
}
