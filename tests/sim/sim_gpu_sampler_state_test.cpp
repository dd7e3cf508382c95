// The sampler's decoding and lookups apart from any draw: sampler and
// surface states, the placement of levels, layers and slices (checked
// against the layouts' own worked examples), the cube face table, and
// messages of the forms the driver's draws do not send here (family 12's
// texel fetch, 1D surfaces, size queries of arrays and volumes).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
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
    const simgpu::TextureSurface a = simgpu::DecodeTextureSurface(array);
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
    const simgpu::TextureSurface v = simgpu::DecodeTextureSurface(volume);
    const uint64_t levels[4] = {0, 131072, 147456, 151552};
    for (uint32_t l = 0; l < 4; ++l) EXPECT_EQ(simgpu::TexelOffset(10, v, l, 0, 0, 0), levels[l]);
    // Slice 3 of level 1: the second row of its two-slice rows, right half.
    EXPECT_EQ(simgpu::TexelOffset(10, v, 1, 3, 0, 0), 131072u + 32 * 256 + 32 * 4);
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

// Texel fetch: u, LOD, v on families 9 to 11 and u, v, LOD on family 12, at
// SIMD16 and SIMD4x2 (coordinates, then the level in position 3); outside
// the level it answers zeros.
TEST(GpuSamplerStateTest, TexelFetchesReadTheirFamilysParameterOrder) {
    const uint32_t surface[8] = {1u << 29 | 0xC7u << 18 | 1u << 16, 0, 3u << 16 | 7u, 31, 0, 0};
    SamplerMemory memory(surface, kNearestClamp, 32 * 4);
    FillGrid(&memory, 8, 4, 32);
    auto expectTexel = [](const std::array<uint32_t, 4>& t, int x, int y) {
        EXPECT_FLOAT_EQ(Float(t[0]), x / 255.0f);
        EXPECT_FLOAT_EQ(Float(t[1]), y / 255.0f);
        EXPECT_FLOAT_EQ(Float(t[2]), 7 / 255.0f);
    };
    for (int32_t family : {9, 11, 12}) {
        SCOPED_TRACE(family);
        std::vector<uint32_t> u(16), v(16), level(16, 0);
        for (uint32_t i = 0; i < 16; ++i) {
            u[i] = i % 9;  // 8 lies outside the level
            v[i] = i % 4;
        }
        const auto params = family >= 12 ? std::vector<std::vector<uint32_t>>{u, v, level}
                                         : std::vector<std::vector<uint32_t>>{u, level, v};
        const auto texels = memory.Send(family, Message(7, 2, 16, params));
        for (uint32_t i = 0; i < 16; ++i) {
            SCOPED_TRACE(i);
            if (u[i] == 8) {
                EXPECT_EQ(texels[i], (std::array<uint32_t, 4>{}));
            } else {
                expectTexel(texels[i], int(u[i]), int(v[i]));
            }
        }
    }
    // SIMD4x2: vertex 0 at (5, 2), vertex 1 at (1, 3).
    const auto texels = memory.Send(9, Message(7, 0, 2, {{5, 1}, {2, 3}, {0, 0}, {0, 0}}));
    expectTexel(texels[0], 5, 2);
    expectTexel(texels[1], 1, 3);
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

}  // namespace
