#include "ui/SessionEnd.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// [0] read on the UI thread, [1] written by the handler. Made once, kept for the process's life.
int gSignalSocket[2] = {-1, -1};
constexpr int kCaught[] = {SIGTERM, SIGINT, SIGHUP};
// How long a dialog's loop is given to return before the frame is closed regardless, in passes
// of the retry timer below.
constexpr int kRetryMs = 10;
constexpr int kMaxTries = 200;

void OnSignal(int signal)
{
    const int saved = errno;
    const char number = static_cast<char>(signal);
    // A full socket means a close is already on its way.
    [[maybe_unused]] const ssize_t written = ::write(gSignalSocket[1], &number, 1);
    errno = saved;
}

} // namespace

bool SessionEnd::CatchSignals()
{
    if (gSignalSocket[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalSocket) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kCaught)
        sigaction(signal, &action, nullptr);
    return true;
}

SessionEnd::SessionEnd(QWidget* frame) : fFrame(frame)
{
    fRetry.setInterval(kRetryMs);
    connect(&fRetry, &QTimer::timeout, this, &SessionEnd::CloseWhenNothingModal);
    if (gSignalSocket[0] >= 0) {
        fNotifier = std::make_unique<QSocketNotifier>(gSignalSocket[0], QSocketNotifier::Read);
        connect(fNotifier.get(), &QSocketNotifier::activated, this, &SessionEnd::SignalArrived);
    }
#ifndef QT_NO_SESSIONMANAGER
    // The session manager asks every program to save before the session ends; this one saves by
    // closing, as the user would have.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &SessionEnd::CloseFrame);
#endif
}

SessionEnd::~SessionEnd() = default;

void SessionEnd::SignalArrived()
{
    char numbers[64];
    while (::read(gSignalSocket[0], numbers, sizeof numbers) > 0) {
    }
    CloseFrame();
}

void SessionEnd::CloseFrame()
{
    fTries = 0;
    CloseWhenNothingModal();
}

void SessionEnd::CloseWhenNothingModal()
{
    if (!fFrame) {
        fRetry.stop();
        return;
    }
    // A dialog's Execute or a message box runs a loop of its own, with the command that opened
    // it waiting below; the frame closes once they have returned to the main loop, so that no
    // command goes on after the frame has let its connection go.
    QWidget* open = QApplication::activePopupWidget();
    if (!open)
        open = QApplication::activeModalWidget();
    if (open && ++fTries < kMaxTries) {
        open->close();
        fRetry.start();
        return;
    }
    fRetry.stop();
    fFrame->close();
}
