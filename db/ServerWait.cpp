#include "db/ServerWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>

namespace {

constexpr qint64 kEventPassIntervalNs = 10'000'000;

// The events of `status` that the socket has now, without waiting.
int ReadyNow(int fd, int status)
{
    pollfd p{};
    p.fd = fd;
    if (status & MYSQL_WAIT_READ)
        p.events |= POLLIN;
    if (status & MYSQL_WAIT_WRITE)
        p.events |= POLLOUT;
    if (status & MYSQL_WAIT_EXCEPT)
        p.events |= POLLPRI;
    if (p.events == 0 || ::poll(&p, 1, 0) <= 0)
        return 0;
    int ready = 0;
    // A closed or failed socket counts as ready: the library's own read or write then reports it.
    if (p.revents & (POLLIN | POLLHUP | POLLERR))
        ready |= status & MYSQL_WAIT_READ;
    if (p.revents & (POLLOUT | POLLHUP | POLLERR))
        ready |= status & MYSQL_WAIT_WRITE;
    if (p.revents & POLLPRI)
        ready |= status & MYSQL_WAIT_EXCEPT;
    if (p.revents & POLLNVAL)
        ready |= status & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE);
    return ready;
}

} // namespace

ServerWait::ServerWait()
{
    fSinceEvents.start();
}

void ServerWait::Run(MYSQL* handle, const std::function<int()>& start, const std::function<int(int)>& cont)
{
    int status = start();
    while (status != 0)
        status = cont(WaitFor(handle, status));
}

void ServerWait::Breathe()
{
    if (fSinceEvents.nsecsElapsed() < kEventPassIntervalNs)
        return;
    QCoreApplication::processEvents();
    fSinceEvents.start();
}

void ServerWait::Abandon()
{
    fAbandoned = true;
    if (fLoop)
        fLoop->quit();
}

int ServerWait::WaitFor(MYSQL* handle, int status)
{
    if (fAbandoned)
        return MYSQL_WAIT_TIMEOUT;
    const int fd = static_cast<int>(mysql_get_socket(handle));
    if (fd < 0 && !(status & MYSQL_WAIT_TIMEOUT)) {
        // No socket to watch and no timeout to wait for: nothing could ever wake the wait, so
        // the library is handed the events it asked for and finds out for itself.
        Breathe();
        return fAbandoned ? MYSQL_WAIT_TIMEOUT : status;
    }
    if (fd >= 0) {
        if (const int ready = ReadyNow(fd, status)) {
            Breathe();
            return fAbandoned ? MYSQL_WAIT_TIMEOUT : ready;
        }
    }

    // Nothing to do until the socket, an event or the timeout wakes the thread.
    QEventLoop loop;
    int happened = 0;
    auto wake = [&loop, &happened](int event) {
        happened |= event;
        loop.quit();
    };
    std::unique_ptr<QSocketNotifier> readable, writable, exceptional;
    if (fd >= 0 && (status & MYSQL_WAIT_READ)) {
        readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(readable.get(), &QSocketNotifier::activated, &loop, [wake] { wake(MYSQL_WAIT_READ); });
    }
    if (fd >= 0 && (status & MYSQL_WAIT_WRITE)) {
        writable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        QObject::connect(writable.get(), &QSocketNotifier::activated, &loop, [wake] { wake(MYSQL_WAIT_WRITE); });
    }
    if (fd >= 0 && (status & MYSQL_WAIT_EXCEPT)) {
        exceptional = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Exception);
        QObject::connect(exceptional.get(), &QSocketNotifier::activated, &loop, [wake] { wake(MYSQL_WAIT_EXCEPT); });
    }
    QTimer timeout;
    if (status & MYSQL_WAIT_TIMEOUT) {
        timeout.setSingleShot(true);
        timeout.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timeout, &QTimer::timeout, &loop, [wake] { wake(MYSQL_WAIT_TIMEOUT); });
        timeout.start(static_cast<int>(mysql_get_timeout_value_ms(handle)));
    }
    QEventLoop* outer = fLoop;
    fLoop = &loop;
    loop.exec();
    fLoop = outer;
    fSinceEvents.start();
    if (fAbandoned)
        return MYSQL_WAIT_TIMEOUT;
    if (fd >= 0)
        happened |= ReadyNow(fd, status);
    return happened;
}
