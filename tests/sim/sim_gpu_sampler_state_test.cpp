// The sampler's decoding and lookups apart from any draw: sampler and
// surface states, the placement of levels, layers and slices (checked
// against the layouts' own worked examples), the cube face table, and
// messages of the forms the driver's draws do not send here (family 12's
// texel fetch, 1D surfaces, size queries of arrays and volumes), buffer
// surfaces and depth compares.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sim/gpu/sampler.h"

namespace {

constexpr uint64_t kBase = 0x40000;
// Surface-state heap: binding table at 0, surface state at 0x40; dynamic
// state: sampler states at 0x100, border colour at 0x180; texels from
// 0x1000.
constexpr uint32_t kTable = 0x0, kSurface = 0x40, kSamplers = 0x100, kBorder = 0x180;
constexpr uint32_t kTexels = 0x1000;

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float Float(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

TEST(GpuSamplerStateTest, SamplerStatesDecodeTheirFields) {
    // Linear mipmaps, linear filters, bias -16 (0x1000 in 13 bits), LOD
    // range 0.5 to 3.25, border colour at 0x180, wraps 4, 1, 0.
    const uint32_t dw[4] = {1u << 28 | 3u << 20 | 1u << 17 | 1u << 14 | 0x1000u << 1 | 1,
                            128u << 20 | 832u << 8, 0x180, 4u << 6 | 1u << 3 | 0u};
    const simgpu::SamplerState s = simgpu::DecodeSamplerState(dw);
    EXPECT_FALSE(s.disabled);
    EXPECT_EQ(s.mipFilter, 3u);
    EXPECT_EQ(s.magFilter, 1u);
    EXPECT_EQ(s.minFilter, 1u);
    EXPECT_EQ(s.lodBias, -16.0);
    EXPECT_EQ(s.minLod, 0.5);
    EXPECT_EQ(s.maxLod, 3.25);
    EXPECT_EQ(s.borderOffset, 0x180u);
    EXPECT_EQ(s.wrap[0], 4u);
    EXPECT_EQ(s.wrap[1], 1u);
    EXPECT_EQ(s.wrap[2], 0u);
    const uint32_t off[4] = {1u << 31, 0, 0, 0};
    EXPECT_TRUE(simgpu::DecodeSamplerState(off).disabled);
}

// The layouts' worked examples: a Y-tiled 2D array of 64 x 64 texels of 32
// bits with levels 0 to 2 and 4 layers on families 9 and 10 (slice pitch
// 144 rows of 256 bytes, level 2 at 16512, so level 2 of layer 1 at
// 53376); a Y-tiled 3D surface of 64 x 64 x 8 with levels 0 to 3 on
// family 10 (levels at 0, 131072, 147456 and 151552).
TEST(GpuSamplerStateTest, LevelsLayersAndSlicesLieWhereTheLayoutsPutThem) {
    const uint32_t array[8] = {1u << 29 | 1u << 28 | 0xC7u << 18 | 1u << 16 | 1u << 14 | 1u << 13,
                               0,
                               63u << 16 | 63u,
                               3u << 21 | 255u,
                               0,
                               2};
    const simgpu::TextureSurface a = simgpu::DecodeTextureSurface(9, array);
    EXPECT_EQ(a.type, 1u);
    EXPECT_TRUE(a.array);
    EXPECT_EQ(a.format, 0xC7u);
    EXPECT_EQ(a.verticalAlign, 4u);
    EXPECT_EQ(a.horizontalAlign, 4u);
    EXPECT_EQ(a.width, 64u);
    EXPECT_EQ(a.height, 64u);
    EXPECT_EQ(a.depth, 4u);
    EXPECT_EQ(a.pitch, 256u);
    EXPECT_EQ(a.levels, 3u);
    for (int32_t family : {9, 10}) {
        EXPECT_EQ(simgpu::TexelOffset(family, a, 2, 0, 0, 0), 16512u);
        EXPECT_EQ(simgpu::TexelOffset(family, a, 2, 1, 0, 0), 53376u);
        EXPECT_EQ(simgpu::TexelOffset(family, a, 1, 0, 0, 0), 64u * 256);
        EXPECT_EQ(simgpu::TexelOffset(family, a, 0, 3, 5, 7), 3u * 36864 + 7 * 256 + 5 * 4);
    }
    const uint32_t volume[8] = {2u << 29 | 0xC7u << 18 | 1u << 16 | 1u << 14 | 1u << 13,
                                0,
                                63u << 16 | 63u,
                                7u << 21 | 255u,
                                0,
                                3};
    const simgpu::TextureSurface v = simgpu::DecodeTextureSurface(10, volume);
    const uint64_t levels[4] = {0, 131072, 147456, 151552};
    for (uint32_t l = 0; l < 4; ++l) EXPECT_EQ(simgpu::TexelOffset(10, v, l, 0, 0, 0), levels[l]);
    // Slice 3 of level 1: the second row of its two-slice rows, right half.
    EXPECT_EQ(simgpu::TexelOffset(10, v, 1, 3, 0, 0), 131072u + 32 * 256 + 32 * 4);
}

// Families 11 and 12 align surfaces to 16 rows and 16 columns by default,
// which their surface states give as the alignment codes 0; other pairs
// keep their codes. The layouts' rules for a Y-tiled 3D surface of 8 x 8 x
// 8 texels of 32 bits with levels 0 to 3 and 128-byte rows: family 11
// stacks level 0's slices 16 rows apart and puts level 1 (two slices a
// row, 16 columns each) below them at row 128; family 12 spaces every
// slice 16 + 12 x 16 + 16 = 224 rows apart, with level 1 below level 0 at
// row 16 and level 2 right of it at column 16.
TEST(GpuSamplerStateTest, FamiliesElevenAndTwelveTakeTheirSixteenTexelAlignment) {
    const uint32_t volume[8] = {
        2u << 29 | 0xC7u << 18 | 1u << 14 | 1u << 13, 0, 7u << 16 | 7u, 7u << 21 | 127u, 0, 3};
    const struct {
        int32_t family;
        uint32_t dw0Codes;  // bits 15-17
        uint32_t vertical, horizontal;
    } codes[] = {{10, 0, 2, 4},   {10, 1u << 16, 4, 4}, {11, 0, 16, 16},
                 {12, 0, 16, 16}, {11, 1u << 16, 4, 4}, {12, 1u << 16 | 1u << 15, 4, 8}};
    for (const auto& c : codes) {
        uint32_t dw[8];
        std::memcpy(dw, volume, sizeof dw);
        dw[0] |= c.dw0Codes;
        const simgpu::TextureSurface v = simgpu::DecodeTextureSurface(c.family, dw);
        EXPECT_EQ(v.verticalAlign, c.vertical) << c.family << " " << c.dw0Codes;
        EXPECT_EQ(v.horizontalAlign, c.horizontal) << c.family << " " << c.dw0Codes;
    }
    const simgpu::TextureSurface v11 = simgpu::DecodeTextureSurface(11, volume);
    EXPECT_EQ(simgpu::TexelOffset(11, v11, 0, 6, 1, 2), 6u * 16 * 128 + 2 * 128 + 4);
    EXPECT_EQ(simgpu::TexelOffset(11, v11, 1, 0, 0, 0), 128u * 128);
    EXPECT_EQ(simgpu::TexelOffset(11, v11, 1, 3, 0, 0), 128u * 128 + 16 * 128 + 16 * 4);
    EXPECT_EQ(simgpu::TexelOffset(11, v11, 2, 0, 0, 0), (128u + 2 * 16) * 128);
    const simgpu::TextureSurface v12 = simgpu::DecodeTextureSurface(12, volume);
    EXPECT_EQ(simgpu::TexelOffset(12, v12, 0, 6, 1, 2), 6u * 224 * 128 + 2 * 128 + 4);
    EXPECT_EQ(simgpu::TexelOffset(12, v12, 1, 2, 0, 0), 2u * 224 * 128 + 16 * 128);
    EXPECT_EQ(simgpu::TexelOffset(12, v12, 2, 0, 0, 0), 16u * 128 + 16 * 4);
}

// A block-compressed surface whose alignment codes are 0 on families 11
// and 12 is aligned to four blocks each way, as the family-12 layout's
// compressed multipliers of 4 and 4 give: 16 x 16 texels for 4 x 4 blocks
// (0x186), 32 x 16 for the 8 x 4 blocks of 0x192. A 16 x 16 texture of
// 0x192 with levels 0 to 3 is 64 texels, 8 blocks of 16 bytes, wide; its
// level 2 starts right of level 1 at column AW(8) = 32 (4 blocks, 64
// bytes) and row AH(16) = 16 (4 block rows), level 3 below level 2 at row
// 16 + AH(4) = 32 (8 block rows). Coded alignments stay as coded.
TEST(GpuSamplerStateTest, CompressedSurfacesAlignToFourBlocksByDefault) {
    const struct {
        int32_t family;
        uint32_t format, dw0Codes;  // bits 15-17
        uint32_t horizontal, vertical;
    } cases[] = {{12, 0x192, 0, 32, 16},        {11, 0x192, 0, 32, 16},
                 {12, 0x186, 0, 16, 16},        {12, 0xC7, 0, 16, 16},
                 {11, 0x192, 1u << 16 | 1u << 15, 8, 4}, {11, 0x186, 1u << 16, 4, 4},
                 {10, 0x192, 1u << 16 | 1u << 15, 8, 4}, {10, 0x192, 0, 4, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE("family " + std::to_string(c.family) + ", format " +
                     std::to_string(c.format) + ", codes " + std::to_string(c.dw0Codes));
        const uint32_t dw[8] = {1u << 29 | c.format << 18 | c.dw0Codes, 0, 15u << 16 | 15u, 127u,
                                0, 3};
        const simgpu::TextureSurface s = simgpu::DecodeTextureSurface(c.family, dw);
        EXPECT_EQ(s.horizontalAlign, c.horizontal);
        EXPECT_EQ(s.verticalAlign, c.vertical);
    }
    const uint32_t fxt1[8] = {1u << 29 | 0x192u << 18, 0, 15u << 16 | 15u, 127u, 0, 3};
    const simgpu::TextureSurface s = simgpu::DecodeTextureSurface(12, fxt1);
    EXPECT_EQ(simgpu::TexelOffset(12, s, 1, 0, 0, 0), 4u * 128);
    EXPECT_EQ(simgpu::TexelOffset(12, s, 2, 0, 0, 0), 4u * 128 + 64);
    EXPECT_EQ(simgpu::TexelOffset(12, s, 3, 0, 0, 0), 8u * 128 + 64);
}

// A 4-sample 2D surface of 32 x 32 texels of 32 bits (rows of 128 bytes,
// four-row alignment) keeps sample s in slice s. Every family spaces the
// slices by the array-spacing bit: AH(32) = 32 rows with it, AH(32) +
// AH(16) + 12 x 4 = 96 rows without.
TEST(GpuSamplerStateTest, MultisampledSlicesFollowTheArraySpacingBit) {
    for (const bool compact : {false, true}) {
        const uint32_t dw[8] = {1u << 29 | 0xC7u << 18 | 1u << 16 | (compact ? 1u << 10 : 0u), 0,
                                31u << 16 | 31u, 127u, 2u << 3 | 1u};
        for (int32_t family : {9, 10, 11, 12}) {
            const simgpu::TextureSurface s = simgpu::DecodeTextureSurface(family, dw);
            SCOPED_TRACE("family " + std::to_string(family) + (compact ? ", compact" : ""));
            const uint64_t rows = compact ? 32 : 96;
            for (uint32_t sample = 0; sample < 4; ++sample)
                EXPECT_EQ(simgpu::TexelOffset(family, s, 0, sample, 3, 5),
                          (sample * rows + 5) * 128 + 3 * 4);
        }
    }
}

// A single-sample 2D array of 32 x 32 texels of 32 bits in 4 layers
// (rows of 128 bytes, four-row alignment). The layers lie AH(32) = 32 rows
// apart when the array-spacing bit is set and AH(32) + AH(16) + 12 x 4 =
// 96 rows apart when it is clear, whatever the sampled level count: a
// texture sampled at one level of a storage that holds two keeps the
// storage's spacing, and a storage of one level is marked compact by its
// surface state.
TEST(GpuSamplerStateTest, SingleSampleArraySlicesFollowTheArraySpacingBit) {
    const struct {
        int32_t family;
        bool compact;
        uint32_t levels, rows;
    } cases[] = {{9, true, 1, 32},   {10, true, 1, 32},  {9, false, 2, 96},  {10, false, 2, 96},
                 {11, false, 1, 96}, {12, false, 1, 96}, {11, false, 2, 96}, {12, false, 2, 96},
                 {11, true, 1, 32},  {12, true, 1, 32},  {9, false, 1, 96},  {12, true, 2, 32}};
    for (const auto& c : cases) {
        const uint32_t dw[8] = {
            1u << 29 | 1u << 28 | 0xC7u << 18 | 1u << 16 | (c.compact ? 1u << 10 : 0u),
            0,
            31u << 16 | 31u,
            3u << 21 | 127u,
            0,
            c.levels - 1};
        const simgpu::TextureSurface s = simgpu::DecodeTextureSurface(c.family, dw);
        SCOPED_TRACE("family " + std::to_string(c.family) + ", " + std::to_string(c.levels) +
                     " levels" + (c.compact ? ", compact" : ""));
        ASSERT_EQ(s.levels, c.levels);
        for (uint32_t layer = 0; layer < 4; ++layer)
            EXPECT_EQ(simgpu::TexelOffset(c.family, s, 0, layer, 3, 5),
                      (layer * c.rows + 5) * 128 + 3 * 4);
    }
}

// GL's major-axis table: face and coordinates of one direction per face.
TEST(GpuSamplerStateTest, CubeDirectionsSelectTheMajorAxisFace) {
    const struct {
        float d[3];
        uint32_t face;
        float s, t;
    } cases[] = {
        {{1, 0.5f, -0.25f}, 0, 0.625f, 0.25f}, {{-1, 0.5f, -0.25f}, 1, 0.375f, 0.25f},
        {{0.5f, 1, -0.25f}, 2, 0.75f, 0.375f}, {{0.5f, -1, -0.25f}, 3, 0.75f, 0.625f},
        {{0.5f, -0.25f, 1}, 4, 0.75f, 0.625f}, {{0.5f, -0.25f, -1}, 5, 0.25f, 0.625f},
    };
    for (const auto& c : cases) {
        uint32_t face;
        float s, t;
        simgpu::SelectCubeFace(c.d, &face, &s, &t);
        EXPECT_EQ(face, c.face);
        EXPECT_FLOAT_EQ(s, c.s);
        EXPECT_FLOAT_EQ(t, c.t);
    }
}

// A memory with one texture: the binding table's entry 0, its surface
// state, sampler state 0 and the texels.
class SamplerMemory {
  public:
    SamplerMemory(const uint32_t surface[8], const uint32_t sampler[4], size_t texelBytes)
        : bytes_(kTexels + texelBytes, 0) {
        uint32_t state[8];
        std::memcpy(state, surface, sizeof state);
        state[1] = uint32_t(kBase + kTexels);
        std::memcpy(&bytes_[kTable], &kSurface, 4);
        std::memcpy(&bytes_[kSurface], state, sizeof state);
        std::memcpy(&bytes_[kSamplers], sampler, 16);
        const float border[4] = {0.25f, 0.5f, 0.75f, 1};
        std::memcpy(&bytes_[kBorder], border, sizeof border);
    }
    uint8_t* Texels() { return &bytes_[kTexels]; }
    // Sends the message and answers the texels of every lane.
    std::vector<std::array<uint32_t, 4>> Send(int32_t family, const SamplerMessage& m,
                                              std::string* fault = nullptr) {
        const simgpu::AddressSpace space({{1, kBase, bytes_.size(), bytes_.data()}});
        simgpu::TextureSampler sampler(space, family, kBase, true, kTable, kBase, true, kSamplers);
        std::vector<std::array<uint32_t, 4>> texels(m.lanes, std::array<uint32_t, 4>{});
        const std::string f = sampler.Sample(m, &texels);
        if (fault != nullptr)
            *fault = f;
        else
            EXPECT_EQ(f, "");
        return texels;
    }

  private:
    std::vector<uint8_t> bytes_;
};

SamplerMessage Message(uint32_t type, uint32_t simdMode, uint32_t lanes,
                       std::vector<std::vector<uint32_t>> parameters) {
    SamplerMessage m;
    m.type = type;
    m.simdMode = simdMode;
    m.lanes = lanes;
    m.enabled = (1u << lanes) - 1;
    m.parameters = std::move(parameters);
    return m;
}

const uint32_t kNearestClamp[4] = {1u << 28, 0, 0, 2u << 6 | 2u << 3 | 2u};

// An 8 x 4 RGBA8 texture whose texel (x, y) holds (x, y, 7, 255).
void FillGrid(SamplerMemory* memory, int width, int height, uint32_t pitch) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = memory->Texels() + y * pitch + 4 * x;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 7;
            p[3] = 255;
        }
}

// The grid's texel (x, y): (x, y, 7, 255) as normalised floats.
void ExpectGridTexel(const std::array<uint32_t, 4>& t, int x, int y) {
    EXPECT_FLOAT_EQ(Float(t[0]), x / 255.0f);
    EXPECT_FLOAT_EQ(Float(t[1]), y / 255.0f);
    EXPECT_FLOAT_EQ(Float(t[2]), 7 / 255.0f);
    EXPECT_FLOAT_EQ(Float(t[3]), 1.0f);
}

// Sixteen fetch lanes over an 8 x 4 grid: lane i at (i % 9, i % 4), where
// u = 8 lies outside the level.
void GridLanes(std::vector<uint32_t>* u, std::vector<uint32_t>* v) {
    u->resize(16);
    v->resize(16);
    for (uint32_t i = 0; i < 16; ++i) {
        (*u)[i] = i % 9;
        (*v)[i] = i % 4;
    }
}

// Each lane's fetch: its grid texel, zeros outside the level.
void ExpectGridFetches(const std::vector<std::array<uint32_t, 4>>& texels,
                       const std::vector<uint32_t>& u, const std::vector<uint32_t>& v) {
    for (uint32_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        if (u[i] == 8) {
            EXPECT_EQ(texels[i], (std::array<uint32_t, 4>{}));
        } else {
            ExpectGridTexel(texels[i], int(u[i]), int(v[i]));
        }
    }
}

// Texel fetch: u, LOD, v on families 9 to 11 and u, v, LOD on family 12, at
// SIMD16 and SIMD4x2 (coordinates, then the level in position 3); outside
// the level it answers zeros.
TEST(GpuSamplerStateTest, TexelFetchesReadTheirFamilysParameterOrder) {
    const uint32_t surface[8] = {1u << 29 | 0xC7u << 18 | 1u << 16, 0, 3u << 16 | 7u, 31, 0, 0};
    SamplerMemory memory(surface, kNearestClamp, 32 * 4);
    FillGrid(&memory, 8, 4, 32);
    for (int32_t family : {9, 11, 12}) {
        SCOPED_TRACE(family);
        std::vector<uint32_t> u, v, level(16, 0);
        GridLanes(&u, &v);
        const auto params = family >= 12 ? std::vector<std::vector<uint32_t>>{u, v, level}
                                         : std::vector<std::vector<uint32_t>>{u, level, v};
        ExpectGridFetches(memory.Send(family, Message(7, 2, 16, params)), u, v);
    }
    // SIMD4x2: vertex 0 at (5, 2), vertex 1 at (1, 3).
    const auto texels = memory.Send(9, Message(7, 0, 2, {{5, 1}, {2, 3}, {0, 0}, {0, 0}}));
    ExpectGridTexel(texels[0], 5, 2);
    ExpectGridTexel(texels[1], 1, 3);
}

// One sampler answers each message by the surface state as it stands when
// the message comes: after the state is rewritten between two messages (the
// base moved a texel on, then back, then made Y-tiled where its object is
// registered untiled) each fetch reads the surface its own state names, and
// the tiling that disagrees with the object's record is reported though an
// earlier state of the same entry passed.
TEST(GpuSamplerStateTest, EachMessageReadsTheSurfaceStateAsItStandsThen) {
    const uint32_t surface[8] = {1u << 29 | 0xC7u << 18 | 1u << 16, uint32_t(kBase + kTexels),
                                 3u << 16 | 7u, 31, 0, 0};
    std::vector<uint8_t> bytes(kTexels + 32 * 4 + 4, 0);
    std::memcpy(&bytes[kTable], &kSurface, 4);
    std::memcpy(&bytes[kSamplers], kNearestClamp, 16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = &bytes[kTexels + y * 32 + 4 * x];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 7;
            p[3] = 255;
        }
    const auto setState = [&](uint32_t dw0, uint32_t base) {
        uint32_t state[8];
        std::memcpy(state, surface, sizeof state);
        state[0] = dw0;
        state[1] = base;
        std::memcpy(&bytes[kSurface], state, sizeof state);
    };
    for (int32_t family : {9, 12}) {
        SCOPED_TRACE(family);
        const simgpu::AddressSpace space({{1, kBase, bytes.size(), bytes.data()}});
        simgpu::TextureSampler sampler(space, family, kBase, true, kTable, kBase, true, kSamplers);
        std::vector<uint32_t> u(16), v(16), level(16, 0);
        for (uint32_t i = 0; i < 16; ++i) {
            u[i] = i % 7;
            v[i] = i % 4;
        }
        const auto params = family >= 12 ? std::vector<std::vector<uint32_t>>{u, v, level}
                                         : std::vector<std::vector<uint32_t>>{u, level, v};
        const auto fetch = [&](int shift) {
            std::vector<std::array<uint32_t, 4>> texels(16);
            ASSERT_EQ(sampler.Sample(Message(7, 2, 16, params), &texels), "");
            for (uint32_t i = 0; i < 16; ++i) {
                SCOPED_TRACE(testing::Message() << "shift " << shift << " lane " << i);
                ExpectGridTexel(texels[i], int(u[i]) + shift, int(v[i]));
            }
        };
        const uint32_t base = uint32_t(kBase + kTexels);
        setState(surface[0], base);
        fetch(0);
        setState(surface[0], base + 4);
        fetch(1);
        setState(surface[0], base);
        fetch(0);
        setState(surface[0] | 3u << 13, base);
        std::vector<std::array<uint32_t, 4>> texels(16);
        const std::string fault = sampler.Sample(Message(7, 2, 16, params), &texels);
        EXPECT_NE(fault.find("Y-tiled in its surface state"), std::string::npos) << fault;
        setState(surface[0], base);
        fetch(0);
    }
}

// Family 12's level-zero forms send no level: the fetch (26) u, v and the
// sample (24) u, v read level 0 of a two-level texture whatever the lanes'
// spacing, where the sample without a level (0) picks level 1 from the
// same coordinates. Level 0 is an 8 x 4 grid; every byte past it (level 1)
// holds 0xEE.
TEST(GpuSamplerStateTest, LevelZeroFormsReadLevelZeroWithoutALevelParameter) {
    const uint32_t surface[8] = {1u << 29 | 0xC7u << 18 | 1u << 16, 0, 3u << 16 | 7u, 31, 0, 1};
    const uint32_t nearestMipmaps[4] = {1u << 28 | 1u << 20, 4u << 8 << 8, 0,
                                        2u << 6 | 2u << 3 | 2u};
    constexpr size_t kBytes = 64 * 32;
    SamplerMemory memory(surface, nearestMipmaps, kBytes);
    std::memset(memory.Texels(), 0xEE, kBytes);
    FillGrid(&memory, 8, 4, 32);
    {
        SCOPED_TRACE("fetch, SIMD16");
        std::vector<uint32_t> u, v;
        GridLanes(&u, &v);
        ExpectGridFetches(memory.Send(12, Message(26, 2, 16, {u, v})), u, v);
    }
    {
        SCOPED_TRACE("fetch, SIMD4x2");
        const auto texels = memory.Send(12, Message(26, 0, 2, {{5, 1}, {2, 3}, {0, 0}}));
        ExpectGridTexel(texels[0], 5, 2);
        ExpectGridTexel(texels[1], 1, 3);
    }
    // Two subspans whose pixels lie 4 texels apart across and 2 down: a
    // level of detail of 2, clamped to level 1 by the sample without a
    // level.
    std::vector<uint32_t> u(8), v(8);
    std::vector<std::array<int, 2>> texel(8);
    for (uint32_t i = 0; i < 8; ++i) {
        const int x = int(i / 4) + 4 * int(i & 1), y = 2 * int((i >> 1) & 1);
        texel[i] = {x, y};
        u[i] = Bits((x + 0.5f) / 8);
        v[i] = Bits((y + 0.5f) / 4);
    }
    for (uint32_t mode : {1u, 0u}) {
        SCOPED_TRACE(mode == 1 ? "sample, SIMD8" : "sample, SIMD4x2");
        const uint32_t lanes = mode == 1 ? 8 : 2;
        const auto texels = memory.Send(
            12, Message(24, mode, lanes,
                        {{u.begin(), u.begin() + lanes}, {v.begin(), v.begin() + lanes}}));
        for (uint32_t i = 0; i < lanes; ++i) ExpectGridTexel(texels[i], texel[i][0], texel[i][1]);
    }
    const auto minified = memory.Send(12, Message(0, 1, 8, {u, v}));
    EXPECT_EQ(minified[0][0], Bits(0xEE / 255.0f));
}

// Size queries of each surface type: widths and heights of the level, the
// depth of a volume or the layers of an array, and the level count.
TEST(GpuSamplerStateTest, SizeQueriesAnswerTheLevelsDimensions) {
    const struct {
        const char* what;
        uint32_t dw0, dw2, dw3, levels;
        uint32_t level;
        std::array<uint32_t, 4> want;
    } cases[] = {
        {"1D array", 0u << 29 | 1u << 28, 0, 5u << 21 | 255, 4, 1, {32, 6, 0, 4}},
        {"2D", 1u << 29, 15u << 16 | 63u, 255, 3, 2, {16, 4, 0, 3}},
        {"3D", 2u << 29, 31u << 16 | 63u, 7u << 21 | 255, 4, 1, {32, 16, 4, 4}},
        {"cube array", 3u << 29 | 1u << 28, 15u << 16 | 15u, 1u << 21 | 255, 1, 0, {16, 16, 2, 1}},
        {"a level past the last", 1u << 29, 15u << 16 | 63u, 255, 3, 3, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t width = c.dw2 == 0 ? 63 : 0;
        const uint32_t surface[8] = {c.dw0 | 0xC7u << 18, 0, c.dw2 | width, c.dw3, 0, c.levels - 1};
        SamplerMemory memory(surface, kNearestClamp, 0);
        const auto texels = memory.Send(9, Message(10, 1, 8, {std::vector<uint32_t>(8, c.level)}));
        EXPECT_EQ(texels[3], c.want);
    }
}

// A 1D texture filtered linearly under mirrored repeat, and a 2D texture
// filtered linearly next to the border colour; what each lane's GL weights
// give (SIMD4x2 lookups with an explicit level 0).
TEST(GpuSamplerStateTest, LinearFilteringWeighsMirroredAndBorderTexels) {
    const uint32_t linear = 1u << 28 | 1u << 17 | 1u << 14;
    {
        const uint32_t surface[8] = {0u << 29 | 0xC7u << 18, 0, 3u, 15, 0, 0};
        const uint32_t sampler[4] = {linear, 0, 0, 1u << 6 | 1u << 3 | 1u};
        SamplerMemory memory(surface, sampler, 16);
        const uint8_t reds[4] = {0, 100, 200, 250};
        for (int x = 0; x < 4; ++x) memory.Texels()[4 * x] = reds[x];
        // u = -0.1: texel space -0.4 - 0.5 = -0.9; texels -1 and 0 mirror to
        // 0 and 0. u = 1.05: 4.2 - 0.5 = 3.7; texels 3 and 4 mirror to 3 and
        // 3. u = 0.3: 0.7, texels 0 and 1 weighted 0.3 and 0.7.
        const auto texels = memory.Send(
            9, Message(2, 0, 2, {{Bits(-0.1f), Bits(0.3f)}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}));
        EXPECT_NEAR(Float(texels[0][0]), 0.0, 1e-6);
        EXPECT_NEAR(Float(texels[1][0]), (0.3 * 0 + 0.7 * 100) / 255, 1e-5);
        const auto far = memory.Send(
            9, Message(2, 0, 2, {{Bits(1.05f), Bits(1.05f)}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}));
        EXPECT_NEAR(Float(far[0][0]), 250 / 255.0, 1e-5);
    }
    {
        const uint32_t surface[8] = {1u << 29 | 0xC7u << 18, 0, 1u << 16 | 1u, 7, 0, 0};
        const uint32_t sampler[4] = {linear, 0, kBorder, 4u << 6 | 4u << 3 | 4u};
        SamplerMemory memory(surface, sampler, 16);
        for (int i = 0; i < 4; ++i) memory.Texels()[4 * i] = 255;
        // (0, 0.5): texel space (-0.5, 0.5): half border, half texels.
        const auto texels = memory.Send(
            9, Message(2, 0, 2, {{0, 0}, {Bits(0.5f), Bits(0.5f)}, {0, 0}, {0, 0}, {0, 0}}));
        EXPECT_NEAR(Float(texels[0][0]), 0.5 * 0.25 + 0.5 * 1.0, 1e-6);
        EXPECT_NEAR(Float(texels[0][1]), 0.5 * 0.5, 1e-6);
    }
}

// A buffer of five four-float elements (16-byte pitch), element i holding
// (i, i + 0.5, -i, 100 + i): fetches by element index at SIMD4x2 (the
// vertex stage's uniform arrays) and SIMD8, zeros past either end, and the
// size query's element count. The count's three fields decode apart.
TEST(GpuSamplerStateTest, BufferSurfacesAnswerFetchesByElementAndTheirSize) {
    const uint32_t e = 0x55 | 0x2AAAu << 7 | 0x155u << 21;
    const uint32_t wide[8] = {4u << 29, 0, (e & 0x7F) | ((e >> 7) & 0x3FFF) << 16,
                              (e >> 21) << 21 | 15};
    EXPECT_EQ(simgpu::DecodeTextureSurface(9, wide).elements, uint64_t{e} + 1);

    const uint32_t surface[8] = {4u << 29 | 0u << 18, 0, 4, 15, 0, 0};
    SamplerMemory memory(surface, kNearestClamp, 5 * 16);
    for (int i = 0; i < 5; ++i) {
        const float element[4] = {float(i), i + 0.5f, float(-i), 100.0f + i};
        std::memcpy(memory.Texels() + 16 * i, element, 16);
    }
    const auto expectElement = [](const std::array<uint32_t, 4>& t, int i) {
        if (i < 0 || i >= 5) {
            EXPECT_EQ(t, (std::array<uint32_t, 4>{}));
            return;
        }
        EXPECT_EQ(t, (std::array<uint32_t, 4>{Bits(float(i)), Bits(i + 0.5f), Bits(float(-i)),
                                              Bits(100.0f + i)}));
    };
    // SIMD4x2: vertex 0 reads element 3, vertex 1 element 5 (past the end);
    // the level in position 3 is not read.
    const auto pair = memory.Send(9, Message(7, 0, 2, {{3, 5}, {0, 0}, {0, 0}, {7, 7}}));
    expectElement(pair[0], 3);
    expectElement(pair[1], 5);
    std::vector<uint32_t> u = {0, 1, 2, 3, 4, 5, 0xFFFFFFFF, 2};
    const auto eight = memory.Send(10, Message(7, 1, 8, {u, std::vector<uint32_t>(8, 0)}));
    for (uint32_t lane = 0; lane < 8; ++lane) {
        SCOPED_TRACE(lane);
        expectElement(eight[lane], static_cast<int32_t>(u[lane]));
    }
    const auto size = memory.Send(9, Message(10, 1, 8, {std::vector<uint32_t>(8, 0)}));
    EXPECT_EQ(size[5], (std::array<uint32_t, 4>{5, 0, 0, 0}));
    std::string fault;
    memory.Send(9, Message(0, 1, 8, {u}), &fault);
    EXPECT_EQ(fault, "sampler message of type 0 on a surface of type 4");
}

// 16-bit results: each float of a fetch rounded to the nearest half, ties
// to even (the halves' bits worked by hand from the binary16 encoding);
// a lane past the buffer's end answers zeros. The integers of an integer
// format come back as their low 16 bits (the kernel widens them by its
// type's sign), and so do a size query's.
TEST(GpuSamplerStateTest, SixteenBitResultsAreTheNearestHalvesOrTheLowWords) {
    const uint32_t surface[8] = {4u << 29 | 0u << 18, 0, 1, 15, 0, 0};
    SamplerMemory memory(surface, kNearestClamp, 2 * 16);
    const float elements[2][4] = {{1.0f / 3.0f, 1.0f + 0x1p-11f, 65519.0f, -2049.0f},
                                  {3.0f, 3.5f, -0.0f, 103.0f}};
    std::memcpy(memory.Texels(), elements, sizeof elements);
    const std::array<uint32_t, 4> halves[3] = {
        {0x3555, 0x3C00, 0x7BFF, 0xE800}, {0x4200, 0x4300, 0x8000, 0x5670}, {0, 0, 0, 0}};
    SamplerMessage fetch = Message(7, 1, 8, {{0, 1, 0, 1, 2, 1, 0, 9}, std::vector<uint32_t>(8)});
    fetch.halfResults = true;
    const auto texels = memory.Send(12, fetch);
    const uint32_t element[8] = {0, 1, 0, 1, 2, 1, 0, 2};
    for (uint32_t lane = 0; lane < 8; ++lane)
        EXPECT_EQ(texels[lane], halves[element[lane]]) << "lane " << lane;

    // The buffer's size, two elements, comes back as the integer 2 (not
    // the half 0x4000) whatever the format.
    SamplerMessage size = Message(10, 1, 8, {std::vector<uint32_t>(8, 0)});
    size.halfResults = true;
    EXPECT_EQ(memory.Send(12, size)[3], (std::array<uint32_t, 4>{2, 0, 0, 0}));
    // Format 0x002: four 32-bit signed integers.
    const uint32_t integers[8] = {4u << 29 | 0x002u << 18, 0, 1, 15, 0, 0};
    SamplerMemory integerMemory(integers, kNearestClamp, 2 * 16);
    const int32_t words[2][4] = {{-1, 32767, -32768, 70000}, {65535, -65536, 0, -70000}};
    std::memcpy(integerMemory.Texels(), words, sizeof words);
    // 70000 = 0x11170, -65536 = 0xFFFF0000, -70000 = 0xFFFEEE90.
    const std::array<uint32_t, 4> low[3] = {
        {0xFFFF, 0x7FFF, 0x8000, 0x1170}, {0xFFFF, 0, 0, 0xEE90}, {0, 0, 0, 0}};
    const auto integerTexels = integerMemory.Send(12, fetch);
    for (uint32_t lane = 0; lane < 8; ++lane)
        EXPECT_EQ(integerTexels[lane], low[element[lane]]) << "lane " << lane;
}

// 16-bit results of the integer queries: a 2D size query answers the
// level's width and height and the level count as integers; the
// sample-information query its 32-bit form's words (the count 8 first);
// the control load of an eight-sample surface, four bytes a pixel, its
// value's 16-bit pieces from the low end, so sample fields 4-7 in the high
// half survive.
TEST(GpuSamplerStateTest, SixteenBitResultsOfTheIntegerQueriesKeepTheirIntegers) {
    {
        const uint32_t surface[8] = {1u << 29 | 0xC7u << 18, 0, 15u << 16 | 63u, 255, 0, 2};
        SamplerMemory memory(surface, kNearestClamp, 0);
        SamplerMessage size = Message(10, 1, 8, {std::vector<uint32_t>(8, 1)});
        size.halfResults = true;
        EXPECT_EQ(memory.Send(12, size)[6], (std::array<uint32_t, 4>{32, 8, 0, 3}));
    }
    constexpr uint64_t kControl = 0x80000;
    constexpr uint32_t kPitch = 128;
    for (const int32_t family : {9, 10, 11, 12}) {
        SCOPED_TRACE("family " + std::to_string(family));
        // An 8 x 8 RGBA8 2D surface of eight samples with its control
        // surface: pixel (x, y) holds 0x76543210 + 0x01010101 (8 y + x)
        // plus 0x80000000 on odd rows.
        std::vector<uint8_t> main(kTexels + 8 * 8 * 4 * 8, 0);
        std::vector<uint8_t> control(8 * kPitch, 0);
        const auto value = [](uint32_t x, uint32_t y) {
            return 0x76543210u + 0x01010101u * (8 * y + x) + (y % 2 != 0 ? 0x80000000u : 0);
        };
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const uint32_t v = value(x, y);
                std::memcpy(&control[y * kPitch + 4 * x], &v, 4);
            }
        const uint32_t state[8] = {1u << 29 | 0xC7u << 18 | (family == 9 ? 1u << 16 : 0u),
                                   uint32_t(kBase + kTexels),
                                   7u << 16 | 7u,
                                   31,
                                   3u << 3,
                                   0,
                                   uint32_t(kControl) | (kPitch / 128 - 1) << 3 | 1u,
                                   0};
        std::memcpy(&main[kTable], &kSurface, 4);
        std::memcpy(&main[kSurface], state, sizeof state);
        std::memcpy(&main[kSamplers], kNearestClamp, 16);
        const simgpu::AddressSpace space({{1, kBase, main.size(), main.data()},
                                          {2, kControl, control.size(), control.data(), 2, kPitch}});
        simgpu::TextureSampler sampler(space, family, kBase, true, kTable, kBase, true, kSamplers);
        std::vector<uint32_t> u(8), v(8);
        for (uint32_t i = 0; i < 8; ++i) {
            u[i] = (3 * i + 2) % 8;
            v[i] = (5 * i + 1) % 8;
        }
        SamplerMessage load = Message(29, 1, 8, {u, v});
        load.halfResults = true;
        std::vector<std::array<uint32_t, 4>> got(8);
        ASSERT_EQ(sampler.Sample(load, &got), "");
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t want = value(u[i], v[i]);
            EXPECT_EQ(got[i], (std::array<uint32_t, 4>{want & 0xFFFF, want >> 16, 0, 0}))
                << "lane " << i;
        }
        SamplerMessage info = Message(11, 1, 8, {});
        std::vector<std::array<uint32_t, 4>> wide(8), half(8);
        ASSERT_EQ(sampler.Sample(info, &wide), "");
        info.halfResults = true;
        ASSERT_EQ(sampler.Sample(info, &half), "");
        EXPECT_EQ(wide[0][0], 8u);
        EXPECT_EQ(half, wide);
    }
}

