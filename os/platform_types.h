// Identification records shared by the device layer: the platform record, the
// per-product capability tables and the records identification builds.
#pragma once

#include <cstddef>
#include <cstdint>

// Seven words: [0] product family 13-18, [1] 0, [2] core family, [3] core
// family, [4] 0, [5] revision in the low 16 bits, [6] 0.
struct PlatformRecord {
    uint32_t words[7];

    int32_t ProductFamily() const { return static_cast<int32_t>(words[0]); }
    int32_t CoreFamily() const { return static_cast<int32_t>(words[3]); }
    uint32_t Revision() const { return words[5] & 0xFFFFu; }
};
static_assert(sizeof(PlatformRecord) == 28);

// A table of single-bit flags addressed as byte N bit b (bit 0 is the least
// significant bit of byte N).
template <size_t N>
struct BitTable {
    uint8_t bytes[N];

    bool Test(size_t byte, unsigned bit) const { return (bytes[byte] >> bit) & 1u; }
    void Set(size_t byte, unsigned bit) { bytes[byte] |= static_cast<uint8_t>(1u << bit); }
    void Clear(size_t byte, unsigned bit) { bytes[byte] &= static_cast<uint8_t>(~(1u << bit)); }
    void Assign(size_t byte, unsigned bit, bool on) { on ? Set(byte, bit) : Clear(byte, bit); }
};

struct FeatureTable : BitTable<112> {};
struct WorkaroundTable : BitTable<132> {};
static_assert(sizeof(FeatureTable) == 112);
static_assert(sizeof(WorkaroundTable) == 132);

// The per-screen copy of what device creation identified.
struct HardwareDescription {
    PlatformRecord platform;
    FeatureTable features;
    WorkaroundTable workarounds;
    uint8_t reserved[8];
};
static_assert(sizeof(HardwareDescription) == 280);

// Built on the stack by identification and read by the capability fills.
struct DeviceIdentity {
    uint16_t deviceId;
    uint16_t zero0;
    uint16_t revision;
    uint16_t secondRevision;  // always 0
    uint32_t* zeroWord;       // points at a zeroed word
    uint8_t* zeroBytes;       // points at six zeroed bytes
    uint32_t steppingValue;   // 9 for platform type 2 of product families 16-18
    uint32_t variantCode;     // 0, 1, 3, 9, 10, 11 or 14
    uint32_t coreClass;       // half the online processors when 1-4, else 2
    uint32_t extraFlag;       // 3 for four product-family-14 devices
    uint32_t zero1;
    uint32_t platformType;    // 1 or 2
};

// Revision record handed to the workaround fills of product families 16 and 17.
struct StepInfo {
    uint16_t revision;
    uint16_t secondRevision;
    uint32_t platformType;
};
static_assert(sizeof(StepInfo) == 8);
