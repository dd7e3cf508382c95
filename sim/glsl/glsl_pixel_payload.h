// The pixels of a fragment thread on the EU interpreter, for the GLSL
// end-to-end tests and pelo7-glsl-fuzz: where each channel's pixel lies and
// the payload the hardware delivers for a kernel's position input.
#pragma once

#include <cstdint>

#include "sim/eu/eu_interpreter.h"
#include "sim/glsl/glsl_native.h"
#include "sim/il/il_interpreter.h"

namespace glsl_pixel {

// The pixel of channel ch of a fragment thread: subspan ch / 4 has its
// origin at (4 + 2 x subspan, 10 + 2 x (subspan % 3)), and channel c of a
// subspan is its pixel (c & 1, c >> 1); z and w vary by channel.
inline sim_il::Vec4 PixelPosition(uint32_t ch) {
    const uint32_t subspan = ch / 4, pixel = ch % 4;
    return {sim_il::AsWord(static_cast<float>(4 + 2 * subspan + (pixel & 1))),
            sim_il::AsWord(static_cast<float>(10 + 2 * (subspan % 3) + (pixel >> 1))),
            sim_il::AsWord(0.125f * static_cast<float>(ch) + 0.0625f),
            sim_il::AsWord(1.5f + static_cast<float>(ch))};
}

// Fills the payload the hardware delivers for the kernel's position input:
// register 0 the thread header, then one register per half whose elements
// 2-5 hold its four subspans' origins (x in the low word, y in the high
// one), then per half the barycentric sets that are on (two registers per
// value each), the source depth and the source w (a register per value
// each) and one register of position offsets. Returns the first register
// after the payload.
inline uint32_t SetUpPixelPayload(const GlslFragmentPayload& payload, uint32_t channels,
                                  EuInterpreter* eu) {
    const uint32_t halves = channels == 32 ? 2 : 1, perValue = channels == 8 ? 1 : 2;
    const uint32_t perHalf = channels / halves;
    uint32_t reg = 1 + halves;
    for (uint32_t h = 0; h < halves; ++h) {
        for (uint32_t s = 0; s < perHalf / 4; ++s) {
            const sim_il::Vec4 origin = PixelPosition(h * perHalf + 4 * s);
            eu->Write<uint32_t>(1 + h, 2 + s,
                                static_cast<uint32_t>(sim_il::AsFloat(origin[0])) |
                                    static_cast<uint32_t>(sim_il::AsFloat(origin[1])) << 16);
        }
        for (bool on : payload.barycentric)
            if (on) reg += 2 * perValue;
        const bool perChannel[2] = {payload.sourceDepth, payload.sourceW};
        for (uint32_t k = 0; k < 2; ++k) {
            if (!perChannel[k]) continue;
            for (uint32_t ch = 0; ch < perHalf; ++ch)
                eu->Write<uint32_t>(reg + ch / 8, ch % 8, PixelPosition(h * perHalf + ch)[2 + k]);
            reg += perValue;
        }
        if (payload.positionOffsets) reg += 1;
    }
    return reg;
}

}  // namespace glsl_pixel
