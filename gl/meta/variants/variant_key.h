// The fragment variant key: the draw-time state a fragment program variant
// is compiled for, packed into 272 bytes. A 64-bit head (bytes 0-7, read
// little-endian) whose byte 4 announces the blocks that take part: bit 36
// the draw-buffer byte, 37 the external-image codes, 38 the external-image
// flags, 39 the texture swizzles. Keys order by the head, then by the
// announced blocks; the 192-byte compile-state block takes part only when
// head bit 41 announces it.
#pragma once

#include <cstdint>

#include "compiler/backend/variant_compile_options.h"

struct VariantKey {
    uint8_t bytes[272];
};

inline constexpr uint32_t kVariantKeyFlagsByte = 4;
inline constexpr uint32_t kVariantKeyExternalCodes = 8;   // 16 bytes, one per unit
inline constexpr uint32_t kVariantKeyExternalFlags = 24;  // 16 bytes, one per unit
inline constexpr uint32_t kVariantKeyDrawBuffers = 40;
inline constexpr uint32_t kVariantKeySwizzles = 42;  // 16 entries of 16 bits
inline constexpr uint32_t kVariantKeyCompileState = 76;
inline constexpr uint32_t kVariantKeyCompileStateBytes = 192;
inline constexpr uint32_t kVariantKeySwizzleUnits = 16;
static_assert(kVariantKeyCompileState + kVariantKeyCompileStateBytes <= sizeof(VariantKey));

// Flags of byte 4 (head bits 36-39).
inline constexpr uint8_t kVariantKeyHasDrawBuffers = 0x10;
inline constexpr uint8_t kVariantKeyHasExternalCodes = 0x20;
inline constexpr uint8_t kVariantKeyHasExternalFlags = 0x40;
inline constexpr uint8_t kVariantKeyHasSwizzles = 0x80;

uint64_t VariantKeyHead(const VariantKey& key);
void SetVariantKeyHead(VariantKey* key, uint64_t head);
// Replaces the head bits of `mask` by those of `value`; true when the head
// changed.
bool SetVariantKeyHeadBits(VariantKey* key, uint64_t mask, uint64_t value);
uint8_t VariantKeyFlags(const VariantKey& key);
// Head bits 0-3: the colour interpolation mode (3 smooth, 2 flat; 0 reads
// as smooth).
uint8_t VariantKeyColourMode(const VariantKey& key);
void SetVariantKeyColourMode(VariantKey* key, uint8_t mode);
// Head bit 40: the draw framebuffer's rows run top-down (the window-system
// framebuffer), so gl_FragCoord.y is counted from the other end.
inline constexpr uint32_t kVariantKeyYInvertedBit = 40;
bool VariantKeyYInverted(const VariantKey& key);
void SetVariantKeyYInverted(VariantKey* key, bool inverted);

// Head bit 41: the compile-state block holds the address modes of the
// sampled units (core family 9 emulates some gathers with them, and GL_CLAMP
// units clamp their coordinates) and takes part in the ordering.
inline constexpr uint32_t kVariantKeyCompileStateBit = 41;
bool VariantKeyHasCompileState(const VariantKey& key);

// Head bit 42: sample shading is active, so the program runs once per
// sample with every interpolated input evaluated at the sample.
inline constexpr uint32_t kVariantKeySampleShadingBit = 42;

// Head bit 43: the draw framebuffer has two samples, stored and drawn as
// four, so a sample's position is the 2-sample place of its number.
inline constexpr uint32_t kVariantKeyTwoSamplesBit = 43;

// Head bit 44: alpha to coverage is in force on such a two-sample
// framebuffer; the program makes the coverage from alpha.
inline constexpr uint32_t kVariantKeyAlphaCoverageBit = 44;

// The compile-state block: three arrays of 16 little-endian 32-bit codes,
// one entry per unit, which expand into the compile options' codes A, B and
// C: the address modes of the unit's S, T and R axes (0 repeat, 1 mirrored
// repeat, 2 clamp to edge, 3 border), border with
// kAddressModeClampsCoordinate where the program clamps that coordinate to
// [0, 1] (GL_CLAMP with a linear filter).
inline constexpr uint32_t kCompileStateUnits = 16;
void WriteUnitAddressModes(uint8_t* block, uint32_t unit, const uint32_t modes[3]);
// Records the address modes of one unit (0-15) in the key's block; the first
// one clears the block and sets bit 41.
void SetSamplerAddressModeKey(VariantKey* key, uint32_t unit, const uint32_t modes[3]);
// The texture validation records the units afresh: the block is cleared and
// bit 41 dropped. True when the bit was set.
bool ClearCompileStateKey(VariantKey* key);

// The 16-bit swizzle entry of (red, green, blue, alpha) GL swizzle values:
// 3 bits per channel (0-3 red to alpha, 4 zero, 5 one), bit 12 set, and
// kSamplerUnitCompareInAlpha when the unit's comparison result lies in alpha.
uint16_t SwizzleEntry(const int32_t swizzle[4], bool compareInAlpha = false);
// (GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA): a swizzle that records nothing.
bool IsIdentitySwizzle(const int32_t swizzle[4]);
// Records the texture swizzle of one unit (0-15); the identity swizzle
// changes nothing, the first other one clears the block and sets bit 39.
void SetSamplerSwizzleKey(VariantKey* key, uint32_t unit, const int32_t swizzle[4],
                          bool compareInAlpha = false);

// The texture-unit validation records the units afresh: the external-image
// blocks (bits 37 and 38) are no longer part of the key. True when a flag
// was set.
bool ClearExternalImageKeyFlags(VariantKey* key);

// The key ordering of the variant maps.
bool VariantKeyOrdersBefore(const VariantKey& a, const VariantKey& b);
// The fast check against the current variant's key: the ordering's
// comparison, with the swizzles compared over the first `samplers` entries
// only (2 x samplers bytes).
bool SameVariantKeyForSamplers(const VariantKey& a, const VariantKey& b, uint32_t samplers);

// The back end's compile options of a key: the record cleared, the no-value
// marker and the 32 component masks of 15 set, then the key's fields.
void ExpandVariantKey(FragmentVariantCompileOptions* options, const VariantKey& key);
