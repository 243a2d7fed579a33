#include "ui/CsvSave.h"

#include "db/ResultCells.h"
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

// The saves of this program, for Esc; touched on the UI thread only.
std::vector<CsvSave*>& Saves()
{
    static std::vector<CsvSave*> saves;
    return saves;
}

// The bytes of a row's cells: they lie end to end, from the first cell's start to the last's end.
std::int64_t RowBytes(const ResultCells::RowView& row, std::int32_t columns)
{
    if (columns == 0)
        return 0;
    const QByteArrayView first = row.Cell(0);
    const QByteArrayView last = row.Cell(columns - 1);
    if (!first.data() || !last.data())
        return 0;
    return (last.data() + last.size()) - first.data();
}

} // namespace

CsvSave::CsvSave(Source source, const QString& fileName) : fSource(std::move(source)), fWaker(new QObject)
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
        QCoreApplication::postEvent(fWaker.get(), wake.release());
    });
}

CsvSave::~CsvSave()
{
    Stop();
    if (fThread.joinable())
        fThread.join();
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

// Progress is counted in the cells' bytes plus one for each cell, so that a giant cell moves it
// while it is written and rows of empty cells move it too.
std::int64_t CsvSave::TotalUnits() const
{
    const auto columns = static_cast<std::int64_t>(fSource.Order.size());
    std::int64_t units = columns * (std::int64_t(fSource.Rows) + 1);
    for (const QByteArray& name : fSource.Names)
        units += name.size();
    const std::int32_t columnCount = fSource.Cells ? fSource.Cells->Columns() : 0;
    for (std::int32_t r = 0; r < fSource.ShownRows; ++r)
        units += RowBytes(fSource.Cells->Row(r), columnCount);
    return std::max<std::int64_t>(units, 1);
}

void CsvSave::Publish(std::int64_t units)
{
    fPercent.store(static_cast<int>(std::clamp<std::int64_t>(units * 100 / fTotalUnits, 0, 100)),
                   std::memory_order_relaxed);
}

void CsvSave::Work(const QString& fileName)
{
    try {
        fTotalUnits = TotalUnits();
        const ResultCells& cells = *fSource.Cells;
        const std::int32_t columnCount = cells.Columns();
        const auto columns = static_cast<std::int64_t>(fSource.Order.size());
        std::int64_t units = 0; // of the rows written whole
        std::int64_t inRow = 0; // of the row under way, as its big cells' pieces are done
        CsvWriter file(fileName, [&](std::size_t bytes) {
            inRow += static_cast<std::int64_t>(bytes);
            Publish(units + inRow);
            if (fStop.load(std::memory_order_relaxed))
                throw SaveStopped{};
        });
        for (const QByteArray& name : fSource.Names) {
            file.SystemCPCell(name);
            units += name.size() + 1;
        }
        file.EndLine();
        for (std::int32_t r = 0; r < fSource.Rows; ++r) {
            if (r < fSource.ShownRows) {
                const ResultCells::RowView row = cells.Row(r);
                if (fSource.Utf8) {
                    for (std::int32_t c : fSource.Order)
                        file.Utf8Cell(row.Cell(c));
                } else {
                    for (std::int32_t c : fSource.Order)
                        file.SystemCPCell(row.Cell(c));
                }
                units += RowBytes(row, columnCount);
            } else {
                for (std::size_t c = 0; c < fSource.Order.size(); ++c)
                    file.SystemCPCell(QByteArrayView());
            }
            file.EndLine();
            units += columns;
            inRow = 0;
            if ((r + 1) % kRowsPerLook == 0) {
                fRows.store(r + 1, std::memory_order_relaxed);
                Publish(units);
                if (fStop.load(std::memory_order_relaxed))
                    throw SaveStopped{};
            }
        }
        if (fStop.load(std::memory_order_relaxed))
            throw SaveStopped{};
        file.Close();
        fRows.store(fSource.Rows, std::memory_order_relaxed);
        Publish(fTotalUnits);
        fWritten = true;
    } catch (const SaveStopped&) {
        fWritten = false; // the writer's file went with it, unnamed or removed
    } catch (...) {
        fError = std::current_exception();
    }
}
