#include "ui/TabInfoUnit.h"

TTabInfoForm* TabInfoForm = nullptr;

TTabInfoForm::TTabInfoForm(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("TabInfoForm"));
    setWindowTitle(QStringLiteral("Параметры таблицы"));
    setFixedSize(784, 281);
    setModal(false);
    move(0, 0);
}
