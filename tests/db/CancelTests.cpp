// Esc during a statement goes to the server through a second connection made with exactly the
// first one's parameters, and never drops the connection: a Cyrillic login with the UTF-8 box
// clear, an account over TLS only, an account allowed a single session, a server some distance
// away and Esc pressed twice.
#include "db/DB.h"
#include "platform/Codec.h"
#include "support/ErrorBoxes.h"
#include "support/ServerErrorText.h"
#include "support/Await.h"
#include "support/GTestQt.h"
#include "support/LoopbackRelay.h"
#include "support/RecordingDialogs.h"
#include "support/TestServer.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Account {
    QByteArray user, password; // UTF-8
    int port = 0;
    TTlsMode tls = TTlsMode::Off;
};

// The account's name as the connection object keeps it: in the system code page.
std::unique_ptr<DMySQL> Connected(const Account& a, bool utf8)
{
    const TestServerInfo s = TestServer();
    auto m = std::make_unique<DMySQL>();
    ShowErrorBoxes(*m);
    m->SetHost(s.Host);
    m->SetPort(QString::number(a.port));
    m->SetUserName(Codec::ToSystemCP(QString::fromUtf8(a.user)));
    m->SetPassword(Codec::ToSystemCP(QString::fromUtf8(a.password)));
    Await(m->SetDBName(s.DB));
    m->SetUtf8(utf8);
    m->SetTls(a.tls);
    Await(m->SetConnected(true));
    return m;
}

// Presses Esc (Cancel) `afterMs` into the next call, and again `againMs` later when given. The
// presses belong to the returned object: once it is gone none is left over to land on a later
// statement (a second press due after the first call has already ended would stop the next one).
[[nodiscard]] std::unique_ptr<QObject> EscDuring(DMySQL& m, int afterMs, int againMs = -1)
{
    auto presses = std::make_unique<QObject>();
    QObject* owner = presses.get();
    QTimer::singleShot(afterMs, owner, [&m, againMs, owner] {
        m.Cancel();
        if (againMs >= 0)
            QTimer::singleShot(againMs, owner, [&m] { m.Cancel(); });
    });
    return presses;
}

// Presses Esc (Cancel) once, as soon as the next call's rows arrive; Pressed() tells whether it did.
class EscOnceRowsArrive {
public:
    explicit EscOnceRowsArrive(DMySQL& m)
    {
        fWatch.setInterval(1);
        QObject::connect(&fWatch, &QTimer::timeout, [this, &m] {
            if (m.Phase() == DMySQL::TPhase::Rows && !fPressed) {
                fPressed = true;
                m.Cancel();
            }
        });
        fWatch.start();
    }
    bool Pressed() const { return fPressed; }

private:
    QTimer fWatch;
    bool fPressed = false;
};

} // namespace

TEST(Cancel, ReachesTheServerWithTheConnectionsOwnLoginCharacterSetAndEncryption)
{
    const TestServerInfo s = TestServer();
    struct Case {
        const char* what;
        Account account;
        bool utf8;
    } cases[] = {
        {"Cyrillic login, UTF-8 box clear", {s.CyrillicUser, s.CyrillicPassword, s.Port, TTlsMode::Off}, false},
        {"Cyrillic login, UTF-8 box set", {s.CyrillicUser, s.CyrillicPassword, s.Port, TTlsMode::Off}, true},
        {"an account that requires TLS", {s.TlsOnlyUser, s.TlsOnlyPassword, s.TlsPort, TTlsMode::Required}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingDialogs dialogs;
        std::unique_ptr<DMySQL> m = Connected(c.account, c.utf8);
        ASSERT_TRUE(m->Connected()) << Why(m->LastError());
        QElapsedTimer clock;
        {
            const auto esc = EscDuring(*m, 200);
            clock.start();
            EXPECT_FALSE(Await(m->Query("SELECT SLEEP(10)")));
        }
        EXPECT_LT(clock.elapsed(), 5000);
        ASSERT_EQ(dialogs.Infos().size(), 1);
        EXPECT_TRUE(dialogs.Infos()[0].startsWith(QStringLiteral("ОШИБКА! 1317\r\n"))) << dialogs.Infos()[0].toStdString();
        // The connection is the same one, and usable.
        EXPECT_TRUE(m->Connected());
        ASSERT_TRUE(Await(m->Query("SELECT 7")));
        ASSERT_TRUE(m->ResultData());
        std::shared_ptr<DResultSet> rows = m->TakeResult();
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows->Cells.Cell(0, 0), QByteArray("7"));
    }
}

