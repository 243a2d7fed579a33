#include "platform/CsvWriter.h"

#include "platform/Codec.h"
#include "platform/Errors.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kBufferSize = std::size_t(1) << 20;

// True when a byte of the cell is ";", '"', CR or LF, or, with `highBitToo`, a zero byte or any
// byte of 0x80 and above (the bytes the UTF-8 path converts rather than copies). The four are ASCII, so the test holds for the system code page and UTF-8 alike. Eight
// bytes at a time: a zero byte in x ^ pattern marks a match.
bool HasSpecialBytes(const char* data, std::size_t size, bool highBitToo)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    auto hasZeroByte = [](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, data + i, 8);
        if ((highBitToo && ((w & highs) != 0 || hasZeroByte(w))) || hasZeroByte(w ^ (ones * ';')) || hasZeroByte(w ^ (ones * '"')) ||
            hasZeroByte(w ^ (ones * '\r')) || hasZeroByte(w ^ (ones * '\n')))
            return true;
    }
    for (; i < size; ++i) {
        const char c = data[i];
        if ((highBitToo && ((c & 0x80) != 0 || c == 0)) || c == ';' || c == '"' || c == '\r' || c == '\n')
            return true;
    }
    return false;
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
        std::memcpy(fBuffer.get() + fUsed, data, size);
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
    if (!HasSpecialBytes(data, size, false)) {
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
    // Plain ASCII is already its own system-code-page form: one copy to the file.
    if (!HasSpecialBytes(bytes.data(), static_cast<std::size_t>(bytes.size()), true)) {
        Separate();
        if (!bytes.isEmpty())
            fLineEmpty = false;
        Put(bytes.data(), static_cast<std::size_t>(bytes.size()));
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
