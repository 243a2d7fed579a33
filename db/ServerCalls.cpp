#include "db/ServerCalls.h"

#include "store/StoreBudget.h"
#include "db/LoginGuard.h"
#include "store/WindowRoom.h"
#include "platform/Checked.h"
#include "platform/Codec.h"
#include "platform/Errors.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <QFile>

#include <chrono>
#include <cstring>
#include <new>
#include <vector>

static_assert(ServerCalls::kMalformedReply == CR_MALFORMED_PACKET);

namespace {

constexpr int kTcpPortMax = 65535;
constexpr unsigned kCancelTimeoutSeconds = 10;

// Login methods the program allows over TCP; any other the server names is refused by the library.
// Those that hand the password over (clear text, the PAM dialog, the SHA-256 ones after their
// scramble) are LoginGuard's, which look at the real connection before the password leaves.
constexpr char kLogins[] = "mysql_native_password,client_ed25519,parsec,caching_sha2_password,sha256_password,"
                           "auth_gssapi_client,mysql_clear_password,dialog";

// The library's error as the call's value: its number and its text, decoded as the connection's
// character set has it. An error of the program's own already taken stays the call's error.
void TakeError(MYSQL* h, TServerCall& call)
{
    if (call.Raised())
        return;
    const unsigned number = mysql_errno(h);
    const char* text = mysql_error(h);
    call.Error.Number = number;
    call.Error.Text = text ? Codec::FromServer(QByteArrayView(text, qsizetype(std::strlen(text))), call.Utf8) : QString();
    call.Error.Kind = number != 0 ? call.ErrorKind : TServerError::TKind::None;
}

// A failure found by the program itself, not the library: no number, the reason in its words.
void Fail(TServerCall& call, const char* why)
{
    call.Ok = false;
    call.Error.Kind = call.ErrorKind;
    call.Error.Number = 0;
    call.Error.Text = QString::fromUtf8(why);
}

// The session's default database as the server reported it in its reply, when it changed. Read
// only after statements without rows (USE among them): the library keeps the last report until a
// reply brings another, so after a result set it could hand out an old one.
void TakeSchemaChange(MYSQL* h, TServerCall& call)
{
    const char* data = nullptr;
    size_t length = 0;
    if (mysql_session_track_get_first(h, SESSION_TRACK_SCHEMA, &data, &length) == 0 && data) {
        call.SchemaChanged = true;
        call.Schema = QByteArray(data, static_cast<qsizetype>(length));
    }
}

// Reads a result's remaining rows off the connection, keeping none; false when the server
// reported an error among them.
bool Drain(MYSQL* h, MYSQL_RES* result)
{
    while (mysql_fetch_row(result)) {
    }
    return mysql_errno(h) == 0;
}

// Reads off and drops every further result of the statement (several for a CALL), so the next
// statement is not refused as out of sync. False when the server reported an error in any.
bool DiscardResults(MYSQL* h)
{
    for (;;) {
        if (MYSQL_RES* unwanted = mysql_use_result(h)) {
            const bool drained = Drain(h, unwanted);
            mysql_free_result(unwanted);
            if (!drained)
                return false;
        } else if (mysql_errno(h) != 0) {
            return false;
        }
        if (!mysql_more_results(h))
            return true;
        const int next = mysql_next_result(h);
        if (next > 0)
            return false;
        if (next < 0)
            return true;
    }
}

// How often the room kept for the window is looked at, in rows.
constexpr std::int64_t kRoomEvery = std::int64_t(1) << 14;

// How a column's values are ordered, from its declared type. A string type of the binary
// character set (63) holds bytes, not text.
TColumnKind KindOf(const MYSQL_FIELD& field)
{
    constexpr unsigned kBinaryCharset = 63;
    switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
        return TColumnKind::Integer;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        return TColumnKind::Decimal;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        return TColumnKind::Float;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATETIME2:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2:
        return TColumnKind::Temporal;
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_GEOMETRY:
        return TColumnKind::Binary;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
        return field.charsetnr == kBinaryCharset ? TColumnKind::Binary : TColumnKind::Text;
    default:
        return TColumnKind::Text;
    }
}

// Lets the UI thread read the result from here on (its names and every row below the published
// count), once.
void Publish(TServerCall& call)
{
    if (call.Published.exchange(true, std::memory_order_acq_rel))
        return;
    if (call.OnPublished)
        call.OnPublished();
}

