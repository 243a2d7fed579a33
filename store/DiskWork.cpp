#include "store/DiskWork.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

class Worker {
public:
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
        const unsigned long long target = fPosted;
        fWake.wait(lock, [&] { return fDone >= target; });
    }

private:
    void Run()
    {
        std::unique_lock lock(fMutex);
        for (;;) {
            fWake.wait(lock, [&] { return !fJobs.empty(); });
            std::function<void()> job = std::move(fJobs.front());
            fJobs.pop_front();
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
    std::thread fThread;
};

// Never destroyed: a store freed by another static's destructor at exit still posts its file's
// closing here. The thread waits for work when the process ends; the files have no names.
Worker& TheWorker()
{
    static Worker& worker = *new Worker;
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
