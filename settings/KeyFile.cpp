#include "settings/KeyFile.h"

#include "platform/Errors.h"
#include "platform/FileHandle.h"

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
    FileHandle file;
    if (file.Open(PathIn(folder), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK) != 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(file.Fd(), &st) != 0)
        return std::nullopt;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
        st.st_size != off_t(VaultKey::kBytes))
        return std::nullopt;
    VaultKey key;
    unsigned char extra;
    // The file must not have grown past the key since fstat.
    if (file.ReadFully(key.data(), VaultKey::kBytes) != long(VaultKey::kBytes) || file.ReadFully(&extra, 1) != 0)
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
    FileHandle file;
    for (int attempt = 0; attempt < 8 && !file.IsOpen(); ++attempt) {
        unsigned char suffix[8];
        randombytes_buf(suffix, sizeof suffix);
        const QString tempName = target + QStringLiteral(".new-") +
                                 QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(suffix), sizeof suffix).toHex());
        tempPath = QFile::encodeName(tempName);
        const int error = file.Open(tempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (error != 0 && error != EEXIST)
            break;
    }
    if (!file.IsOpen())
        Fail(target);

    const bool written = ::fchmod(file.Fd(), 0600) == 0 &&
                         file.WriteAll(reinterpret_cast<const char*>(key.data()), VaultKey::kBytes) == 0 &&
                         ::fsync(file.Fd()) == 0;
    // Closed by hand, so that a failed close (the data never reached the disk) is seen.
    const int closed = file.Close();
    if (!written || closed != 0 || ::rename(tempPath.constData(), targetPath.constData()) != 0) {
        ::unlink(tempPath.constData());
        Fail(target);
    }
}

} // namespace KeyFile
