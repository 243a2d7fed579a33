#pragma once
// A Unix socket that lets clients connect (the kernel queues them) and never says a word: a
// peer that accepts and never answers, such as a silent Secret Service or session bus.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class SilentSocket {
public:
    explicit SilentSocket(const QString& path) : fFd(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        qstrncpy(address.sun_path, p.constData(), sizeof address.sun_path);
        fListening = fFd >= 0 && ::bind(fFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fFd, 64) == 0;
    }
    ~SilentSocket()
    {
        if (fFd >= 0)
            ::close(fFd);
    }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;
    bool Listening() const { return fListening; }

private:
    int fFd;
    bool fListening = false;
};
