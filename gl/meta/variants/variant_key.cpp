#include "gl/meta/variants/variant_key.h"

#include <cstring>

namespace {

constexpr int32_t kGlRed = 0x1903;
constexpr int32_t kGlGreen = 0x1904;
constexpr int32_t kGlBlue = 0x1905;
constexpr int32_t kGlAlpha = 0x1906;

uint32_t SourceCode(int32_t v) {
    return static_cast<uint32_t>(v >= kGlRed ? v - kGlRed : v + 4) & 7;
}

uint64_t Field(uint64_t head, int low, int count) {
    return (head >> low) & ((uint64_t{1} << count) - 1);
}

// -1, 0 or 1: the ordering's comparison, swizzles over `swizzleBytes`.
int CompareKeys(const VariantKey& a, const VariantKey& b, uint32_t swizzleBytes) {
    const uint64_t ha = VariantKeyHead(a), hb = VariantKeyHead(b);
    if (ha != hb) return ha < hb ? -1 : 1;
    const uint8_t flags = VariantKeyFlags(a);
    struct Block {
        uint8_t flag;
        uint32_t offset, bytes;
    };
    const Block blocks[] = {
        {kVariantKeyHasSwizzles, kVariantKeySwizzles, swizzleBytes},
        {kVariantKeyHasDrawBuffers, kVariantKeyDrawBuffers, 1},
        {kVariantKeyHasExternalFlags, kVariantKeyExternalFlags, 16},
        {kVariantKeyHasExternalCodes, kVariantKeyExternalCodes, 16},
    };
    for (const Block& block : blocks) {
        if ((flags & block.flag) == 0 || block.bytes == 0) continue;
        const int c = std::memcmp(a.bytes + block.offset, b.bytes + block.offset, block.bytes);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    if (VariantKeyHasCompileState(a)) {
        const int c = std::memcmp(a.bytes + kVariantKeyCompileState,
                                  b.bytes + kVariantKeyCompileState, kVariantKeyCompileStateBytes);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    return 0;
}

}  // namespace

uint64_t VariantKeyHead(const VariantKey& key) {
    uint64_t head = 0;
    for (int i = 7; i >= 0; --i) head = head << 8 | key.bytes[i];
    return head;
}

void SetVariantKeyHead(VariantKey* key, uint64_t head) {
    for (int i = 0; i < 8; ++i) key->bytes[i] = static_cast<uint8_t>(head >> (8 * i));
}

bool SetVariantKeyHeadBits(VariantKey* key, uint64_t mask, uint64_t value) {
    const uint64_t head = VariantKeyHead(*key);
    const uint64_t next = (head & ~mask) | (value & mask);
    if (next == head) return false;
    SetVariantKeyHead(key, next);
    return true;
}

uint8_t VariantKeyFlags(const VariantKey& key) {
    return key.bytes[kVariantKeyFlagsByte];
}

uint8_t VariantKeyColourMode(const VariantKey& key) {
    return key.bytes[0] & 0xFu;
}

void SetVariantKeyColourMode(VariantKey* key, uint8_t mode) {
    key->bytes[0] = static_cast<uint8_t>((key->bytes[0] & 0xF0u) | (mode & 0xFu));
}

bool VariantKeyYInverted(const VariantKey& key) {
    return ((key.bytes[kVariantKeyYInvertedBit / 8] >> (kVariantKeyYInvertedBit % 8)) & 1) != 0;
}

void SetVariantKeyYInverted(VariantKey* key, bool inverted) {
    const auto bit = static_cast<uint8_t>(1u << (kVariantKeyYInvertedBit % 8));
    uint8_t& byte = key->bytes[kVariantKeyYInvertedBit / 8];
    byte = static_cast<uint8_t>(inverted ? byte | bit : byte & ~bit);
}

bool VariantKeyHasCompileState(const VariantKey& key) {
    return ((VariantKeyHead(key) >> kVariantKeyCompileStateBit) & 1) != 0;
}

void WriteUnitAddressModes(uint8_t* block, uint32_t unit, const uint32_t modes[3]) {
    if (unit >= kCompileStateUnits) return;
    for (uint32_t axis = 0; axis < 3; ++axis) {
        uint8_t* code = block + 4 * (kCompileStateUnits * axis + unit);
        for (uint32_t i = 0; i < 4; ++i) code[i] = static_cast<uint8_t>(modes[axis] >> (8 * i));
    }
}

void SetSamplerAddressModeKey(VariantKey* key, uint32_t unit, const uint32_t modes[3]) {
    if (unit >= kCompileStateUnits) return;
    uint8_t* block = key->bytes + kVariantKeyCompileState;
    if (!VariantKeyHasCompileState(*key)) {
        std::memset(block, 0, kVariantKeyCompileStateBytes);
        const uint64_t bit = uint64_t{1} << kVariantKeyCompileStateBit;
        SetVariantKeyHeadBits(key, bit, bit);
    }
    WriteUnitAddressModes(block, unit, modes);
}

bool ClearCompileStateKey(VariantKey* key) {
    const bool had = VariantKeyHasCompileState(*key);
    std::memset(key->bytes + kVariantKeyCompileState, 0, kVariantKeyCompileStateBytes);
    SetVariantKeyHeadBits(key, uint64_t{1} << kVariantKeyCompileStateBit, 0);
    return had;
}

uint16_t SwizzleEntry(const int32_t s[4], bool compareInAlpha) {
    return static_cast<uint16_t>(SourceCode(s[0]) | SourceCode(s[1]) << 3 | SourceCode(s[2]) << 6 |
                                 SourceCode(s[3]) << 9 | kSamplerUnitEnabled |
                                 (compareInAlpha ? kSamplerUnitCompareInAlpha : 0));
}

bool IsIdentitySwizzle(const int32_t s[4]) {
    return s[0] == kGlRed && s[1] == kGlGreen && s[2] == kGlBlue && s[3] == kGlAlpha;
}

void SetSamplerSwizzleKey(VariantKey* key, uint32_t unit, const int32_t swizzle[4],
                          bool compareInAlpha) {
    if ((IsIdentitySwizzle(swizzle) && !compareInAlpha) || unit >= kVariantKeySwizzleUnits) return;
    uint8_t& flags = key->bytes[kVariantKeyFlagsByte];
    uint8_t* entries = key->bytes + kVariantKeySwizzles;
    if ((flags & kVariantKeyHasSwizzles) == 0) {
        std::memset(entries, 0, kVariantKeySwizzleUnits * sizeof(uint16_t));
        flags |= kVariantKeyHasSwizzles;
    }
    const uint16_t entry = SwizzleEntry(swizzle, compareInAlpha);
    entries[2 * unit] = static_cast<uint8_t>(entry);
    entries[2 * unit + 1] = static_cast<uint8_t>(entry >> 8);
}

bool ClearExternalImageKeyFlags(VariantKey* key) {
    constexpr uint8_t kExternal = kVariantKeyHasExternalCodes | kVariantKeyHasExternalFlags;
    uint8_t& flags = key->bytes[kVariantKeyFlagsByte];
    if ((flags & kExternal) == 0) return false;
    flags = static_cast<uint8_t>(flags & ~kExternal);
    return true;
}

bool VariantKeyOrdersBefore(const VariantKey& a, const VariantKey& b) {
    return CompareKeys(a, b, 2 * kVariantKeySwizzleUnits) < 0;
}

bool SameVariantKeyForSamplers(const VariantKey& a, const VariantKey& b, uint32_t samplers) {
    const uint32_t units = samplers < kVariantKeySwizzleUnits ? samplers : kVariantKeySwizzleUnits;
    return CompareKeys(a, b, 2 * units) == 0;
}

void ExpandVariantKey(FragmentVariantCompileOptions* o, const VariantKey& key) {
    std::memset(o, 0, sizeof(*o));
    const uint64_t head = VariantKeyHead(key);
    const uint8_t flags = VariantKeyFlags(key);
    VariantCompileOptions& common = o->common;
    if ((flags & kVariantKeyHasSwizzles) != 0) {
        std::memcpy(common.samplerUnits, key.bytes + kVariantKeySwizzles,
                    sizeof(common.samplerUnits));
    }
    static_assert(sizeof(common.codeA) + sizeof(common.codeB) + sizeof(common.codeC) ==
                  kVariantKeyCompileStateBytes);
    const uint8_t* state = key.bytes + kVariantKeyCompileState;
    std::memcpy(common.codeA, state, sizeof(common.codeA));
    std::memcpy(common.codeB, state + sizeof(common.codeA), sizeof(common.codeB));
    std::memcpy(common.codeC, state + sizeof(common.codeA) + sizeof(common.codeB),
                sizeof(common.codeC));
    common.inputMask = 0xFFFFFFFFu;  // no value
    for (uint32_t& m : common.inputComponentMasks) m = 15;
    if ((flags & kVariantKeyHasExternalFlags) != 0) {
        for (uint32_t unit = 0; unit < 16; ++unit) {
            const uint8_t flag = key.bytes[kVariantKeyExternalFlags + unit];
            o->fa[unit] = flag != 0 ? 1 : 0;
            o->fc[unit] = flag == 2 ? 1 : 0;
        }
    }
    const uint64_t colour = Field(head, 0, 4);
    o->fd = colour == 0 ? 3 : colour;
    o->fe = 5;
    o->ff = static_cast<uint8_t>(Field(head, 5, 1));
    o->fg[0] = Field(head, 6, 2);   // fog mode
    o->fg[1] = Field(head, 8, 2);   // fog evaluation mode
    o->fg[2] = Field(head, 10, 5);  // fog-coordinate slot
    o->fg[3] = Field(head, 15, 2);  // fog-coordinate source kind
    const uint64_t fogSource = Field(head, 17, 4);
    o->fg[4] = fogSource == 0 ? 5 : fogSource;
    o->fi = static_cast<uint8_t>(Field(head, 4, 1));   // per-draw emitter flag
    o->fk = static_cast<uint8_t>(Field(head, 21, 1));  // colour clamping
    o->fl = static_cast<uint8_t>(Field(head, 22, 8));  // floating-point render targets
    if ((flags & kVariantKeyHasDrawBuffers) != 0) o->fm = key.bytes[kVariantKeyDrawBuffers];
    o->fn = static_cast<uint8_t>(Field(head, 30, 1));  // quad flag
    o->fo = static_cast<uint8_t>(Field(head, kVariantKeyYInvertedBit, 1));
    if ((flags & kVariantKeyHasExternalCodes) != 0) {
        static_assert(sizeof(o->fp) == 64);
        std::memcpy(o->fp, key.bytes + kVariantKeyExternalCodes, sizeof(o->fp));
    }
    o->fq = static_cast<uint8_t>(Field(head, 31, 1));  // special sampler
    o->fr = Field(head, 33, 3);                        // unit format code
    o->fs = Field(head, 32, 1);                        // unit flag
    o->perSampleShading = static_cast<uint8_t>(Field(head, kVariantKeySampleShadingBit, 1));
    o->twoSamplesAsFour = static_cast<uint8_t>(Field(head, kVariantKeyTwoSamplesBit, 1));
    o->alphaCoverageInProgram = static_cast<uint8_t>(Field(head, kVariantKeyAlphaCoverageBit, 1));
}
