// The program against hostile input: settings files of noise, of great size, with huge lines,
// duplicates, or something at their place that is no file; query files of 50 MB and of nothing;
// names that need every kind of quoting; and results with huge, binary or very many cells.
#include "StrictCsv.h"
#include "support/Await.h"
#include "support/FrameAccess.h"

#include "platform/Codec.h"
#include "query/QueryTestUtil.h"
#include "settings/IniFile.h"
#include "settings/MyTypes.h"
#include "settings/SettingsTestUtil.h"
#include "tables/TablesTestUtil.h"
#include "ui/MainUnit.h"
#include "ui/result/ResultGridModel.h"
#include "ui/SQLFormUnit.h"
#include "ui/SelectUnit.h"
#include "ui/TabInfoUnit.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTableView>

#include <iostream>
#include <sys/stat.h>

namespace {

// The lines of a file as the settings reader splits them (at CR LF, LF or a lone CR), written
// back as the writer writes them: every line keeps its own ending, and a last line without one
// gets CR LF. Split and joined again here, so the rule is spelt out rather than assumed.
QByteArray AsRewritten(const QByteArray& bytes)
{
    // Builds the expected file from the input bytes alone, so the tests compare the program's
    // output with a second, independent splitting. For example "a\r\nb\rc" becomes
    // "a\r\nb\rc\r\n", while empty input stays empty.
    QByteArray out;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = start;
        // Only CR and LF end a line; a zero byte is ordinary content here, which matters for the
        // noise test.
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        out += bytes.mid(start, end - start);
        // Reached only when text follows the last line ending. If the input ends exactly on an
        // ending, start equals the size, the outer loop stops, and nothing is added.
        if (end == bytes.size()) {
            out += "\r\n";
            break;
        }
        // The bounds check comes before the look at the next byte, so a CR as the very last byte
        // counts as an ending of length 1. LF followed by CR is two endings with an empty line
        // between them.
        const qsizetype endLength = (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ? 2 : 1;
        out += bytes.mid(end, endLength);
        start = end + endLength;
    }
    return out;
}

// Timings are only printed, never checked, so a slow machine cannot fail a test through them.
void Report(const char* what, qint64 ms)
{
    std::cout << "[          ] " << what << ": " << ms << " ms\n";
}

} // namespace

// ---- settings files --------------------------------------------------------------------------

class HostileSettings : public ProgramFixture {
protected:
    // Uses EXPECT throughout, so one wrong default does not hide the others from the test log.
    static void ExpectDefaultConnection()
    {
        DMySQL* m = FrameConnection();
        EXPECT_EQ(m->Host(), QByteArray("localhost"));
        EXPECT_EQ(m->Port(), QStringLiteral("3306"));
        EXPECT_EQ(m->UserName(), QByteArray("root"));
        EXPECT_EQ(m->Password(), QByteArray());
        EXPECT_FALSE(m->Utf8());
        EXPECT_EQ(m->DBName(), QByteArray("mysql"));
    }

    // Constructs an IniFile anew at each call, so a check made after the close does not rest on
    // values held by the program. The "<missing>" default tells an absent key apart from one with
    // an empty value.
    QString Value(const QString& section, const QString& key) const
    {
        return IniFile(IniPath()).ReadFullString(section, key, QStringLiteral("<missing>"));
    }
};

TEST_F(HostileSettings, RandomBytesStartWithTheDefaultsAndEveryLineSurvivesTheClose)
{
    // Raw noise: zero bytes, lone CRs and LFs, brackets and equals signs wherever they fall.
    const QByteArray noise = PseudoRandomBytes(1024 * 1024, 20240611);
    // Guards the premise: without these bytes in the noise, the test would pass without exercising
    // zero bytes, line endings or section brackets.
    ASSERT_TRUE(noise.contains('\0') && noise.contains('\n') && noise.contains('\r') && noise.contains('['));
    RestartWith(noise);
    EXPECT_TRUE(dialogs.All().empty());
    EXPECT_FALSE(MainForm->isMaximized());
    ExpectDefaultConnection();

    StopProgram();
    EXPECT_TRUE(dialogs.All().empty());
    const QByteArray after = ReadBytes(IniPath());
    // Worked out from the input rather than from the file read back, so a change the program made
    // to the noise cannot slip into the expectation.
    const QByteArray kept = AsRewritten(noise);
    // An ASSERT because the next check cuts the file at kept.size(), which means something only if
    // the noise is still the prefix. Beyond that point come the sections the program appended,
    // starting on a line of their own.
    ASSERT_TRUE(after.startsWith(kept)) << "the file's own lines changed or went";
    EXPECT_TRUE(after.mid(kept.size()).startsWith("[Main]\r\nLeft="));
    EXPECT_EQ(Value(QStringLiteral("Connect"), QStringLiteral("Host")), QStringLiteral("localhost"));
}

