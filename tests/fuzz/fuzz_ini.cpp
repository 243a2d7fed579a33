// Settings files are edited by hand and may hold anything. Whatever their bytes, every key must
// read as the file's rules say, an untouched file must be written back byte for byte, and a key
// we write must read back from disk while every other line keeps its bytes and its place.
//
// The rules are worked out here on their own, in a different shape from IniFile: the whole text
// is first taken apart into lines and then into sections with their entries, and lookups are
// answered from that outline. The rules, as a person editing the file knows them:
//  - the file is 8-bit text in Windows-1251; CR LF, LF and a lone CR each end a line; a UTF-8
//    byte-order mark that an editor put at the very start is not part of the first line;
//  - a line whose first non-blank character is "[" and that has a "]" after it opens a section
//    named by the text between them, blanks (spaces, tabs) around it left out; a "[" line without
//    a "]" means nothing;
//  - a line whose first non-blank character is ";" or "#" is a comment;
//  - any other line with an "=" is a key: the text before the first "=" is its name, the rest of
//    the line its value, both without the blanks around them, and a value enclosed in one pair of
//    single or double quotes is read without them; a line with nothing before the "=" means
//    nothing, and so does a key before the first section;
//  - section and key names are matched without regard to case (Cyrillic included); only the
//    first section of a name counts, and in it the first key of a name;
//  - a missing key reads as the caller's default, a present one as its value, empty or not; text
//    is cut to 2047 characters; integers are read as the connection's port is (leading spaces, one
//    sign, decimal in 32 bits, or up to eight significant hexadecimal digits after "$", "x" or
//    "0x" in either case), and anything else gives the default; a boolean is an integer, non-zero
//    being true;
//  - a key that is written replaces its line; a new key goes right after the last entry of its
//    section (or its header when it has none), a new section at the end of the file; added lines
//    end in CR LF, and every other line keeps its bytes, its ending and its place (a last line
//    without an ending is given CR LF).
//
// Input: one control byte, then the section, key and value to write, each ended by a zero
// byte, then the file's bytes. The control byte picks where the names come from: the program's
// own names, the ones in the input, or names found in the file (also with their case flipped).
#include "FuzzScratch.h"

#include "platform/Codec.h"
#include "settings/IniFile.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

// ---- The outline of a file -------------------------------------------------------------------

struct Entry {
    QString key;
    QString value;
    qsizetype line; // index into Outline::lines
};

struct Section {
    QString name;
    qsizetype header; // index of the header line
    QList<Entry> entries;
};

struct Outline {
    QList<QByteArray> bytes; // each line's bytes, without its ending
    QList<QByteArray> ends;  // each line's ending; empty for a last line that has none
    QList<Section> sections; // in file order, duplicates included
};

// The lines of a text and their endings, found by looking for the next CR or LF each time.
void SplitInto(const QByteArray& text, Outline& outline)
{
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype cr = text.indexOf('\r', at);
        const qsizetype lf = text.indexOf('\n', at);
        qsizetype stop = cr < 0 ? lf : lf < 0 ? cr : std::min(cr, lf);
        if (stop < 0) {
            outline.bytes << text.mid(at);
            outline.ends << QByteArray();
            return;
        }
        const qsizetype endLength = text.mid(stop, 2) == "\r\n" ? 2 : 1;
        outline.bytes << text.mid(at, stop - at);
        outline.ends << text.mid(stop, endLength);
        at = stop + endLength;
    }
}

QString Fold(const QString& name)
{
    return name.toCaseFolded();
}

const QRegularExpression& CommentLine()
{
    static const QRegularExpression re(QStringLiteral("\\A[ \\t]*[;#]"));
    return re;
}

const QRegularExpression& HeaderLine()
{
    static const QRegularExpression re(QStringLiteral("\\A[ \\t]*\\[[ \\t]*([^\\]]*?)[ \\t]*\\]"),
                                       QRegularExpression::DotMatchesEverythingOption);
    return re;
}

