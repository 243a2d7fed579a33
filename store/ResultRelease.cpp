#include "store/ResultRelease.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <deque>
#include <malloc.h>
#include <memory>
#include <utility>

namespace {

// Small enough that the system takes it back well inside one event pass (bench/README.md).
constexpr std::size_t kBytesPerPass = std::size_t(32) << 20;

std::deque<ResultCells>& Waiting()
{
    static std::deque<ResultCells> waiting;
    return waiting;
}

bool gScheduled = false;

void Step()
{
    gScheduled = false;
    std::deque<ResultCells>& waiting = Waiting();
    if (!waiting.empty() && waiting.front().ReleaseSome(kBytesPerPass)) {
        waiting.pop_front();
        // The window that held the rows is gone by now, and with it its row header's list, some
        // bytes a row in the heap: the allocator keeps such freed space for later use unless
        // told to give it back, and the program would stay as big as with the window open.
        if (waiting.empty())
            malloc_trim(0);
    }
    if (!waiting.empty() && QCoreApplication::instance()) {
        gScheduled = true;
        QTimer::singleShot(0, QCoreApplication::instance(), &Step);
    }
}

} // namespace

namespace ResultRelease {

void Later(ResultCells&& cells)
{
    ResultCells taken = std::move(cells);
    cells = ResultCells(); // left empty whatever a move leaves behind
    QCoreApplication* app = QCoreApplication::instance();
    if (taken.HeldBytes() <= kBytesPerPass || !app)
        return; // freed here, at once
    // A result's last owner may be the connection's thread (a call the UI gave up on): the queue
    // belongs to the UI thread, so the rows are handed over to it.
    if (QThread::currentThread() != app->thread()) {
        auto handed = std::make_shared<ResultCells>(std::move(taken));
        QMetaObject::invokeMethod(app, [handed] { Later(std::move(*handed)); }, Qt::QueuedConnection);
        return;
    }
    Waiting().push_back(std::move(taken));
    if (!gScheduled) {
        gScheduled = true;
        QTimer::singleShot(0, QCoreApplication::instance(), &Step);
    }
}

std::size_t Pending()
{
    return Waiting().size();
}

void Drain()
{
    Waiting().clear();
}

} // namespace ResultRelease
