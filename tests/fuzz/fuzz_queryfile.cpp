// Query files come from anywhere: any bytes must load, with the mark chosen as the rules say and
// the text decoded as they say, and any text we save must load back as the same text once its
// line breaks are made CR LF. The input is the file's bytes.
#include "FuzzScratch.h"

#include "platform/Codec.h"
#include "platform/QueryFile.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

using QueryFile::Encoding;

namespace {

const QByteArray kUtf8Mark("\xEF\xBB\xBF");
const QByteArray kLEMark("\xFF\xFE");
const QByteArray kBEMark("\xFE\xFF");

Encoding ExpectedKind(const QByteArray& bytes)
{
    if (bytes.startsWith(kUtf8Mark))
        return Encoding::Utf8;
    if (bytes.startsWith(kLEMark))
        return Encoding::Utf16LE;
    if (bytes.startsWith(kBEMark))
        return Encoding::Utf16BE;
    return Encoding::SystemCP;
}

QByteArray MarkOf(Encoding kind)
{
    switch (kind) {
    case Encoding::Utf8:
        return kUtf8Mark;
    case Encoding::Utf16LE:
        return kLEMark;
    case Encoding::Utf16BE:
        return kBEMark;
    case Encoding::SystemCP:
        break;
    }
    return QByteArray();
}

// Whether bytes[0..len) can begin a well-formed UTF-8 sequence (Unicode's table of well-formed
// byte sequences), and how long that sequence is.
int SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

bool SecondByteFits(unsigned char lead, unsigned char b)
{
    switch (lead) {
    case 0xE0:
        return b >= 0xA0 && b <= 0xBF;
    case 0xED:
        return b >= 0x80 && b <= 0x9F;
    case 0xF0:
        return b >= 0x90 && b <= 0xBF;
    case 0xF4:
        return b >= 0x80 && b <= 0x8F;
    default:
        return b >= 0x80 && b <= 0xBF;
    }
}

// Decodes with one U+FFFD for each maximal subpart of an ill-formed sequence: the longest run
// that starts like a well-formed sequence but does not finish as one (at least one byte).
QString ReferenceUtf8(QByteArrayView bytes)
{
    QString out;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const int length = SequenceLength(s[i]);
        if (length == 0) {
            out += QChar(QChar::ReplacementCharacter);
            ++i;
            continue;
        }
        qsizetype good = 1; // bytes of the sequence that fit so far
        while (good < length && i + good < n &&
               (good == 1 ? SecondByteFits(s[i], s[i + good]) : (s[i + good] >= 0x80 && s[i + good] <= 0xBF)))
            ++good;
        if (good < length) {
            out += QChar(QChar::ReplacementCharacter);
            i += good;
            continue;
        }
        char32_t cp = length == 1 ? s[i] : s[i] & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k)
            cp = (cp << 6) | (s[i + k] & 0x3F);
        if (cp > 0xFFFF) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(char16_t(cp));
        }
        i += length;
    }
    return out;
}

bool WellFormed(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;
        else if (QChar::isSurrogate(c))
            return false;
    }
    return true;
}

// What a text becomes in the system code page and back: a character the page cannot hold is
// "?", a surrogate pair being one character.
QString ThroughSystemCP(const QString& text)
{
    static const std::array<bool, 65536> inPage = [] {
        std::array<bool, 65536> page{};
        for (int b = 0; b < 256; ++b)
            page[Codec::SystemCPChar(static_cast<unsigned char>(b))] = true;
        return page;
    }();
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out += u'?';
            ++i;
        } else {
            out += inPage[c] ? QChar(c) : QChar(u'?');
        }
    }
    return out;
}

// Every CR LF, lone CR and lone LF made one CR LF.
QString ReferenceUnify(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            out += QStringLiteral("\r\n");
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (text[i] == u'\n') {
            out += QStringLiteral("\r\n");
        } else {
            out += text[i];
        }
    }
    return out;
}

QueryFile::Decoded LoadOrFail(const QString& path)
{
    try {
        return QueryFile::Load(path);
    } catch (...) {
        FuzzFail("a file we can read did not load");
    }
}

