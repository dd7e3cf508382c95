#include "gl/texture/codecs/bptc_decoder.h"

#include <algorithm>

#include "gl/texture/codecs/bptc_encoder.h"

namespace {

// Reads a 128-bit block least significant bit first.
class BlockBits {
  public:
    explicit BlockBits(const uint8_t* block) : block_(block) {}
    uint32_t Read(uint32_t count) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < count; ++i, ++at_)
            v |= uint32_t(block_[at_ >> 3] >> (at_ & 7) & 1u) << i;
        return v;
    }
    uint32_t Position() const { return at_; }
    void Seek(uint32_t position) { at_ = position; }

  private:
    const uint8_t* block_;
    uint32_t at_ = 0;
};

// Subset 1 of the 64 two-subset partitions: bit t set for texel t.
constexpr uint16_t kTwoSubsets[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80,
    0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310,
    0x3100, 0x8CCE, 0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA,
    0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC,
    0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6,
    0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22};

// The subset of every texel of the 64 three-subset partitions.
constexpr uint8_t kThreeSubsets[64][16] = {{0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 1, 2, 2, 2, 2},
                                           {0, 0, 0, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 2, 1},
                                           {0, 0, 0, 0, 2, 0, 0, 1, 2, 2, 1, 1, 2, 2, 1, 1},
                                           {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 1, 0, 1, 1, 1},
                                           {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2},
                                           {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 2, 2},
                                           {0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1},
                                           {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1},
                                           {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2},
                                           {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2},
                                           {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2},
                                           {0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2},
                                           {0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2},
                                           {0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2},
                                           {0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2, 1, 2, 2, 2},
                                           {0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0, 2, 2, 2, 0},
                                           {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2},
                                           {0, 1, 1, 1, 0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0},
                                           {0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2},
                                           {0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1},
                                           {0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2, 0, 2, 2, 2},
                                           {0, 0, 0, 1, 0, 0, 0, 1, 2, 2, 2, 1, 2, 2, 2, 1},
                                           {0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2},
                                           {0, 0, 0, 0, 1, 1, 0, 0, 2, 2, 1, 0, 2, 2, 1, 0},
                                           {0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1, 0, 0, 0, 0},
                                           {0, 0, 1, 2, 0, 0, 1, 2, 1, 1, 2, 2, 2, 2, 2, 2},
                                           {0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1, 0, 1, 1, 0},
                                           {0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1},
                                           {0, 0, 2, 2, 1, 1, 0, 2, 1, 1, 0, 2, 0, 0, 2, 2},
                                           {0, 1, 1, 0, 0, 1, 1, 0, 2, 0, 0, 2, 2, 2, 2, 2},
                                           {0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1},
                                           {0, 0, 0, 0, 2, 0, 0, 0, 2, 2, 1, 1, 2, 2, 2, 1},
                                           {0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 2, 2, 2},
                                           {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 2, 0, 0, 1, 1},
                                           {0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 2, 2, 0, 2, 2, 2},
                                           {0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0},
                                           {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0},
                                           {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
                                           {0, 1, 2, 0, 2, 0, 1, 2, 1, 2, 0, 1, 0, 1, 2, 0},
                                           {0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2, 0, 0, 1, 1},
                                           {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1},
                                           {0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2},
                                           {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1},
                                           {0, 0, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2, 1, 1, 2, 2},
                                           {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 1, 1},
                                           {0, 2, 2, 0, 1, 2, 2, 1, 0, 2, 2, 0, 1, 2, 2, 1},
                                           {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 1, 0, 1},
                                           {0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1},
                                           {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2},
                                           {0, 2, 2, 2, 0, 1, 1, 1, 0, 2, 2, 2, 0, 1, 1, 1},
                                           {0, 0, 0, 2, 1, 1, 1, 2, 0, 0, 0, 2, 1, 1, 1, 2},
                                           {0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2},
                                           {0, 2, 2, 2, 0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2},
                                           {0, 0, 0, 2, 1, 1, 1, 2, 1, 1, 1, 2, 0, 0, 0, 2},
                                           {0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2},
                                           {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2},
                                           {0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2},
                                           {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2},
                                           {0, 0, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2},
                                           {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2},
                                           {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1},
                                           {0, 2, 2, 2, 1, 2, 2, 2, 0, 2, 2, 2, 1, 2, 2, 2},
                                           {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
                                           {0, 1, 1, 1, 2, 0, 1, 1, 2, 2, 0, 1, 2, 2, 2, 0}};

// The anchor texel of subset 1 of the two-subset partitions, and of subsets
// 1 and 2 of the three-subset ones (subset 0's is texel 0).
constexpr uint8_t kTwoSubsetAnchor[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8, 2, 2, 8,
    8,  15, 2,  8,  2,  2,  8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2, 8, 2, 2,
    2,  15, 15, 6,  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2, 15};
constexpr uint8_t kThreeSubsetAnchor[2][64] = {
    {3,  3,  15, 15, 8, 3,  15, 15, 8,  8,  6, 6,  6, 5,  3, 3,  3,  3,  8,  15, 3,  3,
     6,  10, 5,  8,  8, 6,  8,  5,  15, 15, 8, 15, 3, 5,  6, 10, 8,  15, 15, 3,  15, 5,
     15, 15, 15, 15, 3, 15, 5,  5,  5,  8,  5, 10, 5, 10, 8, 13, 15, 12, 3,  3},
    {15, 8, 8, 3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  15, 8,  15, 3,  15, 8,
     15, 8, 3, 15, 6,  10, 15, 15, 10, 8,  15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15,
     3,  6, 6, 8,  15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8}};

constexpr uint8_t kWeights2[4] = {0, 21, 43, 64};
constexpr uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

const uint8_t* WeightsOf(uint32_t bits) {
    return bits == 2 ? kWeights2 : bits == 3 ? kWeights3 : kWeights4;
}

int32_t Interpolate(int32_t a, int32_t b, uint32_t weight) {
    return ((64 - int32_t(weight)) * a + int32_t(weight) * b + 32) >> 6;
}

uint32_t SubsetOf(uint32_t subsets, uint32_t partition, uint32_t texel) {
    if (subsets == 2) return kTwoSubsets[partition] >> texel & 1u;
    if (subsets == 3) return kThreeSubsets[partition][texel];
    return 0;
}

bool IsAnchor(uint32_t subsets, uint32_t partition, uint32_t texel) {
    if (texel == 0) return true;
    if (subsets == 2) return texel == kTwoSubsetAnchor[partition];
    if (subsets == 3)
        return texel == kThreeSubsetAnchor[0][partition] ||
               texel == kThreeSubsetAnchor[1][partition];
    return false;
}

// The unorm layout's modes.
struct UnormMode {
    uint8_t subsets, partitionBits, rotationBits, selectorBits;
    uint8_t colourBits, alphaBits;
    uint8_t endpointPBits, sharedPBits;  // flags
    uint8_t indexBits, secondIndexBits;
};
constexpr UnormMode kUnormModes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0}};

