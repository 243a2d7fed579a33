#pragma once
// Query files: plain text, optionally preceded by a byte-order mark that selects UTF-8,
// UTF-16 LE or UTF-16 BE; without one the system code page. The text handled here has CR LF
// between lines; loading turns every CR LF, lone CR and lone LF into CR LF.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace QueryFile {

enum class Encoding { SystemCP, Utf8, Utf16LE, Utf16BE };

struct Decoded {
    QString Text;
    Encoding Kind = Encoding::SystemCP;
};

// Detects the mark in the order UTF-8, UTF-16 LE, UTF-16 BE. Invalid UTF-8 and the odd last
// byte of a UTF-16 file become U+FFFD.
Decoded Decode(QByteArrayView bytes);
// The mark of `kind` (none for the system code page) followed by the text; characters the
// system code page cannot hold become "?".
QByteArray Encode(QStringView text, Encoding kind);

// Every CR LF, lone CR and lone LF becomes `lineBreak`.
QString UnifyLineBreaks(QStringView text, QStringView lineBreak);

// The largest query file the editor takes.
constexpr long long kMaxFileBytes = 64LL * 1024 * 1024;

// Raises EFOpenError naming the full path when the file cannot be opened or read, and the
// editor's capacity error (EOutOfCapacity) for a file above kMaxFileBytes, before reading it.
Decoded Load(const QString& fileName);
// Creates or replaces the file, whole or not at all. Raises EFCreateError naming the full path
// when it cannot be created, the I/O error when writing or closing fails.
void Save(const QString& fileName, QStringView text, Encoding kind);

} // namespace QueryFile
