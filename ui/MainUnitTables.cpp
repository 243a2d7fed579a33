// The frame's commands around the connection: connecting, choosing the database, and the table
// structure window's requests (MainUnit.h says which file holds what).
#include "ui/MainUnit.h"

#include "platform/Codec.h"
#include "ui/ConnectUnit.h"
#include "ui/SelectUnit.h"
#include "ui/ServerListing.h"
#include "ui/TabInfoUnit.h"

#include <QPointer>

std::unique_ptr<DMySQLResult> TMainForm::RunListing(const QByteArray& statement)
{
    std::unique_ptr<DMySQLResult> listing = ServerListing::Run(*MySQL, statement);
    if (Ending())
        return nullptr;
    if (!listing)
        ShowInformation(QString::fromUtf16(ServerListing::kQueryFailed));
    return listing;
}

void TMainForm::ConnectItemClick()
{
    if (!MySQL || MySQL->Busy())
        return;
    if (MySQL->Connected()) {
        // A session known to be lost is closed on the way: the user wants to connect again.
        const bool lost = MySQL->ConnectionLost();
        MySQL->SetConnected(false);
        if (fWindows.TabInfo && fWindows.TabInfo->isVisible())
            fWindows.TabInfo->hide();
        if (!lost || !MySQL || MySQL->Connected())
            return;
    }
    QPointer<TConnectForm> form = fWindows.Connect;
    if (!form)
        return;
    OpenStoredPassword();
    form->LoadFrom(*MySQL);
    // The dialog runs its own event loop, in which the frame may have closed and freed MySQL.
    if (!form->Execute() || !form || !MySQL || MySQL->Busy())
        return;
    form->StoreTo(*MySQL);
    MySQL->SetConnected(true);
    if (Ending())
        return;
    if (!MySQL->Connected())
        ShowInformation(QStringLiteral("Подключение к MySQL базе данных отсутствует.\r\n"
                                       "Заново проверьте введенные данные и повторите попытку."),
                        MySQL->ConnectFailureDetails());
    RefreshTableList();
}

void TMainForm::SelectDBItemClick()
{
    if (!MySQL || !MySQL->Connected() || MySQL->Busy())
        return;
    QPointer<TSelectDBForm> form = fWindows.SelectDB;
    if (!form)
        return;
    form->SetNames({}, QString());
    QStringList names;
    {
        std::unique_ptr<DMySQLResult> listing = RunListing("SHOW DATABASES");
        if (!listing)
            return;
        names = ServerListing::FirstColumn(*listing, MySQL->Utf8());
    }
    // The name chosen is the name used, whatever the system code page can hold of it.
    form->SetNames(names, MySQL->DatabaseName());
    if (!form->Execute() || !form || !MySQL || MySQL->Busy())
        return;
    MySQL->UseDatabase(form->SelectedName());
    if (Ending())
        return;
    ShowConnection();
    RefreshTableList();
}

void TMainForm::TabInfoItemClick()
{
    if (fWindows.TabInfo)
        fWindows.TabInfo->setVisible(!fWindows.TabInfo->isVisible());
}

void TMainForm::RefreshTableList()
{
    if (!MySQL || !MySQL->Connected())
        return;
    if (MySQL->Busy()) {
        fPendingTableList = true;
        return;
    }
    fPendingTableList = false;
    QStringList names;
    {
        std::unique_ptr<DMySQLResult> listing = RunListing("SHOW TABLES");
        if (!listing)
            return;
        names = ServerListing::FirstColumn(*listing, MySQL->Utf8());
    }
    if (fWindows.TabInfo)
        fWindows.TabInfo->SetTableNames(names);
}

void TMainForm::RefreshInfoTable(const QString& TableName)
{
    if (!MySQL || !MySQL->Connected() || TableName.isEmpty())
        return;
    if (MySQL->Busy()) {
        fPendingTableInfo = TableName;
        return;
    }
    fPendingTableInfo.clear();
    ServerListing::TTableText description;
    {
        std::unique_ptr<DMySQLResult> listing =
            RunListing(ServerListing::DescribeStatement(TableName, MySQL->Utf8()));
        if (!listing)
            return;
        description = ServerListing::WholeTable(*listing, MySQL->Utf8());
    }
    if (fWindows.TabInfo)
        fWindows.TabInfo->ShowDescription(description.Header, description.Rows);
}

void TMainForm::RunPendingTableRequests()
{
    if (!MySQL || MySQL->Busy())
        return;
    const QString table = fPendingTableInfo;
    fPendingTableInfo.clear();
    if (fPendingTableList)
        RefreshTableList();
    if (!table.isEmpty() && MySQL && !MySQL->Busy())
        RefreshInfoTable(table);
}
