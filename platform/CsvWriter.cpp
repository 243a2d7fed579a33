#include "platform/CsvWriter.h"

#include "platform/Codec.h"
#include "platform/Errors.h"
#include "platform/SmallCopy.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// What a cell's bytes ask of the writer: quotes, when a byte is ";", '"', CR or LF (all ASCII, so
// the test holds for the system code page and UTF-8 alike); conversion, for UTF-8 given with a
// zero byte or any byte of 0x80 and above. Eight bytes at a time, a zero byte in x ^ pattern
// marking a match; a cell's last bytes are read as one more word (overlapping the one before,
// or padded with a plain letter for a cell shorter than eight), so no byte is tested alone.
// The scan stops at the first byte that needs quotes, since such a cell takes the slow path
// whatever else it holds.
struct CellNeeds {
    bool quotes = false;
    bool conversion = false;
};

// Inlined where cells are written: called for every cell, it costs more as a call than it does.
[[gnu::always_inline]] inline CellNeeds ScanCell(const char* data, std::size_t size)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    auto hasZeroByte = [](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
    CellNeeds needs;
    auto test = [&](std::uint64_t w) {
        if (hasZeroByte(w ^ (ones * ';')) || hasZeroByte(w ^ (ones * '"')) || hasZeroByte(w ^ (ones * '\r')) ||
            hasZeroByte(w ^ (ones * '\n'))) {
            needs.quotes = true;
            return false;
        }
        needs.conversion = needs.conversion || (w & highs) != 0 || hasZeroByte(w);
        return true;
    };
    std::uint64_t w;
    if (size >= 8) {
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::memcpy(&w, data + i, 8);
            if (!test(w))
                return needs;
        }
        if (i < size) {
            std::memcpy(&w, data + size - 8, 8);
            test(w);
        }
        return needs;
    }
    if (size == 0)
        return needs;
    w = ones * 'a';
    CopySmall(reinterpret_cast<char*>(&w), data, size);
    test(w);
    return needs;
}

} // namespace

CsvWriter::CsvWriter(const QString& fileName, PieceDone pieceDone) : fPieceDone(std::move(pieceDone))
{
    if (fileName.size() > kMaxFileNameLength)
        throw EInOutError(ENAMETOOLONG);
    if (const int error = fFile.Create(fileName))
        throw EInOutError(error);
    fBuffer.reset(new char[kBufferSize]);
}

CsvWriter::~CsvWriter() = default;

void CsvWriter::Piece(std::size_t bytes)
{
    if (fPieceDone)
        fPieceDone(bytes);
}

[[gnu::always_inline]] inline CsvWriter::Needs CsvWriter::Scan(const char* data, std::size_t size)
{
    if (size <= kPieceSize) [[likely]] {
        const CellNeeds needs = ScanCell(data, size);
        return {needs.quotes, needs.conversion};
    }
    return ScanPieces(data, size);
}

CsvWriter::Needs CsvWriter::ScanPieces(const char* data, std::size_t size)
{
    // A scan stops at the first byte that needs quotes, so only a big cell without one is looked
    // at to its end, a piece at a time.
    Needs needs;
    for (std::size_t at = 0; at < size; at += kPieceSize) {
        const CellNeeds piece = ScanCell(data + at, std::min(kPieceSize, size - at));
        needs.conversion = needs.conversion || piece.conversion;
        if (piece.quotes) {
            needs.quotes = true;
            break;
        }
        Piece(0);
    }
    return needs;
}

void CsvWriter::Flush()
{
    if (fUsed == 0)
        return;
    const std::size_t used = fUsed;
    fUsed = 0; // a failed block is not tried again
    if (const int error = fFile.WriteAll(fBuffer.get(), used))
        throw EInOutError(error);
}

void CsvWriter::PutAcross(const char* data, std::size_t size)
{
    Flush();
    if (size >= kBufferSize) {
        if (const int error = fFile.WriteAll(data, size))
            throw EInOutError(error);
        return;
    }
    std::memcpy(fBuffer.get(), data, size);
    fUsed = size;
}

void CsvWriter::PutDoubled(const char* data, std::size_t size)
{
    std::size_t start = 0;
    while (start < size) {
        const void* quote = std::memchr(data + start, '"', size - start);
        if (!quote)
            break;
        const std::size_t i = static_cast<std::size_t>(static_cast<const char*>(quote) - data);
        Put(data + start, i + 1 - start); // the quote itself, then its double
        PutMark('"');
        start = i + 1;
    }
    Put(data + start, size - start);
}

void CsvWriter::PutCell(const char* data, std::size_t size, bool quoted)
{
    if (quoted)
        PutMark('"');
    if (size <= kPieceSize) {
        quoted ? PutDoubled(data, size) : Put(data, size);
    } else {
        for (std::size_t at = 0; at < size; at += kPieceSize) {
            const std::size_t piece = std::min(kPieceSize, size - at);
            quoted ? PutDoubled(data + at, piece) : Put(data + at, piece);
            Piece(piece);
        }
    }
    if (quoted)
        PutMark('"');
}

void CsvWriter::SystemCPCell(QByteArrayView bytes)
{
    Separate();
    const char* data = bytes.data();
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    if (size > 0)
        fLineEmpty = false;
    PutCell(data, size, Scan(data, size).quotes);
}

void CsvWriter::Utf8Cell(QByteArrayView bytes)
{
    const char* data = bytes.data();
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    const Needs needs = Scan(data, size);
    Separate();
    if (size > 0)
        fLineEmpty = false;
    if (!needs.quotes && size <= kBufferSize) {
        if (!needs.conversion) {
            Put(data, size); // plain ASCII is already its own system-code-page form
            return;
        }
        // Converted text is never longer than its UTF-8, so it goes straight into the block.
        if (size > kBufferSize - fUsed)
            Flush();
        fUsed += Codec::Utf8ToSystemCP(bytes, fBuffer.get() + fUsed);
        return;
    }
    if (!needs.quotes && !needs.conversion) {
        PutCell(data, size, false);
        return;
    }
    // Converted a piece at a time into a scratch block of at most a piece: the bytes that decide
    // the quoting are ASCII, which conversion leaves as they are, and no other character becomes
    // one of them, so the scan of the UTF-8 holds for the converted text.
    if (needs.quotes)
        PutMark('"');
    for (std::size_t at = 0; at < size;) {
        const std::size_t end = size - at <= kPieceSize ? size : Codec::Utf8CutBefore(bytes, at + kPieceSize);
        fScratch.resize(end - at);
        const std::size_t converted =
            Codec::Utf8ToSystemCP(bytes.sliced(static_cast<qsizetype>(at), static_cast<qsizetype>(end - at)), fScratch.data());
        needs.quotes ? PutDoubled(fScratch.data(), converted) : Put(fScratch.data(), converted);
        if (size > kPieceSize)
            Piece(end - at);
        at = end;
    }
    if (needs.quotes)
        PutMark('"');
}

void CsvWriter::TextCell(QStringView text)
{
    SystemCPCell(Codec::ToSystemCP(text));
}

void CsvWriter::EndLine()
{
    // A blank line is dropped by most readers, and the row with it.
    if (fLineStarted && fLineEmpty) {
        PutMark('"');
        PutMark('"');
    }
    PutMark('\r');
    PutMark('\n');
    fLineStarted = false;
    fLineEmpty = true;
}

void CsvWriter::Close()
{
    Flush();
    if (const int error = fFile.Commit())
        throw EInOutError(error);
}
