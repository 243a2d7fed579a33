#include "ui/result/GridJob.h"

#include <QMetaObject>

#include <algorithm>
#include <vector>

namespace {

// The jobs of this program, for Esc; touched on the UI thread only.
std::vector<GridJob*>& Jobs()
{
    static std::vector<GridJob*> jobs;
    return jobs;
}

} // namespace

GridJob::GridJob(Work work, QObject* parent) : QObject(parent)
{
    Jobs().push_back(this);
    fThread = std::thread([this, work = std::move(work)] {
        work(fStop, fPercent);
        // Dropped by the toolkit if the job is freed first.
        QMetaObject::invokeMethod(this, [this] { emit Finished(); }, Qt::QueuedConnection);
    });
}

GridJob::~GridJob()
{
    Stop();
    if (fThread.joinable())
        fThread.join();
    auto& jobs = Jobs();
    jobs.erase(std::remove(jobs.begin(), jobs.end(), this), jobs.end());
}

int GridJob::Running()
{
    return static_cast<int>(Jobs().size());
}

void GridJob::StopAll()
{
    for (GridJob* job : Jobs())
        job->Stop();
}
