#pragma once
// A result window's CSV file, written on a thread of its own, so that no result, however big,
// holds the program up: windows repaint, move and scroll, other commands run, and Esc stops it.
// What the thread reads is fixed when the save starts: the window's store of cells, which nobody
// writes once the window has it, how many of its rows the grid shows, and the columns in their
// order on screen with their names. The store must outlive the save, so its owner ends the save
// first: the destructor stops the thread and waits for it, which takes at most one row or one
// piece of a big cell. A save that is stopped or fails leaves the target as it was, and nothing
// beside it.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;
class ResultCells;

class CsvSave {
public:
    struct Source {
        const ResultCells* Cells = nullptr;
        std::int32_t Rows = 0;      // the grid's result rows
        std::int32_t PlacedRows = 0; // the first rows, which show their cells; the rest are written empty
        std::vector<std::int32_t> Order; // the store's column for each column of the file
        std::vector<QByteArray> Names;   // the names row in the file's order, in the system code page
        bool Utf8 = false;               // the cells are UTF-8, else already in the system code page
        // The store's row for each line of the file, as the grid shows them; none: the same.
        std::shared_ptr<const std::vector<std::int32_t>> RowOrder;
    };

    // Starts writing `fileName` and returns at once. The thread posts an event to the UI thread
    // once it has ended, which resumes a coroutine awaiting Ended().
    CsvSave(Source source, const QString& fileName);
    ~CsvSave();
    CsvSave(const CsvSave&) = delete;
    CsvSave& operator=(const CsvSave&) = delete;

    // The thread stops at its next row or piece of a cell, and the target stays as it was.
    void Stop();
    bool Done() const;
    // Blocks at most `time` for the save to end; true once it has.
    bool WaitFor(std::chrono::milliseconds time);
    // What a coroutine on the UI thread co_awaits for the save's end, without blocking: true once
    // it has ended, false when the save was freed first (its owner is going: the coroutine must
    // touch nothing of it then). One awaiter at a time.
    class End;
    End Ended();
    // Result rows written so far, and how far the save is, 0 to 100, by the file's lines (and the
    // bytes of a line with big cells).
    std::int64_t RowsWritten() const;
    int Percent() const;
    // Once Done(): true when the file has taken the target's place, false when the save was
    // stopped before; raises the I/O error that ended it.
    bool Written() const;

    // Saves under way in the program, and Esc's way of stopping them all.
    static int Running();
    static void StopAll();

private:
    class Waker;
    void Work(const QString& fileName);
    // On the UI thread: hands the end to the coroutine awaiting it, if any.
    void ResumeWaiter(bool gone);
    End* fWaiter = nullptr;
    void Publish(std::int64_t done);

    Source fSource;
    std::atomic<bool> fStop{false};
    std::atomic<bool> fDone{false};
    std::mutex fDoneLock; // with fEnded, for WaitFor()
    std::condition_variable fEnded;
    std::atomic<std::int64_t> fRows{0};
    std::atomic<int> fPercent{0};
    std::int64_t fAllUnits = 1; // the save thread's own: what Publish counts against
    bool fWritten = false;           // read once fDone is seen
    std::exception_ptr fError;       // likewise
    Waker* fWaker; // lives on the UI thread; the thread's last event goes to it
    std::thread fThread;
};

class CsvSave::End {
public:
    explicit End(CsvSave& save) : fSave(&save) {}
    bool await_ready() const noexcept { return fSave->Done(); }
    void await_suspend(std::coroutine_handle<> waiting) noexcept
    {
        fWaiting = waiting;
        fSave->fWaiter = this;
    }
    bool await_resume() const noexcept { return !fGone; }

private:
    friend class CsvSave;
    CsvSave* fSave;
    std::coroutine_handle<> fWaiting;
    bool fGone = false;
};
