/*
 * Runs posted jobs one after another, in posting order, on a single background thread that the
 * first Post starts. Post and Run share a queue under one mutex. Drain compares two running counts
 * to learn when the jobs posted before it have finished.
 */
#include "db/DiskWork.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

class Worker {
public:
    ~Worker()
    {
        {
            std::lock_guard lock(fMutex);
            // Jobs still queued run before the join returns, since Run leaves only on an empty
            // queue.
            fEnding = true;
        }
        fWake.notify_all();
        if (fThread.joinable())
            fThread.join();
    }

    void Post(std::function<void()> job)
    {
        {
            std::lock_guard lock(fMutex);
            fJobs.push_back(std::move(job));
            ++fPosted;
            if (!fThread.joinable())
                fThread = std::thread([this] { Run(); });
        }
        fWake.notify_all();
    }

    void Drain()
    {
        std::unique_lock lock(fMutex);
        // Fixed on entry, so later posts don't prolong the wait: with 5 posted and 3 done, it ends
        // at 5.
        const unsigned long long target = fPosted;
        fWake.wait(lock, [&] { return fDone >= target; });
    }

private:
    void Run()
    {
        std::unique_lock lock(fMutex);
        for (;;) {
            fWake.wait(lock, [&] { return fEnding || !fJobs.empty(); });
            if (fJobs.empty())
                return; // ending, and nothing left to do
            std::function<void()> job = std::move(fJobs.front());
            fJobs.pop_front();
            // Unlocked so that a job can itself Post. A job must not call Drain, which would wait
            // for that same job to end.
            lock.unlock();
            job();
            lock.lock();
            ++fDone;
            fWake.notify_all();
        }
    }

    std::mutex fMutex;
    std::condition_variable fWake;
    std::deque<std::function<void()>> fJobs;
    unsigned long long fPosted = 0, fDone = 0;
    bool fEnding = false;
    std::thread fThread;
};

Worker& TheWorker()
{
    static Worker worker;
    return worker;
}

} // namespace

namespace DiskWork {

void Post(std::function<void()> job)
{
    TheWorker().Post(std::move(job));
}

void Drain()
{
    TheWorker().Drain();
}

} // namespace DiskWork
