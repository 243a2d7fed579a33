// The connect command and its dialog, driven as a person would: typing into the real dialog
// while the command waits in it, against the throwaway server.

#include "TablesTestUtil.h"
#include "support/Await.h"
#include "support/FrameAccess.h"

#include "platform/Codec.h"
#include "support/TestFiles.h"
#include "ui/ServerErrorBox.h"
#include "ui/ConnectUnit.h"
#include "ui/LabeledEdit.h"
#include "ui/MainUnit.h"
#include "ui/StatusPanels.h"
#include "ui/TabInfoUnit.h"
#include "ui/WidgetDialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>

namespace {

// The tests compare the whole text, so the CR LF between the two sentences counts. The same string
// is also passed to ShowInformation where the real message box is tested.
const QString kNoConnection = QStringLiteral(
    "Подключение к MySQL базе данных отсутствует.\r\nЗаново проверьте введенные данные и повторите попытку.");
// Belongs to a failed listing on an open connection, so a test that expects it expects Connected()
// to be true as well.
const QString kQueryFailed = QStringLiteral("Ошибка в запросе или нет соединения");
// Indexed by int(TTlsMode), so the order has to match the enum: Off is 0, Preferred 1, Required 2,
// VerifyIdentity 3. A reordered list breaks the checks that look up kTlsItems[mode].
const QStringList kTlsItems = {QStringLiteral("Нет"), QStringLiteral("Если возможно"), QStringLiteral("Обязательно"),
                               QStringLiteral("С проверкой сертификата")};

// The values a person types into the dialog.
struct Typed {
    // The port is text here, as in the edit, so a case can put any value in it, such as the "1" of
    // a closed port.
    QString Host, Port, Login, Password, DBName;
    bool Utf8 = true;
};

// Root's values for the server at Port, the one without TLS, with UTF-8 ticked. The bytes are read
// as Latin-1, which is right for ASCII names only. An empty `db` gives an empty database field.
Typed ServerValues(const QByteArray& db)
{
    const TestServerInfo s = TestServer();
    return {QString::fromLatin1(s.Host), QString::number(s.Port), QString::fromLatin1(s.User),
            QString::fromLatin1(s.Password), QString::fromLatin1(db), true};
}

// Returns void because ASSERT_TRUE and ASSERT_EQ need that. A failed assertion leaves this
// function alone: the caller goes on and still clicks its button.
void TypeInto(TConnectForm* f, const Typed& t)
{
    Retype(f->HostLabeledEdit, t.Host);
    Retype(f->PortLabeledEdit, t.Port);
    Retype(f->LoginLabeledEdit, t.Login);
    Retype(f->PasswordLabeledEdit, t.Password);
    // Names outside Latin-1 cannot be typed through key clicks; they are put in as text.
    f->BDNameLabeledEdit->setText(t.DBName);
    // A click toggles the box, so it is sent only when the state differs from the wanted one. The
    // point lies at the left edge, on the box itself, where QTest's default would be the middle of
    // a widget 225 pixels wide.
    if (f->Utf8CheckBox->isChecked() != t.Utf8)
        QTest::mouseClick(f->Utf8CheckBox, Qt::LeftButton, {}, QPoint(6, f->Utf8CheckBox->height() / 2));
    ASSERT_EQ(f->Utf8CheckBox->isChecked(), t.Utf8);
}

// Passwords never reach the test log, not even the throwaway server's.
std::string Masked(qsizetype length)
{
    // Gives away the length and nothing else: "p@ss" prints as "<password of 4 characters>". Two
    // different passwords of equal length therefore print alike in a failure message, although the
    // comparison tells them apart.
    return "<password of " + std::to_string(length) + " characters>";
}

// What the dialog's fields hold, as text. The defaulted comparison covers every member, the
// password included, so a new field is compared as soon as it is added, but it has to be added to
// PrintTo by hand.
struct Shown {
    QString Host, Port, Login, Password, DBName;
    bool Utf8;
    bool operator==(const Shown&) const = default;
};

// Reads the widgets directly, so it also works on a form that is still open, which is how the
// tests call it from inside RunConnect's callback.
Shown ShownIn(const TConnectForm* f)
{
    return {f->HostLabeledEdit->text(), f->PortLabeledEdit->text(), f->LoginLabeledEdit->text(),
            f->PasswordLabeledEdit->text(), f->BDNameLabeledEdit->text(), f->Utf8CheckBox->isChecked()};
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Shown.
// Without it a failed comparison would print the raw bytes of the object.
void PrintTo(const Shown& s, std::ostream* os)
{
    *os << '{' << s.Host.toStdString() << ", " << s.Port.toStdString() << ", " << s.Login.toStdString() << ", "
        << Masked(s.Password.size()) << ", " << s.DBName.toStdString() << ", " << s.Utf8 << '}';
}

// The connection object's side of the same fields. Names and password are bytes in the system code
// page, while the port stays text, so comparing with a Typed needs Codec::ToSystemCP on everything
// but the port and the flag.
struct Values {
    QByteArray Host;
    QString Port;
    QByteArray UserName, Password, DBName;
    bool Utf8;
    bool operator==(const Values&) const = default;
};

// Goes through the getters one by one. The encryption mode and CA file are not part of it, so
// tests that care about them ask Tls() and TlsCA() themselves.
Values ValuesOf(const DMySQL& m)
{
    return {m.Host(), m.Port(), m.UserName(), m.Password(), m.DBName(), m.Utf8()};
}

void PrintTo(const Values& v, std::ostream* os)
{
    *os << '{' << v.Host.toStdString() << ", " << v.Port.toStdString() << ", " << v.UserName.toStdString() << ", "
        << Masked(v.Password.size()) << ", " << v.DBName.toStdString() << ", " << v.Utf8 << '}';
}

} // namespace

// Runs the connect command from the frame's menu item and answers its dialog from a callback. A
// test usually sets the connection object with SetValues, calls RunConnect or RunConnectTyping,
// and then compares the connection object and the recorded boxes with what it expects. The same
// menu item disconnects while a live session is open, and then no dialog comes.
class Connect : public ProgramFixture {
protected:
    DMySQL& M() { return *FrameConnection(); }