// The compare function codes of the sampler state, in GL's order from
// GL_NEVER to GL_ALWAYS, and GL's texture comparison of reference r with
// texel value d under each.
constexpr uint32_t kCompareCode[8] = {0, 4, 6, 2, 7, 3, 5, 1};
double GlCompare(int function, double r, double d) {
    switch (function) {
        case 0:
            return 0;
        case 1:
            return r < d;
        case 2:
            return r == d;
        case 3:
            return r <= d;
        case 4:
            return r > d;
        case 5:
            return r != d;
        case 6:
            return r >= d;
        default:
            return 1;
    }
}

// DW0 of a 2D surface of the format.
uint32_t DepthSurface(uint32_t format) {
    return 1u << 29 | format << 18;
}

// A 4 x 2 depth texture of 32-bit floats whose texel (x, y) holds
// (x + 4 y + 1) / 10.
void FillDepth(SamplerMemory* memory) {
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const float d = (x + 4 * y + 1) / 10.0f;
            std::memcpy(memory->Texels() + 16 * y + 4 * x, &d, 4);
        }
}

// Every function on the luminance format (the result in red, green and
// blue, alpha 1) at SIMD8, sample with compare: eight lanes on the eight
// texels with one reference.
TEST(GpuSamplerStateTest, DepthComparesFollowGlsFunctions) {
    const uint32_t surface[8] = {DepthSurface(0xE4), 0, 1u << 16 | 3u, 15, 0, 0};
    for (int function = 0; function < 8; ++function) {
        SCOPED_TRACE(function);
        const uint32_t sampler[4] = {1u << 28, kCompareCode[function] << 1, 0,
                                     2u << 6 | 2u << 3 | 2u};
        SamplerMemory memory(surface, sampler, 32);
        FillDepth(&memory);
        std::vector<uint32_t> ref(8, Bits(0.45f)), u(8), v(8);
        for (uint32_t i = 0; i < 8; ++i) {
            u[i] = Bits((i % 4 + 0.5f) / 4);
            v[i] = Bits((i / 4 + 0.5f) / 2);
        }
        // Exactly a texel's value compares equal.
        ref[5] = Bits((1 + 4 + 1) / 10.0f);
        const auto texels = memory.Send(9, Message(3, 1, 8, {ref, u, v}));
        for (uint32_t i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            const double want =
                GlCompare(function, Float(ref[i]), (i % 4 + 4 * (i / 4) + 1) / 10.0f);
            for (int c = 0; c < 3; ++c) EXPECT_EQ(Float(texels[i][c]), want);
            EXPECT_EQ(Float(texels[i][3]), 1.0f);
        }
    }
}

