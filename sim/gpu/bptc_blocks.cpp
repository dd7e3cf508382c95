#include "sim/gpu/bptc_blocks.h"

#include <array>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>

namespace simgpu {
namespace {

uint32_t Bit(const uint8_t* block, uint32_t n) {
    return block[n >> 3] >> (n & 7) & 1;
}

// The two-subset partitions: bit t set when texel t lies in subset 1.
constexpr uint16_t kTwoSubsets[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80,
    0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310,
    0x3100, 0x8CCE, 0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA,
    0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC,
    0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6,
    0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22};

// The three-subset partitions: the subset of each texel.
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

// The anchor texels, whose index has one bit fewer: texel 0 of subset 0,
// and these of the second (and third) subset.
constexpr uint8_t kTwoSubsetAnchors[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8, 2, 2, 8,
    8,  15, 2,  8,  2,  2,  8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2, 8, 2, 2,
    2,  15, 15, 6,  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2, 15};
constexpr uint8_t kThreeSubsetSecondAnchors[64] = {
    3,  3,  15, 15, 8, 3,  15, 15, 8,  8,  6, 6,  6, 5,  3, 3,  3,  3,  8,  15, 3,  3,
    6,  10, 5,  8,  8, 6,  8,  5,  15, 15, 8, 15, 3, 5,  6, 10, 8,  15, 15, 3,  15, 5,
    15, 15, 15, 15, 3, 15, 5,  5,  5,  8,  5, 10, 5, 10, 8, 13, 15, 12, 3,  3};
constexpr uint8_t kThreeSubsetThirdAnchors[64] = {
    15, 8, 8, 3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  15, 8,  15, 3,  15, 8,
    15, 8, 3, 15, 6,  10, 15, 15, 10, 8,  15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15,
    3,  6, 6, 8,  15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8};

// Each anchor lies in its subset, and every subset of a partition holds a
// texel.
constexpr bool AnchorsLieInTheirSubsets() {
    for (int p = 0; p < 64; ++p) {
        if ((kTwoSubsets[p] >> kTwoSubsetAnchors[p] & 1) != 1 || kTwoSubsets[p] == 0 ||
            (kTwoSubsets[p] & 1) != 0)
            return false;
        if (kThreeSubsets[p][0] != 0 || kThreeSubsets[p][kThreeSubsetSecondAnchors[p]] != 1 ||
            kThreeSubsets[p][kThreeSubsetThirdAnchors[p]] != 2)
            return false;
    }
    return true;
}
static_assert(AnchorsLieInTheirSubsets());

constexpr uint8_t kWeights2[4] = {0, 21, 43, 64};
constexpr uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

uint32_t Weight(uint32_t bits, uint32_t index) {
    return bits == 2 ? kWeights2[index] : bits == 3 ? kWeights3[index] : kWeights4[index];
}

uint32_t SubsetOf(uint32_t subsets, uint32_t partition, uint32_t texel) {
    if (subsets == 2) return kTwoSubsets[partition] >> texel & 1;
    if (subsets == 3) return kThreeSubsets[partition][texel];
    return 0;
}

bool IsAnchor(uint32_t subsets, uint32_t partition, uint32_t texel) {
    if (texel == 0) return true;
    if (subsets == 2) return texel == kTwoSubsetAnchors[partition];
    if (subsets == 3)
        return texel == kThreeSubsetSecondAnchors[partition] ||
               texel == kThreeSubsetThirdAnchors[partition];
    return false;
}

// The index of a texel in an index field that starts at bit `first`, with
// `bits` a texel and one fewer for each anchor.
uint32_t IndexOf(const uint8_t* block, uint32_t first, uint32_t bits, uint32_t subsets,
                 uint32_t partition, uint32_t texel) {
    uint32_t at = first;
    for (uint32_t t = 0; t < texel; ++t) at += IsAnchor(subsets, partition, t) ? bits - 1 : bits;
    return BlockField(block, at, IsAnchor(subsets, partition, texel) ? bits - 1 : bits);
}

uint32_t Interpolate(uint32_t e0, uint32_t e1, uint32_t weight) {
    return ((64 - weight) * e0 + weight * e1 + 32) >> 6;
}

int32_t InterpolateSigned(int32_t e0, int32_t e1, int32_t weight) {
    return ((64 - weight) * e0 + weight * e1 + 32) >> 6;
}

// ---- the unorm layout ----

struct UnormMode {
    uint8_t subsets, partitionBits, rotationBits, selectorBits;
    uint8_t colourBits, alphaBits;  // alpha 0: the mode stores no alpha (255)
    bool endpointPBits, sharedPBits;
    uint8_t indexBits, secondIndexBits;
};

constexpr UnormMode kUnormModes[8] = {
    {3, 4, 0, 0, 4, 0, true, false, 3, 0},  {2, 6, 0, 0, 6, 0, false, true, 3, 0},
    {3, 6, 0, 0, 5, 0, false, false, 2, 0}, {2, 6, 0, 0, 7, 0, true, false, 2, 0},
    {1, 0, 2, 1, 5, 6, false, false, 2, 3}, {1, 0, 2, 0, 7, 8, false, false, 2, 2},
    {1, 0, 0, 0, 7, 7, true, false, 4, 0},  {2, 6, 0, 0, 5, 5, true, false, 2, 0}};

// An n-bit endpoint value widened to eight bits by repeating its top bits.
uint32_t Widen(uint32_t v, uint32_t n) {
    return n >= 8 ? v : (v << (8 - n)) | (v >> (2 * n - 8));
}

}  // namespace

uint32_t BlockField(const uint8_t* block, uint32_t first, uint32_t count) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i) v |= Bit(block, first + i) << i;
    return v;
}

