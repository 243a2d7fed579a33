/*
 * Turns the state of the connection and the progress of statements and saves into texts on the
 * status bar's labels. The first three panels are written together from the connection. The fourth
 * is shared by received rows, changed rows and saved rows, so the latest writer wins and the text
 * itself tells whose it is. Panels are looked up at each call, and a call that finds no panel does
 * nothing.
 */
#include "ui/FrameStatus.h"

#include "db/DMySQL.h"
#include "platform/Codec.h"
#include "ui/result/ChildUnit.h"
#include "ui/StatusPanels.h"

#include <QLabel>
#include <QLocale>

FrameStatus::FrameStatus() = default;

FrameStatus::FrameStatus(StatusPanels* panels) : fPanels(panels)
{
}

void FrameStatus::ShowConnection(const DMySQL* mysql)
{
    QLabel* server = fPanels ? fPanels->Panel(0) : nullptr;
    QLabel* encryption = fPanels ? fPanels->Panel(1) : nullptr;
    QLabel* database = fPanels ? fPanels->Panel(2) : nullptr;
    if (!server || !encryption || !database)
        return;
    if (!mysql || !mysql->Connected()) {
        server->clear();
        encryption->clear();
        encryption->setToolTip(QString());
        database->clear();
        return;
    }
    // The name and host are decoded from the system code page before joining: user root, host db1
    // and port 3306 give root@db1:3306.
    const QString where = Codec::FromSystemCP(mysql->UserName()) + QLatin1Char('@') +
                          Codec::FromSystemCP(mysql->Host()) + QLatin1Char(':') + mysql->Port();
    // Tested after Connected(), so a lost connection gets its own message while a plain
    // disconnected state has already left the panels blank.
    if (mysql->ConnectionLost()) {
        // Every command would now answer that the server has gone: say so where the login was,
        // until the user connects again.
        server->setText(QStringLiteral("соединение потеряно"));
        server->setToolTip(where + QStringLiteral(": соединение потеряно"));
        encryption->clear();
        encryption->setToolTip(QString());
        database->clear();
        database->setToolTip(QString());
        return;
    }
    encryption->setText(mysql->TlsState());
    encryption->setToolTip(mysql->TlsState());
    server->setText(where);
    server->setToolTip(where);
    database->setText(mysql->DatabaseName());
    database->setToolTip(database->text());
}

void FrameStatus::ShowProgress(qint64 rows, qint64 elapsedMs)
{
    QLabel* panel = fPanels ? fPanels->Panel(3) : nullptr;
    if (!panel)
        return;
    if (rows < 0) {
        panel->clear();
        return;
    }
    // Milliseconds become seconds with one decimal and the Russian decimal comma: 1530 shows as
    // 1,5.
    panel->setText(QStringLiteral("Получено строк: %1, время: %2 с")
                       .arg(rows)
                       .arg(QLocale(QLocale::Russian).toString(double(elapsedMs) / 1000.0, 'f', 1)));
}

namespace {

// ShowChange writes this prefix and ClearChange recognises its text by it, so both must keep using
// the one constant.
const QString kChangePrefix = QStringLiteral("Изменено строк: ");

} // namespace

void FrameStatus::ShowChange(qint64 rows, double seconds)
{
    if (QLabel* panel = fPanels ? fPanels->Panel(3) : nullptr)
        panel->setText(kChangePrefix + QStringLiteral("%1, время: %2 с")
                                           .arg(rows)
                                           .arg(QLocale(QLocale::Russian).toString(seconds, 'f', 2)));
}

void FrameStatus::ClearChange()
{
    QLabel* panel = fPanels ? fPanels->Panel(3) : nullptr;
    // Only its own text: a save's progress may be there.
    if (panel && panel->text().startsWith(kChangePrefix))
        panel->clear();
}

void FrameStatus::FollowSaves(TChildForm* window)
{
    QLabel* panel = fPanels ? fPanels->Panel(3) : nullptr;
    if (!panel)
        return;
    // With the panel as context object, Qt drops the connection when the label is destroyed, so
    // the captured pointer is not used after that. A negative row count clears the text.
    QObject::connect(window, &TChildForm::SaveProgress, panel, [panel](qint64 rows, int percent) {
        if (rows < 0)
            panel->clear();
        else
            panel->setText(QStringLiteral("Сохранено строк: %1 (%2%)").arg(rows).arg(percent));
    });
}