    // Chooses "Подключение..." and runs `inDialog` inside the dialog once it is open. When
    // `inDialog` leaves the dialog open, it is cancelled.
    bool RunConnect(const std::function<void(TConnectForm*)>& inDialog)
    {
        // Stays false when no modal window came up, which is why callers check the returned value:
        // otherwise a callback that was not run would pass unnoticed with its expectations
        // untested.
        bool opened = false;
        // Has to be set before the command is triggered, since the dialog's opening is what runs
        // it. The captures by reference are good only because this function stays in place until
        // the command has ended.
        WhenModalOpens([&](QWidget* modal) {
            opened = true;
            auto* form = qobject_cast<TConnectForm*>(modal);
            EXPECT_NE(form, nullptr) << "the modal is " << modal->objectName().toStdString();
            // A modal of another type is recorded as a failure above, its callback is skipped, and
            // it is still closed below, so the command does not go on waiting in it.
            if (form)
                inDialog(form);
            // After a click on Ok or Cancel the dialog is already hidden and nothing happens here.
            // It matters for callbacks that only look, and for those left early by a failed
            // ASSERT, which returns from the callback alone.
            if (modal->isVisible())
                static_cast<QDialog*>(modal)->reject();
        });
        FrameItem("ConnectItem")->trigger();
        // Checked before returning, so that callers look at the connection and the recorded boxes
        // after the attempt and not in the middle of it.
        EXPECT_TRUE(CommandsEnd());
        return opened;
    }

    bool RunConnectTyping(const Typed& typed)
    {
        // `typed` is captured by reference, which is enough because RunConnect returns only after
        // the dialog has been answered.
        return RunConnect([&](TConnectForm* f) {
            TypeInto(f, typed);
            QTest::mouseClick(f->OkButton, Qt::LeftButton);
        });
    }

