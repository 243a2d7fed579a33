#pragma once
// Shared by the database tests: a DMySQL pointed at the throwaway server.

#include "db/DB.h"
#include "support/ErrorBoxes.h"
#include "support/TestServer.h"

#include <QByteArray>
#include <memory>

inline std::unique_ptr<DMySQL> ConnectedDMySQL(const QByteArray& db, bool utf8 = true)
{
    auto m = std::make_unique<DMySQL>();
    ShowErrorBoxes(*m);
    ConnectToTestServer(*m, db, utf8);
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

