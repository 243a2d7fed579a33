#include "ui/ResultFill.h"

#include "db/DMySQLResult.h"
#include "platform/Codec.h"
#include "ui/ChildUnit.h"
#include "ui/ResultGridModel.h"

#include <QApplication>
#include <QMdiArea>
#include <QStringList>
#include <QTableView>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// Placing a row costs nothing now; giving the view its rows does (it keeps state per row). So
// rows go to the grid in slices with an event pass between them: no pass waits long, and Esc
// and closing the window still act within the fill.
constexpr std::int32_t kRowsPerPass = 131072;
// Once Esc has stopped the fill the rest of the rows only size the grid: bigger slices are over
// sooner, each pass still well short of a noticeable stall.
constexpr std::int32_t kRowsPerPassStopped = 262144;

int gRunning = 0;

// Once Esc has stopped a fill, the command ends at once and the rest of the rows size the grid in
// later event passes, a slice each; the grid stays unpainted until the last one. The timer
// belongs to the model, so it ends with the window.
void SizeRestLater(ResultGridModel* model, QWidget* grid, std::int32_t inGrid, std::int32_t rows)
{
    auto* timer = new QTimer(model);
    auto sized = std::make_shared<std::int32_t>(inGrid);
    QPointer<QWidget> view(grid);
    QObject::connect(timer, &QTimer::timeout, model, [timer, model, view, sized, rows] {
        *sized = rows - *sized > kRowsPerPassStopped ? *sized + kRowsPerPassStopped : rows;
        model->GrowTo(*sized);
        if (*sized < rows)
            return;
        timer->stop();
        timer->deleteLater();
        if (view)
            view->setUpdatesEnabled(true);
    });
    timer->start(0);
}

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

ResultFill::ResultFill(TChildForm* window, QWidget* frame, QMdiArea* area, const FillStop& stop)
    : fWindow(window), fFrame(frame), fArea(area), fStop(stop)
{
}

void ResultFill::Run(std::unique_ptr<DMySQLResult> cursor, bool utf8)
{
    TChildForm* window = fWindow;
    QPointer<TChildForm> target(window);
    FillScope scope(window, fFrame, fArea);
    auto gone = [&target] { return !target || target->Closed(); };
    // The window is shown before its grid is sized (see ShowResult).
    QCoreApplication::processEvents();
    if (gone())
        return;

    const std::int32_t columns = cursor->ColCount();
    const std::int32_t rows = cursor->RowCount();
    QStringList names;
    names.reserve(columns);
    for (std::int32_t c = 0; c < columns; ++c) {
        const QByteArray name = cursor->FieldName(c);
        names << (utf8 ? Codec::FromUtf8(name) : Codec::FromSystemCP(name));
    }
    // The rows arrived straight into the store the grid now takes over: placing a row is
    // letting the grid show it.
    window->SizeGrid(cursor->TakeCells(), utf8);
    cursor.reset();
    window->Model()->SetColumnNames(names);
    // The rows are all in the store already, so the first ones can size the columns before
    // anything is drawn (they read as placed for the measuring only).
    window->Model()->ShowRows(rows);
    window->FitColumnWidths();
    window->Model()->ShowRows(0);

    ResultGridModel* model = window->Model(); // valid while the window is; checked after each pass
    // Each pass gives the grid the next slice of rows and places them. A stopped fill still sizes
    // the grid to every row (the rest stay empty): in this loop while the grid is small, after
    // the command has ended once it is big (SizeRestLater).
    // The grid is not painted while it grows: every repaint would walk the positions of all the
    // rows given so far, making the fill cost grow with the square of the rows.
    struct Unfrozen {
        QPointer<QWidget> grid;
        ~Unfrozen()
        {
            if (grid)
                grid->setUpdatesEnabled(true);
        }
    } unfreeze{window->StringGrid};
    if (rows > kRowsPerPass)
        window->StringGrid->setUpdatesEnabled(false);
    std::int32_t inGrid = 0;
    std::int32_t placed = 0;
    bool stopped = false;
    for (;;) {
        QCoreApplication::processEvents();
        if (gone())
            return;
        stopped = stopped || fStop.Requested();
        if (inGrid == rows)
            break;
        if (stopped && rows > kRowsPerPass) {
            unfreeze.grid = nullptr; // painted once the rest is in
            SizeRestLater(model, window->StringGrid, inGrid, rows);
            return;
        }
        const std::int32_t slice = stopped ? kRowsPerPassStopped : kRowsPerPass;
        const std::int32_t end = rows - inGrid > slice ? inGrid + slice : rows;
        if (!stopped)
            model->ShowRows(end);
        model->GrowTo(end);
        if (!stopped) {
            target->RowsPlaced(placed, end);
            placed = end;
        }
        inGrid = end;
    }
}
