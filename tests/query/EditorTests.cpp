// The SQL editor dialog: its shape, its keys, and query files in every encoding it reads.
#include "support/ProgramFixture.h"
#include "support/TestFiles.h"
#include "ui/MainUnit.h"
#include "ui/SQLFormUnit.h"
#include "platform/Codec.h"
#include "platform/Errors.h"
#include "platform/QueryFile.h"
#include "ui/SqlHighlighter.h"
#include <QTextBlock>
#include <QTextLayout>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextCursor>
#include <QFile>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Writes each UTF-16 code unit as two bytes, high byte first for big-endian, and adds no byte
// order mark, so callers prepend `FF FE` or `FE FF` themselves. A character outside the BMP is two
// units: 😀 (U+1F600) is D83D DE00 and comes out little-endian as 3D D8 00 DE.
QByteArray Utf16(const QString& text, bool bigEndian)
{
    QByteArray out;
    for (QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out.append(bigEndian ? hi : lo);
        out.append(bigEndian ? lo : hi);
    }
    return out;
}

// U+FFFD, expected in the shown text once for each undecodable piece: the odd last byte of a
// UTF-16 file, or an invalid UTF-8 byte.
const QString R = QString(QChar::ReplacementCharacter);

} // namespace

class Editor : public ProgramFixture {
protected:
    // The form must be on screen before the tests send it clicks and keys. A failed ASSERT here
    // skips the test body, but TearDown still runs.
    void SetUp() override
    {
        ProgramFixture::SetUp();
        SQLForm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(SQLForm));
    }
    // Hides the form before the base class tears the program down. The null check matters because
    // TearDown also runs after a SetUp that failed part way.
    void TearDown() override
    {
        if (SQLForm)
            SQLForm->hide();
        ProgramFixture::TearDown();
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    // The answer has to be queued before the click, because the click runs the button's handler,
    // file dialog included, before it returns. An empty path plays a cancelled dialog.
    void Load(const QString& path)
    {
        dialogs.AnswerFileDialog(path);
        QTest::mouseClick(SQLForm->LoadButton, Qt::LeftButton);
    }
    void Save(const QString& path)
    {
        dialogs.AnswerFileDialog(path);
        QTest::mouseClick(SQLForm->SaveButton, Qt::LeftButton);
    }
    // The memo's characters as they stand, "\n" between its lines.
    QString Shown() const
    {
        // Raw text is needed here: `toPlainText()` would turn a no-break space into a plain space
        // and U+2028 into a line break, hiding the differences these tests look for. In raw text
        // the blocks are parted by U+2029, which is the one character replaced.
        return SQLForm->SQLMemo->document()->toRawText().replace(QChar(QChar::ParagraphSeparator), u'\n');
    }
};