void SaveOrFail(const QString& path, const QString& text, Encoding kind)
{
    try {
        QueryFile::Save(path, text, kind);
    } catch (...) {
        FuzzFail("saving to a writable folder failed");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Encoding kind = ExpectedKind(bytes);
    const QueryFile::Decoded decoded = QueryFile::Decode(bytes);
    if (decoded.Kind != kind)
        FuzzFail("the mark was not detected in the order UTF-8, UTF-16 LE, UTF-16 BE");
    const QByteArray body = bytes.mid(MarkOf(kind).size());
    const QString& text = decoded.Text;

    switch (kind) {
    case Encoding::SystemCP:
        if (QueryFile::Encode(text, kind) != bytes)
            FuzzFail("a file in the system code page does not encode back to its bytes");
        break;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        const bool odd = body.size() % 2 != 0;
        if (text.size() != body.size() / 2 + (odd ? 1 : 0) || (odd && text.back() != QChar(QChar::ReplacementCharacter)))
            FuzzFail("UTF-16 text is not one character per two bytes, an odd byte being U+FFFD");
        QByteArray expected = bytes;
        if (odd) {
            expected.chop(1);
            expected += kind == Encoding::Utf16LE ? QByteArray("\xFD\xFF") : QByteArray("\xFF\xFD");
        }
        if (QueryFile::Encode(text, kind) != expected)
            FuzzFail("a UTF-16 file does not encode back to its bytes");
        break;
    }
    case Encoding::Utf8:
        if (text != ReferenceUtf8(body))
            FuzzFail("UTF-8 is not decoded with one U+FFFD per maximal ill-formed subpart");
        if (!WellFormed(text))
            FuzzFail("decoded UTF-8 holds a lone surrogate");
        if (!text.contains(QChar(QChar::ReplacementCharacter)) && QueryFile::Encode(text, kind) != bytes)
            FuzzFail("a valid UTF-8 file does not encode back to its bytes");
        break;
    }

    const QString unified = QueryFile::UnifyLineBreaks(text, u"\r\n");
    if (unified != ReferenceUnify(text))
        FuzzFail("line breaks are not made CR LF one for one");
    if (QueryFile::UnifyLineBreaks(unified, u"\r\n") != unified)
        FuzzFail("making line breaks CR LF twice changes the text");

    // The file itself loads to the decoded text with CR LF line breaks.
    const QString path = FuzzScratchFile("query.sql");
    FuzzWriteFile(path, bytes);
    const QueryFile::Decoded loaded = LoadOrFail(path);
    if (loaded.Kind != kind || loaded.Text != unified)
        FuzzFail("loading a file differs from decoding its bytes");

    // Now and then the same bytes repeated past the 64 KB block in which files are read, ending
    // just before, at or after a block's end.
    if (!bytes.isEmpty() && static_cast<unsigned char>(bytes.back()) == 0xA5) {
        const qsizetype length = 65535 + qsizetype(bytes.size() % 3);
        QByteArray big = bytes;
        while (big.size() < length)
            big += big;
        big.truncate(length);
        FuzzWriteFile(path, big);
        const QueryFile::Decoded bigLoaded = LoadOrFail(path);
        const QueryFile::Decoded bigDecoded = QueryFile::Decode(big);
        if (bigLoaded.Kind != bigDecoded.Kind || bigLoaded.Text != ReferenceUnify(bigDecoded.Text))
            FuzzFail("loading a file of more than one block differs from decoding its bytes");
    }

    // The text, saved in each encoding, loads back as the same text with CR LF line breaks.
    // The system code page holds fewer characters ("?" for the rest) and has no mark, so a
    // text whose bytes happen to begin like a mark is read as that encoding: that one is left out.
    for (Encoding saveAs : {Encoding::Utf8, Encoding::Utf16LE, Encoding::Utf16BE, Encoding::SystemCP}) {
        if (saveAs == Encoding::Utf8 && !WellFormed(text))
            continue; // a lone surrogate from a UTF-16 file has no UTF-8 form
        SaveOrFail(path, text, saveAs);
        const QByteArray saved = FuzzReadFile(path);
        if (saved != QueryFile::Encode(text, saveAs))
            FuzzFail("Save did not write what Encode gives");
        if (saveAs == Encoding::SystemCP && ExpectedKind(saved) != Encoding::SystemCP)
            continue;
        const QString expected = ReferenceUnify(saveAs == Encoding::SystemCP ? ThroughSystemCP(text) : text);
        const QueryFile::Decoded back = LoadOrFail(path);
        if (back.Kind != saveAs || back.Text != expected)
            FuzzFail("a saved text does not load back as it was");
    }
    return 0;
}
