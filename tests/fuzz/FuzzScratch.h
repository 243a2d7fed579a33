#pragma once
// Files the fuzzers write go to a private folder, in memory where the system offers /dev/shm,
// so that a million runs neither wear a disk nor wait on one. The folder goes at exit.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

inline const QString& FuzzScratchDir()
{
    static QTemporaryDir dir((QFileInfo(QStringLiteral("/dev/shm")).isDir() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
                             QStringLiteral("/orvantis-fuzz-XXXXXX"));
    static const QString path = dir.isValid() ? dir.path() : QString();
    if (path.isEmpty())
        std::abort(); // without a folder of its own the fuzzer would test nothing
    return path;
}

inline QString FuzzScratchFile(const char* name)
{
    return FuzzScratchDir() + u'/' + QString::fromLatin1(name);
}

inline void FuzzWriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

inline QByteArray FuzzReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return file.readAll();
}

// Stops the run with a message on stderr; libFuzzer then saves the input that got here.
[[noreturn]] inline void FuzzFail(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}