// Receives a result's rows one by one straight into the program's store. A cancel the server
// took stops it with the rows so far (Cut); an error among the rows makes it a failure. Raises
// EStoreFull or bad_alloc when the store can take no more; the rows so far stay in `into`.
bool ReceiveRows(MYSQL* h, MYSQL_RES* result, DResultSet& into, TServerCall& call)
{
    const std::int32_t columns = CheckedInt32(mysql_num_fields(result));
    into.Cells.Reset(columns, 0);
    into.FieldNames.assign(static_cast<std::size_t>(columns), QByteArray());
    into.Kinds.assign(static_cast<std::size_t>(columns), TColumnKind::Text);
    if (const MYSQL_FIELD* fields = mysql_fetch_fields(result)) {
        for (std::int32_t c = 0; c < columns; ++c) {
            const auto i = static_cast<std::size_t>(c);
            if (const char* name = fields[c].name)
                into.FieldNames[i] = QByteArray(name, qsizetype(std::strlen(name)));
            into.Kinds[i] = KindOf(fields[c]);
        }
    }
    // Read as the statement starts: what the program may use then.
    into.Cells.SetMemoryBudget(StoreBudget::Current());
    // Handed back however the rows end, before the window is made.
    WindowRoom room;
    room.Cover(0);

    std::vector<QByteArrayView> cells(static_cast<std::size_t>(columns));
    std::int64_t rows = 0;
    for (;;) {
        // Before the first row the server is still working on the statement: a cancel then
        // lets it end with its own error. Once rows arrive, a cancel keeps what has arrived.
        if (rows > 0 && call.KeepRowsSoFar.load(std::memory_order_acquire)) {
            call.Cut = true;
            break;
        }
        MYSQL_ROW row = mysql_fetch_row(result);
        if (!row)
            break;
        const unsigned long* lengths = mysql_fetch_lengths(result);
        for (std::int32_t c = 0; c < columns; ++c) {
            const char* cell = row[c];
            cells[static_cast<std::size_t>(c)] =
                cell ? QByteArrayView(cell, static_cast<qsizetype>(lengths[c])) : QByteArrayView();
        }
        into.Cells.AppendRow(cells.data());
        if (++rows == 1) {
            into.FirstRowAt = std::chrono::steady_clock::now();
            call.Phase.store(static_cast<int>(TCallPhase::Rows), std::memory_order_relaxed);
            Publish(call);
        }
        call.Rows.store(rows, std::memory_order_relaxed);
        if (rows % kRoomEvery == 0)
            room.Cover(rows);
    }
    // A result without rows is shown once it has ended well; one that failed before its first
    // row is no result at all.
    if (call.Cut || mysql_errno(h) == 0) {
        Publish(call);
        return true;
    }
    // The cancel reached the server before its answer reached us: still the user's stop.
    if (rows > 0 && mysql_errno(h) == ER_QUERY_INTERRUPTED && call.KillSent.load(std::memory_order_acquire)) {
        call.Cut = true;
        return true;
    }
    return false;
}

// The store took no more rows: the server is asked to stop sending them, as Esc does, unless the
// user's own cancel already got there. Freeing the result then reads off only what was on its way
// before the server stopped. Should the kill fail, freeing it reads off the whole rest: slow, but
// the connection stays in step with the server.
void StopForShortage(TServerCall& call, const ServerCalls::TKillTarget& self)
{
    if (call.KeepRowsSoFar.load(std::memory_order_acquire))
        return;
    TServerCall kill;
    ServerCalls::KillQuery(self.Params, self.ThreadId, kill);
}

