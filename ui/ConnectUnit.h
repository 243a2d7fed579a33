#pragma once
// Placeholder shape; the window's contents come with its command.

#include "ui/FixedDialog.h"

class TConnectForm : public FixedDialog {
    Q_OBJECT

public:
    explicit TConnectForm(QWidget* parent = nullptr);
};

extern TConnectForm* ConnectForm;