    // Fills the connection object behind the dialog's back, so a test knows what the next opening
    // has to show. The encryption mode and CA file are left alone; a test that needs them sets
    // them separately.
    void SetValues(const Values& v)
    {
        M().SetHost(v.Host);
        M().SetPort(v.Port);
        M().SetUserName(v.UserName);
        M().SetPassword(v.Password);
        Await(M().SetDBName(v.DBName));
        M().SetUtf8(v.Utf8);
    }
};

// Looks at the form without opening it, so the geometry is that of the form as built. The added
// row is 50 pixels: the database field sits at 178 and the encryption row at 228, and the height
// is 301 + 50 = 351.
TEST_F(Connect, DialogIsLaidOutAsDesigned)
{
    TConnectForm* f = ConnectForm;
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Подключение к базе данных"));
    // The designed 404 x 301, one row of fields taller for the encryption choice.
    EXPECT_EQ(f->size(), QSize(404, 351));
    EXPECT_EQ(f->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(f->font().pixelSize(), 11);
    EXPECT_EQ(f->ConnectGroupBox->objectName(), QStringLiteral("ConnectGroupBox"));
    EXPECT_EQ(f->ConnectGroupBox->title(), QStringLiteral(" Данные для подключения "));
    EXPECT_EQ(f->ConnectGroupBox->geometry(), QRect(8, 8, 369, 275));
    EXPECT_TRUE(f->ConnectGroupBox->font().bold());
    EXPECT_EQ(f->ConnectGroupBox->font().pixelSize(), 13);
    EXPECT_EQ(f->ConnectGroupBox->font().family(), QStringLiteral("Arial"));

    struct EditCase {
        TLabeledEdit* edit;
        const char* name;
        QRect place;
        QString label;
    };
    // One row for each labelled field. The place is relative to the group box, which is the parent
    // of both the edit and its label.
    const EditCase edits[] = {
        {f->HostLabeledEdit, "HostLabeledEdit", QRect(16, 48, 233, 24), QStringLiteral("Адрес сервера")},
        {f->PortLabeledEdit, "PortLabeledEdit", QRect(280, 48, 73, 24), QStringLiteral("Порт")},
        {f->LoginLabeledEdit, "LoginLabeledEdit", QRect(16, 128, 153, 24), QStringLiteral("Логин")},
        {f->PasswordLabeledEdit, "PasswordLabeledEdit", QRect(200, 128, 153, 24), QStringLiteral("Пароль")},
        {f->BDNameLabeledEdit, "BDNameLabeledEdit", QRect(16, 178, 337, 24), QStringLiteral("База данных")},
        {f->TlsCALabeledEdit, "TlsCALabeledEdit", QRect(216, 228, 108, 24), QStringLiteral("Файл ЦС:")},
    };
    for (const EditCase& e : edits) {
        SCOPED_TRACE(e.name);
        // Finding the edit by its object name and getting the same pointer as the member shows
        // that the two agree, so lookups by name reach the right field.
        EXPECT_EQ(f->findChild<QLineEdit*>(QString::fromLatin1(e.name)), e.edit);
        EXPECT_EQ(e.edit->parentWidget(), f->ConnectGroupBox);
        EXPECT_EQ(e.edit->geometry(), e.place);
        EXPECT_EQ(e.edit->font().family(), QStringLiteral("Arial"));
        EXPECT_EQ(e.edit->font().pixelSize(), 13);
        EXPECT_FALSE(e.edit->font().bold());
        QLabel* label = e.edit->EditLabel();
        EXPECT_EQ(label->text(), e.label);
        EXPECT_TRUE(label->font().bold());
        EXPECT_EQ(label->font().pixelSize(), 13);
        EXPECT_EQ(label->parentWidget(), f->ConnectGroupBox);
        EXPECT_EQ(label->x(), e.place.left());
        // The label ends exactly kLabelSpacing above its edit. Stated as a sum, the check holds
        // for any label height, so a font with other metrics moves the label's top and not the
        // result.
        EXPECT_EQ(label->y() + label->height() + TLabeledEdit::kLabelSpacing, e.place.top());
    }
    EXPECT_EQ(f->Utf8CheckBox->objectName(), QStringLiteral("Utf8CheckBox"));
    EXPECT_EQ(f->Utf8CheckBox->parentWidget(), f->ConnectGroupBox);
    EXPECT_EQ(f->Utf8CheckBox->geometry(), QRect(16, 78, 225, 17));
    EXPECT_EQ(f->Utf8CheckBox->text(), QStringLiteral("UTF-8 кодировка сервера"));
    EXPECT_TRUE(f->Utf8CheckBox->font().bold());

    // The encryption row under the database field: the list with its label above it, as wide as
    // its longest item needs, then the CA field and its button up to the fields' right edge.
    EXPECT_EQ(f->findChild<QComboBox*>(QStringLiteral("TlsComboBox")), f->TlsComboBox);
    EXPECT_EQ(f->TlsComboBox->parentWidget(), f->ConnectGroupBox);
    EXPECT_EQ(f->TlsComboBox->geometry(), QRect(16, 228, 185, 24));
    EXPECT_FALSE(f->TlsComboBox->isEditable());
    EXPECT_EQ(f->TlsComboBox->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(f->TlsComboBox->font().pixelSize(), 13);
    EXPECT_FALSE(f->TlsComboBox->font().bold());
    EXPECT_EQ(f->TlsLabel->text(), QStringLiteral("Шифрование:"));
    EXPECT_EQ(f->TlsLabel->buddy(), f->TlsComboBox);
    EXPECT_TRUE(f->TlsLabel->font().bold());
    EXPECT_EQ(f->TlsLabel->x(), 16);
    EXPECT_EQ(f->TlsLabel->y() + f->TlsLabel->height() + TLabeledEdit::kLabelSpacing, 228);
    // The style needs an option filled from the widget to tell how much of the list box is left
    // for text once the frame and the arrow are taken off. The 185 pixels of the whole box would
    // be too generous a limit.
    QStyleOptionComboBox option;
    option.initFrom(f->TlsComboBox);
    const QRect field = f->TlsComboBox->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                                 QStyle::SC_ComboBoxEditField, f->TlsComboBox);
    for (const QString& item : kTlsItems)
        EXPECT_LE(f->TlsComboBox->fontMetrics().horizontalAdvance(item), field.width()) << item.toStdString();
    EXPECT_EQ(f->findChild<QToolButton*>(QStringLiteral("TlsCAButton")), f->TlsCAButton);
    EXPECT_EQ(f->TlsCAButton->parentWidget(), f->ConnectGroupBox);
    EXPECT_EQ(f->TlsCAButton->geometry(), QRect(329, 228, 24, 24));
    EXPECT_EQ(f->TlsCAButton->text(), QStringLiteral("..."));
    // QRect::right() is left + width - 1, so both sides come to 352: 329 + 24 - 1 for the button
    // and 16 + 337 - 1 for the database field.
    EXPECT_EQ(f->TlsCAButton->geometry().right(), f->BDNameLabeledEdit->geometry().right());
    // The row must not overlap: the list ends at 200 and the CA field starts at 216, then the
    // field ends at 323 and the button starts at 329.
    EXPECT_LT(f->TlsComboBox->geometry().right(), f->TlsCALabeledEdit->x());
    EXPECT_LT(f->TlsCALabeledEdit->geometry().right(), f->TlsCAButton->x());
    EXPECT_LT(f->TlsCAButton->geometry().bottom(), f->ConnectGroupBox->contentsRect().bottom());

    // The buttons keep their places under the group box, moved down by the added row.
    EXPECT_EQ(f->OkButton->geometry(), QRect(221, 306, 75, 25));
    EXPECT_EQ(f->OkButton->text(), QStringLiteral("Ok"));
    EXPECT_TRUE(f->OkButton->isDefault());
    // Cancel ends where the group box does, 302 + 75 = 8 + 369 = 377, and Ok ends 6 pixels before
    // Cancel begins.
    EXPECT_EQ(f->CancelButton->geometry(), QRect(302, 306, 75, 25));
    EXPECT_EQ(f->CancelButton->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(f->CancelButton->isDefault());

    // Tab order, as the focus chain runs from the host edit.
    const QList<QWidget*> designed = {f->HostLabeledEdit,   f->PortLabeledEdit,     f->Utf8CheckBox,
                                      f->LoginLabeledEdit,  f->PasswordLabeledEdit, f->BDNameLabeledEdit,
                                      f->TlsComboBox,       f->TlsCALabeledEdit,    f->TlsCAButton,
                                      f->OkButton,          f->CancelButton};
    QList<QWidget*> chain;
    QWidget* w = f->HostLabeledEdit;
    // Widgets in the focus chain that are not in `designed` are skipped. The walk stops after
    // eleven hits or on coming back to the host edit, so a widget missing from the chain gives a
    // shorter list and a failed comparison, not an endless loop.
    do {
        if (designed.contains(w))
            chain << w;
        w = w->nextInFocusChain();
    } while (w != f->HostLabeledEdit && chain.size() < designed.size());
    EXPECT_EQ(chain, designed);
}

// The mask is for display alone: text() has to go on returning what was typed, because the
// connection is made with it.
TEST_F(Connect, PasswordIsShownAsAsterisks)
{
    QLineEdit* edit = ConnectForm->PasswordLabeledEdit;
    edit->setText(QStringLiteral("s3cret"));
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit->displayText(), QStringLiteral("******"));
    EXPECT_EQ(edit->text(), QStringLiteral("s3cret"));
}

TEST_F(Connect, DialogShowsTheConnectionValuesAndCancelChangesNothing)
{
    // The login is stored as system code page bytes and expected as Unicode text below, so showing
    // it takes a conversion. UTF-8 is off here and on in the cancelled input, so a leaked flag
    // would be seen too.
    const Values before{"db.example", QStringLiteral("4406"), Codec::ToSystemCP(u"Иван"), "p@ss", "shop", false};
    SetValues(before);
    const Shown expected{QStringLiteral("db.example"), QStringLiteral("4406"), QStringLiteral("Иван"),
                         QStringLiteral("p@ss"),       QStringLiteral("shop"), false};

    // The second round is the one that proves the point: its opening comes after a cancelled
    // dialog full of other values, and has to show the connection object's again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Shown seen{};
        EXPECT_TRUE(RunConnect([&](TConnectForm* f) {
            seen = ShownIn(f);
            TypeInto(f, {QStringLiteral("elsewhere"), QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("y"),
                         QStringLiteral("z"), true});
            QTest::mouseClick(f->CancelButton, Qt::LeftButton);
        }));
        // Each opening shows the connection object, not what was typed into the cancelled dialog.
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(ValuesOf(M()), before);
        EXPECT_FALSE(M().Connected());
    }
    // Cancelling is not a failure, so no box of any kind may have been recorded in either round.
    EXPECT_TRUE(dialogs.All().empty());
}

struct FailedConnectCase {
    const char* name;
    // Changes a set of values that would connect, so each case fails for the reason it names and
    // not for some other wrong field.
    std::function<void(Typed&)> spoil;
};

// Adds the parameter to the fixture, so each case is a test of its own with a fresh fixture.
class ConnectFails : public Connect, public ::testing::WithParamInterface<FailedConnectCase> {};

TEST_P(ConnectFails, ShowsTheBoxAndKeepsTheEnteredValues)
{
    // The valid values are spoilt before the dialog opens, and the same `typed` is then compared
    // with the connection object, so the test follows whatever the case changed.
    Typed typed = ServerValues(TestServer().DB);
    GetParam().spoil(typed);
    EXPECT_TRUE(RunConnectTyping(typed));

    EXPECT_EQ(dialogs.Infos(), QStringList{kNoConnection});
    // The box's details are the connection's account of the failure.
    EXPECT_EQ(M().LastError().Kind, TServerError::TKind::Connect);
    // The expected details are built from LastError() after the attempt, so this shows that box
    // and connection agree. The server's error numbers are checked separately, in
    // AFailedConnectionGivesTheServersErrorInTheDetails.
    EXPECT_EQ(dialogs.InfoDetails(), QStringList{ServerErrorBox::Details(M().LastError())});
    EXPECT_TRUE(dialogs.Errors().isEmpty());
    EXPECT_FALSE(M().Connected());
    // Everything typed is in the connection object, in the system code page also with UTF-8 ticked.
    const Values entered{Codec::ToSystemCP(typed.Host),     typed.Port, Codec::ToSystemCP(typed.Login),
                         Codec::ToSystemCP(typed.Password), Codec::ToSystemCP(typed.DBName), typed.Utf8};
    EXPECT_EQ(ValuesOf(M()), entered);
}

// The names become part of the test names, where GoogleTest allows only letters, digits and
// underscores. The unknown database is Cyrillic, so the failure path also covers a name that has
// to be converted to the code page.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectFails,
    ::testing::Values(FailedConnectCase{"WrongPassword", [](Typed& a) { a.Password += QStringLiteral("x"); }},
                      FailedConnectCase{"UnknownDatabase",
                                        [](Typed& b) { b.DBName = QStringLiteral("нет_такой_базы"); }},
                      FailedConnectCase{"ClosedPort",
                                        [](Typed& c) {
                                            c.Port = QStringLiteral("1");
                                            // The other two cases leave UTF-8 ticked, so this one
                                            // covers the entered flag being taken over as false.
                                            c.Utf8 = false;
                                        }}),
    [](const auto& p) { return std::string(p.param.name); });

