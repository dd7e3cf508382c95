// The per-run parameters of the pixel paths' uber shader: the six body
// selections, the channel layouts of source and destination from the
// channel conversion table, and the context's pixel-transfer state, turned
// into the kernel's constant registers; and the texels of the one-row
// pixel-map surface its map bodies read.
#pragma once

#include <cstdint>

#include "gl/pixel/pixel_state.h"

struct GLContext;

// One row of the channel conversion table (56 bytes): the layout's GL
// format class and component type, then per channel (red, green, blue,
// alpha) the shift, the mask and the maximum value.
struct ChannelConversionRow {
    int32_t formatClass;
    int32_t componentType;
    uint32_t shifts[4];
    uint32_t masks[4];
    float maxima[4];
};
static_assert(sizeof(ChannelConversionRow) == 56);

inline constexpr uint32_t kChannelConversionRows = 36;
extern const ChannelConversionRow ChannelConversionTable[kChannelConversionRows];

struct UberShaderParameters {
    // Unpack, source arrangement, transfer, clamp, destination arrangement,
    // pack.
    uint32_t selections[6];
    float sourceMaxima[4];
    uint32_t sourceMasks[4];
    uint32_t sourceShifts[4];
    float destinationMaxima[4];
    uint32_t destinationMasks[4];
    uint32_t destinationShifts[4];
    float scale[4];
    float bias[4];
    uint32_t indexShift[4];   // x: the absolute index shift
    uint32_t indexOffset[4];  // x: the index offset
    uint32_t mapSizes[4];     // floats for colour maps, integers for index maps
    uint32_t maskGroup[4];    // x: the integer mask of the mask clamp
    int32_t lowerBounds[4];
    uint32_t upperBounds[4];
};

// What the fill reads of a hardware job.
struct UberShaderJobState {
    uint32_t selections[6];
    uint32_t sourceRow;  // channel conversion rows of the two tokens
    uint32_t destinationRow;
    uint32_t sourceFormatClass;
    uint32_t destinationComponentType;
    uint32_t integerMask;
};

// Fills the record from the job and the transfer state; words no selected
// body reads stay 0. A conversion row past the table reads row 0.
void FillUberShaderParameters(const UberShaderJobState& job, const PixelTransferState& transfer,
                              const PixelMap* maps, UberShaderParameters* out);

// The kernel's 14 parameter registers (c0-c13, four words each) from the
// record, at the start of its 320-byte constant block.
inline constexpr uint32_t kUberShaderConstantBlockWords = 80;
void BuildUberShaderConstants(const UberShaderParameters& parameters,
                              uint32_t block[kUberShaderConstantBlockWords]);

// The kernel's whole constant block: c0-c13 from the record, then from the
// first subroutine register (c14) on the subroutine call-site entries of
// the six selections as the compiled kernel's layout resolves them: the
// register of push slot i takes the resolved entry the kernel's slot map
// names for slot i; slots that do not fit the block's 20 registers are
// not copied. Without a compiled kernel the subroutine registers stay 0.
inline constexpr uint32_t kUberShaderFirstSubroutineRegister = 14;
void BindUberShaderParameters(GLContext* context, const UberShaderParameters& parameters,
                              uint32_t block[kUberShaderConstantBlockWords]);

// The pixel-map surface of a transfer selection: texel count and 32-bit
// words per texel (4 for the colour and index-to-colour maps, 1 for an
// index-to-index map); 8 one-word texels for a selection that reads no
// map, and 0 texels when the maps it reads are all empty (the job then
// cannot run).
struct PixelMapSurfaceShape {
    uint32_t texels;
    uint32_t wordsPerTexel;
};
PixelMapSurfaceShape PixelMapSurfaceFor(uint32_t transferSelection, uint32_t sourceFormatClass,
                                        const PixelMap* maps);
// Writes the shape's texels: entry i of each map read, 0 past a map's
// size, words as stored.
void FillPixelMapTexels(uint32_t transferSelection, uint32_t sourceFormatClass,
                        const PixelMap* maps, PixelMapSurfaceShape shape, uint32_t* texels);
