#pragma once
// The connect dialog: the connection parameters as the user edits them before a connection
// attempt. It is refilled from the connection object before every showing, so whatever was
// typed into a cancelled dialog is gone the next time.

#include "ui/FixedDialog.h"

class DMySQL;
class QCheckBox;
class QGroupBox;
class QProxyStyle;
class TLabeledEdit;

class TConnectForm : public FixedDialog {
    Q_OBJECT

public:
    explicit TConnectForm(QWidget* parent = nullptr);

    bool Execute() override;

    // Fills the controls from the connection object (byte strings read in the system code page).
    // The password is needed from here on: a stored one not opened at start-up is opened first.
    void LoadFrom(DMySQL& mysql);
    // Takes the values back exactly as typed, Host first; a port the connection object rejects
    // raises the conversion error with Host already taken and nothing after it.
    void StoreTo(DMySQL& mysql) const;

    // Key filter of the port edit: digits and Backspace pass, every other character is swallowed.
    void PortLabeledEditKeyPress(QChar& Key);

    QGroupBox* ConnectGroupBox = nullptr;
    TLabeledEdit* HostLabeledEdit = nullptr;
    TLabeledEdit* PortLabeledEdit = nullptr;
    QCheckBox* Utf8CheckBox = nullptr;
    TLabeledEdit* LoginLabeledEdit = nullptr;
    TLabeledEdit* PasswordLabeledEdit = nullptr;
    TLabeledEdit* BDNameLabeledEdit = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    QProxyStyle* fPasswordStyle = nullptr;
};

extern TConnectForm* ConnectForm;
