#include "ui/Program.h"

#include "store/LargeBlocks.h"

#include "ui/ConnectUnit.h"
#include "ui/Glyphs.h"
#include "ui/MainUnit.h"
#include "ui/SQLFormUnit.h"
#include "ui/SelectUnit.h"
#include "ui/SetupUnit.h"
#include "ui/TabInfoUnit.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Qt's own dialogs and menus (file dialogs, the overwrite question, the edit fields' context
// menus) speak the program's language: Qt's Russian translation, installed once per run.
void InstallRussianTranslation()
{
    static QTranslator* translator = nullptr;
    if (translator)
        return;
    auto* candidate = new QTranslator(QCoreApplication::instance());
    if (candidate->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(candidate)) {
        translator = candidate;
        return;
    }
    delete candidate;
}

} // namespace

ProgramWindows::ProgramWindows()
{
    MapLargeBlocks();
    InstallRussianTranslation();
    QApplication::setWindowIcon(ProgramIcon());
    MainForm = new TMainForm();
    ConnectForm = new TConnectForm(MainForm);
    SQLForm = new TSQLForm(MainForm);
    SetupForm = new TSetupForm(MainForm);
    SelectDBForm = new TSelectDBForm(MainForm);
    TabInfoForm = new TTabInfoForm(MainForm);
    // The table window asks, the frame (which holds the connection) answers.
    QObject::connect(TabInfoForm, &TTabInfoForm::TableListWanted, MainForm, &TMainForm::RefreshTableList);
    QObject::connect(TabInfoForm, &TTabInfoForm::DescriptionWanted, MainForm, &TMainForm::RefreshInfoTable);
    MainForm->SetWindows({ConnectForm, SQLForm, SetupForm, SelectDBForm, TabInfoForm});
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
