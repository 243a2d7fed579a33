#include "ui/Program.h"

#include "ui/ConnectUnit.h"
#include "ui/Glyphs.h"
#include "ui/MainUnit.h"
#include "ui/SQLFormUnit.h"
#include "ui/SelectUnit.h"
#include "ui/SetupUnit.h"
#include "ui/TabInfoUnit.h"

#include <QApplication>

ProgramWindows::ProgramWindows()
{
    QApplication::setWindowIcon(ProgramIcon());
    StopRequested = false;
    MainForm = new TMainForm();
    ConnectForm = new TConnectForm(MainForm);
    SQLForm = new TSQLForm(MainForm);
    SetupForm = new TSetupForm(MainForm);
    SelectDBForm = new TSelectDBForm(MainForm);
    TabInfoForm = new TTabInfoForm(MainForm);
}

ProgramWindows::~ProgramWindows()
{
    // The dialogs are the frame's children and go with it.
    delete MainForm;
    MainForm = nullptr;
    ConnectForm = nullptr;
    SQLForm = nullptr;
    SetupForm = nullptr;
    SelectDBForm = nullptr;
    TabInfoForm = nullptr;
}