// A value of `bits` bits widened to eight by repeating its top bits.
uint32_t Widen(uint32_t v, uint32_t bits) {
    if (bits >= 8) return v;
    return (v << (8 - bits)) | (v >> (2 * bits - 8));
}

void DecodeUnormBlock(uint8_t (*output)[4], const uint8_t* block) {
    uint32_t mode = 0;
    while (mode < 8 && (block[0] >> mode & 1u) == 0) ++mode;
    if (mode == 8) {
        for (int t = 0; t < 16; ++t) output[t][0] = output[t][1] = output[t][2] = output[t][3] = 0;
        return;
    }
    const UnormMode& m = kUnormModes[mode];
    BlockBits bits(block);
    bits.Read(mode + 1);
    const uint32_t partition = bits.Read(m.partitionBits);
    const uint32_t rotation = bits.Read(m.rotationBits);
    const uint32_t selector = bits.Read(m.selectorBits);
    // endpoint[subset][end][channel], first as stored.
    uint32_t endpoint[3][2][4] = {};
    const uint32_t channels = m.alphaBits != 0 ? 4 : 3;
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t s = 0; s < m.subsets; ++s)
            for (uint32_t e = 0; e < 2; ++e)
                endpoint[s][e][c] = bits.Read(c < 3 ? m.colourBits : m.alphaBits);
    uint32_t pbit[3][2] = {};
    for (uint32_t s = 0; s < m.subsets; ++s) {
        if (m.endpointPBits != 0) {
            pbit[s][0] = bits.Read(1);
            pbit[s][1] = bits.Read(1);
        }
    }
    for (uint32_t s = 0; s < m.subsets && m.sharedPBits != 0; ++s)
        pbit[s][0] = pbit[s][1] = bits.Read(1);
    const bool hasPBits = m.endpointPBits != 0 || m.sharedPBits != 0;
    for (uint32_t s = 0; s < m.subsets; ++s)
        for (uint32_t e = 0; e < 2; ++e) {
            for (uint32_t c = 0; c < channels; ++c) {
                const uint32_t width = c < 3 ? m.colourBits : m.alphaBits;
                uint32_t v = endpoint[s][e][c];
                uint32_t n = width;
                if (hasPBits) {
                    v = v << 1 | pbit[s][e];
                    ++n;
                }
                endpoint[s][e][c] = Widen(v, n);
            }
            if (channels == 3) endpoint[s][e][3] = 255;
        }
    // Primary indices, then the second set of the two-set modes.
    uint32_t primary[16] = {}, secondary[16] = {};
    for (uint32_t t = 0; t < 16; ++t)
        primary[t] = bits.Read(m.indexBits - (IsAnchor(m.subsets, partition, t) ? 1 : 0));
    for (uint32_t t = 0; t < 16 && m.secondIndexBits != 0; ++t)
        secondary[t] = bits.Read(m.secondIndexBits - (t == 0 ? 1 : 0));
    for (uint32_t t = 0; t < 16; ++t) {
        const uint32_t s = SubsetOf(m.subsets, partition, t);
        uint32_t colourIndex = primary[t], colourBits = m.indexBits;
        uint32_t alphaIndex = primary[t], alphaBits = m.indexBits;
        if (m.secondIndexBits != 0) {
            alphaIndex = secondary[t];
            alphaBits = m.secondIndexBits;
            if (selector != 0) {
                std::swap(colourIndex, alphaIndex);
                std::swap(colourBits, alphaBits);
            }
        }
        int32_t v[4];
        for (uint32_t c = 0; c < 4; ++c) {
            const bool alpha = c == 3;
            const uint32_t w =
                WeightsOf(alpha ? alphaBits : colourBits)[alpha ? alphaIndex : colourIndex];
            v[c] = Interpolate(int32_t(endpoint[s][0][c]), int32_t(endpoint[s][1][c]), w);
        }
        if (rotation != 0) std::swap(v[3], v[rotation - 1]);
        for (int c = 0; c < 4; ++c) output[t][c] = uint8_t(v[c]);
    }
}

