#pragma once
// The one object through which the program talks to the server: connection parameters,
// opening and closing, running and classifying statements, the last received result, the
// default database, and the server's last error shown to the user.
// Every client-library call runs on the connection's own thread (ConnectionThread); the object
// lives on the UI thread and hands each call over, every statement as one kind of request (a
// text and what to do with its results, ServerRequest.h). What goes wrong comes back as a value
// (LastError); the object shows no box itself but tells OnError where one is to be shown.
// A method that waits for the server is a coroutine: it returns to the event loop at once and its
// caller, co_awaiting it, continues when the call has ended, so windows repaint, dialogs and
// other commands work meanwhile. While a call is under way the object is busy and refuses to
// start another; Cancel() stops what the server is doing for it.

#include "db/ConnectionParams.h"
#include "db/ResultSet.h"
#include "db/ServerCall.h"
#include "db/ServerError.h"
#include "db/ServerRequest.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QString>

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ConnectionThread;
struct TServerSession;
namespace ServerCalls {
struct TKillTarget;
}
class QObject;
class QTimer;
struct st_mysql;

class DMySQL {
public:
    using TNotifyEvent = std::function<void(DMySQL* Sender)>;
    // Rows received so far and the time since the statement was sent.
    using TProgressEvent = std::function<void(DMySQL* Sender, qint64 rows, qint64 elapsedMs)>;
    // A result of the user's text has its column names and first row (or has ended without
    // rows): `result` is the value its rows keep arriving in. Until the call has ended only its
    // names and the rows below result->Cells.Rows() may be read; afterwards TakeResult() hands out
    // the same value.
    using TArrivalEvent = std::function<void(DMySQL* Sender, const std::shared_ptr<DResultSet>& result)>;
    // An error the user is to be shown: a statement of the user's text or a change of database
    // that failed (the design's ShowLastError), or a cancel that could not be sent.
    using TErrorEvent = std::function<void(DMySQL* Sender, const TServerError& error)>;

    // What the object is waiting for.
    using TPhase = TCallPhase;

    DMySQL();
    ~DMySQL(); // Free: closes an open connection first
    DMySQL(const DMySQL&) = delete;
    DMySQL& operator=(const DMySQL&) = delete;

    // Properties. Host, UserName, Password, DBName and SQL are byte strings in the system code
    // page; the login fields and names are encoded by Utf8 only where they go to the server.
    const QByteArray& Host() const { return fParams.Host; }
    void SetHost(const QByteArray& value) { fParams.Host = value; }
    QString Port() const;
    void SetPort(const QString& value); // raises the conversion error, Port unchanged
    const QByteArray& UserName() const { return fParams.UserName; }
    void SetUserName(const QByteArray& value) { fParams.UserName = value; }
    const QByteArray& Password() const { return fParams.Password; }
    void SetPassword(const QByteArray& value) { fParams.Password = value; }
    const QByteArray& DBName() const { return fParams.DBName; }
    QCoro::Task<> SetDBName(QByteArray value); // USE while open, a plain store while closed
    // The default database as the server names it. DBName keeps it in the system code page, which
    // cannot hold every name (数据 would become ??, another database): the name itself is kept
    // beside it whenever it does not fit, and that is what goes to the server.
    QString DatabaseName() const;
    // SetDBName for a name as the server has it (chosen from its list, typed in the dialog).
    QCoro::Task<> UseDatabase(QString name);
    // False when DBName could not hold the name exactly.
    bool DatabaseNameFits() const { return fParams.DBNameAsServer.isEmpty(); }
    bool Utf8() const { return fParams.Utf8; }
    void SetUtf8(bool value) { fParams.Utf8 = value; }
    bool Connected() const { return fConnected; }
    // True opens the connection with the parameters as they are (ends once it is open or has
    // failed, OnConnect fired either way); false closes it at once: its thread says goodbye to
    // the server and frees the handle by itself.
    QCoro::Task<> SetConnected(bool value);
    // Encryption of TCP connections and the CA file that VerifyIdentity checks against (empty:
    // the system's trusted authorities). Used by the next connection attempt.
    TTlsMode Tls() const { return fParams.Tls; }
    void SetTls(TTlsMode value) { fParams.Tls = value; }
    const QByteArray& TlsCA() const { return fParams.TlsCA; }
    void SetTlsCA(const QByteArray& value) { fParams.TlsCA = value; }
    // While connected: the encryption in use ("TLS 1.3" and the like, or "без шифрования");
    // empty while closed.
    const QString& TlsState() const { return fTlsState; }
    // True once a call found the session gone (the client library's "server has gone away" or
    // "lost connection"): the object stays Connected, as the commands expect, until the user
    // disconnects, but the frame can say that the session is over.
    bool ConnectionLost() const { return fConnectionLost; }
    // What went wrong in the last call (a failed connection attempt, statement or listing): the
    // library's number and text, which box it belongs to and what the program knows of its
    // cause; no error after a call that succeeded.
    const TServerError& LastError() const { return fLastError; }
    const QByteArray& SQL() const { return fSQL; }
    void SetSQL(const QByteArray& value) { fSQL = value; }
    bool ResultData() const { return fResultData; }

