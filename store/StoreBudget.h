#pragma once
// How much of a statement's rows the result store keeps in memory before the rest goes to its
// spill file. It follows the memory the program may really use, read when the statement starts:
// the room left under the memory limit of the process's control group (cgroup v2 memory.max or
// v1 memory.limit_in_bytes, for its own group and each group above it; no limit, "max" or a
// value too big to be one counts as none) and the memory the machine has available
// (MemAvailable), whichever is less. Half of that, and 256 MB at least, stays free: for the
// toolkit, for what the store and the window keep per row whatever the budget (a locator, the
// grid's own state), which grows with every row even once the rows go to the file, and for the
// file's pages themselves, which must pass through memory on their way to the disk. Spilling costs
// little where memory is plentiful (the file's pages stay in the page cache), so the margin is
// generous.
// ORVANTIS_STORE_BUDGET_MB, a whole number of megabytes, sets the budget instead (tests and the
// benchmark make it small; 0 sends every row to the file).

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace StoreBudget {

inline constexpr char kVariable[] = "ORVANTIS_STORE_BUDGET_MB";

// What the rule works from, in bytes; unset where it is not known.
struct TFacts {
    std::optional<std::uint64_t> Setting;         // from the environment variable
    std::optional<std::uint64_t> CgroupRoom;      // the tightest limit minus its group's usage
    std::optional<std::uint64_t> Available;       // MemAvailable
};

// Reads the facts from /proc and /sys, each path under `root` (empty: the real ones).
TFacts Read(const QString& root = QString());
// The budget in bytes; SIZE_MAX (no budget) when nothing is known.
std::size_t From(const TFacts& facts);
// The budget now.
std::size_t Current();

} // namespace StoreBudget