// Each compare form the back end sends, with the reference where it puts
// it: first at SIMD8 and SIMD16 (then the compared form's parameters),
// position 4 at SIMD4x2 (10 after the derivatives) with the level in 5;
// family 12's compare at level zero (25) sends no level at all; the gather
// with offsets (18) sends the reference, u, v and the two offsets.
// Lanes alternate references 0.65 and 0.25 against texel (1, 1), 0.6,
// under GL_GREATER; gather compares the four texels of its footprint
// around (0.5, 0.5): (1, 1), (2, 1), (2, 0), (1, 0).
TEST(GpuSamplerStateTest, CompareFormsReadTheReferenceWhereItIsSent) {
    const uint32_t surface[8] = {DepthSurface(0xE4), 0, 1u << 16 | 3u, 15, 0, 0};
    const uint32_t sampler[4] = {1u << 28, kCompareCode[4] << 1, 0, 2u << 6 | 2u << 3 | 2u};
    SamplerMemory memory(surface, sampler, 32);
    FillDepth(&memory);
    const uint32_t u = Bits(1.5f / 4), v = Bits(1.5f / 2), zero = 0;
    const uint32_t gu = Bits(0.5f), gv = Bits(0.5f);
    const auto refs = [](uint32_t lanes) {
        std::vector<uint32_t> r(lanes);
        for (uint32_t i = 0; i < lanes; ++i) r[i] = Bits(i % 2 == 0 ? 0.65f : 0.25f);
        return r;
    };
    const auto same = [](uint32_t lanes, uint32_t value) {
        return std::vector<uint32_t>(lanes, value);
    };
    const struct {
        uint32_t type, simdMode, lanes;
        bool gather;
    } cases[] = {
        {3, 1, 8, false}, {3, 2, 16, false}, {5, 1, 8, false},  {5, 2, 16, false}, {6, 1, 8, false},
        {6, 0, 2, false}, {20, 1, 8, false}, {20, 0, 2, false}, {16, 1, 8, true},  {16, 0, 2, true},
        {25, 1, 8, false}, {25, 2, 16, false}, {25, 0, 2, false},
        {18, 1, 8, true},  {18, 2, 16, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " mode " << c.simdMode);
        const uint32_t n = c.lanes;
        const uint32_t cu = c.gather ? gu : u, cv = c.gather ? gv : v;
        std::vector<std::vector<uint32_t>> p;
        if (c.simdMode != 0) {
            p.push_back(refs(n));
            if (c.type == 5 || c.type == 6) p.push_back(same(n, zero));
            if (c.type == 20) {
                p.insert(p.end(), {same(n, cu), same(n, zero), same(n, zero), same(n, cv),
                                   same(n, zero), same(n, zero)});
            } else {
                p.insert(p.end(), {same(n, cu), same(n, cv)});
            }
            // The offsets' compare form: the two offsets after u and v.
            if (c.type == 18) p.insert(p.end(), {same(n, zero), same(n, zero)});
        } else {
            p = {same(2, cu), same(2, cv), same(2, zero), same(2, zero)};
            if (c.type == 20) p.insert(p.end(), 6, same(2, zero));
            p.push_back(refs(2));
            if (c.type == 6) p.push_back(same(2, zero));
        }
        const auto texels = memory.Send(9, Message(c.type, c.simdMode, n, p));
        for (uint32_t i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            const double r = i % 2 == 0 ? 0.65f : 0.25f;
            if (c.gather) {
                const float footprint[4] = {0.6f, 0.7f, 0.3f, 0.2f};
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(Float(texels[i][k]), GlCompare(4, r, footprint[k]));
            } else {
                EXPECT_EQ(Float(texels[i][0]), GlCompare(4, r, 0.6f));
            }
        }
    }
}

