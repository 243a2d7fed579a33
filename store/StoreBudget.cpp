#include "store/StoreBudget.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>
#include <limits>

namespace {

constexpr std::uint64_t kMB = std::uint64_t(1) << 20;
// Kept free whatever the share says: the toolkit and a window of some million rows need that.
constexpr std::uint64_t kLeastKeptFree = 256 * kMB;
// The share of the room kept free (see the header).
constexpr std::uint64_t kKeptFreeShare = 2;
// A "limit" this big is the kernel's way of saying there is none (v1 writes 2^63 rounded down
// to a page).
constexpr std::uint64_t kNoLimit = std::uint64_t(1) << 60;

QByteArray ReadSmall(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(1 << 20);
}

std::optional<std::uint64_t> Number(const QByteArray& text)
{
    bool ok = false;
    const qulonglong value = text.trimmed().toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

// The mount points of the cgroup hierarchies that can hold a memory limit, with the group each
// mount shows at its top.
struct TMount {
    QByteArray Point;
    QByteArray Root;
    bool V2 = false;
};

QList<TMount> MemoryMounts(const QString& root)
{
    QList<TMount> mounts;
    for (const QByteArray& line : ReadSmall(root + QStringLiteral("/proc/self/mountinfo")).split('\n')) {
        // id parent major:minor root mount-point options [optional fields...] - type source super-options
        const qsizetype dash = line.indexOf(" - ");
        if (dash < 0)
            continue;
        const QList<QByteArray> before = line.left(dash).split(' ');
        const QList<QByteArray> after = line.mid(dash + 3).split(' ');
        if (before.size() < 5 || after.size() < 3)
            continue;
        const bool v2 = after[0] == "cgroup2";
        const bool v1Memory = after[0] == "cgroup" && after[2].split(',').contains("memory");
        if (v2 || v1Memory)
            mounts.append({before[4], before[3], v2});
    }
    return mounts;
}

// The least room under a limit over the group at `dir` and each group above it up to `top`.
std::optional<std::uint64_t> RoomUp(const QString& root, QByteArray dir, const QByteArray& top, bool v2)
{
    const char* limitFile = v2 ? "/memory.max" : "/memory.limit_in_bytes";
    const char* usageFile = v2 ? "/memory.current" : "/memory.usage_in_bytes";
    std::optional<std::uint64_t> room;
    for (;;) {
        const std::optional<std::uint64_t> limit = Number(ReadSmall(root + QString::fromLocal8Bit(dir + limitFile)));
        if (limit && *limit < kNoLimit) {
            const std::uint64_t usage = Number(ReadSmall(root + QString::fromLocal8Bit(dir + usageFile))).value_or(0);
            const std::uint64_t here = *limit > usage ? *limit - usage : 0;
            room = room ? std::min(*room, here) : here;
        }
        if (dir.size() <= top.size())
            return room;
        dir.truncate(dir.lastIndexOf('/'));
        if (dir.size() < top.size())
            dir = top;
    }
}

std::optional<std::uint64_t> CgroupRoom(const QString& root)
{
    const QList<TMount> mounts = MemoryMounts(root);
    std::optional<std::uint64_t> room;
    // hierarchy-id:controllers:path; v2 has id 0 and no controllers.
    for (const QByteArray& line : ReadSmall(root + QStringLiteral("/proc/self/cgroup")).split('\n')) {
        const QList<QByteArray> parts = line.split(':');
        if (parts.size() < 3)
            continue;
        const bool v2 = parts[0] == "0" && parts[1].isEmpty();
        const bool v1Memory = parts[1].split(',').contains("memory");
        if (!v2 && !v1Memory)
            continue;
        const QByteArray path = parts.mid(2).join(':');
        for (const TMount& m : mounts) {
            if (m.V2 != v2)
                continue;
            // The group as seen through this mount: its path below the mount's own top group.
            QByteArray below = path;
            if (m.Root != "/" && path.startsWith(m.Root))
                below = path.mid(m.Root.size());
            else if (m.Root != "/")
                below.clear(); // a group outside what the mount shows: only the mount's top applies
            while (below.endsWith('/'))
                below.chop(1);
            const std::optional<std::uint64_t> here = RoomUp(root, m.Point + below, m.Point, v2);
            if (here)
                room = room ? std::min(*room, *here) : *here;
        }
    }
    return room;
}

std::optional<std::uint64_t> Available(const QString& root)
{
    for (const QByteArray& line : ReadSmall(root + QStringLiteral("/proc/meminfo")).split('\n')) {
        if (!line.startsWith("MemAvailable:"))
            continue;
        const QList<QByteArray> parts = line.mid(13).simplified().split(' ');
        const std::optional<std::uint64_t> kb = Number(parts.value(0));
        if (kb && *kb < kNoLimit / 1024)
            return *kb * 1024;
    }
    return std::nullopt;
}

} // namespace

namespace StoreBudget {

TFacts Read(const QString& root)
{
    TFacts facts;
    const QByteArray setting = qgetenv(kVariable);
    if (const std::optional<std::uint64_t> mb = Number(setting); mb && *mb < kNoLimit / kMB)
        facts.Setting = *mb * kMB;
    facts.CgroupRoom = CgroupRoom(root);
    facts.Available = Available(root);
    return facts;
}

std::size_t From(const TFacts& facts)
{
    if (facts.Setting)
        return static_cast<std::size_t>(*facts.Setting);
    std::optional<std::uint64_t> room = facts.CgroupRoom;
    if (facts.Available)
        room = room ? std::min(*room, *facts.Available) : *facts.Available;
    if (!room)
        return std::numeric_limits<std::size_t>::max();
    const std::uint64_t keep = std::max(*room / kKeptFreeShare, kLeastKeptFree);
    return static_cast<std::size_t>(*room > keep ? *room - keep : 0);
}

std::size_t Current()
{
    return From(Read());
}

} // namespace StoreBudget
