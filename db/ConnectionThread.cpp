#include "db/ConnectionThread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <sys/socket.h>

namespace {

// Threads that have not ended yet, program-wide, so the program can wait for them at exit. Never
// destroyed: a thread left behind in the network may still end while the program's statics go.
struct LiveThreads {
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
};
LiveThreads& Live()
{
    static auto* live = new LiveThreads;
    return *live;
}

std::once_flag gLibraryReady;

} // namespace

struct ConnectionThread::Shared {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool leaving = false;
    int socket = -1; // guarded by `lock`: never shut down after the thread closed it
};

std::shared_ptr<ConnectionThread> ConnectionThread::Start()
{
    // The library sets itself up on first use, which is not safe from two threads at once.
    std::call_once(gLibraryReady, [] { mysql_library_init(0, nullptr, nullptr); });
    auto shared = std::make_shared<Shared>();
    {
        std::lock_guard<std::mutex> guard(Live().lock);
        ++Live().count;
    }
    // Detached: a thread left behind in a call that never returns must not hold up its owner.
    std::thread(&ConnectionThread::Main, shared).detach();
    return std::shared_ptr<ConnectionThread>(new ConnectionThread(std::move(shared)));
}

ConnectionThread::ConnectionThread(std::shared_ptr<Shared> shared) : fShared(std::move(shared)) {}

ConnectionThread::~ConnectionThread()
{
    Leave();
}

void ConnectionThread::Post(Job job)
{
    {
        std::lock_guard<std::mutex> guard(fShared->lock);
        if (fShared->leaving)
            return;
        fShared->jobs.push_back(std::move(job));
    }
    fShared->wake.notify_one();
}

void ConnectionThread::Leave()
{
    {
        std::lock_guard<std::mutex> guard(fShared->lock);
        fShared->leaving = true;
    }
    fShared->wake.notify_one();
}

bool ConnectionThread::Leaving() const
{
    std::lock_guard<std::mutex> guard(fShared->lock);
    return fShared->leaving;
}

void ConnectionThread::ShutdownSocket()
{
    std::lock_guard<std::mutex> guard(fShared->lock);
    if (fShared->socket >= 0)
        ::shutdown(fShared->socket, SHUT_RDWR);
}

void ConnectionThread::SetSocket(int socket)
{
    std::lock_guard<std::mutex> guard(fShared->lock);
    fShared->socket = socket;
}

void ConnectionThread::Main(std::shared_ptr<Shared> shared)
{
    {
        TServerSession session;
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> guard(shared->lock);
                shared->wake.wait(guard, [&] { return shared->leaving || !shared->jobs.empty(); });
                if (shared->leaving)
                    break;
                job = std::move(shared->jobs.front());
                shared->jobs.pop_front();
            }
            try {
                job(session);
            } catch (...) {
                // A job hands its own failures to its caller; nothing may end the thread early.
            }
        }
        {
            std::lock_guard<std::mutex> guard(shared->lock);
            shared->socket = -1;
            shared->jobs.clear();
        }
        // The handle is closed here, on the thread that owns it, after the result it may still hold.
        session.Unread.reset();
        session.Handle.reset();
        mysql_thread_end();
    }
    shared.reset();
    LiveThreads& live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    --live.count;
    live.changed.notify_all();
}

bool ConnectionThread::AllEnded(int ms)
{
    LiveThreads& live = Live();
    std::unique_lock<std::mutex> guard(live.lock);
    return live.changed.wait_for(guard, std::chrono::milliseconds(ms), [&] { return live.count == 0; });
}