TEST(Cancel, ThatCannotBeSentSaysWhyAndTheStatementGoesOn)
{
    const TestServerInfo s = TestServer();
    RecordingDialogs dialogs;
    std::unique_ptr<DMySQL> m = Connected({s.OneConnectionUser, s.OneConnectionPassword, s.Port}, true);
    ASSERT_TRUE(m->Connected()) << Why(m->LastError());
    {
        const auto esc = EscDuring(*m, 200);
        ASSERT_TRUE(Await(m->Query("SELECT SLEEP(1) AS s")));
    }
    ASSERT_EQ(dialogs.Infos().size(), 1);
    EXPECT_TRUE(dialogs.Infos()[0].startsWith(QStringLiteral("Не удалось прервать запрос.\r\nОшибка 1226: ")))
        << dialogs.Infos()[0].toStdString();
    std::shared_ptr<DResultSet> rows = m->TakeResult();
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->Cells.Cell(0, 0), QByteArray("0")) << "SLEEP ran to its end";
    EXPECT_TRUE(m->Connected());
    EXPECT_TRUE(Await(m->Query("SELECT 1")));
}

TEST(Cancel, EscTwiceWithTheServerFortyMillisecondsAwayStillKeepsTheConnection)
{
    const TestServerInfo s = TestServer();
    LoopbackRelay relay(s.Host.toStdString(), s.Port,
                        {std::chrono::milliseconds(40), std::chrono::milliseconds(40)});
    ASSERT_TRUE(relay.Listening());
    RecordingDialogs dialogs;
    std::unique_ptr<DMySQL> m = Connected({s.User, s.Password, relay.Port()}, true);
    ASSERT_TRUE(m->Connected()) << Why(m->LastError());
    {
        const auto esc = EscDuring(*m, 300, 100);
        EXPECT_FALSE(Await(m->Query("SELECT SLEEP(10)")));
    }
    ASSERT_EQ(dialogs.Infos().size(), 1);
    EXPECT_TRUE(dialogs.Infos()[0].startsWith(QStringLiteral("ОШИБКА! 1317\r\n"))) << dialogs.Infos()[0].toStdString();
    EXPECT_TRUE(m->Connected());
    ASSERT_TRUE(Await(m->Query("SELECT 1")));
    EXPECT_EQ(dialogs.Infos().size(), 1);
}

// A cancel that reaches the server only after the statement has ended on its own is waited for
// before the next statement goes: were it not, it would stop that one instead.
TEST(Cancel, ALateCancelIsAnsweredBeforeTheNextStatementIsSent)
{
    const TestServerInfo s = TestServer();
    AdminConnection admin;
    const QByteArray user = "orv_late_cancel"; // its sessions alone are counted
    admin.Exec("DROP USER IF EXISTS '" + user + "'@'%'");
    admin.Exec("CREATE USER '" + user + "'@'%' IDENTIFIED BY 'late'");
    admin.Exec("GRANT SELECT ON " + Quoted(s.DB) + ".* TO '" + user + "'@'%'");
    // The session reaches the server at once, the cancel's connection (made second) 400 ms each way.
    LoopbackRelay relay(s.Host.toStdString(), s.Port,
                        {std::chrono::milliseconds(400), std::chrono::milliseconds(400), false, true});
    ASSERT_TRUE(relay.Listening());
    RecordingDialogs dialogs;
    std::unique_ptr<DMySQL> m = Connected({user, "late", relay.Port()}, true);
    ASSERT_TRUE(m->Connected()) << Why(m->LastError());
    // The cancel's connection is made ahead; once it has been idle for a second its login is
    // over on both ends, and a kill goes out at once.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return admin.Scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '" + user +
                                "' AND COMMAND = 'Sleep' AND TIME >= 1") == "2";
        },
        15000));
    ASSERT_GE(relay.Accepted(), 2);
    // Esc at 200 ms: the kill reaches the server at 600 ms, the statement has ended at 500 ms.
    {
        const auto esc = EscDuring(*m, 200);
        EXPECT_TRUE(Await(m->Query("SELECT SLEEP(0.5)")));
    }
    // Sent at once: it must still be running when a kill sent early would arrive.
    ASSERT_TRUE(Await(m->Query("SELECT SLEEP(0.5), 'next'")));
    std::shared_ptr<DResultSet> rows = m->TakeResult();
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->Cells.Cell(0, 0), QByteArray("0")) << "the next statement was stopped";
    EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(QStringLiteral(" | ")).toStdString();
}

