#pragma once

#include <cstdint>
#include <initializer_list>

// Tests of opcode and field values against a list or a range.

// Whether v is one of the listed values.
inline bool OneOf(uint32_t v, std::initializer_list<uint32_t> values) {
    for (uint32_t x : values)
        if (x == v) return true;
    return false;
}

// Whether v lies in first..last, both included.
inline constexpr bool Between(uint32_t v, uint32_t first, uint32_t last) {
    return v >= first && v <= last;
}