const QRegularExpression& BracketLine()
{
    static const QRegularExpression re(QStringLiteral("\\A[ \\t]*\\["));
    return re;
}

const QRegularExpression& KeyLine()
{
    static const QRegularExpression re(QStringLiteral("\\A[ \\t]*([^=]*?)[ \\t]*=[ \\t]*(.*?)[ \\t]*\\z"),
                                       QRegularExpression::DotMatchesEverythingOption);
    return re;
}

QString Unquoted(const QString& value)
{
    for (const QChar quote : {QChar(u'"'), QChar(u'\'')})
        if (value.size() >= 2 && value.startsWith(quote) && value.endsWith(quote))
            return value.mid(1, value.size() - 2);
    return value;
}

Outline Take(const QByteArray& file)
{
    Outline outline;
    SplitInto(file, outline);
    for (qsizetype i = 0; i < outline.bytes.size(); ++i) {
        QByteArray raw = outline.bytes[i];
        if (i == 0 && raw.startsWith("\xEF\xBB\xBF"))
            raw.remove(0, 3);
        const QString text = Codec::FromSystemCP(raw);
        if (CommentLine().match(text).hasMatch())
            continue;
        if (const QRegularExpressionMatch header = HeaderLine().match(text); header.hasMatch()) {
            outline.sections.append(Section{header.captured(1), i, {}});
            continue;
        }
        if (BracketLine().match(text).hasMatch())
            continue;
        const QRegularExpressionMatch key = KeyLine().match(text);
        if (!key.hasMatch() || key.captured(1).isEmpty() || outline.sections.isEmpty())
            continue;
        outline.sections.last().entries.append(Entry{key.captured(1), Unquoted(key.captured(2)), i});
    }
    return outline;
}

const Section* FirstSection(const Outline& outline, const QString& name)
{
    for (const Section& s : outline.sections)
        if (Fold(s.name) == Fold(name))
            return &s;
    return nullptr;
}

const Entry* FirstEntry(const Outline& outline, const QString& section, const QString& key)
{
    const Section* s = FirstSection(outline, section);
    if (!s)
        return nullptr;
    for (const Entry& e : s->entries)
        if (Fold(e.key) == Fold(key))
            return &e;
    return nullptr;
}

std::optional<QString> ValueOf(const Outline& outline, const QString& section, const QString& key)
{
    const Entry* e = FirstEntry(outline, section, key);
    return e ? std::optional<QString>(e->value) : std::nullopt;
}

// The file as it is written back when nothing changed.
QByteArray Rejoined(const Outline& outline)
{
    QByteArray out;
    for (qsizetype i = 0; i < outline.bytes.size(); ++i)
        out += outline.bytes[i] + (outline.ends[i].isEmpty() ? QByteArray("\r\n") : outline.ends[i]);
    return out;
}

// ---- Integers, as the port is read -----------------------------------------------------------

int HexDigit(QChar c)
{
    const QString digits = QStringLiteral("0123456789abcdef");
    return int(digits.indexOf(c.toLower()));
}

std::optional<std::int32_t> PortInteger(const QString& text)
{
    QStringView rest(text);
    while (rest.startsWith(u' '))
        rest = rest.sliced(1);
    bool negative = false;
    if (rest.startsWith(u'+') || rest.startsWith(u'-')) {
        negative = rest.front() == u'-';
        rest = rest.sliced(1);
    }
    bool hex = false;
    for (const QStringView prefix : {QStringView(u"$"), QStringView(u"0x"), QStringView(u"x")}) {
        if (rest.startsWith(prefix, Qt::CaseInsensitive)) {
            hex = true;
            rest = rest.sliced(prefix.size());
            break;
        }
    }
    if (rest.isEmpty())
        return std::nullopt;
    if (hex) {
        std::uint32_t bits = 0;
        int significant = 0;
        for (const QChar c : rest) {
            const int d = HexDigit(c);
            if (d < 0)
                return std::nullopt;
            if (significant > 0 || d != 0)
                ++significant;
            if (significant > 8)
                return std::nullopt;
            bits = bits * 16 + std::uint32_t(d);
        }
        // The eight digits are the value's 32 bits; a minus sign then negates it as 32-bit
        // arithmetic does.
        return std::int32_t(negative ? 0u - bits : bits);
    }
    std::int64_t magnitude = 0;
    for (const QChar c : rest) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c.unicode() - u'0');
        if (magnitude > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1)
            return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return std::int32_t(value);
}

