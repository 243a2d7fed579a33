// Encrypted connections: every mode against the server that offers no TLS and the one that does
// (whether the session is encrypted is asked of the server itself), the certificate checked
// against the test's own authority, a certificate for another name refused, an account that
// requires TLS reached by the default mode, and failures that say why.
#include "db/DB.h"
#include "platform/Codec.h"
#include "support/ErrorBoxes.h"
#include "support/ServerErrorText.h"
#include "support/Await.h"
#include "support/GTestQt.h"
#include "support/RecordingDialogs.h"
#include "support/ServedCertificate.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

namespace {

// Chooses which port of the test server Attempt dials: Port for Plain, TlsPort for Tls. The host
// and the database are the same for both.
enum class Target { Plain, Tls };

struct Login {
    QByteArray user, password;
};

Login Root()
{
    const TestServerInfo s = TestServer();
    return {s.User, s.Password};
}

// Builds a fresh DMySQL for each call, so no error or TLS state carries over from an earlier
// attempt. The object is returned whether or not it connected; callers must look at Connected()
// before they query it and at LastError() when it is false. An empty `ca` means that no authority
// file is named.
std::unique_ptr<DMySQL> Attempt(Target target, TTlsMode mode, const Login& login, const QString& ca = {})
{
    const TestServerInfo s = TestServer();
    auto m = std::make_unique<DMySQL>();
    ShowErrorBoxes(*m);
    m->SetHost(s.Host);
    m->SetPort(QString::number(target == Target::Plain ? s.Port : s.TlsPort));
    m->SetUserName(login.user);
    m->SetPassword(login.password);
    Await(m->SetDBName(s.DB));
    m->SetUtf8(true);
    // The mode and the CA are set before SetConnected(true), because the handshake is part of
    // opening the connection.
    m->SetTls(mode);
    m->SetTlsCA(Codec::ToSystemCP(ca));
    Await(m->SetConnected(true));
    return m;
}

// The session's cipher as the server sees it; empty for a plain session.
QByteArray SessionCipher(DMySQL& m)
{
    // The answer is one row of name and value, so column 1 holds the cipher. An answer of another
    // shape gives a non-empty text, which cannot pass for a plain session.
    std::shared_ptr<DResultSet> rows = Await(m.Listing("SHOW SESSION STATUS LIKE 'Ssl_cipher'"));
    if (!rows || rows->Cells.Rows() != 1)
        return "<no answer>";
    return rows->Cells.Cell(0, 1);
}

} // namespace

