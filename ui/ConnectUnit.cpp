#include "ui/ConnectUnit.h"

#include "db/DMySQL.h"
#include "platform/Codec.h"
#include "settings/Settings.h"
#include "ui/Fonts.h"
#include "ui/KeyPressFilter.h"
#include "ui/LabeledEdit.h"
#include "ui/ScreenCentre.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QProxyStyle>

TConnectForm* ConnectForm = nullptr;

namespace {

// Masks a password edit with "*" whatever bullet the running style would draw.
class TAsteriskPasswordStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

TConnectForm::TConnectForm(QWidget* parent)
    : FixedDialog(parent, QStringLiteral("ConnectForm"), QStringLiteral("Подключение к базе данных"), 404, 301)
{
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 11));
    const QFont editFont = Arial(13);
    const QFont boldFont = Arial(13, true);

    ConnectGroupBox = new QGroupBox(QStringLiteral(" Данные для подключения "), this);
    ConnectGroupBox->setObjectName(QStringLiteral("ConnectGroupBox"));
    ConnectGroupBox->setFont(boldFont);
    ConnectGroupBox->setGeometry(8, 8, 369, 225);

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

    OkButton = AddButton(QStringLiteral("OkButton"), QStringLiteral("Ok"), QRect(221, 256, 75, 25), true, true);
    CancelButton =
        AddButton(QStringLiteral("CancelButton"), QStringLiteral("Cancel"), QRect(302, 256, 75, 25), false, false);

    // Made after the group box, so it is destroyed after the edit that uses it.
    fPasswordStyle = new TAsteriskPasswordStyle();
    fPasswordStyle->setParent(this);
    PasswordLabeledEdit->setStyle(fPasswordStyle);
}

bool TConnectForm::Execute()
{
    CentreOnScreen(this);
    return FixedDialog::Execute();
}

void TConnectForm::LoadFrom(DMySQL& mysql)
{
    OpenStoredPassword(mysql);
    HostLabeledEdit->setText(Codec::FromSystemCP(mysql.Host()));
    PortLabeledEdit->setText(mysql.Port());
    LoginLabeledEdit->setText(Codec::FromSystemCP(mysql.UserName()));
    PasswordLabeledEdit->setText(Codec::FromSystemCP(mysql.Password()));
    Utf8CheckBox->setChecked(mysql.Utf8());
    BDNameLabeledEdit->setText(Codec::FromSystemCP(mysql.DBName()));
}

void TConnectForm::StoreTo(DMySQL& mysql) const
{
    mysql.SetHost(Codec::ToSystemCP(HostLabeledEdit->text()));
    mysql.SetPort(PortLabeledEdit->text());
    mysql.SetUserName(Codec::ToSystemCP(LoginLabeledEdit->text()));
    mysql.SetPassword(Codec::ToSystemCP(PasswordLabeledEdit->text()));
    mysql.SetUtf8(Utf8CheckBox->isChecked());
    mysql.SetDBName(Codec::ToSystemCP(BDNameLabeledEdit->text()));
}

void TConnectForm::PortLabeledEditKeyPress(QChar& Key)
{
    const bool digit = Key >= QLatin1Char('0') && Key <= QLatin1Char('9');
    if (!digit && Key != QChar(8))
        Key = QChar();
}
