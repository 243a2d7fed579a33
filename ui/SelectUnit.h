#pragma once
// The database selection dialog: the server's databases in a drop-down list, the current one
// preselected. The first opening puts the focus on Ok, so Enter confirms at once; later openings
// give it back to the control that had it when the dialog last closed.

#include "ui/FixedDialog.h"

#include <QPointer>
#include <QStringList>

class QComboBox;

class TSelectDBForm : public FixedDialog {
    Q_OBJECT

public:
    explicit TSelectDBForm(QWidget* parent = nullptr);

    // True only for Ok with an item selected whose text is not empty.
    bool Execute() override;

    // Lists `names` in the given order and selects the last one equal to `current`, letter case
    // included; nothing is selected when none is.
    void SetNames(const QStringList& names, const QString& current);
    QString SelectedName() const;

    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QComboBox* SelectDBComboBox = nullptr;

protected:
    void done(int result) override;

private:
    bool fOpenedBefore = false;
    QPointer<QWidget> fLastFocus;
};

extern TSelectDBForm* SelectDBForm;
