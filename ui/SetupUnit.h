#pragma once
// The settings dialog: reachable only through the hidden "Настройка" menu; it changes nothing.

#include "ui/FixedDialog.h"

class TSetupForm : public FixedDialog {
    Q_OBJECT

public:
    explicit TSetupForm(QWidget* parent = nullptr);
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
};

extern TSetupForm* SetupForm;
