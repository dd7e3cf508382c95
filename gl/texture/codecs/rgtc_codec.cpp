#include "gl/texture/codecs/rgtc_codec.h"

#include <cmath>
#include <cstring>

namespace {

bool IsSigned(uint32_t token) {
    return token == 404 || token == 406;
}

uint8_t EncodeEndpoint(float value, bool isSigned) {
    float v;
    if (isSigned)
        v = value < -1.0f ? -127.0f : (value < 1.0f ? 127.0f * value : 127.0f);
    else
        v = value < 0.0f ? 0.0f : (value < 1.0f ? 255.0f * value : 255.0f);
    return uint8_t(RoundToEven(v));
}

// Codes against the unquantised palette of the channel's range; ORed into
// the 48 code bits of the channel block.
void AssignRgtcIndices(uint8_t* block, const BlockTexel* texels, uint32_t mask, uint32_t token,
                       int channel, float minimum, float maximum) {
    const float M = maximum, m = minimum;
    float palette[8];
    palette[0] = M;
    palette[1] = m;
    if (M > m) {
        for (int i = 1; i <= 6; ++i) palette[1 + i] = (float(7 - i) * M + float(i) * m) / 7.0f;
    } else {
        for (int i = 1; i <= 4; ++i) palette[1 + i] = (float(5 - i) * M + float(i) * m) / 5.0f;
        palette[6] = IsSigned(token) ? -1.0f : 0.0f;
        palette[7] = 1.0f;
    }
    uint64_t bits = 0;
    for (int k = 0; k < 16; ++k) {
        if ((mask >> k & 1) == 0) continue;
        const float v = texels[k].c[channel];
        float best = 2.0f;
        uint32_t code = 0;
        for (uint32_t j = 0; j < 8; ++j) {
            const float d = std::fabs(v - palette[j]);
            if (d < best) {
                best = d;
                code = j;
            }
        }
        bits |= uint64_t(code) << (3 * k);
    }
    for (int i = 0; i < 6; ++i) block[2 + i] |= uint8_t(bits >> (8 * i));
}

void EncodeChannel(uint8_t* block, const BlockTexel* texels, uint32_t mask, uint32_t token,
                   int channel) {
    const bool isSigned = IsSigned(token);
    float minimum = isSigned ? 127.0f : 1.0f;
    float maximum = isSigned ? -128.0f : 0.0f;
    for (int k = 0; k < 16; ++k) {
        if ((mask >> k & 1) == 0) continue;
        minimum = std::fmin(minimum, texels[k].c[channel]);
        maximum = std::fmax(maximum, texels[k].c[channel]);
    }
    std::memset(block, 0, 8);
    block[0] = EncodeEndpoint(maximum, isSigned);
    block[1] = EncodeEndpoint(minimum, isSigned);
    AssignRgtcIndices(block, texels, mask, token, channel, minimum, maximum);
}

using InterpolateFn = uint8_t (*)(uint8_t, uint8_t, int32_t, int32_t);

uint8_t SelectRgtcValue(uint8_t e0, uint8_t e1, uint32_t code, int32_t lowest, int32_t highest,
                        InterpolateFn interpolate) {
    const bool eight = lowest < 0 ? int8_t(e0) > int8_t(e1) : e0 > e1;
    switch (code) {
        case 0:
            return e0;
        case 1:
            return e1;
        case 6:
            return eight ? interpolate(e0, e1, 5, 7) : uint8_t(lowest);
        case 7:
            return eight ? interpolate(e0, e1, 6, 7) : uint8_t(highest);
        default:
            return interpolate(e0, e1, int32_t(code) - 1, eight ? 7 : 5);
    }
}

void DecodeChannel(uint8_t* values, const uint8_t* block, bool isSigned) {
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
    for (int k = 0; k < 16; ++k) {
        const uint32_t code = uint32_t(bits >> (3 * k) & 7);
        values[k] =
            isSigned ? SelectRgtcValue(block[0], block[1], code, -128, 127, InterpolateSignedByte)
                     : SelectRgtcValue(block[0], block[1], code, 0, 255, InterpolateUnsignedByte);
    }
}

}  // namespace

uint8_t InterpolateUnsignedByte(uint8_t e0, uint8_t e1, int32_t weight, int32_t divisor) {
    return uint8_t((int32_t(e0) * (divisor - weight) + int32_t(e1) * weight + divisor / 2) /
                   divisor);
}

uint8_t InterpolateSignedByte(uint8_t e0, uint8_t e1, int32_t weight, int32_t divisor) {
    return uint8_t(
        (int32_t(int8_t(e0)) * (divisor - weight) + int32_t(int8_t(e1)) * weight + divisor / 2) /
        divisor);
}

void EncodeRgtcBlock(uint32_t, uint8_t* block, BlockTexel* texels, const uint8_t*, uint32_t mask,
                     uint32_t token) {
    if (token < 403 || token > 406) return;
    if (token == 405 || token == 406) EncodeChannel(block + 8, texels, mask, token, 1);
    EncodeChannel(block, texels, mask, token, 0);
}

void DecodeRgtcBlock(uint8_t (*output)[4], const uint8_t* block, uint32_t token) {
    std::memset(output, 0, 16 * 4);
    if (token < 403 || token > 406) return;
    const bool isSigned = IsSigned(token);
    uint8_t red[16], green[16] = {};
    if (token == 405 || token == 406) DecodeChannel(green, block + 8, isSigned);
    DecodeChannel(red, block, isSigned);
    for (int k = 0; k < 16; ++k) {
        output[k][0] = red[k];
        output[k][1] = green[k];
        output[k][3] = isSigned ? 127 : 255;
    }
}
