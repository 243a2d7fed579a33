// The settings file reader and writer: how values are read, how a hand-edited file survives a
// write, and files that are not what they should be.

#include "SettingsTestUtil.h"

#include "platform/Codec.h"
#include "platform/Errors.h"
#include "settings/IniFile.h"

#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class Kind { Text, Integer, Boolean };

// One value read from one small file. Names are raw bytes so that Cyrillic ones can be spelled as
// they stand in the file, and every result is compared as text, whatever its kind.
struct ReadCase {
    const char* what;
    QByteArray file;
    Kind kind;
    const char* section;
    const char* key;
    QString fallback; // the caller's default, as text ("1"/"0" for booleans)
    QString expected;
};

// Turns the result of any of the three readers into text, so one comparison serves the whole
// table. An integer default goes both ways: "-9" becomes -9 for ReadInteger, and the -9 it hands
// back becomes "-9" again.
QString Read(const IniFile& ini, const ReadCase& c)
{
    // Names are given as Windows-1251 bytes, like the file.
    const QString section = Codec::FromSystemCP(c.section);
    const QString key = Codec::FromSystemCP(c.key);
    switch (c.kind) {
    case Kind::Text:
        return ini.ReadString(section, key, c.fallback);
    case Kind::Integer:
        return QString::number(ini.ReadInteger(section, key, c.fallback.toInt()));
    case Kind::Boolean:
        return ini.ReadBool(section, key, c.fallback == u"1") ? QStringLiteral("1") : QStringLiteral("0");
    }
    return QString();
}

// Gives each test a temporary folder of its own, removed with its contents when the fixture is
// destroyed. The ASSERT in SetUp keeps the test body from running when the folder could not be
// made.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString PathOf(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

} // namespace