// Receives a result that has columns into call.Result. A result cut short is left unread in
// `unread`: what is still on its way is read off after the caller has the rows. False (no result
// kept) when the server reported an error among its rows or the store refused one for a reason
// other than room (call.Raised()).
bool ReceiveResult(MYSQL* h, MYSQL_RES* result, TServerCall& call, const ServerCalls::TKillTarget& self,
                   MysqlResPtr& unread, std::chrono::steady_clock::time_point sentAt)
{
    // The rows go straight into the value the window will show; it is never replaced while the
    // call runs, since the UI thread may hold it from the first row on.
    call.Result = std::make_shared<DResultSet>();
    DResultSet* set = call.Result.get();
    set->Utf8 = call.Utf8;
    set->SentAt = sentAt;
    bool received = false;
    // However the rows end, the value says so: no more will come.
    struct Completion {
        DResultSet& set;
        const TServerCall& call;
        const bool& received;
        ~Completion()
        {
            set.Cut = call.Cut;
            set.Shortage = call.Shortage;
            set.Failed = !received || call.Raised();
            set.LastRowAt = std::chrono::steady_clock::now();
            set.Complete.store(true, std::memory_order_release);
        }
    } completion{*set, call, received};
    TStoreShortage shortage = TStoreShortage::None;
    try {
        received = ReceiveRows(h, result, *set, call);
    } catch (const EStoreFull& full) {
        shortage = full.Why();
    } catch (const std::bad_alloc&) {
        shortage = TStoreShortage::Memory;
    } catch (...) {
        // The store refused a row: the connection is brought back in step with the server first.
        ServerCalls::TakeRaised(call);
    }
    if (shortage != TStoreShortage::None) {
        // Every row that came is kept; the names match the columns the store was given.
        if (!call.Published.load(std::memory_order_acquire)) {
            set->FieldNames.resize(static_cast<std::size_t>(set->Cells.Columns()));
            set->Kinds.resize(static_cast<std::size_t>(set->Cells.Columns()), TColumnKind::Text);
        }
        Publish(call);
        StopForShortage(call, self);
        call.Shortage = shortage;
        call.Cut = true;
        received = true;
    }
    TakeError(h, call);
    if (call.Cut && received && !call.Raised()) {
        unread.reset(result);
        return true;
    }
    // Freeing a result that is still arriving reads the rest of it off the connection.
    mysql_free_result(result);
    if (call.Raised() || !received) {
        if (mysql_more_results(h))
            DiscardResults(h);
        return false; // the caller sees the failure and drops the rows
    }
    return true;
}

// Moves on to the text's next result: true when there is one to read; false when the text has
// ended (call.Ok) or its next statement failed (the error taken).
bool StepToNextResult(MYSQL* h, TServerCall& call)
{
    const int next = mysql_next_result(h);
    if (next > 0) {
        TakeError(h, call);
        return false;
    }
    if (next < 0) {
        call.Ok = true;
        return false;
    }
    return true;
}

// Goes on through a text's results from the one just announced, keeping what `use` asks for: a
// result with columns is received (each in turn, or the first only) or read off and dropped;
// results without columns (an UPDATE, a USE, SELECT ... INTO @v) say what they changed. An error
// in any result stops the text there, and the server runs nothing after it. With TResultUse::Each
// the call returns at every result received, call.More telling whether the text has results
// left; a result cut short (Esc, or no room) ends the text, whatever the use (CatchUp reads its
// rest off).
void WalkResults(TServerSession& session, TServerCall& call, const ServerCalls::TKillTarget& self, TResultUse use)
{
    MYSQL* h = session.Handle.get();
    call.Ok = false;
    for (;;) {
        if (MYSQL_RES* result = mysql_use_result(h)) {
            const bool wanted = use == TResultUse::Each || (use == TResultUse::First && !call.Result);
            if (!wanted) {
                const bool drained = Drain(h, result);
                mysql_free_result(result);
                if (!drained) {
                    TakeError(h, call); // a failure: the caller drops what it kept
                    return;
                }
            } else {
                call.Changed = -1; // a result came after them: what they changed is not the text's last word
                if (!ReceiveResult(h, result, call, self, session.Unread, session.TextSentAt))
                    return;
                if (use == TResultUse::Each || call.Cut) {
                    call.More = !call.Cut && mysql_more_results(h);
                    call.Ok = true;
                    return;
                }
            }
        } else if (mysql_field_count(h) != 0 || mysql_errno(h) != 0) {
            TakeError(h, call);
            return;
        } else {
            TakeSchemaChange(h, call);
            if (use == TResultUse::Each) {
                call.Changed = static_cast<std::int64_t>(mysql_affected_rows(h));
                call.ChangeSeconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - session.TextSentAt).count();
            }
        }
        if (!mysql_more_results(h)) {
            call.Ok = true;
            return;
        }
        if (!StepToNextResult(h, call))
            return;
    }
}

// Asks for TLS. `required`: the library refuses a greeting that does not offer it before it sends
// anything (the user name included); it does so only when a certificate check or a fingerprint is
// set, and an empty fingerprint sets one without checking any. Otherwise a server that offers no
// TLS gets a plain connection, on which LoginGuard keeps the password back.
void AskForTls(MYSQL* h, const TConnectionParams& params, bool required, bool verify)
{
    const my_bool ask = 1;
    const my_bool check = verify ? 1 : 0;
    mysql_optionsv(h, MYSQL_OPT_SSL_ENFORCE, &ask);
    mysql_optionsv(h, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &check);
    if (required && !verify)
        mysql_optionsv(h, MARIADB_OPT_TLS_PEER_FP, "");
    if (verify && !params.TlsCA.isEmpty()) {
        const QByteArray path = QFile::encodeName(Codec::FromSystemCP(params.TlsCA));
        mysql_optionsv(h, MYSQL_OPT_SSL_CA, path.constData());
    }
}

} // namespace

