// A result much bigger than the memory the program may use: the SQL command through the real
// frame, run by a process inside a memory cgroup (MemoryGroup, joined as it starts) with the
// store's budget left to its default, so the store reads the group's limit and spills the rest of
// the rows to its file. Time from the editor's OK to the window filled, the rows in the window
// (all of them, or the run fails), what went to the spill file, then a jump to the last row and
// its repaint.
#include "BenchChild.h"
#include "support/Await.h"
#include "support/FrameAccess.h"

#include "BenchData.h"
#include "BenchGapMeter.h"
#include "BenchMemory.h"
#include "BenchWait.h"
#include "store/StoreBudget.h"
#include "platform/Dialogs.h"
#include "settings/MyTypes.h"
#include "ui/result/ChildUnit.h"
#include "ui/result/GridSort.h"
#include "ui/MainUnit.h"
#include "ui/Program.h"
#include "ui/result/ResultArrival.h"
#include "ui/result/ResultGridModel.h"
#include "ui/SQLFormUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <sys/resource.h>
#include <cstdio>
#include <memory>

namespace {

double Ms(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

class Boxes final : public IDialogs {
public:
    void Information(const QString& text) override { Shown << text; }
    void ErrorReport(const QString& text) override { Shown << text; }
    QString OpenFileName(const FileDialogOptions&) override { return {}; }
    QString SaveFileName(const FileDialogOptions&) override { return {}; }
    QStringList Shown;
};

class Painted : public QObject {
public:
    int Count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        Count += event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

int RunProgramLimited(const QString& envFile, int rows, LimitedRows kind)
{
    if (qEnvironmentVariableIsSet(StoreBudget::kVariable)) {
        std::fprintf(stderr, "%s is set: the budget must be the default here\n", StoreBudget::kVariable);
        return 2;
    }
    QTemporaryDir dir;
    SetIniFileNameOverride(dir.path() + QStringLiteral("/bench.ini"));
    auto windows = std::make_unique<ProgramWindows>();
    Boxes boxes;
    SetDialogs(&boxes);
    MainForm->show();
    const BenchServer s = ReadServer(envFile);
    DMySQL* m = FrameConnection();
    m->SetHost(s.host);
    m->SetPort(QString::number(s.port));
    m->SetUserName(s.user);
    m->SetPassword(s.password);
    Await(m->SetDBName(kBenchDB));
    m->SetUtf8(true);
    m->SetTls(TTlsMode::Off);
    Await(m->SetConnected(true));
    if (!m->Connected()) {
        std::fprintf(stderr, "not connected: %s\n", qPrintable(boxes.Shown.join(" | ")));
        return 2;
    }
    std::fprintf(stderr, "    budget at the start: %.0f MB\n", double(StoreBudget::Current()) / (1 << 20));

    SQLForm->findChild<QPlainTextEdit*>(QStringLiteral("SQLMemo"))
        ->setPlainText(kind == LimitedRows::Table
                           ? QStringLiteral("SELECT * FROM ") + QString::fromLatin1(TableName(rows))
                           : QStringLiteral("SELECT seq, REPEAT('x', 200) FROM seq_1_to_%1").arg(rows));
    GapMeter gaps;
    BenchMemory::Growth mem;
    QElapsedTimer t;
    QTimer accept;
    accept.setInterval(1);
    QObject::connect(&accept, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() != SQLForm)
            return;
        accept.stop();
        mem.Start();
        gaps.Arm();
        t.start();
        SQLForm->accept();
    });
    accept.start();
    Guarded([] { MainForm->SQLItemClick(); });
    // Until the statement has ended and the last row is in the grid.
    if (!RunLoopUntilCommandsEnd(600000))
        std::fprintf(stderr, "the grid never took every row in\n");
    gaps.Finish();
    const double ms = Ms(t);
    const double mb = mem.PeakMb();

    TChildForm* child = ActiveResultWindow();
    QTableView* grid = child ? child->StringGrid : nullptr;
    if (!grid || grid->model()->rowCount() != rows || !boxes.Shown.isEmpty()) {
        std::fprintf(stderr, "window: %d rows of %d, boxes '%s'\n", grid ? grid->model()->rowCount() : -1, rows,
                     qPrintable(boxes.Shown.join(" | ")));
        return 3;
    }
    QAbstractItemModel* model = grid->model();
    if (model->data(model->index(rows - 1, 0)).toString() != QString::number(rows)) {
        std::fprintf(stderr, "the last row reads '%s'\n", qPrintable(model->data(model->index(rows - 1, 0)).toString()));
        return 4;
    }
    const double spilledMb = double(child->Model()->Cells().SpilledBytes()) / (1 << 20);
    const double heldMb = double(child->Model()->Cells().HeldBytes()) / (1 << 20);

    // The jump: the last rows' pages may have to come back from the file.
    Painted paints;
    grid->viewport()->installEventFilter(&paints);
    grid->setFocus();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const int before = paints.Count;
    QElapsedTimer jump;
    jump.start();
    grid->scrollToBottom();
    while (paints.Count == before && jump.elapsed() < 2000)
        QCoreApplication::processEvents();
    const double jumpMs = paints.Count == before ? -1 : Ms(jump);
    if (jumpMs < 0 || grid->verticalScrollBar()->value() != grid->verticalScrollBar()->maximum())
        return 5;

    // The table's rows sorted by their Cyrillic text in the same group: it must complete, never
    // killed, with the window answering meanwhile. Given two minutes; one that takes longer is
    // counted as not completed, and the process ends with it still under way.
    double sortMs = NAN, sortGapMs = NAN, sortGapCpuMs = NAN, sortMajorFaults = NAN, sortLate = NAN;
    if (kind == LimitedRows::Table) {
        constexpr int kCyrillicColumn = 5;
        constexpr int kSortGivenMs = 120000;
        GapMeter sortGaps;
        QElapsedTimer sort;
        // Pages the UI thread waited for the disk to read back during the sort (the program's
        // code and the rows on screen, pushed out by the sort's own reading).
        rusage usageBefore{};
        getrusage(RUSAGE_THREAD, &usageBefore);
        sortGaps.Arm();
        sort.start();
        child->Sorter()->Click(kCyrillicColumn);
        const bool sorted = RunLoopUntil([child] { return !child->Sorter()->Running(); }, kSortGivenMs);
        sortGaps.Finish();
        sortGapMs = sortGaps.MaxGapMs();
        sortGapCpuMs = sortGaps.MaxCpuMs();
        rusage usageAfter{};
        getrusage(RUSAGE_THREAD, &usageAfter);
        sortMajorFaults = double(usageAfter.ru_majflt - usageBefore.ru_majflt);
        sortLate = sorted && child->Sorter()->Column() == kCyrillicColumn ? 0 : 1;
        if (sortLate == 0)
            sortMs = Ms(sort);
        else
            std::fprintf(stderr, "the sort did not complete within %d s (%s)\n", kSortGivenMs / 1000,
                         qPrintable(child->StatusText(1)));
    }
    std::printf("RESULT ms=%.3f jump_ms=%.3f spilled_mb=%.1f held_mb=%.1f growth_mb=%.1f gap_ms=%.3f gap_at=%.1f"
                " gap_from=%d gap_to=%d arrival_gap_ms=%.3f arrival_gap_at=%.1f arrival_cpu_ms=%.3f"
                " sort_ms=%.3f sort_gap_ms=%.3f sort_gap_cpu_ms=%.3f sort_ui_majflt=%.0f sort_late=%.0f\n",
                ms, jumpMs, spilledMb, heldMb, mb, gaps.MaxGapMs(), gaps.GapAtMs(), gaps.GapFrom(), gaps.GapTo(),
                gaps.MaxBusyGapMs(), gaps.BusyGapAtMs(), gaps.MaxBusyCpuMs(), sortMs, sortGapMs, sortGapCpuMs, sortMajorFaults, sortLate);
    SetDialogs(nullptr);
    std::fflush(stdout);
    // Only the query and the jump are measured: the windows are not taken down one by one.
    std::_Exit(0);
}
