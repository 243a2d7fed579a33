#include "db/DMySQL.h"

#include "db/ConnectionThread.h"
#include "db/ServerCalls.h"
#include "platform/Codec.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/IntParse.h"
#include "platform/TextUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLocale>
#include <QObject>
#include <QTimer>


#include <mutex>

namespace {

constexpr int kProgressIntervalMs = 100;
constexpr QEvent::Type kWake = QEvent::User;

// "TLSv1.3" as the status bar shows it.
QString TlsStateText(const QByteArray& version)
{
    if (version.isEmpty())
        return QStringLiteral("без шифрования");
    QString text = QString::fromLatin1(version);
    if (text.startsWith(QLatin1String("TLSv")))
        text = QStringLiteral("TLS ") + text.mid(4);
    return text;
}

} // namespace

QByteArray BackQuotedName(const QByteArray& name)
{
    QByteArray quoted = name;
    quoted.replace('`', "``");
    return '`' + quoted + '`';
}

// The connection's threads wake the UI thread through this link; once the object is gone the
// link is cut, and a call that ends later wakes nobody. The wake-up event is made on the UI
// thread before the job is handed over: the toolkit's queue carries it back, and its locking is
// one that the thread checker of the tests cannot see, so the other thread only passes it on.
struct DMySQL::WakeLink {
    std::mutex lock;
    QObject* target = nullptr;
    void Wake(std::unique_ptr<QEvent> wake)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (target)
            QCoreApplication::postEvent(target, wake.release());
    }
};

// Lives on the UI thread and turns the wake-ups into a look at the calls under way. What ended is
// read from the calls' own flags, never from the event: the event travels through the toolkit's
// queue, whose locking the thread checker of the tests cannot see.
class DMySQL::WakeRelay : public QObject {
public:
    explicit WakeRelay(DMySQL& owner) : fOwner(owner) {}
    bool event(QEvent* e) override
    {
        Guarded([&] { fOwner.Woken(); });
        return QObject::event(e);
    }

private:
    DMySQL& fOwner;
};

