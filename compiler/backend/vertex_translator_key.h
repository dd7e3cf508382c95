// What the vertex compile driver hands the vertex translator besides the
// program: the variant key and the limits record.
#pragma once

#include <cstdint>

struct VertexTranslatorKey {
    // Bit i enables user clip plane i.
    uint8_t clipPlaneMask = 0;
    // Bit 0 input fix-up, bit 1 colour clamp, bit 2 position-last permission
    // (client mode 2).
    uint8_t vertexKeyFlags = 0;
};

struct VertexTranslatorLimits {
    // Bounds the clip-distance outputs and the user clip planes.
    uint32_t clipLimit = 8;
};
