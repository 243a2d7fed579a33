#pragma once
// Reading and writing whole files, for tests that check what the program wrote or prepare what
// it reads.

#include "support/GTestQt.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Puts `bytes` at `path`, replacing what was there; fails the test when it cannot.
inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The file's bytes; empty when it cannot be read (a missing file reads as an empty one).
inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// The file's bytes, or "<unreadable>", so a file that should be there never passes for empty.
inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

// Runs `write` in a child process whose files may not grow past `limitBytes` (a full disk
// standing in) and returns the code `write` returned there; -1 when the child did not exit
// normally, -2 when it could not be started.
inline int ExitCodeUnderFileSizeLimit(const std::function<int()>& write, rlim_t limitBytes = 8192)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -2;
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{limitBytes, limitBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(write());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
