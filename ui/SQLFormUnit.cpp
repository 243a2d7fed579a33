#include "ui/SQLFormUnit.h"

#include "ui/Fonts.h"
#include "ui/ScreenCentre.h"
#include "ui/SqlColouring.h"

#include <QFrame>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

TSQLForm* SQLForm = nullptr;

TSQLForm::TSQLForm(QWidget* parent)
    : FixedDialog(parent, QStringLiteral("SQLForm"), QStringLiteral("SQL запрос"), 624, 441)
{
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setFont(Arial(12));

    SQLEditPanel = new QFrame(this);
    SQLEditPanel->setObjectName(QStringLiteral("SQLEditPanel"));
    SQLEditPanel->setGeometry(8, 8, 609, 369);
    SQLEditPanel->setFrameShape(QFrame::StyledPanel);
    SQLEditPanel->setFrameShadow(QFrame::Raised);
    auto* layout = new QVBoxLayout(SQLEditPanel);
    layout->setContentsMargins(0, 0, 0, 0);

    SQLMemo = new QPlainTextEdit(SQLEditPanel);
    SQLMemo->setObjectName(QStringLiteral("SQLMemo"));
    SQLMemo->setFont(Arial(13));
    SQLMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SQLMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Long lines wrap for display only; the text keeps its own line breaks.
    SQLMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves on to the next control, so tab characters come only from loaded files.
    SQLMemo->setTabChangesFocus(true);
    layout->addWidget(SQLMemo);
    Colouring = new SqlColouring(SQLMemo->document());

    OkButton = AddButton(QStringLiteral("OkButton"), QStringLiteral("Ok"), QRect(401, 400, 97, 25), true, true);
    CancelButton =
        AddButton(QStringLiteral("CancelButton"), QStringLiteral("Cancel"), QRect(504, 400, 97, 25), false, false);
    LoadButton = new QPushButton(QStringLiteral("Загрузить..."), this);
    LoadButton->setObjectName(QStringLiteral("LoadButton"));
    LoadButton->setGeometry(24, 400, 97, 25);
    LoadButton->setAutoDefault(false);
    connect(LoadButton, &QPushButton::clicked, this, [this] { Guarded([this] { LoadButtonClick(); }); });
    SaveButton = new QPushButton(QStringLiteral("Сохранить..."), this);
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    SaveButton->setGeometry(127, 400, 97, 25);
    SaveButton->setAutoDefault(false);
    connect(SaveButton, &QPushButton::clicked, this, [this] { Guarded([this] { SaveButtonClick(); }); });

    setTabOrder(SQLMemo, OkButton);
    setTabOrder(OkButton, CancelButton);
    setTabOrder(CancelButton, LoadButton);
    setTabOrder(LoadButton, SaveButton);

    OpenDialog.Title = QStringLiteral("Открыть запрос");
    OpenDialog.Filter = QStringLiteral("Файлы запросов|*.sql");
    OpenDialog.DefaultExt = QStringLiteral("sql");
    OpenDialog.OverwritePrompt = false;
    SaveDialog.Title = QStringLiteral("Сохранить запрос");
    SaveDialog.Filter = QStringLiteral("Файлы запросов|*.sql");
    SaveDialog.DefaultExt = QStringLiteral("sql");
    SaveDialog.OverwritePrompt = true;
}

bool TSQLForm::Execute()
{
    CentreOnScreen(this);
    return FixedDialog::Execute();
}

namespace {

// The editor's document uses U+2029 between its blocks, U+2028 for Shift+Return and U+FDD0,
// U+FDD1 to mark frames, so a text's own such characters would come back as line breaks. They
// are held in the document as private-use stand-ins and turned back on the way out; the
// stand-ins themselves, should a text hold them, are escaped with kEscape.
constexpr char16_t kEscape = 0xF8F0;
constexpr char16_t kOwn[] = {0x2028, 0x2029, 0xFDD0, 0xFDD1};
constexpr char16_t kStandIn[] = {0xF8F1, 0xF8F2, 0xF8F3, 0xF8F4};

int IndexIn(const char16_t (&set)[4], char16_t c)
{
    for (int i = 0; i < 4; ++i)
        if (set[i] == c)
            return i;
    return -1;
}

bool IsStandInOrEscape(char16_t c)
{
    return c == kEscape || IndexIn(kStandIn, c) >= 0;
}

QString ToDocument(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (const int i = IndexIn(kOwn, c); i >= 0) {
            out += QChar(kStandIn[i]);
        } else {
            if (IsStandInOrEscape(c))
                out += QChar(kEscape);
            out += ch;
        }
    }
    return out;
}

// The document's own breaks become `lineBreak`; stand-ins become the characters they hold.
QString FromDocument(QStringView raw, QStringView lineBreak)
{
    QString out;
    out.reserve(raw.size() + raw.size() / 16);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char16_t c = raw[i].unicode();
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            out += lineBreak;
        } else if (c == kEscape && i + 1 < raw.size() && IsStandInOrEscape(raw[i + 1].unicode())) {
            out += raw[++i];
        } else if (const int k = IndexIn(kStandIn, c); k >= 0) {
            out += QChar(kOwn[k]);
        } else {
            out += raw[i];
        }
    }
    return out;
}

} // namespace

QString TSQLForm::SQLText() const
{
    // The raw text, not toPlainText(), which would turn no-break spaces into spaces.
    return FromDocument(SQLMemo->document()->toRawText(), u"\r\n");
}

QString TSQLForm::StatementText() const
{
    return FromDocument(SQLMemo->document()->toRawText(), u"\n");
}

namespace {

// Wrapping a run of characters with no break opportunity costs the editor time that grows with
// the square of the run's length: a one-megabyte hex literal froze it for a minute. Past this
// length the lines break anywhere instead, which costs the same for any text.
constexpr qsizetype kLongestRunWrappedAtWords = 8192;

bool HasLongUnbreakableRun(QStringView text)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        if (c.isSpace()) {
            run = 0;
        } else if (++run > kLongestRunWrappedAtWords) {
            return true;
        }
    }
    return false;
}

} // namespace

void TSQLForm::SetSQLText(const QString& text)
{
    const QString lines = QueryFile::UnifyLineBreaks(text, u"\n");
    SQLMemo->setWordWrapMode(HasLongUnbreakableRun(lines) ? QTextOption::WrapAnywhere
                                                          : QTextOption::WrapAtWordBoundaryOrAnywhere);
    SQLMemo->setPlainText(ToDocument(lines));
}

void TSQLForm::FormShow()
{
    SQLMemo->setFocus(Qt::OtherFocusReason);
}

void TSQLForm::showEvent(QShowEvent* event)
{
    FixedDialog::showEvent(event);
    Guarded([this] { FormShow(); });
}

void TSQLForm::LoadButtonClick()
{
    const QString fileName = Dialogs().OpenFileName(OpenDialog);
    if (fileName.isEmpty())
        return;
    // Emptied first: a load that fails leaves an empty memo.
    SQLMemo->clear();
    const QueryFile::Decoded loaded = QueryFile::Load(fileName);
    SetSQLText(loaded.Text);
    fEncoding = loaded.Kind;
}

void TSQLForm::SaveButtonClick()
{
    const QString text = SQLText();
    if (text.isEmpty())
        return;
    const QString fileName = Dialogs().SaveFileName(SaveDialog);
    if (fileName.isEmpty())
        return;
    QueryFile::Save(fileName, text, fEncoding);
}