void DecodeBptcUnormTexel(const uint8_t* block, uint32_t texel, uint8_t rgba[4]) {
    uint32_t mode = 0;
    while (mode < 8 && Bit(block, mode) == 0) ++mode;
    if (mode == 8) {
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
        return;
    }
    const UnormMode& m = kUnormModes[mode];
    uint32_t at = mode + 1;
    const uint32_t partition = BlockField(block, at, m.partitionBits);
    at += m.partitionBits;
    const uint32_t rotation = BlockField(block, at, m.rotationBits);
    at += m.rotationBits;
    const uint32_t selector = BlockField(block, at, m.selectorBits);
    at += m.selectorBits;

    // Endpoints by subset, end and channel: every red, then every green,
    // blue and alpha, each subset's two ends in turn.
    uint32_t ends[3][2][4] = {};
    const uint32_t channels = m.alphaBits != 0 ? 4 : 3;
    for (uint32_t c = 0; c < channels; ++c) {
        const uint32_t bits = c < 3 ? m.colourBits : m.alphaBits;
        for (uint32_t s = 0; s < m.subsets; ++s)
            for (uint32_t e = 0; e < 2; ++e) {
                ends[s][e][c] = BlockField(block, at, bits);
                at += bits;
            }
    }
    uint32_t pbit[3][2] = {};
    if (m.endpointPBits) {
        for (uint32_t s = 0; s < m.subsets; ++s)
            for (uint32_t e = 0; e < 2; ++e) pbit[s][e] = Bit(block, at++);
    } else if (m.sharedPBits) {
        for (uint32_t s = 0; s < m.subsets; ++s) pbit[s][0] = pbit[s][1] = Bit(block, at++);
    }
    const bool withP = m.endpointPBits || m.sharedPBits;
    const uint32_t first = at;
    const uint32_t second = first + 16 * m.indexBits - m.subsets;

    const uint32_t subset = SubsetOf(m.subsets, partition, texel);
    const uint32_t primary = IndexOf(block, first, m.indexBits, m.subsets, partition, texel);
    uint32_t colourWeight = Weight(m.indexBits, primary), alphaWeight = colourWeight;
    if (m.secondIndexBits != 0) {
        const uint32_t other = IndexOf(block, second, m.secondIndexBits, 1, 0, texel);
        alphaWeight = Weight(m.secondIndexBits, other);
        if (selector != 0) std::swap(colourWeight, alphaWeight);
    }
    uint32_t out[4] = {0, 0, 0, 255};
    for (uint32_t c = 0; c < channels; ++c) {
        uint32_t bits = c < 3 ? m.colourBits : m.alphaBits;
        uint32_t e0 = ends[subset][0][c], e1 = ends[subset][1][c];
        if (withP) {
            e0 = e0 << 1 | pbit[subset][0];
            e1 = e1 << 1 | pbit[subset][1];
            ++bits;
        }
        out[c] = Interpolate(Widen(e0, bits), Widen(e1, bits), c < 3 ? colourWeight : alphaWeight);
    }
    if (rotation != 0) std::swap(out[3], out[rotation - 1]);
    for (int c = 0; c < 4; ++c) rgba[c] = static_cast<uint8_t>(out[c]);
}

