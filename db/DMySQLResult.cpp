/*
 * Reads a result set through a current row number: the constructor takes the counts and column
 * names once, GotoRow picks the row, and GetValues asks IsNull first, which checks row and column
 * before a cell is touched.
 */
#include "db/DMySQLResult.h"

#include "platform/Errors.h"

DMySQLResult::DMySQLResult(std::shared_ptr<const DResultSet> ARes)
    : fMySQLRes(ARes ? std::move(ARes) : std::make_shared<const DResultSet>())
{
    fRowCount = fMySQLRes->Cells.Rows();
    fColCount = fMySQLRes->Cells.Columns();
    fListFieldName = fMySQLRes->FieldNames;
    // One name slot per column, so the bounds check in GetFieldName also covers this vector.
    fListFieldName.resize(static_cast<std::size_t>(fColCount));
}

DMySQLResult::~DMySQLResult()
{
    fMySQLRes.reset();
    fListFieldName.clear();
}

void DMySQLResult::GotoRow(std::int32_t RowNum)
{
    if (RowNum < 0)
        RowNum = 0;
    else if (RowNum >= fRowCount)
        RowNum = fRowCount - 1;
    // With no rows this stores -1 or 0, and IsNull treats both as no current row.
    fRowNo = RowNum;
}

bool DMySQLResult::IsNull(std::int32_t AFieldNo) const
{
    if (fRowNo < 0 || fRowNo >= fRowCount)
        return true;
    if (AFieldNo < 0 || AFieldNo >= fColCount)
        throw ERangeError();
    return fMySQLRes->Cells.IsNull(fRowNo, AFieldNo);
}

QByteArray DMySQLResult::GetValues(std::int32_t AFieldNo) const
{
    if (IsNull(AFieldNo))
        return {};
    return fMySQLRes->Cells.Cell(fRowNo, AFieldNo);
}

QByteArray DMySQLResult::GetFieldName(std::int32_t AFieldNo) const
{
    if (AFieldNo < 0 || AFieldNo >= fColCount)
        return QByteArray("noname");
    return fListFieldName[static_cast<std::size_t>(AFieldNo)];
}