// Where the format puts the value the result goes: alpha alone (A32),
// all four (I32), red (R24 in the low bits of 32). References are clamped
// to [0, 1] on normalised formats only; a linear lookup weighs the
// comparisons of its texels, not the texels.
TEST(GpuSamplerStateTest, CompareResultsTakeTheFormatsChannelsAndFilterAfterTheCompare) {
    const uint32_t lequal = kCompareCode[3] << 1, greaterOrEqual = kCompareCode[6] << 1;
    const auto send6 = [](SamplerMemory* memory, float u0, float r0, float u1, float r1) {
        return memory->Send(
            9,
            Message(6, 0, 2,
                    {{Bits(u0), Bits(u1)}, {0, 0}, {0, 0}, {0, 0}, {Bits(r0), Bits(r1)}, {0, 0}}));
    };
    {
        // R24: texel 0 holds 1.0, texel 1 0.0. Under GL_LEQUAL 1.5 clamps to
        // 1 <= 1 and 2 to 1 > 0; under GL_GEQUAL -1 clamps to 0 < 1 and -0.5
        // to 0 >= 0.
        for (const uint32_t function : {lequal, greaterOrEqual}) {
            const uint32_t surface[8] = {0u << 29 | 0xD9u << 18, 0, 1, 15, 0, 0};
            const uint32_t sampler[4] = {1u << 28, function, 0, 0x92};
            SamplerMemory memory(surface, sampler, 8);
            const uint32_t texels[2] = {0xFFFFFF, 0};
            std::memcpy(memory.Texels(), texels, 8);
            const auto out = send6(&memory, 0.25f, function == lequal ? 1.5f : -1, 0.75f,
                                   function == lequal ? 2 : -0.5f);
            for (int v = 0; v < 2; ++v) {
                SCOPED_TRACE(v);
                const double want = (function == lequal) == (v == 0) ? 1 : 0;
                EXPECT_EQ(out[v], (std::array<uint32_t, 4>{Bits(float(want)), 0, 0, Bits(1)}));
            }
        }
    }
    {
        // Floats are not clamped: 1.5 <= 1.0 fails. A32 puts the result in
        // alpha, I32 in all four.
        for (const uint32_t format : {0xE5u, 0xE3u}) {
            const uint32_t surface[8] = {0u << 29 | format << 18, 0, 1, 15, 0, 0};
            const uint32_t sampler[4] = {1u << 28, lequal, 0, 0x92};
            SamplerMemory memory(surface, sampler, 8);
            const float texels[2] = {1.0f, 0.25f};
            std::memcpy(memory.Texels(), texels, 8);
            const auto out = send6(&memory, 0.25f, 1.5f, 0.75f, 0.25f);
            const uint32_t one = Bits(1), none = 0;
            if (format == 0xE5) {
                EXPECT_EQ(out[0], (std::array<uint32_t, 4>{0, 0, 0, none}));
                EXPECT_EQ(out[1], (std::array<uint32_t, 4>{0, 0, 0, one}));
            } else {
                EXPECT_EQ(out[0], (std::array<uint32_t, 4>{none, none, none, none}));
                EXPECT_EQ(out[1], (std::array<uint32_t, 4>{one, one, one, one}));
            }
        }
    }
    {
        // Linear: texels 0.2 and 0.8, reference 0.5 under GL_LESS. At u =
        // 0.5 the weights are 1/2 each: 0.5 (filtering the depth first
        // would compare 0.5 < 0.5 and give 0); at u = 0.375, 3/4 on texel
        // 0: 0.25.
        const uint32_t surface[8] = {0u << 29 | 0xE4u << 18, 0, 1, 15, 0, 0};
        const uint32_t sampler[4] = {1u << 28 | 1u << 17 | 1u << 14, kCompareCode[1] << 1, 0, 0x92};
        SamplerMemory memory(surface, sampler, 8);
        const float texels[2] = {0.2f, 0.8f};
        std::memcpy(memory.Texels(), texels, 8);
        const auto out = send6(&memory, 0.5f, 0.5f, 0.375f, 0.5f);
        EXPECT_FLOAT_EQ(Float(out[0][0]), 0.5f);
        EXPECT_FLOAT_EQ(Float(out[1][0]), 0.25f);
    }
}

}  // namespace

