#include "BenchChild.h"
#include "support/Await.h"
#include "support/FrameAccess.h"

#include "BenchData.h"
#include "BenchGapMeter.h"
#include "BenchMemory.h"
#include "BenchWait.h"
#include "store/ResultRelease.h"
#include "platform/Dialogs.h"
#include "settings/MyTypes.h"
#include "ui/result/ChildUnit.h"
#include "ui/result/FindBar.h"
#include "ui/result/GridSort.h"
#include "ui/MainUnit.h"
#include "ui/Program.h"
#include "ui/result/ResultArrival.h"
#include "ui/result/ResultGridModel.h"
#include "ui/SQLFormUnit.h"

#include <QApplication>
#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// How long the Esc measurements leave the program idle between connecting and the statement.
constexpr int kUserPauseMs = 1000;

double Ms(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

QString Select(int rows)
{
    return QStringLiteral("SELECT * FROM ") + QString::fromLatin1(TableName(rows));
}

// Boxes are recorded, not shown: the bench must not stop on a modal box.
class QuietDialogs final : public IDialogs {
public:
    void Information(const QString& text) override { Shown << text; }
    void ErrorReport(const QString& text) override { Shown << text; }
    QString OpenFileName(const FileDialogOptions&) override { return {}; }
    QString SaveFileName(const FileDialogOptions&) override { return {}; }
    QStringList Shown;
};

// A whole program on the offscreen platform, connected to the benchmark server with Utf8 set.
// The server offers TLS, so the plain runs ask for none ("Нет") rather than take the default
// ("Если возможно"), and the encrypted ones require it ("Обязательно").
class Program {
public:
    explicit Program(const QString& envFile, bool tls = false) : fTls(tls)
    {
        SetIniFileNameOverride(fDir.path() + QStringLiteral("/bench.ini"));
        fWindows = std::make_unique<ProgramWindows>();
        SetDialogs(&Boxes);
        MainForm->show();
        const BenchServer s = ReadServer(envFile);
        DMySQL* m = FrameConnection();
        m->SetHost(s.host);
        m->SetPort(QString::number(s.port));
        m->SetUserName(s.user);
        m->SetPassword(s.password);
        Await(m->SetDBName(kBenchDB));
        m->SetUtf8(true);
        m->SetTls(tls ? TTlsMode::Required : TTlsMode::Off);
        Await(m->SetConnected(true));
    }
    ~Program() { SetDialogs(nullptr); }
    // Connected, and encrypted exactly when asked to be.
    bool Connected() const
    {
        DMySQL* m = FrameConnection();
        if (!m || !m->Connected()) {
            std::fprintf(stderr, "not connected: %s\n", qPrintable(Boxes.Shown.join(" | ")));
            return false;
        }
        const bool encrypted = m->TlsState().startsWith(QStringLiteral("TLS"));
        if (encrypted != fTls) {
            std::fprintf(stderr, "connection state '%s', wanted %s\n", qPrintable(m->TlsState()),
                         fTls ? "TLS" : "plain");
            return false;
        }
        if (fTls) {
            const char* cipher = m->GetRecMySQL() ? mysql_get_ssl_cipher(m->GetRecMySQL()) : nullptr;
            std::fprintf(stderr, "    program over %s, %s\n", qPrintable(m->TlsState()), cipher ? cipher : "?");
        }
        return true;
    }

    // A user types the statement after connecting: the session's own work at its opening (the
    // cancel's connection is made beside it) is over before the statement starts.
    void AsAUserWouldAfterConnecting() { RunLoopFor(kUserPauseMs); }

    // The SQL command as the user runs it: the editor opens, OK is pressed (onOk runs just
    // before), the command runs to its end.
    // `onReturn` runs as the command's last call ends, before the grid has taken the last rows in.
    void RunQuery(const QString& sql, const std::function<void()>& onOk = {},
                  const std::function<void()>& onReturn = {})
    {
        SQLForm->findChild<QPlainTextEdit*>(QStringLiteral("SQLMemo"))->setPlainText(sql);
        auto* accept = new QTimer();
        accept->setInterval(1);
        QObject::connect(accept, &QTimer::timeout, [accept, onOk] {
            if (QApplication::activeModalWidget() == SQLForm) {
                accept->stop();
                accept->deleteLater();
                if (onOk)
                    onOk();
                SQLForm->accept();
            }
        });
        accept->start();
        Guarded([] { MainForm->SQLItemClick(); });
        // The command goes on by itself; its last call ends once the last row has arrived, and
        // the grid may still be taking the last of them in.
        if (!RunLoopUntil([] { return !FrameConnection() || !FrameConnection()->Busy(); }, 600000))
            std::fprintf(stderr, "the statement never ended\n");
        if (onReturn)
            onReturn();
        if (!RunLoopUntilCommandsEnd(600000))
            std::fprintf(stderr, "the grid never took every row in\n");
    }

    TChildForm* Child() const { return ActiveResultWindow(); }
    QTableView* Grid() const
    {
        TChildForm* child = Child();
        return child ? child->findChild<QTableView*>(QStringLiteral("StringGrid")) : nullptr;
    }
    // "columns/rows" of the active window's status.
    QString Status() const
    {
        TChildForm* child = Child();
        if (!child)
            return {};
        for (int i = 0; i < 4; ++i)
            if (child->StatusText(i).contains(u'/'))
                return child->StatusText(i);
        return {};
    }
    int RowsInWindow() const { return Status().section(u'/', 1).toInt(); }
    // True when the last row of the active window holds data (the fill reached the end).
    bool LastRowFilled() const
    {
        QTableView* grid = Grid();
        if (!grid)
            return false;
        QAbstractItemModel* model = grid->model();
        return !model->data(model->index(model->rowCount() - 1, 0)).toString().isEmpty();
    }
    // The frame's status panel 3 (rows arriving).
    QString ArrivalText() const
    {
        for (QLabel* l : FrameChild<QStatusBar>("StatusBar")->findChildren<QLabel*>())
            if (l->text().startsWith(QStringLiteral("Получено строк")))
                return l->text();
        return {};
    }

    QuietDialogs Boxes;

private:
    bool fTls;
    QTemporaryDir fDir;
    std::unique_ptr<ProgramWindows> fWindows;
};

void SendEsc()
{
    // A key reaches a window the user can see. Just after the SQL editor closes, the toolkit may
    // not yet have heard from the window system that the frame is active again (seen on the
    // offscreen platform on a busy machine): its focus is then still on the hidden editor's
    // button, where no key of the user's could go. The frame's own focus widget takes it then.
    QWidget* target = QApplication::focusWidget();
    if (!target || !target->isVisible())
        target = MainForm->focusWidget() && MainForm->focusWidget()->isVisible() ? MainForm->focusWidget() : MainForm;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    QApplication::sendEvent(target, &release);
}

} // namespace

