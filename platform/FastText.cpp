#include "platform/FastText.h"

#include "platform/Codec.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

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

// The page's byte for each BMP character; 0 where the page has none (U+0000 is handled apart).
const std::array<unsigned char, 65536>& SystemCPBytes()
{
    static const auto table = [] {
        std::array<unsigned char, 65536> t{};
        for (int b = 1; b < 256; ++b)
            t[Codec::SystemCPChar(static_cast<unsigned char>(b))] = static_cast<unsigned char>(b);
        return t;
    }();
    return table;
}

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

} // namespace

namespace FastText {

QString Utf8ToText(QByteArrayView bytes)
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
    SystemCPSink sink{out, SystemCPBytes()};
    DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<std::size_t>(bytes.size()), sink);
}

} // namespace FastText