// The float layout. Endpoint fields: four endpoints (first and second of
// region 0, then of region 1) by red, green, blue, and the partition.
enum Field : uint8_t { kW = 0, kX = 3, kY = 6, kZ = 9, kPartition = 12 };
constexpr uint8_t R(uint8_t e) {
    return e;
}
constexpr uint8_t G(uint8_t e) {
    return uint8_t(e + 1);
}
constexpr uint8_t B(uint8_t e) {
    return uint8_t(e + 2);
}

// `count` bits of a field from bit `first` up, or (reversed) from `first`
// down.
struct Run {
    uint8_t field, first, count;
    bool reversed;
};
constexpr Run F(uint8_t field, uint8_t first, uint8_t count = 1) {
    return {field, first, count, false};
}

struct FloatMode {
    uint8_t code;  // the mode bits' value
    uint8_t modeBits;
    uint8_t regions;
    bool transformed;
    uint8_t endpointBits;
    uint8_t deltaBits[3];
    Run runs[28];
};

// Each mode's bit layout after its mode bits, in storage order.
const FloatMode kFloatModes[14] = {
    {0x00, 2, 2, true, 10, {5, 5, 5}, {F(G(kY), 4),     F(B(kY), 4),        F(B(kZ), 4),
                                       F(R(kW), 0, 10), F(G(kW), 0, 10),    F(B(kW), 0, 10),
                                       F(R(kX), 0, 5),  F(G(kZ), 4),        F(G(kY), 0, 4),
                                       F(G(kX), 0, 5),  F(B(kZ), 0),        F(G(kZ), 0, 4),
                                       F(B(kX), 0, 5),  F(B(kZ), 1),        F(B(kY), 0, 4),
                                       F(R(kY), 0, 5),  F(B(kZ), 2),        F(R(kZ), 0, 5),
                                       F(B(kZ), 3),     F(kPartition, 0, 5)}},
    {0x01, 2, 2, true, 7, {6, 6, 6}, {F(G(kY), 5),    F(G(kZ), 4),    F(G(kZ), 5),
                                      F(R(kW), 0, 7), F(B(kZ), 0),    F(B(kZ), 1),
                                      F(B(kY), 4),    F(G(kW), 0, 7), F(B(kY), 5),
                                      F(B(kZ), 2),    F(G(kY), 4),    F(B(kW), 0, 7),
                                      F(B(kZ), 3),    F(B(kZ), 5),    F(B(kZ), 4),
                                      F(R(kX), 0, 6), F(G(kY), 0, 4), F(G(kX), 0, 6),
                                      F(G(kZ), 0, 4), F(B(kX), 0, 6), F(B(kY), 0, 4),
                                      F(R(kY), 0, 6), F(R(kZ), 0, 6), F(kPartition, 0, 5)}},
    {0x02,
     5,
     2,
     true,
     11,
     {5, 4, 4},
     {F(R(kW), 0, 10), F(G(kW), 0, 10), F(B(kW), 0, 10), F(R(kX), 0, 5), F(R(kW), 10),
      F(G(kY), 0, 4), F(G(kX), 0, 4), F(G(kW), 10), F(B(kZ), 0), F(G(kZ), 0, 4), F(B(kX), 0, 4),
      F(B(kW), 10), F(B(kZ), 1), F(B(kY), 0, 4), F(R(kY), 0, 5), F(B(kZ), 2), F(R(kZ), 0, 5),
      F(B(kZ), 3), F(kPartition, 0, 5)}},
    {0x06, 5, 2, true, 11, {4, 5, 4}, {F(R(kW), 0, 10), F(G(kW), 0, 10), F(B(kW), 0, 10),
                                       F(R(kX), 0, 4),  F(R(kW), 10),    F(G(kZ), 4),
                                       F(G(kY), 0, 4),  F(G(kX), 0, 5),  F(G(kW), 10),
                                       F(G(kZ), 0, 4),  F(B(kX), 0, 4),  F(B(kW), 10),
                                       F(B(kZ), 1),     F(B(kY), 0, 4),  F(R(kY), 0, 4),
                                       F(B(kZ), 0),     F(B(kZ), 2),     F(R(kZ), 0, 4),
                                       F(G(kY), 4),     F(B(kZ), 3),     F(kPartition, 0, 5)}},
    {0x0A, 5, 2, true, 11, {4, 4, 5}, {F(R(kW), 0, 10), F(G(kW), 0, 10), F(B(kW), 0, 10),
                                       F(R(kX), 0, 4),  F(R(kW), 10),    F(B(kY), 4),
                                       F(G(kY), 0, 4),  F(G(kX), 0, 4),  F(G(kW), 10),
                                       F(B(kZ), 0),     F(G(kZ), 0, 4),  F(B(kX), 0, 5),
                                       F(B(kW), 10),    F(B(kY), 0, 4),  F(R(kY), 0, 4),
                                       F(B(kZ), 1),     F(B(kZ), 2),     F(R(kZ), 0, 4),
                                       F(B(kZ), 4),     F(B(kZ), 3),     F(kPartition, 0, 5)}},
    {0x0E, 5, 2, true, 9, {5, 5, 5}, {F(R(kW), 0, 9), F(B(kY), 4),        F(G(kW), 0, 9),
                                      F(G(kY), 4),    F(B(kW), 0, 9),     F(B(kZ), 4),
                                      F(R(kX), 0, 5), F(G(kZ), 4),        F(G(kY), 0, 4),
                                      F(G(kX), 0, 5), F(B(kZ), 0),        F(G(kZ), 0, 4),
                                      F(B(kX), 0, 5), F(B(kZ), 1),        F(B(kY), 0, 4),
                                      F(R(kY), 0, 5), F(B(kZ), 2),        F(R(kZ), 0, 5),
                                      F(B(kZ), 3),    F(kPartition, 0, 5)}},
    {0x12, 5, 2, true, 8, {6, 5, 5}, {F(R(kW), 0, 8), F(G(kZ), 4),        F(B(kY), 4),
                                      F(G(kW), 0, 8), F(B(kZ), 2),        F(G(kY), 4),
                                      F(B(kW), 0, 8), F(B(kZ), 3),        F(B(kZ), 4),
                                      F(R(kX), 0, 6), F(G(kY), 0, 4),     F(G(kX), 0, 5),
                                      F(B(kZ), 0),    F(G(kZ), 0, 4),     F(B(kX), 0, 5),
                                      F(B(kZ), 1),    F(B(kY), 0, 4),     F(R(kY), 0, 6),
                                      F(R(kZ), 0, 6), F(kPartition, 0, 5)}},
    {0x16, 5, 2, true, 8, {5, 6, 5}, {F(R(kW), 0, 8),     F(B(kZ), 0),    F(B(kY), 4),
                                      F(G(kW), 0, 8),     F(G(kY), 5),    F(G(kY), 4),
                                      F(B(kW), 0, 8),     F(G(kZ), 5),    F(B(kZ), 4),
                                      F(R(kX), 0, 5),     F(G(kZ), 4),    F(G(kY), 0, 4),
                                      F(G(kX), 0, 6),     F(G(kZ), 0, 4), F(B(kX), 0, 5),
                                      F(B(kZ), 1),        F(B(kY), 0, 4), F(R(kY), 0, 5),
                                      F(B(kZ), 2),        F(R(kZ), 0, 5), F(B(kZ), 3),
                                      F(kPartition, 0, 5)}},
    {0x1A, 5, 2, true, 8, {5, 5, 6}, {F(R(kW), 0, 8),     F(B(kZ), 1),    F(B(kY), 4),
                                      F(G(kW), 0, 8),     F(B(kY), 5),    F(G(kY), 4),
                                      F(B(kW), 0, 8),     F(B(kZ), 5),    F(B(kZ), 4),
                                      F(R(kX), 0, 5),     F(G(kZ), 4),    F(G(kY), 0, 4),
                                      F(G(kX), 0, 5),     F(B(kZ), 0),    F(G(kZ), 0, 4),
                                      F(B(kX), 0, 6),     F(B(kY), 0, 4), F(R(kY), 0, 5),
                                      F(B(kZ), 2),        F(R(kZ), 0, 5), F(B(kZ), 3),
                                      F(kPartition, 0, 5)}},
    {0x1E, 5, 2, false, 6, {6, 6, 6}, {F(R(kW), 0, 6), F(G(kZ), 4),    F(B(kZ), 0),
                                       F(B(kZ), 1),    F(B(kY), 4),    F(G(kW), 0, 6),
                                       F(G(kY), 5),    F(B(kY), 5),    F(B(kZ), 2),
                                       F(G(kY), 4),    F(B(kW), 0, 6), F(G(kZ), 5),
                                       F(B(kZ), 3),    F(B(kZ), 5),    F(B(kZ), 4),
                                       F(R(kX), 0, 6), F(G(kY), 0, 4), F(G(kX), 0, 6),
                                       F(G(kZ), 0, 4), F(B(kX), 0, 6), F(B(kY), 0, 4),
                                       F(R(kY), 0, 6), F(R(kZ), 0, 6), F(kPartition, 0, 5)}},
    {0x03,
     5,
     1,
     false,
     10,
     {10, 10, 10},
     {F(R(kW), 0, 10), F(G(kW), 0, 10), F(B(kW), 0, 10), F(R(kX), 0, 10), F(G(kX), 0, 10),
      F(B(kX), 0, 10)}},
    {0x07,
     5,
     1,
     true,
     11,
     {9, 9, 9},
     {F(R(kW), 0, 10), F(G(kW), 0, 10), F(B(kW), 0, 10), F(R(kX), 0, 9), F(R(kW), 10),
      F(G(kX), 0, 9), F(G(kW), 10), F(B(kX), 0, 9), F(B(kW), 10)}},
    {0x0B,
     5,
     1,
     true,
     12,
     {8, 8, 8},
     {F(R(kW), 0, 10),
      F(G(kW), 0, 10),
      F(B(kW), 0, 10),
      F(R(kX), 0, 8),
      {R(kW), 11, 2, true},
      F(G(kX), 0, 8),
      {G(kW), 11, 2, true},
      F(B(kX), 0, 8),
      {B(kW), 11, 2, true}}},
    {0x0F,
     5,
     1,
     true,
     16,
     {4, 4, 4},
     {F(R(kW), 0, 10),
      F(G(kW), 0, 10),
      F(B(kW), 0, 10),
      F(R(kX), 0, 4),
      {R(kW), 15, 6, true},
      F(G(kX), 0, 4),
      {G(kW), 15, 6, true},
      F(B(kX), 0, 4),
      {B(kW), 15, 6, true}}},
};

