#pragma once
// A memory control group with a limit, made under the machine's cgroup mount (the v1 memory
// controller at /sys/fs/cgroup/memory, or cgroup v2 at /sys/fs/cgroup) and removed with the
// object: the bench runs a measured process in one (joined as it starts), a stress test moves
// itself in and back out. Needs root.

#include <QString>

#include <cstdint>

class MemoryGroup {
public:
    explicit MemoryGroup(std::uint64_t limitBytes);
    ~MemoryGroup();
    MemoryGroup(const MemoryGroup&) = delete;
    MemoryGroup& operator=(const MemoryGroup&) = delete;

    // The group's folder; empty when it could not be made (Why() says why).
    const QString& Path() const { return fPath; }
    const QString& Why() const { return fWhy; }
    // The most memory the group was charged with, in MB, and how many of its processes the kernel
    // killed for want of memory; -1 when the kernel does not say.
    double PeakMb() const;
    long OomKills() const;
    // How many times the group's charges reached its limit (each time, whoever asked for memory
    // waited while the kernel reclaimed some); -1 when the kernel does not say.
    long LimitHits() const;

    // Moves the calling process into the group at `path`: memory it maps from then on is charged
    // to the group. False when it cannot.
    static bool Join(const QString& path);
    // Moves the calling process back to the group it was in when this object was made (the
    // memory it was charged with in this group stays charged here).
    bool Leave() const;

private:
    QString fPath;
    QString fWhy;
    QString fOrigin; // the group the process was in, as a folder under the mount
    bool fV2 = false;
};
