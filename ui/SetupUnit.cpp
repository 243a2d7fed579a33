/*
 * Builds a fixed-size dialog with an Ok and a Cancel button and centres it on the screen before
 * each modal run.
 */
#include "ui/SetupUnit.h"

#include "ui/Fonts.h"
#include "ui/ScreenCentre.h"

TSetupForm* SetupForm = nullptr;

TSetupForm::TSetupForm(QWidget* parent)
    : FixedDialog(parent, QStringLiteral("SetupForm"), QStringLiteral("Параметры"), 584, 361)
{
    setFont(Arial(13));
    OkButton = AddButton(QStringLiteral("OkButton"), QStringLiteral("Ok"), QRect(400, 324, 75, 25), true, true);
    CancelButton =
        AddButton(QStringLiteral("CancelButton"), QStringLiteral("Cancel"), QRect(488, 324, 75, 25), false, false);
}

bool TSetupForm::Execute()
{
    // Done at each call, so a reused dialog is centred again.
    CentreOnScreen(this);
    return FixedDialog::Execute();
}