    const TNotifyEvent& OnCreate() const { return fOnCreate; }
    void SetOnCreate(TNotifyEvent e) { fOnCreate = std::move(e); }
    const TNotifyEvent& OnFree() const { return fOnFree; }
    void SetOnFree(TNotifyEvent e) { fOnFree = std::move(e); }
    const TNotifyEvent& OnConnect() const { return fOnConnect; }
    void SetOnConnect(TNotifyEvent e) { fOnConnect = std::move(e); }
    const TNotifyEvent& OnQuery() const { return fOnQuery; }
    void SetOnQuery(TNotifyEvent e) { fOnQuery = std::move(e); }
    const TNotifyEvent& OnDisconnect() const { return fOnDisconnect; }
    void SetOnDisconnect(TNotifyEvent e) { fOnDisconnect = std::move(e); }
    // Fired when the object becomes busy and when it is idle again.
    void SetOnBusy(TNotifyEvent e) { fOnBusy = std::move(e); }
    // Fired when the server reports that the session's default database changed (a USE, typed or
    // the program's own), before the object is idle again.
    void SetOnDatabaseChange(TNotifyEvent e) { fOnDatabaseChange = std::move(e); }
    void SetOnArrival(TArrivalEvent e) { fOnArrival = std::move(e); }
    // Fired while rows arrive, at most every 100 ms, and once with rows -1 when they stop.
    void SetOnProgress(TProgressEvent e) { fOnProgress = std::move(e); }
    // Fired with every error the user is to be shown (see TErrorEvent); never while the program
    // ends. Unset, nothing is shown: the error stays in LastError().
    void SetOnError(TErrorEvent e) { fOnError = std::move(e); }

    // Runs a statement whose rows, if any, are not wanted; they are read off and dropped so the
    // connection stays usable. An error in any of its results makes it a failure.
    QCoro::Task<bool> ExecSQL(QByteArray lSQL);
    // Runs a statement and receives its rows into the result that TakeResult() hands out.
    QCoro::Task<bool> QuerySQL(QByteArray lSQL);
    // The user's text of one or more statements, result by result, as the server sends them.
    // Query trims it, sends it and receives its first result that has columns (ResultData; none
    // when the text ends without one); while MoreResults(), NextResult receives the next one.
    // Results without columns open nothing. The first error stops the text there and shows the
    // server's error: false, and nothing after it runs. From Query to the text's end the object
    // is busy, between the results too: no other call may come between them.
    QCoro::Task<bool> Query(QByteArray lSQL);
    // The user's text's last statement, when it gave no result (an UPDATE, a SET): the rows it
    // changed and the seconds from the text's sending to its end. Taken once.
    struct TChange {
        std::int64_t Rows = 0;
        double Seconds = 0;
    };
    std::optional<TChange> TakeChange() { return std::exchange(fLastChange, std::nullopt); }
    bool MoreResults() const { return fText.Open; }
    QCoro::Task<bool> NextResult();
    // Ends the text at once: the statement under way is killed and the results left are read off
    // and dropped. Called when the user stopped it between two results.
    QCoro::Task<> EndText();
    // The program's own listings (SHOW TABLES, SHOW DATABASES, DESCRIBE): the statement's rows,
    // or null when it failed, was cut short or gave no result set, LastError() then saying why
    // (of the kind Listing). Shows nothing, leaves ResultData alone.
    QCoro::Task<std::shared_ptr<DResultSet>> Listing(QByteArray statement);

