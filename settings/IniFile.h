#pragma once
// The settings file as people edit it: sections in square brackets, "key=value" lines, and
// everything else (comments, blank lines, keys we do not know) left where it stands. The whole
// file is held in memory; writes change that copy and UpdateFile() puts it on disk in one go.
//
// Names are matched without regard to case; blanks (spaces, tabs) around a key and its value
// are not part of them; one pair of enclosing ' or " quotes is taken off a value. The first of
// duplicate sections or keys is the one read and written. On disk the file is 8-bit text in the
// system code page, so every byte survives a read and a write. CR LF, LF and a lone CR each end a
// line; a line keeps its ending, and lines we add end with CR LF.

#include <QString>
#include <QByteArrayView>
#include <QList>
#include <QStringList>
#include <cstdint>

class IniFile {
public:
    // Text values are cut to this many characters when read.
    static constexpr qsizetype kMaxValueLength = 2047;
    // Our own keys take a few hundred bytes, but people keep notes and other programs' sections
    // in the file; past this size it is not a settings file we will hold (nor replace). Every
    // line is held on its own, so the bound also bounds the memory and the time a file made of
    // millions of empty lines can cost at start-up.
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

    // Reads the file now. A missing file, or one that cannot be read, reads as empty.
    explicit IniFile(const QString& fileName);

    const QString& FileName() const { return fFileName; }
    // A readable file was found at the path.
    bool Exists() const { return fState == State::Loaded; }

    bool ValueExists(const QString& section, const QString& key) const;
    // The value cut to kMaxValueLength characters; `defaultValue` only when the key is missing.
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // The whole value, however long (for values the program itself wrote, such as sealed text).
    QString ReadFullString(const QString& section, const QString& key, const QString& defaultValue) const;
    // `defaultValue` when the key is missing, empty, or not a 32-bit integer.
    std::int32_t ReadInteger(const QString& section, const QString& key, std::int32_t defaultValue) const;
    // Read as an integer: non-zero is true.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    // A value that would not read back as written (blanks at its ends, enclosing quotes) is
    // written inside double quotes; line breaks in it become spaces, so a value can never add
    // lines of its own to the file.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, std::int32_t value);
    void WriteBool(const QString& section, const QString& key, bool value);

    // The file's bytes as they would be written now.
    QByteArray Contents() const;
    // Replaces the file on disk with Contents(), through a temporary file in the same folder, so
    // a failure leaves the old file whole. Raises EIniFileException with the full path; also when
    // something stands at the path that could not be read (a folder, an unreadable or oversized
    // file), rather than replace what was never seen.
    void UpdateFile();

private:
    enum class State { Missing, Loaded, Unusable };
    enum class LineEnd : unsigned char { CRLF, LF, CR };
    static LineEnd LineEndOf(QByteArrayView end);
    struct Found {
        qsizetype sectionLine = -1; // header line of the first matching section, -1 if none
        qsizetype keyLine = -1;     // line of the first matching key inside it, -1 if none
        qsizetype lastKeyLine = -1; // last key line of that section, -1 if it has none
    };

    void Load();
    void Parse(const QByteArray& bytes);
    Found Find(const QString& section, const QString& key) const;
    bool ValueOf(const QString& section, const QString& key, QString& value) const;

    QString fFileName;
    State fState = State::Missing;
    QStringList fLines; // without line ends, decoded byte for byte
    QList<LineEnd> fEnds; // one per line
};
