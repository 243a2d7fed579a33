// The frame's SQL command, the result windows it opens and fills, and the CSV save command
// (MainUnit.h says which file holds what).
#include "ui/MainUnit.h"

#include "platform/Codec.h"
#include "platform/Dialogs.h"
#include "ui/ChildUnit.h"
#include "ui/ResultFill.h"
#include "ui/SQLFormUnit.h"

#include <QCoreApplication>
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
    fFillStop.Clear();
    auto made = std::make_unique<TChildForm>();
    // Making the window, showing it and sizing its columns take a few milliseconds each: an event
    // pass between them keeps every pass short, also on a machine busy with other work.
    QCoreApplication::processEvents();
    if (Ending())
        return;
    TChildForm* window = made.release();
    fStatus.FollowSaves(window);
    MdiArea->addSubWindow(window);
    window->show();
    MdiArea->setActiveSubWindow(window);

    ResultFill(window, this, MdiArea, fFillStop).Run(std::make_unique<DMySQLResult>(std::move(result)), utf8);
    // Esc during the fill stops the rest of the text as well.
    if (fFillStop.Requested() && MySQL)
        MySQL->Cancel();
}

void TMainForm::SaveAsSpeedButtonClick()
{
    QPointer<TChildForm> active = ActiveChild();
    // A window still being filled has rows that are not in yet: its file would have them empty.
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