int32_t SignExtend(uint32_t v, uint32_t bits) {
    const uint32_t sign = 1u << (bits - 1);
    return int32_t((v ^ sign) - sign);
}

// An endpoint of `bits` bits as a 16-bit magnitude (unsigned) or 15-bit
// signed magnitude.
int32_t Unquantise(int32_t v, uint32_t bits, bool isSigned) {
    if (!isSigned) {
        if (bits >= 15 || v == 0) return v;
        if (v == int32_t((1u << bits) - 1)) return 0xFFFF;
        return ((v << 16) + 0x8000) >> bits;
    }
    if (bits >= 16) return v;
    const bool negative = v < 0;
    int32_t magnitude = negative ? -v : v;
    if (magnitude == 0)
        magnitude = 0;
    else if (magnitude >= int32_t((1u << (bits - 1)) - 1))
        magnitude = 0x7FFF;
    else
        magnitude = ((magnitude << 15) + 0x4000) >> (bits - 1);
    return negative ? -magnitude : magnitude;
}

uint16_t FinishHalf(int32_t v, bool isSigned) {
    if (!isSigned) return uint16_t((v * 31) >> 6);
    if (v < 0) return uint16_t(0x8000 | ((-v * 31) >> 5));
    return uint16_t((v * 31) >> 5);
}