namespace {

// A 4-sample 2D surface of 4 x 2 RGBA8 texels, compact array spacing and
// four-row alignment: sample s is slice s, four rows apart. Texel (x, y)
// of sample s holds (x, y, 50 s, 255). The control load answers 0 (no
// compression); the sample loads (30, and family 12's 28 with two control
// dwords) read the sample's slice, zeros outside the surface or past the
// last sample.
TEST(GpuSamplerStateTest, MultisampleLoadsReadTheSampleSlices) {
    const uint32_t surface[8] = {
        1u << 29 | 0xC7u << 18 | 1u << 16 | 1u << 10, 0, 1u << 16 | 3u, 15, 2u << 3 | 1u, 0};
    SamplerMemory memory(surface, kNearestClamp, 16 * 16);
    for (uint32_t s = 0; s < 4; ++s)
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                uint8_t* p = memory.Texels() + (4 * s + y) * 16 + 4 * x;
                p[0] = uint8_t(x);
                p[1] = uint8_t(y);
                p[2] = uint8_t(50 * s);
                p[3] = 255;
            }
    for (uint32_t mode : {1u, 2u}) {
        SCOPED_TRACE(mode);
        const uint32_t lanes = 8 * mode;
        std::vector<uint32_t> sample(lanes), control(lanes, 0), u(lanes), v(lanes);
        for (uint32_t i = 0; i < lanes; ++i) {
            sample[i] = i % 5;  // sample 4 is past the last
            u[i] = i % 5;       // column 4 is outside
            v[i] = (i / 5) % 2;
        }
        const auto controls = memory.Send(9, Message(29, mode, lanes, {u, v, control}));
        for (const auto& t : controls) EXPECT_EQ(t[0], 0u);
        const auto texels = memory.Send(9, Message(30, mode, lanes, {sample, control, u, v}));
        for (uint32_t i = 0; i < lanes; ++i) {
            SCOPED_TRACE(i);
            if (sample[i] == 4 || u[i] == 4) {
                EXPECT_EQ(texels[i], (std::array<uint32_t, 4>{}));
                continue;
            }
            EXPECT_FLOAT_EQ(Float(texels[i][0]), u[i] / 255.0f);
            EXPECT_FLOAT_EQ(Float(texels[i][1]), v[i] / 255.0f);
            EXPECT_FLOAT_EQ(Float(texels[i][2]), 50.0f * sample[i] / 255.0f);
        }
    }
    // Family 12's load with two control dwords, at SIMD16.
    std::vector<uint32_t> sample(16), control(16, 0), u(16), v(16);
    for (uint32_t i = 0; i < 16; ++i) {
        sample[i] = i % 4;
        u[i] = (i / 4) % 4;
        v[i] = i % 2;
    }
    const auto pairs = memory.Send(12, Message(28, 2, 16, {sample, control, control, u, v}));
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(Float(pairs[i][0]), u[i] / 255.0f) << i;
        EXPECT_FLOAT_EQ(Float(pairs[i][1]), v[i] / 255.0f) << i;
        EXPECT_FLOAT_EQ(Float(pairs[i][2]), 50.0f * sample[i] / 255.0f) << i;
    }
    // SIMD4x2: u, v, r, LOD, then the sample index (the control value after
    // it, in one dword for 30 and two for 28).
    for (uint32_t type : {30u, 28u}) {
        SCOPED_TRACE(type);
        const auto two =
            memory.Send(12, Message(type, 0, 2, {{3, 1}, {1, 0}, {0, 0}, {0, 0}, {2, 3}}));
        EXPECT_FLOAT_EQ(Float(two[0][0]), 3 / 255.0f);
        EXPECT_FLOAT_EQ(Float(two[0][1]), 1 / 255.0f);
        EXPECT_FLOAT_EQ(Float(two[0][2]), 100 / 255.0f);
        EXPECT_FLOAT_EQ(Float(two[1][0]), 1 / 255.0f);
        EXPECT_FLOAT_EQ(Float(two[1][2]), 150 / 255.0f);
    }
    std::string fault;
    memory.Send(9, Message(0, 1, 8, {std::vector<uint32_t>(8, 0)}), &fault);
    EXPECT_EQ(fault, "sampler message of type 0 on a multisampled surface");
}