TEST_F(HostileSettings, ATenMegabyteFileIsReadAndWrittenBackWhole)
{
    // Two shapes of 10 MB: long comment lines, and two million tiny keys.
    struct Case {
        const char* what;
        QByteArray filler;
    } cases[] = {
        {"long lines", [] {
             QByteArray block;
             // The size decides when the loop ends; i only numbers the lines. Each takes a little
             // over 210 bytes, so roughly 46,600 lines make up the 10 MB.
             for (int i = 0; block.size() < 10 * 1000 * 1000; ++i)
                 block += "; note " + QByteArray::number(i) + ' ' + QByteArray(200, 'n') + "\r\n";
             return block;
         }()},
        {"tiny lines", [] {
             QByteArray block = "[Bulk]\r\n";
             // Each line is 5 bytes, so after the 8 bytes of "[Bulk]\r\n" it takes 1,999,999 lines
             // to pass the limit, ending at 10,000,003 bytes. All of them repeat the same key, k.
             for (int i = 0; block.size() < 10 * 1000 * 1000; ++i)
                 block += "k=" + QByteArray::number(i % 10) + "\r\n";
             return block;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The filler sits in the middle, after the keys the program reads and before a section it
        // does not touch. The rewrite therefore has to carry both the bulk and what follows it.
        const QByteArray file = "[Main]\r\nLeft=30\r\nTop=40\r\nWidth=900\r\nHeight=600\r\n"
                                "[Connect]\r\nHost=big.example\r\n" +
                                c.filler + "[Other]\r\nkey=value\r\n";
        ASSERT_GT(file.size(), 10 * 1000 * 1000);
        QElapsedTimer clock;
        clock.start();
        RestartWith(file);
        const qint64 startMs = clock.elapsed();
        EXPECT_TRUE(dialogs.All().empty());
        EXPECT_EQ(MainForm->frameGeometry(), QRect(30, 40, 900, 600));
        EXPECT_EQ(FrameConnection()->Host(), QByteArray("big.example"));

        // Gives the close a value that differs from the file, so the later check of Host proves
        // that a write took place and not just that the old file was left alone.
        FrameConnection()->SetHost("changed.example");
        clock.restart();
        StopProgram();
        const qint64 closeMs = clock.elapsed();
        EXPECT_TRUE(dialogs.All().empty()) << dialogs.Errors().join(u'|').toStdString();
        const QByteArray after = ReadBytes(IniPath());
        // Searches for the filler as one unbroken block, so a single line lost, changed or
        // inserted anywhere within the 10 MB fails the check.
        EXPECT_TRUE(after.contains(c.filler)) << "the file's own lines changed or went";
        EXPECT_TRUE(after.contains("[Other]\r\nkey=value\r\n"));
        EXPECT_EQ(Value(QStringLiteral("Connect"), QStringLiteral("Host")), QStringLiteral("changed.example"));
        std::cout << "[          ] 10 MB settings file of " << c.what << ": start " << startMs << " ms, close "
                  << closeMs << " ms\n";
    }
}

// Both ends of the handling are tested: values longer than kMaxValueLength arrive cut to that
// length, while a comment line, which is no value, has to survive in the file at full length.
TEST_F(HostileSettings, AHundredThousandCharacterLineIsCutOnReadingAndKeptInTheFile)
{
    const QByteArray longHost(100000, 'h');
    const QByteArray longComment = "; " + QByteArray(100000, 'c');
    const QByteArray longPassword(100000, 'p');
    RestartWith("[Connect]\r\nHost=" + longHost + "\r\n" + longComment + "\r\nUserName=after-long\r\nPassword=" +
                longPassword + "\r\n");
    EXPECT_TRUE(dialogs.All().empty());
    DMySQL* m = FrameConnection();
    EXPECT_EQ(m->Host(), QByteArray(IniFile::kMaxValueLength, 'h'));
    // This key stands after two overlong lines, so reading it right shows that the rest of a cut
    // line is skipped and not taken for the start of the next.
    EXPECT_EQ(m->UserName(), QByteArray("after-long"));
    EXPECT_EQ(m->Password(), QByteArray(IniFile::kMaxValueLength, 'p'));

    StopProgram();
    EXPECT_TRUE(dialogs.All().empty());
    const QByteArray after = ReadBytes(IniPath());
    // The line endings on both sides are part of the search, so the comment must still stand whole
    // on a line of its own.
    EXPECT_TRUE(after.contains("\r\n" + longComment + "\r\n"));
    EXPECT_EQ(Value(QStringLiteral("Connect"), QStringLiteral("Host")), QString(IniFile::kMaxValueLength, u'h'));
    // Looks for a run of 64 rather than the full password, so that a cut password in the clear
    // would be noticed as well as a whole one.
    EXPECT_FALSE(after.contains(QByteArray(64, 'p'))) << "the password went to the file in the clear";

    // The first start read a plain password; this one reads the form the program itself wrote on
    // closing. Getting the same cut value back shows that the stored form can be decoded at full
    // length.
    StartProgram();
    EXPECT_EQ(FrameConnection()->Password(), QByteArray(IniFile::kMaxValueLength, 'p'));
}

TEST_F(HostileSettings, ConnectionParametersAsLongAsTheFileAllowsAreRefusedNotACrash)
{
    const TestServerInfo server = TestServer();
    const QByteArray longest(IniFile::kMaxValueLength, 'x');
    // Each case stretches one parameter and takes the others from the working test server, so the
    // refusal can only come from the long one.
    struct Case {
        const char* what;
        QByteArray host, user, password, db;
    } cases[] = {
        {"host", longest, server.User, server.Password, server.DB},
        {"login", server.Host, longest, server.Password, server.DB},
        {"password", server.Host, server.User, longest, server.DB},
        {"database", server.Host, server.User, server.Password, longest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RestartWith("[Connect]\r\nHost=" + c.host + "\r\nPort=" + QByteArray::number(server.Port) +
                    "\r\nUserName=" + c.user + "\r\nPassword=" + c.password + "\r\nDataBase=" + c.db + "\r\n");
        ASSERT_TRUE(dialogs.All().empty());
        // The value is exactly kMaxValueLength long, the boundary at which the reader must not cut
        // anything. If it were cut, the case would no longer test what it says.
        ASSERT_EQ(FrameConnection()->Host(), c.host);
        bool opened = false;
        // Has to be set up before the action is triggered, because the dialog is handled from
        // within that call. The lambda writes to a local by reference, which holds as long as the
        // dialog opens before this pass of the loop ends.
        WhenModalOpens([&](QWidget* modal) {
            opened = true;
            QTest::keyClick(modal, Qt::Key_Return); // the Ok button is the default
        });
        FrameItem("ConnectItem")->trigger();
        EXPECT_TRUE(CommandsEnd());
        EXPECT_TRUE(opened);
        EXPECT_FALSE(FrameConnection()->Connected());
        // The list is compared as a whole, so exactly one message may appear: a second one, or a
        // different text for one of the parameters, fails the case.
        EXPECT_EQ(dialogs.Infos(), QStringList{QStringLiteral("Подключение к MySQL базе данных отсутствует.\r\n"
                                                              "Заново проверьте введенные данные и повторите попытку.")});
        // A refused connection must leave the entered parameters as they were, so the user can
        // correct them and try again.
        EXPECT_EQ(FrameConnection()->UserName(), c.user);
    }
}

TEST_F(HostileSettings, DuplicateSectionsAndKeysTheFirstIsReadAndWrittenTheRestStay)
{
    // The duplicates differ in case ("Host" and "host", "[Connect]" and "[CONNECT]"), so the test
    // also fixes that names are matched without regard to case.
    const QByteArray duplicates = "[Connect]\r\nHost=first\r\nhost=second\r\n"
                                  "[CONNECT]\r\nHost=third\r\nUserName=dup-user\r\n"
                                  "[Main]\r\nLeft=10\r\nTop=20\r\nWidth=800\r\nHeight=500\r\n"
                                  "[main]\r\nLeft=300\r\nState=1\r\n";
    RestartWith(duplicates);
    EXPECT_TRUE(dialogs.All().empty());
    EXPECT_FALSE(MainForm->isMaximized()) << "State came from the second [main]";
    EXPECT_EQ(MainForm->frameGeometry(), QRect(10, 20, 800, 500));
    EXPECT_EQ(FrameConnection()->Host(), QByteArray("first"));
    // The first [Connect] has no UserName, yet the one in the second is not used: sections of the
    // same name are not merged, and a key missing from the first falls back to its default.
    EXPECT_EQ(FrameConnection()->UserName(), QByteArray("root")) << "UserName came from the second [CONNECT]";

    FrameConnection()->SetHost("written");
    StopProgram();
    EXPECT_TRUE(dialogs.All().empty());
    const QByteArray after = ReadBytes(IniPath());
    // Shows how a write lands in the first section: Host is replaced in place, the duplicate below
    // it stays, and the keys that were missing follow after the section's existing lines.
    EXPECT_TRUE(after.startsWith("[Connect]\r\nHost=written\r\nhost=second\r\nPort=3306\r\nUserName=root\r\n"));
    // The second section runs straight into [Main] as before, so nothing was inserted at its end.
    EXPECT_TRUE(after.contains("[CONNECT]\r\nHost=third\r\nUserName=dup-user\r\n[Main]\r\nLeft=10\r\n"));
    EXPECT_TRUE(after.contains("[main]\r\nLeft=300\r\nState=1\r\n"));
    // The count is case-sensitive, so it leaves out "[main]" and "[CONNECT]" and fails only if the
    // program added another section in its own spelling.
    EXPECT_EQ(after.count("[Main]"), 1);
    EXPECT_EQ(after.count("[Connect]"), 1);
}

TEST_F(HostileSettings, SomethingThatIsNoReadableFileStartsWithDefaultsAndIsNotReplaced)
{
    // Each path defeats ordinary reading in its own way: a folder holds no bytes, a link to itself
    // never resolves, and a blocking open of a pipe waits for a writer, so a start that tried it
    // would hang. The last case needs no preparation, hence its empty function.
    struct Case {
        const char* what;
        QString path;
        std::function<void(const QString&)> make;
    } cases[] = {
        {"a folder", dir.path() + QStringLiteral("/folder.ini"), [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); }},
        {"a link to itself", dir.path() + QStringLiteral("/loop.ini"),
         [](const QString& p) { ASSERT_TRUE(QFile::link(p, p)); }},
        {"a pipe without a writer", dir.path() + QStringLiteral("/pipe.ini"),
         [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); }},
        // A regular file that opens but fails every read, even for root.
        {"an unreadable file", QStringLiteral("/proc/self/mem"), [](const QString&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes down the program left from the previous case before the path changes, so that it
        // cannot touch the new one.
        windows.reset();
        c.make(c.path);
        const QFileInfo before(c.path);
        SetIniFileNameOverride(c.path);
        dialogs.Clear();
        StartProgram();
        EXPECT_TRUE(dialogs.All().empty());
        ExpectDefaultConnection();

        // The close must succeed although saving fails: the user gets one message naming the path
        // and is not trapped in a window that refuses to go.
        EXPECT_TRUE(MainForm->close());
        EXPECT_EQ(dialogs.Errors(), QStringList{QStringLiteral("Unable to write to ") + c.path + u'.'});
        EXPECT_FALSE(MainForm->isVisible());
        const QFileInfo now(c.path);
        EXPECT_EQ(now.isDir(), before.isDir());
        EXPECT_EQ(now.isSymLink(), before.isSymLink());
        EXPECT_EQ(now.isFile(), before.isFile());
    }
    // The override outlives the loop and would still point at the last case's path, so the
    // fixture's own path is restored before anything else runs.
    SetIniFileNameOverride(IniPath());
}

// ---- query files -----------------------------------------------------------------------------

class HostileQueryFiles : public QueryFixture {
protected:
    // Loads `path` through the editor's button and presses Ok (or Cancel); returns the load's time.
    qint64 LoadInEditor(const QString& path, bool ok)
    {
        // Stays -1 if the dialog never opens, so a missed load cannot be mistaken for a fast one.
        qint64 loadMs = -1;
        dialogs.AnswerFileDialog(path);
        // Runs while the dialog is open, inside the trigger() call further down. That is why it
        // may capture the parameters and loadMs by reference and why the time is ready by the
        // return.
        WhenModalOpens([&](QWidget*) {
            QElapsedTimer clock;
            clock.start();
            // The click returns only after its handler has run, so the time covers choosing the
            // file, reading it and filling the editor, but not running the query.
            QTest::mouseClick(SQLForm->LoadButton, Qt::LeftButton);
            loadMs = clock.elapsed();
            QTest::mouseClick(ok ? SQLForm->OkButton : SQLForm->CancelButton, Qt::LeftButton);
            // Posted rather than called, so the activation happens once control is back in the
            // event loop after the click. MainForm as the context object drops the call if the
            // form is gone by then.
            QTimer::singleShot(0, MainForm, [] { MainForm->activateWindow(); });
        });
        MainForm->DataMenuClick();
        FrameItem("SQLItem")->trigger();
        EXPECT_TRUE(CommandsEnd());
        return loadMs;
    }

    void LoadFiftyMegabytes(const char* what, const QByteArray& head, const QByteArray& unit);
};

TEST_F(HostileQueryFiles, AnEmptyFileLoadsAsAnEmptyTextAndRunsNothing)
{
    const QString path = dir.path() + QStringLiteral("/empty.sql");
    WriteBytes(path, QByteArray());
    // Text from before the load makes the check meaningful: an empty file has to replace it, not
    // be passed over as if nothing had been chosen.
    SQLForm->SetSQLText(QStringLiteral("SELECT 'left over'"));
    LoadInEditor(path, true);
    EXPECT_EQ(SQLForm->SQLText(), QString());
    EXPECT_EQ(SQLForm->Encoding(), QueryFile::Encoding::SystemCP);
    // Ok was pressed, yet an empty text must produce neither a result window nor a message; the
    // only dialog is the one that chose the file.
    EXPECT_TRUE(ResultWindows().isEmpty());
    EXPECT_EQ(dialogs.FileDialogs(), 1);
    EXPECT_TRUE(dialogs.Infos().isEmpty());
    EXPECT_TRUE(dialogs.Errors().isEmpty());
}

// One statement and then 50 MB of comment made of `unit`.
void HostileQueryFiles::LoadFiftyMegabytes(const char* what, const QByteArray& head, const QByteArray& unit)
{
    constexpr qsizetype kSize = 50 * 1024 * 1024;
    QByteArray file = head;
    file.reserve(kSize + 64);
    // Whole units are added until the size is reached, so the file ends less than one unit past 50
    // MB and never in the middle of one.
    while (file.size() < kSize)
        file += unit;
    // A file without any line break has a head that opened a block comment, which must be closed
    // for the statement to be valid. With line breaks, each unit is a "-- " comment that ends by
    // itself.
    if (!file.contains('\n'))
        file += " */";
    const QString path = dir.path() + QStringLiteral("/big.sql");
    WriteBytes(path, file);

    QElapsedTimer clock;
    clock.start();
    const qint64 loadMs = LoadInEditor(path, true);
    const qint64 totalMs = clock.elapsed();
    std::cout << "[          ] 50 MB query file of " << what << ": loaded in " << loadMs
              << " ms, loaded, run and shown in " << totalMs << " ms\n";

    // The editor hands its text back with CR LF. The generated files contain no CR, so this plain
    // replacement cannot double one.
    QByteArray expected = file;
    expected.replace("\n", "\r\n");
    // Compared inside EXPECT_TRUE so that a failure prints the short message instead of two texts
    // of 50 MB; other large values below are checked the same way.
    EXPECT_TRUE(Codec::ToSystemCP(SQLForm->SQLText()) == expected) << "the editor's text differs from the file";
    EXPECT_TRUE(dialogs.Infos().isEmpty()) << dialogs.Infos().join(u'|').toStdString();
    EXPECT_TRUE(dialogs.Errors().isEmpty()) << dialogs.Errors().join(u'|').toStdString();
    ASSERT_EQ(ResultWindows().size(), 1);
    // Row 0 holds the headings, so row 1 is the first data row. Its value shows that the statement
    // ran with the whole comment attached.
    EXPECT_EQ(ShownRow(Newest(), 1), QStringLiteral("head"));
}

TEST_F(HostileQueryFiles, FiftyMegabytesOfLinesLoadWholeAndRun)
{
    // LF-ended, as another system writes them.
    LoadFiftyMegabytes("many lines", "SELECT 'head' AS h -- big file\n", "-- " + QByteArray(96, 'q') + '\n');
    EXPECT_EQ(SQLForm->SQLMemo->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

TEST_F(HostileQueryFiles, FiftyMegabytesOnOneLineOfWordsLoadWholeAndRun)
{
    LoadFiftyMegabytes("one line of words", "SELECT 'head' AS h /* ", "VALUES (1, 'abc'), ");
    EXPECT_EQ(SQLForm->SQLMemo->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

TEST_F(HostileQueryFiles, FiftyMegabytesWithoutASingleBreakLoadWholeAndRun)
{
    // Like a dump's hex blob. Wrapped at word boundaries this took the editor hours.
    LoadFiftyMegabytes("one unbroken run", "SELECT 'head' AS h /* ", "0123456789ABCDEF");
    // Text without a place to break switches the editor to breaking anywhere. The two tests above,
    // whose text has spaces, keep the usual mode.
    EXPECT_EQ(SQLForm->SQLMemo->wordWrapMode(), QTextOption::WrapAnywhere);

    // The next ordinary text wraps at words again.
    const QString path = dir.path() + QStringLiteral("/small.sql");
    WriteBytes(path, "SELECT 1 AS one");
    dialogs.Clear();
    // Cancel keeps the query from running, but the loaded text stays in the form, which is what
    // the checks below rely on.
    LoadInEditor(path, false);
    EXPECT_TRUE(dialogs.All().size() == 1) << "only the file dialog";
    EXPECT_EQ(SQLForm->SQLText(), QStringLiteral("SELECT 1 AS one"));
    EXPECT_EQ(SQLForm->SQLMemo->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

// ---- names that need quoting -----------------------------------------------------------------

class HostileNames : public QueryFixture {
protected:
    void TearDown() override
    {
        // The fixture finishes first, and the databases are then dropped over a separate
        // administrative connection, so the cleanup does not depend on the state in which a test
        // left the program's own.
        QueryFixture::TearDown();
        AdminConnection admin;
        for (const QByteArray& db : fDatabases)
            admin.Exec("DROP DATABASE IF EXISTS " + Quoted(db));
    }
    void Track(const QByteArray& db) { fDatabases << db; }

private:
    QByteArrayList fDatabases;
};

TEST_F(HostileNames, QuotesSpacesCyrillicAndSixtyFourCharactersInTableAndDatabaseNames)
{
    // Each name holds back-quotes, both quotes, spaces and Cyrillic; the first of each kind is 64
    // characters long, the most the server allows.
    auto padded = [](QString name) {
        // size() counts UTF-16 units, while the server's limit counts characters. The two agree
        // here because every character used takes a single unit.
        while (name.size() < 64)
            name += QStringLiteral("Я");
        return name;
    };
    const QString dbName = padded(QStringLiteral("orv `db` 'q' \"d\" База "));
    // The short names cover other needs: "select" is a reserved word that fails unquoted, and "a
    // `` b" already holds two back-quotes, each of which must be doubled, giving four.
    const QStringList tableNames = {padded(QStringLiteral("t `x` 'y' \"z\" Таблица ")),
                                    QStringLiteral("select"), QStringLiteral("a `` b"),
                                    QStringLiteral("имя с пробелом")};
    // Padding only lengthens a name and would leave one over 64 as it is, so the exact length is
    // checked before it goes to the server.
    ASSERT_EQ(dbName.size(), 64);
    ASSERT_EQ(tableNames[0].size(), 64);
    const QByteArray db = dbName.toUtf8();
    // Registered before it is created, so the teardown removes the database even if a later step
    // stops the test; IF EXISTS there covers the case where it was never made.
    Track(db);
    {
        AdminConnection admin;
        // Clears what an interrupted earlier run may have left, which would make CREATE DATABASE
        // fail.
        admin.Exec("DROP DATABASE IF EXISTS " + Quoted(db));
        admin.Exec("CREATE DATABASE " + Quoted(db) + " CHARACTER SET utf8mb4");
        for (const QString& t : tableNames)
            admin.Exec("CREATE TABLE " + Quoted(db) + '.' + Quoted(t.toUtf8()) +
                       " (`col ``1`` 'Ж'` INT, `\"x\" y` VARCHAR(5))");
    }

    for (const bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "system code page");
        // The connection speaks the flag's character set, and the system code page holds every
        // character here, so the names show as they are either way and find their way back.
        auto shown = [](const QString& name) { return name; };
        // The second pass finds the connection of the first still open. It has to be closed so
        // that the new one is made with the other character set.
        if (FrameConnection()->Connected())
            Await(FrameConnection()->SetConnected(false));
        ConnectTo(TestServer().DB, utf8);
        // The window may still be open from the first pass, so its menu item is used only when it
        // is not showing.
        if (!TabInfoForm->isVisible())
            FrameItem("TabInfoItem")->trigger();
        EXPECT_TRUE(CommandsEnd());
        dialogs.Clear();

        // The switch: the server's list holds the name; choosing it sends USE with it quoted.
        bool opened = false;
        WhenModalOpens([&](QWidget* modal) {
            auto* form = qobject_cast<TSelectDBForm*>(modal);
            opened = form != nullptr;
            if (form) {
                // The name is searched exactly as it should appear, so a wrongly decoded character
                // gives -1 and fails the next line instead of selecting some other database.
                const int index = form->SelectDBComboBox->findText(shown(dbName), Qt::MatchExactly | Qt::MatchCaseSensitive);
                EXPECT_GE(index, 0);
                form->SelectDBComboBox->setCurrentIndex(index);
                QTest::mouseClick(form->OkButton, Qt::LeftButton);
            }
            // If another dialog came up, or Ok did not close this one, it is dismissed here.
            // Otherwise its event loop would keep the test waiting instead of letting it fail.
            if (modal->isVisible())
                static_cast<QDialog*>(modal)->reject();
        });
        MainForm->DataMenuClick();
        FrameItem("SelectDBItem")->trigger();
        EXPECT_TRUE(CommandsEnd());
        ASSERT_TRUE(opened);
        EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(u'|').toStdString();
        // The program keeps the name in the system code page whatever the flag says, while the
        // server answers in the connection's character set. Checking both shows that the USE took
        // effect on the server and not only in the program.
        EXPECT_EQ(FrameConnection()->DBName(), Codec::ToSystemCP(dbName));
        EXPECT_EQ(CurrentDatabaseOf(FrameConnection()->GetRecMySQL()), Codec::ToServer(dbName, utf8));

        // The table list, and every table described through a click.
        QStringList expectedTables;
        for (const QString& t : tableNames)
            expectedTables << shown(t);
        QStringList listed = ListTexts(TabInfoList());
        // Only copies are sorted, since the order of the list is not under test. The original
        // order is needed below, where a row number has to match the item clicked.
        QStringList sortedListed = listed, sortedExpected = expectedTables;
        sortedListed.sort();
        sortedExpected.sort();
        EXPECT_EQ(sortedListed, sortedExpected);
        for (int row = 0; row < listed.size(); ++row) {
            SCOPED_TRACE(listed[row].toStdString());
            ClickItem(TabInfoList(), row);
            const QList<QStringList> grid = GridTexts(TabInfoGrid());
            // One heading row and the table's two columns; an ASSERT because the rows are indexed
            // right after.
            ASSERT_EQ(grid.size(), 3);
            EXPECT_EQ(grid[0].value(0), QStringLiteral("Field"));
            // In the CREATE TABLE above, the doubled back-quotes stand for single ones, so the
            // column's real name is the one expected here.
            EXPECT_EQ(grid[1].value(0), shown(QStringLiteral("col `1` 'Ж'")));
            EXPECT_EQ(grid[2].value(0), shown(QStringLiteral("\"x\" y")));
            EXPECT_EQ(grid[2].value(1), QStringLiteral("varchar(5)"));
        }
        EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(u'|').toStdString();
    }
}

// ---- results ---------------------------------------------------------------------------------

class HostileResults : public QueryFixture {
protected:
    // Saves the active result window as CSV and reads the file back strictly.
    QList<QByteArrayList> SaveAndReadBack(const QString& name)
    {
        const QString path = dir.path() + u'/' + name;
        dialogs.AnswerFileDialog(path);
        QElapsedTimer clock;
        clock.start();
        MainForm->SaveAsSpeedButtonClick();
        // The file is read only after the save has ended; reading earlier could find it missing or
        // half written.
        EXPECT_TRUE(SavesEnd());
        Report(("saving " + name.toStdString()).c_str(), clock.elapsed());
        EXPECT_TRUE(dialogs.Errors().isEmpty()) << dialogs.Errors().join(u'|').toStdString();
        const std::optional<QList<QByteArrayList>> rows = StrictCsv::Read(ReadBytes(path));
        EXPECT_TRUE(rows.has_value()) << "the CSV file is malformed";
        // A malformed file gives an empty list, so the callers' ASSERT on the row count stops them
        // before they index into it.
        return rows.value_or(QList<QByteArrayList>());
    }

    // Paints the whole window once, as the screen would.
    static qint64 Paint(TChildForm* w)
    {
        QElapsedTimer clock;
        clock.start();
        // grab() renders the window into a pixmap, so the painting code runs and can be timed
        // without relying on the screen.
        const QPixmap shot = w->grab();
        EXPECT_FALSE(shot.isNull());
        return clock.elapsed();
    }
};

TEST_F(HostileResults, ASixteenMegabyteBinaryCellReachesTheGridAndTheCsv)
{
    // Zero bytes, the CSV's own special characters, a UTF-8 letter, and bytes that are no UTF-8.
    const QByteArray pattern = QByteArray::fromHex("00613B220D0AFFD09698C041");
    // The pattern is 12 bytes long, so the division gives 1,398,101 repeats and a cell of
    // 16,777,212 bytes, four short of 16 MB.
    const int repeats = 16 * 1024 * 1024 / int(pattern.size());
    const QByteArray cell = pattern.repeated(repeats);
    for (const bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "system code page");
        FrameConnection()->SetUtf8(utf8);
        dialogs.Clear();
        QElapsedTimer clock;
        clock.start();
        // The server builds the cell from 12 bytes in hexadecimal, so the statement stays short
        // and the raw bytes never pass through the query text.
        RunQuery(QStringLiteral("SELECT 'before' AS head, REPEAT(UNHEX('%1'), %2) AS blob_cell, 'after' AS tail")
                     .arg(QString::fromLatin1(pattern.toHex()))
                     .arg(repeats));
        Report("16 MB cell: query and fill", clock.elapsed());
        EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(u'|').toStdString();
        ASSERT_FALSE(ResultWindows().isEmpty());
        TChildForm* w = Newest();
        // Columns come first, then rows: three columns and one row.
        EXPECT_EQ(w->StatusText(0), QStringLiteral("3/1"));
        // Cells() numbers data rows from 0, whereas GridText() and Shown() count the heading as
        // row 0. Cell(0, 1) and GridText(1, 1) are therefore the same cell.
        EXPECT_TRUE(w->Model()->Cells().Cell(0, 1) == QByteArrayView(cell)) << "the cell's bytes changed in the grid";
        // Decoded independently of the program's own decoder.
        const QString expectedText = utf8 ? QString::fromUtf8(cell) : Codec::FromSystemCP(cell);
        EXPECT_TRUE(w->Model()->GridText(1, 1) == expectedText) << "the cell's text differs";
        // Drawn from its beginning, as much as any column can show.
        EXPECT_EQ(Shown(w, 1, 1), expectedText.left(ResultGridModel::kShownChars));
        EXPECT_EQ(Shown(w, 1, 0), QStringLiteral("before"));
        EXPECT_EQ(Shown(w, 1, 2), QStringLiteral("after"));
        Report("16 MB cell: painting the window", Paint(w));

        const QList<QByteArrayList> rows = SaveAndReadBack(QStringLiteral("blob.csv"));
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0], QByteArrayList({"head", "blob_cell", "tail"}));
        // The cell is full of separators, quotes and line breaks; three fields in a single row
        // show that they were quoted and split nothing.
        ASSERT_EQ(rows[1].size(), 3);
        // Written as shown: the exact bytes in the system code page, the shown text's bytes for UTF-8.
        const QByteArray expectedCsv = utf8 ? Codec::ToSystemCP(expectedText) : cell;
        EXPECT_TRUE(rows[1][1] == expectedCsv) << "sizes " << rows[1][1].size() << " and " << expectedCsv.size();
        EXPECT_EQ(rows[1][2], QByteArray("after"));
        // Closes this pass's window, so that the next pass looks at its own result.
        w->close();
    }
}

TEST_F(HostileResults, AThousandColumnResultPlacesEveryCell)
{
    constexpr int kColumns = 1000;
    QStringList items;
    // arg() fills both places of %1, so the number in the formula and the one in the heading
    // agree. Every cell gets a value of its own: row 3, column 999 holds 3 * 10000 + 999 = 30999.
    for (int c = 0; c < kColumns; ++c)
        items << QStringLiteral("seq * 10000 + %1 AS c%1").arg(c);
    RunQuery(QStringLiteral("SELECT ") + items.join(QStringLiteral(", ")) + QStringLiteral(" FROM seq_1_to_3"));
    EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(u'|').toStdString();
    ASSERT_EQ(ResultWindows().size(), 1);
    TChildForm* w = Newest();
    EXPECT_EQ(w->StatusText(0), QStringLiteral("1000/3"));
    EXPECT_EQ(w->Model()->PlacedRows(), 3);
    ASSERT_EQ(w->StringGrid->model()->columnCount(), kColumns);
    // ASSERT stops at the first misplaced cell, which would otherwise be followed by up to
    // thousands of similar failures.
    for (int c = 0; c < kColumns; ++c) {
        ASSERT_EQ(Shown(w, 0, c), QStringLiteral("c%1").arg(c));
        for (int r = 1; r <= 3; ++r)
            ASSERT_EQ(Shown(w, r, c), QString::number(r * 10000 + c)) << "row " << r << " column " << c;
    }
    Paint(w);

    const QList<QByteArrayList> rows = SaveAndReadBack(QStringLiteral("wide.csv"));
    ASSERT_EQ(rows.size(), 4);
    for (const QByteArrayList& row : rows)
        EXPECT_EQ(row.size(), kColumns);
    EXPECT_EQ(rows[0][999], QByteArray("c999"));
    EXPECT_EQ(rows[3][999], QByteArray("30999"));
}

TEST_F(HostileResults, AMegabyteOfTextInOneCellShowsAndRoundTripsThroughTheCsv)
{
    // Cyrillic, the separator, quotes and line breaks, over and over.
    const QString unit = QStringLiteral("Жж x;\"q\"\r\n");
    // The unit has 10 characters but takes 12 bytes in UTF-8, since the two Cyrillic letters need
    // two each. That makes 87,381 repeats, 1,048,572 bytes and 873,810 characters.
    const int repeats = 1024 * 1024 / int(unit.toUtf8().size());
    const QString text = unit.repeated(repeats);
    // The line breaks go into the literal as the escapes \r and \n, which the server turns back
    // into the real characters before it repeats the unit.
    RunQuery(QStringLiteral("SELECT REPEAT('%1', %2) AS big, 'z' AS small")
                 .arg(QString(unit).replace(u'\'', QStringLiteral("''"))
                          .replace(u'\r', QStringLiteral("\\r"))
                          .replace(u'\n', QStringLiteral("\\n")))
                 .arg(repeats));
    EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(u'|').toStdString();
    ASSERT_EQ(ResultWindows().size(), 1);
    TChildForm* w = Newest();
    EXPECT_TRUE(w->Model()->GridText(1, 0) == text) << "the cell's text differs";
    EXPECT_EQ(Shown(w, 1, 0), text.left(ResultGridModel::kShownChars));
    EXPECT_EQ(Shown(w, 1, 1), QStringLiteral("z"));
    Report("1 MB cell: painting the window", Paint(w));

    const QList<QByteArrayList> rows = SaveAndReadBack(QStringLiteral("big-text.csv"));
    ASSERT_EQ(rows.size(), 2);
    ASSERT_EQ(rows[1].size(), 2);
    // The file is in the system code page, so the field is decoded before it is compared with the
    // original text.
    EXPECT_EQ(Codec::FromSystemCP(rows[1][0]), text);
    EXPECT_EQ(rows[1][1], QByteArray("z"));
}


// Works on the model alone, with no server, window or fixture.
TEST(ResultGridLongCells, ALongCellIsDrawnFromItsFirstCharactersAndNeverHalfACharacter)
{
    const qsizetype n = ResultGridModel::kShownChars;
    const QString smile = QStringLiteral("\U0001F600"); // two UTF-16 units
    // With n as the limit, a pair after n - 1 letters would take units n - 1 and n, so it is
    // dropped whole and n - 1 letters remain. After n - 2 letters it takes the last two places and
    // is kept.
    struct Case {
        const char* what;
        QString text;
        QString shown;
    } cases[] = {
        {"exactly the limit", QString(n, u'a'), QString(n, u'a')},
        {"one past it", QString(n + 1, u'b'), QString(n, u'b')},
        {"a pair across the limit", QString(n - 1, u'c') + smile + QStringLiteral("tail"), QString(n - 1, u'c')},
        {"a pair just inside", QString(n - 2, u'd') + smile + QStringLiteral("tail"), QString(n - 2, u'd') + smile},
        {"Cyrillic past the byte cut", QStringLiteral("Ж").repeated(3 * n), QStringLiteral("Ж").repeated(n)},
        {"short", QStringLiteral("short"), QStringLiteral("short")},
    };
    for (const bool utf8 : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (utf8 ? " (UTF-8)" : " (system code page)"));
            const QByteArray bytes = utf8 ? c.text.toUtf8() : Codec::ToSystemCP(c.text);
            // The system code page cannot hold every character, so the expected whole text is
            // decoded from the bytes actually stored and not taken from the case.
            const QString whole = utf8 ? c.text : Codec::FromSystemCP(bytes);
            // One byte per character in the system code page: the pair became a single "?".
            const QString shown = utf8 ? c.shown : whole.left(n);
            ResultGridModel model;
            model.Reset(1, 1, utf8);
            // The view does not own its bytes; they are declared before the model and so outlive
            // it.
            const QByteArrayView cell(bytes);
            model.Cells().PutRow(0, &cell);
            EXPECT_TRUE(model.GridText(1, 0) == whole);
            // The item model has no heading row, so index(0, 0) is the cell that GridText() calls
            // (1, 0). data() gives the shortened text, GridText() the whole.
            const QString drawn = model.data(model.index(0, 0)).toString();
            // On failure only the length and the last UTF-16 unit are printed. An ending of d83d
            // would be the first half of the split pair.
            EXPECT_TRUE(drawn == shown) << "drawn " << drawn.size() << " characters, ending in U+"
                                        << std::hex << (drawn.isEmpty() ? 0 : int(drawn.back().unicode()));
        }
    }
}
