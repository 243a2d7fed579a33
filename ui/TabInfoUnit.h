#pragma once
// Placeholder shape; the list and grid come with the table commands.

#include <QDialog>

class TTabInfoForm : public QDialog {
    Q_OBJECT

public:
    explicit TTabInfoForm(QWidget* parent = nullptr);
};

extern TTabInfoForm* TabInfoForm;
