#pragma once
// The sorted runs of a sort whose rows are partly in the spill file: the sort column's cells of
// each run, in the run's sorted order, written one run after another to a file with no name where
// spill files go, then read back front to back, a buffer per run. Merging from here reads the
// disk in long stretches; merging from the store would read its rows in key order, all over the
// spill file, and under a memory limit that thrashes the page cache for minutes.

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <sys/types.h>
#include <vector>

class SortRunFile {
public:
    SortRunFile() = default;
    ~SortRunFile();
    SortRunFile(const SortRunFile&) = delete;
    SortRunFile& operator=(const SortRunFile&) = delete;

    // Makes the file; false when no folder takes one (the sort then merges from the store).
    bool Open();
    // Adds the next cell of the run being written; NULL when `null`. False once writing failed.
    bool Add(bool null, QByteArrayView cell);
    // Ends the run being written; false once writing failed (a full disk).
    bool EndRun();
    std::int32_t Runs() const { return static_cast<std::int32_t>(fRunEnds.size()); }

    // Reads one run's cells back in the order they were added, once all runs are written.
    class Reader {
    public:
        // The next cell; false at the run's end or when reading failed (then `failed` is set).
        bool Next(bool& null, QByteArray& cell);
        bool Failed() const { return fFailed; }

    private:
        friend class SortRunFile;
        bool Fill(std::size_t need);
        int fFd = -1;
        off_t fNext = 0; // the file's next byte to read into the buffer
        off_t fEnd = 0;
        std::size_t fBufferSize = 0;
        QByteArray fBuffer;
        std::size_t fAt = 0; // the first unread byte in the buffer
        bool fFailed = false;
    };
    // A reader for each run, their buffers sized to share `bufferBytes` between them.
    std::vector<Reader> Readers(std::size_t bufferBytes) const;

private:
    bool Flush();
    int fFd = -1;
    off_t fSize = 0;
    off_t fWrittenOut = 0; // what has been written and dropped from the page cache
    QByteArray fPending;
    std::vector<off_t> fRunEnds;
    bool fFailed = false;
};
