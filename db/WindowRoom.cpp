#include "db/WindowRoom.h"

#include "db/StoreShortage.h"

#include <algorithm>

namespace {

// The toolkit's own needs while a window opens and fills, beside the grid's.
constexpr std::size_t kBase = std::size_t(64) << 20;
// The grid keeps a section of 8 bytes a row in a list that grows by doubling: while it moves,
// the old list and the new one are both there.
constexpr std::size_t kPerRow = 24;

} // namespace

void WindowRoom::Cover(std::int64_t rows)
{
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(rows, 0));
    const std::size_t wanted = StoreMapping::WholePages(kBase + count * kPerRow);
    if (fRoom.Size() >= wanted)
        return;
    // Grown ahead by half again, so a growing result asks rarely.
    const std::size_t size = StoreMapping::WholePages(std::max(wanted, fRoom.Size() + fRoom.Size() / 2));
    if (fRoom) {
        if (fRoom.Resize(size) || fRoom.Resize(wanted))
            return;
    } else {
        fRoom = StoreMapping::Room(size);
        if (fRoom)
            return;
    }
    throw EStoreFull(TStoreShortage::Memory);
}
