#pragma once
// What the connection's thread does for each kind of call: plain blocking client-library calls
// on the session's handle, the outcome written into the call. Nothing here touches the UI.

#include "db/ConnectionParams.h"
#include "db/ConnectionThread.h"
#include "db/LoginGuard.h"
#include "db/ServerCall.h"

#include <QByteArray>

#include <functional>

namespace ServerCalls {

// What a connection attempt found out, beside the call's error.
struct TOpened {
    MYSQL* Handle = nullptr;   // the open handle, owned by the connection's thread
    QByteArray TlsVersion;     // "TLSv1.3" and the like; empty when not encrypted
    unsigned long ThreadId = 0;
    bool PlainOverTcp = false; // the attempt went over TCP without encryption
    bool NoTlsOffered = false; // encryption was required and the server offers none
    LoginGuard::TRefusal Refusal = LoginGuard::TRefusal::None; // the password was kept back, and why
};

// The session a statement runs in, as a second connection reaches it: when the store can take no
// more of its rows, the connection's thread stops the statement itself, with the KILL QUERY that
// Esc sends.
struct TKillTarget {
    TConnectionParams Params;
    unsigned long ThreadId = 0;
};

// Opens a connection as `params` say (character set, encryption, allowed login methods). The
// main connection and the one that cancels its statements are both made here.
MysqlPtr Open(const TConnectionParams& params, bool withDatabase, TServerCall& call, TOpened& opened);

// Makes the session's handle, just opened, send only the local files that the user's text names.
void GuardLocalFiles(TServerSession& session, bool utf8);

// Runs a statement of the program's own and reads off every result it produced, keeping none.
void Execute(TServerSession& session, const QByteArray& statement, TServerCall& call);
// Runs a statement and receives the rows of its first result into call.Result; any further
// results are read off and dropped. When the store can take no more rows, the rows so far are
// the result (call.Cut, call.Shortage says why) and the statement is killed through `self`.
// A result cut short (that way or by Esc) leaves its rest in session.Unread, for CatchUp.
void Receive(TServerSession& session, const QByteArray& statement, TServerCall& call, const TKillTarget& self);

// A text of one or more statements, result by result: ReceiveText sends it and receives its first
// result that has columns into call.Result (none when the text ends first); while call.More says
// results are left, ReceiveNext goes on to the next one with columns, or DiscardRest reads off
// and drops all that is left (the user stopped the text).
// A result cut for want of room ends the text like Esc: the rest is read off and dropped.
void ReceiveText(TServerSession& session, const QByteArray& text, TServerCall& call, const TKillTarget& self);
void ReceiveNext(TServerSession& session, TServerCall& call, const TKillTarget& self);
void DiscardRest(MYSQL* h, TServerCall& call);
// Reads off and drops what a cut result left on the connection (its rest and any results of the
// text after it), once its caller has the rows kept. Run after every call, before the next one.
void CatchUp(TServerSession& session);

// The client library's errors for a session that no longer exists: the server has gone away,
// the connection was lost (with or without the system's reason).
bool IsSessionGone(unsigned errNo);
// The client library's error for a reply it could not read (CR_MALFORMED_PACKET).
constexpr unsigned kMalformedReply = 2027;

// Sends KILL QUERY for `threadId` on a connection of its own; false with the reason in `call`.
bool KillQuery(const TConnectionParams& params, unsigned long threadId, TServerCall& call);
// The same over `killer`, a connection kept for cancels: opened here when there is none, opened
// anew once when the server has closed it meanwhile (an idle connection times out), and kept
// open after. `beforeSending` is asked before each attempt (with no connection) and given the
// connection the kill is about to go over (its thread registers the socket, so that giving the
// session up can shut it down); when it says no, the kill is given up (false, nothing more sent
// or opened).
bool KillQuery(const TConnectionParams& params, unsigned long threadId, TServerCall& call, MysqlPtr& killer,
               const std::function<bool(MYSQL*)>& beforeSending = {});
// Opens `killer` ahead of the first Esc, so that a cancel costs one round trip instead of a whole
// connection (over TLS mostly the handshake and the trust store). Quiet: a refusal here is
// reported by the cancel that needs it. False when it could not be opened.
bool OpenKiller(const TConnectionParams& params, MysqlPtr& killer);

} // namespace ServerCalls