    // Hands the result received by the last QuerySQL to its reader (a result cursor).
    std::shared_ptr<DResultSet> TakeResult() { return std::move(fResult); }
    // True when the last QuerySQL's rows were cut short by Cancel(), or because the store could
    // take no more of them.
    bool ResultCut() const { return fResultCut; }
    // Why the store took no more of the last result's rows (memory or disk), None when it took
    // them all. The rows that came are the result and the statement was stopped on the server;
    // in a text of several statements nothing after it runs.
    TStoreShortage ResultShortage() const { return fResultShortage; }

    bool Busy() const { return fCall != nullptr || fText.Open; }
    TPhase Phase() const { return fCall ? fCall->CurrentPhase() : TPhase::Idle; }
    // Esc: stops what the server is doing for this object. A statement is killed on the server
    // through a second connection made with the same parameters, opened beside this one as it
    // opens and kept while it is open (the statement then ends with
    // the server's error, or, while its rows arrive, with the rows so far); when that cannot be
    // done an information box says why and the statement goes on. A connection attempt is
    // abandoned. A text of several statements is stopped as a whole: nothing after the result
    // under way is shown. Nothing happens while idle or while a cancel is already on its way.
    void Cancel();
    // Gives up on the call under way at once: its socket is shut down so that the call returns,
    // and whatever the connection's thread finishes later is dropped (used when the program must
    // end and the server did not stop in time). The object is closed after it.
    void Abandon();
    // The program is ending: cancels like Esc, and no error box is shown for the call under way.
    void Shutdown();

    // The connection handle (null while closed), for tests that look at the session itself
    // while the object is idle; the program never uses it outside the connection's thread.
    st_mysql* GetRecMySQL() const { return fHandle; }
    // Waits at most `ms` milliseconds for the threads of every connection object to end (those
    // left behind in a call included); false when one is still stuck.
    static bool ThreadsEnded(int ms);
    // The parameters the next connection attempt will use, as one value: every one at once, as
    // the settings and the connect dialog hold them; setting it is a plain store, for a closed
    // connection.
    const TConnectionParams& Params() const { return fParams; }
    void SetParams(const TConnectionParams& params);

private:
    class WakeRelay;
    class CallEnd;
    QCoro::Task<bool> OpenConnection();
    void CloseConnection();
    void ShowLastError();
    void ReportError(const TServerError& error);
    // Hands a request to the connection's thread (see Await).
    CallEnd Send(TRequest request, bool reportArrival = false);
    void SetResultData(DMySQL* Sender);
    // Hands `work` to the connection's thread; co_awaiting what it returns waits for the call's
    // end (and for a cancel of it still on its way) and gives the call's outcome.
    // With `cancelAtOnce` the call is cancelled as soon as it is under way.
    // With `reportArrival` the result is reported to OnArrival as soon as it is published.
    // Callers keep what it returns in a named local and co_await that. (GCC 12 destroys some
    // temporaries made inside a co_await expression twice, a lambda or a converted argument among
    // them: every co_await of the program awaits a named value, or a call whose arguments are
    // named values.)
    CallEnd Await(TPhase phase, std::function<void(TServerSession&, TServerCall&)> work, bool cancelAtOnce = false,
                  bool reportArrival = false);
    // The call under way has ended, or has been given up, and nothing of it is still on its way.
    bool CallOver() const;
    // Takes over what the call that is over reports, makes the object idle and lets the
    // coroutine that awaits it go on.
    void EndCall();
    // Has Woken look at the calls soon (a change made on this thread: a cancel, giving up).
    void WakeSoon();
    // Hands the result under way to OnArrival, once.
    void ReportArrival(TServerCall& call);
    // Takes over one result of the user's text; false (the error shown) when the text failed.
    bool TakeTextResult(TServerCall& call);
    void CloseText();
    // Clears the frame's rows-received count, when it was shown.
    void EndProgress();
    // Takes over what every call reports: the server's error and the session's database.
    bool Finish(TServerCall& call);
    void Woken();
    void ShowProgress();
    void CancelEnded();
    // Opens the connection that cancels statements beside the session just opened, so that Esc
    // costs a round trip and no login (over TLS a login is tens of milliseconds of the
    // processor's time, while rows arrive several times that); done once per connection.
    void WarmCancel();
    void DropCancelThread();
    void NotifyBusy();
    // Keeps a database name the session now uses, in both forms.
    void KeepDatabaseName(const QString& name);
    // The open session as the connection's thread reaches it to stop a statement itself.
    ServerCalls::TKillTarget KillTarget() const;