// As the session opens, the cancel's connection is made beside it and kept, so that Esc costs a
// round trip and no new login, even in the session's first statement; when the server has closed the kept one meanwhile (an
// idle connection times out), the cancel makes another and still stops the statement.
TEST(Cancel, ItsConnectionIsMadeAheadKeptAndMadeAgainWhenTheServerClosedIt)
{
    const TestServerInfo s = TestServer();
    AdminConnection admin;
    // An account of its own, so that no other test's sessions are counted with this one's.
    const QByteArray user = "orv_kept_cancel";
    admin.Exec("DROP USER IF EXISTS '" + user + "'@'%'");
    admin.Exec("CREATE USER '" + user + "'@'%' IDENTIFIED BY 'kept'");
    admin.Exec("GRANT SELECT ON " + Quoted(s.DB) + ".* TO '" + user + "'@'%'");
    auto sessions = [&] {
        return admin.Scalar("SELECT GROUP_CONCAT(ID ORDER BY ID) FROM information_schema.PROCESSLIST WHERE USER = '" +
                            user + "'");
    };
    // The session that is not the main one, once there is exactly one.
    QByteArray mainId;
    auto cancelSession = [&]() -> QByteArray {
        const QList<QByteArray> ids = sessions().split(',');
        if (ids.size() != 2 || !ids.contains(mainId))
            return {};
        return ids[0] == mainId ? ids[1] : ids[0];
    };
    {
        RecordingDialogs dialogs;
        std::unique_ptr<DMySQL> m = Connected({user, "kept", s.Port}, true);
        ASSERT_TRUE(m->Connected()) << Why(m->LastError());
        ASSERT_TRUE(Await(m->Query("SELECT CONNECTION_ID()")));
        mainId = m->TakeResult()->Cells.Cell(0, 0);

        QByteArray kept;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !(kept = cancelSession()).isEmpty(); }, 10000)) << sessions().toStdString();

        {
            const auto esc = EscDuring(*m, 200);
            EXPECT_FALSE(Await(m->Query("SELECT SLEEP(10)")));
        }
        ASSERT_EQ(dialogs.Infos().size(), 1);
        EXPECT_TRUE(dialogs.Infos()[0].startsWith(QStringLiteral("ОШИБКА! 1317\r\n"))) << dialogs.Infos()[0].toStdString();
        EXPECT_EQ(cancelSession(), kept) << "the kept connection sent the kill";

        admin.Exec("KILL CONNECTION " + kept);
        EXPECT_TRUE(QTest::qWaitFor([&] { return sessions() == mainId; }, 10000)) << sessions().toStdString();
        {
            const auto esc = EscDuring(*m, 200);
            EXPECT_FALSE(Await(m->Query("SELECT SLEEP(10)")));
        }
        ASSERT_EQ(dialogs.Infos().size(), 2);
        EXPECT_TRUE(dialogs.Infos()[1].startsWith(QStringLiteral("ОШИБКА! 1317\r\n"))) << dialogs.Infos()[1].toStdString();
        const QByteArray again = cancelSession();
        EXPECT_FALSE(again.isEmpty()) << sessions().toStdString();
        EXPECT_NE(again, kept);

        EXPECT_TRUE(m->Connected());
        ASSERT_TRUE(Await(m->Query("SELECT 1")));
        EXPECT_EQ(dialogs.Infos().size(), 2);
        Await(m->SetConnected(false));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return sessions().isEmpty(); }, 10000))
        << "closing the connection closes the kept one too: " << sessions().toStdString();
    admin.Exec("DROP USER IF EXISTS '" + user + "'@'%'");
}

