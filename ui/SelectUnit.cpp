#include "ui/SelectUnit.h"

TSelectDBForm* SelectDBForm = nullptr;

TSelectDBForm::TSelectDBForm(QWidget* parent)
    : FixedDialog(parent, QStringLiteral("SelectDBForm"), QStringLiteral("Выбрать базу данных"), 304, 121)
{
}
