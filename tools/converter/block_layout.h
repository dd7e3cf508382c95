#pragma once

// Byte layout of a display-configuration block. All offsets are from the
// first byte of the block; multi-byte fields are little-endian and pointer
// fields are 32 bits wide, since 32-bit code reads the block.

#include <cstddef>
#include <cstdint>

namespace pelo7::converter {

// Everything but the splash area: markers, configuration and port records.
inline constexpr std::size_t kBlockFixedBytes = 528;

constexpr std::size_t block_size_for(std::size_t splash_bytes) {
    return kBlockFixedBytes + splash_bytes;
}

// "KOBKOB" and its NUL, at the start and 8 bytes before the end.
inline constexpr char kMarker[] = "KOBKOB";
inline constexpr std::size_t kMarkerBytes = 7;
inline constexpr std::size_t kEndMarkerFromEnd = 8;

inline constexpr std::size_t kConfigDataOffset = 8;
inline constexpr std::size_t kConfigRecordOffset = 16;
inline constexpr std::size_t kSectionWordOffset = kConfigRecordOffset + 0;
inline constexpr std::size_t kConfigNameOffset = kConfigRecordOffset + 50;
inline constexpr std::size_t kTextFieldBytes = 50;
inline constexpr std::size_t kGeneralOffset = kConfigRecordOffset + 100;
inline constexpr std::size_t kPortListPointerOffset = kConfigRecordOffset + 216;
inline constexpr std::size_t kConfigIdOffset = kConfigRecordOffset + 220;
inline constexpr std::size_t kSplashPointerOffset = 240;

inline constexpr std::size_t kPortRecordOffset = 244;
inline constexpr std::size_t kPanelOffset = kPortRecordOffset + 84;
inline constexpr std::size_t kSerialBusOffset = kPortRecordOffset + 116;
inline constexpr std::size_t kDtdOffset = kPortRecordOffset + 140;
inline constexpr std::size_t kAttributeListOffset = kPortRecordOffset + 192;
inline constexpr std::size_t kAttributeCountOffset = kPortRecordOffset + 272;
inline constexpr std::uint32_t kMaxAttributePairs = 10;

inline constexpr std::size_t kSplashAreaOffset = 520;

// General settings the final step and the port lines consult.
inline constexpr std::size_t kGeneralFixedValueOffset = kGeneralOffset + 28;
inline constexpr std::uint32_t kGeneralFixedValue = 0x08000000;
inline constexpr std::size_t kPortOrderOffset = kGeneralOffset + 36;

// Fields of the DTD record, from its start. Each axis has its active size
// and the five fields the final step derives from it.
namespace dtd {
struct Axis {
    std::size_t active, total, blank_start, blank_end, sync_start, sync_end;
};
inline constexpr Axis kHorizontal{0, 12, 14, 16, 18, 20};
inline constexpr Axis kVertical{2, 22, 24, 26, 28, 30};
inline constexpr std::size_t kDelta = 48;
}  // namespace dtd

}  // namespace pelo7::converter
