#pragma once
// One statement's result as received: its column names and its rows, held by the program
// itself (the client library never keeps the whole result).

#include "db/ResultCells.h"

#include <QByteArray>

#include <vector>

struct DResultSet {
    std::vector<QByteArray> FieldNames;
    ResultCells Cells;
};
