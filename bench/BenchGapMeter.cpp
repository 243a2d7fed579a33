#include "BenchGapMeter.h"
#include "support/FrameAccess.h"

#include "db/DMySQL.h"
#include "ui/MainUnit.h"
#include "ui/ResultFill.h"

namespace {

double Ms(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

} // namespace

GapMeter::GapMeter()
{
    fTimer.setTimerType(Qt::PreciseTimer);
    fTimer.setInterval(1);
    QObject::connect(&fTimer, &QTimer::timeout, [this] { Tick(); });
    fTimer.start();
}

void GapMeter::Arm()
{
    fArmed = true;
    fLast.start();
    fSinceOk.start();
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
            fAt = Ms(fSinceOk) - gap;
        }
        if (fWhere >= 1 && fWhere <= 4 && where >= 1 && where <= 4 && gap > fMaxBusy)
            fMaxBusy = gap;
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
    if (m && m->Busy())
        return static_cast<int>(m->Phase());
    if (ResultFill::Running() > 0)
        return 5;
    return MainForm && ActiveResultWindow() ? 6 : 0;
}
