// The SQL editor's colours and huge texts: a huge query file loads, is edited and saved as it is,
// with no colours; crossing the size limit either way switches the colours off or back on; a
// line too long to colour is left plain without spoiling the colours of the lines after it.
#include "support/ProgramFixture.h"
#include "support/TestFiles.h"
#include "platform/QueryFile.h"
#include "ui/SQLFormUnit.h"
#include "ui/SqlColouring.h"
#include "ui/SqlHighlighter.h"

#include <QPlainTextEdit>
#include <QScreen>
#include <QImage>
#include <QGuiApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace {

using Kind = SqlHighlighter::Kind;

// An INSERT line of about `chars` characters: keywords, strings, numbers, Cyrillic text.
QString InsertLine(int line, qsizetype chars)
{
    QString text = QStringLiteral("INSERT INTO t (id, name, amount) VALUES ");
    for (int row = 1; text.size() < chars; ++row)
        text += QStringLiteral("(%1,'Пётр %2 it''s',%3.25),").arg(line * 1000000 + row).arg(row % 97).arg(row % 1009);
    text.truncate(chars - 1);
    return text + u';';
}

QTextDocument* Document()
{
    return SQLForm->SQLMemo->document();
}

// The colour drawn at `offset` in block `number` (an invalid colour where the text is plain).
QColor ColourAt(int number, qsizetype offset)
{
    const QTextBlock block = Document()->findBlockByNumber(number);
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (offset >= r.start && offset < r.start + r.length)
            return r.format.foreground().color();
    return QColor();
}

bool Plain(int number)
{
    return Document()->findBlockByNumber(number).layout()->formats().isEmpty();
}

// Runs the event loop until nothing is left to do for now.
void Settle()
{
    for (int i = 0; i < 3; ++i)
        QTest::qWait(20);
}

// Types `keys` at character position `position` of the memo, as the user would.
void TypeAt(int position, const QString& keys)
{
    QTextCursor cursor(Document());
    cursor.setPosition(position);
    SQLForm->SQLMemo->setTextCursor(cursor);
    QTest::keyClicks(SQLForm->SQLMemo, keys);
}

// Selects `from` to `to` and deletes it with the Delete key.
void DeleteRange(int from, int to)
{
    QTextCursor cursor(Document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    SQLForm->SQLMemo->setTextCursor(cursor);
    QTest::keyClick(SQLForm->SQLMemo, Qt::Key_Delete);
}

} // namespace

class EditorColours : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        SQLForm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(SQLForm));
        SQLForm->SQLMemo->setFocus();
    }
    void TearDown() override
    {
        if (SQLForm)
            SQLForm->hide();
        ProgramFixture::TearDown();
    }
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
};

// The file users sent: 20 INSERT lines of 800,000 characters, 16 million in all. It loads with no
// colours anywhere, what would be sent and what is saved is the file's text exactly, typing in it
// keeps it plain, and a small file loaded afterwards is coloured again.
TEST_F(EditorColours, AHugeQueryFileLoadsAndIsEditedPlainWithItsTextUnchanged)
{
    QStringList lines;
    for (int i = 0; i < 20; ++i)
        lines << InsertLine(i, 800000);
    const QString text = lines.join(QStringLiteral("\r\n"));
    const QByteArray bytes = "\xEF\xBB\xBF" + text.toUtf8();
    const QString in = dir.filePath(QStringLiteral("huge.sql"));
    WriteBytes(in, bytes);

    Load(in);
    Settle();
    ASSERT_TRUE(dialogs.Errors().isEmpty()) << dialogs.Errors().join(u'|').toStdString();
    ASSERT_EQ(Document()->blockCount(), 20);
    EXPECT_FALSE(SQLForm->Colouring->IsOn());
    for (int b = 0; b < 20; ++b)
        EXPECT_TRUE(Plain(b)) << "block " << b;
    EXPECT_TRUE(SQLForm->SQLText() == text);
    const QString out = dir.filePath(QStringLiteral("out.sql"));
    Save(out);
    EXPECT_TRUE(ReadAll(out) == bytes) << "the saved file differs from the loaded one";

    // Typing at the start and at the far end keeps every line plain and the text as typed.
    TypeAt(0, QStringLiteral("/*"));
    TypeAt(Document()->characterCount() - 1, QStringLiteral("*/"));
    Settle();
    EXPECT_TRUE(SQLForm->SQLText() == QStringLiteral("/*") + text + QStringLiteral("*/"));
    EXPECT_TRUE(Plain(0));
    EXPECT_TRUE(Plain(19));

    const QString small = dir.filePath(QStringLiteral("small.sql"));
    WriteBytes(small, "SELECT 1 -- note");
    Load(small);
    ASSERT_TRUE(QTest::qWaitFor([] { return !Plain(0); }));
    EXPECT_TRUE(SQLForm->Colouring->IsOn());
    EXPECT_EQ(ColourAt(0, 0), SqlHighlighter::ColourOf(Kind::Keyword));
    EXPECT_EQ(ColourAt(0, 7), SqlHighlighter::ColourOf(Kind::Number));
    EXPECT_EQ(ColourAt(0, 12), SqlHighlighter::ColourOf(Kind::Comment));
}

