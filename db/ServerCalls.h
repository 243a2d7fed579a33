#pragma once
// What the connection's thread does for each kind of call: plain blocking client-library calls
// on the session's handle, the outcome written into the call. Nothing here touches the UI.

#include "db/ConnectionParams.h"
#include "db/ConnectionThread.h"
#include "db/LoginGuard.h"
#include "db/ServerCall.h"
#include "db/ServerRequest.h"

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

// Sends a request's text and goes through its results as the request says (TResultUse): every
// statement the program sends, its own and the user's, goes this one way. A result kept is
// received into call.Result; an error in any result of the text fails the call, and the server
// runs nothing after it. When the store can take no more rows, the rows so far are the result
// (call.Cut, call.Shortage says why) and the statement is killed through `self`; a result cut
// short, that way or by Esc, ends the text and leaves its rest in session.Unread, for CatchUp.
// For TResultUse::Each the call ends at each result received; while call.More says results are
// left, Next goes on to the next one with columns, or DiscardRest reads off and drops all that is
// left (the user stopped the text).
void Run(TServerSession& session, const TRequest& request, TServerCall& call, const TKillTarget& self);
void Next(TServerSession& session, TServerCall& call, const TKillTarget& self);
void DiscardRest(MYSQL* h, TServerCall& call);
// Reads off and drops what a cut result left on the connection (its rest and any results of the
// text after it), once its caller has the rows kept. Run after every call, before the next one.
void CatchUp(TServerSession& session);

// Inside a catch block on the connection's thread: the error being handled becomes the call's, as
// the program's own error (TServerError::TKind::Program).
void TakeRaised(TServerCall& call);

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