    std::shared_ptr<DResultSet> fResult;
    // Everything the next connection is made with: the properties above read and write it.
    TConnectionParams fParams{"localhost", 3306, "root", {}, "mysql"};
    bool fConnected;
    QByteArray fSQL;
    bool fResultData;
    QString fTlsState;
    bool fConnectionLost = false;
    TNotifyEvent fOnCreate, fOnFree, fOnConnect, fOnQuery, fOnDisconnect, fOnBusy, fOnDatabaseChange;
    TProgressEvent fOnProgress;
    TArrivalEvent fOnArrival;
    TErrorEvent fOnError;
    bool fArrivalReported = false; // the text's result under way has been reported to fOnArrival

    std::shared_ptr<ConnectionThread> fThread; // the connection's thread, while open or opening
    // Where cancels run; it keeps their connection open between them (see WarmCancel). Made
    // anew for each connection, so that the kept one is always made with fOpenedWith.
    std::shared_ptr<ConnectionThread> fCancelThread;
    TConnectionParams fOpenedWith;             // what the open connection was made with
    unsigned long fThreadId = 0;               // the server's id of the open session
    st_mysql* fHandle = nullptr;               // for tests only, see GetRecMySQL
    std::shared_ptr<TServerCall> fCall;        // the call under way, null while idle
    std::shared_ptr<TServerCall> fCancel;      // the cancel on its way, null when none
    std::optional<TChange> fLastChange;
    TServerError fLastError;
    bool fResultCut = false;
    TStoreShortage fResultShortage = TStoreShortage::None;
    bool fQuiet = false;                       // the program is ending: the call under way shows no box
    std::coroutine_handle<> fWaiter; // the coroutine awaiting the call under way
    std::unique_ptr<QTimer> fProgress; // while a call is under way
    qint64 fProgressRowsBefore = 0;    // rows of a text's results before the call under way
    bool fCallInText = false;          // the call under way takes a result of the user's text
    // The user's text while its results are taken one by one, and the rows-received count over
    // all of them.
    struct TTextState {
        bool Open = false;
        bool Stopped = false;     // Esc or the program's end: no further result is taken
        qint64 RowsBefore = 0;    // rows of the text's earlier results
    } fText;
    QElapsedTimer fProgressClock; // since the call, or the whole text, began
    bool fProgressShown = false;
    std::unique_ptr<WakeRelay> fRelay;
    struct WakeLink;
    std::shared_ptr<WakeLink> fLink;
};

// `name` as a back-quoted identifier, every back-quote inside it doubled.
QByteArray BackQuotedName(const QByteArray& name);