// The control values of a layer of a multisampled 2D array (message 29):
// layer l of the view starting at array element f reads the control
// surface's layer f + l, which lies f + l times the main surface's array
// pitch in rows past the control surface's address (8 rows aligned to 4
// on family 9, to 16 on family 12), each row the control surface's pitch.
// Control byte (l, x, y) holds 64 l + 8 y + x; a layer past the view reads
// 0.
TEST(GpuSamplerStateTest, ControlLoadsOfALayerReadItsOwnControlValues) {
    constexpr uint64_t kControl = 0x80000;
    constexpr uint32_t kLayers = 3, kPitch = 128;
    for (const int32_t family : {9, 12}) {
        const uint32_t rows = family == 9 ? 8 : 16;
        for (const uint32_t first : {0u, 1u}) {
            SCOPED_TRACE("family " + std::to_string(family) + ", first layer " +
                         std::to_string(first));
            std::vector<uint8_t> main(kTexels + kLayers * 4 * rows * 32, 0);
            std::vector<uint8_t> control(kLayers * rows * kPitch, 0);
            for (uint32_t l = 0; l < kLayers; ++l)
                for (uint32_t y = 0; y < 8; ++y)
                    for (uint32_t x = 0; x < 8; ++x)
                        control[(l * rows + y) * kPitch + x] = uint8_t(64 * l + 8 * y + x);
            // An 8 x 8 RGBA8 2D array of the layers past `first`, four
            // samples, compact spacing, its control surface enabled.
            const uint32_t state[8] = {
                1u << 29 | 1u << 28 | 0xC7u << 18 | (family == 9 ? 1u << 16 : 0u) | 1u << 10,
                uint32_t(kBase + kTexels),
                7u << 16 | 7u,
                (kLayers - first - 1) << 21 | 31,
                first << 18 | 2u << 3,
                0,
                uint32_t(kControl) | (kPitch / 128 - 1) << 3 | 1u,
                0};
            std::memcpy(&main[kTable], &kSurface, 4);
            std::memcpy(&main[kSurface], state, sizeof state);
            std::memcpy(&main[kSamplers], kNearestClamp, 16);
            const simgpu::AddressSpace space(
                {{1, kBase, main.size(), main.data()},
                 {2, kControl, control.size(), control.data(), 2, kPitch}});
            simgpu::TextureSampler sampler(space, family, kBase, true, kTable, kBase, true,
                                           kSamplers);
            std::vector<uint32_t> u(8), v(8), layer(8);
            for (uint32_t i = 0; i < 8; ++i) {
                u[i] = (3 * i) % 8;
                v[i] = (5 * i + 1) % 8;
                layer[i] = i % kLayers;  // the last lane of the second view is past it
            }
            std::vector<std::array<uint32_t, 4>> got(8);
            ASSERT_EQ(sampler.Sample(Message(29, 1, 8, {u, v, layer}), &got), "");
            for (uint32_t i = 0; i < 8; ++i) {
                const uint32_t l = first + layer[i];
                const uint32_t want = l < kLayers ? 64 * l + 8 * v[i] + u[i] : 0;
                EXPECT_EQ(got[i][0], want) << "lane " << i;
                EXPECT_EQ(got[i][1], 0u) << "lane " << i;
            }
        }
    }
}