// Each row is one rule: its file is written, one value is read, and the text compared. Where the
// default differs from the expected value, as 0 against 64 for 0x40, a match shows that the value
// came from the file.
TEST_F(IniFileTest, ReadsValuesByTheFileRules)
{
    // The y stands at index 2046, the 2047th character, so the expected text ends in y. A cut one
    // character early would lose it, and one character late would add an x behind it.
    const QString long3000 = QString(3000, u'x').replace(2046, 1, u'y');
    // Empty values part ways by kind: K= read as text gives an empty string even with a default of
    // dflt, while as an integer it gives the default 77. The number rows include the first value
    // past the 32-bit range: 2147483648 is one more than the largest int, so the default 5 comes
    // back. With duplicates, a section's second copy is ignored even for a key that the first
    // lacks: J=2 stands under [c], yet the read gives 0.
    const ReadCase cases[] = {
        {"section and key names ignore case", "[mAIN]\r\nlEfT=5\r\n", Kind::Integer, "Main", "Left", "0", "5"},
        {"Cyrillic names ignore case too", "[\xD0\xE0\xE7\xE4\xE5\xEB]\r\n\xCA\xEB\xFE\xF7=v\r\n", Kind::Text,
         "\xF0\xE0\xE7\xE4\xE5\xEB", "\xEA\xEB\xFE\xF7", "d", "v"},
        {"blanks around key and value", "[Connect]\r\n \t Host \t=\t  db.example  \t\r\n", Kind::Text, "Connect",
         "Host", "d", "db.example"},
        {"blanks inside a value stay", "[C]\r\nK=  a \t b  \r\n", Kind::Text, "C", "K", "d", "a \t b"},
        {"blanks around a section name", "[  Main\t]\r\nState=1\r\n", Kind::Boolean, "Main", "State", "0", "1"},
        {"single quotes taken off", "[C]\r\nK='a b '\r\n", Kind::Text, "C", "K", "d", "a b "},
        {"double quotes taken off", "[C]\r\nK=\" x\"\r\n", Kind::Text, "C", "K", "d", " x"},
        {"only one pair of quotes", "[C]\r\nK=''a''\r\n", Kind::Text, "C", "K", "d", "'a'"},
        {"unmatched quotes stay", "[C]\r\nK='a\"\r\n", Kind::Text, "C", "K", "d", "'a\""},
        {"a lone quote stays", "[C]\r\nK=\"\r\n", Kind::Text, "C", "K", "d", "\""},
        {"quoted integer", "[C]\r\nK='12'\r\n", Kind::Integer, "C", "K", "0", "12"},
        {"text after the first equals sign is the value", "[C]\r\nK=a=b\r\n", Kind::Text, "C", "K", "d", "a=b"},
        {"missing key gives the default", "[C]\r\nOther=1\r\n", Kind::Text, "C", "K", "dflt", "dflt"},
        {"missing section gives the default", "[D]\r\nK=1\r\n", Kind::Integer, "C", "K", "-9", "-9"},
        {"present and empty text is empty", "[C]\r\nK=\r\n", Kind::Text, "C", "K", "dflt", ""},
        {"present and blank text is empty", "[C]\r\nK=  \t\r\n", Kind::Text, "C", "K", "dflt", ""},
        {"empty quotes are empty", "[C]\r\nK=''\r\n", Kind::Text, "C", "K", "dflt", ""},
        {"present and empty integer gives the default", "[C]\r\nK=\r\n", Kind::Integer, "C", "K", "77", "77"},
        {"present and empty boolean gives the default", "[C]\r\nK=\r\n", Kind::Boolean, "C", "K", "1", "1"},
        {"3000 characters read as the first 2047", "[C]\r\nK=" + long3000.toLatin1() + "\r\n", Kind::Text, "C",
         "K", "d", long3000.left(2047)},
        {"hexadecimal with 0x", "[Main]\r\nLeft=0x40\r\n", Kind::Integer, "Main", "Left", "0", "64"},
        {"hexadecimal with $", "[Main]\r\nLeft=$10\r\n", Kind::Integer, "Main", "Left", "0", "16"},
        {"hexadecimal with x", "[Main]\r\nLeft=xff\r\n", Kind::Integer, "Main", "Left", "0", "255"},
        {"negative decimal", "[Main]\r\nLeft=-12\r\n", Kind::Integer, "Main", "Left", "0", "-12"},
        {"not a number gives the default", "[Main]\r\nLeft=abc\r\n", Kind::Integer, "Main", "Left", "5", "5"},
        {"number with trailing text gives the default", "[Main]\r\nLeft=12px\r\n", Kind::Integer, "Main", "Left",
         "5", "5"},
        {"beyond 32 bits gives the default", "[Main]\r\nLeft=2147483648\r\n", Kind::Integer, "Main", "Left", "5",
         "5"},
        {"boolean 0 is false", "[C]\r\nB=0\r\n", Kind::Boolean, "C", "B", "1", "0"},
        {"boolean 2 is true", "[C]\r\nB=2\r\n", Kind::Boolean, "C", "B", "0", "1"},
        {"boolean -1 is true", "[C]\r\nB=-1\r\n", Kind::Boolean, "C", "B", "0", "1"},
        {"boolean text gives the default", "[C]\r\nB=yes\r\n", Kind::Boolean, "C", "B", "0", "0"},
        {"first of duplicate keys wins", "[C]\r\nK=1\r\nK=2\r\n", Kind::Integer, "C", "K", "0", "1"},
        {"first of duplicate sections wins", "[C]\r\nK=1\r\n[c]\r\nK=2\r\n", Kind::Integer, "C", "K", "0", "1"},
        {"a later duplicate section is not read", "[C]\r\nK=1\r\n[c]\r\nJ=2\r\n", Kind::Integer, "C", "J", "0",
         "0"},
        {"keys before any section belong to none", "K=1\r\n[C]\r\n", Kind::Integer, "C", "K", "0", "0"},
        {"a key of another section is not read", "[C]\r\n[D]\r\nK=3\r\n", Kind::Integer, "C", "K", "0", "0"},
        {"semicolon comments are not keys", "[C]\r\n;K=1\r\n", Kind::Integer, "C", "K", "0", "0"},
        {"LF line ends", "[C]\nA=1\nK=2\n", Kind::Integer, "C", "K", "0", "2"},
        {"CR line ends", "[C]\rA=1\rK=2\r", Kind::Integer, "C", "K", "0", "2"},
        {"a last line ended by a lone CR", "[C]\r\nA=1\r\nPort=3307\r", Kind::Integer, "C", "Port", "0", "3307"},
        {"CR LF, LF and CR mixed", "[C]\r\nA=1\nB=2\rK=5\r\n", Kind::Integer, "C", "K", "0", "5"},
        {"CR then LF is one line end", "[C]\r\nK=6\r\n\r\nJ=1", Kind::Text, "C", "K", "d", "6"},
        {"no line end after the last line", "[C]\r\nK=3", Kind::Integer, "C", "K", "0", "3"},
        {"byte-order mark before the first section", "\xEF\xBB\xBF[C]\r\nK=4\r\n", Kind::Integer, "C", "K", "0",
         "4"},
        {"Windows-1251 text", "[C]\r\nK=\xCF\xF0\xE8\xE2\xE5\xF2\r\n", Kind::Text, "C", "K", "d",
         QStringLiteral("Привет")},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = PathOf("read.ini");
        WriteBytes(path, c.file);
        const IniFile ini(path);
        // Shows that the file itself was found, so a default below is the outcome of the rule and
        // not of a missing file.
        EXPECT_TRUE(ini.Exists());
        const QString got = Read(ini, c);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(IniFileTest, HandEditedFileKeepsEveryOtherLineInPlace)
{
    const QString path = PathOf("hand.ini");
    const QByteArray before = "; settings of the program\r\n"
                              "\r\n"
                              "[main]\r\n"
                              "  LEFT = 10   ; not a comment, part of the value\r\n"
                              "Unknown=keep me\r\n"
                              "; the connection follows\r\n"
                              "\r\n"
                              "[Connect]\n"
                              "# hash comment\n"
                              "Host=old\n"
                              "\n"
                              "[Extra]\r\n"
                              "Other = 'quoted'\r\n";
    WriteBytes(path, before);

    IniFile ini(path);
    // Finds the line "  LEFT = 10 ..." in spite of case and blanks. The key keeps the file's
    // spelling, the blanks go, and the text after the semicolon goes too, being part of the old
    // value: LEFT=64.
    ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("Left"), 64);
    // [main] has no Top, so the key is added after Unknown, the section's last key, and ahead of
    // the comment that leads into [Connect].
    ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("Top"), -5);
    ini.WriteString(QStringLiteral("Connect"), QStringLiteral("Host"), QStringLiteral("new"));
    ini.WriteString(QStringLiteral("Connect"), QStringLiteral("Port"), QStringLiteral("3307"));
    ini.WriteBool(QStringLiteral("TabInfo"), QStringLiteral("Shown"), true);
    ini.WriteBool(QStringLiteral("TabInfo"), QStringLiteral("Hidden"), false);
    ini.UpdateFile();

    // New keys follow the last key of their section; comments and blank lines that lead into
    // the next section stay in front of it; a new section goes to the end. Every line keeps its
    // own ending; new lines end with CR LF.
    const QByteArray expected = "; settings of the program\r\n"
                                "\r\n"
                                "[main]\r\n"
                                "LEFT=64\r\n"
                                "Unknown=keep me\r\n"
                                "Top=-5\r\n"
                                "; the connection follows\r\n"
                                "\r\n"
                                "[Connect]\n"
                                "# hash comment\n"
                                "Host=new\n"
                                "Port=3307\r\n"
                                "\n"
                                "[Extra]\r\n"
                                "Other = 'quoted'\r\n"
                                "[TabInfo]\r\n"
                                "Shown=1\r\n"
                                "Hidden=0\r\n";
    EXPECT_EQ(ReadBytes(path), expected);
}

