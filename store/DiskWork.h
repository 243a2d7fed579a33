#pragma once
// File work that may wait for the disk, done on a thread of its own so that the UI thread never
// waits for it: cutting a spill file piece by piece when a window gives its rows back, and
// closing it. On a file system mounted with `discard` each cut waits for the device.
// Jobs run one after another in the order they were posted.

#include <functional>

namespace DiskWork {

void Post(std::function<void()> job);
// Waits until every job posted so far has run.
void Drain();

} // namespace DiskWork