// A text just under the limit is still coloured to its last line.
TEST_F(EditorColours, ATextUnderTheLimitIsColouredToItsEnd)
{
    QString text;
    const QString line = QStringLiteral("SELECT a, 'b', 3 FROM t WHERE c = 4 -- note\n");
    while (text.size() + line.size() < SqlColouring::kMostCharacters - 32)
        text += line;
    text += QStringLiteral("/* last */ UPDATE");
    SQLForm->SetSQLText(text);
    Settle();
    EXPECT_TRUE(SQLForm->Colouring->IsOn());
    const int last = Document()->blockCount() - 1;
    EXPECT_EQ(ColourAt(last, 3), SqlHighlighter::ColourOf(Kind::Comment));
    EXPECT_EQ(ColourAt(last, 11), SqlHighlighter::ColourOf(Kind::Keyword));
    EXPECT_EQ(ColourAt(last / 2, 10), SqlHighlighter::ColourOf(Kind::String));
}

// Growing past the limit switches the colours off everywhere at once, also on the lines the change
// did not touch; they stay off while the text is between the limit and half of it (so editing
// near the limit does not recolour the whole text at each keystroke), and come back, for the whole
// text, once it is that short. The text is never touched.
TEST_F(EditorColours, CrossingTheLimitSwitchesColoursOffAndBack)
{
    const QString head = QStringLiteral("SELECT 1 -- note\n");
    SQLForm->SetSQLText(head + QStringLiteral("FROM t"));
    ASSERT_EQ(ColourAt(0, 0), SqlHighlighter::ColourOf(Kind::Keyword));
    ASSERT_EQ(ColourAt(1, 0), SqlHighlighter::ColourOf(Kind::Keyword));

    // A paste at the end makes the text huge.
    QString pasted;
    for (int i = 0; pasted.size() <= SqlColouring::kMostCharacters; ++i)
        pasted += QStringLiteral("\nINSERT INTO t VALUES (%1, 'x');").arg(i);
    QTextCursor end(Document());
    end.movePosition(QTextCursor::End);
    SQLForm->SQLMemo->setTextCursor(end);
    SQLForm->SQLMemo->insertPlainText(pasted);
    Settle();
    EXPECT_FALSE(SQLForm->Colouring->IsOn());
    EXPECT_TRUE(Plain(0)) << "the first line kept its colours";
    EXPECT_TRUE(Plain(1));
    EXPECT_TRUE(Plain(Document()->blockCount() - 1));
    const QString whole = head + QStringLiteral("FROM t") + pasted;
    EXPECT_TRUE(SQLForm->SQLText() == QString(whole).replace(u'\n', QStringLiteral("\r\n")));

    // Back under the limit, but not under half of it: still plain.
    const int headEnd = int(head.size() + 6);
    DeleteRange(headEnd, headEnd + int(pasted.size()) / 3);
    Settle();
    ASSERT_LT(Document()->characterCount(), SqlColouring::kMostCharacters);
    ASSERT_GT(Document()->characterCount(), SqlColouring::kColouredAgainAt);
    EXPECT_FALSE(SQLForm->Colouring->IsOn());
    EXPECT_TRUE(Plain(0));

    // Under half: the whole text is coloured again, the untouched first lines included.
    DeleteRange(headEnd, Document()->characterCount() - 1);
    ASSERT_TRUE(QTest::qWaitFor([] { return !Plain(0); }));
    EXPECT_TRUE(SQLForm->Colouring->IsOn());
    EXPECT_EQ(ColourAt(0, 0), SqlHighlighter::ColourOf(Kind::Keyword));
    EXPECT_EQ(ColourAt(0, 7), SqlHighlighter::ColourOf(Kind::Number));
    EXPECT_EQ(ColourAt(0, 12), SqlHighlighter::ColourOf(Kind::Comment));
    EXPECT_EQ(ColourAt(1, 0), SqlHighlighter::ColourOf(Kind::Keyword));
    EXPECT_TRUE(SQLForm->SQLText() == head.chopped(1) + QStringLiteral("\r\nFROM t"));
}

