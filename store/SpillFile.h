#pragma once
// Where a result store puts the rows its memory budget has no room for: a temporary file with no
// name, mapped into memory piece by piece. The kernel writes its pages out and drops them when
// memory runs short, instead of ending the program. The file is unlinked from the start (made
// with O_TMPFILE, or created and removed at once where that is not supported), so nothing stays
// on disk even when the program is killed; its space goes back when the store releases it.
// It lives in the user's cache folder ($XDG_CACHE_HOME/orvantis, else ~/.cache/orvantis, made when
// missing), else in the temporary folder.

#include "store/StoreMapping.h"

#include <QString>

#include <cstddef>
#include <deque>
#include <sys/types.h>

class SpillFile {
public:
    SpillFile() = default;
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Adds `size` bytes (whole pages) at the end of the file, its blocks taken on disk now, so a
    // full disk shows here and not as a fault when a page is written; returns them mapped, and
    // where in the file they start. Raises EStoreFull: Disk when the file cannot grow (the disk
    // or the user's quota is full, the file size limit is reached, no folder can take the
    // file), Memory when the mapping is refused.
    StoreMapping Extend(std::size_t size, off_t& offset);
    // Gives the end of the file back from `offset` on, once nothing maps it. The cut itself, and
    // the file's closing, run on DiskWork's thread: the caller never waits for the disk.
    void ShrinkTo(off_t offset);
    std::size_t Size() const { return static_cast<std::size_t>(fSize); }

    // The folder spill files go to first.
    static QString Folder();
    // A file with no name where spill files go (the cache folder, else the temporary folder), for
    // other scratch work of a result; -1 when neither takes one. `inTemp`: whether it went to
    // the temporary folder.
    static int OpenScratch(bool* inTemp = nullptr);

private:
    // A piece handed out and being filled, or filled not long ago.
    struct Piece {
        off_t Offset = 0;
        char* Data = nullptr;
        std::size_t Size = 0;
    };
    // The pieces behind the one being filled are written out early and dropped from memory:
    // left to the kernel, a memory limit fills up with the file's dirty pages, and then every
    // thread that touches memory, the UI thread too, waits in reclaim.
    void WriteOutBehind();
    void Open();
    // Cuts at once, on the calling thread (the connection's, when growing fails).
    void CutNow(off_t offset);
    int fFd = -1;
    bool fInTemp = false; // the file is in the temporary folder, the last resort
    off_t fSize = 0;
    std::deque<Piece> fRecent; // newest last; the connection thread's, while rows arrive
};