// Writing follows the reader's rule that the first duplicate wins, so that a value written is the
// value read back. Here k changes K=1 to K=9 and leaves both K=2 and the K=3 of [a] alone; New
// goes behind K=2, the last key of the first section.
TEST_F(IniFileTest, KeysGoIntoTheFirstOfDuplicateSectionsAndAnEmptySection)
{
    const QString path = PathOf("dup.ini");
    WriteBytes(path, "[A]\r\nK=1\r\nK=2\r\n[a]\r\nK=3\r\n[Empty]\r\n; nothing yet\r\n");
    IniFile ini(path);
    ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("9"));
    ini.WriteString(QStringLiteral("A"), QStringLiteral("New"), QStringLiteral("n"));
    // The section has a comment but no key to follow, so First goes right below the header, before
    // the comment.
    ini.WriteString(QStringLiteral("EMPTY"), QStringLiteral("First"), QStringLiteral("f"));
    ini.UpdateFile();
    EXPECT_EQ(ReadBytes(path), QByteArray("[A]\r\nK=9\r\nK=2\r\nNew=n\r\n[a]\r\nK=3\r\n[Empty]\r\nFirst=f\r\n; nothing yet\r\n"));
}

TEST_F(IniFileTest, EveryByteOfTheCodePageSurvivesAReadAndAWrite)
{
    QByteArray all;
    // Zero is left out, and CR and LF would end the line, which leaves 253 bytes.
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            all += char(b);
    // Comment lines holding every byte, and a value holding them too.
    const QByteArray value = "x" + all + "x"; // ends that are neither blanks nor quotes
    const QByteArray file = "; " + all + "\r\n[C]\r\nK=" + value + "\r\n# " + all + "\r\n";
    const QString path = PathOf("bytes.ini");
    WriteBytes(path, file);

    IniFile ini(path);
    const QString read = ini.ReadString(QStringLiteral("C"), QStringLiteral("K"), QString());
    EXPECT_EQ(Codec::ToSystemCP(read), value);
    ini.WriteString(QStringLiteral("C"), QStringLiteral("K"), read);
    ini.WriteString(QStringLiteral("C"), QStringLiteral("Name"), QStringLiteral("Сервер №1"));
    ini.UpdateFile();
    // The digit 1 is written \x31 because a hex escape takes in every hex digit after it: \xB9
    // followed by a plain 1 would be read as one escape, \xB91.
    EXPECT_EQ(ReadBytes(path), "; " + all + "\r\n[C]\r\nK=" + value + "\r\nName=\xD1\xE5\xF0\xE2\xE5\xF0 \xB9\x31\r\n# " +
                                   all + "\r\n");
}

