#pragma once
// For tests of the result store at its limits: an environment variable set for a scope, the
// process's own view of its memory and mappings, and a file size limit for a scope.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <sys/resource.h>
#include <unistd.h>

// Sets (or, with a null value, removes) an environment variable, and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : fName(name), fHad(qEnvironmentVariableIsSet(name)), fOld(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (fHad)
            qputenv(fName, fOld);
        else
            qunsetenv(fName);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* fName;
    bool fHad;
    QByteArray fOld;
};

// The process's resident memory in bytes, as the kernel counts it (/proc/self/statm).
inline std::size_t ResidentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return static_cast<std::size_t>(fields.value(1).toULongLong()) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// How many of the process's mappings are of files in `folder` (/proc/self/maps).
inline int MappingsIn(const QString& folder)
{
    QFile f(QStringLiteral("/proc/self/maps"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QFile::encodeName(QDir(folder).absolutePath()) + '/';
    int count = 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.contains(" " + prefix))
            ++count;
    return count;
}

// Files of the process still open in `folder`, named or not (/proc/self/fd).
inline int OpenFilesIn(const QString& folder)
{
    const QString prefix = QDir(folder).absolutePath() + u'/';
    int count = 0;
    for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
        if (QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + fd).startsWith(prefix))
            ++count;
    return count;
}

// Limits the size of any file the process writes (RLIMIT_FSIZE, the soft limit) for a scope.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        fOk = getrlimit(RLIMIT_FSIZE, &fOld) == 0;
        rlimit lower = fOld;
        lower.rlim_cur = bytes;
        fOk = fOk && setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~ScopedFileSizeLimit()
    {
        if (fOk)
            setrlimit(RLIMIT_FSIZE, &fOld);
    }
    bool Ok() const { return fOk; }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit fOld{};
    bool fOk = false;
};
