#pragma once
// Checked narrowing: library counts and lengths come as 64-bit unsigned values;
// one that does not fit the 32-bit signed fields raises the range error instead of wrapping.

#include "platform/Errors.h"

#include <cstdint>
#include <limits>
#include <type_traits>

template <typename T>
std::int32_t CheckedInt32(T value)
{
    static_assert(std::is_integral_v<T>);
    if constexpr (std::is_signed_v<T>) {
        if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
            throw ERangeError();
    } else {
        if (value > static_cast<std::make_unsigned_t<std::int32_t>>(std::numeric_limits<std::int32_t>::max()))
            throw ERangeError();
    }
    return static_cast<std::int32_t>(value);
}

inline std::int32_t CheckedAdd(std::int32_t a, std::int32_t b)
{
    std::int32_t r;
    if (__builtin_add_overflow(a, b, &r))
        throw EIntOverflow();
    return r;
}
