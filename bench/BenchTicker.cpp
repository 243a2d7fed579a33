// The idle reference: a bare Qt program doing nothing but ticking the gap meter's 1 ms timer,
// run beside a measurement and stopped when its standard input closes. Its longest gap between
// two ticks is what the machine's scheduler took from a process that asks for no work at all;
// printed beside the program's own gaps, it tells a reader which part of those is the program's.
#include "BenchChild.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>

int RunTicker()
{
    double longest = 0, longestCpu = 0;
    QElapsedTimer since;
    timespec cpu{};
    auto cpuMs = [&cpu] {
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        return double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6;
    };
    double lastCpu = cpuMs();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (since.isValid())
            longest = std::max(longest, since.nsecsElapsed() / 1e6);
        const double now = cpuMs();
        longestCpu = std::max(longestCpu, now - lastCpu);
        lastCpu = now;
        since.restart();
    });
    tick.start();
    // Ends when the bench closes the pipe on its standard input.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::exit(0);
    });
    const int rc = QCoreApplication::exec();
    std::printf("RESULT gap_ms=%.3f cpu_ms=%.3f\n", longest, longestCpu);
    std::fflush(stdout);
    return rc;
}
