// The frame's SQL command, the result windows it opens, and the CSV save command (MainUnit.h says
// which file holds what).
#include "ui/MainUnit.h"

#include "platform/Codec.h"
#include "platform/Dialogs.h"
#include "ui/ChildUnit.h"
#include "ui/SQLFormUnit.h"

#include <QMdiArea>
#include <QPointer>

#include <memory>

void TMainForm::SQLItemClick()
{
    if (!MySQL || MySQL->Busy())
        return;
    QPointer<TSQLForm> form = fWindows.SQL;
    if (!form || !form->Execute() || !form)
        return;
    const QString text = form->StatementText();
    if (text.isEmpty() || !MySQL || MySQL->Busy())
        return;
    // Every result that has columns gets its window at its first row (OpenResultWindow), in the
    // order the server sends them; each call returns once its result's last row is in. Anything
    // may happen in the meantime (the frame may close and free the connection object), so it is
    // looked at afresh after every call.
    fArrivingWindow = nullptr;
    const bool ok = MySQL->Query(Codec::ToServer(text, MySQL->Utf8()));
    if (fArrivingWindow)
        fArrivingWindow->RowsEnded();
    if (!ok)
        return;
    for (;;) {
        if (!MySQL)
            return;
        if (Ending()) {
            MySQL->EndText();
            return;
        }
        // Rows cut short because memory or the disk ran out: the window shows those that came,
        // and a box says why.
        if (MySQL->ResultData()) {
            const std::shared_ptr<DResultSet> result = MySQL->TakeResult();
            const QString shortage =
                result ? StoreShortageText(MySQL->ResultShortage(), result->Cells.Rows()) : QString();
            if (!shortage.isEmpty())
                ShowInformation(shortage);
        }
        if (!MySQL || !MySQL->MoreResults())
            return;
        fArrivingWindow = nullptr;
        const bool next = MySQL->NextResult();
        if (fArrivingWindow)
            fArrivingWindow->RowsEnded();
        if (!next)
            return;
    }
}

void TMainForm::OpenResultWindow(const std::shared_ptr<DResultSet>& result)
{
    if (Ending())
        return;
    auto* window = new TChildForm();
    fArrivingWindow = window;
    fStatus.FollowSaves(window);
    // Closing the window while its rows are still sent stops the statement (and the text), as
    // Esc does; the rows that came go with the window.
    connect(window, &TChildForm::ClosedWhileArriving, this, [this] {
        if (MySQL)
            Guarded([this] { MySQL->Cancel(); });
    });
    MdiArea->addSubWindow(window);
    window->ShowArriving(result);
    window->show();
    MdiArea->setActiveSubWindow(window);
}

void TMainForm::SaveAsSpeedButtonClick()
{
    QPointer<TChildForm> active = ActiveChild();
    // A window whose rows are still on their way would have them missing from its file.
    if (!active || active->Closed() || active->Saving() || active->Filling())
        return;
    const QString fileName = Dialogs().SaveFileName(SaveDialog);
    if (fileName.isEmpty())
        return;
    // The dialog runs its own event loop, in which the window may have gone; the file is
    // written from the window the user chose to save, or not at all.
    if (active && !active->Closed() && !active->Saving() && !active->Filling())
        active->SaveCSVfile(fileName);
}
