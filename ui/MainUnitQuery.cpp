// The frame's query command and the CSV save command.
#include "ui/MainUnit.h"

#include "platform/Codec.h"
#include "ui/ChildUnit.h"
#include "ui/ResultFill.h"
#include "ui/SQLFormUnit.h"

#include <QMdiArea>
#include <QPointer>

#include <memory>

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
    MySQL->Query(Codec::ToServer(text, utf8));
    if (Ending() || !MySQL->ResultData())
        return;
    // Taken before anything else can fail, so the rows are freed on every way out.
    std::unique_ptr<DResultSet> result = MySQL->TakeResult();
    if (!result)
        return;
    StopRequested = false;

    auto* window = new TChildForm();
    MdiArea->addSubWindow(window);
    window->show();
    MdiArea->setActiveSubWindow(window);

    // From here on the connection object is not touched: an event pass may close the frame,
    // which frees it.
    ResultFill::Run(window, std::make_unique<DMySQLResult>(std::move(result)), utf8, this, MdiArea);
}

void TMainForm::SaveAsSpeedButtonClick()
{
    QPointer<TChildForm> active = ActiveChild();
    if (!active || active->Closed())
        return;
    const QString fileName = Dialogs().SaveFileName(SaveDialog);
    if (fileName.isEmpty())
        return;
    // The dialog runs its own event loop, in which the window may have gone; the file is
    // written from the window the user chose to save, or not at all.
    if (active && !active->Closed())
        active->SaveCSVfile(fileName);
}