TEST_F(Editor, DialogShape)
{
    SQLForm->hide();
    EXPECT_EQ(SQLForm->windowTitle(), QStringLiteral("SQL запрос"));
    EXPECT_EQ(SQLForm->size(), QSize(624, 441));
    EXPECT_TRUE(SQLForm->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(SQLForm->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(SQLForm->font().pixelSize(), 12);
    EXPECT_EQ(SQLForm->SQLEditPanel->geometry(), QRect(8, 8, 609, 369));
    QPlainTextEdit* memo = SQLForm->SQLMemo;
    EXPECT_EQ(memo->parentWidget(), SQLForm->SQLEditPanel);
    // The memo fills the panel inside its frame, so its expected rectangle follows from the panel
    // and not from fixed numbers.
    EXPECT_EQ(memo->geometry(), SQLForm->SQLEditPanel->contentsRect());
    EXPECT_EQ(memo->font().pixelSize(), 13);
    EXPECT_EQ(memo->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_TRUE(memo->tabChangesFocus());
    // One row of expectations per button; `name` is both the expected object name and the label
    // printed when a check fails.
    struct Button {
        QPushButton* button;
        const char* name;
        QString text;
        QRect place;
        bool isDefault;
    };
    for (const Button& b : {Button{SQLForm->OkButton, "OkButton", QStringLiteral("Ok"), QRect(401, 400, 97, 25), true},
                            Button{SQLForm->CancelButton, "CancelButton", QStringLiteral("Cancel"), QRect(504, 400, 97, 25), false},
                            Button{SQLForm->LoadButton, "LoadButton", QStringLiteral("Загрузить..."), QRect(24, 400, 97, 25), false},
                            Button{SQLForm->SaveButton, "SaveButton", QStringLiteral("Сохранить..."), QRect(127, 400, 97, 25), false}}) {
        EXPECT_EQ(b.button->objectName(), QString::fromLatin1(b.name));
        EXPECT_EQ(b.button->text(), b.text) << b.name;
        EXPECT_EQ(b.button->geometry(), b.place) << b.name;
        EXPECT_EQ(b.button->isDefault(), b.isDefault) << b.name;
    }
    const FileDialogOptions& open = SQLForm->OpenDialog;
    EXPECT_EQ(open.Title, QStringLiteral("Открыть запрос"));
    EXPECT_EQ(open.Filter, QStringLiteral("Файлы запросов|*.sql"));
    EXPECT_EQ(open.DefaultExt, QStringLiteral("sql"));
    // Opening never asks about overwriting, while the save dialog below must, since a save
    // replaces an existing file.
    EXPECT_FALSE(open.OverwritePrompt);
    const FileDialogOptions& save = SQLForm->SaveDialog;
    EXPECT_EQ(save.Title, QStringLiteral("Сохранить запрос"));
    EXPECT_EQ(save.Filter, QStringLiteral("Файлы запросов|*.sql"));
    EXPECT_EQ(save.DefaultExt, QStringLiteral("sql"));
    EXPECT_TRUE(save.OverwritePrompt);
}

TEST_F(Editor, ExecuteFocusesMemoAndCancelKeepsText)
{
    // SetUp left the form shown; Execute opens it itself as a modal dialog, so the test starts
    // from a hidden one.
    SQLForm->hide();
    SQLForm->SQLMemo->clear();
    bool focused = false;
    // The handler is registered before Execute because Execute does not return until the dialog
    // closes. The handler runs while the dialog is open and ends by pressing Cancel, which is what
    // lets Execute return false.
    WhenModalOpens([&focused](QWidget* modal) {
        EXPECT_EQ(modal, SQLForm);
        EXPECT_TRUE(QTest::qWaitForWindowActive(modal));
        focused = SQLForm->focusWidget() == SQLForm->SQLMemo;
        QTest::keyClicks(SQLForm->SQLMemo, QStringLiteral("SELECT 1"));
        QTest::keyClick(SQLForm->SQLMemo, Qt::Key_Return);
        QTest::keyClicks(SQLForm->SQLMemo, QStringLiteral("FROM t"));
        // Tab leaves the memo instead of typing a tab character, and walks the buttons in order.
        QStringList order;
        // Each Tab goes to the widget that has the focus at that moment, so four presses starting
        // in the memo record the four buttons in turn. A lost focus is recorded as "(none)" and
        // shows up in the comparison below.
        for (int i = 0; i < 4; ++i) {
            QWidget* from = SQLForm->focusWidget();
            ASSERT_NE(from, nullptr);
            QTest::keyClick(from, Qt::Key_Tab);
            order << (SQLForm->focusWidget() ? SQLForm->focusWidget()->objectName() : QStringLiteral("(none)"));
        }
        EXPECT_EQ(order, QStringList({QStringLiteral("OkButton"), QStringLiteral("CancelButton"),
                                      QStringLiteral("LoadButton"), QStringLiteral("SaveButton")}));
        QTest::mouseClick(SQLForm->CancelButton, Qt::LeftButton);
    });
    EXPECT_FALSE(SQLForm->Execute());
    EXPECT_TRUE(focused);

    // The text is still there the next time, and OK hands it over with CR LF between lines.
    QString seen;
    // `seen` is taken before OK is pressed, so it proves that the cancelled text was still there
    // on reopening. Space presses the focused button as a user would from the keyboard.
    WhenModalOpens([&seen](QWidget*) {
        seen = SQLForm->SQLMemo->toPlainText();
        QTest::keyClick(SQLForm->OkButton, Qt::Key_Space);
    });
    EXPECT_TRUE(SQLForm->Execute());
    EXPECT_EQ(seen, QStringLiteral("SELECT 1\nFROM t"));
    EXPECT_EQ(SQLForm->SQLText(), QStringLiteral("SELECT 1\r\nFROM t"));
}

// OK is the dialog's default button, so a Return that the memo did not consume would press it.
// Here the memo takes the key and the form stays visible; the handler then closes it with
// `reject()`, and the new line is still in the text as "a\r\n".
TEST_F(Editor, ReturnInMemoDoesNotCloseTheDialog)
{
    SQLForm->hide();
    SQLForm->SQLMemo->setPlainText(QStringLiteral("a"));
    WhenModalOpens([](QWidget*) {
        SQLForm->SQLMemo->moveCursor(QTextCursor::End);
        QTest::keyClick(SQLForm->SQLMemo, Qt::Key_Return);
        EXPECT_TRUE(SQLForm->isVisible());
        SQLForm->reject();
    });
    EXPECT_FALSE(SQLForm->Execute());
    EXPECT_EQ(SQLForm->SQLText(), QStringLiteral("a\r\n"));
}

// ---- query files -----------------------------------------------------------------------------

struct FileCase {
    // Also the suffix of the generated test's name, so it must be unique in the list and made of
    // letters, digits and underscores.
    const char* name;
    // The bytes on disk. Cases containing a zero byte give an explicit length, as in
    // `QByteArray("\xFF\xFE" "A\0B", 5)`, because a bare literal would end at the zero.
    QByteArray file;
    QString shown;   // the memo's lines, "\n" between them
    QByteArray saved; // what a save right after the load writes
};

class QueryFiles : public Editor, public ::testing::WithParamInterface<FileCase> {};

// The memo starts with other text so that a load that adds instead of replacing is caught, and the
// save goes to a second file so that the input cannot pass for the output. The save names no
// encoding: it has to use the one found by the load.
TEST_P(QueryFiles, LoadShowsTextAndSaveWritesItBack)
{
    const FileCase& c = GetParam();
    SQLForm->SQLMemo->setPlainText(QStringLiteral("previous text"));
    const QString in = Path(QStringLiteral("in.sql"));
    const QString out = Path(QStringLiteral("out.sql"));
    WriteBytes(in, c.file);
    Load(in);
    EXPECT_TRUE(dialogs.Errors().isEmpty()) << dialogs.Errors().join(u'|').toStdString();
    EXPECT_EQ(Shown(), c.shown);
    // The command takes the text with CR LF between lines.
    EXPECT_EQ(SQLForm->SQLText(), QString(c.shown).replace(u'\n', QStringLiteral("\r\n")));
    Save(out);
    EXPECT_TRUE(dialogs.Errors().isEmpty()) << dialogs.Errors().join(u'|').toStdString();
    EXPECT_EQ(ReadAll(out), c.saved);
}

// CR LF counts as one break but LF CR as two: "a\r\n\r\nb\n\rc" shows as a, empty, b, empty, c,
// and is saved with CR LF throughout. Undecodable input is not restored: the lone byte B after "A"
// in UTF-16 becomes U+FFFD and is saved as FD FF. In Windows-1251 the unassigned byte 98 maps to
// U+0098 and back, which is what keeps unmarked UTF-8 intact. Some literals are split, as in
// `"\xBF" "A"`, because a hex escape would otherwise swallow a following letter A to F.
INSTANTIATE_TEST_SUITE_P(
    Encodings, QueryFiles,
    ::testing::Values(
        FileCase{"utf8_mark", "\xEF\xBB\xBFSELECT '\xD0\x9F\xD1\x80\xD0\xB8'\r\nFROM t", u"SELECT 'При'\nFROM t"_qs,
                 "\xEF\xBB\xBFSELECT '\xD0\x9F\xD1\x80\xD0\xB8'\r\nFROM t"},
        FileCase{"utf16le_mark", "\xFF\xFE" + Utf16(u"SELECT 'Ж😀'\r\nFROM t\r\n"_qs, false), u"SELECT 'Ж😀'\nFROM t\n"_qs,
                 "\xFF\xFE" + Utf16(u"SELECT 'Ж😀'\r\nFROM t\r\n"_qs, false)},
        FileCase{"utf16be_mark", "\xFE\xFF" + Utf16(u"SELECT 'Ж'\nFROM t"_qs, true), u"SELECT 'Ж'\nFROM t"_qs,
                 "\xFE\xFF" + Utf16(u"SELECT 'Ж'\r\nFROM t"_qs, true)},
        // Without a mark: Windows-1251, tab and no-break space kept as they are.
        FileCase{"cp1251", "SELECT '\xCF\xF0\xE8'\t\xA0x\r\nFROM t", u"SELECT 'При'\t\u00A0x\nFROM t"_qs,
                 "SELECT '\xCF\xF0\xE8'\t\xA0x\r\nFROM t"},
        // UTF-8 without a mark reads as Windows-1251 and goes back byte for byte.
        FileCase{"utf8_without_mark", "SELECT '\xD0\x9F\xD1\x80\xD0\x98\x98'", u"SELECT 'Р\u045FС\u0402Р\u0098\u0098'"_qs,
                 "SELECT '\xD0\x9F\xD1\x80\xD0\x98\x98'"},
        FileCase{"lf_lines", "a\nb\nc", u"a\nb\nc"_qs, "a\r\nb\r\nc"},
        FileCase{"cr_lines", "a\rb\r", u"a\nb\n"_qs, "a\r\nb\r\n"},
        FileCase{"mixed_breaks", "a\r\n\r\nb\n\rc", u"a\n\nb\n\nc"_qs, "a\r\n\r\nb\r\n\r\nc"},
        FileCase{"single_line", "SELECT 1", u"SELECT 1"_qs, "SELECT 1"},
        FileCase{"odd_utf16le", QByteArray("\xFF\xFE" "A\0B", 5), "A" + R, QByteArray("\xFF\xFE" "A\0\xFD\xFF", 6)},
        FileCase{"odd_utf16be", QByteArray("\xFE\xFF\0A\x42", 5), "A" + R, QByteArray("\xFE\xFF\0A\xFF\xFD", 6)},
        FileCase{"invalid_utf8_after_mark", "\xEF\xBB\xBF" "A\xFF\xC3" "B", "A" + R + R + "B",
                 "\xEF\xBB\xBF" "A\xEF\xBF\xBD\xEF\xBF\xBD" "B"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Editor, BeforeAnyLoadSaveUsesSystemCodePageWithoutMark)
{
    SQLForm->SQLMemo->setPlainText(u"SELECT 'Привет €✓'\nFROM t"_qs);
    const QString out = Path(QStringLiteral("new.sql"));
    Save(out);
    // Windows-1251 has the euro sign, at byte 88, but no check mark, which becomes "?".
    EXPECT_EQ(ReadAll(out), QByteArray("SELECT '\xCF\xF0\xE8\xE2\xE5\xF2 \x88?'\r\nFROM t"));
    // The save dialog is the sole dialog recorded, so the character lost to "?" raises no message.
    ASSERT_EQ(dialogs.All().size(), 1u);
    EXPECT_EQ(dialogs.All()[0].kind, RecordingDialogs::Kind::SaveFile);
    EXPECT_EQ(dialogs.All()[0].text, QStringLiteral("Сохранить запрос"));
}

// The save stops before asking for a file name, so the answer queued by `Save` is never used and
// no file appears.
TEST_F(Editor, EmptyMemoSavesNothingWithoutDialog)
{
    SQLForm->SQLMemo->clear();
    Save(Path(QStringLiteral("never.sql")));
    EXPECT_EQ(dialogs.FileDialogs(), 0);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("never.sql"))));
}

// The counterpart of the empty memo: a single line break is text, so it does get a dialog and a
// file of two bytes.
TEST_F(Editor, LineBreakAloneIsSaved)
{
    SQLForm->SQLMemo->setPlainText(QStringLiteral("\n"));
    const QString out = Path(QStringLiteral("break.sql"));
    Save(out);
    EXPECT_EQ(ReadAll(out), QByteArray("\r\n"));
}

TEST_F(Editor, SaveReplacesAnExistingFile)
{
    const QString out = Path(QStringLiteral("old.sql"));
    // The old content is far longer than the new 8 bytes, so any tail left over from it would show
    // in the comparison.
    WriteBytes(out, QByteArray(1000, 'o'));
    SQLForm->SQLMemo->setPlainText(QStringLiteral("SELECT 2"));
    Save(out);
    EXPECT_EQ(ReadAll(out), QByteArray("SELECT 2"));
}

TEST_F(Editor, EncodingOfLastSuccessfulLoadIsKept)
{
    const QString utf8 = Path(QStringLiteral("u.sql"));
    WriteBytes(utf8, "\xEF\xBB\xBFSELECT 1");
    Load(utf8);
    ASSERT_EQ(Shown(), QStringLiteral("SELECT 1"));

    // A failed load empties the memo and names the file by its full path.
    const QString missing = QStringLiteral("no-such-folder/missing.sql");
    Load(missing);
    EXPECT_EQ(Shown(), QString());
    ASSERT_EQ(dialogs.Errors().size(), 1);
    EXPECT_EQ(dialogs.Errors()[0], QStringLiteral("Cannot open file \"") + QDir::current().absoluteFilePath(missing) +
                                       QStringLiteral("\". No such file or directory."));

    // Typed text is saved in the encoding of the last load that worked, with its mark.
    SQLForm->SQLMemo->setPlainText(u"SELECT 'Ж'"_qs);
    const QString out = Path(QStringLiteral("typed.sql"));
    Save(out);
    EXPECT_EQ(ReadAll(out), QByteArray("\xEF\xBB\xBFSELECT '\xD0\x96'"));

    // A later load switches the encoding for later saves.
    const QString be = Path(QStringLiteral("be.sql"));
    WriteBytes(be, "\xFE\xFF" + Utf16(QStringLiteral("x"), true));
    Load(be);
    // Setting new text does not reset the encoding, so "yz" is written as FE FF 00 79 00 7A over
    // the earlier UTF-8 file.
    SQLForm->SQLMemo->setPlainText(QStringLiteral("yz"));
    Save(out);
    EXPECT_EQ(ReadAll(out), "\xFE\xFF" + Utf16(QStringLiteral("yz"), true));
}

// The check covers the message up to the quoted path and leaves the reason after it open.
TEST_F(Editor, LoadingAFolderFailsAndEmptiesMemo)
{
    SQLForm->SQLMemo->setPlainText(QStringLiteral("keep?"));
    Load(dir.path());
    EXPECT_EQ(Shown(), QString());
    ASSERT_EQ(dialogs.Errors().size(), 1);
    EXPECT_TRUE(dialogs.Errors()[0].startsWith(QStringLiteral("Cannot open file \"") + dir.path() + u'"'))
        << dialogs.Errors()[0].toStdString();
}

// Cancelling differs from a failed load: the dialog was shown once, but the memo is not emptied.
TEST_F(Editor, CancelledOpenDialogKeepsMemo)
{
    SQLForm->SQLMemo->setPlainText(QStringLiteral("kept"));
    Load(QString());
    EXPECT_EQ(Shown(), QStringLiteral("kept"));
    EXPECT_EQ(dialogs.FileDialogs(), 1);
    EXPECT_EQ(dialogs.All()[0].text, QStringLiteral("Открыть запрос"));
}

struct SaveFailure {
    const char* name;
    QString path; // relative to the test's folder unless absolute
    // `%PATH%` stands for the full path, which is known only at run time because the test's folder
    // is temporary; a message without it is compared as it is.
    QString message;
};

class QueryFileSaveFailures : public Editor, public ::testing::WithParamInterface<SaveFailure> {};

// Unlike a failed load, a failed save must leave the memo alone, since it may hold the user's only
// copy of the text.
TEST_P(QueryFileSaveFailures, ReportedAndMemoKept)
{
    const SaveFailure& f = GetParam();
    const QString path = f.path.startsWith(u'/') ? f.path : Path(f.path);
    SQLForm->SQLMemo->setPlainText(QStringLiteral("SELECT 3"));
    Save(path);
    EXPECT_EQ(Shown(), QStringLiteral("SELECT 3"));
    ASSERT_EQ(dialogs.Errors().size(), 1);
    EXPECT_EQ(dialogs.Errors()[0], QString(f.message).replace(QStringLiteral("%PATH%"), path));
}

// The two cases fail at different stages: the missing folder when the file is created, and
// `/dev/full` later, because that device opens normally and then refuses every write for lack of
// space.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryFileSaveFailures,
    ::testing::Values(SaveFailure{"missing_folder", QStringLiteral("missing/q.sql"),
                                  QStringLiteral("Cannot create file \"%PATH%\". No such file or directory.")},
                      // A write that fails must not pass for a save.
                      SaveFailure{"disk_full", QStringLiteral("/dev/full"), QStringLiteral("Disk full.")}),
    [](const auto& p) { return std::string(p.param.name); });

// A file's own U+2028, U+2029, U+FDD0 and U+FDD1 are characters of its text, not line breaks:
// the memo shows one line, and the text sent and saved is the file's, character for character;
// only CR LF, CR and LF are the line breaks, and become CR LF. Typed text around them is kept.
TEST_F(Editor, ALoadedFilesOwnSeparatorCharactersAreKept)
{
    // The text also carries U+F8F0 and U+F8F1 next to each other and repeated; they must come back
    // unchanged and in the same order, like the separators.
    const QString own = u"SELECT 'a\u2028b\u2029c\uFDD0d\uFDD1e\uF8F0\uF8F1\uF8F0f' AS x"_qs;
    const QString path = Path(QStringLiteral("sep.sql"));
    WriteBytes(path, "\xEF\xBB\xBF" + (own + u"\nFROM t\r-- end"_qs).toUtf8());
    Load(path);
    ASSERT_TRUE(dialogs.Errors().isEmpty()) << dialogs.Errors().join(u'|').toStdString();
    // Three blocks come from the two real breaks, the LF before FROM and the CR before the
    // comment; none of the separator characters may add another.
    EXPECT_EQ(SQLForm->SQLMemo->document()->blockCount(), 3);
    const QString expected = own + u"\r\nFROM t\r\n-- end"_qs;
    EXPECT_EQ(SQLForm->SQLText(), expected);

    const QString out = Path(QStringLiteral("sep-out.sql"));
    Save(out);
    EXPECT_EQ(ReadAll(out), "\xEF\xBB\xBF" + expected.toUtf8());

    // An edit elsewhere keeps them too, and a typed Shift+Return is still a line break.
    QTextCursor cursor(SQLForm->SQLMemo->document());
    cursor.movePosition(QTextCursor::End);
    SQLForm->SQLMemo->setTextCursor(cursor);
    SQLForm->SQLMemo->setFocus();
    // Qt inserts U+2028 for Shift+Return, the same character the file holds as text. The typed one
    // must be sent as CR LF while the loaded one stays U+2028, so the two have to be told apart.
    QTest::keyClick(SQLForm->SQLMemo, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(SQLForm->SQLMemo, QStringLiteral("!"));
    EXPECT_EQ(SQLForm->SQLText(), expected + u"\r\n!"_qs);
}

// Above 64 MiB a query file is refused before it is read, with the editor's capacity error naming
// the file; the memo is left empty, as after any failed load.
TEST_F(Editor, AFileAboveTheEditorsCapacityIsRefusedUnread)
{
    const QString path = Path(QStringLiteral("huge.sql"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte above the limit of 67,108,864, so the boundary itself is what is tested.
        ASSERT_TRUE(f.resize(64LL * 1024 * 1024 + 1)); // sparse: costs no disk
    }
    const QString atLimit = Path(QStringLiteral("limit.sql"));
    {
        // The inner block closes the file at its end, which flushes the buffered nine bytes to
        // disk before the editor loads them.
        QFile f(atLimit);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write("SELECT 1 "), 9);
    }
    SQLForm->SQLMemo->setPlainText(QStringLiteral("before"));
    QElapsedTimer clock;
    clock.start();
    Load(path);
    // A time bound stands in for "unread", as the test cannot watch the file being read.
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(Shown(), QString());
    EXPECT_EQ(dialogs.Errors(), QStringList{u"Файл "_qs + path +
                                            u" слишком велик для редактора запросов: больше 64 МБ."_qs});
    // Clears the expected error, so that the check after the next load sees only that load's
    // errors. The small file then shows that the editor still loads after a refusal.
    dialogs.Clear();
    Load(atLimit);
    EXPECT_TRUE(dialogs.Errors().isEmpty());
    EXPECT_EQ(Shown(), QStringLiteral("SELECT 1 "));
}

// Saving over an existing file replaces it whole or not at all: in a child process whose file
// size limit stands in for a full disk, the save fails, is reported, and the old file is intact.
// A save that works keeps the old file's permissions.
TEST_F(Editor, AFailedSaveLeavesTheExistingFileAsItWas)
{
    const QString path = Path(QStringLiteral("keep.sql"));
    const QByteArray before(20000, 'k');
    WriteBytes(path, before);
    // Sets the permissions explicitly so that the last check does not depend on the umask of the
    // test run.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    SQLForm->SQLMemo->setPlainText(QStringLiteral("SELECT '") + QString(30000, u'x') + QStringLiteral("'"));

    // The child reports through its exit code, as its memory is not shared with the test: 3 is the
    // expected "Disk full" error, 4 another EError, and 0 a save that claimed to succeed. It calls
    // `QueryFile::Save` directly, so no dialog is involved.
    const int code = ExitCodeUnderFileSizeLimit([&] {
        try {
            QueryFile::Save(path, SQLForm->SQLText(), QueryFile::Encoding::SystemCP);
        } catch (const EError& e) {
            return e.Message() == QStringLiteral("Disk full") ? 3 : 4;
        }
        return 0;
    });
    EXPECT_EQ(code, 3) << "the failed save was not reported as an I/O error";
    EXPECT_EQ(ReadAll(path), before);
    // Hidden files are listed too, so a temporary file left behind by the failed save would be
    // found.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keep.sql")});

    // The same text saved in the parent, where the size limit does not apply. Nothing was loaded
    // in this test, so the system code page is expected.
    Save(path);
    EXPECT_TRUE(dialogs.Errors().isEmpty());
    EXPECT_EQ(ReadAll(path), Codec::ToSystemCP(SQLForm->SQLText()));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits of `st_mode` and keeps the permission bits, including
    // set-user-ID, set-group-ID and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Keywords, strings, numbers and comments are coloured; the text, its font and what is sent
// stay exactly as they were.
TEST_F(Editor, SyntaxIsColouredAndTheTextIsUntouched)
{
    // The pieces are chosen to mislead a simple matcher: a doubled quote and "--" inside a string,
    // a digit inside a name, a comment running over a line break, and a keyword as a quoted name.
    const QString sql = QStringLiteral("select 'it''s -- no' AS t1, 42, x -- note\r\n/* two\r\nlines */ FROM `select`");
    SQLForm->SetSQLText(sql);
    EXPECT_EQ(SQLForm->SQLText(), sql);
    QTextDocument* doc = SQLForm->SQLMemo->document();
    // The colour drawn at a position of the text.
    auto colourAt = [doc](int position) {
        // Format ranges count from the start of their block, while `position` counts from the
        // start of the document, hence the subtraction. An invalid colour means that no range
        // covers the position, so the character is plain.
        const QTextBlock block = doc->findBlock(position);
        for (const QTextLayout::FormatRange& r : block.layout()->formats())
            if (position - block.position() >= r.start && position - block.position() < r.start + r.length)
                return r.format.foreground().color();
        return QColor();
    };
    // Positions are looked up in the memo's text and not in `sql`: there a line break is one
    // character, as in the document, while the CR LF in `sql` would shift everything after the
    // first line by one.
    const QString shown = doc->toPlainText();
    auto at = [&shown](const char* piece) { return int(shown.indexOf(QString::fromLatin1(piece))); };
    const QColor keyword = SqlHighlighter::ColourOf(SqlHighlighter::Kind::Keyword);
    const QColor string = SqlHighlighter::ColourOf(SqlHighlighter::Kind::String);
    const QColor number = SqlHighlighter::ColourOf(SqlHighlighter::Kind::Number);
    const QColor comment = SqlHighlighter::ColourOf(SqlHighlighter::Kind::Comment);
    EXPECT_EQ(colourAt(at("select")), keyword);
    EXPECT_EQ(colourAt(at("AS")), keyword);
    EXPECT_EQ(colourAt(at("FROM")), keyword);
    EXPECT_EQ(colourAt(at("it''s")), string);
    // The search finds the first "-- no", at position 14, inside the string that runs from 7 to
    // 19, and not the start of the real comment "-- note".
    EXPECT_EQ(colourAt(at("-- no")), string);
    EXPECT_EQ(colourAt(at("42")), number);
    EXPECT_EQ(colourAt(at("t1") + 1), QColor()) << "the 1 of a name is no number";
    EXPECT_EQ(colourAt(at("x --")), QColor());
    EXPECT_EQ(colourAt(at("note")), comment);
    EXPECT_EQ(colourAt(at("lines")), comment) << "a comment goes on over lines";
    // The `+ 1` steps over the backquote to the first letter of the name.
    EXPECT_EQ(colourAt(at("`select`") + 1), QColor()) << "a quoted name is no keyword";
    // Colours only: the characters' font is the memo's.
    EXPECT_EQ(SQLForm->SQLMemo->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(SQLForm->SQLMemo->font().pixelSize(), 13);
}