int RunFloor(const QString& envFile, int rows, bool tls)
{
    return RunFloorOrdered(envFile, rows, tls, QString());
}

int RunFloorOrdered(const QString& envFile, int rows, bool tls, const QString& orderBy)
{
    const BenchServer s = ReadServer(envFile);
    MysqlPtr h = tls ? ConnectTls(s, kBenchDB) : Connect(s, kBenchDB);
    if (!h || mysql_set_character_set(h.get(), "utf8mb4") != 0)
        return 2;
    if (!tls && mysql_get_ssl_cipher(h.get())) {
        std::fprintf(stderr, "floor: the plain connection is encrypted (%s)\n", mysql_get_ssl_cipher(h.get()));
        return 2;
    }
    if (tls) {
        const char* version = nullptr;
        mariadb_get_infov(h.get(), MARIADB_CONNECTION_TLS_VERSION, &version);
        std::fprintf(stderr, "    floor over %s, %s\n", version ? version : "?", mysql_get_ssl_cipher(h.get()));
    }
    QByteArray sql = "SELECT * FROM " + TableName(rows);
    if (!orderBy.isEmpty())
        sql += " ORDER BY `" + orderBy.toLatin1() + '`';
    BenchMemory::Growth mem;
    mem.Start();
    QElapsedTimer t;
    t.start();
    if (mysql_real_query(h.get(), sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        return 3;
    MysqlResPtr r(mysql_store_result(h.get()));
    if (!r || mysql_num_rows(r.get()) != static_cast<my_ulonglong>(rows))
        return 4;
    const double ms = Ms(t);
    const double mb = mem.PeakMb();
    r.reset();
    std::printf("RESULT ms=%.3f mb=%.3f\n", ms, mb);
    return 0;
}

// The server writes the same result to a file itself, in the program's CSV form.
int RunOutfile(const QString& envFile, int rows, const QString& path)
{
    const BenchServer s = ReadServer(envFile);
    MysqlPtr h = Connect(s, kBenchDB);
    if (!h || mysql_set_character_set(h.get(), "utf8mb4") != 0)
        return 2;
    QFile::remove(path);
    const QByteArray sql = "SELECT * FROM " + TableName(rows) + " INTO OUTFILE '" + path.toUtf8() +
                           "' CHARACTER SET cp1251 FIELDS TERMINATED BY ';' OPTIONALLY ENCLOSED BY '\"'"
                           " ESCAPED BY '' LINES TERMINATED BY '\\r\\n'";
    QElapsedTimer t;
    t.start();
    if (mysql_real_query(h.get(), sql.constData(), static_cast<unsigned long>(sql.size())) != 0) {
        std::fprintf(stderr, "outfile: %s\n", mysql_error(h.get()));
        return 3;
    }
    const double ms = Ms(t);
    QFile::remove(path);
    std::printf("RESULT ms=%.3f\n", ms);
    return 0;
}

// Paints of a grid's viewport: the first that has a row to draw, timed.
class FirstRowPaint : public QObject {
public:
    explicit FirstRowPaint(QTableView* grid) : fGrid(grid) { grid->viewport()->installEventFilter(this); }
    std::chrono::steady_clock::time_point At{};
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && At == std::chrono::steady_clock::time_point{} &&
            fGrid->model()->rowCount() > 0)
            At = std::chrono::steady_clock::now();
        return false;
    }

private:
    QTableView* fGrid;
};

