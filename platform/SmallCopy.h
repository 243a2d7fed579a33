#pragma once
// Copies of a few bytes, the common case for the cells of a result.

#include <cstddef>
#include <cstdint>
#include <cstring>

// Most cells are a few bytes long; copying them with fixed-size moves the compiler inlines
// costs less than a library call per cell.
inline void CopySmall(char* to, const char* from, std::size_t size)
{
    if (size <= 8) {
        if (size >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, from, 4);
            std::memcpy(&b, from + size - 4, 4);
            std::memcpy(to, &a, 4);
            std::memcpy(to + size - 4, &b, 4);
        } else if (size != 0) {
            to[0] = from[0];
            to[size / 2] = from[size / 2];
            to[size - 1] = from[size - 1];
        }
        return;
    }
    if (size <= 16) {
        std::uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + size - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + size - 8, &b, 8);
        return;
    }
    std::memcpy(to, from, size);
}
