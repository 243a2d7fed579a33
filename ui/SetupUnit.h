#pragma once
// The settings dialog: reachable only through the hidden "Настройка" menu; it changes nothing.

#include "ui/FixedDialog.h"

class TSetupForm : public FixedDialog {
    Q_OBJECT

public:
    explicit TSetupForm(QWidget* parent = nullptr);
    // Shows the dialog in the middle of the screen, modally; true when closed with OK.
    bool Execute() override;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
};

extern TSetupForm* SetupForm;
