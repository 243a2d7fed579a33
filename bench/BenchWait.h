#pragma once
// Waiting in the bench as the program waits in its own event loop: woken by the next event, not
// on a clock. QTest::qWait and qWaitFor sleep up to 10 ms between their passes, blind to events,
// and a gap meter running beside them measures those sleeps as the program's.

#include "support/FrameAccess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

// Runs the event loop until `done` holds (looked at every millisecond) or `ms` have passed;
// whether `done` held. Deferred deletes run on the way, as they would in qWaitFor.
template <class Done>
bool RunLoopUntil(Done done, int ms)
{
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    bool met = done();
    if (met)
        return true;
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        met = done();
        if (met || deadline.hasExpired())
            loop.quit();
    });
    check.start();
    loop.exec();
    return met;
}

// Runs the event loop for `ms`.
inline void RunLoopFor(int ms)
{
    RunLoopUntil([] { return false; }, ms);
}

// Until no call of the frame's connection is under way and every result has its last row in
// its window, the state holding after one more pass too; false after `ms`.
inline bool RunLoopUntilCommandsEnd(int ms)
{
    auto ended = [] {
        const DMySQL* m = FrameConnection();
        return !(m && m->Busy()) && ResultArrival::Count() == 0;
    };
    const QDeadlineTimer deadline(ms);
    while (RunLoopUntil(ended, int(std::max<qint64>(0, deadline.remainingTime())))) {
        QCoreApplication::processEvents();
        if (ended())
            return true;
    }
    return false;
}
