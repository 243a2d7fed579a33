#include "platform/Codec.h"

#include "platform/FastText.h"

#include <array>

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
    // The same decoder as the result cells, so a name, a list entry or an error text shows an
    // ill-formed sequence exactly as a cell with the same bytes does.
    return FastText::Utf8ToText(bytes);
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

} // namespace Codec