// Reading strips blanks and one pair of quotes, so values with those at their ends come back whole
// only if writing guards them. The test checks the round trip, not how the guard looks in the
// file.
TEST_F(IniFileTest, WrittenTextReadsBackAsItWas)
{
    const QString path = PathOf("roundtrip.ini");
    struct Case {
        const char* what;
        QString value;
        QString expected; // read back after a write
    } cases[] = {
        {"plain", QStringLiteral("db1"), QStringLiteral("db1")},
        {"empty", QString(), QString()},
        {"blanks at both ends", QStringLiteral(" a b\t"), QStringLiteral(" a b\t")},
        {"enclosed in single quotes", QStringLiteral("'x'"), QStringLiteral("'x'")},
        {"enclosed in double quotes", QStringLiteral("\"\""), QStringLiteral("\"\"")},
        {"a quote at one end only", QStringLiteral("it's"), QStringLiteral("it's")},
        {"equals signs and brackets", QStringLiteral("[a]=b"), QStringLiteral("[a]=b")},
        // Line breaks would start lines of their own (a section, a key); they become blanks.
        {"line breaks", QStringLiteral("evil\r\n[Main]\r\nState=1"), QStringLiteral("evil  [Main]  State=1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        IniFile ini(path);
        ini.WriteString(QStringLiteral("Connect"), QStringLiteral("Host"), c.value);
        ini.WriteBool(QStringLiteral("Main"), QStringLiteral("State"), false);
        ini.UpdateFile();
        const IniFile again(path);
        EXPECT_EQ(again.ReadString(QStringLiteral("Connect"), QStringLiteral("Host"), QStringLiteral("missing")),
                  c.expected);
        // The default is true, so false can only have come from the file. If the breaks in the
        // last value reached the file, its own [Main] with State=1 would come first and be the one
        // read.
        EXPECT_FALSE(again.ReadBool(QStringLiteral("Main"), QStringLiteral("State"), true));
        // The four lines are [Connect], Host, [Main] and State; a line break let through from the
        // value would make more.
        EXPECT_EQ(ReadBytes(path).count('\n'), 4);
    }
}

TEST_F(IniFileTest, ReplacingTheFileKeepsItsLinkAndPermissions)
{
    const QString target = PathOf("real.ini");
    const QString link = PathOf("link.ini");
    WriteBytes(target, "[C]\r\nK=1\r\n");
    // 0640 differs from the 0600 that a new file gets, so permissions that were not carried over
    // would show.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(target, link));

    IniFile ini(link);
    ASSERT_EQ(ini.ReadInteger(QStringLiteral("C"), QStringLiteral("K"), 0), 1);
    ini.WriteInteger(QStringLiteral("C"), QStringLiteral("K"), 2);
    ini.UpdateFile();

    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadBytes(target), QByteArray("[C]\r\nK=2\r\n"));
    EXPECT_EQ(ModeOf(target), 0640);
    // The two entries are real.ini and link.ini; the Hidden filter makes a leftover with a leading
    // dot count too.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2)
        << "no temporary file is left behind";
}

TEST_F(IniFileTest, ANewFileIsTheUsersAloneWhateverTheUmask)
{
    const QString path = PathOf("new.ini");
    // With a mask of 0 nothing is taken off the mode asked for, so the 0600 below has to be the
    // writer's own choice. The mask belongs to the whole process, hence it is put back before the
    // checks.
    const mode_t previous = ::umask(0);
    IniFile ini(path);
    ini.WriteString(QStringLiteral("Connect"), QStringLiteral("Host"), QStringLiteral("db.example"));
    ini.UpdateFile();
    ::umask(previous);
    EXPECT_EQ(ModeOf(path), 0600);
    EXPECT_EQ(IniFile(path).ReadString(QStringLiteral("Connect"), QStringLiteral("Host"), QString()),
              QStringLiteral("db.example"));
}

// Two outcomes are expected. A file that can be read, even as nonsense, gives defaults and can be
// written; one that cannot gives the same defaults, but UpdateFile throws and the size stays the
// same.
TEST_F(IniFileTest, FilesThatAreNotSettingsDoNotBreakTheReader)
{
    struct Case {
        const char* what;
        std::function<void(const QString& path)> make;
        bool readable;
    } cases[] = {
        {"random bytes", [](const QString& p) { WriteBytes(p, PseudoRandomBytes(256 * 1024, 7)); }, true},
        {"a folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); }, false},
        // Root reads any file whatever its mode; a link to itself is one that nobody can open.
        {"a link that loops", [](const QString& p) { ASSERT_TRUE(QFile::link(p, p)); }, false},
        {"a pipe without a writer",
         [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); }, false},
        {"a huge file",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             ASSERT_TRUE(f.resize(qint64(200) * 1024 * 1024)); // sparse: costs no disk
         },
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a path of its own, from hostile0.ini on, since a folder or a pipe left by
        // one would be in the way of the next.
        const QString path = PathOf("hostile") + QString::number(n++) + QStringLiteral(".ini");
        c.make(path);
        const qint64 sizeBefore = QFileInfo(path).size();
        // Neither making the reader nor reading from it may hang on the pipe, where a plain
        // blocking open would wait for a writer that does not come.
        IniFile ini(path);
        EXPECT_EQ(ini.Exists(), c.readable);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("Left"), 123), 123);
        EXPECT_EQ(ini.ReadString(QStringLiteral("Connect"), QStringLiteral("Host"), QStringLiteral("h")),
                  QStringLiteral("h"));
        ini.WriteString(QStringLiteral("Connect"), QStringLiteral("Host"), QStringLiteral("new"));
        if (c.readable) {
            ini.UpdateFile();
            EXPECT_EQ(IniFile(path).ReadString(QStringLiteral("Connect"), QStringLiteral("Host"), QString()),
                      QStringLiteral("new"));
        } else {
            // What could not be read is not replaced: the write is refused and reported.
            try {
                ini.UpdateFile();
                ADD_FAILURE() << "the write was not refused";
            } catch (const EIniFileException& e) {
                EXPECT_EQ(e.Message(), QStringLiteral("Unable to write to ") + path);
            }
            EXPECT_EQ(QFileInfo(path).size(), sizeBefore);
        }
    }
}

