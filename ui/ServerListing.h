#pragma once
// The frame's own statements (SHOW TABLES, SHOW DATABASES, DESCRIBE) run straight on the
// connection handle, so they never disturb the result that the SQL command keeps, and are read
// through a result cursor. Names travel in the connection's text encoding both ways.

#include "db/DB.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace ServerListing {

// The text every failed listing shows.
inline constexpr char16_t kQueryFailed[] = u"Ошибка в запросе или нет соединения";

// Sends `statement` on the open connection and takes its stored result over at once, so the
// result is freed on every path. Null when the statement fails or stores no result.
std::unique_ptr<DMySQLResult> Run(const DMySQL& mysql, const QByteArray& statement);

// Column 0 of every row, in the server's order.
QStringList FirstColumn(DMySQLResult& result, bool utf8);

// A whole result as text: the column names and every row's cells.
struct TTableText {
    QStringList Header;
    QList<QStringList> Rows;
};
TTableText WholeTable(DMySQLResult& result, bool utf8);

// `name` as a back-quoted identifier, every back-quote inside it doubled.
QByteArray BackQuoted(const QByteArray& name);

// The DESCRIBE statement for a table name as the list shows it.
QByteArray DescribeStatement(const QString& tableName, bool utf8);

} // namespace ServerListing
