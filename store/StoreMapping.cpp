/*
 * Owns one mmap region at a time and unmaps it when the owner dies or takes over another. The
 * factories return either a live mapping or an empty object, and moves pass the region on, leaving
 * the source empty. Pointer and size change together, so a null pointer goes with size 0.
 */
#include "store/StoreMapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace {

// mmap and mremap report failure as MAP_FAILED, which is not null; turned into null, it needs one
// test everywhere.
char* Mapped(void* address)
{
    return address == MAP_FAILED ? nullptr : static_cast<char*>(address);
}

} // namespace

StoreMapping StoreMapping::Anonymous(std::size_t size)
{
    if (size == 0)
        return {};
    char* data = Mapped(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    return data ? StoreMapping(data, size) : StoreMapping();
}

StoreMapping StoreMapping::OfFile(int fd, off_t offset, std::size_t size)
{
    if (size == 0)
        return {};
    // The offset must be a multiple of the page size, or mmap refuses. The mapping stays valid
    // after fd is closed.
    char* data = Mapped(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset));
    return data ? StoreMapping(data, size) : StoreMapping();
}

StoreMapping StoreMapping::Room(std::size_t size)
{
    if (size == 0)
        return {};
    char* data = Mapped(mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    return data ? StoreMapping(data, size) : StoreMapping();
}

StoreMapping::~StoreMapping()
{
    Unmap();
}

StoreMapping::StoreMapping(StoreMapping&& other) noexcept
    : fData(std::exchange(other.fData, nullptr)), fSize(std::exchange(other.fSize, 0))
{
}

StoreMapping& StoreMapping::operator=(StoreMapping&& other) noexcept
{
    // Without this check a self-move would unmap the region it is meant to keep.
    if (this != &other) {
        Unmap();
        fData = std::exchange(other.fData, nullptr);
        fSize = std::exchange(other.fSize, 0);
    }
    return *this;
}

bool StoreMapping::Resize(std::size_t size)
{
    if (!fData || size == 0)
        return false;
    // The region may move, so addresses taken from Data() earlier are stale after success. On
    // failure the old mapping stays whole, hence the fields are set only afterwards.
    char* data = Mapped(mremap(fData, fSize, size, MREMAP_MAYMOVE));
    if (!data)
        return false;
    fData = data;
    fSize = size;
    return true;
}

void StoreMapping::Unmap() noexcept
{
    if (fData)
        munmap(fData, fSize);
    fData = nullptr;
    fSize = 0;
}

std::size_t StoreMapping::PageSize()
{
    static const std::size_t page = [] {
        const long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<std::size_t>(size) : std::size_t(4096);
    }();
    return page;
}

std::size_t StoreMapping::WholePages(std::size_t size)
{
    const std::size_t page = PageSize();
    // With 4096-byte pages, 1 gives 4096, 4096 stays, 4097 gives 8192, and 0 stays 0.
    return (size + page - 1) / page * page;
}
