// Start-up: the windowing layer, the application title, the program-wide windows in the order
// ProgramWindows creates them, then the event loop until the frame closes, by the user or by a
// signal or the session's end (SessionEnd).
#include "ui/MainUnit.h"
#include "ui/Program.h"
#include "ui/SessionEnd.h"
#include "ui/WidgetDialogs.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char* argv[])
{
    SessionEnd::CatchSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvantis"));
    WidgetDialogs dialogs;
    SetDialogs(&dialogs);
    int rc = 0;
    {
        ProgramWindows windows;
        QObject::connect(MainForm, &TMainForm::Ended, &app, &QCoreApplication::quit);
        SessionEnd ending(MainForm);
        MainForm->show();
        rc = app.exec();
    }
    SetDialogs(nullptr);
    // A connection's thread still stuck in the network after the frame gave up on it must not
    // keep the program alive, nor run while the libraries' exit handlers tear them down; the
    // program ends within a second of the user's close.
    if (!DMySQL::ThreadsEnded(TMainForm::ExitWaitMs())) {
        std::fflush(nullptr);
        std::quick_exit(rc);
    }
    return rc;
}
