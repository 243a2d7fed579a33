/*
 * Turns a TServerError into Russian text and a message box. Show picks the box by the error's
 * Kind, while Details picks the wording by its Cause, so the two are chosen independently. Reason
 * supplies the one-line core that Details extends with advice, and that Show uses directly for a
 * failed cancel. Nothing is kept between calls.
 */
#include "ui/ServerErrorBox.h"

#include "platform/Dialogs.h"

namespace ServerErrorBox {

QString Reason(const TServerError& error)
{
    // Number 0 means there is no number to show, so the text stands alone.
    if (error.Number == 0)
        return error.Text;
    // The number is filled in first, so a "%1" inside the error's text is left as it stands.
    // Number 1064 with text "x" gives "Ошибка 1064: x".
    return QStringLiteral("Ошибка %1: %2").arg(error.Number).arg(error.Text);
}

QString Details(const TServerError& error)
{
    using TCause = TServerError::TCause;
    switch (error.Cause) {
    case TCause::Stopped:
        // Kind matters only here: anything but Connect is worded as an interrupted query.
        return error.Kind == TServerError::TKind::Connect ? QStringLiteral("Подключение прервано пользователем.")
                                                          : QStringLiteral("Запрос прерван пользователем.");
    // Both causes share one sentence, and %1 becomes the option's name. Reason is left out, so the
    // error's own number and text do not appear.
    case TCause::NoTlsForRequired:
    case TCause::NoTlsForVerified:
        return QStringLiteral("Сервер не предлагает шифрования (TLS), а в поле «Шифрование» выбрано «%1».")
            .arg(error.Cause == TCause::NoTlsForVerified ? QStringLiteral("С проверкой сертификата")
                                                         : QStringLiteral("Обязательно"));
    case TCause::NeedsVerifiedTls:
        return Reason(error) +
               QStringLiteral("\r\n\r\nСервер запросил пароль в виде, который можно передать только по "
                              "зашифрованному соединению с проверенным сертификатом. Пароль не отправлен. "
                              "Выберите в поле «Шифрование» «С проверкой сертификата».");
    case TCause::NeedsTls:
        return Reason(error) + QStringLiteral("\r\n\r\nСервер запросил пароль целиком, а соединение не зашифровано. "
                                              "Пароль не отправлен. Выберите в поле «Шифрование» «Обязательно» или "
                                              "«С проверкой сертификата».");
    case TCause::PlainRefused:
        return Reason(error) +
               QStringLiteral("\r\n\r\nСоединение было без шифрования. Возможно, сервер или эта учётная "
                              "запись принимает только зашифрованные соединения: выберите в поле "
                              "«Шифрование» «Если возможно» или «Обязательно».");
    // These causes add no advice and fall through to the bare reason below.
    case TCause::Lost:
    case TCause::None:
        break;
    }
    return Reason(error);
}

void Show(const TServerError& error)
{
    using TKind = TServerError::TKind;
    switch (error.Kind) {
    case TKind::None:
        return;
    case TKind::Statement:
        // Cause is not consulted for a failed statement, and the text goes in the box itself, not
        // in its details.
        ShowInformation(QStringLiteral("ОШИБКА! ") + QString::number(error.Number) + QStringLiteral("\r\n") + error.Text);
        return;
    case TKind::Listing:
        ShowInformation(QString::fromUtf16(kListingFailed), Details(error));
        return;
    case TKind::Connect:
        ShowInformation(QStringLiteral("Подключение к MySQL базе данных отсутствует.\r\n"
                                       "Заново проверьте введенные данные и повторите попытку."),
                        Details(error));
        return;
    case TKind::Cancel:
        ShowInformation(QStringLiteral("Не удалось прервать запрос.\r\n") + Reason(error));
        return;
    case TKind::Program:
        ShowErrorReport(error.Text);
        return;
    }
}

} // namespace ServerErrorBox
