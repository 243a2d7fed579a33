#pragma once
// Peak memory growth of the running process, from the kernel's own counters: the high-water
// mark of the resident set is reset (writing "5" to /proc/self/clear_refs) just before the
// statement, the resident set read at that moment, and the high-water mark read after it.
// The kernel raises the mark on every page it maps, so no sampling gap can miss a peak.

#include <QFile>

#include <cstdio>

namespace BenchMemory {

// A "VmXXX:   123 kB" field of /proc/self/status, in kB; -1 when absent.
inline long StatusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Marks "just before the statement": resets the high-water mark to the current resident set.
class Growth {
public:
    void Start()
    {
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
        fBaseKb = StatusKb("VmRSS");
    }
    // Peak resident set since Start() minus the resident set at Start(), in MB.
    double PeakMb() const { return (StatusKb("VmHWM") - fBaseKb) / 1024.0; }

private:
    long fBaseKb = 0;
};

} // namespace BenchMemory
