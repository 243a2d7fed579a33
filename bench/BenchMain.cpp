// The benchmark: the program's query to a filled window, its CSV export, Esc in each phase of
// the server conversation, the longest gap between event passes, a jump to the last row and
// start-up, side by side with the client library's floor, Qt's own MySQL driver and the server
// writing the file itself. Every figure comes from a process of its own; the runs are
// interleaved in rounds (fifteen; the heaviest measurements in some of them only), ratios are
// taken within a round, each pair's order turned every other round, and each bound is judged from
// the median's 95 % interval: met, missed or undecided (bench/README.md has each measurement).
// The server offers TLS, and the program and the floor are also measured over it. With --load,
// the gap bounds are on the UI thread's own processor time between two passes, and an idle
// reference process ticks beside the program's runs so that the wall-clock gaps can be read.
//
//   orvantis-bench [--quick] [--keep-server] [--load N] [STATE_DIR]
//
// The server's data folder stays in STATE_DIR (default: beside the program), so the tables are
// made once; the server is stopped at the end unless --keep-server is given. --load N keeps N
// more processes busy on the processor for the whole of the rounds (see BusyLoad).
//
// Exits non-zero when a bound is missed, a measurement fails, or the exported file is wrong.
#include "support/MemoryGroup.h"
#include "BenchChild.h"
#include "BenchData.h"
#include "BenchEditor.h"
#include "BenchProcess.h"
#include "BenchVerdict.h"
#include "support/SilentSocket.h"
#include "platform/Codec.h"
#include "settings/PasswordVault.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <csignal>
#include <ctime>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString Self()
{
    return QCoreApplication::applicationFilePath();
}

bool gFailed = false;
bool gRunFailed = false; // a measurement failed: its figure is missing from the verdicts

// Other work on the machine, on demand: N processes that each keep a core busy with arithmetic
// while the rounds run: the bounds must hold on a machine busy with other work too, so that is
// measured and not hoped for. Each one ends by itself after kMaxSeconds, or with the bench (a parent's death signal),
// and the bench kills them when its rounds are over.
class BusyLoad {
public:
    static constexpr double kMaxSeconds = 3 * 3600;

    explicit BusyLoad(int processes)
    {
        const pid_t parent = getpid();
        for (int i = 0; i < processes; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent)
                    _exit(0);
                // Nothing of the bench's (its server connections, its pipes) is held open.
                for (int fd = 3; fd < 1024; ++fd)
                    close(fd);
                Spin();
                _exit(0);
            }
            if (pid > 0)
                fPids.push_back(pid);
        }
    }
    ~BusyLoad()
    {
        for (pid_t pid : fPids)
            kill(pid, SIGKILL);
        for (pid_t pid : fPids)
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
    }
    int Count() const { return int(fPids.size()); }

private:
    static double Seconds()
    {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) + t.tv_nsec / 1e9;
    }
    static void Spin()
    {
        const double start = Seconds();
        volatile double x = 1;
        while (Seconds() - start < kMaxSeconds)
            for (int i = 0; i < (1 << 20); ++i)
                x = x * 1.0000001 + 1e-9;
    }
    std::vector<pid_t> fPids;
};

QByteArray Load()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return "?";
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.mid(0, 3).join(' ');
}

// Every value of every figure, one per round (NaN when that run failed), by "figure.key".
std::map<std::string, std::vector<double>> gValues;
int gRound = 0;
// The 1-minute load average at the start, at each round and at the end.
std::vector<double> gLoadSamples;

void SampleLoad(const QByteArray& load)
{
    gLoadSamples.push_back(load.split(' ').value(0).toDouble());
}

void Put(const std::string& key, double value)
{
    std::vector<double>& v = gValues[key];
    v.resize(static_cast<size_t>(gRound), NAN);
    v.push_back(value);
}

double At(const std::string& key, int round)
{
    auto it = gValues.find(key);
    return it == gValues.end() || round >= int(it->second.size()) ? NAN : it->second[size_t(round)];
}

