#pragma once
// Work over a result window's rows on a thread of its own (a sort, a search), so that the
// window, the others and the frame stay usable however many rows there are. The work is given a
// stop flag to look at often and a percentage to keep up to date; its end comes back to the UI
// thread as Finished(), in an event pass of its own. Esc stops every job (StopAll); the owner
// frees a job to stop it, which waits for the thread's next look at the flag.

#include <QObject>

#include <atomic>
#include <functional>
#include <thread>

class GridJob : public QObject {
    Q_OBJECT

public:
    using Work = std::function<void(const std::atomic<bool>& stop, std::atomic<int>& percent)>;
    // Starts `work` at once. What it finds it keeps where its owner reads it after Finished().
    explicit GridJob(Work work, QObject* parent = nullptr);
    ~GridJob() override;
    GridJob(const GridJob&) = delete;
    GridJob& operator=(const GridJob&) = delete;

    void Stop() { fStop.store(true, std::memory_order_relaxed); }
    bool Stopped() const { return fStop.load(std::memory_order_relaxed); }
    int Percent() const { return fPercent.load(std::memory_order_relaxed); }

    // Jobs under way in the program, and Esc's way of stopping them all.
    static int Running();
    static void StopAll();

signals:
    // The work has returned (done or stopped); sent once, on the UI thread.
    void Finished();

private:
    std::atomic<bool> fStop{false};
    std::atomic<int> fPercent{0};
    std::thread fThread;
};
