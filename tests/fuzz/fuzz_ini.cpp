// Settings files are edited by hand and may hold anything. Whatever their bytes, every key must
// read as the file's rules say, an untouched file must be written back line for line, and a key
// we write must read back from disk while every other line keeps its text and its place.
//
// Input: one control byte, then the section, key and value to write, each ended by a zero
// byte, then the file's bytes. The control byte picks where the names come from: the program's
// own names, the ones in the input, or names found in the file (also with their case flipped).
#include "FuzzScratch.h"

#include "platform/Codec.h"
#include "platform/IntParse.h"
#include "settings/IniFile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

namespace {

// The file as the rules read it, worked out here independently of IniFile.
struct RefLine {
    enum Kind { Other, Section, Key } kind = Other;
    QString name;
    QString value;
};

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString Trimmed(QString s)
{
    while (!s.isEmpty() && IsBlank(s.front()))
        s.remove(0, 1);
    while (!s.isEmpty() && IsBlank(s.back()))
        s.chop(1);
    return s;
}

// CR LF, a lone LF and a lone CR each end a line; the bytes after the last ending are one more
// line when there are any. Each line comes with the ending it had (none for such a last line).
QList<std::pair<QByteArray, QByteArray>> SplitLines(const QByteArray& bytes)
{
    QList<std::pair<QByteArray, QByteArray>> lines;
    QByteArray line;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n' || c == '\r') {
            QByteArray end(1, c);
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                end += '\n';
                ++i;
            }
            lines.append({line, end});
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines.append({line, QByteArray()});
    return lines;
}

RefLine ParseRef(QString text, bool firstLine)
{
    static const QString bom = Codec::FromSystemCP(QByteArrayView("\xEF\xBB\xBF"));
    if (firstLine && text.startsWith(bom))
        text.remove(0, bom.size());
    RefLine line;
    const QString t = Trimmed(text);
    if (t.isEmpty() || t.front() == u';' || t.front() == u'#')
        return line;
    if (t.front() == u'[') {
        const qsizetype close = t.indexOf(u']');
        if (close > 0) {
            line.kind = RefLine::Section;
            line.name = Trimmed(t.mid(1, close - 1));
        }
        return line;
    }
    const qsizetype eq = t.indexOf(u'=');
    if (eq < 0)
        return line;
    line.name = Trimmed(t.left(eq));
    if (line.name.isEmpty())
        return line;
    line.kind = RefLine::Key;
    line.value = Trimmed(t.mid(eq + 1));
    if (line.value.size() >= 2 && (line.value.front() == u'"' || line.value.front() == u'\'') &&
        line.value.back() == line.value.front())
        line.value = line.value.mid(1, line.value.size() - 2);
    return line;
}

bool Same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

struct RefFile {
    QStringList text;
    QList<QByteArray> ends; // each line's own ending; a missing last one is written as CR LF
    QList<RefLine> lines;
    QList<std::pair<QString, QString>> pairs; // (section, key) for every key under a section

    explicit RefFile(const QByteArray& bytes)
    {
        QString section;
        bool inSection = false;
        for (const auto& [raw, end] : SplitLines(bytes)) {
            text << Codec::FromSystemCP(raw);
            ends << (end.isEmpty() ? QByteArray("\r\n") : end);
            lines << ParseRef(text.back(), lines.isEmpty());
            const RefLine& l = lines.back();
            if (l.kind == RefLine::Section) {
                section = l.name;
                inSection = true;
            } else if (l.kind == RefLine::Key && inSection) {
                pairs.append({section, l.name});
            }
        }
    }

    // Only the first section of a name is read, and in it the first key of a name.
    struct Place {
        qsizetype section = -1, key = -1, lastKey = -1;
    };
    Place Find(const QString& section, const QString& key) const
    {
        Place p;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const RefLine& l = lines[i];
            if (l.kind == RefLine::Section) {
                if (p.section >= 0)
                    break;
                if (Same(l.name, section))
                    p.section = i;
            } else if (l.kind == RefLine::Key && p.section >= 0) {
                p.lastKey = i;
                if (p.key < 0 && Same(l.name, key))
                    p.key = i;
            }
        }
        return p;
    }
    std::optional<QString> Value(const QString& section, const QString& key) const
    {
        const Place p = Find(section, key);
        if (p.key < 0)
            return std::nullopt;
        return lines[p.key].value;
    }
};

