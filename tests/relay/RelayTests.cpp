// The loopback relay that later tests put between the program and the plain test server: its delay
// is a latency per chunk, what it carries arrives whole, and when it stops answering or closes,
// the client library sees a silent or a vanished server.
#include "relay/EchoPeer.h"
#include "support/LoopbackRelay.h"
#include "support/TestServer.h"
#include "support/UniqueFd.h"

#include "db/Handles.h"

#include <errmsg.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// One round trip crosses the relay once each way, so it costs at least 40 + 40 = 80 ms. The 80 ms
// lower bounds in the tests below rest on this sum and must change with it.
constexpr LoopbackRelay::Delays kFortyEachWay{.toServer = 40ms, .toClient = 40ms};

// A root login to the plain test server through 127.0.0.1:port, with `db` as its database and
// reads given up after `readTimeout` seconds. Null (and a failure) when it is refused.
MysqlPtr Login(int port, unsigned readTimeout = 10, const QByteArray& db = {})
{
    const TestServerInfo s = TestServer();
    // The options have to be set between mysql_init and mysql_real_connect, since the timeouts and
    // the character set are applied while connecting.
    MysqlPtr h(mysql_init(nullptr));
    unsigned connectTimeout = 5;
    mysql_options(h.get(), MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_options(h.get(), MYSQL_OPT_READ_TIMEOUT, &readTimeout);
    mysql_options(h.get(), MYSQL_OPT_WRITE_TIMEOUT, &readTimeout);
    mysql_options(h.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // The host is numeric because the client library takes "localhost" to mean the Unix socket,
    // which would bypass the port and with it the relay. An empty `db` becomes a null pointer, so
    // the login selects no database.
    if (!mysql_real_connect(h.get(), "127.0.0.1", s.User.constData(), s.Password.constData(),
                            db.isEmpty() ? nullptr : db.constData(), static_cast<unsigned>(port), nullptr, 0)) {
        // This failure is not fatal and the function goes on to return null, so a caller must
        // assert the handle before using it.
        ADD_FAILURE() << "login through port " << port << " failed: " << mysql_error(h.get());
        return nullptr;
    }
    return h;
}

// Every cell of every row of `sql`, a tab after each cell and a line feed after each row; nothing
// when the statement or the transfer fails.
std::optional<std::string> Rows(MYSQL* h, const std::string& sql)
{
    if (mysql_real_query(h, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
        return std::nullopt;
    // Rows are streamed rather than stored first, so the transfer takes place inside the fetch
    // loop below. The connection can take no other statement until this result has been read and
    // freed.
    MysqlResPtr result(mysql_use_result(h));
    // A statement that produces no result set, such as an INSERT, also ends here and gives
    // nothing.
    if (!result)
        return std::nullopt;
    std::string text;
    const unsigned columns = mysql_num_fields(result.get());
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        // The lengths belong to the row just fetched and must be asked for again after each fetch.
        // They keep cells with zero bytes whole.
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        // A NULL cell adds only its tab, so it reads the same as an empty string: the cells 1 and
        // NULL give "1", two tabs and a line feed.
        for (unsigned c = 0; c < columns; ++c)
            text.append(row[c] ? row[c] : "", row[c] ? lengths[c] : 0).push_back('\t');
        text.push_back('\n');
    }
    // mysql_fetch_row returns null both after the last row and on a broken transfer; only the
    // error number tells them apart. Without this check a cut-off result would pass as a complete
    // one.
    if (mysql_errno(h) != 0)
        return std::nullopt;
    return text;
}

// How long one statement takes, its rows read and freed; fails the test when it fails.
Clock::duration TimeOf(MYSQL* h, const std::string& sql)
{
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(Rows(h, sql).has_value()) << sql << ": " << mysql_error(h);
    return Clock::now() - start;
}

long long Ms(Clock::duration d)
{
    // The cast drops the fraction, so 79.9 ms prints as 79. The checks compare the full durations
    // and use this only for their messages.
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// A plain socket connected to 127.0.0.1:port, blocking, small writes sent at once.
UniqueFd ConnectTo(int port)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd.Valid() || ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return UniqueFd();
    // Without TCP_NODELAY the kernel may hold a small write back until earlier data is
    // acknowledged and merge it with later ones, which would blur the timing of each message.
    const int one = 1;
    ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

TEST(LoopbackRelay, ARoundTripThroughItTakesBothDelays)
{
    LoopbackRelay relay("127.0.0.1", TestServer().Port, kFortyEachWay);
    ASSERT_TRUE(relay.Listening());
    MysqlPtr h = Login(relay.Port());
    ASSERT_TRUE(h);
    // The login is already over, so each pass is a single request and its reply: 80 ms from the
    // relay plus the server's own time.
    for (int i = 0; i < 3; ++i) {
        const Clock::duration took = TimeOf(h.get(), "SELECT 1");
        EXPECT_GE(took, 80ms) << "round trip " << i << " took " << Ms(took) << " ms";
        EXPECT_LT(took, 2s) << "round trip " << i;
    }
}

// Twenty small messages sent 10 ms apart come back 80 ms after each was sent, not one after the
// other: a relay that held each chunk until the one before it had gone would need 1.6 s.
TEST(LoopbackRelay, EachChunkIsHeldForItsOwnDelayOnly)
{
    EchoPeer echo;
    ASSERT_NE(echo.Port(), 0);
    LoopbackRelay relay("127.0.0.1", echo.Port(), kFortyEachWay);
    ASSERT_TRUE(relay.Listening());
    UniqueFd peer = ConnectTo(relay.Port());
    ASSERT_TRUE(peer.Valid());

    constexpr int kMessages = 20;
    constexpr std::size_t kSize = 16;
    std::vector<Clock::time_point> sent(kMessages), arrived(kMessages);
    std::size_t received = 0;
    int next = 0;
    const Clock::time_point start = Clock::now();
    // One thread both sends and receives, so replies are read while later messages are still to go
    // out. The 5 s limit turns lost bytes into a failed count below instead of an endless loop.
    while (received < kMessages * kSize && Clock::now() - start < 5s) {
        // Due times count from the start, not from the previous send, so a late send does not push
        // back the rest: message 7 is due at 70 ms whatever happened before.
        const Clock::time_point due = start + next * 10ms;
        if (next < kMessages && Clock::now() >= due) {
            const std::string message(kSize, static_cast<char>('a' + next));
            // Stamped before the send, so a pause between the two lines can only lengthen the
            // measured time, never bring it below the real delay.
            sent[next] = Clock::now();
            ASSERT_EQ(::send(peer.Get(), message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(kSize));
            ++next;
            continue;
        }
        pollfd p{peer.Get(), POLLIN, 0};
        // Rounded up, because a remainder of 0.4 ms cut to 0 would make the loop spin until the
        // message is due. Once all are sent, 100 ms is just the interval for looking at the 5 s
        // limit again.
        const auto wait = next < kMessages ? std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()) : 100ms;
        // The due time may pass between the check above and this call, and poll takes a negative
        // timeout as "wait forever", hence the floor of 0.
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(0, wait.count()))) <= 0)
            continue;
        char buffer[1024];
        const ssize_t n = ::recv(peer.Get(), buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0) << "the relay closed the connection";
        for (ssize_t i = 0; i < n; ++i, ++received) {
            // TCP keeps no message borders, so one read may hold part of a message or several. The
            // byte's position tells which it belongs to: byte 35 is in message 35 / 16 = 2 and
            // must be 'c'.
            const std::size_t message = received / kSize;
            ASSERT_LT(message, static_cast<std::size_t>(kMessages)) << "more bytes came back than were sent";
            ASSERT_EQ(buffer[i], static_cast<char>('a' + message)) << "byte " << received;
            // Each byte overwrites the time, which leaves the arrival of the message's last byte.
            arrived[message] = Clock::now();
        }
    }
    // Fatal, because a message that never arrived has no valid time for the comparisons below.
    ASSERT_EQ(received, kMessages * kSize);
    for (int i = 0; i < kMessages; ++i)
        EXPECT_GE(arrived[i] - sent[i], 80ms) << "message " << i << " came back after " << Ms(arrived[i] - sent[i]) << " ms";
    // The last message leaves at about 190 ms and is due back at about 270 ms. The limit leaves
    // room for a busy machine and still lies well under the 1.6 s of a relay that delays chunks in
    // turn.
    EXPECT_LT(arrived[kMessages - 1] - start, 1000ms)
        << "the last message came back after " << Ms(arrived[kMessages - 1] - start) << " ms";
}

TEST(LoopbackRelay, AMegabyteResultArrivesIntact)
{
    const TestServerInfo s = TestServer();
    // Rows that differ from each other, so a lost, doubled or misplaced chunk shows.
    const std::string sql = "SELECT seq, SHA2(seq, 256), REPEAT(CHAR(65 + seq % 26), seq % 40) FROM seq_1_to_16000";
    // The same statement sent straight to the server gives the reference text. A database is
    // selected because the table name in the statement is unqualified.
    MysqlPtr direct = Login(s.Port, 10, s.DB);
    ASSERT_TRUE(direct);
    const std::optional<std::string> expected = Rows(direct.get(), sql);
    ASSERT_TRUE(expected.has_value()) << mysql_error(direct.get());
    // The hashes alone make 16000 * 64 = 1,024,000 bytes, so fewer rows could drop the result
    // below this bound.
    ASSERT_GE(expected->size(), 1'000'000u);

    LoopbackRelay relay("127.0.0.1", s.Port, kFortyEachWay);
    ASSERT_TRUE(relay.Listening());
    MysqlPtr h = Login(relay.Port(), 10, s.DB);
    ASSERT_TRUE(h);
    const std::optional<std::string> relayed = Rows(h.get(), sql);
    ASSERT_TRUE(relayed.has_value()) << mysql_error(h.get());
    EXPECT_EQ(relayed->size(), expected->size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both texts, each over a
    // megabyte.
    EXPECT_TRUE(*relayed == *expected) << "the relayed rows differ from the direct ones";
}

TEST(LoopbackRelay, AfterStopAnsweringAQueryGetsNoReply)
{
    LoopbackRelay relay("127.0.0.1", TestServer().Port);
    ASSERT_TRUE(relay.Listening());
    MysqlPtr h = Login(relay.Port(), /*readTimeout=*/1);
    ASSERT_TRUE(h);
    // A query that succeeds first shows the connection works, so the later failure comes from the
    // silence.
    ASSERT_TRUE(Rows(h.get(), "SELECT 1").has_value()) << mysql_error(h.get());

    relay.StopAnswering();
    const Clock::time_point start = Clock::now();
    const int rc = mysql_real_query(h.get(), "SELECT 1", 8);
    const Clock::duration took = Clock::now() - start;
    EXPECT_NE(rc, 0) << "the query was answered";
    // A closed connection would fail almost at once; a wait of this length shows that the client
    // ran into its 1 s read timeout.
    EXPECT_GE(took, 300ms) << "gave up after " << Ms(took) << " ms";
    EXPECT_LT(took, 10s);
    EXPECT_EQ(mysql_errno(h.get()), static_cast<unsigned>(CR_SERVER_LOST)) << mysql_error(h.get());
}

TEST(LoopbackRelay, AfterStopAnsweringALoginGetsNoGreeting)
{
    LoopbackRelay relay("127.0.0.1", TestServer().Port);
    ASSERT_TRUE(relay.Listening());
    relay.StopAnswering();
    const TestServerInfo s = TestServer();
    // Login() is not used here because it records a test failure when the connection is refused,
    // which is the outcome wanted here.
    MysqlPtr h(mysql_init(nullptr));
    unsigned timeout = 1;
    mysql_options(h.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(h.get(), MYSQL_OPT_READ_TIMEOUT, &timeout);
    const Clock::time_point start = Clock::now();
    const MYSQL* connected = mysql_real_connect(h.get(), "127.0.0.1", s.User.constData(), s.Password.constData(),
                                                nullptr, static_cast<unsigned>(relay.Port()), nullptr, 0);
    const Clock::duration took = Clock::now() - start;
    EXPECT_EQ(connected, nullptr) << "the login went through";
    EXPECT_GE(took, 300ms) << "gave up after " << Ms(took) << " ms";
    EXPECT_LT(took, 10s);
    EXPECT_EQ(relay.Accepted(), 1) << "the relay did not take the connection, so the wait was not the greeting's";
}

TEST(LoopbackRelay, CloseAllDropsTheConnectionsAndLaterOnesAreServed)
{
    LoopbackRelay relay("127.0.0.1", TestServer().Port);
    ASSERT_TRUE(relay.Listening());
    MysqlPtr h = Login(relay.Port(), /*readTimeout=*/5);
    ASSERT_TRUE(h);
    ASSERT_TRUE(Rows(h.get(), "SELECT 1").has_value()) << mysql_error(h.get());

    relay.CloseAll();
    const Clock::time_point start = Clock::now();
    EXPECT_NE(mysql_real_query(h.get(), "SELECT 1", 8), 0) << "the dropped connection still answered";
    const Clock::duration took = Clock::now() - start;
    // The limit lies below the 5 s read timeout given at login, so a drop noticed only through
    // that timeout fails the test.
    EXPECT_LT(took, 3s) << "the drop was noticed only after " << Ms(took) << " ms, like a read timeout";
    // Which error comes depends on whether the client notices the drop while sending the statement
    // or while waiting for its reply.
    EXPECT_TRUE(mysql_errno(h.get()) == CR_SERVER_LOST || mysql_errno(h.get()) == CR_SERVER_GONE_ERROR)
        << mysql_errno(h.get()) << " " << mysql_error(h.get());

    MysqlPtr again = Login(relay.Port());
    ASSERT_TRUE(again);
    EXPECT_TRUE(Rows(again.get(), "SELECT 1").has_value()) << mysql_error(again.get());
    EXPECT_EQ(relay.Accepted(), 2);
}

TEST(LoopbackRelay, ItsEndClosesEverySocketPromptly)
{
    // Held by pointer so that the relay can be destroyed in mid-test while both clients' sockets
    // are still open to be examined.
    auto relay = std::make_unique<LoopbackRelay>("127.0.0.1", TestServer().Port, kFortyEachWay);
    ASSERT_TRUE(relay->Listening());
    MysqlPtr h = Login(relay->Port(), /*readTimeout=*/5);
    ASSERT_TRUE(h);
    relay->StopAnswering();
    UniqueFd silent = ConnectTo(relay->Port()); // held without a server behind it
    ASSERT_TRUE(silent.Valid());

    const Clock::time_point start = Clock::now();
    relay.reset();
    EXPECT_LT(Clock::now() - start, 1s) << "the relay took " << Ms(Clock::now() - start) << " ms to end";

    // A client still in the listening queue is reset rather than closed; either way it is gone.
    pollfd p{silent.Get(), POLLIN, 0};
    // poll returns 1 for an end of stream and for a reset alike, so the recv below has an outcome
    // to report and does not block.
    ASSERT_EQ(::poll(&p, 1, 2000), 1) << "the held client was not closed";
    char byte = 0;
    const ssize_t n = ::recv(silent.Get(), &byte, 1, 0);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << "recv gave " << n << ", errno " << errno;
    EXPECT_NE(mysql_real_query(h.get(), "SELECT 1", 8), 0) << "the relayed connection still answered";
}

TEST(LoopbackRelay, TakesLoopbackTargetsOnly)
{
    EXPECT_FALSE(LoopbackRelay("192.0.2.1", 3306).Listening());
    EXPECT_FALSE(LoopbackRelay("example.invalid", 3306).Listening());
    // The host is a loopback one here, so it is port 0 that gets the target refused.
    EXPECT_FALSE(LoopbackRelay("127.0.0.1", 0).Listening());
    EXPECT_TRUE(LoopbackRelay("localhost", 3306).Listening());
    EXPECT_TRUE(LoopbackRelay("::1", 3306).Listening());
    EXPECT_TRUE(LoopbackRelay("127.0.0.2", 3306).Listening());
}
