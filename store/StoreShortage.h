#pragma once
// When the result store can take no more rows: memory (the system refused to map more, or an
// allocation failed) or the disk (the spill file cannot grow). The rows received until then are
// the result; the statement is stopped on the server and the user is told why.

#include "platform/Errors.h"

#include <QString>

enum class TStoreShortage { None, Memory, Disk };

// Raised by the store when a row cannot be placed; the store keeps every row placed before it.
class EStoreFull : public EError {
public:
    explicit EStoreFull(TStoreShortage why);
    TStoreShortage Why() const noexcept { return fWhy; }

private:
    TStoreShortage fWhy;
};

// What the information box says after such a result's window opened, with the rows it holds;
// empty for None.
QString StoreShortageText(TStoreShortage why, qint64 rows);
