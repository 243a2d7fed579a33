#include "store/WindowRoom.h"

#include "store/StoreShortage.h"

#include <algorithm>
#include <bit>

namespace {

// The toolkit's own needs while a window opens and fills, beside the grid's.
constexpr std::size_t kBase = std::size_t(64) << 20;
// The grid keeps a section of 8 bytes a row in a list that grows by doubling: while it moves,
// the old list and the new one are both there.
constexpr std::size_t kPerRow = 24;
// The grid's list at its next doubling, per row it has now, and what the store may map between
// two looks (a few chunks).
constexpr std::size_t kGridStep = 16;
constexpr std::size_t kSlack = std::size_t(16) << 20;

} // namespace

void WindowRoom::Cover(std::int64_t rows)
{
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(rows, 0));
    // The window shows the rows while they arrive, and its grid's list doubles as it takes them
    // in: that happens outside the room, so free address space as big as the doubled list (and
    // what the store may map before the next look) must be there at every look. Looked for and
    // given back at once; when it is not there the store counts as full.
    const std::size_t doubling = StoreMapping::WholePages(kGridStep * std::bit_ceil(std::max<std::size_t>(count, 1)) + kSlack);
    if (!StoreMapping::Room(doubling))
        throw EStoreFull(TStoreShortage::Memory);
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
