// The frame's SQL command, the result windows it opens, and the CSV save command (MainUnit.h says
// which file holds what).
#include "ui/MainUnit.h"

#include "platform/Codec.h"
#include "platform/Dialogs.h"
#include "ui/result/ChildUnit.h"
#include "ui/SQLFormUnit.h"

#include <QMdiArea>
#include <QPointer>
#include <QTimer>

#include <memory>

void TMainForm::SQLItemClick()
{
    GuardedTask(RunSQL());
}

QCoro::Task<> TMainForm::RunSQL()
{
    if (!MySQL || MySQL->Busy())
        co_return;
    QPointer<TSQLForm> form = fWindows.SQL;
    if (!form || !form->Execute() || !form)
        co_return;
    const QString text = form->StatementText();
    if (text.isEmpty() || !MySQL || MySQL->Busy())
        co_return;
    // Every result that has columns gets its window at its first row (OpenResultWindow), in the
    // order the server sends them; each call ends once its result's last row is in. Other
    // commands run meanwhile (the frame may be asked to close), so the frame's state is looked
    // at afresh after every call.
    QPointer<TMainForm> self(this);
    fArrivingWindow = nullptr;
    fStatus.ClearChange();
    MySQL->TakeChange();
    // However the text ends, what its last statement without a result did is shown after it.
    struct ShowChangeAtEnd {
        QPointer<TMainForm> frame;
        ~ShowChangeAtEnd()
        {
            if (frame)
                frame->ShowChange();
        }
    } atEnd{self};
    const QByteArray statements = Codec::ToServer(text, MySQL->Utf8());
    const bool ok = co_await MySQL->Query(statements);
    if (!self)
        co_return;
    if (fArrivingWindow)
        fArrivingWindow->RowsEnded();
    if (!ok)
        co_return;
    for (;;) {
        if (!MySQL)
            co_return;
        if (Ending()) {
            co_await MySQL->EndText();
            co_return;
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
        if (!self || !MySQL || !MySQL->MoreResults())
            co_return;
        fArrivingWindow = nullptr;
        const bool next = co_await MySQL->NextResult();
        if (!self)
            co_return;
        if (fArrivingWindow)
            fArrivingWindow->RowsEnded();
        if (!next)
            co_return;
    }
}

void TMainForm::ShowChange()
{
    if (!MySQL || Ending())
        return;
    if (const std::optional<DMySQL::TChange> change = MySQL->TakeChange())
        fStatus.ShowChange(change->Rows, change->Seconds);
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
    // A frame asked to close while the window was saved closes once the save is over.
    connect(window, &TChildForm::SaveEnded, this, [this] {
        if (fCloseWhenIdle)
            QTimer::singleShot(0, this, &QWidget::close);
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
    // written from the window the user chose to save, or not at all. The save goes on by itself;
    // its failure, when it ends, goes to the error report.
    if (active && !active->Closed() && !active->Saving() && !active->Filling() && !Ending())
        GuardedTask(active->SaveCSVfile(fileName));
}