namespace {

// ---- the float layout ----

// A mode: its mode bits (2 or 5), whether the other endpoints are deltas
// from the first, its regions, endpoint precision, delta widths and the
// order in which its endpoint bits follow the mode bits. A layout entry is
// an endpoint letter (w, x: region 0's ends; y, z: region 1's), a channel
// letter and a bit range "hi:lo": the first bit read is bit lo, stepping
// toward hi (so "10:15" reads bit 15 first).
struct FloatMode {
    uint32_t value, modeBits;
    bool transformed;
    uint32_t regions, endpointBits, delta[3];
    const char* layout;
};

const FloatMode kFloatModes[] = {
    {0x00,
     2,
     true,
     2,
     10,
     {5, 5, 5},
     "gy4 by4 bz4 rw9:0 gw9:0 bw9:0 rx4:0 gz4 gy3:0 gx4:0 bz0 gz3:0 bx4:0 bz1 by3:0 ry4:0 bz2 "
     "rz4:0 bz3"},
    {0x01,
     2,
     true,
     2,
     7,
     {6, 6, 6},
     "gy5 gz4 gz5 rw6:0 bz0 bz1 by4 gw6:0 by5 bz2 gy4 bw6:0 bz3 bz5 bz4 rx5:0 gy3:0 gx5:0 gz3:0 "
     "bx5:0 by3:0 ry5:0 rz5:0"},
    {0x02,
     5,
     true,
     2,
     11,
     {5, 4, 4},
     "rw9:0 gw9:0 bw9:0 rx4:0 rw10 gy3:0 gx3:0 gw10 bz0 gz3:0 bx3:0 bw10 bz1 by3:0 ry4:0 bz2 rz4:0 "
     "bz3"},
    {0x06,
     5,
     true,
     2,
     11,
     {4, 5, 4},
     "rw9:0 gw9:0 bw9:0 rx3:0 rw10 gz4 gy3:0 gx4:0 gw10 gz3:0 bx3:0 bw10 bz1 by3:0 ry3:0 bz0 bz2 "
     "rz3:0 gy4 bz3"},
    {0x0A,
     5,
     true,
     2,
     11,
     {4, 4, 5},
     "rw9:0 gw9:0 bw9:0 rx3:0 rw10 by4 gy3:0 gx3:0 gw10 bz0 gz3:0 bx4:0 bw10 by3:0 ry3:0 bz1 bz2 "
     "rz3:0 bz4 bz3"},
    {0x0E,
     5,
     true,
     2,
     9,
     {5, 5, 5},
     "rw8:0 by4 gw8:0 gy4 bw8:0 bz4 rx4:0 gz4 gy3:0 gx4:0 bz0 gz3:0 bx4:0 bz1 by3:0 ry4:0 bz2 "
     "rz4:0 bz3"},
    {0x12,
     5,
     true,
     2,
     8,
     {6, 5, 5},
     "rw7:0 gz4 by4 gw7:0 bz2 gy4 bw7:0 bz3 bz4 rx5:0 gy3:0 gx4:0 bz0 gz3:0 bx4:0 bz1 by3:0 ry5:0 "
     "rz5:0"},
    {0x16,
     5,
     true,
     2,
     8,
     {5, 6, 5},
     "rw7:0 bz0 by4 gw7:0 gy5 gy4 bw7:0 gz5 bz4 rx4:0 gz4 gy3:0 gx5:0 gz3:0 bx4:0 bz1 by3:0 ry4:0 "
     "bz2 rz4:0 bz3"},
    {0x1A,
     5,
     true,
     2,
     8,
     {5, 5, 6},
     "rw7:0 bz1 by4 gw7:0 by5 gy4 bw7:0 bz5 bz4 rx4:0 gz4 gy3:0 gx4:0 bz0 gz3:0 bx5:0 by3:0 ry4:0 "
     "bz2 rz4:0 bz3"},
    {0x1E,
     5,
     false,
     2,
     6,
     {6, 6, 6},
     "rw5:0 gz4 bz0 bz1 by4 gw5:0 gy5 by5 bz2 gy4 bw5:0 gz5 bz3 bz5 bz4 rx5:0 gy3:0 gx5:0 gz3:0 "
     "bx5:0 by3:0 ry5:0 rz5:0"},
    {0x03, 5, false, 1, 10, {10, 10, 10}, "rw9:0 gw9:0 bw9:0 rx9:0 gx9:0 bx9:0"},
    {0x07, 5, true, 1, 11, {9, 9, 9}, "rw9:0 gw9:0 bw9:0 rx8:0 rw10 gx8:0 gw10 bx8:0 bw10"},
    {0x0B,
     5,
     true,
     1,
     12,
     {8, 8, 8},
     "rw9:0 gw9:0 bw9:0 rx7:0 rw10:11 gx7:0 gw10:11 bx7:0 bw10:11"},
    {0x0F,
     5,
     true,
     1,
     16,
     {4, 4, 4},
     "rw9:0 gw9:0 bw9:0 rx3:0 rw10:15 gx3:0 gw10:15 bx3:0 bw10:15"},
};

// One bit of a layout: endpoint (0-3), channel (0-2) and bit number.
struct LayoutBit {
    uint8_t endpoint, channel, bit;
};

// The layouts as bit lists, parsed once.
const std::vector<LayoutBit>& LayoutOf(uint32_t mode) {
    static const auto* layouts = [] {
        auto* all = new std::array<std::vector<LayoutBit>, std::size(kFloatModes)>;
        for (size_t m = 0; m < std::size(kFloatModes); ++m) {
            const char* p = kFloatModes[m].layout;
            while (*p != 0) {
                if (*p == ' ') {
                    ++p;
                    continue;
                }
                const uint8_t channel = p[0] == 'r' ? 0 : p[0] == 'g' ? 1 : 2;
                const uint8_t endpoint = static_cast<uint8_t>(p[1] - 'w');
                char* end = nullptr;
                const long hi = std::strtol(p + 2, &end, 10);
                long lo = hi;
                if (*end == ':') lo = std::strtol(end + 1, &end, 10);
                const long step = hi >= lo ? 1 : -1;
                for (long b = lo;; b += step) {
                    (*all)[m].push_back({endpoint, channel, static_cast<uint8_t>(b)});
                    if (b == hi) break;
                }
                p = end;
            }
            // Every layout ends where the partition (two regions) or the
            // indices (one region) begin.
            const FloatMode& f = kFloatModes[m];
            if (f.modeBits + (*all)[m].size() != (f.regions == 2 ? 77u : 65u)) std::abort();
        }
        return all;
    }();
    return (*layouts)[mode];
}

int32_t SignExtend(uint32_t v, uint32_t bits) {
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int32_t>((v & ((sign << 1) - 1)) ^ sign) - static_cast<int32_t>(sign);
}

// An endpoint of `bits` bits widened to 16 (unsigned) or 15 plus a sign.
int32_t Unquantize(int32_t v, uint32_t bits, bool isSigned) {
    if (!isSigned) {
        if (bits >= 15) return v;
        if (v == 0) return 0;
        if (v == (1 << bits) - 1) return 0xFFFF;
        return ((v << 16) + 0x8000) >> bits;
    }
    if (bits >= 16) return v;
    const bool negative = v < 0;
    int32_t u = negative ? -v : v;
    if (u == 0)
        u = 0;
    else if (u >= (1 << (bits - 1)) - 1)
        u = 0x7FFF;
    else
        u = ((u << 15) + 0x4000) >> (bits - 1);
    return negative ? -u : u;
}

// The interpolated value scaled to half-float bits.
uint16_t Finish(int32_t v, bool isSigned) {
    if (!isSigned) return static_cast<uint16_t>((v * 31) >> 6);
    if (v < 0) return static_cast<uint16_t>(0x8000 | (((-v) * 31) >> 5));
    return static_cast<uint16_t>((v * 31) >> 5);
}

}  // namespace