struct RejectedPortCase {
    const char* name;
    // The exact content the port edit has at Ok, and the text the error message has to quote.
    QString port;
    bool typed; // false: put in by other means than typing (pasting from the context menu)
};

class ConnectRejectsPort : public Connect, public ::testing::WithParamInterface<RejectedPortCase> {};

// Ok takes the host before the port, and a port that is no integer ends the taking there. So the
// new host stays, while port, login, password, database and the UTF-8 flag keep their old values,
// and no connection is tried.
TEST_P(ConnectRejectsPort, ReportsTheErrorWithOnlyTheHostTaken)
{
    const Values before{"old-host", QStringLiteral("3307"), "olduser", "oldpw", "olddb", false};
    SetValues(before);
    const RejectedPortCase& c = GetParam();
    EXPECT_TRUE(RunConnect([&](TConnectForm* f) {
        Retype(f->HostLabeledEdit, QStringLiteral("new-host"));
        if (c.typed) {
            Retype(f->PortLabeledEdit, c.port);
        } else {
            // A letter cannot get into this edit by typing, so "33o6" is pasted over the selected
            // old port, which goes round the key filter.
            f->PortLabeledEdit->selectAll();
            QApplication::clipboard()->setText(c.port);
            f->PortLabeledEdit->paste();
        }
        // Makes sure the edit really holds the bad port before Ok is clicked. For the empty case a
        // null QString equals the empty text of the edit. A failure leaves the callback, and
        // RunConnect then cancels the dialog.
        ASSERT_EQ(f->PortLabeledEdit->text(), c.port);
        Retype(f->LoginLabeledEdit, QStringLiteral("newuser"));
        Retype(f->PasswordLabeledEdit, QStringLiteral("newpw"));
        // The old value is false, so a single click ticks the box, and a flag wrongly taken over
        // would show. The box is 17 pixels high, so 8 is its middle.
        QTest::mouseClick(f->Utf8CheckBox, Qt::LeftButton, {}, QPoint(6, 8));
        Retype(f->BDNameLabeledEdit, QStringLiteral("newdb"));
        QTest::mouseClick(f->OkButton, Qt::LeftButton);
    }));

    // The message quotes the port as entered; for the empty case it reads "'' is not a valid
    // integer value."
    EXPECT_EQ(dialogs.Errors(), QStringList{QStringLiteral("'%1' is not a valid integer value.").arg(c.port)});
    EXPECT_TRUE(dialogs.Infos().isEmpty());
    EXPECT_FALSE(M().Connected());
    Values expected = before;
    expected.Host = "new-host";
    EXPECT_EQ(ValuesOf(M()), expected);

    // Reopening shows the new host and the old value of every other field.
    Shown seen{};
    EXPECT_TRUE(RunConnect([&](TConnectForm* f) { seen = ShownIn(f); }));
    // The extra parentheses keep the commas inside the braces from being read as further arguments
    // of the macro.
    EXPECT_EQ(seen, (Shown{QStringLiteral("new-host"), QStringLiteral("3307"), QStringLiteral("olduser"),
                           QStringLiteral("oldpw"), QStringLiteral("olddb"), false}));
}

