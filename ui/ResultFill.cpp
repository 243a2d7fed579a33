#include "ui/ResultFill.h"

#include "db/DMySQLResult.h"
#include "platform/FastText.h"
#include "platform/Codec.h"
#include "ui/ChildUnit.h"
#include "ui/MainUnit.h"
#include "ui/ResultGridModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QStringList>
#include <QTableView>

#include <vector>

namespace {

constexpr qint64 kEventPassIntervalNs = 10'000'000;
constexpr std::int32_t kClockMask = 15;
constexpr std::size_t kBigRowBytes = 4096;

int gRunning = 0;

// Holds what must be put right however the fill ends: the count of running fills, the window's
// focus rules, and the keyboard focus, which returns to the active result window's grid once the
// last fill is over.
class FillScope {
public:
    FillScope(TChildForm* window, QWidget* frame, QMdiArea* area) : fWindow(window), fFrame(frame), fArea(area)
    {
        ++gRunning;
        window->SetFilling(true);
        if (fFrame)
            fFrame->setFocus(Qt::OtherFocusReason);
    }
    ~FillScope()
    {
        --gRunning;
        if (fWindow && !fWindow->Closed())
            fWindow->SetFilling(false);
        if (gRunning != 0 || !fArea || !fFrame)
            return;
        QWidget* focus = QApplication::focusWidget();
        if (focus && focus != fFrame && focus->window() == fFrame->window())
            return; // the user has put the focus somewhere on purpose
        auto* active = qobject_cast<TChildForm*>(fArea->currentSubWindow());
        if (active && !active->Closed() && !active->Filling())
            active->StringGrid->setFocus(Qt::OtherFocusReason);
    }
    FillScope(const FillScope&) = delete;
    FillScope& operator=(const FillScope&) = delete;

private:
    QPointer<TChildForm> fWindow;
    QPointer<QWidget> fFrame;
    QPointer<QMdiArea> fArea;
};

} // namespace

int ResultFill::Running()
{
    return gRunning;
}

void ResultFill::Run(TChildForm* window, std::unique_ptr<DMySQLResult> cursor, bool utf8, QWidget* frame,
                     QMdiArea* area)
{
    QPointer<TChildForm> target(window);
    FillScope scope(window, frame, area);
    auto gone = [&target] { return !target || target->Closed(); };

    const std::int32_t columns = cursor->ColCount();
    const std::int32_t rows = cursor->RowCount();
    window->SizeGrid(columns, rows, utf8);

    QStringList names;
    names.reserve(columns);
    for (std::int32_t c = 0; c < columns; ++c) {
        const QByteArray name = cursor->FieldName(c);
        names << (utf8 ? FastText::Utf8ToText(name) : Codec::FromSystemCP(name));
    }
    window->Model()->SetColumnNames(names);

    ResultCells& store = window->Model()->Cells(); // valid while the window is; checked after each pass
    std::vector<QByteArrayView> cells(static_cast<std::size_t>(columns));
    QElapsedTimer clock;
    bool firstPass = true;
    std::int32_t shownUpTo = 0; // rows before this one have been offered for repainting
    std::int32_t r = 0;
    std::size_t lastRowBytes = 0;
    try {
        for (; r < rows; ++r) {
            // Reading the clock costs about as much as placing a small row: look every few rows,
            // or after each big one.
            if (firstPass || (((r & kClockMask) == 0 || lastRowBytes > kBigRowBytes) &&
                              clock.nsecsElapsed() >= kEventPassIntervalNs)) {
                firstPass = false;
                target->RowsPlaced(shownUpTo, r);
                shownUpTo = r;
                QCoreApplication::processEvents();
                clock.start();
                if (gone())
                    return;
            }
            if (StopRequested)
                break;
            cursor->GotoRow(r);
            for (std::int32_t c = 0; c < columns; ++c)
                cells[static_cast<std::size_t>(c)] = cursor->GetValueView(c);
            lastRowBytes = store.PutRow(r, cells.data());
        }
    } catch (...) {
        // What was placed stays visible; the error goes on to the report.
        if (!gone())
            target->RowsPlaced(shownUpTo, r);
        throw;
    }
    cursor.reset();
    target->RowsPlaced(shownUpTo, r);
}
