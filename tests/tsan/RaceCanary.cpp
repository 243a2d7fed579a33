// A race of our own that the ThreadSanitizer run must report with tests/tsan.supp in force: a
// QThread writes a plain int while a timer slot on the main thread reads it, each reached through
// the toolkit (its thread start, its event dispatch), with nothing between them that orders the
// two. An entry that hid this would hide the program's own races too.
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

int gShared = 0;                    // the raced value: no lock, no atomic
std::atomic<bool> gStop{false};     // relaxed only: orders nothing

void Write()
{
    for (int i = 0; i < 2000 && !gStop.load(std::memory_order_relaxed); ++i) {
        gShared = i;
        QThread::usleep(500);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::unique_ptr<QThread> writer(QThread::create(Write));
    writer->start();
    int seen = 0;
    QTimer::singleShot(50, &app, [&] {
        seen = gShared;
        gStop.store(true, std::memory_order_relaxed);
        QCoreApplication::quit();
    });
    QTimer::singleShot(10000, &app, &QCoreApplication::quit);
    app.exec();
    writer->wait();
    std::printf("read %d without the sanitizer noticing\n", seen);
    return 0;
}
