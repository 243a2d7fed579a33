#pragma once
// One region of memory taken straight from the system (mmap) and given straight back (munmap)
// when it goes: the result store's pieces live in these, so a closed result's memory returns to
// the system at once instead of staying with the general allocator, which keeps what it once
// had.

#include <cstddef>
#include <sys/types.h>

class StoreMapping {
public:
    StoreMapping() = default;
    // `size` bytes of fresh memory, zero until written. Empty when the system refuses (errno set).
    static StoreMapping Anonymous(std::size_t size);
    // `size` bytes of the open file `fd` from `offset`, readable and writable, shared with the
    // file: the kernel may write its pages out to the file and drop them under memory pressure.
    static StoreMapping OfFile(int fd, off_t offset, std::size_t size);
    // Address space only: no access, no memory, nothing committed. Empty when refused.
    static StoreMapping Room(std::size_t size);

    ~StoreMapping();
    StoreMapping(StoreMapping&& other) noexcept;
    StoreMapping& operator=(StoreMapping&& other) noexcept;
    StoreMapping(const StoreMapping&) = delete;
    StoreMapping& operator=(const StoreMapping&) = delete;

    char* Data() const { return fData; }
    std::size_t Size() const { return fSize; }
    explicit operator bool() const { return fData != nullptr; }
    // Makes the region `size` bytes long; it may move. False (unchanged) when refused.
    bool Resize(std::size_t size);

    // The system's page size, and `size` rounded up to whole pages.
    static std::size_t PageSize();
    static std::size_t WholePages(std::size_t size);

private:
    StoreMapping(char* data, std::size_t size) : fData(data), fSize(size) {}
    void Unmap() noexcept;
    char* fData = nullptr;
    std::size_t fSize = 0;
};
