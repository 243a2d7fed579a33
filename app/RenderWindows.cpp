// Renders every window of the program to a PNG file on the offscreen platform, so the layout
// can be checked by eye without a display: orvantis-render-windows <folder>.
#include "ui/result/ChildUnit.h"
#include "ui/MainUnit.h"
#include "store/ResultCells.h"
#include "ui/result/ResultGridModel.h"
#include "ui/Program.h"

#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>

namespace {

// Called from the event loop, one pass after the window was shown, so that it has laid itself out.
bool Save(QWidget* window, const QString& folder, const QString& name)
{
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    const bool ok = window->grab().save(path);
    std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "wrote" : "cannot write", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);

    ProgramWindows windows;
    bool ok = true;
    // A result window with a few rows, as a query would leave it.
    auto* child = new TChildForm();
    MainForm->findChild<QMdiArea*>(QStringLiteral("MdiArea"))->addSubWindow(child);
    child->show();
    const QByteArray rows[][4] = {{"1", "Иванов", "2024-01-15", "1250.00"},
                                  {"2", "Petrov", "2024-02-03", "980.50"},
                                  {"3", "Сидорова", "2024-02-28", ""}};
    child->SizeGrid(4, 3, true);
    child->Model()->SetColumnNames({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("day"),
                                    QStringLiteral("amount")});
    for (int r = 0; r < 3; ++r) {
        QByteArrayView cells[4];
        for (int c = 0; c < 4; ++c)
            cells[c] = rows[r][c];
        child->Model()->Cells().PutRow(r, cells);
    }
    child->StringGrid->viewport()->update();

    // Each window is shown, laid out in the event loop's next pass, drawn, and hidden again.
    QList<QWidget*> windowsToDraw{MainForm};
    for (const char* name : {"ConnectForm", "SQLForm", "SetupForm", "SelectDBForm", "TabInfoForm"})
        if (auto* w = MainForm->findChild<QWidget*>(QString::fromLatin1(name)))
            windowsToDraw << w;
    std::function<void()> next = [&] {
        if (windowsToDraw.isEmpty()) {
            app.quit();
            return;
        }
        QWidget* w = windowsToDraw.takeFirst();
        w->show();
        QTimer::singleShot(0, [&, w] {
            ok &= Save(w, folder, w->objectName());
            if (w != MainForm)
                w->hide();
            next();
        });
    };
    QTimer::singleShot(0, next);
    app.exec();
    return ok ? 0 : 1;
}
