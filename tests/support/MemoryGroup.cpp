#include "support/MemoryGroup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

const QString kV1 = QStringLiteral("/sys/fs/cgroup/memory");
const QString kV2 = QStringLiteral("/sys/fs/cgroup");
int gMade = 0;

bool WriteText(const QString& path, const QByteArray& text)
{
    QFile f(path);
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
        if (parts.size() == 2 && parts[0] == key)
            return parts[1].toLong();
    }
    return -1;
}

} // namespace

MemoryGroup::MemoryGroup(std::uint64_t limitBytes)
{
    const QString name = QStringLiteral("/orvantis-%1-%2").arg(getpid()).arg(++gMade);
    QString path;
    QString limitFile;
    // The process's own group in the hierarchy used, from "N:memory:/path" (v1) or "0::/path".
    for (const QByteArray& line : ReadText(QStringLiteral("/proc/self/cgroup")).split('\n')) {
        const QList<QByteArray> parts = line.split(':');
        if (parts.size() == 3 && (parts[1] == "memory" || (parts[0] == "0" && parts[1].isEmpty())))
            fOrigin = QString::fromLocal8Bit(parts[2]);
        if (parts.size() == 3 && parts[1] == "memory")
            break;
    }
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
    if (!QDir(path).exists() && !QDir().mkdir(path)) {
        fWhy = QStringLiteral("cannot make %1 (only root can)").arg(path);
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
    fPath = path;
}

MemoryGroup::~MemoryGroup()
{
    if (!fPath.isEmpty())
        QDir().rmdir(fPath);
}

double MemoryGroup::PeakMb() const
{
    if (fPath.isEmpty())
        return -1;
    bool ok = false;
    const double bytes =
        ReadText(fPath + (fV2 ? QStringLiteral("/memory.peak") : QStringLiteral("/memory.max_usage_in_bytes")))
            .trimmed()
            .toDouble(&ok);
    return ok ? bytes / (1 << 20) : -1;
}

long MemoryGroup::OomKills() const
{
    if (fPath.isEmpty())
        return -1;
    return KeyedValue(ReadText(fPath + (fV2 ? QStringLiteral("/memory.events") : QStringLiteral("/memory.oom_control"))),
                      "oom_kill");
}

long MemoryGroup::LimitHits() const
{
    if (fPath.isEmpty())
        return -1;
    if (fV2)
        return KeyedValue(ReadText(fPath + QStringLiteral("/memory.events")), "max");
    bool ok = false;
    const long hits = ReadText(fPath + QStringLiteral("/memory.failcnt")).trimmed().toLong(&ok);
    return ok ? hits : -1;
}

bool MemoryGroup::Join(const QString& path)
{
    return WriteText(path + QStringLiteral("/cgroup.procs"), QByteArray::number(getpid()));
}

bool MemoryGroup::Leave() const
{
    return !fPath.isEmpty() && Join((fV2 ? kV2 : kV1) + fOrigin);
}
