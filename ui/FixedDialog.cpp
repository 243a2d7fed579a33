/*
 * Builds the window and buttons of a fixed-size dialog; a button made by AddButton ends it with
 * accept or reject, the result that Execute() turns into true or false.
 */
#include "ui/FixedDialog.h"

FixedDialog::FixedDialog(QWidget* parent, const QString& objectName, const QString& caption, int clientWidth,
                         int clientHeight)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    setFixedSize(clientWidth, clientHeight);
    setSizeGripEnabled(false);
}

QPushButton* FixedDialog::AddButton(const QString& name, const QString& text, const QRect& place, bool isDefault,
                                    bool accepts)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    button->setGeometry(place);
    button->setDefault(isDefault);
    // Qt makes push buttons in a dialog auto-default unless told otherwise, and a focused one
    // would then take Enter from the default button.
    button->setAutoDefault(isDefault);
    connect(button, &QPushButton::clicked, this, accepts ? &QDialog::accept : &QDialog::reject);
    return button;
}
