// The SQL editor dialog: its shape, its keys, and query files in every encoding it reads.
#include "support/ProgramFixture.h"
#include "ui/MainUnit.h"
#include "ui/SQLFormUnit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTest>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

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

const QString R = QString(QChar::ReplacementCharacter);

} // namespace

class Editor : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        SQLForm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(SQLForm));
    }
    void TearDown() override
    {
        if (SQLForm)
            SQLForm->hide();
        ProgramFixture::TearDown();
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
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
    EXPECT_EQ(memo->geometry(), SQLForm->SQLEditPanel->contentsRect());
    EXPECT_EQ(memo->font().pixelSize(), 13);
    EXPECT_EQ(memo->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_TRUE(memo->tabChangesFocus());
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
    EXPECT_FALSE(open.OverwritePrompt);
    const FileDialogOptions& save = SQLForm->SaveDialog;
    EXPECT_EQ(save.Title, QStringLiteral("Сохранить запрос"));
    EXPECT_EQ(save.Filter, QStringLiteral("Файлы запросов|*.sql"));
    EXPECT_EQ(save.DefaultExt, QStringLiteral("sql"));
    EXPECT_TRUE(save.OverwritePrompt);
}

TEST_F(Editor, ExecuteFocusesMemoAndCancelKeepsText)
{
    SQLForm->hide();
    SQLForm->SQLMemo->clear();
    bool focused = false;
    WhenModalOpens([&focused](QWidget* modal) {
        EXPECT_EQ(modal, SQLForm);
        EXPECT_TRUE(QTest::qWaitForWindowActive(modal));
        focused = SQLForm->focusWidget() == SQLForm->SQLMemo;
        QTest::keyClicks(SQLForm->SQLMemo, QStringLiteral("SELECT 1"));
        QTest::keyClick(SQLForm->SQLMemo, Qt::Key_Return);
        QTest::keyClicks(SQLForm->SQLMemo, QStringLiteral("FROM t"));
        // Tab leaves the memo instead of typing a tab character, and walks the buttons in order.
        QStringList order;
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
    WhenModalOpens([&seen](QWidget*) {
        seen = SQLForm->SQLMemo->toPlainText();
        QTest::keyClick(SQLForm->OkButton, Qt::Key_Space);
    });
    EXPECT_TRUE(SQLForm->Execute());
    EXPECT_EQ(seen, QStringLiteral("SELECT 1\nFROM t"));
    EXPECT_EQ(SQLForm->SQLText(), QStringLiteral("SELECT 1\r\nFROM t"));
}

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
    const char* name;
    QByteArray file;
    QString shown;   // the memo's lines, "\n" between them
    QByteArray saved; // what a save right after the load writes
};

class QueryFiles : public Editor, public ::testing::WithParamInterface<FileCase> {};

TEST_P(QueryFiles, LoadShowsTextAndSaveWritesItBack)
{
    const FileCase& c = GetParam();
    SQLForm->SQLMemo->setPlainText(QStringLiteral("previous text"));
    const QString in = Path(QStringLiteral("in.sql"));
    const QString out = Path(QStringLiteral("out.sql"));
    WriteAll(in, c.file);
    Load(in);
    EXPECT_TRUE(dialogs.Errors().isEmpty()) << dialogs.Errors().join(u'|').toStdString();
    EXPECT_EQ(Shown(), c.shown);
    // The command takes the text with CR LF between lines.
    EXPECT_EQ(SQLForm->SQLText(), QString(c.shown).replace(u'\n', QStringLiteral("\r\n")));
    Save(out);
    EXPECT_TRUE(dialogs.Errors().isEmpty()) << dialogs.Errors().join(u'|').toStdString();
    EXPECT_EQ(ReadAll(out), c.saved);
}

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
    EXPECT_EQ(ReadAll(out), QByteArray("SELECT '\xCF\xF0\xE8\xE2\xE5\xF2 \x88?'\r\nFROM t"));
    ASSERT_EQ(dialogs.All().size(), 1u);
    EXPECT_EQ(dialogs.All()[0].kind, RecordingDialogs::Kind::SaveFile);
    EXPECT_EQ(dialogs.All()[0].text, QStringLiteral("Сохранить запрос"));
}

TEST_F(Editor, EmptyMemoSavesNothingWithoutDialog)
{
    SQLForm->SQLMemo->clear();
    Save(Path(QStringLiteral("never.sql")));
    EXPECT_EQ(dialogs.FileDialogs(), 0);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("never.sql"))));
}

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
    WriteAll(out, QByteArray(1000, 'o'));
    SQLForm->SQLMemo->setPlainText(QStringLiteral("SELECT 2"));
    Save(out);
    EXPECT_EQ(ReadAll(out), QByteArray("SELECT 2"));
}

TEST_F(Editor, EncodingOfLastSuccessfulLoadIsKept)
{
    const QString utf8 = Path(QStringLiteral("u.sql"));
    WriteAll(utf8, "\xEF\xBB\xBFSELECT 1");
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
    WriteAll(be, "\xFE\xFF" + Utf16(QStringLiteral("x"), true));
    Load(be);
    SQLForm->SQLMemo->setPlainText(QStringLiteral("yz"));
    Save(out);
    EXPECT_EQ(ReadAll(out), "\xFE\xFF" + Utf16(QStringLiteral("yz"), true));
}

TEST_F(Editor, LoadingAFolderFailsAndEmptiesMemo)
{
    SQLForm->SQLMemo->setPlainText(QStringLiteral("keep?"));
    Load(dir.path());
    EXPECT_EQ(Shown(), QString());
    ASSERT_EQ(dialogs.Errors().size(), 1);
    EXPECT_TRUE(dialogs.Errors()[0].startsWith(QStringLiteral("Cannot open file \"") + dir.path() + u'"'))
        << dialogs.Errors()[0].toStdString();
}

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
    QString message;
};

class QueryFileSaveFailures : public Editor, public ::testing::WithParamInterface<SaveFailure> {};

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

INSTANTIATE_TEST_SUITE_P(
    Cases, QueryFileSaveFailures,
    ::testing::Values(SaveFailure{"missing_folder", QStringLiteral("missing/q.sql"),
                                  QStringLiteral("Cannot create file \"%PATH%\". No such file or directory.")},
                      // A write that fails must not pass for a save.
                      SaveFailure{"disk_full", QStringLiteral("/dev/full"), QStringLiteral("Disk full.")}),
    [](const auto& p) { return std::string(p.param.name); });
