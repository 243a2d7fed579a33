#pragma once
// Small text helpers shared by the connection object and the settings.

#include "platform/Errors.h"

#include <QByteArray>
#include <QString>

// Removes leading spaces and tabs, nothing else. Each test reads the first character with a
// checked index, so an empty or all-blank text raises the range error.
template <typename Str>
Str TrimLeftBlanksOf(Str text)
{
    qsizetype i = 0;
    for (;;) {
        if (i >= text.size())
            throw ERangeError();
        const auto c = text.at(i);
        if (c != ' ' && c != '\t')
            break;
        ++i;
    }
    return text.mid(i);
}

inline QByteArray TrimLeftBlanks(const QByteArray& text) { return TrimLeftBlanksOf(text); }
inline QString TrimLeftBlanks(const QString& text) { return TrimLeftBlanksOf(text); }
