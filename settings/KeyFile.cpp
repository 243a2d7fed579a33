#include "settings/KeyFile.h"

#include "platform/Errors.h"
#include "settings/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KeyFile {

namespace {

[[noreturn]] void Fail(const QString& path)
{
    throw EError(QStringLiteral("Пароль не сохранён: не удалось записать ключ в ") + path);
}

bool ReadExactly(int fd, unsigned char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    unsigned char extra;
    return ::read(fd, &extra, 1) == 0; // the file must not have grown past the key since fstat
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// The folder exists as a directory afterwards; when we make it, only its owner may enter it.
bool EnsureFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent))
        return false;
    const QByteArray path = QFile::encodeName(info.absoluteFilePath());
    if (::mkdir(path.constData(), 0700) != 0)
        return errno == EEXIST && QFileInfo(folder).isDir();
    return ::chmod(path.constData(), 0700) == 0; // mkdir's mode went through the umask
}

} // namespace

QString PathIn(const QString& folder)
{
    return QDir(folder).absoluteFilePath(QStringLiteral("orvantis.key"));
}

std::optional<VaultKey> Load(const QString& folder)
{
    const QByteArray path = QFile::encodeName(PathIn(folder));
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return std::nullopt;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
        st.st_size != off_t(VaultKey::kBytes))
        return std::nullopt;
    VaultKey key;
    if (!ReadExactly(fd.get(), key.data(), VaultKey::kBytes))
        return std::nullopt;
    return key;
}

void Store(const QString& folder, const VaultKey& key)
{
    const QString target = PathIn(folder);
    if (!EnsureFolder(folder))
        Fail(target);
    const QByteArray targetPath = QFile::encodeName(target);

    // A name nobody else can have claimed: O_EXCL refuses anything already there, links included.
    QByteArray tempPath;
    UniqueFd fd;
    for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
        unsigned char suffix[8];
        randombytes_buf(suffix, sizeof suffix);
        tempPath = targetPath + ".new-" + QByteArray(reinterpret_cast<const char*>(suffix), sizeof suffix).toHex();
        fd = UniqueFd(::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd && errno != EEXIST)
            break;
    }
    if (!fd)
        Fail(target);

    const bool written = ::fchmod(fd.get(), 0600) == 0 && WriteAll(fd.get(), key.data(), VaultKey::kBytes) &&
                         ::fsync(fd.get()) == 0;
    // Closed by hand, so that a failed close (the data never reached the disk) is seen.
    const int closed = ::close(fd.Release());
    if (!written || closed != 0 || ::rename(tempPath.constData(), targetPath.constData()) != 0) {
        ::unlink(tempPath.constData());
        Fail(target);
    }
}

} // namespace KeyFile
