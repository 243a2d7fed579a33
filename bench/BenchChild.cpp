#include "BenchChild.h"

#include "BenchData.h"
#include "settings/MyTypes.h"
#include "ui/ChildUnit.h"
#include "ui/MainUnit.h"
#include "ui/Program.h"
#include "ui/SQLFormUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

double Ms(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

// A whole program on the offscreen platform, connected to the benchmark server with Utf8 set.
class Program {
public:
    explicit Program(const QString& envFile)
    {
        SetIniFileNameOverride(fDir.path() + QStringLiteral("/bench.ini"));
        fWindows = std::make_unique<ProgramWindows>();
        MainForm->show();
        const BenchServer s = ReadServer(envFile);
        DMySQL* m = MainForm->MySQL;
        m->SetHost(s.host);
        m->SetPort(QString::number(s.port));
        m->SetUserName(s.user);
        m->SetPassword(s.password);
        m->SetDBName(kBenchDB);
        m->SetUtf8(true);
        m->SetConnected(true);
    }
    bool Connected() const { return MainForm->MySQL && MainForm->MySQL->Connected(); }

    // The SQL command as the user runs it: the editor opens, OK is pressed, the window fills.
    void RunQuery(const QString& sql)
    {
        SQLForm->findChild<QPlainTextEdit*>(QStringLiteral("SQLMemo"))->setPlainText(sql);
        auto* accept = new QTimer();
        accept->setInterval(1);
        QObject::connect(accept, &QTimer::timeout, [accept] {
            if (QApplication::activeModalWidget() == SQLForm) {
                accept->stop();
                accept->deleteLater();
                SQLForm->accept();
            }
        });
        accept->start();
        Guarded([] { MainForm->SQLItemClick(); });
    }

    QString Status() const
    {
        TChildForm* child = MainForm->ActiveChild();
        if (!child)
            return {};
        for (QLabel* l : child->findChildren<QLabel*>())
            if (l->text().contains(u'/'))
                return l->text();
        return {};
    }

    // True when the last row of the active window holds data (the fill reached the end).
    bool LastRowFilled() const
    {
        TChildForm* child = MainForm->ActiveChild();
        auto* grid = child ? child->findChild<QTableView*>(QStringLiteral("StringGrid")) : nullptr;
        if (!grid)
            return false;
        QAbstractItemModel* model = grid->model();
        return !model->data(model->index(model->rowCount() - 1, 0)).toString().isEmpty();
    }

private:
    QTemporaryDir fDir;
    std::unique_ptr<ProgramWindows> fWindows;
};

// The longest time between two event passes, counted from the first pass after the result
// window appears (the query's own wait for the server comes before the fill).
class GapMeter {
public:
    GapMeter()
    {
        QObject::connect(MainForm->MdiArea, &QMdiArea::subWindowActivated, [this](QMdiSubWindow* w) {
            if (w && !fArmed) {
                fArmed = true;
                fLast.start();
            }
        });
        fTimer.setInterval(0);
        QObject::connect(&fTimer, &QTimer::timeout, [this] {
            if (!fArmed)
                return;
            const double gap = Ms(fLast);
            if (fSeenPass && gap > fMax)
                fMax = gap;
            fSeenPass = true;
            fLast.restart();
        });
        fTimer.start();
    }
    double MaxGapMs() const { return fMax; }

private:
    QTimer fTimer;
    QElapsedTimer fLast;
    bool fArmed = false;
    bool fSeenPass = false;
    double fMax = 0;
};

} // namespace

int RunFloor(const QString& envFile, int rows)
{
    const BenchServer s = ReadServer(envFile);
    MysqlPtr h = Connect(s, kBenchDB);
    if (!h)
        return 2;
    const QByteArray sql = "SELECT * FROM " + TableName(rows);
    QElapsedTimer t;
    t.start();
    if (mysql_real_query(h.get(), sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        return 3;
    MysqlResPtr r(mysql_store_result(h.get()));
    if (!r || mysql_num_rows(r.get()) != static_cast<my_ulonglong>(rows))
        return 4;
    const double ms = Ms(t);
    r.reset();
    std::printf("RESULT ms=%.3f\n", ms);
    return 0;
}

int RunFill(const QString& envFile, int rows)
{
    Program p(envFile);
    if (!p.Connected())
        return 2;
    GapMeter gaps;
    QElapsedTimer t;
    t.start();
    p.RunQuery(QStringLiteral("SELECT * FROM ") + QString::fromLatin1(TableName(rows)));
    const double ms = Ms(t);
    if (p.Status() != QStringLiteral("8/%1").arg(rows) || !p.LastRowFilled()) {
        std::fprintf(stderr, "fill incomplete: status '%s'\n", qPrintable(p.Status()));
        return 3;
    }
    std::printf("RESULT ms=%.3f gap_ms=%.3f\n", ms, gaps.MaxGapMs());
    return 0;
}

int RunExport(const QString& envFile, int rows, const QString& csvPath)
{
    Program p(envFile);
    if (!p.Connected())
        return 2;
    p.RunQuery(QStringLiteral("SELECT * FROM ") + QString::fromLatin1(TableName(rows)));
    TChildForm* child = MainForm->ActiveChild();
    if (!child || !p.LastRowFilled())
        return 3;
    QElapsedTimer t;
    t.start();
    bool ok = true;
    try {
        child->SaveCSVfile(csvPath);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export failed: %s\n", e.what());
        ok = false;
    }
    const double ms = Ms(t);
    if (!ok)
        return 4;
    std::printf("RESULT ms=%.3f\n", ms);
    return 0;
}

int RunStop(const QString& envFile, int rows)
{
    Program p(envFile);
    if (!p.Connected())
        return 2;
    QElapsedTimer sinceEsc;
    // Esc reaches the frame a while into the fill, as a key press from the user would.
    QObject::connect(MainForm->MdiArea, &QMdiArea::subWindowActivated, [&sinceEsc](QMdiSubWindow* w) {
        if (!w || sinceEsc.isValid())
            return;
        QTimer::singleShot(20, [&sinceEsc] {
            sinceEsc.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
            QApplication::sendEvent(MainForm, &press);
        });
    });
    p.RunQuery(QStringLiteral("SELECT * FROM ") + QString::fromLatin1(TableName(rows)));
    if (!sinceEsc.isValid()) {
        std::fprintf(stderr, "the fill ended before Esc\n");
        return 3;
    }
    const double ms = Ms(sinceEsc);
    if (p.LastRowFilled())
        return 4; // Esc did not stop it
    std::printf("RESULT ms=%.3f\n", ms);
    return 0;
}

int RunStartup()
{
    QTemporaryDir dir;
    SetIniFileNameOverride(dir.path() + QStringLiteral("/bench.ini"));
    ProgramWindows windows;
    MainForm->show();
    if (!QTest::qWaitForWindowExposed(MainForm))
        return 2;
    std::printf("shown\n");
    std::fflush(stdout);
    return 0;
}
