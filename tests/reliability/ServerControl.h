#pragma once
// Kills, stops and brings back the throwaway server from inside a test. Signals go only to the
// pid that the server's state file names, and only after checking that this pid is our mariadbd.
// A killed server lingers as a zombie for a while on some machines, so death is read from the
// process state in /proc and from the TCP port refusing, never from kill(pid, 0).

#include <QString>
#include <QtGlobal>

namespace ServerControl {

enum class State { Running, Stopped, Gone };

// The state of the server process the state file names now.
State Current();
// True when a TCP connection to the server's port is accepted.
bool PortAccepts();

// SIGKILL; returns once the process is dead and the port refuses. Fails the test otherwise.
void Kill();
// SIGSTOP; returns once the process is stopped.
void Stop();
// True when `pid` is the test server's mariadbd (checked before any signal is sent to it).
bool IsOurServer(qint64 pid);
// Raw signals for a thread other than the test's (no test macros); check IsOurServer first.
void SignalFromAnyThread(qint64 pid, int signal);
// Starts the killed server again on the same port, data and passwords (tests/server/restart.sh).
void Restart();
// Whatever a test left: a stopped server is resumed, a dead one restarted.
void EnsureRunning();

// The pid the state file names now (it changes with every restart).
qint64 Pid();

} // namespace ServerControl
