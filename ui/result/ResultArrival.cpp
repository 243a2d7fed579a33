#include "ui/result/ResultArrival.h"

#include "ui/result/ChildUnit.h"
#include "ui/result/ResultGridModel.h"

#include <algorithm>

namespace {

// Giving the view its rows costs time per row (it keeps state per row): a slice this big takes
// a few milliseconds.
constexpr std::int32_t kRowsPerSlice = 131072;
// How often the published count is looked at; it costs one atomic read.
constexpr int kLookEveryMs = 15;
// While rows arrive: at least this long between two slices, and more for a big grid.
constexpr qint64 kMinGrowthMs = 45;
constexpr qint64 kMaxGrowthMs = 400;
constexpr std::int32_t kRowsPerGrowthMs = 25000;

int gCount = 0;

} // namespace

ResultArrival::ResultArrival(TChildForm* window) : QObject(window), fWindow(window)
{
    fTimer.setInterval(kLookEveryMs);
    connect(&fTimer, &QTimer::timeout, this, [this] { Step(); });
}

ResultArrival::~ResultArrival()
{
    if (fRunning)
        --gCount;
}

int ResultArrival::Count()
{
    return gCount;
}

void ResultArrival::Start()
{
    if (!fRunning) {
        fRunning = true;
        ++gCount;
    }
    fSinceGrowth.invalidate();
    Step();
    if (fRunning)
        fTimer.start();
}

void ResultArrival::LookNow()
{
    if (fRunning)
        Step();
}

qint64 ResultArrival::GrowthIntervalMs() const
{
    return std::clamp<qint64>(fWindow->Model()->GridRows() / kRowsPerGrowthMs, kMinGrowthMs, kMaxGrowthMs);
}

void ResultArrival::Step()
{
    ResultGridModel* model = fWindow->Model();
    // Read first: once it is set, the published count is the final one.
    const bool complete = model->Complete();
    const std::int32_t published = model->Cells().Rows();
    const std::int32_t inGrid = model->GridRows();
    const bool due = complete || !fSinceGrowth.isValid() || fSinceGrowth.elapsed() >= GrowthIntervalMs();
    if (inGrid < published && due) {
        const std::int32_t end = published - inGrid > kRowsPerSlice ? inGrid + kRowsPerSlice : published;
        model->GrowGridRows(end);
        fSinceGrowth.start();
        if (!fWidthsFitted && (end >= TChildForm::kRowsMeasured || (complete && end == published))) {
            fWidthsFitted = true;
            fWindow->RefitColumnWidths();
        }
    }
    // A result whose rows failed is no result: its window goes, and the error's box says why.
    if (complete && model->Failed()) {
        fTimer.stop();
        fRunning = false;
        --gCount;
        fWindow->close();
        return;
    }
    const bool done = complete && model->GridRows() == published;
    fWindow->ShowArrived(!done);
    if (!done) {
        // Once complete the rest goes in slice after slice, with an event pass between them.
        if (complete && fTimer.interval() != 0)
            fTimer.setInterval(0);
        return;
    }
    fTimer.stop();
    fRunning = false;
    --gCount;
}