// 2147483648 is one more than the largest signed 32-bit integer, 2147483647, so it consists of
// digits, passes the key filter and is still refused at Ok.
INSTANTIATE_TEST_SUITE_P(Cases, ConnectRejectsPort,
                         ::testing::Values(RejectedPortCase{"Empty", QString(), true},
                                           RejectedPortCase{"Beyond32Bits", QStringLiteral("2147483648"), true},
                                           RejectedPortCase{"PastedText", QStringLiteral("33o6"), false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Connect, PortEditTakesDigitsAndBackspaceOnly)
{
    QLineEdit* edit = ConnectForm->PortLabeledEdit;
    edit->setText(QStringLiteral("3306"));
    edit->setCursorPosition(4);

    // Of these characters only the 7 may arrive, after the 3306 already there. Signs, the space
    // and the separators are refused like the letters.
    QTest::keyClicks(edit, QStringLiteral("a-+ .,Z7"));
    EXPECT_EQ(edit->text(), QStringLiteral("33067"));
    // Sent as an event with text and no key code, because QTest's key clicks cannot type letters
    // outside Latin-1. sendEvent delivers it at once, so the event can live on the stack.
    QKeyEvent cyrillic(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("ы"));
    QApplication::sendEvent(edit, &cyrillic);
    EXPECT_EQ(edit->text(), QStringLiteral("33067"));

    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("3306"));

    // Clipboard shortcuts do nothing in the edit...
    QApplication::clipboard()->setText(QStringLiteral("99"));
    // A paste that got through would show the 99 from the clipboard, as it does below when paste()
    // is called directly.
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("3306"));
    // ...while pasting by other means is not filtered (the Port property judges it at Ok).
    edit->paste();
    EXPECT_EQ(edit->text(), QStringLiteral("330699"));

    // Keys that edit without typing a character still work.
    QTest::keyClick(edit, Qt::Key_Home);
    // Deletes the first character, turning 330699 into 30699.
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), QStringLiteral("30699"));
}

TEST_F(Connect, EnterAndEscInThePortEditAnswerTheDialog)
{
    struct Case {
        Qt::Key key;
        bool accepted;
    };
    for (const Case c : {Case{Qt::Key_Return, true}, Case{Qt::Key_Escape, false}}) {
        SCOPED_TRACE(c.key);
        // Tells an Esc that closed the dialog from the reject() below that only cleans up. Both
        // make Execute() return false, so the result alone would not show that the key worked.
        bool reached = false;
        WhenModalOpens([&](QWidget* modal) {
            auto* f = static_cast<TConnectForm*>(modal);
            // Opened in the middle of the screen (give or take the window frame), not over the frame window.
            const QPoint offset = f->frameGeometry().center() - f->screen()->availableGeometry().center();
            EXPECT_LE(offset.manhattanLength(), 8);
            f->PortLabeledEdit->setFocus();
            QTest::keyClick(f->PortLabeledEdit, c.key);
            reached = !f->isVisible();
            if (f->isVisible())
                f->reject();
        });
        // Called on the form itself and not through the menu, so this tests only the dialog's
        // answer: true for Enter, false for Esc, with no connection attempt expected.
        const bool result = ConnectForm->Execute();
        EXPECT_TRUE(reached);
        EXPECT_EQ(result, c.accepted);
    }
}

TEST_F(Connect, SuccessfulConnectRefreshesTheHiddenTableList)
{
    ScratchDatabase db("orv_tables_connect");
    db.Exec("CREATE TABLE t1 (a INT)");
    db.Exec("CREATE TABLE t2 (b INT)");
    // The point of the test is that the list is filled although its window is hidden, so it must
    // be hidden beforehand and still be so at the end.
    ASSERT_FALSE(TabInfoForm->isVisible());

    EXPECT_TRUE(RunConnectTyping(ServerValues(db.Name())));

    EXPECT_TRUE(M().Connected());
    EXPECT_TRUE(dialogs.All().empty());
    EXPECT_EQ(ListTexts(TabInfoList()), (QStringList{QStringLiteral("t1"), QStringLiteral("t2")}));
    EXPECT_FALSE(TabInfoForm->isVisible());
}

// The list is filled from a first connection, so that "kept" is there to lose. The second
// connection succeeds without a database; the listing then fails, which must produce its own box
// and leave the old rows standing.
TEST_F(Connect, ConnectingWithoutADefaultDatabaseShowsTheListingBoxAndKeepsTheList)
{
    ScratchDatabase db("orv_tables_nodefault");
    db.Exec("CREATE TABLE kept (a INT)");
    ConnectTo(db.Name());
    MainForm->RefreshTableList();
    EXPECT_TRUE(CommandsEnd());
    ASSERT_EQ(ListTexts(TabInfoList()), QStringList{QStringLiteral("kept")});
    FrameItem("ConnectItem")->trigger(); // disconnects
    ASSERT_FALSE(M().Connected());

    EXPECT_TRUE(RunConnectTyping(ServerValues("")));

    EXPECT_TRUE(M().Connected());
    // Exactly one box, and the listing's: kNoConnection here would mean that a login that
    // succeeded was reported as failed.
    EXPECT_EQ(dialogs.Infos(), QStringList{kQueryFailed});
    EXPECT_EQ(ListTexts(TabInfoList()), QStringList{QStringLiteral("kept")});
}

TEST_F(Connect, ChoosingItWhileConnectedDisconnectsWithoutADialog)
{
    ScratchDatabase db("orv_tables_toggle");
    db.Exec("CREATE TABLE t (a INT)");
    ConnectTo(db.Name());
    TabInfoForm->show();
    EXPECT_TRUE(CommandsEnd());
    ASSERT_EQ(ListTexts(TabInfoList()), QStringList{QStringLiteral("t")});
    auto* result = new QWidget();
    // The MDI area becomes the window's owner, so the test does not delete it. It stands for an
    // open result window, which has to survive the disconnect.
    FrameChild<QMdiArea>("MdiArea")->addSubWindow(result);
    result->show();
    const Values before = ValuesOf(M());

    // Created after the setup and before the trigger, so it watches the disconnect alone.
    UnexpectedModalWatch watch;
    FrameItem("ConnectItem")->trigger();
    EXPECT_TRUE(CommandsEnd());

    EXPECT_EQ(watch.Seen(), 0);
    EXPECT_FALSE(M().Connected());
    EXPECT_FALSE(TabInfoForm->isVisible());
    EXPECT_EQ(ListTexts(TabInfoList()), QStringList{QStringLiteral("t")});
    EXPECT_EQ(FrameChild<QMdiArea>("MdiArea")->subWindowList().size(), 1);
    // Disconnecting keeps the entered values, so the next opening of the dialog can offer them
    // again.
    EXPECT_EQ(ValuesOf(M()), before);
    EXPECT_TRUE(dialogs.All().empty());
}

