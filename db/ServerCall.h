#pragma once
// One call to the server as both threads see it. The connection's thread fills in the outcome
// and then sets Done; the UI thread reads only the atomics until Done, and the outcome after it.

#include "db/ResultSet.h"
#include "db/ServerError.h"
#include "store/StoreShortage.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

enum class TCallPhase : int { Idle, Connecting, Statement, Rows, Closing };

struct TServerCall {
    // Shared while the call runs.
    std::atomic<int> Phase{static_cast<int>(TCallPhase::Idle)};
    std::atomic<std::int64_t> Rows{0};     // received so far
    std::atomic<bool> KillSent{false};     // a cancel is on its way to the server
    std::atomic<bool> KeepRowsSoFar{false}; // the server took the cancel: what arrived is the result
    std::atomic<bool> Abandoned{false};    // the UI no longer waits for this call
    std::atomic<bool> Done{false};
    bool Utf8 = false; // the session's text is UTF-8; set before the call is handed over
    // The box an error of this call belongs to (a statement's, a connection attempt's, a
    // cancel's); set before the call is handed over.
    TServerError::TKind ErrorKind = TServerError::TKind::Statement;
    // Set once Result has its column names and its first row, or has ended without rows.
    std::atomic<bool> Published{false};
    // Run on the connection's thread right after Published is set, when the UI wants to hear of
    // it (the user's text: its window opens at the first row). Set before the call is handed over.
    std::function<void()> OnPublished;

    TCallPhase CurrentPhase() const { return static_cast<TCallPhase>(Phase.load(std::memory_order_relaxed)); }

    // The outcome, written on the connection's thread before Done.
    bool Ok = false;
    // What went wrong: the library's number and text, or the program's own error on this thread
    // (the store refused a row), which the UI thread raises again as the error report's.
    TServerError Error;
    bool Raised() const { return Error.Kind == TServerError::TKind::Program; }
    // A statement's rows. Made as its column list arrives and never replaced while the call
    // runs: once Published is set the UI thread may hold it too and read its names and the rows
    // below its published count while the connection's thread still appends.
    std::shared_ptr<DResultSet> Result;
    bool Cut = false;                    // the rows were cut short by a cancel
    TStoreShortage Shortage = TStoreShortage::None; // ...because the store could take no more
    bool More = false;                   // the text sent has results left after this one
    bool SchemaChanged = false;          // the session's default database changed...
    QByteArray Schema;                   // ...to this (the connection's character set)
    // The last statement of the text that gave no result (an UPDATE, a SET): the rows it
    // changed (-1: none such) and the time from the text's sending to its end.
    std::int64_t Changed = -1;
    double ChangeSeconds = 0;
};