// Query to the last row in the grid: from the editor's OK until every row is in the window, with
// the longest gap between event passes over that whole time, the peak memory growth, and the time
// from the first row's arrival at the client to the grid's first paint with it. Without `gaps` the
// meter does not tick: its thousand wakeups a second take 2-3 % of the time from the program it
// measures, which the floor does not pay, so time is measured in runs of its own.

int RunProgram(const QString& envFile, int rows, bool tls, bool gaps)
{
    Program p(envFile, tls);
    if (!p.Connected())
        return 2;
    GapMeter gapMeter(gaps);
    BenchMemory::Growth mem;
    QElapsedTimer t;
    double windowAt = -1; // the result window activated, from OK
    // Between the window's opening and the fill's first pass: the model's reset (the views'
    // handling included) and the column names, timed through the model's own signals.
    double resetBegin = -1, resetEnd = -1, namesAt = -1;
    std::unique_ptr<FirstRowPaint> firstPaint;
    QObject::connect(FrameChild<QMdiArea>("MdiArea"), &QMdiArea::subWindowActivated, [&](QMdiSubWindow* w) {
        if (!w || windowAt >= 0 || !t.isValid())
            return;
        windowAt = Ms(t);
        if (QTableView* grid = p.Grid()) {
            firstPaint = std::make_unique<FirstRowPaint>(grid);
            QAbstractItemModel* model = grid->model();
            QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, [&] { resetBegin = Ms(t); });
            QObject::connect(model, &QAbstractItemModel::modelReset, [&] { resetEnd = Ms(t); });
            QObject::connect(model, &QAbstractItemModel::headerDataChanged, [&] {
                if (namesAt < 0)
                    namesAt = Ms(t);
            });
        }
    });
    p.RunQuery(Select(rows), [&] {
        mem.Start();
        gapMeter.Arm();
        t.start();
    });
    gapMeter.Finish();
    const double ms = Ms(t);
    const double mb = mem.PeakMb();
    if (p.RowsInWindow() != rows || !p.LastRowFilled()) {
        std::fprintf(stderr, "fill incomplete: status '%s'\n", qPrintable(p.Status()));
        return 3;
    }
    const std::chrono::steady_clock::time_point firstRowAt = p.Child()->Model()->Result().FirstRowAt;
    if (!firstPaint || firstPaint->At == std::chrono::steady_clock::time_point{} ||
        firstRowAt == std::chrono::steady_clock::time_point{}) {
        std::fprintf(stderr, "the first row was never painted\n");
        return 4;
    }
    const double firstRowMs = std::chrono::duration<double, std::milli>(firstPaint->At - firstRowAt).count();
    std::printf("RESULT ms=%.3f mb=%.3f gap_ms=%.3f gap_at=%.1f gap_from=%d gap_to=%d window_at=%.1f"
                " opened_at=%.1f first_fill_pass=%.1f cpu_gap_ms=%.3f first_row_ms=%.3f\n",
                ms, mb, gapMeter.MaxGapMs(), gapMeter.GapAtMs(), gapMeter.GapFrom(), gapMeter.GapTo(), gapMeter.LastPassBeforeWindowMs(),
                windowAt, gapMeter.FirstPassInWindowMs(), gapMeter.MaxCpuMs(), firstRowMs);
    std::fprintf(stderr, "phases from OK (ms): window activated %.1f, reset begins %.1f, reset done %.1f,"
                 " names shown %.1f, fill's first pass %.1f, return %.1f\n",
                 windowAt, resetBegin, resetEnd, namesAt, gapMeter.FirstPassInWindowMs(), ms);
    return 0;
}

