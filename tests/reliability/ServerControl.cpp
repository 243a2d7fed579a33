/*
 * Takes the test server's process down with signals and brings it back with a shell script. Kill
 * and Stop work alike: they check that the pid is the expected process, send the signal, then poll
 * /proc until the effect shows. EnsureRunning looks at the process state in a loop and resumes,
 * restarts or waits until a client login succeeds. Server details are asked of TestServer() when
 * needed, as the pid changes with a restart.
 */
#include "ServerControl.h"

#include "db/Handles.h"
#include "support/TestServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <functional>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ServerControl {

namespace {

constexpr int kDeathWaitMs = 20000;

// Field 3 of /proc/PID/stat, read after the last ')' because the command name may hold spaces.
char ProcessState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // With "42 (a) b) S 1" the last ')' is followed by a blank and then S, so the state sits two
    // bytes on.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return 0;
    return line[close + 2];
}

// Our mariadbd, not some process that took over a stale pid.
bool IsOurServer(qint64 pid, const QString& stateDir)
{
    QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmd.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = cmd.readAll().replace('\0', ' ');
    // An empty directory would be found in any command line, so it is refused; the directory is
    // what tells this server from another mariadbd on the machine.
    return line.contains("mariadbd") && !stateDir.isEmpty() && line.contains(QFile::encodeName(stateDir));
}

// A zombie has already exited and only waits to be reaped, so it counts as Gone, as does a pid
// whose stat cannot be read. Sleeping states such as S and D fall to Running.
State StateOf(qint64 pid)
{
    switch (ProcessState(pid)) {
    case 0:
    case 'Z':
    case 'X':
    case 'x':
        return State::Gone;
    case 'T':
    case 't':
        return State::Stopped;
    default:
        return State::Running;
    }
}

// The condition is tried before the clock is looked at, so it runs at least once.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

} // namespace

qint64 Pid()
{
    return TestServer().Pid;
}

State Current()
{
    return StateOf(Pid());
}

bool PortAccepts()
{
    const int port = TestServer().Port;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes the handshake for a listening socket, so a server held by SIGSTOP can
    // still count as accepting.
    const bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

void Kill()
{
    const TestServerInfo s = TestServer();
    ASSERT_TRUE(IsOurServer(s.Pid, s.StateDir)) << "pid " << s.Pid << " is not the test server";
    ASSERT_EQ(::kill(static_cast<pid_t>(s.Pid), SIGKILL), 0);
    ASSERT_TRUE(WaitFor([&] { return StateOf(s.Pid) == State::Gone && !PortAccepts(); }, kDeathWaitMs))
        << "the server did not die";
}

void Stop()
{
    const TestServerInfo s = TestServer();
    ASSERT_TRUE(IsOurServer(s.Pid, s.StateDir)) << "pid " << s.Pid << " is not the test server";
    ASSERT_EQ(::kill(static_cast<pid_t>(s.Pid), SIGSTOP), 0);
    // kill can return before the stop shows in /proc, hence the wait.
    ASSERT_TRUE(WaitFor([&] { return StateOf(s.Pid) == State::Stopped; }, kDeathWaitMs)) << "the server did not stop";
}

bool IsOurServer(qint64 pid)
{
    return IsOurServer(pid, TestServer().StateDir);
}

void SignalFromAnyThread(qint64 pid, int signal)
{
    ::kill(static_cast<pid_t>(pid), signal);
}

void Restart()
{
    const TestServerInfo s = TestServer();
    ASSERT_FALSE(s.StateDir.isEmpty());
    QProcess script;
    // Error output joins standard output, so the readAll below shows both when the script fails.
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"),
                 {QStringLiteral(ORVANTIS_TEST_SERVER_SCRIPTS "/restart.sh"), s.StateDir});
    ASSERT_TRUE(script.waitForStarted(10000));
    ASSERT_TRUE(script.waitForFinished(120000)) << "restart.sh did not finish";
    ASSERT_EQ(script.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(script.exitCode(), 0) << script.readAll().toStdString();
    ASSERT_EQ(Current(), State::Running);
    ASSERT_TRUE(PortAccepts());
}

// True when the server takes a real client login (a port that accepts may belong to a server
// that is still starting or already dying).
static bool Answers()
{
    const TestServerInfo s = TestServer();
    MysqlPtr h(mysql_init(nullptr));
    unsigned int timeout = 2;
    mysql_options(h.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    return mysql_real_connect(h.get(), s.Host.constData(), s.User.constData(), s.Password.constData(), nullptr,
                              static_cast<unsigned>(s.Port), nullptr, 0) != nullptr;
}

void EnsureRunning()
{
    QElapsedTimer clock;
    clock.start();
    // The time is checked only between rounds; a Restart begun at 59 s runs to its own limits.
    while (clock.elapsed() < 60000) {
        const TestServerInfo s = TestServer();
        const State state = StateOf(s.Pid);
        if (state == State::Stopped && IsOurServer(s.Pid, s.StateDir)) {
            ::kill(static_cast<pid_t>(s.Pid), SIGCONT);
        } else if (state == State::Running && Answers()) {
            return;
        } else if (state == State::Gone) {
            Restart();
            // A failed ASSERT inside Restart only returns from Restart, so the loop has to look
            // for it or it would start the script again.
            if (::testing::Test::HasFatalFailure())
                return;
            continue;
        }
        // Running but not answering: a killed server still on its way out, or one still
        // starting. Its death or its answer comes within moments.
        QThread::msleep(50);
    }
    ADD_FAILURE() << "the test server did not come back within 60 s";
}

} // namespace ServerControl
