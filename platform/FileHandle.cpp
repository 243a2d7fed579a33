#include "platform/FileHandle.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileHandle::~FileHandle()
{
    if (fFd >= 0) {
        const int saved = errno;
        ::close(fFd);
        errno = saved;
    }
}

static int OpenWith(const QString& fileName, int flags, int mode, int& fd)
{
    const QByteArray name = QFile::encodeName(fileName);
    if (name.isEmpty() || name.contains('\0'))
        return ENOENT;
    do {
        fd = ::open(name.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? errno : 0;
}

int FileHandle::OpenForReading(const QString& fileName)
{
    return Open(fileName, O_RDONLY);
}

int FileHandle::CreateForWriting(const QString& fileName)
{
    return Open(fileName, O_WRONLY | O_CREAT | O_TRUNC);
}

int FileHandle::Open(const QString& fileName, int flags, int mode)
{
    Close();
    return OpenWith(fileName, flags, mode, fFd);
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

long FileHandle::ReadFully(void* data, std::size_t size)
{
    auto* at = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const long n = Read(at + done, size - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

int FileHandle::ReadToEnd(QByteArray& bytes, qsizetype limit)
{
    constexpr qsizetype kBlock = 1 << 16;
    for (;;) {
        const qsizetype used = bytes.size();
        bytes.resize(used + kBlock);
        const long n = Read(bytes.data() + used, kBlock);
        if (n < 0) {
            const int error = errno;
            bytes.resize(used);
            return error;
        }
        bytes.resize(used + n);
        if (n == 0 || bytes.size() > limit)
            return 0;
    }
}

long long FileHandle::Size() const
{
    struct stat st {};
    if (fFd < 0 || ::fstat(fFd, &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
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

ReplacementFile::~ReplacementFile()
{
    EndFlush(); // before the descriptor it works on is closed
    // An unnamed file goes with its descriptor.
    if (!fTemporary.isEmpty()) {
        fFile.Close();
        ::unlink(fTemporary.constData());
    }
}

namespace {

// A file the user may not write stays unwritten, even where its folder would let it be replaced.
// The system's answer for this user first; then, since it lets the superuser write anything, the
// file's own bits: a file that nobody may write (0444) was protected on purpose.
int WriteDenied(const QByteArray& path, const struct stat& target)
{
    if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0)
        return errno;
    if ((target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return EACCES;
    return 0;
}

QByteArray TemporaryName(const QByteArray& folder)
{
    // A short name of its own, so a target name at the length limit still has room for it.
    return (folder.isEmpty() ? QByteArray("/") : folder + '/') + ".orvantis-" +
           QByteArray::number(QRandomGenerator::system()->generate64(), 36);
}

QByteArray ProcEntry(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

} // namespace

int ReplacementFile::Create(const QString& fileName, bool unnamedFirst)
{
    fTarget = QFile::encodeName(fileName);
    if (fTarget.isEmpty() || fTarget.contains('\0'))
        return ENOENT;
    struct stat target {};
    const bool exists = ::stat(fTarget.constData(), &target) == 0;
    if (exists && S_ISDIR(target.st_mode))
        return EISDIR;
    // A device or a pipe cannot be replaced, only written to (renaming over /dev/full would
    // remove the device).
    if (exists && !S_ISREG(target.st_mode))
        return fFile.CreateForWriting(fileName);
    // A link is followed: the file it points to is replaced, and the link stays.
    if (exists) {
        const QString real = QFileInfo(fileName).canonicalFilePath();
        if (!real.isEmpty())
            fTarget = QFile::encodeName(real);
        if (const int denied = WriteDenied(fTarget, target))
            return denied;
    }
    // Beside the target, so the rename stays within one file system and cannot be half done.
    const qsizetype slash = fTarget.lastIndexOf('/');
    fFolder = slash < 0 ? QByteArray(".") : fTarget.left(slash);
    int error = unnamedFirst ? CreateUnnamed(fFolder) : EOPNOTSUPP;
    // Refused by a file system without unnamed files (EOPNOTSUPP), or by a kernel that does not
    // know the flag (EISDIR, EINVAL): the named way, as before such files existed.
    if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)
        error = CreateNamed(fFolder);
    if (error)
        return error;
    if (exists && ::fchmod(fFile.fFd, target.st_mode & 07777) != 0)
        return errno;
    return 0;
}

int ReplacementFile::CreateUnnamed(const QByteArray& folder)
{
    const QByteArray where = folder.isEmpty() ? QByteArray("/") : folder;
    int fd = -1;
    do {
        fd = ::open(where.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    fFile.fFd = fd;
    // It is given its name through its entry in /proc, which any user may link; without /proc
    // (AT_EMPTY_PATH needs a privilege on older kernels) the named way is taken instead.
    if (::access(ProcEntry(fd).constData(), F_OK) != 0) {
        fFile.Close();
        return EOPNOTSUPP;
    }
    fUnnamed = true;
    return 0;
}

int ReplacementFile::CreateNamed(const QByteArray& folder)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray name = TemporaryName(folder);
        int fd = -1;
        do {
            fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        fFile.fFd = fd;
        fTemporary = name;
        return 0;
    }
    return EEXIST;
}

int ReplacementFile::LinkUnnamed(QByteArray& name)
{
    const QByteArray self = ProcEntry(fFile.fFd);
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = TemporaryName(fFolder);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int ReplacementFile::WriteAll(const char* data, std::size_t size)
{
    constexpr off_t kFlushEvery = off_t(16) << 20;
    if (const int error = fFile.WriteAll(data, size))
        return error;
    fWritten += static_cast<off_t>(size);
    const bool flushing = fFlush.valid() && fFlush.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    if (fWritten - fFlushedUpTo >= kFlushEvery && !flushing) {
        EndFlush();
        const int fd = fFile.fFd;
        try {
            fFlush = std::async(std::launch::async, [fd] { return ::fdatasync(fd) == 0 ? 0 : errno; });
            fFlushedUpTo = fWritten;
        } catch (const std::system_error&) {
            // No thread for it: Commit puts it all on the disk itself.
        }
    }
    return 0;
}

int ReplacementFile::EndFlush()
{
    if (fFlush.valid()) {
        const int error = fFlush.get();
        if (fFlushError == 0)
            fFlushError = error;
    }
    return fFlushError;
}

int ReplacementFile::Commit()
{
    if (const int error = EndFlush()) {
        fFile.Close();
        return error;
    }
    if (fUnnamed) {
        // The file gets a name only now, for the moment between the link and the rename.
        QByteArray name;
        if (const int error = LinkUnnamed(name))
            return error;
        fUnnamed = false;
        fTemporary = name;
    }
    if (fTemporary.isEmpty())
        return fFile.IsOpen() ? fFile.Close() : EBADF;
    // On the disk before it takes the target's name: after a power cut the target is either the
    // old file or the whole new one, never an empty file of the new name.
    if (::fsync(fFile.fFd) != 0) {
        const int error = errno;
        fFile.Close();
        return error;
    }
    if (const int error = fFile.Close())
        return error;
    if (::rename(fTemporary.constData(), fTarget.constData()) != 0)
        return errno;
    fTemporary.clear();
    // The rename itself is kept by the folder: written out too. The file is in place whatever
    // this says (some file systems refuse to sync a folder), so it is not a failure of the save.
    const int folder = ::open(fFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return 0;
}