// From the query's OK to the CSV file written, and the export of the filled window alone with
// the longest gap between event passes while it runs.
int RunProgramCsv(const QString& envFile, int rows, const QString& csvPath)
{
    Program p(envFile);
    if (!p.Connected())
        return 2;
    // A new file, as INTO OUTFILE can only write: replacing an existing one adds the file
    // system's own cost of the rename (ext4 writes the new file's blocks out at that moment).
    QFile::remove(csvPath);
    QElapsedTimer t;
    p.RunQuery(Select(rows), [&] { t.start(); });
    TChildForm* child = p.Child();
    if (!child || !p.LastRowFilled())
        return 3;
    GapMeter gaps;
    QElapsedTimer save;
    save.start();
    gaps.Arm();
    bool ok = true;
    try {
        Await(child->SaveCSVfile(csvPath));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export failed: %s\n", e.what());
        ok = false;
    }
    gaps.Finish();
    const double exportMs = Ms(save);
    const double totalMs = Ms(t);
    if (!ok)
        return 4;
    std::printf("RESULT ms=%.3f export_ms=%.3f export_gap_ms=%.3f export_cpu_ms=%.3f\n", totalMs, exportMs,
                gaps.MaxGapMs(), gaps.MaxCpuMs());
    return 0;
}

// A sort of a filled window by a column (its header clicked), from the click until the rows show
// in their new order, with the memory it added at its peak and the longest gap between event
// passes; or a search for a text that is nowhere, from Enter until "Не найдено".
int RunGridWork(const QString& envFile, int rows, const QString& what)
{
    Program p(envFile);
    if (!p.Connected())
        return 2;
    p.RunQuery(Select(rows), [] {});
    TChildForm* child = p.Child();
    if (!child || !p.LastRowFilled())
        return 3;
    const bool find = what == QLatin1String("find");
    const int column = find ? -1 : what.toInt();
    if (!find && (column < 0 || column >= child->Model()->ColCount()))
        return 4;
    if (find)
        child->Finder()->Edit()->setText(QStringLiteral("Нигде такого нет"));
    // The collation library loads its tables once per process, whatever the rows: that is not
    // what a sort adds per row, and an earlier sort of any window would have done it.
    {
        QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        (void)collator.sortKey(QStringLiteral("Таблицы сравнения"));
    }
    GapMeter gaps;
    BenchMemory::Growth mem;
    QElapsedTimer t;
    mem.Start();
    gaps.Arm();
    t.start();
    if (find)
        child->Finder()->Find(false);
    else
        child->Sorter()->Click(column);
    const bool ended = RunLoopUntil(
        [child] { return !child->Sorter()->Running() && !child->Finder()->Running(); }, 600000);
    QCoreApplication::processEvents();
    gaps.Finish();
    const double ms = Ms(t);
    const double mb = mem.PeakMb();
    if (!ended)
        return 5;
    if (find ? child->StatusText(1) != QStringLiteral("Не найдено") : child->Sorter()->Column() != column) {
        std::fprintf(stderr, "the %s did not end as it should: '%s'\n", qPrintable(what), qPrintable(child->StatusText(1)));
        return 6;
    }
    std::printf("RESULT ms=%.3f mb=%.3f gap_ms=%.3f cpu_gap_ms=%.3f\n", ms, mb, gaps.MaxGapMs(), gaps.MaxCpuMs());
    return 0;
}