// A 2D surface of 4 x 2 pixels of interleaved samples (DW4 bit 6), one
// 32-bit float per texel, in rows of 64 bytes: with 2, 4 and 8 samples
// sample s of pixel (x, y) is a texel of the one slice whose low column and
// row bits are the pixel's, the sample's bits above them (column bit 1 the
// sample's bit 0, row bit 1 its bit 1 from four samples, column bit 2 its
// bit 2 with eight), the pixel's other bits above those, as the depth
// buffer's tests place it. Texel (i, j) holds 100 j + i. Samples past the count
// and pixels outside the surface read zeros.
TEST(GpuSamplerStateTest, InterleavedSampleLoadsReadBesideEachOther) {
    for (uint32_t count : {2u, 4u, 8u}) {
        SCOPED_TRACE(std::to_string(count) + " samples");
        const uint32_t code = count == 2 ? 1 : count == 4 ? 2 : 3;
        const uint32_t surface[8] = {1u << 29 | 0xD8u << 18 | 1u << 16 | 1u << 10, 0,
                                     1u << 16 | 3u, 63, code << 3 | 1u << 6, 0};
        SamplerMemory memory(surface, kNearestClamp, 64 * 4);
        float* texels = reinterpret_cast<float*>(memory.Texels());
        for (uint32_t j = 0; j < 4; ++j)
            for (uint32_t i = 0; i < 16; ++i) texels[j * 16 + i] = float(100 * j + i);
        std::vector<uint32_t> sample(16), control(16, 0), u(16), v(16);
        for (uint32_t i = 0; i < 16; ++i) {
            sample[i] = (i * 3) % (count + 1);  // the count itself is past the last
            u[i] = i % 5;                       // column 4 is outside
            v[i] = (i / 5) % 2;
        }
        const auto loaded = memory.Send(9, Message(30, 2, 16, {sample, control, u, v}));
        for (uint32_t i = 0; i < 16; ++i) {
            SCOPED_TRACE(i);
            if (sample[i] == count || u[i] == 4) {
                EXPECT_EQ(loaded[i], (std::array<uint32_t, 4>{}));
                continue;
            }
            const uint32_t s = sample[i];
            const uint32_t x =
                (u[i] & 1) | (s & 1) << 1 |
                (count == 8 ? ((s >> 2) & 1) << 2 | (u[i] >> 1) << 3 : (u[i] >> 1) << 2);
            const uint32_t y =
                count == 2 ? v[i] : (v[i] & 1) | ((s >> 1) & 1) << 1 | (v[i] >> 1) << 2;
            EXPECT_EQ(Float(loaded[i][0]), float(100 * y + x));
        }
    }
}

