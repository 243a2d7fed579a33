// The benchmark: the result fill and the CSV export against the client library's floor and the
// command-line client, stop latency, event gaps and start-up, each measured in processes of
// their own and reported as medians with the ratios the performance contract bounds.
//
//   orvantis-bench [--quick] [--keep-server] [STATE_DIR]
//
// The server's data folder stays in STATE_DIR (default: beside the program), so the tables are
// made once; the server is stopped at the end unless --keep-server is given.
//
// Exits non-zero when a ratio misses its bound or the exported file is wrong.
#include "BenchChild.h"
#include "BenchData.h"
#include "BenchProcess.h"
#include "platform/Codec.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

struct Figure {
    double ms = 0;
    double peakMb = 0;
    double extra = 0; // gap for fills
};

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

QString Self()
{
    return QCoreApplication::applicationFilePath();
}

bool gFailed = false;

// Runs one child measurement `repeats` times; medians of its time, peak memory and extra figure.
Figure Measure(const char* label, const QStringList& args, int repeats, const char* extraKey = nullptr)
{
    std::vector<double> ms, peak, extra;
    for (int i = 0; i < repeats; ++i) {
        const ChildRun run = RunChild(Self(), args);
        const double value = ResultValue(run.output, "ms");
        if (run.exitCode != 0 || value < 0) {
            std::fprintf(stderr, "%s: run %d failed (exit %d)\n", label, i, run.exitCode);
            gFailed = true;
            continue;
        }
        ms.push_back(value);
        peak.push_back(run.peakKb / 1024.0);
        if (extraKey)
            extra.push_back(ResultValue(run.output, extraKey));
    }
    std::printf("  %-28s %10.1f ms %8.1f MB\n", label, Median(ms), Median(peak));
    std::fflush(stdout);
    const double worst = extra.empty() ? 0 : *std::max_element(extra.begin(), extra.end());
    return {Median(ms), Median(peak), worst};
}

Figure MeasureCli(const BenchServer& s, int rows, int repeats, const QString& outFile)
{
    std::vector<double> ms, peak;
    const QStringList args = {QStringLiteral("--defaults-file=") + s.clientCnf, QStringLiteral("--batch"),
                              QStringLiteral("-e"),
                              QStringLiteral("SELECT * FROM ") + QString::fromLatin1(kBenchDB) + u'.' +
                                  QString::fromLatin1(TableName(rows))};
    for (int i = 0; i < repeats; ++i) {
        const ChildRun run = RunChild(QStringLiteral("mariadb"), args, outFile);
        if (run.exitCode != 0) {
            std::fprintf(stderr, "mariadb client failed (exit %d)\n", run.exitCode);
            gFailed = true;
            continue;
        }
        ms.push_back(run.wallMs);
        peak.push_back(run.peakKb / 1024.0);
    }
    std::printf("  %-28s %10.1f ms %8.1f MB\n", "mariadb --batch to a file", Median(ms), Median(peak));
    return {Median(ms), Median(peak), 0};
}

