/*
 * Loads and saves query texts, keeping track of the encoding a file came in. Load reads the bytes
 * under a size limit, lets Decode choose the encoding by the byte order mark, and turns line
 * breaks into CR LF. Save takes the text and an encoding, has Encode put the mark back, and
 * replaces the target through ReplacementFile. Failures leave both as exceptions, mostly naming
 * the full path.
 */
#include "platform/QueryFile.h"

#include "platform/Codec.h"
#include "platform/Errors.h"
#include "platform/FileHandle.h"

#include <QFileInfo>

#include <cerrno>

namespace QueryFile {

namespace {

// Units are put together from single bytes, so the result does not depend on the machine's byte
// order: 41 04 is U+0441 in little-endian and U+4104 in big-endian. The text starts uninitialized,
// so every unit has to be written, the odd one included.
QString FromUtf16(QByteArrayView bytes, bool bigEndian)
{
    const qsizetype units = bytes.size() / 2;
    const bool oddByte = bytes.size() % 2 != 0;
    QString text(units + (oddByte ? 1 : 0), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < units; ++i) {
        const unsigned a = in[2 * i], b = in[2 * i + 1];
        out[i] = static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    }
    // A byte without its partner is half a character: shown as the replacement character.
    if (oddByte)
        out[units] = QChar::ReplacementCharacter;
    return text;
}

QByteArray ToUtf16(QStringView text, bool bigEndian)
{
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    char* out = bytes.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out[2 * i] = bigEndian ? hi : lo;
        out[2 * i + 1] = bigEndian ? lo : hi;
    }
    return bytes;
}

// Makes a relative name absolute for the error messages; unlike a canonical path, this also works
// for a file that does not exist.
QString FullPath(const QString& fileName)
{
    return QFileInfo(fileName).absoluteFilePath();
}

} // namespace

Decoded Decode(QByteArrayView bytes)
{
    auto startsWith = [&bytes](std::initializer_list<unsigned char> mark) {
        // The length is tested first, so a file shorter than the mark is never read past its end.
        if (bytes.size() < static_cast<qsizetype>(mark.size()))
            return false;
        qsizetype i = 0;
        for (unsigned char b : mark)
            if (static_cast<unsigned char>(bytes[i++]) != b)
                return false;
        return true;
    };
    if (startsWith({0xEF, 0xBB, 0xBF}))
        return {Codec::FromUtf8(bytes.sliced(3)), Encoding::Utf8};
    if (startsWith({0xFF, 0xFE}))
        return {FromUtf16(bytes.sliced(2), false), Encoding::Utf16LE};
    if (startsWith({0xFE, 0xFF}))
        return {FromUtf16(bytes.sliced(2), true), Encoding::Utf16BE};
    // Without a mark the bytes are taken as the system code page, even if they happen to be UTF-8.
    return {Codec::FromSystemCP(bytes), Encoding::SystemCP};
}

QByteArray Encode(QStringView text, Encoding kind)
{
    switch (kind) {
    case Encoding::Utf8:
        return QByteArray("\xEF\xBB\xBF") + Codec::ToUtf8(text);
    case Encoding::Utf16LE:
        return QByteArray("\xFF\xFE") + ToUtf16(text, false);
    case Encoding::Utf16BE:
        return QByteArray("\xFE\xFF") + ToUtf16(text, true);
    case Encoding::SystemCP:
        break;
    }
    // This form carries no mark, which is what leads Decode back to the same encoding.
    return Codec::ToSystemCP(text);
}

// Copies the stretches between breaks and puts lineBreak in place of each CR LF, lone CR or lone
// LF; with CR LF as lineBreak, "a\nb\r\nc" becomes "a\r\nb\r\nc".
QString UnifyLineBreaks(QStringView text, QStringView lineBreak)
{
    QString out;
    out.reserve(text.size() + text.size() / 16);
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        out.append(text.mid(start, i - start));
        out.append(lineBreak);
        // Skips the LF of a pair, which would otherwise count as a second break.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    out.append(text.mid(start));
    return out;
}

Decoded Load(const QString& fileName)
{
    FileHandle file;
    if (const int error = file.OpenForReading(fileName))
        throw EFOpenError(FullPath(fileName), error);
    // Checked before reading: a bigger file would take the editor minutes, or all memory.
    if (file.Size() > kMaxFileBytes)
        throw EOutOfCapacity(FullPath(fileName));
    // Size() gives -1 when it fails, and that passes the check above; the limit given to ReadToEnd
    // still bounds the memory used.
    QByteArray bytes;
    if (const int error = file.ReadToEnd(bytes, kMaxFileBytes)) // a folder opens but cannot be read, for one
        throw EFOpenError(FullPath(fileName), error);
    if (bytes.size() > kMaxFileBytes) // grew while read, or a file that states no size
        throw EOutOfCapacity(FullPath(fileName));
    file.Close(); // read-only: nothing can be lost at close
    Decoded decoded = Decode(bytes);
    decoded.Text = UnifyLineBreaks(decoded.Text, u"\r\n");
    return decoded;
}

void Save(const QString& fileName, QStringView text, Encoding kind)
{
    // Encoded before any file is made, so running out of memory here leaves the disk untouched.
    const QByteArray bytes = Encode(text, kind);
    ReplacementFile file;
    if (const int error = file.Create(fileName))
        throw EFCreateError(FullPath(fileName), error);
    // On a throw here the destructor of file drops the unfinished copy, and a regular target keeps
    // its old contents.
    if (const int error = file.WriteAll(bytes.constData(), static_cast<std::size_t>(bytes.size())))
        throw EInOutError(error);
    // The new contents reach a regular target only through Commit, so its error means the save did
    // not succeed.
    if (const int error = file.Commit())
        throw EInOutError(error);
}

} // namespace QueryFile
