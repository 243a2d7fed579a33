#include "ui/WidgetDialogs.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvantis"));
    WidgetDialogs dialogs;
    SetDialogs(&dialogs);
    QMainWindow frame; // the frame comes with its own unit
    frame.setWindowTitle(QString::fromUtf16(kApplicationTitle));
    frame.show();
    return app.exec();
}
