#pragma once
// One statement's result as received: its column names and its rows, held by the program
// itself (the client library never keeps the whole result).

#include "db/ResultCells.h"
#include "db/ResultRelease.h"

#include <QByteArray>

#include <vector>

struct DResultSet {
    DResultSet() = default;
    DResultSet(DResultSet&&) = default;
    DResultSet& operator=(DResultSet&&) = default;
    // Rows nobody took (a failed or dropped statement) go back a piece at a time.
    ~DResultSet() { ResultRelease::Later(std::move(Cells)); }

    std::vector<QByteArray> FieldNames;
    ResultCells Cells;
};
