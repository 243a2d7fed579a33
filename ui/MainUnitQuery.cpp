// The frame's query command and the CSV save command.
#include "ui/MainUnit.h"

#include "platform/Codec.h"
#include "platform/Dialogs.h"
#include "ui/ChildUnit.h"
#include "ui/ResultFill.h"
#include "ui/SQLFormUnit.h"
#include "ui/StatusPanels.h"

#include <QLabel>
#include <QMdiArea>
#include <QPointer>

#include <memory>

namespace {

// The frame's panel 3, which counts the rows while they arrive, counts them while they are saved.
// Bound to the panel itself, so that a window freed with the frame never reaches a frame half gone.
void ShowSaveProgressIn(QLabel* panel, TChildForm* window)
{
    if (!panel)
        return;
    QObject::connect(window, &TChildForm::SaveProgress, panel, [panel](qint64 rows, int percent) {
        if (rows < 0)
            panel->clear();
        else
            panel->setText(QStringLiteral("Сохранено строк: %1 (%2%)").arg(rows).arg(percent));
    });
}

} // namespace

void TMainForm::SQLItemClick()
{
    if (!MySQL || MySQL->Busy())
        return;
    if (!SQLForm || !SQLForm->Execute())
        return;
    const QString text = SQLForm->SQLText();
    if (text.isEmpty() || !MySQL || MySQL->Busy())
        return;
    const bool utf8 = MySQL->Utf8();
    if (!MySQL->Query(Codec::ToServer(text, utf8)))
        return;
    // Every result that has columns gets its window, in the order the server sends them. Each
    // window's fill runs event passes, in which the frame may close and free the connection
    // object, so it is looked at afresh after every one.
    for (;;) {
        if (Ending()) {
            MySQL->EndText();
            return;
        }
        if (MySQL->ResultData()) {
            // Taken before anything else can fail, so the rows are freed on every way out.
            if (std::unique_ptr<DResultSet> result = MySQL->TakeResult()) {
                // Rows cut short because memory or the disk ran out: the window shows those that
                // came, then a box says why.
                const QString shortage = StoreShortageText(MySQL->ResultShortage(), result->Cells.Rows());
                ShowResult(std::move(result), utf8);
                if (!shortage.isEmpty() && !Ending())
                    ShowInformation(shortage);
            }
        }
        if (!MySQL || !MySQL->MoreResults() || !MySQL->NextResult())
            return;
    }
}

void TMainForm::ShowResult(std::unique_ptr<DResultSet> result, bool utf8)
{
    StopRequested = false;

    auto* window = new TChildForm();
    ShowSaveProgressIn(fStatusPanels ? fStatusPanels->Panel(3) : nullptr, window);
    MdiArea->addSubWindow(window);
    window->show();
    MdiArea->setActiveSubWindow(window);

    ResultFill::Run(window, std::make_unique<DMySQLResult>(std::move(result)), utf8, this, MdiArea);
    // Esc during the fill stops the rest of the text as well.
    if (StopRequested && MySQL)
        MySQL->Cancel();
}

void TMainForm::SaveAsSpeedButtonClick()
{
    QPointer<TChildForm> active = ActiveChild();
    if (!active || active->Closed() || active->Saving())
        return;
    const QString fileName = Dialogs().SaveFileName(SaveDialog);
    if (fileName.isEmpty())
        return;
    // The dialog runs its own event loop, in which the window may have gone; the file is
    // written from the window the user chose to save, or not at all.
    if (active && !active->Closed() && !active->Saving())
        active->SaveCSVfile(fileName);
}
