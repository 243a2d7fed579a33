// Loaded with LD_PRELOAD into the program installed from the package, which has no test hooks
// of its own: once the frame is shown it is closed the way the user closes it, so the program
// saves its settings and ends by itself. Every window it shows is named on stderr; a message
// box (the error report when the settings cannot be written) is named with its text and
// dismissed, so a failure ends the run instead of waiting for a click.
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QMainWindow>
#include <QMessageBox>

#include <cstdio>

namespace {

class CloseFrameOnShow final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            std::fprintf(stderr, "message box: %s\n", qPrintable(box->text()));
            QMetaObject::invokeMethod(box, &QDialog::reject, Qt::QueuedConnection);
        } else if (auto* frame = qobject_cast<QMainWindow*>(watched); frame && frame->isWindow() && !fClosing) {
            fClosing = true;
            std::fprintf(stderr, "frame shown: %s \"%s\"\n", qPrintable(frame->objectName()),
                         qPrintable(frame->windowTitle()));
            QMetaObject::invokeMethod(frame, &QWidget::close, Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool fClosing = false;
};

void Install()
{
    QCoreApplication::instance()->installEventFilter(new CloseFrameOnShow);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
