/*
 * Builds and serves the dialog that edits one set of connection parameters: server, port, login,
 * password, database, character set and encryption. The constructor places the controls at fixed
 * pixel positions and fills in defaults. LoadFrom then overwrites the fields from a
 * TConnectionParams, and StoreTo writes them back, converting most text between Unicode and the
 * system code page. Execute does neither, so the caller loads before it and stores after it. The
 * chosen encryption mode decides whether the CA file controls are enabled, whether the user or
 * LoadFrom changed it.
 */
#include "ui/ConnectUnit.h"

#include "platform/IntParse.h"
#include "platform/Codec.h"
#include "ui/Fonts.h"
#include "ui/KeyPressFilter.h"
#include "ui/LabeledEdit.h"
#include "ui/ScreenCentre.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProxyStyle>
#include <QToolButton>

TConnectForm* ConnectForm = nullptr;

namespace {

// Masks a password edit with "*" whatever bullet the running style would draw.
class TAsteriskPasswordStyle final : public QProxyStyle {
public:
    // Answers a single hint and passes the others to the base style, so the field otherwise looks
    // like its neighbours. The hint's value is the mask character's code.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Room the encryption row takes below the original controls: one more row of labelled fields,
// spaced as the rows above it. The group box and the dialog grow by it, the two buttons move down.
constexpr int kTlsRowHeight = 50;

} // namespace

// With the extra row the dialog is 301 + 50 = 351 pixels high. The group box ends at 8 + 275 =
// 283, which leaves 23 pixels above the buttons at 306.
TConnectForm::TConnectForm(QWidget* parent)
    : FixedDialog(parent, QStringLiteral("ConnectForm"), QStringLiteral("Подключение к базе данных"), 404,
                  301 + kTlsRowHeight)
{
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 11));
    const QFont editFont = Arial(13);
    const QFont boldFont = Arial(13, true);

    ConnectGroupBox = new QGroupBox(QStringLiteral(" Данные для подключения "), this);
    ConnectGroupBox->setObjectName(QStringLiteral("ConnectGroupBox"));
    ConnectGroupBox->setFont(boldFont);
    ConnectGroupBox->setGeometry(8, 8, 369, 225 + kTlsRowHeight);

    // Created in tab order; places are measured from the group box.
    HostLabeledEdit = new TLabeledEdit(ConnectGroupBox, QStringLiteral("HostLabeledEdit"),
                                       QStringLiteral("Адрес сервера"), QRect(16, 48, 233, 24), editFont, boldFont);
    HostLabeledEdit->setText(QStringLiteral("localhost"));
    PortLabeledEdit = new TLabeledEdit(ConnectGroupBox, QStringLiteral("PortLabeledEdit"), QStringLiteral("Порт"),
                                       QRect(280, 48, 73, 24), editFont, boldFont);
    PortLabeledEdit->setText(QStringLiteral("3306"));
    new TKeyPressFilter(PortLabeledEdit, [this](QChar& Key) { PortLabeledEditKeyPress(Key); });
    Utf8CheckBox = new QCheckBox(QStringLiteral("UTF-8 кодировка сервера"), ConnectGroupBox);
    Utf8CheckBox->setObjectName(QStringLiteral("Utf8CheckBox"));
    Utf8CheckBox->setFont(boldFont);
    Utf8CheckBox->setGeometry(16, 78, 225, 17);
    Utf8CheckBox->setChecked(true);
    LoginLabeledEdit = new TLabeledEdit(ConnectGroupBox, QStringLiteral("LoginLabeledEdit"), QStringLiteral("Логин"),
                                        QRect(16, 128, 153, 24), editFont, boldFont);
    PasswordLabeledEdit = new TLabeledEdit(ConnectGroupBox, QStringLiteral("PasswordLabeledEdit"),
                                           QStringLiteral("Пароль"), QRect(200, 128, 153, 24), editFont, boldFont);
    PasswordLabeledEdit->setEchoMode(QLineEdit::Password);
    BDNameLabeledEdit = new TLabeledEdit(ConnectGroupBox, QStringLiteral("BDNameLabeledEdit"),
                                         QStringLiteral("База данных"), QRect(16, 178, 337, 24), editFont, boldFont);

    // The encryption row. The list is as wide as its longest item needs ("С проверкой
    // сертификата"); the CA field and its button take the rest up to the right edge of the fields
    // above. Items are in TTlsMode order, so an item's index is its mode.
    TlsComboBox = new QComboBox(ConnectGroupBox);
    TlsComboBox->setObjectName(QStringLiteral("TlsComboBox"));
    TlsComboBox->setFont(editFont);
    TlsComboBox->setEditable(false);
    TlsComboBox->addItems({QStringLiteral("Нет"), QStringLiteral("Если возможно"), QStringLiteral("Обязательно"),
                           QStringLiteral("С проверкой сертификата")});
    TlsComboBox->setGeometry(16, 228, 185, 24);
    // Set before the change signal is connected, so this does not reach TlsComboBoxChange.
    TlsComboBox->setCurrentIndex(int(kDefaultTlsMode));
    TlsLabel = new QLabel(QStringLiteral("Шифрование:"), ConnectGroupBox);
    TlsLabel->setObjectName(QStringLiteral("TlsLabel"));
    TlsLabel->setFont(boldFont);
    TlsLabel->setBuddy(TlsComboBox);
    // Sized to its text first, because the move needs the final height to leave kLabelSpacing
    // pixels between the label and the list.
    TlsLabel->adjustSize();
    TlsLabel->move(TlsComboBox->x(), TlsComboBox->y() - TlsLabel->height() - TLabeledEdit::kLabelSpacing);
    // The field ends at 216 + 108 = 324 and the button spans 329 to 353, the same right edge as
    // the database field's 16 + 337.
    TlsCALabeledEdit = new TLabeledEdit(ConnectGroupBox, QStringLiteral("TlsCALabeledEdit"),
                                        QStringLiteral("Файл ЦС:"), QRect(216, 228, 108, 24), editFont, boldFont);
    TlsCAButton = new QToolButton(ConnectGroupBox);
    TlsCAButton->setObjectName(QStringLiteral("TlsCAButton"));
    TlsCAButton->setText(QStringLiteral("..."));
    TlsCAButton->setFont(editFont);
    TlsCAButton->setGeometry(329, 228, 24, 24);
    // This signal also fires when code changes the index, so LoadFrom updates the CA controls
    // without calling the handler itself.
    connect(TlsComboBox, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { TlsComboBoxChange(); }); });
    connect(TlsCAButton, &QToolButton::clicked, this, [this] { Guarded([this] { TlsCAButtonClick(); }); });
    // Called once by hand, since no signal has fired yet and the CA controls must match the
    // default mode from the start.
    TlsComboBoxChange();

    TlsCADialog.Title = QStringLiteral("Файл ЦС");
    TlsCADialog.Filter = QStringLiteral("Сертификаты|*.pem *.crt|Все файлы|*");

    OkButton = AddButton(QStringLiteral("OkButton"), QStringLiteral("Ok"), QRect(221, 256 + kTlsRowHeight, 75, 25),
                         true, true);
    CancelButton = AddButton(QStringLiteral("CancelButton"), QStringLiteral("Cancel"),
                             QRect(302, 256 + kTlsRowHeight, 75, 25), false, false);

    // Made after the group box, so it is destroyed after the edit that uses it.
    fPasswordStyle = new TAsteriskPasswordStyle();
    // setStyle does not take ownership of the style, so the dialog has to own it.
    fPasswordStyle->setParent(this);
    PasswordLabeledEdit->setStyle(fPasswordStyle);
}

