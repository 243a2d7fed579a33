#pragma once
// Placeholder shape; the grid and its fill come with the query command.

#include <QMdiSubWindow>

class TChildForm : public QMdiSubWindow {
    Q_OBJECT

public:
    explicit TChildForm(QWidget* parent = nullptr);
};
