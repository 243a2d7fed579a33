#pragma once
// Waiting in the bench as the program waits in its own event loop: woken by the next event, not
// on a clock. QTest::qWait and qWaitFor sleep up to 10 ms between their passes, blind to events,
// and a gap meter running beside them measures those sleeps as the program's.

#include "support/FrameAccess.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

// Runs the event loop until `done` holds or `ms` have passed; whether `done` held. `done` is
// looked at each time the loop has run every event it had and is about to sleep: what it looks
// at changes only in this thread's events, and no timer of its own wakes the thread meanwhile.
template <class Done>
bool RunLoopUntil(Done done, int ms)
{
    bool met = done();
    if (met)
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    const QMetaObject::Connection check =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
            if (!met && done()) {
                met = true;
                loop.quit();
            }
        });
    deadline.start(ms);
    loop.exec();
    QObject::disconnect(check);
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
