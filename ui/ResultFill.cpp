#include "ui/ResultFill.h"

#include "db/DMySQLResult.h"
#include "platform/Codec.h"
#include "ui/ChildUnit.h"
#include "ui/MainUnit.h"
#include "ui/ResultGridModel.h"

#include <QApplication>
#include <QMdiArea>
#include <QStringList>
#include <QTableView>

#include <vector>

namespace {

// Placing a row costs nothing now, so rows are placed in slices with an event pass between
// them: Esc and closing the window still act within the fill, and a pass never waits long.
constexpr std::int32_t kRowsPerPass = 65536;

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
    std::int32_t shownUpTo = 0; // rows before this one have been placed and offered for repainting
    for (;;) {
        QCoreApplication::processEvents();
        if (gone())
            return;
        if (StopRequested || shownUpTo == rows)
            break;
        const std::int32_t end = rows - shownUpTo > kRowsPerPass ? shownUpTo + kRowsPerPass : rows;
        model->ShowRows(end);
        target->RowsPlaced(shownUpTo, end);
        shownUpTo = end;
    }
}