void DecodeBptcFloatTexel(const uint8_t* block, uint32_t texel, bool isSigned, uint16_t rgb[3]) {
    const uint32_t low = BlockField(block, 0, 2);
    const uint32_t value = low < 2 ? low : BlockField(block, 0, 5);
    uint32_t mode = 0;
    while (mode < std::size(kFloatModes) &&
           !(kFloatModes[mode].value == value && kFloatModes[mode].modeBits == (low < 2 ? 2u : 5u)))
        ++mode;
    if (mode == std::size(kFloatModes)) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    const FloatMode& m = kFloatModes[mode];
    uint32_t raw[4][3] = {};
    uint32_t at = m.modeBits;
    for (const LayoutBit& b : LayoutOf(mode))
        raw[b.endpoint][b.channel] |= Bit(block, at++) << b.bit;
    const uint32_t partition = m.regions == 2 ? BlockField(block, at, 5) : 0;
    const uint32_t first = m.regions == 2 ? 82 : 65;
    const uint32_t ends = 2 * m.regions;
    const uint32_t mask = (1u << m.endpointBits) - 1;

    int32_t e[4][3] = {};
    for (uint32_t c = 0; c < 3; ++c) {
        e[0][c] =
            isSigned ? SignExtend(raw[0][c], m.endpointBits) : static_cast<int32_t>(raw[0][c]);
        for (uint32_t k = 1; k < ends; ++k) {
            if (m.transformed) {
                const uint32_t sum = (static_cast<uint32_t>(e[0][c]) +
                                      static_cast<uint32_t>(SignExtend(raw[k][c], m.delta[c]))) &
                                     mask;
                e[k][c] = isSigned ? SignExtend(sum, m.endpointBits) : static_cast<int32_t>(sum);
            } else {
                e[k][c] = isSigned ? SignExtend(raw[k][c], m.endpointBits)
                                   : static_cast<int32_t>(raw[k][c]);
            }
        }
    }
    const uint32_t region = m.regions == 2 ? SubsetOf(2, partition, texel) : 0;
    const uint32_t bits = m.regions == 2 ? 3 : 4;
    const uint32_t index = IndexOf(block, first, bits, m.regions, partition, texel);
    const int32_t weight = static_cast<int32_t>(Weight(bits, index));
    for (uint32_t c = 0; c < 3; ++c) {
        const int32_t a = Unquantize(e[2 * region][c], m.endpointBits, isSigned);
        const int32_t b = Unquantize(e[2 * region + 1][c], m.endpointBits, isSigned);
        rgb[c] = Finish(InterpolateSigned(a, b, weight), isSigned);
    }
}

}  // namespace simgpu
