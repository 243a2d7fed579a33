/*
 * Sets up an MDI child window that deletes itself when closed.
 */
#include "ui/ChildUnit.h"

TChildForm::TChildForm(QWidget* parent) : QMdiSubWindow(parent)
{
    setObjectName(QStringLiteral("ChildForm"));
    setWindowTitle(QStringLiteral("Результат SQL запроса"));
    setAttribute(Qt::WA_DeleteOnClose);
}
