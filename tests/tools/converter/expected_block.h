#pragma once

// Test-side model of a configuration block: the stored block the converter
// must produce from a text that sets nothing, with setters for the fields a
// test changes. Offsets are written out here on purpose, independent of the
// converter's own layout constants.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace pelo7::test {

inline constexpr std::size_t kGeneral = 116;
inline constexpr std::size_t kPort = 244;
inline constexpr std::size_t kPanel = 244 + 84;
inline constexpr std::size_t kSerial = 244 + 116;
inline constexpr std::size_t kDtd = 244 + 140;
inline constexpr std::size_t kAttrs = 244 + 192;
inline constexpr std::size_t kAttrCount = 244 + 272;
inline constexpr std::size_t kSplash = 520;

class ExpectedBlock {
  public:
    explicit ExpectedBlock(std::size_t splash_bytes) : bytes_(528 + splash_bytes, 0) {
        std::memcpy(bytes_.data(), "KOBKOB", 7);
        std::memcpy(bytes_.data() + bytes_.size() - 8, "KOBKOB", 7);
        u32(kGeneral + 16, 1);  // DisplayConfig
        u32(kGeneral + 24, 1);  // MultiDvo
        u32(kGeneral + 28, 0x08000000);
        u16(kGeneral + 38, 1);  // SeamlessModeSet
        u32(kPort + 8, 1);      // Edid
        u32(kPort + 16, 1);     // PortEnable
        for (std::size_t i = 0; i < 6; ++i) u32(kSerial + 4 * i, 0xFFFFFFFF);
        // Derived timing fields of an unset DTD: active sizes minus one.
        for (std::size_t off = 12; off <= 30; off += 2) u16(kDtd + off, 0xFFFF);
    }

    ExpectedBlock& u32(std::size_t off, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
        return *this;
    }
    ExpectedBlock& u16(std::size_t off, std::uint16_t v) {
        bytes_[off] = static_cast<std::uint8_t>(v);
        bytes_[off + 1] = static_cast<std::uint8_t>(v >> 8);
        return *this;
    }
    ExpectedBlock& u8(std::size_t off, std::uint8_t v) {
        bytes_[off] = v;
        return *this;
    }
    ExpectedBlock& text(std::size_t off, std::string_view t) {
        std::memcpy(bytes_.data() + off, t.data(), t.size());
        return *this;
    }
    ExpectedBlock& section(std::string_view word, std::uint32_t id) {
        text(16, word);
        return u32(236, id);
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace pelo7::test
