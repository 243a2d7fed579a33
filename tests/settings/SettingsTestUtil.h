#pragma once
// Small helpers shared by the settings tests.

#include "support/GTestQt.h"
#include "support/SilentSocket.h"
#include "support/TestFiles.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <sys/stat.h>

// Permission bits of a path (not following a link), or -1 when nothing is there.
inline int ModeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Bytes of a pseudo-random generator with a fixed seed, so a failure can be reproduced.
inline QByteArray PseudoRandomBytes(qsizetype size, quint32 seed)
{
    QByteArray out(size, '\0');
    quint32 x = seed;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x & 0xFF);
    }
    return out;
}

// Random lines without line-end bytes of their own, each ended by CR LF, so a file of them is
// already in the form the settings writer keeps.
inline QByteArray PseudoRandomLines(int lines, qsizetype lineSize, quint32 seed)
{
    QByteArray out;
    for (int i = 0; i < lines; ++i) {
        QByteArray line = PseudoRandomBytes(lineSize, seed + quint32(i));
        line.replace('\r', '\x0B').replace('\n', '\x0C');
        out += line + "\r\n";
    }
    return out;
}

// Points the session bus somewhere else for the test's lifetime.
class SessionBusScope {
public:
    explicit SessionBusScope(const QByteArray& address)
        : fHad(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")), fOld(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }
    ~SessionBusScope()
    {
        if (fHad)
            qputenv("DBUS_SESSION_BUS_ADDRESS", fOld);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    bool fHad;
    QByteArray fOld;
};
