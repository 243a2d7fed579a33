#pragma once
// Runs one measurement in a process of its own, so each figure carries that process's own
// peak memory and nothing left over from the run before.

#include <QByteArray>
#include <QList>
#include <QStringList>

struct ChildRun {
    int exitCode = -1;
    double wallMs = 0;     // from spawn to exit
    long peakKb = 0;       // the child's peak resident set (ru_maxrss)
    QByteArray output;     // its standard output
    double firstLineMs = 0; // from spawn to the first line it printed
};

// Runs `program` with `args`; standard output goes to the result (or to `stdoutFile` when set).
// `env` holds "NAME=value" entries to set and bare "NAME" entries to remove in the child.
ChildRun RunChild(const QString& program, const QStringList& args, const QString& stdoutFile = QString(),
                  const QList<QByteArray>& env = {});

// The value of "key=value" in a child's "RESULT ..." line, or -1.
double ResultValue(const QByteArray& output, const char* key);
