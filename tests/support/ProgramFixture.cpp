#include "support/ProgramFixture.h"
#include "support/FrameAccess.h"

#include "settings/MyTypes.h"
#include "support/TestFiles.h"
#include "settings/PasswordVault.h"
#include "ui/MainUnit.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

void ProgramFixture::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    SetIniFileNameOverride(IniPath());
    PasswordVault::SetKeyLocation(KeyFolder(), false);
    StartProgram();
}

void ProgramFixture::TearDown()
{
    windows.reset();
    SetIniFileNameOverride(QString());
    PasswordVault::SetKeyLocation(QString(), true);
}

void ProgramFixture::StartProgram()
{
    windows = std::make_unique<ProgramWindows>();
    MainForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
}

void ProgramFixture::StopProgram()
{
    if (MainForm)
        MainForm->close();
    windows.reset();
}

void ProgramFixture::RestartWith(const QByteArray& file)
{
    windows.reset();
    WriteBytes(IniPath(), file);
    dialogs.Clear();
    StartProgram();
}

void ProgramFixture::ConnectTo(const QByteArray& db, bool utf8)
{
    DMySQL* m = FrameConnection();
    ASSERT_NE(m, nullptr);
    ConnectToTestServer(*m, db, utf8);
    ASSERT_TRUE(m->Connected());
}

QString ProgramFixture::IniPath() const
{
    return dir.path() + QStringLiteral("/orvantis.ini");
}

QString ProgramFixture::KeyFolder() const
{
    return dir.path() + QStringLiteral("/keys");
}

void WhenModalOpens(std::function<void(QWidget*)> action, int timeoutMs)
{
    auto* timer = new QTimer();
    auto* clock = new QElapsedTimer();
    clock->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, action, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            action(modal);
            return;
        }
        if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            ADD_FAILURE() << "no modal dialog opened";
        }
    });
    timer->start();
}
