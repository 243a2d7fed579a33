#pragma once
// Placeholder shape; the window's contents come with its command.

#include "ui/FixedDialog.h"

class TSelectDBForm : public FixedDialog {
    Q_OBJECT

public:
    explicit TSelectDBForm(QWidget* parent = nullptr);
};

extern TSelectDBForm* SelectDBForm;