// Esc while the server still works on the statement: from Esc to the statement ended (its
// error box) and the connection usable again (a following statement done).
int RunEscStatement(const QString& envFile, bool tls)
{
    Program p(envFile, tls);
    if (!p.Connected())
        return 2;
    p.AsAUserWouldAfterConnecting();
    QElapsedTimer sinceEsc;
    QTimer::singleShot(400, [&sinceEsc] {
        if (FrameConnection()->Phase() != DMySQL::TPhase::Statement)
            return;
        sinceEsc.start();
        SendEsc();
    });
    p.RunQuery(QStringLiteral("SELECT SLEEP(30)"));
    if (!sinceEsc.isValid()) {
        std::fprintf(stderr, "Esc was not sent during the statement\n");
        return 3;
    }
    const double endedMs = Ms(sinceEsc);
    const bool usable = Await(FrameConnection()->ExecSQL("DO 1"));
    const double usableMs = Ms(sinceEsc);
    if (!usable || p.Boxes.Shown.size() != 1 || !p.Boxes.Shown[0].startsWith(QStringLiteral("ОШИБКА! "))) {
        std::fprintf(stderr, "after Esc: usable %d, boxes '%s'\n", usable, qPrintable(p.Boxes.Shown.join(" | ")));
        return 4;
    }
    std::printf("RESULT ms=%.3f ended_ms=%.3f\n", usableMs, endedMs);
    return 0;
}

// Esc when the status panel first shows rows arriving: from Esc to the rows stopped (the window,
// open since the first row, has its result complete with the rows so far); the command's return
// is reported beside it.
int RunEscRows(const QString& envFile, int rows, bool tls)
{
    Program p(envFile, tls);
    if (!p.Connected())
        return 2;
    p.AsAUserWouldAfterConnecting();
    GapMeter ticks; // polls the status panel every millisecond
    QElapsedTimer sinceEsc;
    double windowMs = -1;
    double returnMs = -1;
    // The window is open from the first row; Esc goes once the frame counts rows arriving, and the
    // rows have stopped once the window's result is complete.
    ticks.OnTick = [&] {
        if (sinceEsc.isValid()) {
            // The newest window: it need not be the active one while the command runs.
            const QList<TChildForm*> windows = ResultWindows();
            TChildForm* child = windows.isEmpty() ? nullptr : windows.back();
            if (windowMs < 0 && child && child->Model()->Complete())
                windowMs = Ms(sinceEsc);
            return;
        }
        if (FrameConnection()->Phase() != DMySQL::TPhase::Rows || p.ArrivalText().isEmpty())
            return;
        sinceEsc.start();
        SendEsc();
    };
    p.RunQuery(Select(rows), {}, [&] { returnMs = Ms(sinceEsc); });
    if (!sinceEsc.isValid() || windowMs < 0) {
        std::fprintf(stderr, "Esc was not sent while rows arrived\n");
        return 3;
    }
    const int got = p.RowsInWindow();
    if (got <= 0 || got >= rows || !p.Boxes.Shown.isEmpty() || !Await(FrameConnection()->ExecSQL("DO 1"))) {
        std::fprintf(stderr, "after Esc: %d rows, boxes '%s'\n", got, qPrintable(p.Boxes.Shown.join(" | ")));
        return 4;
    }
    std::printf("RESULT ms=%.3f return_ms=%.3f rows=%d\n", windowMs, returnMs, got);
    return 0;
}