// What the screen holds of the memo's viewport (the window's backing store, as last painted),
// against what the viewport draws now from the document as it is: lines the last change did not
// touch must not keep colours the document no longer has.
TEST_F(EditorColours, SwitchingColoursOffRepaintsTheLinesOnScreen)
{
    SQLForm->SetSQLText(QStringLiteral("SELECT 1 -- note\nFROM t WHERE a = 'x'"));
    Settle();
    ASSERT_EQ(ColourAt(0, 0), SqlHighlighter::ColourOf(Kind::Keyword));
    QWidget* viewport = SQLForm->SQLMemo->viewport();
    const QRect lines(0, 0, viewport->width(), SQLForm->SQLMemo->fontMetrics().lineSpacing() * 3);
    auto onScreen = [&] {
        const QPoint at = viewport->mapTo(SQLForm, lines.topLeft());
        return QGuiApplication::primaryScreen()
            ->grabWindow(SQLForm->winId(), at.x(), at.y(), lines.width(), lines.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    auto drawnNow = [&] { return viewport->grab(lines).toImage().convertToFormat(QImage::Format_RGB32); };
    ASSERT_EQ(onScreen(), drawnNow()) << "the comparison itself";
    const QImage coloured = onScreen();

    // Pasted at the end through the document, so the view stays on the first lines.
    QString pasted;
    for (int i = 0; pasted.size() <= SqlColouring::kMostCharacters; ++i)
        pasted += QStringLiteral("\nINSERT INTO t VALUES (%1, 'x');").arg(i);
    QTextCursor end(Document());
    end.movePosition(QTextCursor::End);
    end.insertText(pasted);
    Settle();
    ASSERT_FALSE(SQLForm->Colouring->IsOn());
    ASSERT_TRUE(Plain(0));
    EXPECT_NE(drawnNow(), coloured) << "the first lines are drawn plain now";
    EXPECT_EQ(onScreen(), drawnNow()) << "the screen kept the first lines' old colours";
}

// A line longer than the limit is left plain; a comment it opens still makes the next line a
// comment, and the lines around it keep their colours. One more character makes a line at the
// limit plain, and taking it away colours it again.
TEST_F(EditorColours, ALineTooLongToColourIsPlainAndTheNextLinesStayRight)
{
    const QString longLine = QStringLiteral("SELECT 'a', /* ") + QString(SqlHighlighter::kLongestColouredLine, u'z');
    const QString atLimit = QStringLiteral("SELECT 2 ") + QString(SqlHighlighter::kLongestColouredLine - 9, u'y');
    ASSERT_EQ(atLimit.size(), SqlHighlighter::kLongestColouredLine);
    const QString text = QStringLiteral("SELECT 1\n") + longLine + QStringLiteral("\nstill */ FROM t\n") + atLimit;
    SQLForm->SetSQLText(text);
    Settle();
    EXPECT_TRUE(SQLForm->Colouring->IsOn());
    EXPECT_EQ(ColourAt(0, 0), SqlHighlighter::ColourOf(Kind::Keyword));
    EXPECT_TRUE(Plain(1));
    EXPECT_EQ(ColourAt(2, 0), SqlHighlighter::ColourOf(Kind::Comment)) << "the comment the long line opened";
    EXPECT_EQ(ColourAt(2, 9), SqlHighlighter::ColourOf(Kind::Keyword));
    EXPECT_EQ(ColourAt(3, 0), SqlHighlighter::ColourOf(Kind::Keyword)) << "a line at the limit is coloured";

    const int lastLine = Document()->findBlockByNumber(3).position();
    TypeAt(lastLine + 8, QStringLiteral("5"));
    Settle();
    EXPECT_TRUE(Plain(3));
    QTest::keyClick(SQLForm->SQLMemo, Qt::Key_Backspace);
    Settle();
    EXPECT_EQ(ColourAt(3, 0), SqlHighlighter::ColourOf(Kind::Keyword));
    EXPECT_EQ(ColourAt(3, 7), SqlHighlighter::ColourOf(Kind::Number));
    EXPECT_TRUE(SQLForm->SQLText() == QString(text).replace(u'\n', QStringLiteral("\r\n")));
}
