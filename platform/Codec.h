#pragma once
// All conversions between the program's text (UTF-16) and the byte strings that the
// client library and the files exchange. The system code page is Windows-1251 as the
// WHATWG index defines it: every byte has its own code point, so bytes -> text -> bytes
// is lossless; a character the page cannot hold is written as "?".

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace Codec {

QString FromSystemCP(QByteArrayView bytes);
QByteArray ToSystemCP(QStringView text);

// Each maximal ill-formed subsequence becomes one U+FFFD, by the one decoder all text from
// the server goes through (FastText).
QString FromUtf8(QByteArrayView bytes);
QByteArray ToUtf8(QStringView text);

// Text that comes from the server for display, and names sent back to it, follow the
// connection's Utf8 flag: UTF-8 when set, the system code page otherwise.
QString FromServer(QByteArrayView bytes, bool utf8);
QByteArray ToServer(QStringView text, bool utf8);

// The code point of one system code page byte.
char16_t SystemCPChar(unsigned char byte);

} // namespace Codec
