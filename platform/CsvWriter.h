#pragma once
// Writes a semicolon-separated file: lines ending in CR LF, the system code page without a mark.
// A cell that holds ";", a double quote, CR or LF goes inside double quotes with its quotes
// doubled, so the file keeps its columns; a line that would otherwise be empty (one empty cell)
// is written as "", so readers do not drop it; every other cell is written as it stands. Output
// is gathered in large blocks; every failing file operation raises the I/O error for its errno.
// The file is replaced whole on Close(), or not at all. A cell bigger than a piece (a megabyte) is
// looked at, converted and written a piece at a time, never copied whole, and the writer reports
// each piece, so that a caller can show how far it is and stop it between two.

#include "platform/FileHandle.h"
#include "platform/SmallCopy.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class CsvWriter {
public:
    // Longer names are refused with "Invalid filename" before anything is created or emptied.
    static constexpr qsizetype kMaxFileNameLength = 259;
    // The most of a cell's bytes handled at once.
    static constexpr std::size_t kPieceSize = std::size_t(1) << 20;
    // Output is gathered in blocks of this size.
    static constexpr std::size_t kBufferSize = std::size_t(1) << 20;
    // Called between the pieces of a big cell with how many of its bytes the piece just done
    // took (0 when the piece was only looked at); whatever it raises ends the write there.
    using PieceDone = std::function<void(std::size_t bytes)>;

    // Starts the replacement of the file; nothing at its path changes before Close().
    explicit CsvWriter(const QString& fileName, PieceDone pieceDone = {});
    ~CsvWriter();
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    // One cell of the current line, already in the system code page.
    void SystemCPCell(QByteArrayView bytes);
    // One cell given as UTF-8 bytes.
    void Utf8Cell(QByteArrayView bytes);
    // One cell known to be ASCII without ";", quotes or line breaks (a number, a date), which
    // is its own form in every code page and needs no quotes: nothing is looked at.
    void PlainCell(QByteArrayView bytes)
    {
        Separate();
        if (!bytes.isEmpty())
            fLineEmpty = false;
        Put(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
    // One cell given as text.
    void TextCell(QStringView text);
    // Ends the current line with CR LF.
    void EndLine();
    // Writes what is left and closes the file; raises the I/O error on failure.
    void Close();

private:
    struct Needs {
        bool quotes = false;
        bool conversion = false;
    };
    Needs Scan(const char* data, std::size_t size);
    Needs ScanPieces(const char* data, std::size_t size);
    void Separate()
    {
        if (fLineStarted) {
            PutMark(';');
            fLineEmpty = false;
        }
        fLineStarted = true;
    }
    // Cells and marks go through here by the million: the common case is inline.
    void Put(const char* data, std::size_t size)
    {
        if (size <= kBufferSize - fUsed) {
            CopySmall(fBuffer.get() + fUsed, data, size);
            fUsed += size;
            return;
        }
        PutAcross(data, size);
    }
    void PutMark(char mark)
    {
        if (fUsed == kBufferSize)
            Flush();
        fBuffer[fUsed++] = mark;
    }
    void PutAcross(const char* data, std::size_t size);
    // A cell's bytes as they stand, or inside quotes with their quotes doubled, a piece at a time.
    void PutCell(const char* data, std::size_t size, bool quoted);
    void PutDoubled(const char* data, std::size_t size);
    void Flush();
    void Piece(std::size_t bytes);

    ReplacementFile fFile;
    std::unique_ptr<char[]> fBuffer;
    std::size_t fUsed = 0;
    bool fLineStarted = false;
    bool fLineEmpty = true; // nothing but a single empty cell so far
    std::string fScratch; // a converted piece of a cell, reused so that cells cost no allocation
    PieceDone fPieceDone;
};