// Centres again on each run, before the base class shows the dialog.
bool TConnectForm::Execute()
{
    CentreOnScreen(this);
    return FixedDialog::Execute();
}

// Replaces every field, including the localhost and 3306 put there by the constructor.
void TConnectForm::LoadFrom(const TConnectionParams& params)
{
    HostLabeledEdit->setText(Codec::FromSystemCP(params.Host));
    PortLabeledEdit->setText(QString::number(params.Port));
    LoginLabeledEdit->setText(Codec::FromSystemCP(params.UserName));
    PasswordLabeledEdit->setText(Codec::FromSystemCP(params.Password));
    Utf8CheckBox->setChecked(params.Utf8);
    BDNameLabeledEdit->setText(DatabaseName(params));
    TlsComboBox->setCurrentIndex(int(params.Tls));
    // Filled in even when the mode leaves the field disabled, so the path is there if the user
    // switches to verification.
    TlsCALabeledEdit->setText(Codec::FromSystemCP(params.TlsCA));
}

// The counterpart of LoadFrom; it writes every parameter, changed or not.
void TConnectForm::StoreTo(TConnectionParams& params) const
{
    params.Host = Codec::ToSystemCP(HostLabeledEdit->text());
    params.Port = StrToInt(PortLabeledEdit->text());
    params.UserName = Codec::ToSystemCP(LoginLabeledEdit->text());
    params.Password = Codec::ToSystemCP(PasswordLabeledEdit->text());
    params.Utf8 = Utf8CheckBox->isChecked();
    // SetDatabaseName is given the whole record, so the Utf8 flag is stored first and is already
    // current here.
    SetDatabaseName(params, BDNameLabeledEdit->text());
    params.Tls = TlsModeFromInt(TlsComboBox->currentIndex());
    // Stored in any mode, so choosing one without verification does not lose the path.
    params.TlsCA = Codec::ToSystemCP(TlsCALabeledEdit->text());
}

// Lets digits and Backspace (code 8) through and turns any other key into the null character: '7'
// stays, while 'x' and '-' become QChar().
void TConnectForm::PortLabeledEditKeyPress(QChar& Key)
{
    const bool digit = Key >= QLatin1Char('0') && Key <= QLatin1Char('9');
    if (!digit && Key != QChar(8))
        Key = QChar();
}

// Only the last item, index 3, checks the server's certificate and so needs a CA file. Disabling
// the field keeps its text, and its label is switched separately so that both look alike.
void TConnectForm::TlsComboBoxChange()
{
    const bool verified = TlsModeFromInt(TlsComboBox->currentIndex()) == TTlsMode::VerifyIdentity;
    TlsCALabeledEdit->setEnabled(verified);
    TlsCALabeledEdit->EditLabel()->setEnabled(verified);
    TlsCAButton->setEnabled(verified);
}

void TConnectForm::TlsCAButtonClick()
{
    const QString fileName = Dialogs().OpenFileName(TlsCADialog);
    // An empty name means no file was chosen, so the present path stays.
    if (!fileName.isEmpty())
        TlsCALabeledEdit->setText(fileName);
}