TEST(Encryption, EachModeAgainstAPlainAndATlsServer)
{
    // Stands before the first attempt, so the emptiness check at the end covers all nine cases.
    RecordingDialogs dialogs;
    const QString ca = TestServer().TlsCaFile;
    struct Case {
        const char* what;
        TTlsMode mode;
        Target target;
        QString ca;
        bool connects;
        // Read only when `connects` is true; a refused case leaves the loop body before it.
        bool encrypted;
    } cases[] = {
        {"off, plain server", TTlsMode::Off, Target::Plain, {}, true, false},
        {"off, TLS server", TTlsMode::Off, Target::Tls, {}, true, false},
        {"if possible, plain server", TTlsMode::Preferred, Target::Plain, {}, true, false},
        {"if possible, TLS server", TTlsMode::Preferred, Target::Tls, {}, true, true},
        {"required, plain server", TTlsMode::Required, Target::Plain, {}, false, false},
        {"required, TLS server", TTlsMode::Required, Target::Tls, {}, true, true},
        {"checked with the CA, TLS server", TTlsMode::VerifyIdentity, Target::Tls, ca, true, true},
        {"checked with the CA, plain server", TTlsMode::VerifyIdentity, Target::Plain, ca, false, false},
        {"checked against the system's authorities", TTlsMode::VerifyIdentity, Target::Tls, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<DMySQL> m = Attempt(c.target, c.mode, Root(), c.ca);
        // The branches below follow the expected value, not the actual one, so a mismatch has to
        // stop the test before a closed connection is queried.
        ASSERT_EQ(m->Connected(), c.connects) << Why(m->LastError());
        if (!c.connects) {
            EXPECT_EQ(m->LastError().Kind, TServerError::TKind::Connect);
            EXPECT_FALSE(m->LastError().Text.isEmpty());
            EXPECT_TRUE(m->TlsState().isEmpty());
            continue;
        }
        const QByteArray cipher = SessionCipher(*m);
        // Two separate accounts must agree: the cipher the server reports and the client's own
        // TlsState(). For "if possible, plain server" the cipher is empty and the state reads "без
        // шифрования".
        EXPECT_EQ(!cipher.isEmpty(), c.encrypted) << cipher.constData();
        if (c.encrypted)
            EXPECT_TRUE(m->TlsState().startsWith(QStringLiteral("TLS"))) << m->TlsState().toStdString();
        else
            EXPECT_EQ(m->TlsState(), QStringLiteral("без шифрования"));
    }
    EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(u'|').toStdString();
}

TEST(Encryption, RequiredAgainstAServerWithoutTlsSaysSoAndSendsNoLogin)
{
    RecordingDialogs dialogs;
    const QByteArray kDenied =
        "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'ACCESS_DENIED_ERRORS'";
    // Both readings of the counter use this one connection, opened before the first of them, so
    // its own login cannot change the result. The counter is global to the server: a login denied
    // to any other client between the readings would raise it too.
    AdminConnection admin;
    const QByteArray before = admin.Scalar(kDenied);
    // The added "x" makes the password wrong, so a login that did go out would be denied and show
    // in the counter.
    const Login wrong{Root().user, Root().password + "x"};
    std::unique_ptr<DMySQL> m = Attempt(Target::Plain, TTlsMode::Required, wrong);
    EXPECT_FALSE(m->Connected());
    EXPECT_EQ(m->LastError().Cause, TServerError::TCause::NoTlsForRequired) << Why(m->LastError());
    // No login reached the server: a wrong password sent would have been counted.
    EXPECT_EQ(admin.Scalar(kDenied), before);
}

TEST(Encryption, ACertificateForAnotherNameIsRefusedWhenChecked)
{
    RecordingDialogs dialogs;
    const TestServerInfo s = TestServer();
    // Declared ahead of both attempts and kept until the test ends, so both meet the same
    // certificate.
    ServedCertificate other(s.TlsOtherCertFile, s.TlsOtherKeyFile);
    // The CA file is the one that succeeds in the table of modes; what differs here is the
    // certificate served.
    std::unique_ptr<DMySQL> checked = Attempt(Target::Tls, TTlsMode::VerifyIdentity, Root(), s.TlsCaFile);
    EXPECT_FALSE(checked->Connected());
    EXPECT_NE(checked->LastError().Number, 0u) << Why(checked->LastError());
    // The refusal has an error number but no special cause: it is neither a server without TLS nor
    // a plain login turned away.
    EXPECT_EQ(checked->LastError().Cause, TServerError::TCause::None) << Why(checked->LastError());
    // Without the check the same server is reached, encrypted.
    std::unique_ptr<DMySQL> unchecked = Attempt(Target::Tls, TTlsMode::Required, Root());
    ASSERT_TRUE(unchecked->Connected()) << Why(unchecked->LastError());
    EXPECT_FALSE(SessionCipher(*unchecked).isEmpty());
}

TEST(Encryption, AnAccountThatRequiresTlsIsReachedByTheDefaultModeAndExplainedWithout)
{
    RecordingDialogs dialogs;
    const TestServerInfo s = TestServer();
    const Login tlsOnly{s.TlsOnlyUser, s.TlsOnlyPassword};
    // Never connected; it only supplies the mode a new object starts with, which is then passed on
    // to Attempt.
    DMySQL fresh;
    ShowErrorBoxes(fresh);
    ASSERT_EQ(fresh.Tls(), TTlsMode::Preferred);
    std::unique_ptr<DMySQL> byDefault = Attempt(Target::Tls, fresh.Tls(), tlsOnly);
    ASSERT_TRUE(byDefault->Connected()) << Why(byDefault->LastError());
    EXPECT_FALSE(SessionCipher(*byDefault).isEmpty());

    // Account, password and port are those that just worked, so the mode alone explains the
    // refusal.
    std::unique_ptr<DMySQL> plain = Attempt(Target::Tls, TTlsMode::Off, tlsOnly);
    EXPECT_FALSE(plain->Connected());
    EXPECT_EQ(plain->LastError().Number, 1045u) << Why(plain->LastError());
    // Error 1045, access denied, is the number for this case and for the wrong password below;
    // only Cause tells them apart.
    EXPECT_EQ(plain->LastError().Cause, TServerError::TCause::PlainRefused) << Why(plain->LastError());
    // A wrong password over TLS is only that: no word about encryption.
    std::unique_ptr<DMySQL> wrong = Attempt(Target::Tls, TTlsMode::Required, {tlsOnly.user, tlsOnly.password + "x"});
    EXPECT_FALSE(wrong->Connected());
    EXPECT_EQ(wrong->LastError().Number, 1045u) << Why(wrong->LastError());
    EXPECT_EQ(wrong->LastError().Cause, TServerError::TCause::None) << Why(wrong->LastError());
    EXPECT_TRUE(dialogs.All().empty());
}