// ---- Checks ------------------------------------------------------------------------------------

// Every way of reading one key agrees with the outline.
void CheckReads(const IniFile& ini, const Outline& outline, const QString& section, const QString& key)
{
    const std::optional<QString> expected = ValueOf(outline, section, key);
    const QString sentinel = QStringLiteral("\x01missing");
    if (ini.ValueExists(section, key) != expected.has_value())
        FuzzFail("ValueExists disagrees with the file's rules");
    if (ini.ReadFullString(section, key, sentinel) != expected.value_or(sentinel))
        FuzzFail("ReadFullString disagrees with the file's rules");
    if (ini.ReadString(section, key, sentinel) != (expected ? expected->left(2047) : sentinel))
        FuzzFail("ReadString is not the value cut to 2047 characters");
    const std::optional<std::int32_t> number = expected ? PortInteger(*expected) : std::nullopt;
    for (const std::int32_t fallback : {0, -7, 12345}) {
        if (ini.ReadInteger(section, key, fallback) != number.value_or(fallback))
            FuzzFail("ReadInteger disagrees with the way the port is read");
    }
    for (const bool fallback : {false, true}) {
        if (ini.ReadBool(section, key, fallback) != (number ? *number != 0 : fallback))
            FuzzFail("ReadBool is not a non-zero integer");
    }
}

// Names the file's own rules let a writer use (anything else would make a line of another kind).
bool UsableSection(const QString& name)
{
    return !name.contains(u']') && !name.contains(u'\r') && !name.contains(u'\n') && name.trimmed() == name &&
           !name.startsWith(u'\t') && !name.endsWith(u'\t');
}

bool UsableKey(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("\\A[^ \\t\\r\\n\\[;#=][^=\\r\\n]*\\z"));
    return plain.match(name).hasMatch() && !name.endsWith(u' ') && !name.endsWith(u'\t');
}

