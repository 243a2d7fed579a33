#pragma once
// Shared by the database tests: a DMySQL pointed at the throwaway server.

#include "db/DB.h"
#include "support/TestServer.h"

#include <QByteArray>
#include <memory>

inline std::unique_ptr<DMySQL> ConnectedDMySQL(const QByteArray& db, bool utf8 = true)
{
    const TestServerInfo s = TestServer();
    auto m = std::make_unique<DMySQL>();
    m->SetHost(s.Host);
    m->SetPort(QString::number(s.Port));
    m->SetUserName(s.User);
    m->SetPassword(s.Password);
    m->SetDBName(db);
    m->SetUtf8(utf8);
    m->SetConnected(true);
    return m;
}

// First column of the first row of a statement sent on the object's own handle.
inline QByteArray ScalarOn(MYSQL* h, const QByteArray& sql)
{
    if (mysql_real_query(h, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        return "error: " + QByteArray(mysql_error(h));
    MysqlResPtr r(mysql_store_result(h));
    if (!r)
        return {};
    MYSQL_ROW row = mysql_fetch_row(r.get());
    return row && row[0] ? QByteArray(row[0]) : QByteArray();
}

// How many statements this session has sent, not counting the one that asks.
inline long long QuestionsOn(MYSQL* h)
{
    const QByteArray sql = "SHOW SESSION STATUS LIKE 'Questions'";
    if (mysql_real_query(h, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        return -1;
    MysqlResPtr r(mysql_store_result(h));
    MYSQL_ROW row = r ? mysql_fetch_row(r.get()) : nullptr;
    return row && row[1] ? QByteArray(row[1]).toLongLong() - 1 : -1;
}
