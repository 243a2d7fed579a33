#pragma once
// Placeholder shape; the editor's contents come with the query command.

#include "ui/FixedDialog.h"

class TSQLForm : public FixedDialog {
    Q_OBJECT

public:
    explicit TSQLForm(QWidget* parent = nullptr);
};

extern TSQLForm* SQLForm;
