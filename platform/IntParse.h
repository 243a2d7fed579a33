#pragma once
// The one integer reader of the program (the Port property and integer settings):
// leading spaces, one sign, then decimal digits, or hexadecimal after "$", "x" or "0x"
// (either case) with up to eight significant digits, read as 32 bits ("FFFFFFFF" is -1).

#include <QString>
#include <QStringView>
#include <cstdint>

bool TryStrToInt(QStringView text, std::int32_t& value);

// Raises the conversion error "'<text>' is not a valid integer value".
std::int32_t StrToInt(const QString& text);