namespace {
class PaintCounter : public QObject {
public:
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
};

// One jump and the repaint it causes: the event passes run until the grid has painted.
double Jump(QTableView* grid, PaintCounter& paints, bool toBottom)
{
    QCoreApplication::processEvents();
    const int before = paints.Paints;
    QElapsedTimer t;
    t.start();
    if (toBottom)
        grid->scrollToBottom();
    else
        grid->scrollToTop();
    while (paints.Paints == before && t.elapsed() < 2000)
        QCoreApplication::processEvents();
    return paints.Paints == before ? -1 : Ms(t);
}
} // namespace

// In a filled window, a jump to the last row and its repaint; the first jump is the figure,
// the worst of five beside it; then the window is closed, and the longest gap until its rows
// are freed is measured.
int RunScroll(const QString& envFile, int rows)
{
    Program p(envFile);
    if (!p.Connected())
        return 2;
    const long rssBeforeKb = BenchMemory::StatusKb("VmRSS");
    p.RunQuery(Select(rows));
    QTableView* grid = p.Grid();
    if (!grid || p.RowsInWindow() != rows || !p.LastRowFilled())
        return 3;
    PaintCounter paints;
    grid->viewport()->installEventFilter(&paints);
    grid->setFocus();
    RunLoopFor(50);
    double first = -1, worst = 0;
    for (int i = 0; i < 5; ++i) {
        const double ms = Jump(grid, paints, true);
        if (ms < 0) {
            std::fprintf(stderr, "no repaint after the jump\n");
            return 4;
        }
        if (first < 0)
            first = ms;
        worst = std::max(worst, ms);
        if (grid->verticalScrollBar()->value() != grid->verticalScrollBar()->maximum())
            return 5;
        Jump(grid, paints, false);
    }
    // Closing the window gives its rows back: the longest gap between event passes from the
    // close until the window is gone and its rows freed, and 100 ms at least.
    QPointer<TChildForm> child = p.Child();
    GapMeter gaps;
    RunLoopFor(20);
    gaps.Arm();
    child->close();
    QElapsedTimer closing;
    closing.start();
    RunLoopUntil([&] { return !child && ResultRelease::Pending() == 0 && closing.elapsed() >= 100; }, 5000);
    gaps.Finish();
    if (child || ResultRelease::Pending() > 0)
        return 6;
    // The memory the window held is back with the system: resident memory against before the query.
    const long rssAfterKb = BenchMemory::StatusKb("VmRSS");
    std::printf("RESULT ms=%.3f worst_ms=%.3f close_gap_ms=%.3f rss_ratio=%.3f close_cpu_ms=%.3f\n", first, worst,
                gaps.MaxGapMs(), double(rssAfterKb) / double(rssBeforeKb), gaps.MaxCpuMs());
    std::fprintf(stderr, "resident before the query %.1f MB, after the close %.1f MB\n", rssBeforeKb / 1024.0,
                 rssAfterKb / 1024.0);
    return 0;
}

int RunStartup(const QString& iniFile)
{
    SetIniFileNameOverride(iniFile);
    ProgramWindows windows;
    MainForm->show();
    if (!QTest::qWaitForWindowExposed(MainForm))
        return 2;
    std::printf("shown\n");
    std::fflush(stdout);
    return 0;
}
