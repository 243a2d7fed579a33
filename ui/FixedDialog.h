#pragma once
// Shared shape of the program's dialogs: a fixed border around a designed client area, and
// Execute(), which shows the dialog modally and tells whether it closed with OK.

#include <QDialog>
#include <QPushButton>

class FixedDialog : public QDialog {
    Q_OBJECT

public:
    FixedDialog(QWidget* parent, const QString& objectName, const QString& caption, int clientWidth,
                int clientHeight);

    virtual bool Execute() { return exec() == QDialog::Accepted; }

protected:
    // An "Ok"/"Cancel" style button at a designed place; the default one answers Enter.
    QPushButton* AddButton(const QString& name, const QString& text, const QRect& place, bool isDefault,
                           bool accepts);
};
