#include "ui/result/CsvSave.h"

#include "store/ResultCells.h"
#include "platform/CsvWriter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>

namespace {

// Raised on the save's thread, between rows or pieces of a cell, once Stop() has been asked.
struct SaveStopped {};

// How often, in rows, the thread says how far it is and looks for a stop: often enough that a
// stop takes effect at once, seldom enough to cost nothing beside the rows themselves.
constexpr std::int32_t kRowsPerLook = 1024;
// A line this big is counted in the progress as soon as it is written, not only every kRowsPerLook.
constexpr std::int64_t kBigLineBytes = std::int64_t(1) << 20;

// The saves of this program, for Esc; touched on the UI thread only.
std::vector<CsvSave*>& Saves()
{
    static std::vector<CsvSave*> saves;
    return saves;
}

// The bytes of a row's cells, as the store counts them.
std::int64_t RowBytes(const ResultCells::RowView& row, std::int32_t columns)
{
    std::int64_t bytes = 0;
    for (std::int32_t c = 0; c < columns; ++c)
        bytes += row.Size(c);
    return bytes;
}

} // namespace

// Takes the thread's last event on the UI thread. The coroutine it resumes may free the save,
// and the save its waker, while the event is still being delivered: the waker then goes once
// the delivery is over.
class CsvSave::Waker : public QObject {
public:
    explicit Waker(CsvSave* save) : fSave(save) {}
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        fDelivering = true;
        // Done() is read before anything the thread wrote: it is what makes that readable here
        // (the event itself travels through the toolkit's queue, which the thread checker of the
        // tests cannot see).
        if (fSave && fSave->Done())
            fSave->ResumeWaiter(false);
        fDelivering = false;
        if (!fSave)
            deleteLater();
        return true;
    }
    // The save is going: freed now, or after the delivery under way.
    void Leave()
    {
        fSave = nullptr;
        if (!fDelivering)
            delete this;
    }

private:
    CsvSave* fSave;
    bool fDelivering = false;
};

CsvSave::CsvSave(Source source, const QString& fileName) : fSource(std::move(source)), fWaker(new Waker(this))
{
    Saves().push_back(this);
    // The event is made here and only passed on by the thread: the toolkit's queue takes it back
    // to the UI thread, whose wait then wakes; whether the save has ended is read from fDone.
    auto wake = std::make_unique<QEvent>(QEvent::User);
    fThread = std::thread([this, fileName, wake = std::move(wake)]() mutable {
        Work(fileName);
        {
            std::lock_guard<std::mutex> guard(fDoneLock);
            fDone.store(true, std::memory_order_release);
        }
        fEnded.notify_all();
        QCoreApplication::postEvent(fWaker, wake.release());
    });
}

CsvSave::~CsvSave()
{
    Stop();
    if (fThread.joinable())
        fThread.join();
    fWaker->Leave();
    ResumeWaiter(true);
    std::vector<CsvSave*>& saves = Saves();
    saves.erase(std::remove(saves.begin(), saves.end(), this), saves.end());
}

void CsvSave::Stop()
{
    fStop.store(true, std::memory_order_relaxed);
}

bool CsvSave::Done() const
{
    return fDone.load(std::memory_order_acquire);
}

bool CsvSave::WaitFor(std::chrono::milliseconds time)
{
    std::unique_lock<std::mutex> guard(fDoneLock);
    return fEnded.wait_for(guard, time, [this] { return Done(); });
}

CsvSave::End CsvSave::Ended()
{
    return End(*this);
}

void CsvSave::ResumeWaiter(bool gone)
{
    // Nothing of the save is touched once the coroutine goes on: it may free it.
    if (End* waiter = std::exchange(fWaiter, nullptr)) {
        waiter->fGone = gone;
        waiter->fWaiting.resume();
    }
}

std::int64_t CsvSave::RowsWritten() const
{
    return fRows.load(std::memory_order_relaxed);
}