// The path lies in a folder that does not exist, and the name is relative, so the test needs the
// current directory to be its own temporary folder.
TEST_F(IniFileTest, AFileThatCannotBeWrittenRaisesTheErrorWithItsFullPath)
{
    // A relative name is reported as the full path.
    const QString oldCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const QString relative = QStringLiteral("missing-folder/settings.ini");
    IniFile ini(relative);
    EXPECT_FALSE(ini.Exists());
    ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("Left"), 1);
    // Stays empty if nothing is thrown, so the comparison at the end fails in that case too.
    QString message;
    try {
        ini.UpdateFile();
    } catch (const EIniFileException& e) {
        message = e.Message();
    }
    // The current directory is shared by the whole process and the temporary folder is about to be
    // removed, so it is set back before the check.
    QDir::setCurrent(oldCwd);
    EXPECT_EQ(message, QStringLiteral("Unable to write to ") + dir.path() + QStringLiteral("/missing-folder/settings.ini"));
}

// Whatever the line ends, a file read and written back is the same bytes; a changed value keeps
// its line's ending.
TEST_F(IniFileTest, EveryLineKeepsItsOwnEndingWhenWrittenBack)
{
    // In the mixed row Host is followed by an empty line ended by a lone CR and another ended by
    // CR LF; these two must neither merge nor change when Host does.
    struct Case {
        const char* what;
        QByteArray file;
        QByteArray afterChange; // Host set to "new"
    } cases[] = {
        {"ending in a lone CR", "[Connect]\r\nHost=a\r\nPort=3307\r", "[Connect]\r\nHost=new\r\nPort=3307\r"},
        {"CR only", "[Connect]\rHost=a\rPort=3307\r", "[Connect]\rHost=new\rPort=3307\r"},
        {"LF only", "[Connect]\nHost=a\n", "[Connect]\nHost=new\n"},
        {"mixed", "; n\r[Connect]\nHost=a\r\n\r\r\n", "; n\r[Connect]\nHost=new\r\n\r\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = PathOf("ends.ini");
        WriteBytes(path, c.file);
        {
            IniFile ini(path);
            EXPECT_EQ(ini.ReadInteger(QStringLiteral("Connect"), QStringLiteral("Port"), 3307), 3307);
            // Nothing was changed, so this must leave the bytes exactly as they were.
            ini.UpdateFile();
        }
        EXPECT_EQ(ReadBytes(path), c.file);
        IniFile ini(path);
        EXPECT_EQ(ini.ReadString(QStringLiteral("Connect"), QStringLiteral("Host"), QString()), QStringLiteral("a"));
        ini.WriteString(QStringLiteral("Connect"), QStringLiteral("Host"), QStringLiteral("new"));
        ini.UpdateFile();
        EXPECT_EQ(ReadBytes(path), c.afterChange);
    }
}

// Where no temporary file can be made beside the file (here its name leaves no room for the
// temporary suffix), the write is refused rather than made in place: in a child process whose
// file size limit (standing in for a full disk) stops a write part-way, the old file stays whole.
TEST_F(IniFileTest, AWriteThatCannotBeMadeWholeLeavesTheOldFileAsItWas)
{
    // 246 letters and the four characters of .ini make 250 bytes; where a name may hold 255, as on
    // common Linux file systems, that leaves five for a suffix.
    const QString path = dir.filePath(QString(246, u'n') + QStringLiteral(".ini"));
    QByteArray before = "[Connect]\r\nHost=old\r\n";
    // The content starts at 21 bytes and each note line adds 69, so the loop ends after 290 lines
    // at 20031 bytes.
    while (before.size() < 20000)
        before += "; note " + QByteArray(60, 'o') + "\r\n";
    WriteBytes(path, before);

    // The child reports through its exit code: 3 when the write was refused with the expected
    // exception, 0 when UpdateFile returned normally. The parent then reads the file that the
    // child tried to replace.
    const int code = ExitCodeUnderFileSizeLimit([&] {
        try {
            IniFile ini(path);
            ini.WriteString(QStringLiteral("Connect"), QStringLiteral("Host"), QString(3000, u'h'));
            ini.UpdateFile();
        } catch (const EIniFileException&) {
            return 3;
        }
        return 0;
    });
    EXPECT_EQ(code, 3) << "the failed write was not reported";
    EXPECT_EQ(ReadBytes(path), before);

    // Without the limit the same write is refused too, and changes nothing.
    IniFile ini(path);
    ini.WriteString(QStringLiteral("Connect"), QStringLiteral("Host"), QStringLiteral("new"));
    // Here no size limit is in force, so the refusal has to come from the lack of a temporary
    // file.
    EXPECT_THROW(ini.UpdateFile(), EIniFileException);
    EXPECT_EQ(ReadBytes(path), before);
}
