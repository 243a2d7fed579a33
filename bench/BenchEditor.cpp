// The SQL editor with a huge query file: loading it and typing in it, with the program's colouring
// against the same editor with no colouring at all. No server is needed. Each run is a process of
// its own; the two kinds take turns in each round, ratios are taken within a round, and the
// medians over the rounds are checked against the bound (1.2: colouring may cost at most a fifth
// more than the plain editor).
//
//   orvantis-bench --editor [ROUNDS]             the rounds, the figures and the check
//   orvantis-bench editor coloured|plain FILE    one run: prints "RESULT load_ms=... key_ms=..."
#include "BenchEditor.h"

#include "BenchProcess.h"
#include "platform/Dialogs.h"
#include "platform/QueryFile.h"
#include "ui/SQLFormUnit.h"
#include "ui/SqlColouring.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kLines = 20;
constexpr qsizetype kLineChars = 790000; // 20 lines: 15.8 million characters
constexpr int kKeystrokes = 5;
constexpr double kBound = 1.2;

// Wall time and the process's processor time (which other work on a busy machine inflates less).
class Clock {
public:
    Clock() { Restart(); }
    void Restart()
    {
        fWall.start();
        fCpu = CpuMs();
    }
    double WallMs() const { return fWall.nsecsElapsed() / 1e6; }
    double ProcessorMs() const { return CpuMs() - fCpu; }

private:
    static double CpuMs()
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + t.tv_nsec / 1e6;
    }
    QElapsedTimer fWall;
    double fCpu = 0;
};

double Median(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

QByteArray LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return "?";
    return f.readAll().split(' ').mid(0, 3).join(' ');
}

// The file users sent: long INSERT lines of many rows, Cyrillic and Latin text, numbers, dates,
// quotes and semicolons inside strings; Windows-1251 without a mark, CR LF between lines.
QByteArray QueryFileBytes()
{
    QByteArray out;
    out.reserve(kLines * (kLineChars + 2));
    for (int line = 0; line < kLines; ++line) {
        QString text = QStringLiteral("INSERT INTO orders (id, customer, city, amount, created, note) VALUES ");
        for (int row = 1; text.size() < kLineChars; ++row) {
            const int id = line * 100000 + row;
            text += QStringLiteral("(%1,'Иванов Пётр %2','Moscow',%3.%4,'2024-01-%5','a;b \"q\" it''s'),")
                        .arg(id)
                        .arg(row % 977)
                        .arg(id % 10007)
                        .arg(id % 100, 2, 10, QLatin1Char('0'))
                        .arg(row % 28 + 1, 2, 10, QLatin1Char('0'));
        }
        text.truncate(kLineChars - 1);
        text += u';';
        out += QueryFile::Encode(text, QueryFile::Encoding::SystemCP);
        if (line + 1 < kLines)
            out += "\r\n";
    }
    return out;
}

// The open dialog answers with the file; nothing is shown.
class AnsweringDialogs final : public IDialogs {
public:
    explicit AnsweringDialogs(QString file) : fFile(std::move(file)) { SetDialogs(this); }
    ~AnsweringDialogs() override { SetDialogs(nullptr); }
    void Information(const QString& text) override { Shown << text; }
    void ErrorReport(const QString& text) override { Shown << text; }
    QString OpenFileName(const FileDialogOptions&) override { return fFile; }
    QString SaveFileName(const FileDialogOptions&) override { return {}; }
    QStringList Shown;

private:
    QString fFile;
};

// Lets the editor finish what the change asked of it and paints what it shows.
void Settle(QPlainTextEdit* memo)
{
    QCoreApplication::processEvents();
    memo->viewport()->repaint();
    QCoreApplication::processEvents();
}

