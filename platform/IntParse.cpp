/*
 * Reads a 32-bit integer in one pass from left to right: spaces, sign, prefix, then digits up to
 * the very end, so a trailing space is refused. TryStrToInt tells failure by its result and writes
 * value only on success; StrToInt wraps it and throws instead.
 */
#include "platform/IntParse.h"

#include "platform/Errors.h"

namespace {

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

bool TryStrToInt(QStringView text, std::int32_t& value)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    bool hex = false;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // Empty text, or a sign or prefix with no digit after it, such as "-", "$" or "0x", ends here.
    if (i >= n)
        return false;

    if (hex) {
        std::uint32_t v = 0;
        int significant = 0;
        for (; i < n; ++i) {
            const int d = HexDigit(text[i].unicode());
            if (d < 0)
                return false;
            // Leading zeros are not counted: "$000000001" has one significant digit and passes.
            if (v != 0 || d != 0)
                ++significant;
            if (significant > 8)
                return false;
            v = (v << 4) | std::uint32_t(d);
        }
        // The 32 bits are the value; a minus sign negates it modulo 2^32.
        value = static_cast<std::int32_t>(negative ? 0u - v : v);
        return true;
    }

    // Decimal, accumulated as a negative number so that -2147483648 fits.
    std::int64_t v = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
        // Tested after each digit, so v cannot overflow 64 bits however long the text is.
        if (v > 2147483648LL)
            return false;
    }
    if (negative)
        v = -v;
    // 2147483648 passes the loop for the sake of its negative; without a minus it is refused here.
    if (v > 2147483647LL)
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

std::int32_t StrToInt(const QString& text)
{
    std::int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(text);
    return value;
}
