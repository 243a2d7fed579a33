// Start-up: the windowing layer, the application title, the program-wide windows in their
// designed order, then the event loop until the frame closes.
#include "ui/MainUnit.h"
#include "ui/Program.h"
#include "ui/WidgetDialogs.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvantis"));
    WidgetDialogs dialogs;
    SetDialogs(&dialogs);
    int rc = 0;
    {
        ProgramWindows windows;
        MainForm->show();
        rc = app.exec();
    }
    SetDialogs(nullptr);
    return rc;
}
