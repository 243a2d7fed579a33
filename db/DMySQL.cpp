#include "db/DMySQL.h"

#include "platform/Codec.h"
#include "platform/Dialogs.h"
#include "platform/IntParse.h"
#include "platform/TextUtil.h"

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
    if (fConnected)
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

void DMySQL::SetConnected(bool value)
{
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
        if (fPort < 0)
            throw ERangeError();
        // constData() of an empty QByteArray is "", never NULL: an empty field goes as an empty string.
        MYSQL* h = mysql_real_connect(RecMySQL.get(), fHost.constData(), fUserName.constData(),
                                      fPassword.constData(), fDBName.constData(), static_cast<unsigned>(fPort),
                                      nullptr, 0);
        if (h)
            return true;
    } catch (...) {
    }
    // The handle of a failed attempt is never used again.
    RecMySQL.reset();
    return false;
}

void DMySQL::CloseConnection()
{
    RecMySQL.reset();
}

// Reads off and drops every result the last statement produced (several for a CALL), without
// buffering their rows, so the next statement is not refused as out of sync. False when one of
// the later results reports an error.
bool DMySQL::DiscardResults()
{
    MYSQL* h = RecMySQL.get();
    for (;;) {
        MysqlResPtr unwanted(mysql_use_result(h));
        unwanted.reset();
        const int next = mysql_next_result(h);
        if (next < 0)
            return true;
        if (next > 0)
            return false;
    }
}

bool DMySQL::ExecSQL(const QByteArray& lSQL)
{
    if (!fConnected) {
        fResultData = false;
        return false;
    }
    const int rc = mysql_real_query(RecMySQL.get(), lSQL.constData(), static_cast<unsigned long>(lSQL.size()));
    fResultData = false;
    if (rc != 0)
        return false;
    return DiscardResults();
}

bool DMySQL::QuerySQL(const QByteArray& lSQL)
{
    fResultData = false;
    if (!fConnected)
        return false;
    MYSQL* h = RecMySQL.get();
    if (mysql_real_query(h, lSQL.constData(), static_cast<unsigned long>(lSQL.size())) != 0)
        return false;
    MysqlResPtr stored(mysql_store_result(h));
    if (!stored) {
        // No result set and no columns: the statement succeeded without rows (SELECT ... INTO @v).
        return mysql_field_count(h) == 0 && mysql_errno(h) == 0;
    }
    if (mysql_more_results(h) && !DiscardResults())
        return false;
    RecMySQLRes = std::move(stored); // a result that no cursor took over is freed here
    if (fOnQuery)
        fOnQuery(this);
    return true;
}

bool DMySQL::Query(const QByteArray& lSQL)
{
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

void DMySQL::SetDBName(const QByteArray& value)
{
    if (!fConnected) {
        fDBName = value;
        return;
    }
    QByteArray quoted = value;
    quoted.replace('`', "``");
    if (ExecSQL("USE `" + quoted + '`'))
        fDBName = value;
    else
        ShowLastError();
}

void DMySQL::ShowLastError()
{
    if (!fConnected)
        return;
    MYSQL* h = RecMySQL.get();
    ShowInformation(QStringLiteral("ОШИБКА! ") + QString::number(mysql_errno(h)) + QStringLiteral("\r\n") +
                    Codec::FromServer(mysql_error(h), fUtf8));
}

void DMySQL::SetResultData(DMySQL*)
{
    fResultData = true;
}
