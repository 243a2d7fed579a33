#pragma once
// The connect dialog: the connection parameters as the user edits them before a connection
// attempt. It is refilled from the connection object before every showing, so whatever was
// typed into a cancelled dialog is gone the next time.

#include "db/ConnectionParams.h"
#include "platform/Dialogs.h"
#include "ui/FixedDialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProxyStyle;
class QToolButton;
class TLabeledEdit;

class TConnectForm : public FixedDialog {
    Q_OBJECT

public:
    explicit TConnectForm(QWidget* parent = nullptr);

    bool Execute() override;

    // Fills the controls from the connection's parameters (byte strings read in the system code
    // page).
    void LoadFrom(const TConnectionParams& params);
    // Takes the values back exactly as typed, Host first; a port that is no number raises the
    // conversion error with Host already taken and nothing after it.
    void StoreTo(TConnectionParams& params) const;

    // Key filter of the port edit: digits and Backspace pass, every other character is swallowed.
    void PortLabeledEditKeyPress(QChar& Key);
    // The CA file means something only when the certificate is checked.
    void TlsComboBoxChange();
    // Picks the CA file through the file dialog; cancelling keeps the field as it was.
    void TlsCAButtonClick();

    QGroupBox* ConnectGroupBox = nullptr;
    TLabeledEdit* HostLabeledEdit = nullptr;
    TLabeledEdit* PortLabeledEdit = nullptr;
    QCheckBox* Utf8CheckBox = nullptr;
    TLabeledEdit* LoginLabeledEdit = nullptr;
    TLabeledEdit* PasswordLabeledEdit = nullptr;
    TLabeledEdit* BDNameLabeledEdit = nullptr;
    QLabel* TlsLabel = nullptr;
    QComboBox* TlsComboBox = nullptr; // item index = TTlsMode
    TLabeledEdit* TlsCALabeledEdit = nullptr;
    QToolButton* TlsCAButton = nullptr;
    FileDialogOptions TlsCADialog;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    QProxyStyle* fPasswordStyle = nullptr;
};

extern TConnectForm* ConnectForm;