// The LOD query on a 16 x 16 texture of five levels: per subspan the
// texel-space step of its pixels gives log2 of it as the computed level
// (with the sampler's bias), and the level a lookup uses is that clamped
// to the sampler's LOD range and the levels, rounded to the nearest level
// for nearest mipmapping and 0 without mipmaps (GL's textureQueryLod).
TEST(GpuSamplerStateTest, LodQueriesAnswerTheUsedAndComputedLevels) {
    const struct {
        const char* what;
        uint32_t mip;  // 0 none, 1 nearest, 3 linear
        double bias, maxLod;
        double step;  // texels per pixel
        float used, computed;
    } cases[] = {
        {"linear, one texel a pixel", 3, 0, 4, 1, 0, 0},
        {"linear, four texels", 3, 0, 4, 4, 2, 2},
        {"linear, three texels", 3, 0, 4, 3, float(std::log2(3.0)), float(std::log2(3.0))},
        {"magnified", 3, 0, 4, 0.5, 0, -1},
        {"biased past the levels", 3, 3.5, 8, 4, 4, 5.5},
        {"clamped by the maximum LOD", 3, 0.5, 1, 4, 1, 2.5},
        {"nearest mipmap", 1, 0, 4, 3, 2, float(std::log2(3.0))},
        {"nearest mipmap below a half", 1, 0, 4, 1.3, 0, float(std::log2(1.3))},
        {"no mipmaps", 0, 0, 4, 4, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t surface[8] = {
            1u << 29 | 0xC7u << 18 | 1u << 16, 0, 15u << 16 | 15u, 63, 0, 4};
        const uint32_t bias = static_cast<uint32_t>(std::lround(c.bias * 256)) & 0x1FFF;
        const uint32_t sampler[4] = {c.mip << 20 | bias << 1,
                                     static_cast<uint32_t>(std::lround(c.maxLod * 256)) << 8, 0,
                                     2u << 6 | 2u << 3 | 2u};
        SamplerMemory memory(surface, sampler, 0);
        // Two subspans: channel 4 s + k at pixel (k & 1, k >> 1) of the
        // subspan, coordinates stepping `step` texels a pixel in x and y.
        std::vector<uint32_t> u(8), v(8);
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t k = i % 4;
            u[i] = Bits(float((0.25 + c.step * (k & 1)) / 16));
            v[i] = Bits(float((0.5 + c.step * (k >> 1)) / 16));
        }
        const auto texels = memory.Send(9, Message(9, 1, 8, {u, v}));
        for (uint32_t i = 0; i < 8; ++i) {
            EXPECT_NEAR(Float(texels[i][0]), c.used, 1e-5) << i;
            EXPECT_NEAR(Float(texels[i][1]), c.computed, 1e-5) << i;
            EXPECT_EQ(texels[i][2], 0u);
            EXPECT_EQ(texels[i][3], 0u);
        }
    }
}

}  // namespace