QString FlipCase(QString s)
{
    for (QChar& c : s)
        c = c.isUpper() ? c.toLower() : c.toUpper();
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
    const Outline before = Take(fileBytes);

    IniFile ini(path);
    if (!ini.Exists())
        FuzzFail("a readable file does not exist");
    if (ini.Contents() != Rejoined(before))
        FuzzFail("an untouched file does not come back byte for byte");

    // Every key of the file, as spelled and with its case flipped, then the program's own names
    // and a section that is not there.
    qsizetype checked = 0;
    for (const Section& s : before.sections) {
        for (const Entry& e : s.entries) {
            if (++checked > 64)
                break;
            CheckReads(ini, before, s.name, e.key);
            CheckReads(ini, before, FlipCase(s.name), FlipCase(e.key));
        }
    }
    CheckReads(ini, before, QStringLiteral("Connect"), QStringLiteral("Port"));
    CheckReads(ini, before, QStringLiteral("Main"), QStringLiteral("State"));
    CheckReads(ini, before, QStringLiteral("no such section"), QStringLiteral("Left"));

    // What to write.
    static const QString kSections[] = {QStringLiteral("Main"), QStringLiteral("Connect"), QStringLiteral("TabInfo"),
                                        QStringLiteral("mAIN")};
    static const QString kKeys[] = {QStringLiteral("Left"), QStringLiteral("Password"), QStringLiteral("Port"),
                                    QStringLiteral("host")};
    QString section = kSections[(ctrl >> 2) & 3];
    switch (ctrl & 3) {
    case 1:
        if (UsableSection(sectionCandidate))
            section = sectionCandidate;
        break;
    case 2:
    case 3:
        if (!before.sections.isEmpty()) {
            section = before.sections[qsizetype((ctrl >> 2) & 3) % before.sections.size()].name;
            if ((ctrl & 3) == 3)
                section = FlipCase(section);
        }
        break;
    }
    QStringList sectionKeys;
    if (const Section* s = FirstSection(before, section))
        for (const Entry& e : s->entries)
            sectionKeys << e.key;
    QString key = kKeys[(ctrl >> 6) & 3];
    switch ((ctrl >> 4) & 3) {
    case 1:
        if (UsableKey(keyCandidate))
            key = keyCandidate;
        break;
    case 2:
    case 3:
        if (!sectionKeys.isEmpty()) {
            key = sectionKeys[qsizetype((ctrl >> 6) & 3) % sectionKeys.size()];
            if (((ctrl >> 4) & 3) == 3)
                key = FlipCase(key);
        }
        break;
    }

    // The lines the file must have afterwards: all of the old ones with their endings, and the
    // written key's line in its place (its text is checked by reading it, not by its spelling).
    QList<QByteArray> expectedBytes = before.bytes;
    QList<QByteArray> expectedEnds = before.ends;
    for (QByteArray& end : expectedEnds)
        if (end.isEmpty())
            end = "\r\n";
    qsizetype target = -1;
    if (const Entry* e = FirstEntry(before, section, key)) {
        target = e->line;
    } else if (const Section* s = FirstSection(before, section)) {
        target = (s->entries.isEmpty() ? s->header : s->entries.last().line) + 1;
        expectedBytes.insert(target, QByteArray());
        expectedEnds.insert(target, "\r\n");
    } else {
        expectedBytes << Codec::ToSystemCP(u'[' + section + u']') << QByteArray();
        expectedEnds << "\r\n" << "\r\n";
        target = expectedBytes.size() - 1;
    }

    ini.WriteString(section, key, value);
    const QByteArray written = ini.Contents();
    const Outline after = Take(written);
    if (after.bytes.size() != expectedBytes.size())
        FuzzFail("writing a key added or lost lines");
    for (qsizetype i = 0; i < after.bytes.size(); ++i) {
        if (after.ends[i] != expectedEnds[i])
            FuzzFail("a line's ending changed");
        if (i != target && after.bytes[i] != expectedBytes[i])
            FuzzFail("a line other than the written key changed or moved");
    }
    const Entry* now = FirstEntry(after, section, key);
    if (!now || now->line != target)
        FuzzFail("the written key is not the one read, in its place");

    try {
        ini.UpdateFile();
    } catch (...) {
        FuzzFail("saving to a writable folder failed");
    }
    const QByteArray onDisk = FuzzReadFile(path);
    if (onDisk != written)
        FuzzFail("the file on disk is not what Contents() gave");

    // Read back from disk: the value (its line breaks made spaces, the only change a written
    // value may undergo) and every other key as it read before.
    const IniFile again(path);
    if (again.Contents() != onDisk)
        FuzzFail("a file we wrote does not come back byte for byte");
    QString expectedValue = value;
    expectedValue.replace(u'\r', u' ').replace(u'\n', u' ');
    if (ValueOf(after, section, key) != expectedValue)
        FuzzFail("the written value does not read back by the file's rules");
    CheckReads(again, after, section, key);
    checked = 0;
    for (const Section& s : before.sections) {
        for (const Entry& e : s.entries) {
            if (++checked > 64)
                break;
            if (Fold(s.name) == Fold(section) && Fold(e.key) == Fold(key))
                continue;
            if (ValueOf(after, s.name, e.key) != ValueOf(before, s.name, e.key))
                FuzzFail("writing one key changed how another reads");
            CheckReads(again, after, s.name, e.key);
        }
    }
    return 0;
}