// What a method co_awaits while its call is under way: the coroutine is resumed by EndCall, from
// an event pass of its own, once the call is over.
class DMySQL::CallEnd {
public:
    CallEnd(DMySQL& owner, std::shared_ptr<TServerCall> call) : fOwner(owner), fCall(std::move(call)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { fOwner.fWaiter = waiter; }
    std::shared_ptr<TServerCall> await_resume() noexcept { return std::move(fCall); }

private:
    DMySQL& fOwner;
    std::shared_ptr<TServerCall> fCall;
};

DMySQL::DMySQL()
    : fConnected(false),
      fResultData(false),
      fProgress(std::make_unique<QTimer>()),
      fRelay(std::make_unique<WakeRelay>(*this)),
      fLink(std::make_shared<WakeLink>())
{
    fLink->target = fRelay.get();
    fProgress->setInterval(kProgressIntervalMs);
    QObject::connect(fProgress.get(), &QTimer::timeout, [this] { ShowProgress(); });
    // OnCreate stays a slot of the object, but nobody can have set it yet: nothing to call here.
    fOnQuery = [this](DMySQL* Sender) { SetResultData(Sender); };
}

DMySQL::~DMySQL()
{
    if (fConnected && !Busy())
        SetConnected(false); // ends at once: nothing waits for the goodbye
    {
        std::lock_guard<std::mutex> guard(fLink->lock);
        fLink->target = nullptr;
    }
    // A thread still busy (the program is ending under a call that did not return) frees its
    // handle by itself when the call returns.
    if (fThread)
        fThread->Leave();
    if (fCancelThread)
        fCancelThread->Leave();
    if (fOnFree)
        fOnFree(this);
}

QString DMySQL::Port() const
{
    return QString::number(fParams.Port);
}

void DMySQL::SetPort(const QString& value)
{
    fParams.Port = StrToInt(value);
}

bool DMySQL::ThreadsEnded(int ms)
{
    return ConnectionThread::AllEnded(ms);
}

ServerCalls::TKillTarget DMySQL::KillTarget() const
{
    return {fOpenedWith, fThreadId};
}

void DMySQL::SetParams(const TConnectionParams& params)
{
    fParams = params;
}

void DMySQL::NotifyBusy()
{
    try {
        if (fOnBusy)
            fOnBusy(this);
    } catch (...) {
    }
}

DMySQL::CallEnd DMySQL::Await(TPhase phase, std::function<void(TServerSession&, TServerCall&)> work,
                              bool cancelAtOnce, bool reportArrival)
{
    auto call = std::make_shared<TServerCall>();
    call->Phase.store(static_cast<int>(phase));
    if (!fThread)
        fThread = ConnectionThread::Start();
    std::shared_ptr<WakeLink> link = fLink;
    call->Utf8 = fParams.Utf8;
    call->ErrorKind = phase == TPhase::Connecting ? TServerError::TKind::Connect : TServerError::TKind::Statement;
    fArrivalReported = false;
    if (reportArrival) {
        // Made here: the connection's thread only hands it over.
        auto published = std::make_shared<std::unique_ptr<QEvent>>(std::make_unique<QEvent>(kWake));
        call->OnPublished = [link, published] { link->Wake(std::move(*published)); };
    }
    auto wake = std::make_shared<std::unique_ptr<QEvent>>(std::make_unique<QEvent>(kWake));
    fThread->Post([call, work = std::move(work), link, wake](TServerSession& session) {
        try {
            work(session, *call);
        } catch (...) {
            ServerCalls::TakeRaised(*call);
        }
        call->Done.store(true, std::memory_order_release);
        link->Wake(std::move(*wake));
        // The caller has its answer; what a cut result left on the way is read off now, before
        // the next call can be sent.
        ServerCalls::CatchUp(session);
    });

    fCall = call;
    fQuiet = false;
    // While rows arrive the frame shows how many, at most every 100 ms; nothing else is read.
    // Over a text of several statements the count and the time run on from result to result.
    fCallInText = fText.Open;
    fProgressRowsBefore = fCallInText ? fText.RowsBefore : 0;
    if (!fCallInText) {
        fProgressClock.start();
        fProgressShown = false;
    }
    fProgress->start();
    NotifyBusy();
    if (cancelAtOnce)
        Cancel();
    return CallEnd(*this, call);
}

void DMySQL::ShowProgress()
{
    const std::shared_ptr<TServerCall> call = fCall;
    if (!call || (call->CurrentPhase() != TPhase::Rows && !fProgressShown) || !fOnProgress)
        return;
    fProgressShown = true;
    Guarded([&] {
        fOnProgress(this, fProgressRowsBefore + call->Rows.load(std::memory_order_relaxed), fProgressClock.elapsed());
    });
}

bool DMySQL::CallOver() const
{
    if (!fCall)
        return false;
    if (fCall->Abandoned.load(std::memory_order_acquire))
        return true;
    // A cancel still on its way is waited for too: it must never reach the server once the next
    // statement is there.
    return fCall->Done.load(std::memory_order_acquire) && !(fCancel && !fCancel->Done.load(std::memory_order_acquire));
}

void DMySQL::WakeSoon()
{
    fLink->Wake(std::make_unique<QEvent>(kWake));
}

void DMySQL::EndCall()
{
    const std::shared_ptr<TServerCall> call = fCall;
    fProgress->stop();
    if (!fCallInText)
        EndProgress();

    // Taken over before the frame hears that the object is idle, so it shows the session as it is.
    if (!call->Abandoned.load(std::memory_order_acquire)) {
        // The library gave up on a reply it could not read without saying why (a column count
        // past what it can hold): named as the malformed reply it is.
        if (fConnected && !call->Ok && !call->Error.IsError()) {
            call->Error = TServerError{TServerError::TKind::Statement, TServerError::TCause::None,
                                       ServerCalls::kMalformedReply,
                                       QStringLiteral("Malformed packet: the server's reply could not be read")};
        }
        fLastError = call->Ok ? TServerError() : call->Error;
        if (fConnected && ServerCalls::IsSessionGone(fLastError.Number)) {
            fConnectionLost = true;
            fLastError.Cause = TServerError::TCause::Lost;
        }
        // After a reply that could not be read the conversation is out of step, and what comes
        // next would be read as the answer to the next statement: the session ends here, and the
        // next command hears that it has.
        if (fConnected && fLastError.Number == ServerCalls::kMalformedReply) {
            fConnectionLost = true;
            fLastError.Cause = TServerError::TCause::Lost;
            if (fThread)
                fThread->ShutdownSocket();
        }
        // Only a text whose last statement gave no result shows what it changed.
        if (call->Changed >= 0)
            fLastChange = TChange{call->Changed, call->ChangeSeconds};
        else if (call->Result)
            fLastChange.reset();
        // The server reports the name as it keeps it, in UTF-8, whatever the connection's character set.
        if (call->SchemaChanged) {
            const QString before = DatabaseName();
            KeepDatabaseName(Codec::FromServer(call->Schema, true));
            if (DatabaseName() != before && fOnDatabaseChange)
                Guarded([&] { fOnDatabaseChange(this); });
        }
    }
    fCall.reset();
    fCancel.reset();
    NotifyBusy();
    // The awaiting method goes on from here; it may start the next call before this returns.
    if (std::coroutine_handle<> waiter = std::exchange(fWaiter, {}))
        waiter.resume();
}

void DMySQL::EndProgress()
{
    if (fProgressShown && fOnProgress)
        Guarded([&] { fOnProgress(this, -1, fProgressClock.elapsed()); });
    fProgressShown = false;
}

void DMySQL::ReportArrival(TServerCall& call)
{
    if (fArrivalReported || !call.Published.load(std::memory_order_acquire) || !call.Result)
        return;
    fArrivalReported = true;
    if (fOnArrival)
        Guarded([&] { fOnArrival(this, call.Result); });
}

void DMySQL::Woken()
{
    if (fCall && fText.Open)
        ReportArrival(*fCall);
    if (fCancel && fCancel->Done.load(std::memory_order_acquire))
        CancelEnded();
    if (CallOver())
        EndCall();
}

bool DMySQL::Finish(TServerCall& call)
{
    if (call.Abandoned.load(std::memory_order_acquire)) {
        fLastError = TServerError{call.ErrorKind, TServerError::TCause::Lost, 2013,
                                  QStringLiteral("Lost connection to server: the call was given up")};
        return false;
    }
    // The program's own error, raised where the rows arrived: the error report's, as if raised here.
    if (call.Raised())
        throw EError(call.Error.Text);
    return call.Ok;
}

QCoro::Task<> DMySQL::SetConnected(bool value)
{
    if (Busy())
        co_return;
    if (value) {
        fConnected = co_await OpenConnection();
        if (fOnConnect)
            fOnConnect(this);
    } else {
        // Closing a closed connection has nothing to close and nobody to tell.
        if (!fConnected)
            co_return;
        CloseConnection();
        fConnected = false;
        if (fOnDisconnect)
            fOnDisconnect(this);
    }
}

QCoro::Task<bool> DMySQL::OpenConnection()
{
    fTlsState.clear();
    fConnectionLost = false;
    fLastError = TServerError();
    // Each attempt gets a thread of its own: one given up may still be stuck in the library.
    if (fThread)
        fThread->Leave();
    fThread.reset();
    const TConnectionParams params = Params();
    auto opened = std::make_shared<ServerCalls::TOpened>();
    auto thread = ConnectionThread::Start();
    fThread = thread;
    std::weak_ptr<ConnectionThread> weakThread = thread;
    CallEnd end = Await(TPhase::Connecting, [params, opened, weakThread](TServerSession& s, TServerCall& c) {
        s.Handle = ServerCalls::Open(params, true, c, *opened);
        if (!s.Handle)
            return;
        if (c.Abandoned.load(std::memory_order_acquire)) {
            s.Handle.reset(); // given up by the user just as it opened
            return;
        }
        ServerCalls::GuardLocalFiles(s, params.Utf8);
        opened->Handle = s.Handle.get();
        if (auto t = weakThread.lock())
            t->SetSocket(static_cast<int>(mysql_get_socket(s.Handle.get())));
    });
    std::shared_ptr<TServerCall> call = co_await end;
    const bool abandoned = call->Abandoned.load(std::memory_order_acquire);
    if (!abandoned && call->Ok && !call->Raised()) {
        DropCancelThread(); // its kept connection, if any, was made for the session before
        fOpenedWith = params;
        fThreadId = opened->ThreadId;
        fTlsState = TlsStateText(opened->TlsVersion);
        fHandle = opened->Handle; // read on this thread only by tests, while no call is under way
        WarmCancel();
        co_return true;
    }
    // The handle of a failed attempt is never used again; a thread given up frees it itself.
    if (fThread)
        fThread->Leave();
    fThread.reset();
    using TCause = TServerError::TCause;
    // An attempt given up is still the connection's thread's, which may be writing its outcome:
    // nothing of it is read.
    if (abandoned) {
        fLastError = TServerError{TServerError::TKind::Connect, TCause::Stopped, 0, QString()};
        co_return false;
    }
    fLastError = call->Error;
    fLastError.Kind = TServerError::TKind::Connect;
    if (opened->NoTlsOffered)
        fLastError.Cause = params.Tls == TTlsMode::VerifyIdentity ? TCause::NoTlsForVerified : TCause::NoTlsForRequired;
    else if (opened->Refusal == LoginGuard::TRefusal::NeedsVerifiedTls)
        fLastError.Cause = TCause::NeedsVerifiedTls;
    else if (opened->Refusal == LoginGuard::TRefusal::NeedsTls)
        fLastError.Cause = TCause::NeedsTls;
    else if (opened->PlainOverTcp && (call->Error.Number == 1045 || call->Error.Number == 3159))
        fLastError.Cause = TCause::PlainRefused;
    co_return false;
}

void DMySQL::CloseConnection()
{
    fTlsState.clear();
    fConnectionLost = false;
    fHandle = nullptr;
    // Nothing waits for the goodbye: the thread closes the handle as it leaves, however long a
    // server that stopped answering keeps it (the program's end waits at most its second for it).
    if (fThread)
        fThread->Leave();
    fThread.reset();
    DropCancelThread();
}

DMySQL::CallEnd DMySQL::Send(TRequest request, bool reportArrival)
{
    return Await(
        TPhase::Statement,
        [request = std::move(request), self = KillTarget()](TServerSession& s, TServerCall& c) {
            ServerCalls::Run(s, request, c, self);
        },
        false, reportArrival);
}

QCoro::Task<bool> DMySQL::ExecSQL(QByteArray lSQL)
{
    if (!fConnected || Busy()) {
        fResultData = false;
        co_return false;
    }
    TRequest request{std::move(lSQL), TResultUse::Drop};
    CallEnd end = Send(std::move(request));
    std::shared_ptr<TServerCall> call = co_await end;
    fResultData = false;
    co_return Finish(*call);
}

QCoro::Task<bool> DMySQL::QuerySQL(QByteArray lSQL)
{
    fResultData = false;
    if (!fConnected || Busy())
        co_return false;
    fResultCut = false;
    fResultShortage = TStoreShortage::None;
    fResult.reset(); // a result no cursor took is never handed out again
    TRequest request{std::move(lSQL), TResultUse::First};
    CallEnd end = Send(std::move(request));
    std::shared_ptr<TServerCall> call = co_await end;
    if (!Finish(*call))
        co_return false;
    fResultCut = call->Cut;
    fResultShortage = call->Shortage;
    if (!call->Result)
        co_return true; // no columns: done without a result
    fResult = std::move(call->Result);
    if (fOnQuery)
        fOnQuery(this);
    co_return true;
}

QCoro::Task<bool> DMySQL::Query(QByteArray lSQL)
{
    if (Busy())
        co_return false; // the call under way owns the connection; nothing is sent, nothing shown
    if (!fConnected || lSQL.isEmpty()) {
        fResultData = false;
        co_return false;
    }
    fSQL = TrimLeftBlanks(lSQL);
    fResultData = false;
    fResultCut = false;
    fResultShortage = TStoreShortage::None;
    fResult.reset(); // a result no cursor took is never handed out again
    fText = TTextState();
    fText.Open = true;
    fProgressClock.start();
    fProgressShown = false;
    TRequest request{fSQL, TResultUse::Each};
    CallEnd end = Send(std::move(request), true);
    std::shared_ptr<TServerCall> call = co_await end;
    co_return TakeTextResult(*call);
}

QCoro::Task<bool> DMySQL::NextResult()
{
    if (!fText.Open || fCall)
        co_return false;
    fResultData = false;
    fResultCut = false;
    fResultShortage = TStoreShortage::None;
    fResult.reset();
    if (fText.Stopped || !fConnected) {
        co_await EndText();
        co_return false;
    }
    CallEnd end = Await(
        TPhase::Statement,
        [self = KillTarget()](TServerSession& s, TServerCall& c) { ServerCalls::Next(s, c, self); }, false, true);
    std::shared_ptr<TServerCall> call = co_await end;
    co_return TakeTextResult(*call);
}

bool DMySQL::TakeTextResult(TServerCall& call)
{
    bool ok = false;
    try {
        ok = Finish(call);
    } catch (...) {
        CloseText(); // the connection's thread has read the text's rest off the connection
        throw;
    }
    if (!ok) {
        CloseText();
        ShowLastError();
        return false;
    }
    // Rows that came too fast for the wake to be seen first are reported now, before the result
    // is handed out.
    ReportArrival(call);
    fText.RowsBefore += call.Rows.load(std::memory_order_relaxed);
    fResultCut = call.Cut;
    fResultShortage = call.Shortage;
    // A result cut short, by Esc or for want of room, ends the text (the connection's thread
    // reads its rest off): call.More is false then. A text stopped while this result arrived
    // stays open only so that NextResult can end it.
    const bool more = call.More && fConnected;
    if (call.Result) {
        fResult = std::move(call.Result);
        if (fOnQuery)
            fOnQuery(this);
    }
    if (!more)
        CloseText();
    return true;
}

QCoro::Task<> DMySQL::EndText()
{
    if (!fText.Open || fCall)
        co_return;
    if (fConnected) {
        CallEnd end = Await(
            TPhase::Statement,
            [](TServerSession& s, TServerCall& c) { ServerCalls::DiscardRest(s.Handle.get(), c); }, true);
        co_await end;
    }
    CloseText();
}

void DMySQL::CloseText()
{
    if (!fText.Open)
        return;
    fText = TTextState();
    EndProgress();
    NotifyBusy();
}

QCoro::Task<std::shared_ptr<DResultSet>> DMySQL::Listing(QByteArray statement)
{
    if (!fConnected || Busy()) {
        fLastError = TServerError{TServerError::TKind::Listing, TServerError::TCause::None, 0,
                                  Busy() ? QStringLiteral("Соединение занято другим запросом.")
                                         : QStringLiteral("Нет соединения с сервером.")};
        co_return std::shared_ptr<DResultSet>();
    }
    TRequest request{std::move(statement), TResultUse::First};
    CallEnd end = Send(std::move(request));
    std::shared_ptr<TServerCall> call = co_await end;
    const bool ok = Finish(*call);
    // A listing's error is the listing box's, whatever the road it came by.
    if (!ok) {
        fLastError.Kind = TServerError::TKind::Listing;
        co_return std::shared_ptr<DResultSet>();
    }
    // A listing cut short by Esc, or for want of room, is no listing: the window keeps the one it had.
    if (call->Cut) {
        fLastError = TServerError{TServerError::TKind::Listing,
                                  call->Shortage == TStoreShortage::None ? TServerError::TCause::Stopped
                                                                         : TServerError::TCause::None,
                                  0, StoreShortageText(call->Shortage, call->Result ? call->Result->Cells.Rows() : 0)};
        co_return std::shared_ptr<DResultSet>();
    }
    if (!call->Result) {
        fLastError = TServerError{TServerError::TKind::Listing, TServerError::TCause::None, 0,
                                  QStringLiteral("Запрос не вернул строк.")};
        co_return std::shared_ptr<DResultSet>();
    }
    co_return std::move(call->Result);
}

QCoro::Task<> DMySQL::SetDBName(QByteArray value)
{
    // The system code page maps every byte to a character of its own, so the text gives the
    // same bytes back.
    const QString name = Codec::FromSystemCP(value);
    co_await UseDatabase(name);
}

QString DMySQL::DatabaseName() const
{
    return ::DatabaseName(fParams);
}

void DMySQL::KeepDatabaseName(const QString& name)
{
    SetDatabaseName(fParams, name);
}

QCoro::Task<> DMySQL::UseDatabase(QString name)
{
    if (!fConnected) {
        KeepDatabaseName(name);
        co_return;
    }
    if (Busy())
        co_return;
    const QByteArray statement = "USE " + BackQuotedName(Codec::ToServer(name, fParams.Utf8));
    const bool used = co_await ExecSQL(statement);
    if (used)
        KeepDatabaseName(name);
    else
        ShowLastError();
}

void DMySQL::Cancel()
{
    if (fText.Open)
        fText.Stopped = true;
    if (!fCall)
        return;
    switch (fCall->CurrentPhase()) {
    case TPhase::Idle:
    case TPhase::Closing:
        return;
    case TPhase::Connecting:
        // Given up at once; the thread frees whatever it finishes later.
        fCall->Abandoned.store(true, std::memory_order_release);
        if (fThread)
            fThread->Leave();
        fThread.reset();
        WakeSoon();
        return;
    case TPhase::Statement:
    case TPhase::Rows: {
        if (fCancel)
            return; // the cancel under way will do
        auto cancel = std::make_shared<TServerCall>();
        cancel->Utf8 = fOpenedWith.Utf8;
        cancel->ErrorKind = TServerError::TKind::Cancel;
        fCancel = cancel;
        if (!fCancelThread)
            fCancelThread = ConnectionThread::Start();
        std::shared_ptr<TServerCall> call = fCall;
        std::shared_ptr<WakeLink> link = fLink;
        const TConnectionParams params = fOpenedWith;
        const unsigned long threadId = fThreadId;
        call->KillSent.store(true, std::memory_order_release);
        auto wake = std::make_shared<std::unique_ptr<QEvent>>(std::make_unique<QEvent>(kWake));
        std::weak_ptr<ConnectionThread> weakThread = fCancelThread;
        fCancelThread->Post([cancel, call, params, threadId, link, wake, weakThread](TServerSession& s) {
            const bool killed = ServerCalls::KillQuery(params, threadId, *cancel, s.Handle, [weakThread](MYSQL* h) {
                auto t = weakThread.lock();
                if (!t || t->Leaving())
                    return false; // the session was given up: no kill, and no new connection for one
                if (h)
                    t->SetSocket(static_cast<int>(mysql_get_socket(h)));
                return true;
            });
            if (killed)
                call->KeepRowsSoFar.store(true, std::memory_order_release);
            cancel->Done.store(true, std::memory_order_release);
            link->Wake(std::move(*wake));
        });
        return;
    }
    }
}

void DMySQL::CancelEnded()
{
    std::shared_ptr<TServerCall> cancel = fCancel;
    if (!cancel || !cancel->Done.load(std::memory_order_acquire))
        return; // a cancel of a call that has ended meanwhile
    fCancel.reset();
    // A call that ended meanwhile needs no cancel: its end was only waiting for this one.
    if (cancel->Ok || !fCall || fCall->Done.load(std::memory_order_acquire) || fQuiet)
        return;
    // The statement goes on; Esc may try again. The statement's own error, if it comes, stays
    // the last error: this one is only told.
    fCall->KillSent.store(false, std::memory_order_release);
    TServerError error = cancel->Error;
    error.Kind = TServerError::TKind::Cancel;
    ReportError(error);
}

void DMySQL::WarmCancel()
{
    if (!fCancelThread)
        fCancelThread = ConnectionThread::Start();
    const TConnectionParams params = fOpenedWith;
    fCancelThread->Post([params](TServerSession& s) { ServerCalls::OpenKiller(params, s.Handle); });
}

void DMySQL::DropCancelThread()
{
    // The thread closes its kept connection as it ends.
    if (fCancelThread)
        fCancelThread->Leave();
    fCancelThread.reset();
}

void DMySQL::Shutdown()
{
    fQuiet = true;
    Cancel();
}

void DMySQL::Abandon()
{
    if (!fCall && !fText.Open)
        return;
    fQuiet = true;
    if (fCall)
        fCall->Abandoned.store(true, std::memory_order_release);
    if (fThread) {
        fThread->ShutdownSocket();
        fThread->Leave();
    }
    fThread.reset();
    // A kill waiting for its answer from a server that stopped answering returns at once too,
    // and, the thread leaving first, makes no new connection to try again.
    if (fCancelThread) {
        fCancelThread->Leave();
        fCancelThread->ShutdownSocket();
    }
    DropCancelThread();
    fHandle = nullptr;
    fTlsState.clear();
    fConnected = false;
    WakeSoon();
    // Between two results of a text nothing waits: the text ends here.
    if (!fCall)
        CloseText();
}

void DMySQL::ShowLastError()
{
    if (!fConnected)
        return;
    ReportError(fLastError);
}

void DMySQL::ReportError(const TServerError& error)
{
    if (fQuiet || !error.IsError() || !fOnError)
        return;
    fOnError(this, error);
}

void DMySQL::SetResultData(DMySQL*)
{
    fResultData = true;
}