// After the server dropped the session (a restart, a kill), the command opens the dialog at once:
// one click, not one to close the dead session and another to connect.
TEST_F(Connect, ALostSessionIsClosedAndTheDialogOpensAtOnce)
{
    ScratchDatabase db("orv_tables_lost");
    ConnectTo(db.Name());
    AdminConnection admin;
    // Ends the program's own session from a second, root connection, by the thread id that the
    // client library holds for it.
    admin.Exec("KILL CONNECTION " + QByteArray::number(qulonglong(mysql_thread_id(M().GetRecMySQL()))));
    // The client learns of the lost session from a statement that fails, so one has to be sent
    // before ConnectionLost() can be expected to be true.
    EXPECT_FALSE(Await(M().ExecSQL("SELECT 1")));
    ASSERT_TRUE(M().ConnectionLost());

    // Nothing is typed: the dialog is already filled from the connection object, so Ok alone
    // connects again with the same values.
    EXPECT_TRUE(RunConnect([](TConnectForm* f) { QTest::mouseClick(f->OkButton, Qt::LeftButton); }));
    EXPECT_TRUE(M().Connected());
    EXPECT_FALSE(M().ConnectionLost());
    EXPECT_TRUE(Await(M().ExecSQL("SELECT 1")));
    EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(u'|').toStdString();
}

// ---- encryption --------------------------------------------------------------------------------

namespace {

// Chooses a list item as a person would with the keyboard: Home, then Down to it.
void ChooseWithKeys(QComboBox* box, int index)
{
    box->setFocus();
    // Home goes to item 0 whatever was chosen before, so the number of Down keys equals the index:
    // three for the certificate check. The final assertion catches a list that skips or stops
    // early.
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(box, Qt::Key_Down);
    ASSERT_EQ(box->currentIndex(), index);
}

// The encryption part of the dialog, apart from Shown, so tests of the other fields do not depend
// on it. The item text is kept beside the index, so a list in the wrong order is noticed.
struct TlsShown {
    int index;
    QString item, ca;
    bool caEnabled;
    bool operator==(const TlsShown&) const = default;
};

TlsShown TlsShownIn(const TConnectForm* f)
{
    return {f->TlsComboBox->currentIndex(), f->TlsComboBox->currentText(), f->TlsCALabeledEdit->text(),
            f->TlsCALabeledEdit->isEnabled()};
}

void PrintTo(const TlsShown& s, std::ostream* os)
{
    *os << '{' << s.index << ", " << s.item.toStdString() << ", " << s.ca.toStdString() << ", " << s.caEnabled << '}';
}

// Returns null, with the failure already recorded, when the status bar has no such panel. Callers
// therefore assert on the pointer before they use it.
QLabel* FramePanel(int index)
{
    auto* panels = FrameChild<QStatusBar>("StatusBar")->findChild<StatusPanels*>();
    QLabel* panel = panels ? panels->Panel(index) : nullptr;
    EXPECT_NE(panel, nullptr) << "the frame has no status panel " << index;
    return panel;
}

} // namespace

TEST_F(Connect, TheEncryptionListOffersTheFourModesInOrder)
{
    QComboBox* box = ConnectForm->TlsComboBox;
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    EXPECT_EQ(items, kTlsItems);

    // A first start shows the default, "Если возможно".
    TlsShown seen{};
    EXPECT_TRUE(RunConnect([&](TConnectForm* f) { seen = TlsShownIn(f); }));
    // The CA field starts disabled, because the default mode does not check the certificate.
    EXPECT_EQ(seen, (TlsShown{1, QStringLiteral("Если возможно"), QString(), false}));
    EXPECT_EQ(M().Tls(), TTlsMode::Preferred);
}

// Every mode and CA file is shown as the connection object holds it; a cancelled choice is
// forgotten; Ok takes the chosen mode and file back, also when the attempt then fails.
TEST_F(Connect, EveryEncryptionModeIsShownAndTakenBack)
{
    struct Case {
        // The path is held twice, as the field shows it and as the connection object stores it, so
        // both directions of the conversion are tested against fixed values and not against the
        // program's own codec.
        TTlsMode mode;
        QString ca;
        QByteArray caBytes; // in the system code page
    } cases[] = {
        {TTlsMode::Off, QString(), QByteArray()},
        {TTlsMode::Preferred, QStringLiteral("/etc/ssl/certs/ca-certificates.crt"),
         "/etc/ssl/certs/ca-certificates.crt"},
        {TTlsMode::Required, QStringLiteral("/srv/tls/ca.pem"), "/srv/tls/ca.pem"},
        {TTlsMode::VerifyIdentity, QStringLiteral("/home/иван/ЦС/корневой ca.pem"),
         "/home/\xE8\xE2\xE0\xED/\xD6\xD1/\xEA\xEE\xF0\xED\xE5\xE2\xEE\xE9 ca.pem"},
    };
    const QString typedCA = QStringLiteral("/opt/certs/chosen.crt");
    for (const Case& c : cases) {
        const int mode = int(c.mode);
        SCOPED_TRACE(mode);
        // A closed port, so Ok makes a quick attempt that fails.
        SetValues({"127.0.0.1", QStringLiteral("1"), "nobody", "", "", false});
        M().SetTls(c.mode);
        M().SetTlsCA(c.caBytes);
        const TlsShown expected{mode, kTlsItems[mode], c.ca, c.mode == TTlsMode::VerifyIdentity};
        // The next mode, with the last wrapping to the first: 2 gives 3 and 3 gives 0. Over the
        // four cases every mode is shown once and chosen once, and the choice always differs from
        // what was there.
        const int other = (mode + 1) % 4;

        // Cancel goes first on purpose. The Ok round then expects the same `expected` on opening,
        // which fails if the cancelled choice was remembered.
        for (const bool ok : {false, true}) {
            SCOPED_TRACE(ok ? "Ok" : "Cancel");
            // Cleared for each round, so the one box checked after the loop is that of the Ok
            // round.
            dialogs.Clear();
            TlsShown seen{};
            EXPECT_TRUE(RunConnect([&](TConnectForm* f) {
                seen = TlsShownIn(f);
                ChooseWithKeys(f->TlsComboBox, other);
                // The CA field can be typed into only in this mode; in the others it is disabled
                // and the old path stays in it.
                if (other == int(TTlsMode::VerifyIdentity))
                    Retype(f->TlsCALabeledEdit, typedCA);
                QTest::mouseClick(ok ? f->OkButton : f->CancelButton, Qt::LeftButton);
            }));
            EXPECT_EQ(seen, expected) << "the dialog shows the connection object, not the cancelled choice";
            if (!ok) {
                EXPECT_EQ(M().Tls(), c.mode);
                EXPECT_EQ(M().TlsCA(), c.caBytes);
                EXPECT_TRUE(dialogs.All().empty());
            }
        }
        EXPECT_EQ(dialogs.Infos(), QStringList{kNoConnection});
        EXPECT_EQ(int(M().Tls()), other);
        // Choosing a mode without the check must not lose the path. From VerifyIdentity the next
        // mode is Off, and the Cyrillic path has to come back from the disabled field as the same
        // bytes. typedCA is plain ASCII, so toLatin1() gives its code page bytes too.
        EXPECT_EQ(M().TlsCA(), other == int(TTlsMode::VerifyIdentity) ? typedCA.toLatin1() : c.caBytes);
    }
}

