#include "platform/FileHandle.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

FileHandle::~FileHandle()
{
    if (fFd >= 0)
        ::close(fFd);
}

static int OpenWith(const QString& fileName, int flags, int& fd)
{
    const QByteArray name = QFile::encodeName(fileName);
    if (name.isEmpty() || name.contains('\0'))
        return ENOENT;
    do {
        fd = ::open(name.constData(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? errno : 0;
}

int FileHandle::OpenForReading(const QString& fileName)
{
    Close();
    return OpenWith(fileName, O_RDONLY, fFd);
}

int FileHandle::CreateForWriting(const QString& fileName)
{
    Close();
    return OpenWith(fileName, O_WRONLY | O_CREAT | O_TRUNC, fFd);
}

int FileHandle::WriteAll(const char* data, std::size_t size)
{
    if (fFd < 0)
        return EBADF;
    while (size > 0) {
        const ssize_t n = ::write(fFd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO; // a device that takes nothing would otherwise loop forever
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

long FileHandle::Read(char* data, std::size_t size)
{
    if (fFd < 0) {
        errno = EBADF;
        return -1;
    }
    for (;;) {
        const ssize_t n = ::read(fFd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        return static_cast<long>(n);
    }
}

int FileHandle::Close()
{
    if (fFd < 0)
        return 0;
    const int fd = fFd;
    fFd = -1;
    // After close() fails with EINTR the descriptor is gone on Linux; retrying could close another file.
    if (::close(fd) != 0 && errno != EINTR)
        return errno;
    return 0;
}
