#include "ui/SQLFormUnit.h"

TSQLForm* SQLForm = nullptr;

TSQLForm::TSQLForm(QWidget* parent)
    : FixedDialog(parent, QStringLiteral("SQLForm"), QStringLiteral("SQL запрос"), 624, 441)
{
    setWindowFlag(Qt::WindowStaysOnTopHint);
}