// The CA file, its label and its button are usable only while the certificate is checked.
TEST_F(Connect, TheCAFileIsForTheCheckedCertificateOnly)
{
    EXPECT_TRUE(RunConnect([&](TConnectForm* f) {
        // The order covers the changes both ways: 3 to 0 disables, 0 to 1 stays disabled, 1 to 3
        // enables again, and 3 to 2 disables once more.
        for (const int index : {3, 0, 1, 3, 2}) {
            SCOPED_TRACE(index);
            ChooseWithKeys(f->TlsComboBox, index);
            QCoreApplication::processEvents();
            const bool expected = index == 3;
            EXPECT_EQ(f->TlsCALabeledEdit->isEnabled(), expected);
            EXPECT_EQ(f->TlsCALabeledEdit->EditLabel()->isEnabled(), expected);
            EXPECT_EQ(f->TlsCAButton->isEnabled(), expected);
            QTest::mouseClick(f->TlsCAButton, Qt::LeftButton);
            // The recorded dialogs are cleared after each mode, so the count is that of this one
            // click: 1 for index 3, otherwise 0.
            EXPECT_EQ(dialogs.FileDialogs(), expected ? 1 : 0) << "the button answers only while enabled";
            dialogs.Clear();
        }
    }));
}

// "..." asks for the file through the program's file dialog; the answer lands in the field, and
// a cancelled dialog leaves the field as it was.
TEST_F(Connect, TheCAButtonPutsTheChosenFileInTheField)
{
    const QString chosen = QStringLiteral("/home/user/certs/ЦС сервера.pem");
    EXPECT_TRUE(RunConnect([&](TConnectForm* f) {
        ChooseWithKeys(f->TlsComboBox, int(TTlsMode::VerifyIdentity));
        // The answers are queued before the clicks and used up in order, one for each file dialog.
        dialogs.AnswerFileDialog(chosen);
        dialogs.AnswerFileDialog(QString()); // the second time the user cancels
        // Both rounds expect the same text: the first because the file was just chosen, the second
        // because cancelling must not clear the field.
        for (const QString& expected : {chosen, chosen}) {
            QTest::mouseClick(f->TlsCAButton, Qt::LeftButton);
            QCoreApplication::processEvents();
            EXPECT_EQ(f->TlsCALabeledEdit->text(), expected);
        }
        ASSERT_EQ(dialogs.All().size(), 2u);
        for (const RecordingDialogs::Shown& shown : dialogs.All()) {
            EXPECT_EQ(shown.kind, RecordingDialogs::Kind::OpenFile);
            EXPECT_EQ(shown.options.Title, QStringLiteral("Файл ЦС"));
            // This is the filter as the program hands it over, label and patterns separated by
            // bars. TheRealFileDialogFiltersCertificates checks what Qt's dialog makes of it.
            EXPECT_EQ(shown.options.Filter, QStringLiteral("Сертификаты|*.pem *.crt|Все файлы|*"));
        }
        EXPECT_TRUE(f->isVisible()) << "choosing the file does not close the dialog";
    }));
}

// With the real dialogs behind the seam, the file dialog filters certificates by both patterns
// and a file chosen there lands in the field.
TEST_F(Connect, TheRealFileDialogFiltersCertificates)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("ca.crt"));
    WriteBytes(file, "-----BEGIN CERTIFICATE-----\n");
    WidgetDialogs real;
    // The recording dialogs are put aside here and must be put back before the test ends, because
    // `real` is a local object and the pointer would outlive it.
    IDialogs* previous = SetDialogs(&real);
    QStringList filters;
    QString title;
    QString inField;
    EXPECT_TRUE(RunConnect([&](TConnectForm* f) {
        ChooseWithKeys(f->TlsComboBox, int(TTlsMode::VerifyIdentity));
        // Set from within the connect dialog's callback, before the click that opens the file
        // dialog on top of it. The click returns only when that second modal is closed, so the
        // field can be read right after it.
        WhenModalOpens([&](QWidget* modal) {
            auto* d = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(d, nullptr);
            filters = d->nameFilters();
            title = d->windowTitle();
            EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptOpen);
            d->selectFile(file);
            // QFileDialog's accept() is protected, so it is called by name as a slot. The direct
            // connection runs it at once, before the visibility check below.
            QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
            // A file dialog may refuse the selection and stay open; closing it here lets the click
            // return, and the empty field then fails the test.
            if (d->isVisible())
                d->reject();
        });
        QTest::mouseClick(f->TlsCAButton, Qt::LeftButton);
        inField = f->TlsCALabeledEdit->text();
    }));
    SetDialogs(previous);
    EXPECT_EQ(title, QStringLiteral("Файл ЦС"));
    EXPECT_EQ(filters, (QStringList{QStringLiteral("Сертификаты (*.pem *.crt)"), QStringLiteral("Все файлы (*)")}));
    EXPECT_EQ(inField, file);
}

// ---- a failed connection says why ---------------------------------------------------------------

