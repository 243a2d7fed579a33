#include "settings/IniFile.h"

#include "platform/Codec.h"
#include "platform/Errors.h"
#include "platform/FileHandle.h"
#include "platform/IntParse.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView TrimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

bool IsQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

bool Enclosed(QStringView value)
{
    return value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front();
}

struct Line {
    enum Kind { Other, Section, Key } kind = Other;
    QStringView name;
    QStringView value; // keys only: trimmed, quotes taken off
};

// A file saved by an editor that adds a UTF-8 byte-order mark still has its first section found.
QStringView WithoutByteOrderMark(QStringView text)
{
    static const QString mark = Codec::FromSystemCP(QByteArrayView("\xEF\xBB\xBF"));
    return text.startsWith(mark) ? text.sliced(mark.size()) : text;
}

Line ParseLine(QStringView text)
{
    Line line;
    const QStringView t = TrimBlanks(text);
    if (t.isEmpty() || t.front() == u';' || t.front() == u'#')
        return line;
    if (t.front() == u'[') {
        const qsizetype close = t.indexOf(u']');
        if (close > 0) {
            line.kind = Line::Section;
            line.name = TrimBlanks(t.sliced(1, close - 1));
        }
        return line;
    }
    const qsizetype eq = t.indexOf(u'=');
    if (eq < 0)
        return line;
    line.name = TrimBlanks(t.first(eq));
    if (line.name.isEmpty())
        return line;
    line.kind = Line::Key;
    line.value = TrimBlanks(t.sliced(eq + 1));
    if (Enclosed(line.value))
        line.value = line.value.sliced(1, line.value.size() - 2);
    return line;
}

Line ParseLineAt(const QStringList& lines, qsizetype i)
{
    return ParseLine(i == 0 ? WithoutByteOrderMark(lines[0]) : QStringView(lines[i]));
}

bool SameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString Encode(const QString& value)
{
    QString v = value;
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    if (!v.isEmpty() && (IsBlank(v.front()) || IsBlank(v.back()) || Enclosed(v)))
        return u'"' + v + u'"';
    return v;
}

} // namespace

IniFile::IniFile(const QString& fileName) : fFileName(fileName)
{
    Load();
}