int RunEditorOnce(bool coloured, const QString& file)
{
    AnsweringDialogs dialogs(file);
    TSQLForm form;
    if (!coloured) {
        // The same editor, text handling and all, with its colouring taken away.
        delete form.Colouring;
        form.Colouring = nullptr;
    }
    QPlainTextEdit* memo = form.SQLMemo;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 3;
    Settle(memo);

    // The load: from the button to the text painted.
    Clock clock;
    form.LoadButtonClick();
    Settle(memo);
    const double loadMs = clock.WallMs(), loadCpuMs = clock.ProcessorMs();
    if (!dialogs.Shown.isEmpty()) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(dialogs.Shown.join(u'|')));
        return 4;
    }
    const QString loaded = form.SQLText();

    // Keystrokes at the start of the first line, each until it is painted.
    memo->setFocus();
    memo->moveCursor(QTextCursor::Start);
    Settle(memo);
    std::vector<double> keys, keysCpu;
    for (int i = 0; i < kKeystrokes; ++i) {
        clock.Restart();
        QTest::keyClick(memo, Qt::Key_X);
        Settle(memo);
        keys.push_back(clock.WallMs());
        keysCpu.push_back(clock.ProcessorMs());
    }

    // A comment opened at the top: with colours, every line after it may change colour.
    memo->moveCursor(QTextCursor::Start);
    Settle(memo);
    clock.Restart();
    QTest::keyClicks(memo, QStringLiteral("/*"));
    Settle(memo);
    const double commentMs = clock.WallMs(), commentCpuMs = clock.ProcessorMs();

    // The text is the file's, with the typed characters and nothing else.
    const QString expected = QStringLiteral("/*") + QString(kKeystrokes, u'x') + loaded;
    if (form.SQLText() != expected) {
        std::fprintf(stderr, "the text changed\n");
        return 5;
    }
    // Colour runs left on the last line (none when the colours are off).
    const QTextBlock last = memo->document()->lastBlock();
    std::printf("RESULT load_ms=%.3f key_ms=%.3f comment_ms=%.3f load_cpu_ms=%.3f key_cpu_ms=%.3f"
                " comment_cpu_ms=%.3f chars=%lld far_formats=%lld\n",
                loadMs, Median(keys), commentMs, loadCpuMs, Median(keysCpu), commentCpuMs,
                static_cast<long long>(loaded.size()), static_cast<long long>(last.layout()->formats().size()));
    return 0;
}

int Orchestrate(int rounds)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/huge.sql");
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(QueryFileBytes()) < 0)
            return 2;
    }
    std::printf("editor: %d lines of %lld characters (%lld bytes), load at start %s, cores %ld\n", kLines,
                static_cast<long long>(kLineChars), static_cast<long long>(QFile(file).size()),
                LoadAverage().constData(), sysconf(_SC_NPROCESSORS_ONLN));
    std::fflush(stdout);
    // What each run reports: the load, a keystroke at the top (the median of five), a comment
    // opened at the top; wall time, then the process's processor time.
    const char* const keys[] = {"load_ms", "key_ms", "comment_ms", "load_cpu_ms", "key_cpu_ms", "comment_cpu_ms"};
    const char* const what[] = {"load",           "keystroke",           "opening a comment",
                                "load, processor", "keystroke, processor", "comment, processor"};
    constexpr int kFigures = 6;
    std::vector<double> values[2][kFigures]; // [coloured][figure], one per round
    bool failed = false;
    auto run = [&](bool coloured) {
        const ChildRun r = RunChild(QCoreApplication::applicationFilePath(),
                                    {QStringLiteral("editor"),
                                     coloured ? QStringLiteral("coloured") : QStringLiteral("plain"), file});
        const bool ok = r.exitCode == 0 && ResultValue(r.output, keys[0]) >= 0;
        std::printf("    %-8s", coloured ? "coloured" : "plain");
        for (int k = 0; k < kFigures; ++k) {
            std::vector<double>& v = values[coloured ? 1 : 0][k];
            v.push_back(ok ? ResultValue(r.output, keys[k]) : NAN);
            std::printf(" %s=%.0f", keys[k], v.back());
        }
        std::printf(" far_formats=%.0f%s\n", ok ? ResultValue(r.output, "far_formats") : NAN,
                    ok ? "" : " FAILED");
        std::fflush(stdout);
        if (!ok)
            failed = true;
    };
    for (int round = 0; round < rounds; ++round) {
        std::printf("  round %d of %d, load %s\n", round + 1, rounds, LoadAverage().constData());
        // The order turns each round, so neither kind always runs on a machine warmed by the other.
        run(round % 2 == 0);
        run(round % 2 != 0);
    }
    std::printf("editor, medians of %d rounds (ms), load at end %s:\n", rounds, LoadAverage().constData());
    bool met = true;
    for (int k = 0; k < kFigures; ++k) {
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round)
            ratios.push_back(values[1][k][size_t(round)] / values[0][k][size_t(round)]);
        const double ratio = Median(ratios);
        const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
        const bool ok = ratio <= kBound;
        met = met && ok;
        std::printf("  %-21s coloured %8.1f  plain %8.1f  coloured / plain %6.3f (rounds %.2f-%.2f) <= %.1f %s\n",
                    what[k], Median(values[1][k]), Median(values[0][k]), ratio, *lo, *hi, kBound,
                    ok ? "ok" : "MISSED");
    }
    return failed || !met ? 1 : 0;
}

} // namespace

bool IsEditorBench(const QString& mode)
{
    return mode == QLatin1String("--editor") || mode == QLatin1String("editor");
}

int RunEditorBench(int argc, char* argv[])
{
    const QString mode = QString::fromLocal8Bit(argv[1]);
    if (mode == QLatin1String("--editor")) {
        QCoreApplication app(argc, argv);
        const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
        return Orchestrate(rounds);
    }
    if (argc < 4)
        return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RunEditorOnce(QString::fromLocal8Bit(argv[2]) == QLatin1String("coloured"), QString::fromLocal8Bit(argv[3]));
}
