/*
 * Runs a listing statement and converts its rows to Qt strings. Run yields a cursor or null, so
 * its result is checked before it goes to FirstColumn or WholeTable, which move the cursor with
 * GotoRow before reading each row.
 */
#include "ui/ServerListing.h"

#include "platform/Errors.h"
#include "platform/Codec.h"

namespace ServerListing {

// `statement` is taken by value so the coroutine owns it; `mysql` is only referenced and must
// outlive the task.
QCoro::Task<std::unique_ptr<DMySQLResult>> Run(DMySQL& mysql, QByteArray statement)
{
    std::shared_ptr<DResultSet> rows = co_await mysql.Listing(std::move(statement));
    if (!rows)
        co_return std::unique_ptr<DMySQLResult>();
    co_return std::make_unique<DMySQLResult>(std::move(rows));
}

QStringList FirstColumn(DMySQLResult& result, bool utf8)
{
    QStringList names;
    names.reserve(result.RowCount());
    for (std::int32_t r = 0; r < result.RowCount(); ++r) {
        result.GotoRow(r);
        names << Codec::FromServer(result.GetValues(0), utf8);
    }
    return names;
}

TTableText WholeTable(DMySQLResult& result, bool utf8)
{
    TTableText table;
    const std::int32_t cols = result.ColCount();
    // The names come straight from the cursor's list, read with a checked index.
    for (std::int32_t c = 0; c < cols; ++c) {
        // A name list shorter than the column count throws: with 3 columns and 2 names, c = 2
        // fails here.
        if (static_cast<std::size_t>(c) >= result.fListFieldName.size())
            throw ERangeError();
        table.Header << Codec::FromServer(result.fListFieldName[static_cast<std::size_t>(c)], utf8);
    }
    table.Rows.reserve(result.RowCount());
    for (std::int32_t r = 0; r < result.RowCount(); ++r) {
        result.GotoRow(r);
        QStringList row;
        row.reserve(cols);
        for (std::int32_t c = 0; c < cols; ++c)
            row << Codec::FromServer(result.GetValues(c), utf8);
        table.Rows << row;
    }
    return table;
}

QByteArray DescribeStatement(const QString& tableName, bool utf8)
{
    // Encoded before quoting, so the quoting works on the bytes to be sent.
    return "DESCRIBE " + BackQuotedName(Codec::ToServer(tableName, utf8));
}

} // namespace ServerListing
