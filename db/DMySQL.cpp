#include "db/DMySQL.h"

#include "db/ConnectionThread.h"
#include "db/ServerCalls.h"
#include "platform/Codec.h"
#include "platform/Dialogs.h"
#include "platform/IntParse.h"
#include "platform/TextUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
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

// Why a call failed, for a box's details: the library's number and text, or the program's own reason.
QString Reason(const TServerCall& call, bool utf8)
{
    if (call.ErrNo == 0)
        return QString::fromUtf8(call.Error);
    return QStringLiteral("Ошибка %1: %2").arg(call.ErrNo).arg(Codec::FromServer(call.Error, utf8));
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

DMySQL::DMySQL()
    : fHost("localhost"),
      fPort(3306),
      fUserName("root"),
      fDBName("mysql"),
      fUtf8(false),
      fConnected(false),
      fResultData(false),
      fRelay(std::make_unique<WakeRelay>(*this)),
      fLink(std::make_shared<WakeLink>())
{
    fLink->target = fRelay.get();
    // OnCreate stays a slot of the object, but nobody can have set it yet: nothing to call here.
    fOnQuery = [this](DMySQL* Sender) { SetResultData(Sender); };
}

DMySQL::~DMySQL()
{
    if (fConnected && !Busy())
        SetConnected(false);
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
    return QString::number(fPort);
}

void DMySQL::SetPort(const QString& value)
{
    fPort = StrToInt(value);
}

bool DMySQL::ThreadsEnded(int ms)
{
    return ConnectionThread::AllEnded(ms);
}

ServerCalls::TKillTarget DMySQL::KillTarget() const
{
    return {fOpenedWith, fThreadId};
}

TConnectionParams DMySQL::Params() const
{
    TConnectionParams p;
    p.Host = fHost;
    p.Port = fPort;
    p.UserName = fUserName;
    p.Password = fPassword;
    p.DBName = fDBName;
    p.DBNameAsServer = fDBNameAsServer;
    p.Utf8 = fUtf8;
    p.Tls = fTls;
    p.TlsCA = fTlsCA;
    return p;
}

QByteArray DMySQL::ToServer(const QByteArray& systemCP) const
{
    return fUtf8 ? Codec::ToUtf8(Codec::FromSystemCP(systemCP)) : systemCP;
}

void DMySQL::NotifyBusy()
{
    try {
        if (fOnBusy)
            fOnBusy(this);
    } catch (...) {
    }
}

std::shared_ptr<TServerCall> DMySQL::Await(TPhase phase, std::function<void(TServerSession&, TServerCall&)> work,
                                           bool cancelAtOnce, bool reportArrival)
{
    auto call = std::make_shared<TServerCall>();
    call->Phase.store(static_cast<int>(phase));
    if (!fThread)
        fThread = ConnectionThread::Start();
    std::shared_ptr<WakeLink> link = fLink;
    call->Utf8 = fUtf8;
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
            call->Ok = false;
            call->Raised = std::current_exception();
        }
        call->Done.store(true, std::memory_order_release);
        link->Wake(std::move(*wake));
        // The caller has its answer; what a cut result left on the way is read off now, before
        // the next call can be sent.
        ServerCalls::CatchUp(session);
    });

    fCall = call;
    fQuiet = false;
    NotifyBusy();
    if (cancelAtOnce)
        Cancel();

    // While rows arrive the frame shows how many, at most every 100 ms; nothing else is read.
    // Over a text of several statements the count and the time run on from result to result.
    const bool inText = fText.Open;
    const qint64 rowsBefore = inText ? fText.RowsBefore : 0;
    if (!inText) {
        fProgressClock.start();
        fProgressShown = false;
    }
    QTimer progress;
    progress.setInterval(kProgressIntervalMs);
    QObject::connect(&progress, &QTimer::timeout, [&] {
        if ((call->CurrentPhase() != TPhase::Rows && !fProgressShown) || !fOnProgress)
            return;
        fProgressShown = true;
        Guarded([&] {
            fOnProgress(this, rowsBefore + call->Rows.load(std::memory_order_relaxed), fProgressClock.elapsed());
        });
    });
    progress.start();

    // A cancel still on its way is waited for too: it must never reach the server once the next
    // statement is there.
    auto waiting = [&] {
        if (call->Abandoned.load(std::memory_order_acquire))
            return false;
        return !call->Done.load(std::memory_order_acquire) ||
               (fCancel && !fCancel->Done.load(std::memory_order_acquire));
    };
    QEventLoop loop;
    QEventLoop* outer = fLoop;
    fLoop = &loop;
    while (waiting())
        loop.exec();
    fLoop = outer;
    progress.stop();
    if (!inText)
        EndProgress();

    // Taken over before the frame hears that the object is idle, so it shows the session as it is.
    if (!call->Abandoned.load(std::memory_order_acquire)) {
        // The library gave up on a reply it could not read without saying why (a column count
        // past what it can hold): named as the malformed reply it is.
        if (fConnected && !call->Ok && !call->Raised && call->ErrNo == 0 && call->Error.isEmpty()) {
            call->ErrNo = ServerCalls::kMalformedReply;
            call->Error = "Malformed packet: the server's reply could not be read";
        }
        fLastErrNo = call->ErrNo;
        fLastError = call->Error;
        if (fConnected && ServerCalls::IsSessionGone(fLastErrNo))
            fConnectionLost = true;
        // After a reply that could not be read the conversation is out of step, and what comes
        // next would be read as the answer to the next statement: the session ends here, and the
        // next command hears that it has.
        if (fConnected && fLastErrNo == ServerCalls::kMalformedReply) {
            fConnectionLost = true;
            if (fThread)
                fThread->ShutdownSocket();
        }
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
    return call;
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
    if (fLoop && fCall && fCall->Done.load(std::memory_order_acquire) && !fCancel)
        fLoop->quit();
}