namespace ServerCalls {

MysqlPtr Open(const TConnectionParams& params, bool withDatabase, TServerCall& call, TOpened& opened)
{
    call.Ok = false;
    // The library would wrap a port outside TCP's range onto another one.
    if (params.Port < 0 || params.Port > kTcpPortMax) {
        Fail(call, "Порт вне диапазона 0..65535.");
        return nullptr;
    }
    MysqlPtr handle(mysql_init(nullptr));
    if (!handle) {
        Fail(call, "Недостаточно памяти.");
        return nullptr;
    }
    MYSQL* h = handle.get();
    // No file leaves for a handle that nobody has told which files it may send.
    LocalFiles::Guard(h, nullptr);
    if (!LoginGuard::Install(h)) {
        Fail(call, "Не удалось защитить пароль при входе.");
        return nullptr;
    }
    // The library's own default (utf8mb4) would garble every cell read as the system code page.
    mysql_optionsv(h, MYSQL_SET_CHARSET_NAME, params.Utf8 ? "utf8mb4" : "cp1251");
    if (!withDatabase) {
        // The cancel connection must not wait for ever on a server that does not answer.
        mysql_optionsv(h, MYSQL_OPT_CONNECT_TIMEOUT, &kCancelTimeoutSeconds);
        mysql_optionsv(h, MYSQL_OPT_READ_TIMEOUT, &kCancelTimeoutSeconds);
        mysql_optionsv(h, MYSQL_OPT_WRITE_TIMEOUT, &kCancelTimeoutSeconds);
    }
    const QByteArray host = Codec::SystemCPToServer(params.Host, params.Utf8), user = Codec::SystemCPToServer(params.UserName, params.Utf8),
                     password = Codec::SystemCPToServer(params.Password, params.Utf8),
                     db = params.DBNameAsServer.isEmpty() ? Codec::SystemCPToServer(params.DBName, params.Utf8)
                                                          : Codec::ToServer(params.DBNameAsServer, params.Utf8);
    const auto port = static_cast<unsigned>(params.Port);

    // "localhost" is the local socket: nothing crosses a network, so it is left as it is.
    const bool local = host == "localhost";
    const bool required = params.Tls == TTlsMode::Required || params.Tls == TTlsMode::VerifyIdentity;
    if (!local) {
        if (params.Tls != TTlsMode::Off)
            AskForTls(h, params, required, params.Tls == TTlsMode::VerifyIdentity);
        mysql_optionsv(h, MARIADB_OPT_RESTRICTED_AUTH, kLogins);
        // The first answer is always the scramble of mysql_native_password (or nothing, when the
        // server greets with another method): a method the server names in its greeting would
        // run before TLS is up and could not tell whether it will be.
        mysql_optionsv(h, MYSQL_DEFAULT_AUTH, "mysql_native_password");
    }
    if (call.Abandoned.load(std::memory_order_acquire)) {
        Fail(call, "Подключение прервано.");
        return nullptr;
    }
    // The user's own connection takes a script of several statements in one text; the cancel
    // connection sends only its KILL. The program's own statements are built from quoted names
    // alone, so this opens no way for a name to add a statement.
    const unsigned long flags = CLIENT_SESSION_TRACKING | (withDatabase ? CLIENT_MULTI_STATEMENTS : 0);
    // constData() of an empty QByteArray is "", never NULL: an empty field goes as an empty string.
    LoginGuard::TakeRefusal();
    if (!mysql_real_connect(h, host.constData(), user.constData(), password.constData(),
                            withDatabase ? db.constData() : nullptr, port, nullptr, flags)) {
        TakeError(h, call);
        opened.Refusal = LoginGuard::TakeRefusal();
        // Only "Нет" is sure to have gone without TLS: the others ask for it whenever it is offered.
        opened.PlainOverTcp = !local && params.Tls == TTlsMode::Off;
        // The library's words when TLS was required and the greeting did not offer it.
        opened.NoTlsOffered = required && call.Error.Number == CR_SSL_CONNECTION_ERROR &&
                              call.Error.Text.contains(QLatin1String("server does not support"));
        return nullptr;
    }
    const char* version = nullptr;
    if (mysql_get_ssl_cipher(h) && mariadb_get_infov(h, MARIADB_CONNECTION_TLS_VERSION, &version) == 0 && version)
        opened.TlsVersion = version;
    else if (mysql_get_ssl_cipher(h))
        opened.TlsVersion = "TLS";
    // Required, yet the library went on without it: nothing secret was sent (LoginGuard), but the
    // user asked for an encrypted session.
    if (!local && required && opened.TlsVersion.isEmpty()) {
        opened.NoTlsOffered = true;
        Fail(call, "Соединение не зашифровано.");
        return nullptr;
    }
    opened.PlainOverTcp = !local && opened.TlsVersion.isEmpty();
    opened.ThreadId = mysql_thread_id(h);
    call.Ok = true;
    return handle;
}

void GuardLocalFiles(TServerSession& session, bool utf8)
{
    session.LocalFiles = TLocalFiles{{}, utf8};
    LocalFiles::Guard(session.Handle.get(), &session.LocalFiles);
}

void Run(TServerSession& session, const TRequest& request, TServerCall& call, const TKillTarget& self)
{
    MYSQL* h = session.Handle.get();
    // The server may ask only for the files the user's own text names, and for none while the
    // program's own statements run; kept until the next request, since a text's later statements
    // are read by Next.
    session.LocalFiles.Allowed =
        request.Use == TResultUse::Each ? LocalFiles::NamedIn(request.Text) : QList<QByteArray>();
    call.Ok = false;
    session.TextSentAt = std::chrono::steady_clock::now();
    if (mysql_real_query(h, request.Text.constData(), static_cast<unsigned long>(request.Text.size())) != 0) {
        TakeError(h, call);
        return;
    }
    WalkResults(session, call, self, request.Use);
}

void Next(TServerSession& session, TServerCall& call, const TKillTarget& self)
{
    call.Ok = false;
    if (StepToNextResult(session.Handle.get(), call))
        WalkResults(session, call, self, TResultUse::Each);
}

void DiscardRest(MYSQL* h, TServerCall& call)
{
    // The user stopped the text: an error among the rest (the cancel's own, most likely) is
    // that stop, not a failure to report.
    while (mysql_more_results(h)) {
        if (mysql_next_result(h) != 0)
            break;
        if (MYSQL_RES* unwanted = mysql_use_result(h)) {
            Drain(h, unwanted);
            mysql_free_result(unwanted);
        } else if (mysql_errno(h) != 0) {
            break;
        }
    }
    call.Ok = true;
}

void CatchUp(TServerSession& session)
{
    if (!session.Unread)
        return;
    // Freeing a result that is still arriving reads the rest of it off the connection; after a
    // cut the server has been told to stop, so that is only what was already on its way.
    session.Unread.reset();
    TServerCall rest;
    DiscardRest(session.Handle.get(), rest);
}

void TakeRaised(TServerCall& call)
{
    call.Ok = false;
    call.Error = TServerError{TServerError::TKind::Program, TServerError::TCause::None, 0, CurrentErrorMessage()};
}

bool IsSessionGone(unsigned errNo)
{
    return errNo == CR_SERVER_GONE_ERROR || errNo == CR_SERVER_LOST || errNo == CR_SERVER_LOST_EXTENDED;
}

bool KillQuery(const TConnectionParams& params, unsigned long threadId, TServerCall& call)
{
    MysqlPtr killer;
    return KillQuery(params, threadId, call, killer);
}

bool KillQuery(const TConnectionParams& params, unsigned long threadId, TServerCall& call, MysqlPtr& killer,
               const std::function<bool(MYSQL*)>& beforeSending)
{
    const QByteArray kill = "KILL QUERY " + QByteArray::number(static_cast<qulonglong>(threadId));
    // A kept connection may have been closed by the server since; one fresh attempt then.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (beforeSending && !beforeSending(nullptr))
            return false;
        const bool kept = killer != nullptr;
        if (!killer) {
            TOpened opened;
            killer = Open(params, false, call, opened);
            if (!killer)
                return false;
        }
        if (beforeSending && !beforeSending(killer.get()))
            return false;
        if (mysql_real_query(killer.get(), kill.constData(), static_cast<unsigned long>(kill.size())) == 0) {
            call.Ok = true;
            return true;
        }
        TakeError(killer.get(), call);
        call.Ok = false;
        const bool gone = IsSessionGone(mysql_errno(killer.get()));
        if (gone)
            killer.reset();
        if (!(gone && kept))
            return false;
    }
    return false;
}

bool OpenKiller(const TConnectionParams& params, MysqlPtr& killer)
{
    if (killer)
        return true;
    TServerCall quiet;
    TOpened opened;
    killer = Open(params, false, quiet, opened);
    return killer != nullptr;
}

} // namespace ServerCalls