void IniFile::Load()
{
    fLines.clear();
    fEnds.clear();
    fState = State::Missing;
    // Non-blocking, so a pipe put at the path cannot stall the start; only a regular file is read.
    FileHandle file;
    if (const int error = file.Open(fFileName, O_RDONLY | O_NOCTTY | O_NONBLOCK)) {
        fState = (error == ENOENT || error == ENOTDIR) ? State::Missing : State::Unusable;
        return;
    }
    struct stat st {};
    if (::fstat(file.Fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fState = State::Unusable;
        return;
    }
    QByteArray bytes;
    if (file.ReadToEnd(bytes, kMaxFileBytes) != 0 || bytes.size() > kMaxFileBytes) {
        fState = State::Unusable;
        return;
    }
    Parse(bytes);
    fState = State::Loaded;
}

void IniFile::Parse(const QByteArray& bytes)
{
    // CR LF, a lone LF and a lone CR each end a line: files come from editors of every system.
    // Each line keeps its own ending, so a file read and written back unchanged is the same bytes.
    const qsizetype size = bytes.size();
    qsizetype start = 0;
    while (start < size) {
        qsizetype end = start;
        while (end < size && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        qsizetype next = end;
        if (next < size)
            next += (bytes[next] == '\r' && next + 1 < size && bytes[next + 1] == '\n') ? 2 : 1;
        fLines << Codec::FromSystemCP(QByteArrayView(bytes).sliced(start, end - start));
        fEnds << LineEndOf(QByteArrayView(bytes).sliced(end, next - end));
        start = next;
    }
}

IniFile::LineEnd IniFile::LineEndOf(QByteArrayView end)
{
    if (end == "\r")
        return LineEnd::CR;
    if (end == "\n")
        return LineEnd::LF;
    return LineEnd::CRLF; // also a last line without one: written with the usual ending
}

IniFile::Found IniFile::Find(const QString& section, const QString& key) const
{
    Found found;
    for (qsizetype i = 0; i < fLines.size(); ++i) {
        const Line line = ParseLineAt(fLines, i);
        if (line.kind == Line::Section) {
            if (found.sectionLine >= 0)
                break; // the first matching section ends here; a later duplicate is not read
            if (SameName(line.name, section))
                found.sectionLine = i;
        } else if (line.kind == Line::Key && found.sectionLine >= 0) {
            found.lastKeyLine = i;
            if (found.keyLine < 0 && SameName(line.name, key))
                found.keyLine = i;
        }
    }
    return found;
}

bool IniFile::ValueOf(const QString& section, const QString& key, QString& value) const
{
    const Found found = Find(section, key);
    if (found.keyLine < 0)
        return false;
    value = ParseLineAt(fLines, found.keyLine).value.toString();
    return true;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const
{
    return Find(section, key).keyLine >= 0;
}

QString IniFile::ReadFullString(const QString& section, const QString& key, const QString& defaultValue) const
{
    QString value;
    return ValueOf(section, key, value) ? value : defaultValue;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    QString value;
    if (!ValueOf(section, key, value))
        return defaultValue;
    value.truncate(kMaxValueLength);
    return value;
}

std::int32_t IniFile::ReadInteger(const QString& section, const QString& key, std::int32_t defaultValue) const
{
    QString text;
    std::int32_t value = 0;
    if (ValueOf(section, key, text) && TryStrToInt(text, value))
        return value;
    return defaultValue;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QString encoded = Encode(value);
    const Found found = Find(section, key);
    if (found.keyLine >= 0) {
        // The key keeps its spelling as the file has it.
        const QString name = ParseLineAt(fLines, found.keyLine).name.toString();
        fLines[found.keyLine] = name + u'=' + encoded;
    } else if (found.sectionLine >= 0) {
        // After the section's last key, so comments and blank lines that lead into the next
        // section stay in front of it.
        const qsizetype after = found.lastKeyLine >= 0 ? found.lastKeyLine : found.sectionLine;
        fLines.insert(after + 1, key + u'=' + encoded);
        fEnds.insert(after + 1, LineEnd::CRLF);
    } else {
        fLines << u'[' + section + u']';
        fLines << key + u'=' + encoded;
        fEnds << LineEnd::CRLF << LineEnd::CRLF;
    }
}

void IniFile::WriteInteger(const QString& section, const QString& key, std::int32_t value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QByteArray IniFile::Contents() const
{
    QByteArray bytes;
    for (qsizetype i = 0; i < fLines.size(); ++i) {
        bytes += Codec::ToSystemCP(fLines[i]);
        bytes += fEnds[i] == LineEnd::CR ? "\r" : fEnds[i] == LineEnd::LF ? "\n" : "\r\n";
    }
    return bytes;
}

void IniFile::UpdateFile()
{
    const QString fullPath = QFileInfo(fFileName).absoluteFilePath();
    if (fState == State::Unusable)
        throw EIniFileException(fullPath);
    const QByteArray bytes = Contents();
    const bool isNew = !QFileInfo::exists(fFileName);
    // Never rewritten in place: where no temporary file can be made beside it, the write is
    // refused, since a write that failed part-way would leave the old file cut short.
    QSaveFile file(fFileName);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw EIniFileException(fullPath);
    // The file names the server that gets the password: a new one is the user's alone, whatever
    // the umask (an existing file keeps the permissions its owner gave it).
    if (isNew && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        throw EIniFileException(fullPath);
    }
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        throw EIniFileException(fullPath);
    }
    if (!file.commit())
        throw EIniFileException(fullPath);
    fState = State::Loaded;
}