void DecodeFloatBlock(uint16_t (*output)[3], const uint8_t* block, bool isSigned) {
    BlockBits bits(block);
    uint32_t code = bits.Read(2);
    if (code >= 2) {
        bits.Seek(0);
        code = bits.Read(5);
    }
    const FloatMode* mode = nullptr;
    for (const FloatMode& m : kFloatModes)
        if (m.code == code && bits.Position() == m.modeBits) mode = &m;
    if (mode == nullptr) {
        for (int t = 0; t < 16; ++t) output[t][0] = output[t][1] = output[t][2] = 0;
        return;
    }
    uint32_t field[13] = {};
    for (const Run& run : mode->runs) {
        if (run.count == 0) break;
        for (uint32_t i = 0; i < run.count; ++i) {
            const uint32_t bit = run.reversed ? run.first - i : run.first + i;
            field[run.field] |= bits.Read(1) << bit;
        }
    }
    const uint32_t n = mode->endpointBits;
    const uint32_t mask = (1u << n) - 1;
    const uint32_t endpoints = mode->regions * 2u;
    int32_t endpoint[4][3] = {};
    for (uint32_t c = 0; c < 3; ++c) {
        const uint32_t w = field[c];
        endpoint[0][c] = isSigned ? SignExtend(w, n) : int32_t(w);
        for (uint32_t e = 1; e < endpoints; ++e) {
            const uint32_t stored = field[3 * e + c];
            int32_t v;
            if (mode->transformed) {
                const int32_t delta = SignExtend(stored, mode->deltaBits[c]);
                const uint32_t sum = (w + uint32_t(delta)) & mask;
                v = isSigned ? SignExtend(sum, n) : int32_t(sum);
            } else {
                v = isSigned ? SignExtend(stored, n) : int32_t(stored);
            }
            endpoint[e][c] = v;
        }
        for (uint32_t e = 0; e < endpoints; ++e)
            endpoint[e][c] = Unquantise(endpoint[e][c], n, isSigned);
    }
    const uint32_t partition = field[kPartition];
    const uint32_t indexBits = mode->regions == 2 ? 3 : 4;
    const uint8_t* weights = WeightsOf(indexBits);
    bits.Seek(mode->regions == 2 ? 82 : 65);
    for (uint32_t t = 0; t < 16; ++t) {
        const uint32_t region = SubsetOf(mode->regions, partition, t);
        const uint32_t index =
            bits.Read(indexBits - (IsAnchor(mode->regions, partition, t) ? 1 : 0));
        for (uint32_t c = 0; c < 3; ++c) {
            const int32_t v =
                Interpolate(endpoint[2 * region][c], endpoint[2 * region + 1][c], weights[index]);
            output[t][c] = FinishHalf(v, isSigned);
        }
    }
}

