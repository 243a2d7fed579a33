#pragma once
// All conversions between the program's text (UTF-16) and the byte strings that the
// client library and the files exchange. The system code page is Windows-1251 as the
// WHATWG index defines it: every byte has its own code point, so bytes -> text -> bytes
// is lossless; a character the page cannot hold is written as "?".

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <string>

namespace Codec {

QString FromSystemCP(QByteArrayView bytes);
QByteArray ToSystemCP(QStringView text);

// UTF-8 is decoded by one decoder for everything that comes from the server, result cells by
// the million included, for the screen and the CSV file alike, so a cell, a name or an error
// text is exported exactly as it is shown: each maximal ill-formed subsequence (the Unicode
// recommendation) becomes one U+FFFD on the screen and one "?" in the system code page.
QString FromUtf8(QByteArrayView bytes);
QByteArray ToUtf8(QStringView text);
// Appends the system code page form of UTF-8 bytes; characters the page cannot hold become "?".
void AppendUtf8AsSystemCP(QByteArrayView bytes, std::string& out);
// The same into `out`, which must have room for bytes.size() bytes: every character takes at
// least one byte of UTF-8 and gives exactly one. Returns the number of bytes written.
std::size_t Utf8ToSystemCP(QByteArrayView bytes, char* out);

// Where UTF-8 bytes may be cut at or a few bytes before `at` so that the two parts, decoded one
// after the other, give exactly what the whole gives: never inside a sequence, so text too big
// to convert at once can be converted a piece at a time.
std::size_t Utf8CutBefore(QByteArrayView bytes, std::size_t at);

// Text that comes from the server for display, and names sent back to it, follow the
// connection's Utf8 flag: UTF-8 when set, the system code page otherwise.
QString FromServer(QByteArrayView bytes, bool utf8);
QByteArray ToServer(QStringView text, bool utf8);
// Bytes the program keeps in the system code page (login fields, names), as the server gets them.
QByteArray SystemCPToServer(const QByteArray& systemCP, bool utf8);

// The code point of one system code page byte.
char16_t SystemCPChar(unsigned char byte);

} // namespace Codec
