#pragma once
// One statement's result as received, as one value from the connection's thread to the window
// that shows it: its column names, its rows (held by the program itself; the client library
// never keeps the whole result), how its text is decoded, and whether it ended early and why.
// The connection's thread fills it while the rows arrive; the UI thread may read the names and
// the rows below the store's published count from the first row on, and the rest once Complete.

#include "store/ColumnKind.h"
#include "store/ResultCells.h"
#include "store/ResultRelease.h"
#include "store/StoreShortage.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <vector>

struct DResultSet {
    DResultSet() = default;
    DResultSet(const DResultSet&) = delete;
    DResultSet& operator=(const DResultSet&) = delete;
    // Rows nobody holds any more go back a piece at a time.
    ~DResultSet() { ResultRelease::Later(std::move(Cells)); }

    bool IsComplete() const { return Complete.load(std::memory_order_acquire); }

    std::vector<QByteArray> FieldNames; // written before the first row is published
    std::vector<TColumnKind> Kinds;     // how each column is ordered; the same
    bool Utf8 = false;                  // the cells and names are UTF-8, else the system code page
    std::chrono::steady_clock::time_point SentAt{};     // when the text was sent, before the first row is published
    std::chrono::steady_clock::time_point FirstRowAt{}; // when the first row was in, before it was published
    std::chrono::steady_clock::time_point LastRowAt{};  // when the rows ended, before Complete
    ResultCells Cells;
    // Written before Complete is set.
    bool Cut = false;                                // the rows stopped early (Esc, or no room)
    TStoreShortage Shortage = TStoreShortage::None;  // ...because the store could take no more
    bool Failed = false; // an error came among the rows: they are no result (the error is the call's)
    // No more rows will come: the last one arrived, or the rows were cut short or failed.
    std::atomic<bool> Complete{false};
};