double Median(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double Worst(const std::vector<double>& v)
{
    double w = NAN;
    for (double x : v)
        if (!std::isnan(x) && (std::isnan(w) || x > w))
            w = x;
    return w;
}

double MedianOf(const std::string& key)
{
    return Median(gValues[key]);
}

// Runs one measurement in a process of its own and records the keys of its RESULT line.
// The program's run also says where its longest gap fell: when it began (ms from OK), what the
// program was doing on either side of it (1 connecting, 2 statement, 3 rows arriving, 4 closing,
// 5 rows on their way to the grid, 6 after), the last pass before the result window opened, the
// window's opening, its first pass, and the time from the first row's arrival to its first paint.
const std::initializer_list<const char*> kProgramKeys = {"ms",        "mb",        "gap_ms",          "gap_at",
                                                         "gap_from",  "gap_to",    "window_at",       "opened_at",
                                                         "first_fill_pass", "cpu_gap_ms", "first_row_ms"};
// The same, in a run that measures time alone (the gap meter does not tick).
const std::initializer_list<const char*> kProgramTimeKeys = {"ms", "mb", "window_at", "opened_at", "first_row_ms"};
// A sort or a search of a filled window: its time, the memory it added, its longest gap.
const std::initializer_list<const char*> kWorkKeys = {"ms", "mb", "gap_ms", "cpu_gap_ms"};

void Run(const std::string& name, const QStringList& args, std::initializer_list<const char*> keys,
         const QList<QByteArray>& env = {})
{
    const ChildRun run = RunChild(Self(), args, QString(), env);
    const bool ok = run.exitCode == 0 && ResultValue(run.output, *keys.begin()) >= 0;
    std::printf("    %-22s", name.c_str());
    for (const char* k : keys) {
        const double v = ok ? ResultValue(run.output, k) : NAN;
        Put(name + '.' + k, v);
        std::printf(" %s=%.1f", k, v);
    }
    if (!ok) {
        std::printf(" FAILED (exit %d)", run.exitCode);
        gFailed = gRunFailed = true;
    }
    std::printf("\n");
    std::fflush(stdout);
}

// The same as Run, with the idle reference (RunTicker) ticking in a process of its own for the
// whole measurement: its longest gap and the most processor time it took between two ticks are
// kept as NAME.ref_gap_ms and NAME.ref_cpu_ms.
void RunBesideReference(const std::string& name, const QStringList& args, std::initializer_list<const char*> keys)
{
    QProcess ticker;
    ticker.setProgram(Self());
    ticker.setArguments({QStringLiteral("ticker")});
    ticker.setProcessChannelMode(QProcess::SeparateChannels);
    ticker.start();
    const bool started = ticker.waitForStarted(5000);
    Run(name, args, keys);
    ticker.closeWriteChannel();
    const bool ended = started && ticker.waitForFinished(5000);
    const QByteArray out = ended ? ticker.readAllStandardOutput() : QByteArray();
    if (!ended)
        ticker.kill();
    const double gap = ended ? ResultValue(out, "gap_ms") : NAN;
    const double cpu = ended ? ResultValue(out, "cpu_ms") : NAN;
    Put(name + ".ref_gap_ms", gap);
    Put(name + ".ref_cpu_ms", cpu);
    std::printf("    %-22s the idle reference beside it: longest gap %.1f ms, processor time between two ticks"
                " %.2f ms at most\n",
                "", gap, cpu);
    std::fflush(stdout);
}

// Start-up: process start to the frame shown (the child prints its first line then).
void RunStart(const std::string& name, const QString& ini, const QList<QByteArray>& env)
{
    const ChildRun run = RunChild(Self(), {QStringLiteral("startup"), ini}, QString(), env);
    const bool ok = run.exitCode == 0 && run.firstLineMs > 0;
    Put(name + ".ms", ok ? run.firstLineMs : NAN);
    std::printf("    %-22s ms=%.1f%s\n", name.c_str(), ok ? run.firstLineMs : NAN, ok ? "" : " FAILED");
    if (!ok)
        gFailed = gRunFailed = true;
    std::fflush(stdout);
}

QString ServerFileFolder(const BenchServer& s, const QString& stateDir)
{
    MysqlPtr h = Connect(s, nullptr);
    QString folder;
    if (h && mysql_query(h.get(), "SELECT @@secure_file_priv") == 0) {
        MysqlResPtr r(mysql_store_result(h.get()));
        MYSQL_ROW row = r ? mysql_fetch_row(r.get()) : nullptr;
        if (row && row[0] && *row[0])
            folder = QString::fromLocal8Bit(row[0]);
    }
    if (folder.isEmpty()) {
        folder = stateDir + QStringLiteral("/outfile");
        QDir().mkpath(folder);
    }
    return QDir(folder).absolutePath();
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

// One bound of the contract: the median of its samples (a ratio taken within each round, or a
// figure of each round) with its 95 % interval, and the verdict the whole interval gives.
struct Bound {
    std::string what;
    BenchVerdict::TInterval interval;
    double bound;
    bool strict; // the value must stay below the bound, not reach it
    const char* unit;
    std::string beside; // printed after the verdict
    bool everyRun = false; // judged on every sample (a count that must never pass the bound)
};

std::vector<Bound> gBounds;

void Check(const std::string& what, const std::vector<double>& samples, double bound, bool strict, const char* unit,
           const std::string& beside = {})
{
    gBounds.push_back({what, BenchVerdict::MedianInterval(samples), bound, strict, unit, beside});
}

// A bound every run must keep (a count of events that must not happen at all).
void CheckEvery(const std::string& what, const std::vector<double>& samples, double bound)
{
    Bound b{what, BenchVerdict::MedianInterval(samples), bound, false, "", {}, true};
    double worst = NAN;
    for (double x : samples)
        if (!std::isnan(x) && (std::isnan(worst) || x > worst))
            worst = x;
    b.interval.Low = b.interval.High = worst;
    gBounds.push_back(b);
}

// A ratio of two figures measured in the same round, one sample a round.
std::vector<double> RatioSamples(const std::string& a, const std::string& b)
{
    std::vector<double> r;
    for (int i = 0; i <= gRound; ++i)
        r.push_back(At(a, i) / At(b, i));
    return r;
}

std::vector<double> DifferenceSamples(const std::string& a, const std::string& b)
{
    std::vector<double> r;
    for (int i = 0; i <= gRound; ++i)
        r.push_back(At(a, i) - At(b, i));
    return r;
}

std::string Fixed(double v, int decimals = 1)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

int Orchestrate(const QString& stateDir, bool quick, int loadProcesses)
{
    std::printf("load at start (1, 5, 15 min): %s   cores: %ld\n", Load().constData(), sysconf(_SC_NPROCESSORS_ONLN));
    const BenchServer s = EnsureServer(stateDir);
    if (!s.port) {
        std::fprintf(stderr, "no benchmark server\n");
        return 2;
    }
    // Fifteen rounds: every ratio of the 1M group from fifteen pairs, each pair's order turned
    // round by round (A B, then B A). The heavy measurements run in some rounds only (see below),
    // so that a full run stays within about half an hour on a 2-core machine.
    const int rounds = quick ? 2 : 15;
    const bool loaded = loadProcesses > 0;
    const int small = 100000;
    const int main = quick ? small : 1000000;
    const int big = quick ? small : 3000000;
    const std::vector<int> sizes = quick ? std::vector<int>{small} : std::vector<int>{small, main, big};
    for (int rows : sizes)
        if (!EnsureTable(s, rows))
            return 2;
    // A result far bigger than the memory its process may use (about 1.4 GB in the store).
    const int huge = quick ? small : 10000000;
    if (!EnsureTable(s, huge))
        return 2;
    // SELECT seq, REPEAT('x', 200) in a 2 GB group: about 6.5 GB of rows.
    const int spill = quick ? 2000000 : 30000000;

    QTemporaryDir tmp;
    const QString csv = tmp.path() + QStringLiteral("/export.csv");
    const QString outfile = ServerFileFolder(s, stateDir) + QStringLiteral("/bench-outfile.csv");
    const QString env = s.envFile;
    auto n = [](int rows) { return QString::number(rows); };

    // Start-up settings: a password sealed under a key only the Secret Service would hold, and
    // a session bus that accepts and never answers.
    PasswordVault::SetKeyLocation(tmp.path() + QStringLiteral("/keyring"), false);
    const QByteArray sealed = PasswordVault::Protect("bench-secret").toLatin1();
    const QString ini = tmp.path() + QStringLiteral("/start.ini");
    {
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly) ||
            f.write("[Connect]\r\nHost=127.0.0.1\r\nUserName=bench\r\nPassword=" + sealed + "\r\n") < 0)
            return 2;
    }
    const QString busPath = tmp.path() + QStringLiteral("/silent-bus");
    SilentSocket silent(busPath);
    if (!silent.Listening())
        return 2;
    const QByteArray config = "XDG_CONFIG_HOME=" + QFile::encodeName(tmp.path() + QStringLiteral("/config"));
    const QList<QByteArray> plainEnv = {config, "DBUS_SESSION_BUS_ADDRESS"};
    const QList<QByteArray> silentEnv = {config, "DBUS_SESSION_BUS_ADDRESS=unix:path=" + QFile::encodeName(busPath)};

    // The data is made before the load starts: only the rounds run on a busy machine.
    std::unique_ptr<BusyLoad> load;
    if (loadProcesses > 0) {
        load = std::make_unique<BusyLoad>(loadProcesses);
        std::printf("load: %d busy processes started for the rounds\n", load->Count());
    }
    SampleLoad(Load());
    for (gRound = 0; gRound < rounds; ++gRound) {
        const QByteArray roundLoad = Load();
        SampleLoad(roundLoad);
        std::printf("round %d of %d, load %s\n", gRound + 1, rounds, roundLoad.constData());
        std::fflush(stdout);
        // The side-by-side group at the main size (`main` rows); the program and the floor over
        // TLS are part of it.
        std::vector<std::function<void()>> group = {
            [&] {
                Run("program " + std::to_string(main), {QStringLiteral("program"), env, n(main), QStringLiteral("time")},
                    kProgramTimeKeys);
            },
            [&] {
                // With load added, the idle reference ticks beside it: its gaps are what the
                // scheduler took, printed beside the program's.
                const std::string name = "program gaps " + std::to_string(main);
                const QStringList args = {QStringLiteral("program"), env, n(main)};
                loaded ? RunBesideReference(name, args, kProgramKeys) : Run(name, args, kProgramKeys);
            },
            [&] { Run("floor " + std::to_string(main), {QStringLiteral("floor"), env, n(main)}, {"ms", "mb"}); },
            [&] {
                Run("program tls " + std::to_string(main),
                    {QStringLiteral("program-tls"), env, n(main), QStringLiteral("time")}, kProgramTimeKeys);
            },
            [&] {
                const std::string name = "program tls gaps " + std::to_string(main);
                const QStringList args = {QStringLiteral("program-tls"), env, n(main)};
                loaded ? RunBesideReference(name, args, kProgramKeys) : Run(name, args, kProgramKeys);
            },
            [&] { Run("floor tls " + std::to_string(main), {QStringLiteral("floor-tls"), env, n(main)}, {"ms", "mb"}); },
            [&] { Run("qt " + std::to_string(main), {QStringLiteral("qt"), env, n(main)}, {"ms", "mb"}); },
            [&] {
                Run("csv " + std::to_string(main), {QStringLiteral("csv"), env, n(main), csv},
                    {"ms", "export_ms", "export_gap_ms", "export_cpu_ms"});
            },
            [&] { Run("outfile " + std::to_string(main), {QStringLiteral("outfile"), env, n(main), outfile}, {"ms"}); },
        };
        // Program and floor, the two over TLS, CSV and INTO OUTFILE stand side by side; every
        // other round in the opposite order.
        for (size_t i = 0; i < group.size(); ++i)
            group[BenchVerdict::AFirst(size_t(gRound)) ? i : group.size() - 1 - i]();
        // A filled window sorted by the Cyrillic text and by the DECIMAL column, beside the floor
        // that asks the server for the rows in that order; and a search for a text that is nowhere.
        const std::vector<std::function<void()>> work = {
            [&] { Run("sort text " + std::to_string(main), {QStringLiteral("grid-work"), env, n(main), QStringLiteral("5")}, kWorkKeys); },
            [&] { Run("floor order text " + std::to_string(main), {QStringLiteral("floor-order"), env, n(main), QStringLiteral("cyr")}, {"ms", "mb"}); },
            [&] { Run("sort decimal " + std::to_string(main), {QStringLiteral("grid-work"), env, n(main), QStringLiteral("1")}, kWorkKeys); },
            [&] { Run("floor order decimal " + std::to_string(main), {QStringLiteral("floor-order"), env, n(main), QStringLiteral("amount")}, {"ms", "mb"}); },
            [&] { Run("find " + std::to_string(main), {QStringLiteral("grid-work"), env, n(main), QStringLiteral("find")}, kWorkKeys); },
        };
        for (size_t i = 0; i < work.size(); ++i)
            work[BenchVerdict::AFirst(size_t(gRound)) ? i : work.size() - 1 - i]();
        // 3M, the 10M group and the 30M spill: eight rounds of fifteen, enough for an interval.
        const bool heavy = quick || gRound % 2 == 0;
        const bool spillRound = heavy;
        for (int rows : sizes) {
            if (rows == main || (rows == big && !heavy) || (rows != big && gRound >= 3))
                continue;
            const std::string r = std::to_string(rows);
            Run("program " + r, {QStringLiteral("program"), env, n(rows)}, kProgramKeys);
            Run("floor " + r, {QStringLiteral("floor"), env, n(rows)}, {"ms", "mb"});
            Run("qt " + r, {QStringLiteral("qt"), env, n(rows)}, {"ms", "mb"});
        }
        Run("esc statement", {QStringLiteral("esc-statement"), env}, {"ms", "ended_ms"});
        Run("esc statement tls", {QStringLiteral("esc-statement-tls"), env}, {"ms", "ended_ms"});
        Run("esc rows", {QStringLiteral("esc-rows"), env, n(big)}, {"ms", "return_ms", "rows"});
        Run("esc rows tls", {QStringLiteral("esc-rows-tls"), env, n(big)}, {"ms", "return_ms", "rows"});
        if (heavy)
            Run("scroll " + std::to_string(big), {QStringLiteral("scroll"), env, n(big)},
                {"ms", "worst_ms", "close_gap_ms", "rss_ratio", "close_cpu_ms"});
        if (heavy) {
            // In a cgroup of 768 MB, the store's budget left to its default; the floor of the same
            // rows without a limit.
            MemoryGroup cgroup(std::uint64_t(768) << 20);
            if (cgroup.Path().isEmpty())
                std::printf("    no cgroup: %s\n", qPrintable(cgroup.Why()));
            Run("limited program " + std::to_string(huge), {QStringLiteral("program-limited"), env, n(huge), cgroup.Path()},
                {"ms", "jump_ms", "spilled_mb", "held_mb", "growth_mb", "gap_ms", "sort_ms", "sort_gap_ms", "sort_ui_majflt", "sort_late"});
            std::printf("    %-22s group peak %.1f MB, its limit reached %ld times, processes killed for memory: %ld\n",
                        "", cgroup.PeakMb(), cgroup.LimitHits(), cgroup.OomKills());
        }
        if (heavy)
            Run("limited floor " + std::to_string(huge), {QStringLiteral("floor"), env, n(huge)}, {"ms", "mb"});
        if (spillRound) {
            // Rows made by the server, several times the memory of a 2 GB group: the spill file
            // must be written out and dropped as it grows, or the group fills with its dirty
            // pages and every thread of the program, the UI thread too, waits in reclaim.
            MemoryGroup cgroup(quick ? std::uint64_t(256) << 20 : std::uint64_t(2) << 30);
            if (cgroup.Path().isEmpty())
                std::printf("    no cgroup: %s\n", qPrintable(cgroup.Why()));
            RunBesideReference("spill program " + std::to_string(spill),
                               {QStringLiteral("program-spill"), env, n(spill), cgroup.Path()},
                               {"ms", "gap_ms", "gap_at", "gap_from", "gap_to", "arrival_gap_ms", "arrival_gap_at",
                                "arrival_cpu_ms", "jump_ms", "spilled_mb", "held_mb"});
            std::printf("    %-22s group peak %.1f MB, its limit reached %ld times, processes killed for memory: %ld\n",
                        "", cgroup.PeakMb(), cgroup.LimitHits(), cgroup.OomKills());
            Put("spill program " + std::to_string(spill) + ".limit_hits",
                cgroup.LimitHits() >= 0 ? double(cgroup.LimitHits()) : NAN);
        }
        // The bare view's own longest pass at that many rows: Qt's header keeps an item per row,
        // and the passes that double its list cost what they cost with or without a memory limit.
        if (spillRound)
            Run("view alone " + std::to_string(spill), {QStringLiteral("view"), n(spill)}, {"gap_ms", "gap_rows", "ms"});
        if (heavy)
            Run("view alone " + std::to_string(big), {QStringLiteral("view"), n(big)}, {"gap_ms", "gap_rows", "ms"});
        RunStart("start-up", ini, plainEnv);
        RunStart("start-up silent bus", ini, silentEnv);
    }
    gRound = rounds - 1;
    const QByteArray endLoad = Load();
    SampleLoad(endLoad);
    const int loadCount = load ? load->Count() : 0;
    load.reset();
    std::printf("load at end (1, 5, 15 min): %s\n", endLoad.constData());
    if (!VerifyCsv(s, main, csv))
        gFailed = true;

    std::printf("\nmedians of %d rounds (time ms; peak memory growth MB):\n", rounds);
    std::printf("  %10s %9s %9s %9s %9s %9s %9s %9s %9s\n", "rows", "floor", "program", "qt", "floor MB",
                "prog MB", "qt MB", "gap", "gap max");
    // At the main size, time and gaps come from runs of their own.
    auto gapsOf = [main](const std::string& r) { return (r == std::to_string(main) ? "program gaps " : "program ") + r; };
    for (int rows : sizes) {
        const std::string r = std::to_string(rows);
        std::printf("  %10d %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f\n", rows, MedianOf("floor " + r + ".ms"),
                    MedianOf("program " + r + ".ms"), MedianOf("qt " + r + ".ms"), MedianOf("floor " + r + ".mb"),
                    MedianOf("program " + r + ".mb"), MedianOf("qt " + r + ".mb"), MedianOf(gapsOf(r) + ".gap_ms"),
                    Worst(gValues[gapsOf(r) + ".gap_ms"]));
    }
    const std::string m = std::to_string(main), b = std::to_string(big);
    std::printf("  %6s tls %9.1f %9.1f %9s %9.1f %9.1f %9s %9.1f %9.1f\n", m.c_str(), MedianOf("floor tls " + m + ".ms"),
                MedianOf("program tls " + m + ".ms"), "", MedianOf("floor tls " + m + ".mb"),
                MedianOf("program tls " + m + ".mb"), "", MedianOf("program tls gaps " + m + ".gap_ms"),
                Worst(gValues["program tls gaps " + m + ".gap_ms"]));
    std::printf("  at %s rows: query to CSV %.1f ms, export alone %.1f ms (longest event gap %.1f ms), INTO OUTFILE"
                " %.1f ms\n",
                m.c_str(), MedianOf("csv " + m + ".ms"), MedianOf("csv " + m + ".export_ms"),
                MedianOf("csv " + m + ".export_gap_ms"), MedianOf("outfile " + m + ".ms"));
    std::printf("  Esc: statement ended %.1f ms (usable %.1f ms); rows: stopped %.1f ms (return %.1f ms, %.0f rows kept)\n",
                MedianOf("esc statement.ended_ms"), MedianOf("esc statement.ms"), MedianOf("esc rows.ms"),
                MedianOf("esc rows.return_ms"), MedianOf("esc rows.rows"));
    std::printf("  Esc over TLS: statement ended %.1f ms (usable %.1f ms); rows: stopped %.1f ms (return %.1f ms,"
                " %.0f rows kept)\n",
                MedianOf("esc statement tls.ended_ms"), MedianOf("esc statement tls.ms"), MedianOf("esc rows tls.ms"),
                MedianOf("esc rows tls.return_ms"), MedianOf("esc rows tls.rows"));
    std::printf("  jump to the last of %s rows: first %.1f ms, worst of five %.1f ms\n", b.c_str(),
                MedianOf("scroll " + b + ".ms"), MedianOf("scroll " + b + ".worst_ms"));
    const std::string h = std::to_string(huge);
    std::printf("  %s rows in a 768 MB cgroup: program %.1f ms (floor without a limit %.1f ms), %.1f MB of %.1f MB"
                " spilled, jump to the last row %.1f ms\n",
                h.c_str(), MedianOf("limited program " + h + ".ms"), MedianOf("limited floor " + h + ".ms"),
                MedianOf("limited program " + h + ".spilled_mb"), MedianOf("limited program " + h + ".held_mb"),
                MedianOf("limited program " + h + ".jump_ms"));
    {
        const std::string sp = "spill program " + std::to_string(spill);
        std::printf("  %d rows of 200 letters spilled in a %s cgroup: %.1f ms, %.1f MB spilled, longest event gap"
                    " %.1f ms (worst round %.1f; the grid alone's at as many rows %.1f), while rows arrive %.1f ms"
                    " (worst round %.1f)\n",
                    spill, quick ? "256 MB" : "2 GB", MedianOf(sp + ".ms"), MedianOf(sp + ".spilled_mb"),
                    MedianOf(sp + ".gap_ms"), Worst(gValues[sp + ".gap_ms"]),
                    MedianOf("view alone " + std::to_string(spill) + ".gap_ms"), MedianOf(sp + ".arrival_gap_ms"),
                    Worst(gValues[sp + ".arrival_gap_ms"]));
        std::printf("    beside it, the idle reference's longest gap %.1f ms (worst round %.1f); the UI thread's most"
                    " processor time between two passes while rows arrived %.2f ms (worst round %.2f)\n",
                    MedianOf(sp + ".ref_gap_ms"), Worst(gValues[sp + ".ref_gap_ms"]), MedianOf(sp + ".arrival_cpu_ms"),
                    Worst(gValues[sp + ".arrival_cpu_ms"]));
    }
    std::printf("  the grid alone (a bare QTableView given %s rows in the fill's slices, no data): longest pass"
                " %.1f ms (worst round %.1f), at %.0f rows given\n",
                b.c_str(), MedianOf("view alone " + b + ".gap_ms"), Worst(gValues["view alone " + b + ".gap_ms"]),
                MedianOf("view alone " + b + ".gap_rows"));

    const double loadLow = *std::min_element(gLoadSamples.begin(), gLoadSamples.end());
    const double loadHigh = *std::max_element(gLoadSamples.begin(), gLoadSamples.end());
    std::printf("\ncontract: the median of each figure with its 95 %% interval (ratios taken within a round),"
                " met when the whole interval is inside the bound, missed when it is wholly outside; %d busy"
                " processes added (--load), 1-minute load average %.2f-%.2f over the run, %ld cores:\n",
                loadCount, loadLow, loadHigh, sysconf(_SC_NPROCESSORS_ONLN));
    const std::string P = "program " + m, F = "floor " + m, Q = "qt " + m;
    const std::string PT = "program tls " + m, FT = "floor tls " + m;
    // To the last row in the grid: the window is on screen from the first row, so it is ready when
    // the arrival ends.
    Check("program time / floor time", RatioSamples(P + ".ms", F + ".ms"), 1.0, false, "");
    Check("program peak growth / floor peak growth", RatioSamples(P + ".mb", F + ".mb"), 0.5, false, "");
    Check("over TLS: program time / floor time", RatioSamples(PT + ".ms", FT + ".ms"), 1.0, false, "");
    Check("over TLS: program / floor peak growth", RatioSamples(PT + ".mb", FT + ".mb"), 0.5, false, "");
    Check("program time / Qt peer time", RatioSamples(P + ".ms", Q + ".ms"), 1.0, true, "");
    Check("program peak growth / Qt peer peak growth", RatioSamples(P + ".mb", Q + ".mb"), 1.0, true, "");
    // With load added a wall-clock gap measures the scheduler as much as the program: the bound is
    // on the UI thread's own processor time between two passes, the wall-clock gaps beside it
    // with the idle reference's of the same runs.
    auto gap = [&](const std::string& what, const std::string& figure, const char* wallKey, const char* cpuKey) {
        if (!loaded) {
            Check(what, gValues[figure + '.' + wallKey], 20, true, " ms");
            return;
        }
        std::string beside = "wall clock " + Fixed(MedianOf(figure + '.' + wallKey)) + " ms (worst " +
                             Fixed(Worst(gValues[figure + '.' + wallKey])) + ")";
        if (gValues.count(figure + ".ref_gap_ms"))
            beside += ", idle reference " + Fixed(MedianOf(figure + ".ref_gap_ms")) + " ms (worst " +
                      Fixed(Worst(gValues[figure + ".ref_gap_ms"])) + ")";
        Check(what + " (UI thread's processor time)", gValues[figure + '.' + cpuKey], 20, true, " ms", beside);
    };
    gap("longest event gap, " + m + " rows", "program gaps " + m, "gap_ms", "cpu_gap_ms");
    gap("over TLS: longest event gap, " + m + " rows", "program tls gaps " + m, "gap_ms", "cpu_gap_ms");
    // At 3M the bound is the bare view's own longest pass of the same round plus 5 ms.
    Check("gap " + b + " rows minus the grid alone's pass",
          DifferenceSamples("program " + b + ".gap_ms", "view alone " + b + ".gap_ms"), 5, false, " ms");
    Check("Esc in a statement: ended and usable", gValues["esc statement.ms"], 200, false, " ms");
    Check("over TLS: Esc in a statement", gValues["esc statement tls.ms"], 200, false, " ms");
    Check("Esc while rows arrive: rows stopped", gValues["esc rows.ms"], 100, false, " ms");
    Check("over TLS: Esc while rows arrive", gValues["esc rows tls.ms"], 100, false, " ms");
    Check("first row on screen after its arrival, " + m + " rows", gValues[P + ".first_row_ms"], 50, false, " ms");
    Check("over TLS: first row on screen, " + m + " rows", gValues[PT + ".first_row_ms"], 50, false, " ms");
    Check("query to CSV / INTO OUTFILE", RatioSamples("csv " + m + ".ms", "outfile " + m + ".ms"), 1.1, false, "");
    Check("export alone / floor time", RatioSamples("csv " + m + ".export_ms", F + ".ms"), 0.25, false, "");
    gap("export alone: longest event gap, " + m + " rows", "csv " + m, "export_gap_ms", "export_cpu_ms");
    {
        const std::string ST = "sort text " + m, SD = "sort decimal " + m, FI = "find " + m;
        Check("sort by the Cyrillic text / floor with ORDER BY it", RatioSamples(ST + ".ms", "floor order text " + m + ".ms"),
              0.5, false, "");
        Check("sort by the DECIMAL / floor with ORDER BY it", RatioSamples(SD + ".ms", "floor order decimal " + m + ".ms"),
              0.5, false, "");
        Check("sort by the Cyrillic text, " + m + " rows", gValues[ST + ".ms"], 1500, true, " ms");
        Check("sort by the DECIMAL, " + m + " rows", gValues[SD + ".ms"], 1500, true, " ms");
        Check("find of a missing text / floor time", RatioSamples(FI + ".ms", F + ".ms"), 0.1, false, "");
        // At most 8 bytes a row while they run.
        const double eightBytesARow = 8.0 * main / 1048576.0;
        Check("sort by the Cyrillic text: memory added", gValues[ST + ".mb"], eightBytesARow, false, " MB");
        Check("sort by the DECIMAL: memory added", gValues[SD + ".mb"], eightBytesARow, false, " MB");
        Check("find: memory added", gValues[FI + ".mb"], eightBytesARow, false, " MB");
        gap("sort by the Cyrillic text: longest event gap", ST, "gap_ms", "cpu_gap_ms");
        gap("find: longest event gap", FI, "gap_ms", "cpu_gap_ms");
    }
    Check("jump to the last row, " + b + " rows", gValues["scroll " + b + ".ms"], 16, false, " ms");
    gap("closing the " + b + "-row window: longest gap", "scroll " + b, "close_gap_ms", "close_cpu_ms");
    Check("closing the " + b + "-row window: resident after / before", gValues["scroll " + b + ".rss_ratio"], 1.1,
          false, "");
    Check(h + " rows in 768 MB: program time / floor time",
          RatioSamples("limited program " + h + ".ms", "limited floor " + h + ".ms"), 1.3, false, "");
    Check(h + " rows in 768 MB: jump to the last row", gValues["limited program " + h + ".jump_ms"], 16, false, " ms");
    if (!loaded)
        Check(h + " rows in 768 MB: longest event gap", gValues["limited program " + h + ".gap_ms"], 100, true, " ms");
    CheckEvery(h + " rows in 768 MB: sorts not completed within 2 minutes, every run",
               gValues["limited program " + h + ".sort_late"], 0);
    if (!loaded)
        Check(h + " rows in 768 MB: sort by the text, longest event gap",
              gValues["limited program " + h + ".sort_gap_ms"], 20, true, " ms");
    std::printf("  %s rows in 768 MB: sort by the Cyrillic text %.1f ms (median)\n", h.c_str(),
                MedianOf("limited program " + h + ".sort_ms"));
    const std::string sp = "spill program " + std::to_string(spill);
    {
        const std::string where = std::to_string(spill) + " rows spilled in " + (quick ? "256 MB" : "2 GB");
        CheckEvery(where + ": times the group's limit was reached, every run", gValues[sp + ".limit_hits"], 0);
        // With load added, the wall-clock gap is printed, not bounded (see bench/README.md); the
        // memory limit's part is the count above.
        if (!loaded)
            Check(where + ": longest gap while rows arrive", gValues[sp + ".arrival_gap_ms"], 100, true, " ms");
        Check(where + ": gap minus the grid alone's pass",
              DifferenceSamples(sp + ".gap_ms", "view alone " + std::to_string(spill) + ".gap_ms"), 100, true, " ms");
    }
    Check("start-up to frame shown", gValues["start-up.ms"], 250, true, " ms");
    Check("start-up, silent Secret Service", gValues["start-up silent bus.ms"], 250, true, " ms");
    int met = 0, missed = 0, undecided = 0;
    for (const Bound& c : gBounds) {
        BenchVerdict::TVerdict verdict = BenchVerdict::Judge(c.interval, c.bound, c.strict);
        if (c.everyRun) // the worst run decides; no run at all decides nothing
            verdict = std::isnan(c.interval.High) ? BenchVerdict::TVerdict::Undecided
                      : c.interval.High <= c.bound ? BenchVerdict::TVerdict::Met
                                                   : BenchVerdict::TVerdict::Missed;
        met += verdict == BenchVerdict::TVerdict::Met;
        missed += verdict == BenchVerdict::TVerdict::Missed;
        undecided += verdict == BenchVerdict::TVerdict::Undecided;
        if (verdict == BenchVerdict::TVerdict::Missed)
            gFailed = true;
        std::printf("  %-58s %9.3f%-3s [%.3f, %.3f] n=%zu  %s %-7.3g %s", c.what.c_str(), c.interval.Median, c.unit,
                    c.interval.Low, c.interval.High, c.interval.Samples, c.strict ? "< " : "<=", c.bound,
                    BenchVerdict::Name(verdict));
        if (!c.beside.empty())
            std::printf("  (%s)", c.beside.c_str());
        std::printf("\n");
    }
    std::printf("RESULT: %d met, %d missed, %d undecided%s%s (load: %d busy processes added, load average"
                " %.2f-%.2f)\n",
                met, missed, undecided, missed > 0 ? "; contract missed" : "",
                gRunFailed ? "; a measurement failed" : "", loadCount, loadLow, loadHigh);
    return gFailed ? 1 : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    auto arg = [&](int i) { return i < argc ? QString::fromLocal8Bit(argv[i]) : QString(); };
    auto rowsArg = [&] { return argc > 3 ? atoi(argv[3]) : 0; };
    // "-tls" at the end of a measurement's name: the same over an encrypted connection.
    const bool tls = mode.endsWith(QLatin1String("-tls"));
    const QString base = tls ? mode.chopped(4) : mode;
    if (IsEditorBench(mode))
        return RunEditorBench(argc, argv);
    if (mode == QLatin1String("ticker")) {
        QCoreApplication app(argc, argv);
        return RunTicker();
    }
    if (mode == QLatin1String("floor-order")) {
        QCoreApplication app(argc, argv);
        return RunFloorOrdered(arg(2), rowsArg(), false, arg(4));
    }
    if (mode == QLatin1String("floor") || mode == QLatin1String("floor-tls") || mode == QLatin1String("outfile")) {
        QCoreApplication app(argc, argv);
        return base == QLatin1String("floor") ? RunFloor(arg(2), rowsArg(), tls) : RunOutfile(arg(2), rowsArg(), arg(4));
    }
    static const QStringList windowed = {
        QStringLiteral("program"),  QStringLiteral("program-tls"),  QStringLiteral("csv"),
        QStringLiteral("qt"),       QStringLiteral("esc-statement"), QStringLiteral("esc-statement-tls"),
        QStringLiteral("esc-rows"), QStringLiteral("esc-rows-tls"),  
        QStringLiteral("scroll"),   QStringLiteral("startup"),       QStringLiteral("view"),
        QStringLiteral("program-limited"), QStringLiteral("program-spill"), QStringLiteral("grid-work")};
    // Joined before anything is mapped, so all the program's memory is charged to the group.
    const bool limited = mode == QLatin1String("program-limited") || mode == QLatin1String("program-spill");
    if (limited && !MemoryGroup::Join(arg(4))) {
        std::fprintf(stderr, "cannot join the cgroup '%s'\n", qPrintable(arg(4)));
        return 2;
    }
    if (windowed.contains(mode)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        if (mode == QLatin1String("startup")) {
            const int rc = RunStartup(arg(2));
            // Only the start is measured: no settings are written back on the way out.
            std::fflush(stdout);
            std::_Exit(rc);
        }
        if (mode == QLatin1String("view"))
            return RunViewAlone(arg(2).toInt());
        if (base == QLatin1String("program"))
            return RunProgram(arg(2), rowsArg(), tls, arg(4) != QLatin1String("time"));
        if (mode == QLatin1String("csv"))
            return RunProgramCsv(arg(2), rowsArg(), arg(4));
        if (mode == QLatin1String("grid-work"))
            return RunGridWork(arg(2), rowsArg(), arg(4));
        if (mode == QLatin1String("qt"))
            return RunQtPeer(arg(2), rowsArg());
        if (base == QLatin1String("esc-statement"))
            return RunEscStatement(arg(2), tls);
        if (base == QLatin1String("esc-rows"))
            return RunEscRows(arg(2), rowsArg(), tls);
        if (limited)
            return RunProgramLimited(arg(2), rowsArg(),
                                     mode == QLatin1String("program-limited") ? LimitedRows::Table : LimitedRows::Letters);
        return RunScroll(arg(2), rowsArg());
    }

    QCoreApplication app(argc, argv);
    bool quick = false;
    bool keepServer = false;
    int loadProcesses = 0;
    QString stateDir;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--quick")) {
            quick = true;
        } else if (a == QLatin1String("--keep-server")) {
            keepServer = true;
        } else if (a == QLatin1String("--load")) {
            bool ok = false;
            loadProcesses = i + 1 < argc ? QString::fromLocal8Bit(argv[++i]).toInt(&ok) : 0;
            if (!ok || loadProcesses < 0 || loadProcesses > 64) {
                std::fprintf(stderr, "--load wants a number of processes, 0 to 64\n");
                return 2;
            }
        } else {
            stateDir = a;
        }
    }
    if (stateDir.isEmpty())
        stateDir = QCoreApplication::applicationDirPath() + QStringLiteral("/bench-server");
    const int rc = Orchestrate(stateDir, quick, loadProcesses);
    if (!keepServer)
        StopServer(stateDir);
    return rc;
}
