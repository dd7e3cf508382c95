// The colour write stages of the software fragment path: blending, logic
// operations, coverage, colour masks and the packing into the four colour
// layouts, one table of 32 stages per layout.
#pragma once

#include <cstdint>

#include "gl/pixel/fragment/fragment_batch.h"

// Entry e: bits 4-2 the kind (store, blend, logic op, coverage, blend with
// coverage, coverage with logic op), bit 0 the masked form; bit 1 (dither)
// selects the same stage.
using ColorStageTable = FragmentStage[32];
extern const ColorStageTable ColorStageTables[kColorLayoutCount];

// The blended red, green, blue and alpha of colour c over destination d
// with the codes of one draw-buffer position and the blend colour k; without
// destination alpha (5-6-5) d.a counts as 1 and alpha is not computed.
void BlendFragmentColor(const float c[4], const float d[4], const BlendCodes& codes,
                        const float k[4], bool destinationAlpha, float out[4]);

// Nearest integer (ties to even) of a scaled channel clamped to [0, m].
uint32_t PackColorChannel(float v, float m);
// Scaled channels into a pixel word.
uint16_t PackColorRgb565(const float v[3], const float scales[4]);
uint32_t PackColorRgba8(const float v[4], const float scales[4]);
uint32_t PackColorBgra8(const float v[4], const float scales[4]);

// The logic operation of code 0-15 of word s with destination d; another
// code leaves s.
void ApplyLogicOp16(uint16_t* s, uint16_t d, int32_t code);
void ApplyLogicOp32(uint32_t* s, uint32_t d, int32_t code);

// Appends the colour stage of index 0-31 of one layout to the stage list.
void AppendColorStageOfLayout(PixelContext* context, int layout, int32_t stageIndex);