// Splits one CSV line: ";" between fields, a field in double quotes may hold ";" and doubled quotes.
bool SplitCsv(const QByteArray& line, QList<QByteArray>& fields)
{
    fields.clear();
    QByteArray field;
    qsizetype i = 0;
    for (;;) {
        field.clear();
        if (i < line.size() && line[i] == '"') {
            ++i;
            for (;;) {
                if (i >= line.size())
                    return false;
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
        } else {
            while (i < line.size() && line[i] != ';') {
                if (line[i] == '"')
                    return false;
                field += line[i++];
            }
        }
        fields << field;
        if (i >= line.size())
            return true;
        if (line[i] != ';')
            return false;
        ++i;
    }
}

// The export must be right, not just fast: one line per row plus the names, and a sample of
// rows equal to the server's data cell by cell.
bool VerifyCsv(const BenchServer& s, int rows, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = f.readAll();
    QList<QByteArray> lines = all.split('\n');
    if (!all.endsWith("\r\n") || lines.size() != rows + 2) {
        std::fprintf(stderr, "csv: %lld lines for %d rows\n", static_cast<long long>(lines.size() - 1), rows);
        return false;
    }
    MysqlPtr h = Connect(s, kBenchDB);
    mysql_set_character_set(h.get(), "utf8mb4");
    const QByteArray sql = "SELECT * FROM " + TableName(rows) + " WHERE id % 9973 = 1 OR id = " +
                           QByteArray::number(rows);
    if (mysql_real_query(h.get(), sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        return false;
    MysqlResPtr r(mysql_store_result(h.get()));
    int checked = 0;
    QList<QByteArray> fields;
    while (MYSQL_ROW row = mysql_fetch_row(r.get())) {
        unsigned long* len = mysql_fetch_lengths(r.get());
        const int id = QByteArray(row[0]).toInt();
        QByteArray line = lines[id];
        line.chop(1); // the CR
        if (!SplitCsv(line, fields) || fields.size() != 8) {
            std::fprintf(stderr, "csv: line %d does not parse\n", id);
            return false;
        }
        for (int c = 0; c < 8; ++c) {
            const QByteArray expected =
                row[c] ? Codec::ToSystemCP(Codec::FromUtf8(QByteArrayView(row[c], qsizetype(len[c])))) : QByteArray();
            if (fields[c] != expected) {
                std::fprintf(stderr, "csv: row %d column %d: '%s' != '%s'\n", id, c, fields[c].constData(),
                             expected.constData());
                return false;
            }
        }
        ++checked;
    }
    std::printf("  csv checked: %d lines, %d sample rows equal to the server's\n", rows + 1, checked);
    return checked > 0;
}

void Bound(const char* what, double value, double bound, const char* unit)
{
    const bool ok = value <= bound;
    if (!ok)
        gFailed = true;
    std::printf("  %-44s %8.3f%s (bound %.3g%s) %s\n", what, value, unit, bound, unit, ok ? "ok" : "MISSED");
}

int Orchestrate(const QString& stateDir, bool quick)
{
    const BenchServer s = EnsureServer(stateDir);
    if (!s.port) {
        std::fprintf(stderr, "no benchmark server\n");
        return 2;
    }
    const int repeats = quick ? 1 : 5;
    const std::vector<int> sizes = quick ? std::vector<int>{100000} : std::vector<int>{100000, 1000000, 3000000};
    const int main = quick ? 100000 : 1000000;
    QTemporaryDir tmp;
    const QString csv = tmp.path() + QStringLiteral("/export.csv");
    const QString tsv = tmp.path() + QStringLiteral("/cli.tsv");

    std::map<int, Figure> floor, fill, exportCsv, cli;
    for (int rows : sizes) {
        if (!EnsureTable(s, rows))
            return 2;
        const QString n = QString::number(rows);
        std::printf("%d rows x 8 columns:\n", rows);
        const int r = rows > 1000000 ? std::max(1, repeats - 2) : repeats;
        floor[rows] = Measure("floor (real_query+store)", {QStringLiteral("floor"), s.envFile, n}, r);
        fill[rows] = Measure("query to last row placed", {QStringLiteral("fill"), s.envFile, n}, r, "gap_ms");
        exportCsv[rows] = Measure("CSV export", {QStringLiteral("export"), s.envFile, n, csv}, r);
        cli[rows] = MeasureCli(s, rows, r, tsv);
        if (!VerifyCsv(s, rows, csv))
            gFailed = true;
    }
    std::printf("stop and start-up:\n");
    const Figure stop = Measure("Esc to fill stopped", {QStringLiteral("stop"), s.envFile, QString::number(main)},
                                repeats);
    std::vector<double> startup;
    for (int i = 0; i < repeats; ++i) {
        const ChildRun run = RunChild(Self(), {QStringLiteral("startup")});
        if (run.exitCode == 0 && run.firstLineMs > 0)
            startup.push_back(run.firstLineMs);
        else
            gFailed = true;
    }
    std::printf("  %-28s %10.1f ms\n", "start-up to frame shown", Median(startup));

    std::printf("\nscaling (median ms; peak MB):\n  %10s %12s %12s %12s %12s %10s %10s\n", "rows", "floor", "fill",
                "export", "mariadb", "floor MB", "fill MB");
    for (int rows : sizes)
        std::printf("  %10d %12.1f %12.1f %12.1f %12.1f %10.1f %10.1f\n", rows, floor[rows].ms, fill[rows].ms,
                    exportCsv[rows].ms, cli[rows].ms, floor[rows].peakMb, fill[rows].peakMb);

    std::printf("\ncontract at %d rows:\n", main);
    Bound("fill time / floor time", fill[main].ms / floor[main].ms, 1.3, "");
    Bound("fill peak memory / floor peak memory", fill[main].peakMb / floor[main].peakMb, 2.0, "");
    Bound("CSV export time / mariadb client time", exportCsv[main].ms / cli[main].ms, 0.5, "");
    Bound("Esc to fill stopped", stop.ms, 50, " ms");
    Bound("longest gap between event passes", fill[main].extra, 20, " ms");
    Bound("start-up to frame shown", Median(startup), 250, " ms");
    std::printf("%s\n", gFailed ? "RESULT: contract missed" : "RESULT: contract met");
    return gFailed ? 1 : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("floor") && argc > 3) {
        QCoreApplication app(argc, argv);
        return RunFloor(QString::fromLocal8Bit(argv[2]), atoi(argv[3]));
    }
    if (mode == QLatin1String("fill") || mode == QLatin1String("export") || mode == QLatin1String("stop") ||
        mode == QLatin1String("startup")) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        if (mode == QLatin1String("startup"))
            return RunStartup();
        if (argc < 4)
            return 2;
        const QString env = QString::fromLocal8Bit(argv[2]);
        const int rows = atoi(argv[3]);
        if (mode == QLatin1String("fill"))
            return RunFill(env, rows);
        if (mode == QLatin1String("stop"))
            return RunStop(env, rows);
        return argc > 4 ? RunExport(env, rows, QString::fromLocal8Bit(argv[4])) : 2;
    }

    QCoreApplication app(argc, argv);
    bool quick = false;
    bool keepServer = false;
    QString stateDir;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--quick"))
            quick = true;
        else if (a == QLatin1String("--keep-server"))
            keepServer = true;
        else
            stateDir = a;
    }
    if (stateDir.isEmpty())
        stateDir = QCoreApplication::applicationDirPath() + QStringLiteral("/bench-server");
    const int rc = Orchestrate(stateDir, quick);
    if (!keepServer)
        StopServer(stateDir);
    return rc;
}
