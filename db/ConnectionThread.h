#pragma once
// The thread on which one connection's client-library calls run, each as a plain blocking call.
// It owns the connection handle (TServerSession): no other thread ever touches it. Jobs run one
// after another in the order they were posted.
// A thread can be left behind (Leave): it finishes the job under way, drops the rest, frees its
// handle and ends by itself, while its owner goes on with a new thread. That is how a connection
// attempt is given up at once, or a call that will not return is abandoned when the program ends.

#include "db/Handles.h"
#include "db/LocalFiles.h"

#include <chrono>
#include <functional>
#include <memory>

// What the connection's thread keeps between jobs.
struct TServerSession {
    MysqlPtr Handle;
    // A result cut short (Esc, or no room for its rows) whose rest is still on its way. The rows
    // kept are handed over at once and the rest is read off and dropped after (CatchUp), so the
    // window does not wait for rows nobody will see. Freed before the handle closes.
    MysqlResPtr Unread;
    // The files the server may ask for while the statement under way runs: those the user's text
    // names after LOCAL INFILE, none during the program's own statements.
    TLocalFiles LocalFiles;
    // When the user's text under way was sent: its results' time is counted from it.
    std::chrono::steady_clock::time_point TextSentAt;
};

class ConnectionThread {
public:
    using Job = std::function<void(TServerSession&)>;

    // A new thread, waiting for jobs.
    static std::shared_ptr<ConnectionThread> Start();
    ~ConnectionThread();
    ConnectionThread(const ConnectionThread&) = delete;
    ConnectionThread& operator=(const ConnectionThread&) = delete;

    void Post(Job job);
    // The thread takes no more jobs; it ends once the job under way has returned.
    void Leave();
    // True once Leave() has been asked: a job under way gives up what it would start anew.
    bool Leaving() const;
    // Shuts down the connection's socket (when one is known), so that a call blocked on it
    // returns at once with the library's error. Safe from any thread.
    void ShutdownSocket();
    // Called on the thread: the socket of the handle it has just opened, or -1 before it closes it.
    void SetSocket(int socket);

    // Waits at most `ms` milliseconds for every connection thread of the program to end; false
    // when one is still stuck in a call (the program then ends without waiting for it).
    static bool AllEnded(int ms);

private:
    struct Shared;
    explicit ConnectionThread(std::shared_ptr<Shared> shared);
    static void Main(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> fShared;
};
