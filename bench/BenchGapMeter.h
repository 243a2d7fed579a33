#pragma once
// The event passes, seen through a 1 ms precise timer: a pass that handles timers fires it when
// it is due, so the time between two firings is the gap between passes (to within 1 ms).
// Armed at the editor's OK; Finish() closes the last gap at the command's return.

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

class GapMeter {
public:
    // Without ticking, the meter takes no processor time from what it measures and sees no gaps:
    // for a run that measures time alone.
    explicit GapMeter(bool ticking = true);
    void Arm();
    void Finish();
    double MaxGapMs() const { return fMax; }
    // The most processor time the UI thread itself used between two passes (its thread clock):
    // the program's part of a gap, whatever the scheduler took beside it.
    double MaxCpuMs() const { return fMaxCpu; }
    // The longest gap with the connection busy on both sides of it (the statement and the rows'
    // arrival, before any window).
    double MaxBusyGapMs() const { return fMaxBusy; }
    double BusyGapAtMs() const { return fBusyAt; }
    // The most processor time the UI thread itself used between two passes while the connection
    // was busy (its thread clock): what the program did, apart from what the scheduler took.
    double MaxBusyCpuMs() const { return fMaxBusyCpu; }
    // Where the longest gap began and ended (what the program was doing at the passes on
    // either side of it, see Where()) and when it began, counted from OK.
    int GapFrom() const { return fFrom; }
    int GapTo() const { return fTo; }
    double GapAtMs() const { return fAt; }
    // The last pass before the result window opened and the first after it.
    double LastPassBeforeWindowMs() const { return fBeforeWindow; }
    double FirstPassInWindowMs() const { return fInWindow; }
    double SinceOkMs() const;
    std::function<void()> OnTick;

private:
    void Tick();
    // 0 idle before the window, 1 connecting, 2 statement, 3 rows arriving, 4 closing,
    // 5 the window's fill, 6 after the fill.
    static int Where();

    QTimer fTimer;
    QElapsedTimer fLast, fSinceOk;
    bool fArmed = false;
    double fMax = 0, fMaxCpu = 0, fMaxBusy = 0, fBusyAt = 0, fMaxBusyCpu = 0, fLastCpu = 0, fAt = 0, fBeforeWindow = 0, fInWindow = -1;
    int fFrom = 0, fTo = 0, fWhere = 0;
};