// The failed-connection box, with the library's reason folded away under Qt's own details button, which
// speaks Russian; a box without details has no such button.
TEST_F(Connect, TheRealBoxFoldsTheDetailsAwayInRussian)
{
    WidgetDialogs real;
    IDialogs* previous = SetDialogs(&real);
    struct Case {
        QString details;
        bool button;
    } cases[] = {
        {QStringLiteral("1045: Access denied for user 'root'@'localhost' (using password: YES)"), true},
        {QString(), false},
    };
    // One case with details and one without, since the button has to be missing when there is
    // nothing to unfold.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.details.toStdString());
        QString title, text, detailed;
        QStringList buttons;
        bool unfolded = false;
        WhenModalOpens([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->text();
            detailed = box->detailedText();
            QAbstractButton* show = nullptr;
            for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) {
                if (!b->isVisible())
                    continue;
                // The ampersand marks a shortcut letter and is removed, so the names can be
                // compared as plain text. They are collected before the click below, which may
                // change the button's caption.
                buttons << b->text().remove(u'&');
                if (b->text() == QStringLiteral("Показать подробности..."))
                    show = b;
            }
            if (show) {
                QTest::mouseClick(show, Qt::LeftButton);
                QCoreApplication::processEvents();
                // The details are looked for by their content in the visible text fields, so the
                // test does not depend on how Qt names or nests its widgets.
                for (QTextEdit* e : box->findChildren<QTextEdit*>())
                    unfolded |= e->isVisible() && e->toPlainText() == c.details;
            }
            box->accept();
        });
        // Returns once the box is closed, so the variables filled by the callback are ready for
        // the checks below.
        ShowInformation(kNoConnection, c.details);
        EXPECT_EQ(title, QStringLiteral("Orvantis program"));
        EXPECT_EQ(text, kNoConnection);
        EXPECT_EQ(detailed, c.details);
        const std::string seen = buttons.join(u'|').toStdString();
        EXPECT_EQ(buttons.contains(QStringLiteral("Показать подробности...")), c.button) << seen;
        // With details there are two visible buttons, the closing one and the details one; without
        // them only the closing one.
        EXPECT_EQ(buttons.size(), c.button ? 2 : 1) << seen;
        EXPECT_EQ(unfolded, c.button);
    }
    SetDialogs(previous);
}

TEST_F(Connect, AFailedConnectionGivesTheServersErrorInTheDetails)
{
    struct Case {
        const char* name;
        std::function<void(Typed&)> spoil;
        // The server's own error numbers: 1045 for a refused login, 1049 for an unknown database.
        // The number is searched for instead of the whole text, whose wording is the server's.
        const char* number;
    } cases[] = {
        {"WrongPassword", [](Typed& t) { t.Password += QStringLiteral("x"); }, "1045"},
        {"UnknownDatabase", [](Typed& t) { t.DBName = QStringLiteral("no_such_db"); }, "1049"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one fixture, so the first one's box has to go, or the count of details
        // would be 2 in the second.
        dialogs.Clear();
        Typed typed = ServerValues(TestServer().DB);
        c.spoil(typed);
        EXPECT_TRUE(RunConnectTyping(typed));
        EXPECT_FALSE(M().Connected());
        EXPECT_EQ(dialogs.Infos(), QStringList{kNoConnection});
        // Asserted and not just expected, because the next line takes the first element.
        ASSERT_EQ(dialogs.InfoDetails().size(), 1);
        EXPECT_TRUE(dialogs.InfoDetails()[0].contains(QString::fromLatin1(c.number)))
            << dialogs.InfoDetails()[0].toStdString();
    }
}

// ---- the status bar's encryption panel ----------------------------------------------------------

TEST_F(Connect, TheEncryptionPanelFollowsTheConnection)
{
    ScratchDatabase db("orv_tables_tls_panel");
    QLabel* panel = FramePanel(1);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->text(), QString());

    // Whatever an earlier connection left in the panel is replaced when the connection opens and
    // cleared when it closes.
    const QString stale = QStringLiteral("TLS 0.9 from before");
    // The stale text makes the checks meaningful: an update that did nothing would leave it in the
    // panel or its tool tip, where an empty panel could pass for a cleared one.
    auto leaveStale = [&] {
        panel->setText(stale);
        panel->setToolTip(stale);
    };

    // Connected directly, and through the dialog; each time cleared by the disconnect.
    for (const bool throughDialog : {false, true}) {
        SCOPED_TRACE(throughDialog);
        leaveStale();
        if (throughDialog)
            EXPECT_TRUE(RunConnectTyping(ServerValues(db.Name())));
        else
            ConnectTo(db.Name());
        ASSERT_TRUE(M().Connected());
        QCoreApplication::processEvents();
        // Compared with the connection's own account, so the test holds whatever the encryption;
        // which texts are allowed is checked in the next test.
        EXPECT_EQ(panel->text(), M().TlsState());
        EXPECT_EQ(panel->toolTip(), M().TlsState());

        // Put in again while connected, so that the empty panel afterwards is the disconnect's
        // doing.
        leaveStale();
        FrameItem("ConnectItem")->trigger(); // disconnects
        QCoreApplication::processEvents();
        ASSERT_FALSE(M().Connected());
        EXPECT_EQ(panel->text(), QString());
        EXPECT_EQ(panel->toolTip(), QString());
    }
}

TEST_F(Connect, TheEncryptionPanelNamesTheEncryptionInUse)
{
    struct Case {
        TTlsMode mode;
        // Anchored at both ends, so nothing may stand beside the name. Preferred takes either
        // outcome, a TLS version or none, since that mode lets the server decide; Off allows the
        // unencrypted text alone.
        QString pattern;
    } cases[] = {
        {TTlsMode::Off, QStringLiteral("^без шифрования$")},
        {TTlsMode::Preferred, QStringLiteral("^(TLS 1\\.[0-3]|без шифрования)$")},
    };
    QLabel* panel = FramePanel(1);
    ASSERT_NE(panel, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        EXPECT_TRUE(RunConnect([&](TConnectForm* f) {
            // TypeInto does not touch the encryption list, so the mode is chosen separately,
            // before Ok.
            TypeInto(f, ServerValues(TestServer().DB));
            ChooseWithKeys(f->TlsComboBox, int(c.mode));
            QTest::mouseClick(f->OkButton, Qt::LeftButton);
        }));
        ASSERT_TRUE(M().Connected());
        QCoreApplication::processEvents();
        EXPECT_TRUE(QRegularExpression(c.pattern).match(panel->text()).hasMatch()) << panel->text().toStdString();
        EXPECT_EQ(panel->toolTip(), panel->text());
        // Shown whole: the panel was widened for the longer of the two texts.
        EXPECT_LT(panel->fontMetrics().horizontalAdvance(panel->text()), panel->contentsRect().width());
        // The menu item disconnects here, which leaves the next case free to open the dialog
        // again; still connected, it would get a disconnect in place of the dialog.
        FrameItem("ConnectItem")->trigger();
        EXPECT_TRUE(CommandsEnd());
        EXPECT_EQ(panel->text(), QString());
    }
}
