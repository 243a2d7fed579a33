/*
 * Builds the database picker and turns its combo box into an answer. The caller fills the list
 * with SetNames, runs Execute, and reads SelectedName once that returns true. Between openings,
 * done() records the focused control for the next Execute to use.
 */
#include "ui/SelectUnit.h"

#include "ui/Fonts.h"
#include "ui/ScreenCentre.h"

#include <QComboBox>

TSelectDBForm* SelectDBForm = nullptr;

TSelectDBForm::TSelectDBForm(QWidget* parent)
    : FixedDialog(parent, QStringLiteral("SelectDBForm"), QStringLiteral("Выбрать базу данных"), 304, 121)
{
    setFont(Arial(13));
    // Created in tab order.
    OkButton = AddButton(QStringLiteral("OkButton"), QStringLiteral("Ok"), QRect(126, 80, 75, 25), true, true);
    CancelButton =
        AddButton(QStringLiteral("CancelButton"), QStringLiteral("Cancel"), QRect(206, 80, 75, 25), false, false);
    SelectDBComboBox = new QComboBox(this);
    SelectDBComboBox->setObjectName(QStringLiteral("SelectDBComboBox"));
    SelectDBComboBox->setEditable(false);
    SelectDBComboBox->setGeometry(16, 32, 270, SelectDBComboBox->sizeHint().height());
}

bool TSelectDBForm::Execute()
{
    // fLastFocus is a QPointer, so it reads as null if nothing was recorded or the control is
    // gone; Ok then takes the focus.
    QWidget* focus = fOpenedBefore && fLastFocus ? fLastFocus.data() : OkButton;
    fOpenedBefore = true;
    focus->setFocus(Qt::OtherFocusReason);
    CentreOnScreen(this);
    if (!FixedDialog::Execute())
        return false;
    return SelectDBComboBox->currentIndex() >= 0 && !SelectDBComboBox->currentText().isEmpty();
}

void TSelectDBForm::done(int result)
{
    // Read before the base class ends the dialog; with no focused control the earlier record
    // stays.
    if (QWidget* focus = focusWidget())
        fLastFocus = focus;
    FixedDialog::done(result);
}

void TSelectDBForm::SetNames(const QStringList& names, const QString& current)
{
    SelectDBComboBox->clear();
    SelectDBComboBox->addItems(names);
    // Adding items to an empty combo box makes Qt select the first one. Without this reset, a
    // `current` missing from the list would leave that database chosen.
    SelectDBComboBox->setCurrentIndex(-1);
    for (int i = 0; i < SelectDBComboBox->count(); ++i)
        if (SelectDBComboBox->itemText(i) == current)
            SelectDBComboBox->setCurrentIndex(i);
}

QString TSelectDBForm::SelectedName() const
{
    return SelectDBComboBox->currentIndex() >= 0 ? SelectDBComboBox->currentText() : QString();
}
