#pragma once
// The end of the program from outside: SIGTERM (a desktop session ending, `kill`, a service
// manager), SIGINT (Ctrl+C in the terminal it was started from), SIGHUP (that terminal closed)
// and a session manager's end-of-session request close the frame as the user's Alt+F4 does: a
// statement under way is cancelled, the settings are written, the program ends with exit code 0.
//
// The signal handler only writes the signal's number to a socket (the one thing it may safely
// do); the UI thread reads it there and closes the frame from its event loop.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

class QSocketNotifier;

class SessionEnd : public QObject {
    Q_OBJECT
public:
    // Catches the three signals from now on, before any window exists: one arriving while the
    // program starts is taken up once the frame is there. False when the socket cannot be made
    // (the signals then end the program as the system's defaults do).
    static bool CatchSignals();

    // Closes `frame` when a caught signal arrives or the session manager asks.
    explicit SessionEnd(QWidget* frame);
    ~SessionEnd() override;
    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

    // What a signal leads to: the dialogs and menus open over the frame are dismissed, and once
    // their loops have returned, the frame is closed.
    void CloseFrame();

private:
    void SignalArrived();
    void CloseWhenNothingModal();

    QPointer<QWidget> fFrame;
    std::unique_ptr<QSocketNotifier> fNotifier;
    QTimer fRetry;
    int fTries = 0;
};