// A listing is all or nothing: cut short by Esc while its rows arrive it is no listing, so the
// window that asked keeps the list it had (and says the listing failed).
TEST(Cancel, AListingCutShortWhileItsRowsArriveIsNoListing)
{
    const TestServerInfo s = TestServer();
    RecordingDialogs dialogs;
    std::unique_ptr<DMySQL> m = Connected({s.User, s.Password, s.Port}, true);
    ASSERT_TRUE(m->Connected());
    std::shared_ptr<DResultSet> rows;
    {
        EscOnceRowsArrive esc(*m);
        rows = Await(m->Listing("SELECT seq, REPEAT('t', 60) FROM seq_1_to_3000000"));
        ASSERT_TRUE(esc.Pressed());
    }
    EXPECT_EQ(rows, nullptr);
    EXPECT_TRUE(dialogs.All().empty()) << "a listing shows nothing by itself";
    EXPECT_TRUE(m->Connected());
    std::shared_ptr<DResultSet> next = Await(m->Listing("SHOW DATABASES"));
    ASSERT_NE(next, nullptr);
    EXPECT_GT(next->Cells.Rows(), 0);
}

// Esc while rows arrive keeps the rows so far. The rows that were already on their way when the
// server stopped are read off and dropped after the rows kept have been handed over, not before:
// the window does not wait for rows nobody will see, and the next statement still finds the
// connection in step.
TEST(Cancel, TheRowsKeptAreHandedOverBeforeTheRestOnItsWayIsReadOff)
{
    const TestServerInfo s = TestServer();
    // The session's rows take a second to arrive; the cancel's connection reaches the server at once.
    LoopbackRelay relay(s.Host.toStdString(), s.Port, {std::chrono::milliseconds(0), std::chrono::milliseconds(1000), true});
    ASSERT_TRUE(relay.Listening());
    RecordingDialogs dialogs;
    std::unique_ptr<DMySQL> m = Connected({s.User, s.Password, relay.Port()}, true);
    ASSERT_TRUE(m->Connected()) << Why(m->LastError());
    const QByteArray big = "SELECT seq, REPEAT('t', 60) FROM seq_1_to_3000000";
    struct Case {
        const char* what;
        std::function<bool()> run;
    } cases[] = {
        {"a statement", [&] { return Await(m->QuerySQL(big)); }},
        {"the first of a text of two", [&] { return Await(m->Query(big + "; SELECT 2")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = false;
        std::size_t stillOnTheirWay = 0;
        {
            EscOnceRowsArrive esc(*m);
            ok = c.run();
            stillOnTheirWay = relay.HeldForClients();
            ASSERT_TRUE(esc.Pressed());
        }
        ASSERT_TRUE(ok);
        EXPECT_TRUE(m->ResultCut());
        EXPECT_FALSE(m->MoreResults()) << "Esc ends the text";
        std::shared_ptr<DResultSet> rows = m->TakeResult();
        ASSERT_TRUE(rows);
        EXPECT_GT(rows->Cells.Rows(), 0);
        EXPECT_LT(rows->Cells.Rows(), 3000000);
        EXPECT_GT(stillOnTheirWay, 0u) << "the rows kept waited until the rest had been read off";

        ASSERT_TRUE(Await(m->Query("SELECT 7")));
        std::shared_ptr<DResultSet> next = m->TakeResult();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->Cells.Cell(0, 0), QByteArray("7"));
        EXPECT_TRUE(dialogs.All().empty());
    }
}