constexpr uint32_t kSignedFloatToken = 409;
constexpr uint32_t kUnsignedFloatToken = 410;

bool IsFloatToken(uint32_t token) {
    return token == kSignedFloatToken || token == kUnsignedFloatToken;
}

}  // namespace

void DecodeBptcFloatBlockHalves(uint16_t (*output)[3], const uint8_t* block, bool isSigned) {
    DecodeFloatBlock(output, block, isSigned);
}

void DecodeBptcBlockToFloat(float (*output)[4], const uint8_t* block, uint32_t token) {
    if (IsFloatToken(token)) {
        uint16_t halves[16][3];
        DecodeFloatBlock(halves, block, token == kSignedFloatToken);
        for (int t = 0; t < 16; ++t) {
            for (int c = 0; c < 3; ++c) output[t][c] = HalfToFloat(halves[t][c]);
            output[t][3] = 1.0f;
        }
        return;
    }
    uint8_t bytes[16][4];
    DecodeUnormBlock(bytes, block);
    for (int t = 0; t < 16; ++t)
        for (int c = 0; c < 4; ++c) output[t][c] = float(double(bytes[t][c]) * (1.0 / 255.0));
}

void DecodeBptcBlock(uint8_t (*output)[4], const uint8_t* block, uint32_t token) {
    if (!IsFloatToken(token)) {
        DecodeUnormBlock(output, block);
        return;
    }
    float texels[16][4];
    DecodeBptcBlockToFloat(texels, block, token);
    for (int t = 0; t < 16; ++t)
        for (int c = 0; c < 4; ++c) {
            const float v = texels[t][c] > 0.0f ? std::min(texels[t][c], 1.0f) : 0.0f;
            output[t][c] = uint8_t(v * 255.0f + 0.5f);
        }
}
