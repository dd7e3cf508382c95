#pragma once

// Little-endian field access inside a block held as bytes.

#include <cstddef>
#include <cstdint>
#include <span>

namespace pelo7::converter {

inline void store_le(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value,
                     std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline std::uint32_t load_le(std::span<const std::uint8_t> bytes, std::size_t offset,
                             std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    }
    return value;
}

}  // namespace pelo7::converter
