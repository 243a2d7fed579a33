#include "db/DMySQL.h"

#include "platform/Checked.h"
#include "platform/Codec.h"
#include "platform/Dialogs.h"
#include "platform/IntParse.h"
#include "platform/TextUtil.h"

#include <QElapsedTimer>

#include <cstring>
#include <vector>

namespace {

constexpr qint64 kProgressIntervalMs = 100;
constexpr int kTcpPortMax = 65535;

// Closes a handle through the non-blocking pair, so a server that is slow to take the goodbye
// does not freeze the program. The handle is gone afterwards.
void CloseHandle(ServerWait& wait, MYSQL* handle)
{
    if (!handle)
        return;
    wait.Run(handle, [handle] { return mysql_close_start(handle); },
             [handle](int events) { return mysql_close_cont(handle, events); });
}

} // namespace

QByteArray BackQuotedName(const QByteArray& name)
{
    QByteArray quoted = name;
    quoted.replace('`', "``");
    return '`' + quoted + '`';
}

// Marks the object busy for the outermost call and tells the frame when that begins and ends.
class DMySQL::BusyScope {
public:
    BusyScope(DMySQL& owner, TPhase phase) : fOwner(owner), fOuter(owner.fPhase == TPhase::Idle)
    {
        if (fOuter) {
            fOwner.fCancelled = false;
            fOwner.fQuiet = false;
            fOwner.fWait.Reset();
        }
        fOwner.fPhase = phase;
        if (fOuter)
            Notify();
    }
    ~BusyScope()
    {
        if (!fOuter)
            return;
        fOwner.fPhase = TPhase::Idle;
        fOwner.fWait.Reset();
        Notify();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    void Notify() noexcept
    {
        try {
            if (fOwner.fOnBusy)
                fOwner.fOnBusy(&fOwner);
        } catch (...) {
        }
    }
    DMySQL& fOwner;
    bool fOuter;
};

DMySQL::DMySQL()
    : fHost("localhost"),
      fPort(3306),
      fUserName("root"),
      fDBName("mysql"),
      fUtf8(false),
      fConnected(false),
      fResultData(false)
{
    fOnQuery = [this](DMySQL* Sender) { SetResultData(Sender); };
    if (fOnCreate)
        fOnCreate(this);
}

DMySQL::~DMySQL()
{
    if (fConnected && !Busy())
        SetConnected(false);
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

QByteArray DMySQL::ToServer(const QByteArray& systemCP) const
{
    return fUtf8 ? Codec::ToUtf8(Codec::FromSystemCP(systemCP)) : systemCP;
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
    try {
        RecMySQL.reset(mysql_init(nullptr));
        if (!RecMySQL)
            return false;
        // The library would wrap a port outside TCP's range onto another one.
        if (fPort < 0 || fPort > kTcpPortMax)
            throw ERangeError();
        MYSQL* h = RecMySQL.get();
        mysql_options(h, MYSQL_OPT_NONBLOCK, nullptr);
        // The library's own default (utf8mb4) would garble every cell read as the system code page.
        mysql_options(h, MYSQL_SET_CHARSET_NAME, fUtf8 ? "utf8mb4" : "cp1251");
        // constData() of an empty QByteArray is "", never NULL: an empty field goes as an empty string.
        const QByteArray host = ToServer(fHost), user = ToServer(fUserName), password = ToServer(fPassword),
                         db = ToServer(fDBName);
        const auto port = static_cast<unsigned>(fPort);
        BusyScope busy(*this, TPhase::Connecting);
        MYSQL* connected = nullptr;
        fWait.Run(
            h,
            [&] {
                return mysql_real_connect_start(&connected, h, host.constData(), user.constData(), password.constData(),
                                                db.constData(), port, nullptr, 0);
            },
            [&](int events) { return mysql_real_connect_cont(&connected, h, events); });
        if (connected && !fCancelled && !fWait.Abandoned())
            return true;
        if (connected)
            CloseHandle(fWait, RecMySQL.release()); // given up by the user just as it opened
    } catch (...) {
    }
    // The handle of a failed attempt is never used again.
    RecMySQL.reset();
    return false;
}

void DMySQL::CloseConnection()
{
    BusyScope busy(*this, TPhase::Closing);
    CloseHandle(fWait, RecMySQL.release());
}

bool DMySQL::SendStatement(const QByteArray& statement)
{
    MYSQL* h = RecMySQL.get();
    int rc = 1;
    fWait.Run(
        h,
        [&] {
            return mysql_real_query_start(&rc, h, statement.constData(), static_cast<unsigned long>(statement.size()));
        },
        [&](int events) { return mysql_real_query_cont(&rc, h, events); });
    return rc == 0;
}

// Receives a result's rows one by one straight into the program's store. Esc stops it with the
// rows so far (ResultCut); an error the server sends among the rows makes it a failure.
bool DMySQL::ReceiveRows(MYSQL_RES* result, DResultSet& into)
{
    MYSQL* h = RecMySQL.get();
    const std::int32_t columns = CheckedInt32(mysql_num_fields(result));
    into.FieldNames.assign(static_cast<std::size_t>(columns), QByteArray());
    if (const MYSQL_FIELD* fields = mysql_fetch_fields(result))
        for (std::int32_t c = 0; c < columns; ++c)
            if (const char* name = fields[c].name)
                into.FieldNames[static_cast<std::size_t>(c)] = QByteArray(name, qsizetype(std::strlen(name)));
    into.Cells.Reset(columns, 0);

    std::vector<QByteArrayView> cells(static_cast<std::size_t>(columns));
    QElapsedTimer clock;
    clock.start();
    qint64 reportedAt = 0;
    qint64 rows = 0;
    auto report = [&](qint64 count) {
        if (fOnProgress)
            fOnProgress(this, count, clock.elapsed());
    };
    for (;;) {
        // Before the first row the server is still working on the statement: Esc then lets it
        // end with its own error. Once rows arrive, Esc keeps what has arrived.
        if (fCancelled && rows > 0) {
            fResultCut = true;
            break;
        }
        MYSQL_ROW row = nullptr;
        int status = mysql_fetch_row_start(&row, result);
        while (status != 0)
            status = mysql_fetch_row_cont(&row, result, fWait.WaitFor(h, status));
        if (!row)
            break;
        const unsigned long* lengths = mysql_fetch_lengths(result);
        for (std::int32_t c = 0; c < columns; ++c) {
            const char* cell = row[c];
            cells[static_cast<std::size_t>(c)] =
                cell ? QByteArrayView(cell, static_cast<qsizetype>(lengths[c])) : QByteArrayView();
        }
        into.Cells.AppendRow(cells.data());
        if (++rows == 1)
            fPhase = TPhase::Rows;
        if ((rows & 15) == 0) {
            fWait.Breathe();
            if (clock.elapsed() - reportedAt >= kProgressIntervalMs) {
                reportedAt = clock.elapsed();
                report(rows);
            }
        }
    }
    report(-1);
    if (fResultCut)
        return true; // the stop was the user's: what arrived is the result
    return mysql_errno(h) == 0;
}

// Reads a result's remaining rows off the connection, keeping none; false when the server
// reported an error among them.
bool DMySQL::DrainResult(MYSQL_RES* result)
{
    MYSQL* h = RecMySQL.get();
    std::uint32_t rows = 0;
    for (;;) {
        MYSQL_ROW row = nullptr;
        int status = mysql_fetch_row_start(&row, result);
        while (status != 0)
            status = mysql_fetch_row_cont(&row, result, fWait.WaitFor(h, status));
        if (!row)
            return mysql_errno(h) == 0;
        if ((++rows & 15) == 0)
            fWait.Breathe();
    }
}

// Receives the rows and frees the result on every way out, leaving the connection in step
// with the server even when the store refuses a row.
bool DMySQL::ReceiveResult(MYSQL_RES* result, DResultSet& into)
{
    bool received = false;
    try {
        received = ReceiveRows(result, into);
    } catch (...) {
        FreeResult(result);
        if (mysql_more_results(RecMySQL.get()))
            DiscardResults();
        throw;
    }
    FreeResult(result);
    return received;
}

void DMySQL::FreeResult(MYSQL_RES* result)
{
    // Freeing a result that is still arriving reads the rest of it off the connection.
    fWait.Run(RecMySQL.get(), [result] { return mysql_free_result_start(result); },
              [result](int events) { return mysql_free_result_cont(result, events); });
}

// Reads off and drops every further result of the last statement (several for a CALL), without
// keeping their rows, so the next statement is not refused as out of sync. False when the
// server reported an error in any of them, among the rows included.
bool DMySQL::DiscardResults()
{
    MYSQL* h = RecMySQL.get();
    for (;;) {
        if (MYSQL_RES* unwanted = mysql_use_result(h)) {
            const bool drained = DrainResult(unwanted);
            FreeResult(unwanted);
            if (!drained)
                return false;
        } else if (mysql_errno(h) != 0) {
            return false;
        }
        if (!mysql_more_results(h))
            return true;
        int next = -1;
        fWait.Run(h, [&] { return mysql_next_result_start(&next, h); },
                  [&](int events) { return mysql_next_result_cont(&next, h, events); });
        if (next > 0)
            return false;
        if (next < 0)
            return true;
    }
}

bool DMySQL::ExecSQL(const QByteArray& lSQL)
{
    if (!fConnected || Busy()) {
        fResultData = false;
        return false;
    }
    BusyScope busy(*this, TPhase::Statement);
    const bool sent = SendStatement(lSQL);
    fResultData = false;
    if (!sent)
        return false;
    return DiscardResults();
}

bool DMySQL::QuerySQL(const QByteArray& lSQL)
{
    fResultData = false;
    if (!fConnected || Busy())
        return false;
    fResultCut = false;
    fResult.reset(); // a result no cursor took is never handed out again
    BusyScope busy(*this, TPhase::Statement);
    if (!SendStatement(lSQL))
        return false;
    MYSQL* h = RecMySQL.get();
    MYSQL_RES* result = mysql_use_result(h);
    if (!result) {
        // No result set and no columns: the statement succeeded without rows (SELECT ... INTO @v).
        if (mysql_field_count(h) != 0 || mysql_errno(h) != 0)
            return false;
        return !mysql_more_results(h) || DiscardResults();
    }
    auto set = std::make_unique<DResultSet>();
    if (!ReceiveResult(result, *set))
        return false;
    if (mysql_more_results(h) && !DiscardResults() && !fResultCut)
        return false;
    fResult = std::move(set);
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

    QByteArray upper = fSQL;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    bool producesRows = false;
    for (const QByteArray& keyword : QueryKeywords)
        if (upper.startsWith(keyword))
            producesRows = true;

    const bool ok = producesRows ? QuerySQL(fSQL) : ExecSQL(fSQL);
    if (ok)
        return true;
    ShowLastError();
    return false;
}

std::unique_ptr<DResultSet> DMySQL::Listing(const QByteArray& statement)
{
    if (!fConnected || Busy())
        return nullptr;
    BusyScope busy(*this, TPhase::Statement);
    if (!SendStatement(statement))
        return nullptr;
    MYSQL* h = RecMySQL.get();
    MYSQL_RES* result = mysql_use_result(h);
    if (!result) {
        if (mysql_more_results(h))
            DiscardResults();
        return nullptr;
    }
    auto set = std::make_unique<DResultSet>();
    const bool received = ReceiveResult(result, *set);
    if (mysql_more_results(h))
        DiscardResults();
    return received ? std::move(set) : nullptr;
}

void DMySQL::SetDBName(const QByteArray& value)
{
    if (!fConnected) {
        fDBName = value;
        return;
    }
    if (Busy())
        return;
    if (ExecSQL("USE " + BackQuotedName(ToServer(value))))
        fDBName = value;
    else
        ShowLastError();
}

bool DMySQL::KillStatementOnServer()
{
    MysqlPtr killer(mysql_init(nullptr));
    if (!killer || !RecMySQL)
        return false;
    MYSQL* k = killer.get();
    mysql_options(k, MYSQL_OPT_NONBLOCK, nullptr);
    const QByteArray host = ToServer(fHost), user = ToServer(fUserName), password = ToServer(fPassword);
    const auto port = static_cast<unsigned>(fPort);
    ServerWait wait;
    fKillWait = &wait;
    MYSQL* connected = nullptr;
    wait.Run(
        k,
        [&] {
            return mysql_real_connect_start(&connected, k, host.constData(), user.constData(), password.constData(),
                                            nullptr, port, nullptr, 0);
        },
        [&](int events) { return mysql_real_connect_cont(&connected, k, events); });
    int rc = 1;
    if (connected && RecMySQL) {
        const QByteArray kill = "KILL QUERY " + QByteArray::number(static_cast<qulonglong>(mysql_thread_id(RecMySQL.get())));
        wait.Run(
            k, [&] { return mysql_real_query_start(&rc, k, kill.constData(), static_cast<unsigned long>(kill.size())); },
            [&](int events) { return mysql_real_query_cont(&rc, k, events); });
        CloseHandle(wait, killer.release());
    }
    fKillWait = nullptr;
    return rc == 0;
}

void DMySQL::Cancel()
{
    switch (fPhase) {
    case TPhase::Idle:
    case TPhase::Closing:
        return;
    case TPhase::Connecting:
        fCancelled = true;
        fWait.Abandon();
        return;
    case TPhase::Statement:
    case TPhase::Rows:
        if (fKilling) {
            // Esc again while the server does not even take the kill: give up on it.
            Abandon();
            return;
        }
        fCancelled = true;
        fKilling = true;
        const bool killed = KillStatementOnServer();
        fKilling = false;
        if (!killed)
            fWait.Abandon();
        return;
    }
}

void DMySQL::Shutdown()
{
    fQuiet = true;
    Cancel();
}

void DMySQL::Abandon()
{
    if (!Busy())
        return;
    fCancelled = true;
    fWait.Abandon();
    if (fKillWait)
        fKillWait->Abandon();
}

void DMySQL::ShowLastError()
{
    if (!fConnected || fQuiet || !RecMySQL)
        return;
    MYSQL* h = RecMySQL.get();
    ShowInformation(QStringLiteral("ОШИБКА! ") + QString::number(mysql_errno(h)) + QStringLiteral("\r\n") +
                    Codec::FromServer(mysql_error(h), fUtf8));
}

void DMySQL::SetResultData(DMySQL*)
{
    fResultData = true;
}
