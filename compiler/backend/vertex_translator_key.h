// What the vertex compile driver hands the vertex translator besides the
// program: the variant key and the limits record.
#pragma once

#include <cstdint>

struct VertexTranslatorKey {
    // Bit i enables user clip plane i.
    uint8_t clipPlaneMask = 0;
    // Bit 0 input fix-up, bit 1 colour clamp, bit 2 position-last permission
    // (client mode 2), bit 3 input adjustment, bit 4 the program's own clip
    // distances: enabled planes clip at them, indexed by plane.
    uint8_t vertexKeyFlags = 0;
    static constexpr uint8_t kOwnClipDistances = 1u << 4;
    // Per vertex input: bit 0 of enable asks for a conversion; format is the
    // attribute-format word (bit 0 signed, 1 normalised, 2 integer, 3 swap
    // x and z, 4 packed 10-10-10-2, 5 unpack in code, 6-9 fixed-point mask).
    struct InputRecord {
        uint8_t enable = 0;
        uint32_t format = 0;
    };
    static constexpr uint32_t kInputRecords = 34;
    InputRecord inputs[kInputRecords];
};

struct VertexTranslatorLimits {
    // Bounds the clip-distance outputs and the user clip planes.
    uint32_t clipLimit = 8;
};
