#include "store/SpillFile.h"

#include "store/DiskWork.h"
#include "store/StoreShortage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::once_flag gFileSizeSignal;

// A file that reaches the process's size limit (RLIMIT_FSIZE) would end the program by the
// signal the kernel sends with EFBIG; ignored, the failed growth is reported like a full disk and
// the rows so far are kept. A handler someone else installed is left alone.
void IgnoreFileSizeSignal()
{
    std::call_once(gFileSizeSignal, [] {
        struct sigaction current {};
        if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(SIGXFSZ, &ignore, nullptr);
        }
    });
}

// A file with no name in `folder`, or -1 (errno set).
int OpenNameless(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    const int fd = open(path.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    // A file system without O_TMPFILE: a name for as long as it takes to remove it again.
    QByteArray pattern = path + "/orvantis-spill-XXXXXX";
    const int named = mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0)
        unlink(pattern.constData());
    return named;
}

bool MakeFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    // The parents as the user's other programs would have them; our own folder for the user alone.
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    return mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || errno == EEXIST;
}

} // namespace

SpillFile::~SpillFile()
{
    // After the cuts posted before it: closing frees what blocks are left, which may wait too.
    if (fFd >= 0)
        DiskWork::Post([fd = fFd] { close(fd); });
}

QString SpillFile::Folder()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // The basedir rules ignore a relative path.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || !QDir::isAbsolutePath(home))
            return QDir::tempPath();
        base = home + QStringLiteral("/.cache");
    }
    return base + QStringLiteral("/orvantis");
}

int SpillFile::OpenScratch(bool* inTemp)
{
    IgnoreFileSizeSignal();
    const QString folder = Folder();
    bool temp = folder == QDir::tempPath();
    int fd = MakeFolder(folder) ? OpenNameless(folder) : -1;
    if (fd < 0 && !temp) {
        temp = true;
        fd = OpenNameless(QDir::tempPath());
    }
    if (inTemp)
        *inTemp = temp;
    return fd;
}

void SpillFile::Open()
{
    fFd = OpenScratch(&fInTemp);
    if (fFd < 0)
        throw EStoreFull(TStoreShortage::Disk);
}

StoreMapping SpillFile::Extend(std::size_t size, off_t& offset)
{
    if (fFd < 0)
        Open();
    size = StoreMapping::WholePages(size);
    // posix_fallocate falls back to writing where the file system cannot reserve blocks.
    int failed;
    do {
        failed = posix_fallocate(fFd, fSize, static_cast<off_t>(size));
    } while (failed == EINTR);
    // A cache folder on a full file system takes the file but not its first piece: the
    // temporary folder may have the room.
    if ((failed == ENOSPC || failed == EDQUOT) && fSize == 0 && !fInTemp) {
        const int fd = OpenNameless(QDir::tempPath());
        if (fd >= 0) {
            DiskWork::Post([old = fFd] { close(old); });
            fFd = fd;
            fInTemp = true;
            do {
                failed = posix_fallocate(fFd, fSize, static_cast<off_t>(size));
            } while (failed == EINTR);
        }
    }
    if (failed != 0) {
        CutNow(fSize); // whatever part of it was taken
        throw EStoreFull(TStoreShortage::Disk);
    }
    StoreMapping mapped = StoreMapping::OfFile(fFd, fSize, size);
    if (!mapped) {
        CutNow(fSize);
        throw EStoreFull(TStoreShortage::Memory);
    }
    offset = fSize;
    fSize += static_cast<off_t>(size);
    WriteOutBehind();
    fRecent.push_back({offset, mapped.Data(), size});
    return mapped;
}

void SpillFile::WriteOutBehind()
{
    // The piece just filled: its writing starts now, without waiting for it.
    if (!fRecent.empty()) {
        const Piece& filled = fRecent.back();
        sync_file_range(fFd, filled.Offset, static_cast<off_t>(filled.Size), SYNC_FILE_RANGE_WRITE);
    }
    // The one before it: written by now or waited for here (on the connection's thread), then its
    // clean pages are given back; reading the rows again brings them in from the file.
    while (fRecent.size() >= 2) {
        const Piece older = fRecent.front();
        fRecent.pop_front();
        sync_file_range(fFd, older.Offset, static_cast<off_t>(older.Size),
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        if (madvise(older.Data, older.Size, MADV_PAGEOUT) != 0)
            madvise(older.Data, older.Size, MADV_COLD); // a kernel before 5.4: at least first to go
    }
}

void SpillFile::ShrinkTo(off_t offset)
{
    if (fFd < 0 || offset >= fSize)
        return;
    // Cut off piece by piece, the pages the file holds in memory go back with the blocks on disk,
    // rather than all at once when the file is closed; off this thread, which may be the UI's.
    fSize = offset;
    fRecent.clear(); // given back: nothing more is written out
    DiskWork::Post([fd = fFd, offset] { (void)ftruncate(fd, offset); });
}

void SpillFile::CutNow(off_t offset)
{
    if (ftruncate(fFd, offset) == 0)
        fSize = offset;
}
