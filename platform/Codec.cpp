#include "platform/Codec.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// 0x80..0xBF of Windows-1251; 0xC0..0xFF are U+0410..U+044F and 0x00..0x7F are ASCII.
constexpr std::array<char16_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

struct Tables {
    std::array<char16_t, 256> toUnicode{};
    std::array<unsigned char, 65536> fromUnicode{}; // 0 = not in the page (except U+0000 itself)

    Tables()
    {
        for (int b = 0; b < 256; ++b) {
            char16_t c = b < 0x80 ? char16_t(b) : b < 0xC0 ? kHigh[b - 0x80] : char16_t(0x0410 + (b - 0xC0));
            toUnicode[b] = c;
            fromUnicode[c] = static_cast<unsigned char>(b);
        }
    }
};

const Tables& T()
{
    static const Tables tables;
    return tables;
}

// Calls sink.Ascii(run, length) for runs of ASCII bytes and sink.CodePoint(cp) for everything
// else. Valid sequences follow Unicode's table of well-formed byte sequences (no overlongs, no
// surrogates, nothing above U+10FFFF); a sequence that breaks off yields U+FFFD and decoding
// resumes at the byte that broke it.
template <typename Sink>
void DecodeUtf8(const unsigned char* s, std::size_t n, Sink& sink)
{
    std::size_t i = 0;
    while (i < n) {
        const std::size_t start = i;
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        while (i < n && s[i] < 0x80)
            ++i;
        if (i > start)
            sink.Ascii(s + start, i - start);
        if (i >= n)
            break;

        const unsigned char lead = s[i++];
        int need;
        char32_t cp;
        unsigned char lo = 0x80, hi = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            cp = lead & 0x0F;
            if (lead == 0xE0)
                lo = 0xA0;
            else if (lead == 0xED)
                hi = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            cp = lead & 0x07;
            if (lead == 0xF0)
                lo = 0x90;
            else if (lead == 0xF4)
                hi = 0x8F;
        } else {
            sink.CodePoint(0xFFFD);
            continue;
        }
        bool ok = true;
        for (int k = 0; k < need; ++k) {
            if (i >= n || s[i] < lo || s[i] > hi) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (s[i] & 0x3F);
            lo = 0x80;
            hi = 0xBF;
            ++i;
        }
        sink.CodePoint(ok ? cp : char32_t(0xFFFD));
    }
}

struct Utf16Sink {
    char16_t* out;
    void Ascii(const unsigned char* run, std::size_t length)
    {
        for (std::size_t k = 0; k < length; ++k)
            *out++ = run[k];
    }
    void CodePoint(char32_t cp)
    {
        if (cp > 0xFFFF) {
            *out++ = QChar::highSurrogate(cp);
            *out++ = QChar::lowSurrogate(cp);
        } else {
            *out++ = static_cast<char16_t>(cp);
        }
    }
};

struct SystemCPSink {
    std::string& out;
    const std::array<unsigned char, 65536>& table;
    void Ascii(const unsigned char* run, std::size_t length) { out.append(reinterpret_cast<const char*>(run), length); }
    void CodePoint(char32_t cp)
    {
        const unsigned char b = cp < 0x10000 ? table[cp] : 0;
        out.push_back(b != 0 ? static_cast<char>(b) : '?');
    }
};

// Writes into a buffer the caller has sized: never more bytes than the UTF-8 it is given.
struct SystemCPRawSink {
    char* out;
    const std::array<unsigned char, 65536>& table;
    void Ascii(const unsigned char* run, std::size_t length)
    {
        std::memcpy(out, run, length);
        out += length;
    }
    void CodePoint(char32_t cp)
    {
        const unsigned char b = cp < 0x10000 ? table[cp] : 0;
        *out++ = b != 0 ? static_cast<char>(b) : '?';
    }
};

} // namespace

namespace Codec {

char16_t SystemCPChar(unsigned char byte)
{
    return T().toUnicode[byte];
}

QString FromSystemCP(QByteArrayView bytes)
{
    const auto& table = T().toUnicode;
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        dst[i] = table[src[i]];
    return out;
}

QByteArray ToSystemCP(QStringView text)
{
    const auto& table = T().fromUnicode;
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out.append('?'); // one character outside the page, one replacement
            ++i;
            continue;
        }
        const unsigned char b = table[c];
        out.append(b != 0 || c == 0 ? char(b) : '?');
    }
    return out;
}

QString FromUtf8(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QString();
    // Never more UTF-16 units than input bytes: a 4-byte sequence gives two units.
    QString text(bytes.size(), Qt::Uninitialized);
    Utf16Sink sink{reinterpret_cast<char16_t*>(text.data())};
    DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<std::size_t>(bytes.size()), sink);
    text.truncate(sink.out - reinterpret_cast<const char16_t*>(text.constData()));
    return text;
}

void AppendUtf8AsSystemCP(QByteArrayView bytes, std::string& out)
{
    SystemCPSink sink{out, T().fromUnicode};
    DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<std::size_t>(bytes.size()), sink);
}

std::size_t Utf8ToSystemCP(QByteArrayView bytes, char* out)
{
    SystemCPRawSink sink{out, T().fromUnicode};
    DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<std::size_t>(bytes.size()), sink);
    return static_cast<std::size_t>(sink.out - out);
}

std::size_t Utf8CutBefore(QByteArrayView bytes, std::size_t at)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto size = static_cast<std::size_t>(bytes.size());
    if (at >= size)
        return size;
    // Decoding resumes at every byte that is not a continuation byte, whatever came before, so a
    // cut just before one is clean. A sequence is at most four bytes, so when the three bytes
    // before `at` and the byte at it all continue, any sequence before them is complete by `at`
    // and the byte at it is a stray one, decoded alone either way.
    for (std::size_t back = 0; back <= 3 && back <= at; ++back) {
        if ((s[at - back] & 0xC0) != 0x80)
            return at - back;
    }
    return at;
}

QByteArray ToUtf8(QStringView text)
{
    return text.toUtf8();
}

QString FromServer(QByteArrayView bytes, bool utf8)
{
    return utf8 ? FromUtf8(bytes) : FromSystemCP(bytes);
}

QByteArray ToServer(QStringView text, bool utf8)
{
    return utf8 ? ToUtf8(text) : ToSystemCP(text);
}

QByteArray SystemCPToServer(const QByteArray& systemCP, bool utf8)
{
    return utf8 ? ToUtf8(FromSystemCP(systemCP)) : systemCP;
}

} // namespace Codec
