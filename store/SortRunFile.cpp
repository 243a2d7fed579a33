#include "store/SortRunFile.h"

#include "store/DiskWork.h"
#include "store/SpillFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A cell is its size in four bytes, then its bytes; NULL is a size of its own with no bytes.
constexpr std::uint32_t kNullSize = 0xFFFFFFFF;
constexpr std::size_t kSizeBytes = 4;
// Written a stretch at a time; the stretch before is waited for and dropped from the page cache,
// so a memory limit does not fill up with the file's dirty pages.
constexpr qsizetype kWriteStretch = qsizetype(1) << 20;

bool WriteAt(int fd, const char* data, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t written = pwrite(fd, data, size, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

} // namespace

SortRunFile::~SortRunFile()
{
    // Closing frees the file's blocks, which may take the disk a while: not on the sort's way.
    if (fFd >= 0)
        DiskWork::Post([fd = fFd] { close(fd); });
}

bool SortRunFile::Open()
{
    fFd = SpillFile::OpenScratch();
    return fFd >= 0;
}

bool SortRunFile::Add(bool null, QByteArrayView cell)
{
    if (fFailed)
        return false;
    const std::uint32_t size = null ? kNullSize : static_cast<std::uint32_t>(cell.size());
    char sizeBytes[kSizeBytes];
    std::memcpy(sizeBytes, &size, kSizeBytes);
    fPending.append(sizeBytes, kSizeBytes);
    if (!null)
        fPending.append(cell);
    return fPending.size() < kWriteStretch || Flush();
}

bool SortRunFile::EndRun()
{
    if (!Flush())
        return false;
    fRunEnds.push_back(fSize);
    return true;
}

bool SortRunFile::Flush()
{
    if (fFd < 0)
        fFailed = true;
    if (fFailed)
        return false;
    if (fPending.isEmpty())
        return true;
    const off_t offset = fSize;
    if (!WriteAt(fFd, fPending.constData(), static_cast<std::size_t>(fPending.size()), offset)) {
        fFailed = true;
        fPending.clear();
        return false;
    }
    fSize += fPending.size();
    fPending.clear();
    // What went before this stretch: written by now or waited for, then its pages let go.
    if (offset > fWrittenOut) {
        sync_file_range(fFd, fWrittenOut, offset - fWrittenOut,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        posix_fadvise(fFd, fWrittenOut, offset - fWrittenOut, POSIX_FADV_DONTNEED);
        fWrittenOut = offset;
    }
    sync_file_range(fFd, offset, fSize - offset, SYNC_FILE_RANGE_WRITE);
    return true;
}

std::vector<SortRunFile::Reader> SortRunFile::Readers(std::size_t bufferBytes) const
{
    std::vector<Reader> readers(fRunEnds.size());
    if (readers.empty())
        return readers;
    // Each reader asks for exactly what it reads: read-ahead for a thousand runs at once would
    // fill the page cache with stretches dropped again before they are read.
    posix_fadvise(fFd, 0, 0, POSIX_FADV_RANDOM);
    const std::size_t each = std::clamp<std::size_t>(bufferBytes / readers.size(), 16 << 10, 1 << 20);
    off_t begin = 0;
    for (std::size_t i = 0; i < readers.size(); ++i) {
        readers[i].fFd = fFd;
        readers[i].fNext = begin;
        readers[i].fEnd = fRunEnds[i];
        readers[i].fBufferSize = each;
        begin = fRunEnds[i];
    }
    return readers;
}

bool SortRunFile::Reader::Fill(std::size_t need)
{
    const std::size_t have = static_cast<std::size_t>(fBuffer.size()) - fAt;
    if (have >= need)
        return true;
    if (fNext >= fEnd)
        return false;
    // What is left moves to the front; a cell longer than the buffer gets a buffer of its size.
    fBuffer.remove(0, static_cast<qsizetype>(fAt));
    fAt = 0;
    const std::size_t want = std::min<std::size_t>(std::max(need, fBufferSize) - have, static_cast<std::size_t>(fEnd - fNext));
    fBuffer.resize(static_cast<qsizetype>(have + want));
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = pread(fFd, fBuffer.data() + have + got, want - got, fNext + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fFailed = true;
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    posix_fadvise(fFd, fNext, static_cast<off_t>(got), POSIX_FADV_DONTNEED);
    fNext += static_cast<off_t>(got);
    return have + got >= need;
}

bool SortRunFile::Reader::Next(bool& null, QByteArray& cell)
{
    if (fFailed || !Fill(kSizeBytes))
        return false;
    std::uint32_t size;
    std::memcpy(&size, fBuffer.constData() + fAt, kSizeBytes);
    fAt += kSizeBytes;
    null = size == kNullSize;
    if (null) {
        cell.clear();
        return true;
    }
    if (!Fill(size)) {
        fFailed = true; // a run cut short: the file is not what was written
        return false;
    }
    cell.resize(static_cast<qsizetype>(size));
    std::memcpy(cell.data(), fBuffer.constData() + fAt, size);
    fAt += size;
    return true;
}