QByteArray Joined(const QStringList& lines, const QList<QByteArray>& ends)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < lines.size(); ++i)
        bytes += Codec::ToSystemCP(lines[i]) + ends[i];
    return bytes;
}

// Every way of reading one key agrees with the reference reading.
void CheckReads(const IniFile& ini, const RefFile& ref, const QString& section, const QString& key)
{
    const std::optional<QString> expected = ref.Value(section, key);
    const QString sentinel = QStringLiteral("\x01missing");
    if (ini.ValueExists(section, key) != expected.has_value())
        FuzzFail("ValueExists disagrees with the file's rules");
    if (ini.ReadFullString(section, key, sentinel) != (expected ? *expected : sentinel))
        FuzzFail("ReadFullString disagrees with the file's rules");
    if (ini.ReadString(section, key, sentinel) != (expected ? expected->left(IniFile::kMaxValueLength) : sentinel))
        FuzzFail("ReadString is not the value cut to its cap");
    std::int32_t number = 0;
    const bool isNumber = expected && TryStrToInt(*expected, number);
    for (std::int32_t fallback : {std::int32_t(0), std::int32_t(-7), std::int32_t(12345)}) {
        if (ini.ReadInteger(section, key, fallback) != (isNumber ? number : fallback))
            FuzzFail("ReadInteger disagrees with the integer reader");
    }
    for (bool fallback : {false, true}) {
        if (ini.ReadBool(section, key, fallback) != (isNumber ? number != 0 : fallback))
            FuzzFail("ReadBool disagrees with the integer reader");
    }
}

bool ValidSection(const QString& name)
{
    return !name.contains(u']') && !name.contains(u'\r') && !name.contains(u'\n') && Trimmed(name) == name;
}

bool ValidKey(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'=') && !name.contains(u'\r') && !name.contains(u'\n') &&
           Trimmed(name) == name && name.front() != u'[' && name.front() != u';' && name.front() != u'#';
}

QString FlipAsciiCase(QString s)
{
    for (QChar& c : s) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
        else if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return s;
}

