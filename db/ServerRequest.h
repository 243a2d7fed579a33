#pragma once
// What the connection object asks its thread to run: a text and what to do with its results. The
// user's texts, the program's own statements and its listings all travel as one of these.

#include <QByteArray>

enum class TResultUse {
    Drop,  // every result read off and dropped (the program's own statements: USE, DO 1)
    First, // the first result with columns received, the rest dropped (the listings)
    Each,  // the user's text: each result with columns received in turn, as its window opens
};

struct TRequest {
    QByteArray Text;
    TResultUse Use = TResultUse::Drop;
};
