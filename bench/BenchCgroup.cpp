/*
 * Makes one memory cgroup for the object's lifetime and reads its accounting back through the
 * kernel's control files. The constructor picks the v1 or v2 layout, and fV2 then tells the
 * readers which file names to use. An empty fPath marks a failed set-up: the readers answer -1 and
 * the destructor does nothing.
 */
#include "BenchCgroup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

const QString kV1 = QStringLiteral("/sys/fs/cgroup/memory");
const QString kV2 = QStringLiteral("/sys/fs/cgroup");

bool WriteText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    // QFile buffers, so the kernel's refusal of a value shows only at the flush; without it a
    // rejected limit would pass as set.
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.flush();
}

QByteArray ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The value of "key N" lines (memory.events, memory.oom_control); -1 when absent.
long KeyedValue(const QByteArray& text, const QByteArray& key)
{
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        // The whole key must match: for "oom_kill", the line "oom_kill 2" gives 2, while
        // "oom_kill_disable 0" is passed over.
        if (parts.size() == 2 && parts[0] == key)
            return parts[1].toLong();
    }
    return -1;
}

} // namespace

BenchCgroup::BenchCgroup(std::uint64_t limitBytes)
{
    const QString name = QStringLiteral("/orvantis-bench-%1").arg(getpid());
    QString path;
    QString limitFile;
    if (QFileInfo::exists(kV1 + QStringLiteral("/memory.limit_in_bytes"))) {
        path = kV1 + name;
        limitFile = QStringLiteral("/memory.limit_in_bytes");
    } else if (ReadText(kV2 + QStringLiteral("/cgroup.controllers")).contains("memory")) {
        fV2 = true;
        path = kV2 + name;
        limitFile = QStringLiteral("/memory.max");
        // The memory controller must be on for the groups below the top one.
        WriteText(kV2 + QStringLiteral("/cgroup.subtree_control"), "+memory");
    } else {
        fWhy = QStringLiteral("no memory cgroup mount at %1 or %2").arg(kV1, kV2);
        return;
    }
    // A folder already there under this process's number is taken over.
    if (!QDir(path).exists() && !QDir().mkdir(path)) {
        fWhy = QStringLiteral("cannot make %1 (the bench must run as root)").arg(path);
        return;
    }
    if (!WriteText(path + limitFile, QByteArray::number(static_cast<qulonglong>(limitBytes)))) {
        fWhy = QStringLiteral("cannot set %1").arg(path + limitFile);
        QDir().rmdir(path);
        return;
    }
    // No swap for the group either (v2 keeps it apart), so memory it has is memory it uses.
    if (fV2)
        WriteText(path + QStringLiteral("/memory.swap.max"), "0");
    // Set last, so a non-empty path means the limit was accepted.
    fPath = path;
}

BenchCgroup::~BenchCgroup()
{
    // The kernel refuses to remove a group that still has processes, so they must have ended by
    // now.
    if (!fPath.isEmpty())
        QDir().rmdir(fPath);
}

double BenchCgroup::PeakMb() const
{
    if (fPath.isEmpty())
        return -1;
    bool ok = false;
    const double bytes =
        ReadText(fPath + (fV2 ? QStringLiteral("/memory.peak") : QStringLiteral("/memory.max_usage_in_bytes")))
            .trimmed()
            .toDouble(&ok);
    // 268435456 bytes give 256; a missing or unreadable file leaves ok false.
    return ok ? bytes / (1 << 20) : -1;
}

long BenchCgroup::OomKills() const
{
    if (fPath.isEmpty())
        return -1;
    return KeyedValue(ReadText(fPath + (fV2 ? QStringLiteral("/memory.events") : QStringLiteral("/memory.oom_control"))),
                      "oom_kill");
}

bool BenchCgroup::Join(const QString& path)
{
    // Both cgroup versions take a process number in cgroup.procs, so the path alone is enough
    // here.
    return WriteText(path + QStringLiteral("/cgroup.procs"), QByteArray::number(getpid()));
}
