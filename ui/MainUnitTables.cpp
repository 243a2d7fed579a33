// The frame's commands around the connection and the table structure window.
#include "ui/MainUnit.h"

#include "platform/Codec.h"
#include "ui/ConnectUnit.h"
#include "ui/SelectUnit.h"
#include "ui/ServerListing.h"
#include "ui/StringGrid.h"
#include "ui/TabInfoUnit.h"

#include <QPointer>

namespace {

void ShowQueryFailed()
{
    ShowInformation(QString::fromUtf16(ServerListing::kQueryFailed));
}

} // namespace

void TMainForm::ConnectItemClick()
{
    if (!MySQL)
        return;
    if (MySQL->Connected()) {
        MySQL->SetConnected(false);
        if (TabInfoForm && TabInfoForm->isVisible())
            TabInfoForm->hide();
        return;
    }
    QPointer<TConnectForm> form(ConnectForm);
    if (!form)
        return;
    form->LoadFrom(*MySQL);
    // The dialog runs its own event loop, in which the frame may have closed and freed MySQL.
    if (!form->Execute() || !form || !MySQL)
        return;
    form->StoreTo(*MySQL);
    MySQL->SetConnected(true);
    if (!MySQL->Connected())
        ShowInformation(QStringLiteral("Подключение к MySQL базе данных отсутствует.\r\n"
                                       "Заново проверьте введенные данные и повторите попытку."));
    RefreshTableList();
}

void TMainForm::SelectDBItemClick()
{
    if (!MySQL || !MySQL->Connected())
        return;
    QPointer<TSelectDBForm> form(SelectDBForm);
    if (!form)
        return;
    form->SetNames({}, QString());
    QStringList names;
    {
        std::unique_ptr<DMySQLResult> listing = ServerListing::Run(*MySQL, "SHOW DATABASES");
        if (!listing) {
            ShowQueryFailed();
            return;
        }
        names = ServerListing::FirstColumn(*listing, MySQL->Utf8());
    }
    form->SetNames(names, Codec::FromServer(MySQL->DBName(), MySQL->Utf8()));
    if (!form->Execute() || !form || !MySQL)
        return;
    MySQL->SetDBName(Codec::ToServer(form->SelectedName(), MySQL->Utf8()));
    RefreshTableList();
}

void TMainForm::TabInfoItemClick()
{
    if (TabInfoForm)
        TabInfoForm->setVisible(!TabInfoForm->isVisible());
}

void TMainForm::RefreshTableList()
{
    if (!MySQL || !MySQL->Connected())
        return;
    QStringList names;
    {
        std::unique_ptr<DMySQLResult> listing = ServerListing::Run(*MySQL, "SHOW TABLES");
        if (!listing) {
            ShowQueryFailed();
            return;
        }
        names = ServerListing::FirstColumn(*listing, MySQL->Utf8());
    }
    if (TabInfoForm)
        TabInfoForm->SetTableNames(names);
}

void TMainForm::RefreshInfoTable(const QString& TableName)
{
    if (!MySQL || !MySQL->Connected() || TableName.isEmpty())
        return;
    ServerListing::TTableText description;
    {
        std::unique_ptr<DMySQLResult> listing =
            ServerListing::Run(*MySQL, ServerListing::DescribeStatement(TableName, MySQL->Utf8()));
        if (!listing) {
            ShowQueryFailed();
            return;
        }
        description = ServerListing::WholeTable(*listing, MySQL->Utf8());
    }
    if (TabInfoForm)
        TabInfoForm->TabInfoStringGrid->Fill(description.Header, description.Rows);
}
