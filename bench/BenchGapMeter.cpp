/*
 * Each tick charges the time since the previous one to the states sampled at both ends, keeping
 * the worst wall-clock and thread-processor figures. Arm() sets the baselines and must come first,
 * on the ticking thread, whose processor clock is read. It leaves earlier maxima standing, so a
 * fresh measurement needs a fresh meter.
 */
#include "BenchGapMeter.h"
#include "support/FrameAccess.h"

#include "db/DMySQL.h"
#include "ui/MainUnit.h"
#include "ui/result/ResultArrival.h"

#include <algorithm>
#include <ctime>

namespace {

double Ms(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace

GapMeter::GapMeter(bool ticking)
{
    fTimer.setTimerType(Qt::PreciseTimer);
    fTimer.setInterval(1);
    QObject::connect(&fTimer, &QTimer::timeout, [this] { Tick(); });
    if (ticking)
        fTimer.start();
}

void GapMeter::Arm()
{
    fArmed = true;
    fLast.start();
    fSinceOk.start();
    fLastCpu = ThreadCpuMs();
    fWhere = Where();
}

void GapMeter::Finish()
{
    Tick();
    fArmed = false;
}

double GapMeter::SinceOkMs() const
{
    return Ms(fSinceOk);
}

void GapMeter::Tick()
{
    if (fArmed) {
        const double gap = Ms(fLast);
        const int where = Where();
        if (gap > fMax) {
            fMax = gap;
            fFrom = fWhere;
            fTo = where;
            // When the gap began: 30 ms closed at 130 ms after OK gives 100.
            fAt = Ms(fSinceOk) - gap;
        }
        const double cpu = ThreadCpuMs();
        // A gap from 3 to 5 fails this test but still counts in fMax.
        const bool busy = fWhere >= 1 && fWhere <= 4 && where >= 1 && where <= 4;
        if (busy && gap > fMaxBusy) {
            fMaxBusy = gap;
            fBusyAt = Ms(fSinceOk) - gap;
        }
        if (busy)
            fMaxBusyCpu = std::max(fMaxBusyCpu, cpu - fLastCpu);
        fMaxCpu = std::max(fMaxCpu, cpu - fLastCpu);
        fLastCpu = cpu;
        // The last pass below 5 overwrites earlier ones; fInWindow keeps its first value.
        if (where < 5)
            fBeforeWindow = Ms(fSinceOk);
        else if (fInWindow < 0)
            fInWindow = Ms(fSinceOk);
        fWhere = where;
        fLast.restart();
    }
    if (OnTick)
        OnTick();
}

int GapMeter::Where()
{
    DMySQL* m = MainForm ? FrameConnection() : nullptr;
    // Tested first, so a busy connection's phase wins even with a result window open.
    if (m && m->Busy())
        return static_cast<int>(m->Phase());
    if (ResultArrival::Count() > 0)
        return 5;
    return MainForm && ActiveResultWindow() ? 6 : 0;
}
