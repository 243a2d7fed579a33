#pragma once
// A POSIX file descriptor that closes itself, and the few calls the program's files need (the
// query files, the CSV writer, the settings file, the key file). Every call reports the system's
// error number so callers can word the failure.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <future>
#include <sys/types.h>

class FileHandle {
public:
    FileHandle() = default;
    // Closes without looking at the result (only reached on a failure path) and keeps errno, which
    // a caller may still be about to read.
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // 0 on success, else errno. Names go to the system in its 8-bit file name encoding.
    int OpenForReading(const QString& fileName);
    // open() with the caller's flags (O_CLOEXEC is always added) and mode for a new file.
    int Open(const QString& fileName, int flags, int mode = 0666);
    // Creates or empties the file; a new file gets 0666 less the umask.
    int CreateForWriting(const QString& fileName);

    // Writes everything, going on after partial writes and interrupted calls; 0 or errno.
    int WriteAll(const char* data, std::size_t size);
    // Reads up to `size` bytes; the count, or -1 with errno set.
    long Read(char* data, std::size_t size);
    // Reads until `size` bytes have arrived or the file ends; the count, or -1 with errno set.
    long ReadFully(void* data, std::size_t size);
    // Reads to the end of the file into `bytes`, stopping early once it holds more than `limit`
    // bytes (the caller tells a file too big by the size); 0 or errno.
    int ReadToEnd(QByteArray& bytes, qsizetype limit);
    // The open file's size in bytes, or -1 with errno set.
    long long Size() const;
    // Closes and reports what close() says (a delayed write error shows here); 0 or errno.
    int Close();

    bool IsOpen() const { return fFd >= 0; }
    // The descriptor, for the calls this class does not wrap (fstat, fchmod, fsync).
    int Fd() const { return fFd; }

private:
    friend class ReplacementFile;
    int fFd = -1;
};

// A file the user names, replaced only whole: the new contents go to a file of their own in the
// same folder, which takes the target's name once everything is written. Until then, and after
// any failure, the target stays as it was; an existing target's permissions carry over. Where the
// file system allows it (and /proc is there to link it by) the new file has no name until that
// moment (O_TMPFILE), so a program killed while writing leaves nothing behind; elsewhere it is a
// hidden ".orvantis-*" file from the start.
class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile(); // drops a new file that was never committed
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Makes the new file beside `fileName`; 0 or errno. A target the user may not write is
    // refused with EACCES, even where the folder would let it be replaced. `unnamedFirst` false
    // takes the named way at once, as on a file system without unnamed files.
    int Create(const QString& fileName, bool unnamedFirst = true);
    // Writes on at the end. Every few megabytes what came before is put on the disk by a thread
    // of its own while writing goes on, so that Commit's wait for the whole file to be on the
    // disk is mostly over by then (on virtual disks that wait grows with every byte since the
    // last one, whenever the bytes were written out).
    int WriteAll(const char* data, std::size_t size);
    // Closes the new file and puts it in the target's place; 0 or errno.
    int Commit();

private:
    int CreateUnnamed(const QByteArray& folder);
    int CreateNamed(const QByteArray& folder);
    int LinkUnnamed(QByteArray& name);

    FileHandle fFile;
    QByteArray fTarget;
    QByteArray fFolder;
    QByteArray fTemporary; // the named file's name; empty once committed or removed
    bool fUnnamed = false; // the open file has no name yet
    // The put on the disk under way, if any; the first failure of one is Commit's answer (the
    // system tells a failure to only one of the calls that wait for it).
    int EndFlush();
    std::future<int> fFlush;
    int fFlushError = 0;
    off_t fWritten = 0;    // bytes written so far
    off_t fFlushedUpTo = 0; // of those, the ones a put on the disk was started for
};
