#pragma once
// How a result column's values are ordered, from the type the server declared for it: numbers
// by their exact value, floating point by value, dates and times by their text, text by the
// language's rules, and binary strings by their bytes.

#include <cstdint>

enum class TColumnKind : std::uint8_t {
    Text,
    Binary,
    Integer,
    Decimal,
    Float,
    Temporal,
};
