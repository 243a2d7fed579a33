#include "db/DMySQLResult.h"

#include "platform/Checked.h"

#include <cstring>

DMySQLResult::DMySQLResult(MYSQL* AMySQL, MysqlResPtr ARes) : fMySQL(AMySQL), fMySQLRes(std::move(ARes))
{
    MYSQL_RES* res = fMySQLRes.get();
    fRowCount = CheckedInt32(mysql_num_rows(res));
    fColCount = CheckedInt32(mysql_num_fields(res));
    fFields = mysql_fetch_fields(res);

    fListFieldName.resize(static_cast<std::size_t>(fColCount));
    mysql_field_seek(res, 0);
    for (std::int32_t c = 0; c < fColCount; ++c) {
        const MYSQL_FIELD* field = mysql_fetch_field(res);
        if (field && field->name)
            fListFieldName[static_cast<std::size_t>(c)] = QByteArray(field->name, qsizetype(std::strlen(field->name)));
    }

    // Row offsets are recorded as the rows are first reached (see GotoRow), so creating the
    // cursor costs nothing per row and a fill that reads in order never walks the list twice.
    mysql_data_seek(res, 0);
    if (fRowCount > 0)
        fRowOffsets.push_back(mysql_row_tell(res));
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
    fRowNo = RowNum;
    fRow = nullptr;
    fLengths = nullptr;
    if (RowNum < 0 || RowNum >= fRowCount)
        return; // an empty result: no current row
    MYSQL_RES* res = fMySQLRes.get();
    const auto wanted = static_cast<std::size_t>(RowNum);
    if (wanted >= fRowOffsets.size()) {
        // First visit past the rows seen so far: step on from the last known row, recording
        // each offset once; every later visit is a direct seek.
        mysql_row_seek(res, fRowOffsets.back());
        while (fRowOffsets.size() <= wanted) {
            if (!mysql_fetch_row(res))
                return;
            fRowOffsets.push_back(mysql_row_tell(res));
        }
    }
    mysql_row_seek(res, fRowOffsets[wanted]);
    fRow = mysql_fetch_row(res);
    if (!fRow)
        return;
    fLengths = mysql_fetch_lengths(res);
    // The next row's offset is at hand now: a fill reading in order then never steps twice.
    if (wanted + 1 == fRowOffsets.size() && RowNum + 1 < fRowCount)
        fRowOffsets.push_back(mysql_row_tell(res));
}

bool DMySQLResult::IsNull(std::int32_t AFieldNo) const
{
    if (!fRow)
        return true;
    if (AFieldNo < 0 || AFieldNo >= fColCount)
        throw ERangeError();
    return fRow[AFieldNo] == nullptr;
}

QByteArrayView DMySQLResult::GetValueView(std::int32_t AFieldNo) const
{
    if (IsNull(AFieldNo) || !fLengths)
        return {};
    const std::int32_t length = CheckedInt32(fLengths[AFieldNo]);
    return QByteArrayView(fRow[AFieldNo], length);
}

QByteArray DMySQLResult::GetValues(std::int32_t AFieldNo) const
{
    const QByteArrayView cell = GetValueView(AFieldNo);
    return QByteArray(cell.data(), cell.size());
}

QByteArray DMySQLResult::GetFieldName(std::int32_t AFieldNo) const
{
    if (AFieldNo < 0 || AFieldNo >= fColCount)
        return QByteArray("noname");
    return fListFieldName[static_cast<std::size_t>(AFieldNo)];
}
