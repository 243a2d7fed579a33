#pragma once
// Reads back the program's CSV files strictly: ";" between cells, CR LF after every line, the
// last one included; a cell is either bare (no ";", '"', CR or LF in it) or enclosed in double
// quotes with every inner quote doubled. Anything else is a malformed file.

#include <QByteArray>
#include <QByteArrayList>
#include <QList>

#include <optional>

namespace StrictCsv {

inline std::optional<QList<QByteArrayList>> Read(const QByteArray& bytes)
{
    QList<QByteArrayList> rows;
    QByteArrayList row;
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n) {
        QByteArray cell;
        if (bytes[i] == '"') {
            ++i;
            for (;;) {
                if (i >= n)
                    return std::nullopt; // no closing quote
                const qsizetype quote = bytes.indexOf('"', i);
                if (quote < 0)
                    return std::nullopt;
                cell += QByteArrayView(bytes).sliced(i, quote - i);
                i = quote + 1;
                if (i < n && bytes[i] == '"') {
                    cell += '"';
                    ++i;
                    continue;
                }
                break;
            }
        } else {
            qsizetype j = i;
            while (j < n && bytes[j] != ';' && bytes[j] != '\r') {
                if (bytes[j] == '"' || bytes[j] == '\n')
                    return std::nullopt; // a bare cell may not hold these
                ++j;
            }
            cell = bytes.sliced(i, j - i);
            i = j;
        }
        row << cell;
        if (i < n && bytes[i] == ';') {
            ++i;
            if (i == n)
                return std::nullopt; // a line must end with CR LF
            continue;
        }
        if (i + 1 < n && bytes[i] == '\r' && bytes[i + 1] == '\n') {
            i += 2;
            rows << row;
            row.clear();
            continue;
        }
        return std::nullopt; // junk after a quoted cell, or a missing CR LF
    }
    if (!row.isEmpty())
        return std::nullopt;
    return rows;
}

} // namespace StrictCsv
