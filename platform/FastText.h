#pragma once
// Bulk conversions for result cells, which arrive by the million. UTF-8 is decoded in one
// place for both the screen and the CSV file, so a cell is exported exactly as it is shown:
// each maximal ill-formed subsequence (the Unicode recommendation) becomes one U+FFFD on the
// screen and one "?" in the system code page.

#include <QByteArrayView>
#include <QString>

#include <string>

namespace FastText {

QString Utf8ToText(QByteArrayView bytes);

// Appends the system code page form of UTF-8 bytes; characters the page cannot hold become "?".
void AppendUtf8AsSystemCP(QByteArrayView bytes, std::string& out);

} // namespace FastText
