#include "ui/ConnectUnit.h"

TConnectForm* ConnectForm = nullptr;

TConnectForm::TConnectForm(QWidget* parent)
    : FixedDialog(parent, QStringLiteral("ConnectForm"), QStringLiteral("Подключение к базе данных"), 404, 301)
{
}