bool DMySQL::Finish(TServerCall& call)
{
    if (call.Abandoned.load(std::memory_order_acquire)) {
        fLastErrNo = 2013;
        fLastError = "Lost connection to server: the call was given up";
        return false;
    }
    if (call.Raised)
        std::rethrow_exception(call.Raised);
    return call.Ok;
}

void DMySQL::SetConnected(bool value)
{
    if (Busy())
        return;
    if (value) {
        fConnected = OpenConnection();
        if (fOnConnect)
            fOnConnect(this);
    } else {
        // Closing a closed connection has nothing to close and nobody to tell.
        if (!fConnected)
            return;
        CloseConnection();
        fConnected = false;
        if (fOnDisconnect)
            fOnDisconnect(this);
    }
}

bool DMySQL::OpenConnection()
{
    fTlsState.clear();
    fConnectionLost = false;
    fConnectFailure.clear();
    // Each attempt gets a thread of its own: one given up may still be stuck in the library.
    if (fThread)
        fThread->Leave();
    fThread.reset();
    const TConnectionParams params = Params();
    auto opened = std::make_shared<ServerCalls::TOpened>();
    auto thread = ConnectionThread::Start();
    fThread = thread;
    std::weak_ptr<ConnectionThread> weakThread = thread;
    std::shared_ptr<TServerCall> call = Await(TPhase::Connecting, [params, opened, weakThread](TServerSession& s, TServerCall& c) {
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
    const bool abandoned = call->Abandoned.load(std::memory_order_acquire);
    if (!abandoned && call->Ok && !call->Raised) {
        DropCancelThread(); // its kept connection, if any, was made for the session before
        fOpenedWith = params;
        fThreadId = opened->ThreadId;
        fTlsState = TlsStateText(opened->TlsVersion);
        fHandle = opened->Handle; // read on this thread only by tests, while no call is under way
        WarmCancel();
        return true;
    }
    // The handle of a failed attempt is never used again; a thread given up frees it itself.
    if (fThread)
        fThread->Leave();
    fThread.reset();
    if (abandoned) {
        fConnectFailure = QStringLiteral("Подключение прервано пользователем.");
        return false;
    }
    if (opened->NoTlsOffered) {
        fConnectFailure = QStringLiteral("Сервер не предлагает шифрования (TLS), а в поле «Шифрование» выбрано «%1».")
                              .arg(fTls == TTlsMode::VerifyIdentity ? QStringLiteral("С проверкой сертификата")
                                                                    : QStringLiteral("Обязательно"));
        return false;
    }
    fConnectFailure = Reason(*call, fUtf8);
    if (opened->Refusal == LoginGuard::TRefusal::NeedsVerifiedTls) {
        fConnectFailure += QStringLiteral("\r\n\r\nСервер запросил пароль в виде, который можно передать только по "
                                          "зашифрованному соединению с проверенным сертификатом. Пароль не отправлен. "
                                          "Выберите в поле «Шифрование» «С проверкой сертификата».");
        return false;
    }
    if (opened->Refusal == LoginGuard::TRefusal::NeedsTls) {
        fConnectFailure += QStringLiteral("\r\n\r\nСервер запросил пароль целиком, а соединение не зашифровано. "
                                          "Пароль не отправлен. Выберите в поле «Шифрование» «Обязательно» или "
                                          "«С проверкой сертификата».");
        return false;
    }
    if (opened->PlainOverTcp && (call->ErrNo == 1045 || call->ErrNo == 3159))
        fConnectFailure += QStringLiteral("\r\n\r\nСоединение было без шифрования. Возможно, сервер или эта учётная "
                                          "запись принимает только зашифрованные соединения: выберите в поле "
                                          "«Шифрование» «Если возможно» или «Обязательно».");
    return false;
}

void DMySQL::CloseConnection()
{
    fTlsState.clear();
    fConnectionLost = false;
    fHandle = nullptr;
    Await(TPhase::Closing, [](TServerSession& s, TServerCall& c) {
        s.Handle.reset();
        c.Ok = true;
    });
    if (fThread)
        fThread->Leave();
    fThread.reset();
    DropCancelThread();
}

bool DMySQL::ExecSQL(const QByteArray& lSQL)
{
    if (!fConnected || Busy()) {
        fResultData = false;
        return false;
    }
    std::shared_ptr<TServerCall> call = Await(TPhase::Statement, [lSQL](TServerSession& s, TServerCall& c) {
        ServerCalls::Execute(s, lSQL, c);
    });
    fResultData = false;
    return Finish(*call);
}

bool DMySQL::QuerySQL(const QByteArray& lSQL)
{
    fResultData = false;
    if (!fConnected || Busy())
        return false;
    fResultCut = false;
    fResultShortage = TStoreShortage::None;
    fResult.reset(); // a result no cursor took is never handed out again
    std::shared_ptr<TServerCall> call = Await(TPhase::Statement, [lSQL, self = KillTarget()](TServerSession& s, TServerCall& c) {
        ServerCalls::Receive(s, lSQL, c, self);
    });
    if (!Finish(*call))
        return false;
    fResultCut = call->Cut;
    fResultShortage = call->Shortage;
    if (!call->Result)
        return true; // no columns: done without a result
    fResult = std::move(call->Result);
    if (fOnQuery)
        fOnQuery(this);
    return true;
}

bool DMySQL::Query(const QByteArray& lSQL)
{
    if (Busy())
        return false; // the call under way owns the connection; nothing is sent, nothing shown
    if (!fConnected || lSQL.isEmpty()) {
        fResultData = false;
        return false;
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
    const QByteArray text = fSQL;
    std::shared_ptr<TServerCall> call = Await(
        TPhase::Statement,
        [text, self = KillTarget()](TServerSession& s, TServerCall& c) { ServerCalls::ReceiveText(s, text, c, self); },
        false, true);
    return TakeTextResult(*call);
}

bool DMySQL::NextResult()
{
    if (!fText.Open || fCall)
        return false;
    fResultData = false;
    fResultCut = false;
    fResultShortage = TStoreShortage::None;
    fResult.reset();
    if (fText.Stopped || !fConnected) {
        EndText();
        return false;
    }
    std::shared_ptr<TServerCall> call = Await(
        TPhase::Statement,
        [self = KillTarget()](TServerSession& s, TServerCall& c) { ServerCalls::ReceiveNext(s, c, self); }, false,
        true);
    return TakeTextResult(*call);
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

void DMySQL::EndText()
{
    if (!fText.Open || fCall)
        return;
    if (fConnected)
        Await(TPhase::Statement, [](TServerSession& s, TServerCall& c) { ServerCalls::DiscardRest(s.Handle.get(), c); },
              true);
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

std::shared_ptr<DResultSet> DMySQL::Listing(const QByteArray& statement)
{
    if (!fConnected || Busy())
        return nullptr;
    std::shared_ptr<TServerCall> call = Await(TPhase::Statement, [statement, self = KillTarget()](TServerSession& s, TServerCall& c) {
        ServerCalls::Receive(s, statement, c, self);
    });
    // A listing cut short by Esc, or for want of room, is no listing: the window keeps the one it had.
    if (!Finish(*call) || call->Cut)
        return nullptr;
    return std::move(call->Result);
}

void DMySQL::SetDBName(const QByteArray& value)
{
    // The system code page maps every byte to a character of its own, so the text gives the
    // same bytes back.
    UseDatabase(Codec::FromSystemCP(value));
}

QString DMySQL::DatabaseName() const
{
    return fDBNameAsServer.isEmpty() ? Codec::FromSystemCP(fDBName) : fDBNameAsServer;
}

void DMySQL::KeepDatabaseName(const QString& name)
{
    fDBName = Codec::ToSystemCP(name);
    fDBNameAsServer = Codec::FromSystemCP(fDBName) == name ? QString() : name;
}

void DMySQL::UseDatabase(const QString& name)
{
    if (!fConnected) {
        KeepDatabaseName(name);
        return;
    }
    if (Busy())
        return;
    if (ExecSQL("USE " + BackQuotedName(Codec::ToServer(name, fUtf8))))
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
        if (fLoop)
            fLoop->quit();
        return;
    case TPhase::Statement:
    case TPhase::Rows: {
        if (fCancel)
            return; // the cancel under way will do
        auto cancel = std::make_shared<TServerCall>();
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
    // The statement goes on; Esc may try again.
    fCall->KillSent.store(false, std::memory_order_release);
    ShowInformation(QStringLiteral("Не удалось прервать запрос.\r\n") + Reason(*cancel, fUtf8));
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
    if (fLoop)
        fLoop->quit();
    // Between two results of a text nothing waits: the text ends here.
    if (!fCall)
        CloseText();
}

void DMySQL::ShowLastError()
{
    if (!fConnected || fQuiet)
        return;
    ShowInformation(QStringLiteral("ОШИБКА! ") + QString::number(fLastErrNo) + QStringLiteral("\r\n") +
                    Codec::FromServer(fLastError, fUtf8));
}

void DMySQL::SetResultData(DMySQL*)
{
    fResultData = true;
}