QByteArray TakeField(QByteArrayView& rest)
{
    const qsizetype end = rest.indexOf('\0');
    const QByteArray field = (end < 0 ? rest : rest.first(end)).toByteArray();
    rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
    return field;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned ctrl = data[0];
    QByteArrayView rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QString sectionCandidate = Codec::FromSystemCP(TakeField(rest));
    const QString keyCandidate = Codec::FromSystemCP(TakeField(rest));
    const QString value = Codec::FromSystemCP(TakeField(rest));
    const QByteArray fileBytes = rest.toByteArray();

    const QString path = FuzzScratchFile("settings.ini");
    FuzzWriteFile(path, fileBytes);
    const RefFile ref(fileBytes);

    IniFile ini(path);
    if (!ini.Exists())
        FuzzFail("a readable file does not exist");
    if (ini.Contents() != Joined(ref.text, ref.ends))
        FuzzFail("an untouched file does not come back line for line");

    // Every key of the file, then the program's own names and a section that is not there.
    qsizetype checked = 0;
    for (const auto& [s, k] : ref.pairs) {
        if (++checked > 64)
            break;
        CheckReads(ini, ref, s, k);
        CheckReads(ini, ref, FlipAsciiCase(s), FlipAsciiCase(k));
    }
    CheckReads(ini, ref, QStringLiteral("Connect"), QStringLiteral("Port"));
    CheckReads(ini, ref, QStringLiteral("Main"), QStringLiteral("State"));
    CheckReads(ini, ref, QStringLiteral("no such section"), QStringLiteral("Left"));

    // What to write.
    static const QString kSections[] = {QStringLiteral("Main"), QStringLiteral("Connect"), QStringLiteral("TabInfo"),
                                        QStringLiteral("mAIN")};
    static const QString kKeys[] = {QStringLiteral("Left"), QStringLiteral("Password"), QStringLiteral("Port"),
                                    QStringLiteral("host")};
    QStringList fileSections;
    for (const RefLine& l : ref.lines)
        if (l.kind == RefLine::Section)
            fileSections << l.name;
    QString section = kSections[(ctrl >> 2) & 3];
    switch (ctrl & 3) {
    case 1:
        if (ValidSection(sectionCandidate))
            section = sectionCandidate;
        break;
    case 2:
    case 3:
        if (!fileSections.isEmpty()) {
            section = fileSections[qsizetype((ctrl >> 2) & 3) % fileSections.size()];
            if ((ctrl & 3) == 3)
                section = FlipAsciiCase(section);
        }
        break;
    }
    QStringList sectionKeys;
    for (const auto& [s, k] : ref.pairs)
        if (Same(s, section))
            sectionKeys << k;
    QString key = kKeys[(ctrl >> 6) & 3];
    switch ((ctrl >> 4) & 3) {
    case 1:
        if (ValidKey(keyCandidate))
            key = keyCandidate;
        break;
    case 2:
    case 3:
        if (!sectionKeys.isEmpty()) {
            key = sectionKeys[qsizetype((ctrl >> 6) & 3) % sectionKeys.size()];
            if (((ctrl >> 4) & 3) == 3)
                key = FlipAsciiCase(key);
        }
        break;
    }

    // Where the line must go: in place of the key, after the section's last key (or its header),
    // or as a new section at the end.
    const RefFile::Place place = ref.Find(section, key);
    ini.WriteString(section, key, value);
    const RefFile written(ini.Contents());
    QStringList expectedOthers = ref.text;
    qsizetype target;
    if (place.key >= 0) {
        target = place.key;
        if (written.text.size() != ref.text.size())
            FuzzFail("rewriting a key changed the number of lines");
    } else if (place.section >= 0) {
        target = (place.lastKey >= 0 ? place.lastKey : place.section) + 1;
        if (written.text.size() != ref.text.size() + 1)
            FuzzFail("a new key in a section is not one new line");
        expectedOthers.insert(target, QString());
    } else {
        target = ref.text.size() + 1;
        if (written.text.size() != ref.text.size() + 2 || written.lines[target - 1].kind != RefLine::Section ||
            written.lines[target - 1].name != section)
            FuzzFail("a new section is not its header and its key at the end");
        expectedOthers << written.text[target - 1] << QString();
    }
    for (qsizetype i = 0; i < written.text.size(); ++i)
        if (i != target && written.text[i] != expectedOthers[i])
            FuzzFail("a line other than the written key changed or moved");

    try {
        ini.UpdateFile();
    } catch (...) {
        FuzzFail("saving to a writable folder failed");
    }
    const QByteArray onDisk = FuzzReadFile(path);
    if (onDisk != ini.Contents())
        FuzzFail("the file on disk is not what Contents() gave");

    const IniFile again(path);
    const RefFile reread(onDisk);
    if (again.Contents() != onDisk)
        FuzzFail("a file we wrote does not read back line for line");
    QString expectedValue = value;
    expectedValue.replace(u'\r', u' ').replace(u'\n', u' ');
    if (again.ReadFullString(section, key, QStringLiteral("\x01missing")) != expectedValue)
        FuzzFail("the written value does not read back");
    CheckReads(again, reread, section, key);
    checked = 0;
    for (const auto& [s, k] : ref.pairs) {
        if (++checked > 64)
            break;
        if (Same(s, section) && Same(k, key))
            continue;
        if (reread.Value(s, k) != ref.Value(s, k))
            FuzzFail("writing one key changed how another reads");
        CheckReads(again, reread, s, k);
    }
    return 0;
}
