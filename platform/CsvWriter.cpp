#include "platform/CsvWriter.h"

#include "platform/Codec.h"
#include "platform/Errors.h"
#include "platform/SmallCopy.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kBufferSize = std::size_t(1) << 20;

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

CellNeeds ScanCell(const char* data, std::size_t size)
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

CsvWriter::CsvWriter(const QString& fileName)
{
    if (fileName.size() > kMaxFileNameLength)
        throw EInOutError(ENAMETOOLONG);
    if (const int error = fFile.Create(fileName))
        throw EInOutError(error);
    fBuffer.reset(new char[kBufferSize]);
}

CsvWriter::~CsvWriter() = default;

void CsvWriter::Flush()
{
    if (fUsed == 0)
        return;
    const std::size_t used = fUsed;
    fUsed = 0; // a failed block is not tried again
    if (const int error = fFile.WriteAll(fBuffer.get(), used))
        throw EInOutError(error);
}

void CsvWriter::Put(const char* data, std::size_t size)
{
    if (size == 0)
        return; // an empty or NULL cell may come without any bytes behind it
    if (size <= kBufferSize - fUsed) {
        CopySmall(fBuffer.get() + fUsed, data, size);
        fUsed += size;
        return;
    }
    Flush();
    if (size >= kBufferSize) {
        if (const int error = fFile.WriteAll(data, size))
            throw EInOutError(error);
        return;
    }
    std::memcpy(fBuffer.get(), data, size);
    fUsed = size;
}

void CsvWriter::Separate()
{
    if (fLineStarted) {
        Put(";", 1);
        fLineEmpty = false;
    }
    fLineStarted = true;
}

void CsvWriter::SystemCPCell(QByteArrayView bytes)
{
    Separate();
    const char* data = bytes.data();
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    if (size > 0)
        fLineEmpty = false;
    if (!ScanCell(data, size).quotes) {
        Put(data, size);
        return;
    }
    Put("\"", 1);
    std::size_t start = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '"') {
            Put(data + start, i + 1 - start); // the quote itself, then its double
            Put("\"", 1);
            start = i + 1;
        }
    }
    Put(data + start, size - start);
    Put("\"", 1);
}

void CsvWriter::Utf8Cell(QByteArrayView bytes)
{
    const char* data = bytes.data();
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    const CellNeeds needs = ScanCell(data, size);
    if (!needs.quotes && size <= kBufferSize) {
        Separate();
        if (size > 0)
            fLineEmpty = false;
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
    fScratch.clear();
    Codec::AppendUtf8AsSystemCP(bytes, fScratch);
    SystemCPCell(QByteArrayView(fScratch.data(), static_cast<qsizetype>(fScratch.size())));
}

void CsvWriter::TextCell(QStringView text)
{
    SystemCPCell(Codec::ToSystemCP(text));
}

void CsvWriter::EndLine()
{
    // A blank line is dropped by most readers, and the row with it.
    if (fLineStarted && fLineEmpty)
        Put("\"\"", 2);
    Put("\r\n", 2);
    fLineStarted = false;
    fLineEmpty = true;
}

void CsvWriter::Close()
{
    Flush();
    if (const int error = fFile.Commit())
        throw EInOutError(error);
}
