// The frame's commands around the connection: connecting, choosing the database, and the table
// structure window's requests (MainUnit.h says which file holds what).
#include "ui/MainUnit.h"

#include "platform/Codec.h"
#include "ui/ConnectUnit.h"
#include "ui/SelectUnit.h"
#include "ui/ServerErrorBox.h"
#include "ui/ServerListing.h"
#include "ui/TabInfoUnit.h"

#include <QPointer>
#include <QScopeGuard>

QCoro::Task<std::unique_ptr<DMySQLResult>> TMainForm::RunListing(QByteArray statement)
{
    std::unique_ptr<DMySQLResult> listing = co_await ServerListing::Run(*MySQL, statement);
    if (Ending())
        co_return std::unique_ptr<DMySQLResult>();
    // Every failed listing shows the listing box, whatever its error says of itself.
    if (!listing) {
        TServerError error = MySQL ? MySQL->LastError() : TServerError();
        error.Kind = TServerError::TKind::Listing;
        ServerErrorBox::Show(error);
    }
    co_return listing;
}

void TMainForm::ConnectItemClick()
{
    GuardedTask(Connect());
}

QCoro::Task<> TMainForm::Connect()
{
    if (!MySQL || MySQL->Busy())
        co_return;
    fStatus.ClearChange();
    if (MySQL->Connected()) {
        // A session known to be lost is closed on the way: the user wants to connect again.
        const bool lost = MySQL->ConnectionLost();
        co_await MySQL->SetConnected(false);
        if (fWindows.TabInfo && fWindows.TabInfo->isVisible())
            fWindows.TabInfo->hide();
        if (!lost || !MySQL || MySQL->Connected())
            co_return;
    }
    QPointer<TConnectForm> form = fWindows.Connect;
    if (!form)
        co_return;
    OpenStoredPassword();
    form->LoadFrom(MySQL->Params());
    // The dialog runs its own event loop, in which the frame may have closed and freed MySQL.
    if (!form->Execute() || !form || !MySQL || MySQL->Busy())
        co_return;
    {
        // Taken even when a port the dialog's text cannot be raises, Host first, as typed.
        TConnectionParams typed = MySQL->Params();
        const auto take = qScopeGuard([&] { MySQL->SetParams(typed); });
        form->StoreTo(typed);
    }
    co_await MySQL->SetConnected(true);
    if (Ending() || !MySQL)
        co_return;
    if (!MySQL->Connected()) {
        TServerError error = MySQL->LastError();
        error.Kind = TServerError::TKind::Connect;
        ServerErrorBox::Show(error);
    }
    co_await ListTables();
}

void TMainForm::SelectDBItemClick()
{
    GuardedTask(SelectDatabase());
}

QCoro::Task<> TMainForm::SelectDatabase()
{
    if (!MySQL || !MySQL->Connected() || MySQL->Busy())
        co_return;
    fStatus.ClearChange();
    QPointer<TSelectDBForm> form = fWindows.SelectDB;
    if (!form)
        co_return;
    // Emptied first, so a failed listing leaves no names from an earlier one in the form.
    form->SetNames({}, QString());
    // Declared outside the block so that the names outlive the listing, which is freed before the
    // dialog opens.
    QStringList names;
    {
        const QByteArray statement("SHOW DATABASES");
        std::unique_ptr<DMySQLResult> listing = co_await RunListing(statement);
        if (!listing || !MySQL)
            co_return;
        names = ServerListing::FirstColumn(*listing, MySQL->Utf8());
    }
    if (!form)
        co_return;
    // The name chosen is the name used, whatever the system code page can hold of it.
    form->SetNames(names, MySQL->DatabaseName());
    if (!form->Execute() || !form || !MySQL || MySQL->Busy())
        co_return;
    const QString chosen = form->SelectedName();
    co_await MySQL->UseDatabase(chosen);
    if (Ending() || !MySQL)
        co_return;
    ShowConnection();
    co_await ListTables();
}

void TMainForm::TabInfoItemClick()
{
    if (fWindows.TabInfo)
        fWindows.TabInfo->setVisible(!fWindows.TabInfo->isVisible());
}

void TMainForm::RefreshTableList()
{
    GuardedTask(ListTables());
}

QCoro::Task<> TMainForm::ListTables()
{
    if (!MySQL || !MySQL->Connected())
        co_return;
    if (MySQL->Busy()) {
        fPendingTableList = true;
        co_return;
    }
    // Cleared before the wait, not after it: a request made while this listing runs sets the flag
    // again and is not wiped out.
    fPendingTableList = false;
    QStringList names;
    {
        const QByteArray statement("SHOW TABLES");
        std::unique_ptr<DMySQLResult> listing = co_await RunListing(statement);
        if (!listing || !MySQL)
            co_return;
        names = ServerListing::FirstColumn(*listing, MySQL->Utf8());
    }
    if (fWindows.TabInfo)
        fWindows.TabInfo->SetTableNames(names);
}

void TMainForm::RefreshInfoTable(const QString& TableName)
{
    GuardedTask(DescribeTable(TableName));
}

// TableName is taken by value because the coroutine outlives the call that started it, and a
// reference could dangle after the first wait.
QCoro::Task<> TMainForm::DescribeTable(QString TableName)
{
    if (!MySQL || !MySQL->Connected() || TableName.isEmpty())
        co_return;
    // One name is kept, so choosing table a and then b during a long call describes only b.
    if (MySQL->Busy()) {
        fPendingTableInfo = TableName;
        co_return;
    }
    fPendingTableInfo.clear();
    ServerListing::TTableText description;
    {
        const QByteArray statement = ServerListing::DescribeStatement(TableName, MySQL->Utf8());
        std::unique_ptr<DMySQLResult> listing = co_await RunListing(statement);
        if (!listing || !MySQL)
            co_return;
        description = ServerListing::WholeTable(*listing, MySQL->Utf8());
    }
    if (fWindows.TabInfo)
        fWindows.TabInfo->ShowDescription(description.Header, description.Rows);
}

QCoro::Task<> TMainForm::RunPendingTableRequests()
{
    if (!MySQL || MySQL->Busy())
        co_return;
    const QString table = fPendingTableInfo;
    fPendingTableInfo.clear();
    // The flag is left for ListTables to clear. The list is awaited before the description, so the
    // two never compete for the connection.
    if (fPendingTableList)
        co_await ListTables();
    if (!table.isEmpty() && MySQL && !MySQL->Busy())
        co_await DescribeTable(table);
}