int CsvSave::Percent() const
{
    return fPercent.load(std::memory_order_relaxed);
}

bool CsvSave::Written() const
{
    if (fError)
        std::rethrow_exception(fError);
    return fWritten;
}

int CsvSave::Running()
{
    return static_cast<int>(std::count_if(Saves().begin(), Saves().end(), [](const CsvSave* s) { return !s->Done(); }));
}

void CsvSave::StopAll()
{
    for (CsvSave* save : Saves())
        save->Stop();
}

// Progress weighs the cells' bytes and one unit per line, so that a giant cell moves it while it
// is written, wherever it stands in the file, and rows of empty cells move it too.
void CsvSave::Publish(std::int64_t done)
{
    fPercent.store(std::clamp(static_cast<int>(100.0 * double(done) / double(fAllUnits)), 0, 100),
                   std::memory_order_relaxed);
}

void CsvSave::Work(const QString& fileName)
{
    try {
        const ResultCells& cells = *fSource.Cells;
        const std::int32_t columnCount = cells.Columns();
        std::int64_t done = 0;   // the lines written whole: their cells' bytes and one per line
        std::int64_t inLine = 0; // bytes of the line under way, as its big cells' pieces are written
        std::int64_t namesBytes = 0;
        for (const QByteArray& name : fSource.Names)
            namesBytes += name.size();
        fAllUnits = std::max<std::int64_t>(
            1, static_cast<std::int64_t>(cells.CellBytes()) + namesBytes + std::int64_t(fSource.Rows) + 1);
        CsvWriter file(fileName, [&](std::size_t bytes) {
            inLine += static_cast<std::int64_t>(bytes);
            Publish(done + inLine);
            if (fStop.load(std::memory_order_relaxed))
                throw SaveStopped{};
        });
        for (const QByteArray& name : fSource.Names)
            file.SystemCPCell(name);
        file.EndLine();
        done = namesBytes + 1;
        const std::vector<std::int32_t>* rowOrder =
            fSource.RowOrder && fSource.RowOrder->size() == static_cast<std::size_t>(fSource.PlacedRows)
                ? fSource.RowOrder.get()
                : nullptr;
        for (std::int32_t r = 0; r < fSource.Rows; ++r) {
            inLine = 0;
            std::int64_t lineBytes = 0;
            if (r < fSource.PlacedRows) {
                const ResultCells::RowView row = cells.Row(rowOrder ? (*rowOrder)[static_cast<std::size_t>(r)] : r);
                lineBytes = RowBytes(row, columnCount);
                // The store knows which cells hold only the signs of numbers and dates.
                for (std::int32_t c : fSource.Order) {
                    if (row.OnlyNumberSigns(c))
                        file.PlainCell(row.Cell(c));
                    else if (fSource.Utf8)
                        file.Utf8Cell(row.Cell(c));
                    else
                        file.SystemCPCell(row.Cell(c));
                }
            } else {
                for (std::size_t c = 0; c < fSource.Order.size(); ++c)
                    file.SystemCPCell(QByteArrayView());
            }
            file.EndLine();
            done += lineBytes + 1;
            if ((r + 1) % kRowsPerLook == 0 || lineBytes > kBigLineBytes) {
                fRows.store(r + 1, std::memory_order_relaxed);
                if (!rowOrder)
                    cells.ReadThrough(r + 1 - kRowsPerLook, r + 1);
                Publish(done);
                if (fStop.load(std::memory_order_relaxed))
                    throw SaveStopped{};
            }
        }
        if (fStop.load(std::memory_order_relaxed))
            throw SaveStopped{};
        file.Close();
        fRows.store(fSource.Rows, std::memory_order_relaxed);
        fPercent.store(100, std::memory_order_relaxed);
        fWritten = true;
    } catch (const SaveStopped&) {
        fWritten = false; // the writer's file went with it, unnamed or removed
    } catch (...) {
        fError = std::current_exception();
    }
}
