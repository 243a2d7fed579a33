#pragma once
// The frame's own statements (SHOW TABLES, SHOW DATABASES, DESCRIBE) go through the connection
// object like any other statement, but never disturb the result that the SQL command keeps; they
// are read through a result cursor. Names travel in the connection's text encoding both ways.

#include "db/DB.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace ServerListing {

// Sends `statement` on the open connection and wraps its rows in a cursor. Null when the
// statement fails, gives no result set, or the connection is busy with another call; the
// connection object's LastError() then says why.
QCoro::Task<std::unique_ptr<DMySQLResult>> Run(DMySQL& mysql, QByteArray statement);

// Column 0 of every row, in the server's order.
QStringList FirstColumn(DMySQLResult& result, bool utf8);

// A whole result as text: the column names and every row's cells.
struct TTableText {
    QStringList Header;
    QList<QStringList> Rows;
};
TTableText WholeTable(DMySQLResult& result, bool utf8);

// The DESCRIBE statement for a table name as the list shows it.
QByteArray DescribeStatement(const QString& tableName, bool utf8);

} // namespace ServerListing
