#pragma once
// A cursor over one received result: counts, column names, any row by its number, and the cells
// of the current row as exact bytes. It holds the result, complete, while it is read.

#include "db/ResultSet.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <memory>
#include <vector>

class DMySQLResult {
public:
    // Takes the result over; raises the range error when a count does not fit 32 bits.
    explicit DMySQLResult(std::shared_ptr<const DResultSet> ARes);
    ~DMySQLResult(); // Free
    DMySQLResult(const DMySQLResult&) = delete;
    DMySQLResult& operator=(const DMySQLResult&) = delete;

    std::int32_t RowCount() const { return fRowCount; }
    std::int32_t ColCount() const { return fColCount; }
    QByteArray FieldName(std::int32_t AFieldNo) const { return GetFieldName(AFieldNo); }

    // Makes a row current, clamped into the result; an absolute seek that costs the same for any row.
    void GotoRow(std::int32_t RowNum);
    std::int32_t RowNo() const { return fRowNo; }

    // The current row's cell; NULL and empty both read as "". Raises the range error for an index
    // outside the row while a row is current; before the first GotoRow every index reads "".
    QByteArray GetValues(std::int32_t AFieldNo) const;
    // True for an SQL NULL, and for every index while no row is current; the same range error.
    bool IsNull(std::int32_t AFieldNo) const;

    std::vector<QByteArray> fListFieldName; // the column names, read directly by the table window

private:
    QByteArray GetFieldName(std::int32_t AFieldNo) const;

    std::shared_ptr<const DResultSet> fMySQLRes;
    std::int32_t fRowNo = -1;
    std::int32_t fRowCount = 0;
    std::int32_t fColCount = 0;
};
