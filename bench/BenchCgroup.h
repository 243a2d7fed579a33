#pragma once
// A memory control group for one measurement's process: made with a limit under the machine's
// cgroup mount (the v1 memory controller at /sys/fs/cgroup/memory, or cgroup v2 at
// /sys/fs/cgroup), joined by the measured process itself as it starts, and removed once it has
// ended. Needs root (the bench runs as root here).

#include <QString>

#include <cstdint>

class BenchCgroup {
public:
    explicit BenchCgroup(std::uint64_t limitBytes);
    ~BenchCgroup();
    BenchCgroup(const BenchCgroup&) = delete;
    BenchCgroup& operator=(const BenchCgroup&) = delete;

    // The group's folder; empty when it could not be made (Why() says why).
    const QString& Path() const { return fPath; }
    const QString& Why() const { return fWhy; }
    // The most memory the group was charged with, in MB, and how many of its processes the kernel
    // killed for want of memory; -1 when the kernel does not say.
    double PeakMb() const;
    long OomKills() const;

    // Moves the calling process into the group at `path`: memory it maps from then on is charged
    // to the group. False when it cannot.
    static bool Join(const QString& path);

private:
    QString fPath;
    QString fWhy;
    bool fV2 = false;
};
