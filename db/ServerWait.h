#pragma once
// The one place where the program waits for the server. Every client-library call that may wait
// on the network runs as its non-blocking _start/_cont pair through Run(): while the library
// waits for its socket (or its own timeout), the program's events run, and between event passes
// the thread sleeps in the event loop until the socket is ready, an event arrives or the timeout
// is due. No thread, no busy waiting.

#include <mysql.h>

#include <QElapsedTimer>

#include <functional>

class QEventLoop;

class ServerWait {
public:
    ServerWait();
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;

    // Runs `start` and then `cont` with the events that happened, until the call is done.
    // Each returns what its library function returns: 0 when done, else the events awaited.
    void Run(MYSQL* handle, const std::function<int()>& start, const std::function<int(int)>& cont);

    // Runs the pending events when 10 ms have passed since the last pass, so a long stretch
    // of work that never has to wait (rows already in the buffer) still lets the program breathe.
    void Breathe();

    // Makes the call under way fail at its next wait, as if the library's timeout had come:
    // the library gives up that read or write with its own error. Sticks until Reset().
    void Abandon();
    bool Abandoned() const { return fAbandoned; }
    void Reset() { fAbandoned = false; }

    // One wait: `status` is what a _start or _cont call returned; the result is the events that
    // happened, to hand to the _cont call.
    int WaitFor(MYSQL* handle, int status);

private:
    QElapsedTimer fSinceEvents;
    QEventLoop* fLoop = nullptr; // the nested loop of the wait under way, if any
    bool fAbandoned = false;
};
