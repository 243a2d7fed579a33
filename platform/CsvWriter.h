#pragma once
// Writes a semicolon-separated file: lines ending in CR LF, the system code page without a mark.
// A cell that holds ";", a double quote, CR or LF goes inside double quotes with its quotes
// doubled, so the file keeps its columns; a line that would otherwise be empty (one empty cell)
// is written as "", so readers do not drop it; every other cell is written as it stands. Output
// is gathered in large blocks; every failing file operation raises the I/O error for its errno.
// The file is replaced whole on Close(), or not at all.

#include "platform/FileHandle.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <memory>
#include <string>

class CsvWriter {
public:
    // Longer names are refused with "Invalid filename" before anything is created or emptied.
    static constexpr qsizetype kMaxFileNameLength = 259;

    // Starts the replacement of the file; nothing at its path changes before Close().
    explicit CsvWriter(const QString& fileName);
    ~CsvWriter();
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    // One cell of the current line, already in the system code page.
    void SystemCPCell(QByteArrayView bytes);
    // One cell given as UTF-8 bytes.
    void Utf8Cell(QByteArrayView bytes);
    // One cell given as text.
    void TextCell(QStringView text);
    // Ends the current line with CR LF.
    void EndLine();
    // Writes what is left and closes the file; raises the I/O error on failure.
    void Close();

private:
    void Separate();
    void Put(const char* data, std::size_t size);
    void Flush();

    ReplacementFile fFile;
    std::unique_ptr<char[]> fBuffer;
    std::size_t fUsed = 0;
    bool fLineStarted = false;
    bool fLineEmpty = true; // nothing but a single empty cell so far
    std::string fScratch; // a converted cell, reused so that cells cost no allocation
};
