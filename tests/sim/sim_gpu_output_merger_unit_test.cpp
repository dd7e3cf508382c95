// The output merger on state blocks built here: a pixel a fast clear left
// unresolved blends as the clear colour and is its own once written, a
// 24-bit depth buffer compares and writes only its low 24 bits, the
// samples of a multisampled draw test their own depths, and a depth or
// stencil buffer drawn at a level above 0 writes where that level lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sim/gpu/output_merger.h"

namespace {

constexpr uint64_t kBase = 0x10000;  // the object's GPU address and dynamic base
constexpr uint32_t kBlend = 0x40, kDepthStencil = 0x80, kColourCalculator = 0xC0;
constexpr uint64_t kPixels = kBase + 0x1000;  // RGBA8 4 x 4, pitch 16
constexpr uint64_t kDepth = kBase + 0x2000;   // D24 in 32 bits, 4 x 4, pitch 16

struct MergerMemory {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x3000, 0);
    simgpu::ContextState context;
    simgpu::BatchResult result;
    simgpu::Device device;

    // Blend entry 0 and the depth-stencil state.
    MergerMemory(const uint32_t blend[2], const uint32_t depthStencil[3]) {
        std::memcpy(bytes.data() + kBlend, blend, 8);
        std::memcpy(bytes.data() + kDepthStencil, depthStencil, 12);
        context.bases[2] = kBase;
        context.commands[0x7824] = {0x78240000, kBlend | 1};
        context.commands[0x7825] = {0x78250000, kDepthStencil | 1};
        context.commands[0x780E] = {0x780E0000, kColourCalculator | 1};
        // D24 (format 3), depth write on, 4 x 4, pitch 16.
        context.commands[0x7805] = {0x78050005,
                                    1u << 29 | 1u << 28 | 3u << 18 | 15,
                                    static_cast<uint32_t>(kDepth),
                                    3u << 18 | 3u << 4,
                                    0,
                                    0,
                                    0};
    }
    simgpu::AddressSpace Space() {
        return simgpu::AddressSpace({{1, kBase, bytes.size(), bytes.data()}});
    }
    uint8_t* Pixel(int x, int y) { return bytes.data() + 0x1000 + y * 16 + x * 4; }
    uint32_t DepthAt(int x, int y) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + 0x2000 + y * 16 + x * 4, 4);
        return v;
    }
};

simgpu::RenderTarget Target(uint32_t clearColour) {
    simgpu::RenderTarget t;
    t.type = 1;
    t.format = 0xC7;
    t.base = kPixels;
    t.width = t.height = 4;
    t.pitch = 16;
    t.clearColour = clearColour;
    return t;
}

// Additive blending (one, one) over a fast-cleared pixel adds the clear
// colour (blue here), not the poison the pixel holds; the written pixel
// is then no longer cleared, and its neighbour still is.
TEST(GpuOutputMergerTest, AFastClearedPixelBlendsAsTheClearColour) {
    const uint32_t blend[2] = {1u << 31 | 1u << 5 | 1u, 0};
    const uint32_t depthStencil[3] = {0, 0, 0};
    MergerMemory s(blend, depthStencil);
    const simgpu::AddressSpace space = s.Space();
    for (int i = 0; i < 16; ++i) std::memcpy(s.Pixel(i % 4, i / 4), &simgpu::kFastClearPoison, 4);
    s.context.fastCleared[kPixels].assign(16, true);
    const simgpu::Pipelines p{s.context, space, s.device, s.result};
    simgpu::OutputMerger merger;
    ASSERT_EQ(merger.Load(p), "");
    const float rgba[4] = {0.5f, 0.25f, 0.0f, 0.0f};
    ASSERT_EQ(merger.WriteColour(space, Target(0x3), 0, 1, 2, rgba), "");  // blue and alpha 1
    const uint8_t want[4] = {128, 64, 255, 255};
    EXPECT_EQ(std::memcmp(s.Pixel(1, 2), want, 4), 0)
        << int(s.Pixel(1, 2)[0]) << " " << int(s.Pixel(1, 2)[1]) << " " << int(s.Pixel(1, 2)[2])
        << " " << int(s.Pixel(1, 2)[3]);
    EXPECT_FALSE(s.context.fastCleared[kPixels][2 * 4 + 1]);
    EXPECT_TRUE(s.context.fastCleared[kPixels][2 * 4 + 2]);
}

// A target prepared once for many pixels stores what WriteColour stores,
// pixel by pixel: the colour clamped by clamp range 0 (not by range 2) and
// encoded; pixels outside dropped; a target outside the objects faulted
// with the same line; blending and a fast-cleared pixel by the general
// path (a cleared pixel written is no longer cleared). Each case runs on
// two copies of the memory, prepared and not.
TEST(GpuOutputMergerTest, APreparedTargetStoresWhatWriteColourStores) {
    const float nan = std::nanf("");
    const float colour[4] = {1.5f, -0.25f, 0.25f, nan};
    const auto f = [](float v) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        return std::vector<uint8_t>(b, b + 4);
    };
    const auto join = [](std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* what;
        uint32_t blend[2];
        uint32_t format;  // 0xC7 RGBA8 at kPixels, 0x000 RGBA32F at kBase + 0x2000
        int32_t x, y;
        bool cleared;                   // a fast-clear record of the target, every pixel cleared
        uint64_t base;                  // 0: the format's place
        std::vector<uint8_t> expected;  // the pixel's bytes; empty: unchanged
        std::string fault;
    };
    const std::vector<Case> cases = {
        // round(0.25 x 255) = 64; NaN stores 0.
        {"rgba8", {0, 0}, 0xC7, 1, 2, false, 0, {255, 0, 64, 0}, ""},
        {"rgba8 range 2", {0, 2u << 2}, 0xC7, 3, 3, false, 0, {255, 0, 64, 0}, ""},
        {"rgba32f clamped",
         {0, 0},
         0x000,
         0,
         1,
         false,
         0,
         join({f(1.0f), f(0.0f), f(0.25f), f(std::clamp(nan, 0.0f, 1.0f))}),
         ""},
        {"rgba32f range 2",
         {0, 2u << 2},
         0x000,
         0,
         2,
         false,
         0,
         join({f(1.5f), f(-0.25f), f(0.25f), f(nan)}),
         ""},
        {"outside the target", {0, 0}, 0xC7, 4, 0, false, 0, {}, ""},
        {"outside the objects",
         {0, 0},
         0xC7,
         1,
         1,
         false,
         0x80000,
         {},
         "render-target write to 0x80014, outside the batch's objects"},
        // One, one over the pixel's 16 / 255 in each byte: red 1 + 16 / 255
        // clamped, green 0 + 16 / 255, blue round((0.25 + 16 / 255) x 255)
        // = round(79.75), and alpha NaN, stored as 0.
        {"blending", {1u << 31 | 1u << 5 | 1u, 0}, 0xC7, 2, 0, false, 0, {255, 16, 80, 0}, ""},
        // Over a cleared pixel the colour replaces the clear colour.
        {"fast-cleared", {0, 0}, 0xC7, 0, 3, true, 0, {255, 0, 64, 0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> got[2];
        for (const bool prepared : {false, true}) {
            const uint32_t depthStencil[3] = {0, 0, 0};
            MergerMemory m(c.blend, depthStencil);
            std::memset(m.bytes.data() + 0x1000, 0x10, 0x2000);
            const simgpu::AddressSpace space = m.Space();
            simgpu::RenderTarget target = Target(0);
            target.format = c.format;
            if (c.format == 0x000) {
                target.base = kBase + 0x2000;
                target.pitch = 64;
            }
            if (c.base != 0) target.base = c.base;
            if (c.cleared) m.context.fastCleared[target.base].assign(16, true);
            const simgpu::Pipelines p{m.context, space, m.device, m.result};
            simgpu::OutputMerger merger;
            ASSERT_EQ(merger.Load(p), "");
            const std::string fault =
                prepared ? merger.WriteColour(space, merger.PrepareColour(space, target, 0), c.x,
                                              c.y, colour)
                         : merger.WriteColour(space, target, 0, c.x, c.y, colour);
            EXPECT_EQ(fault, c.fault) << "prepared " << prepared;
            got[prepared] = m.bytes;
            if (c.cleared) {
                EXPECT_FALSE(m.context.fastCleared[target.base][size_t(c.y) * 4 + size_t(c.x)]);
                EXPECT_TRUE(m.context.fastCleared[target.base][0]);
            }
            if (c.base != 0) continue;
            const uint32_t bytes = c.format == 0x000 ? 16 : 4;
            const size_t at =
                size_t(target.base - kBase) + size_t(c.y) * target.pitch + size_t(c.x) * bytes;
            std::vector<uint8_t> changed;
            for (size_t i = 0x1000; i < 0x3000; ++i)
                if (m.bytes[i] != 0x10 && (i < at || i >= at + bytes))
                    changed.push_back(m.bytes[i]);
            EXPECT_TRUE(changed.empty()) << "prepared " << prepared << ": bytes beside the pixel";
            const std::vector<uint8_t> pixel(m.bytes.begin() + at, m.bytes.begin() + at + bytes);
            EXPECT_EQ(pixel, c.expected.empty() ? std::vector<uint8_t>(bytes, 0x10) : c.expected)
                << "prepared " << prepared;
        }
        EXPECT_EQ(got[0], got[1]);
    }
}

// A 24-bit depth buffer keeps its top byte out of the comparison: a stored
// 0xFF000000 | code compares as the code, and LESS at a nearer depth
// passes and writes round(z x 0xFFFFFF).
TEST(GpuOutputMergerTest, ATwentyFourBitDepthComparesItsLowBits) {
    const uint32_t blend[2] = {0, 0};
    const uint32_t depthStencil[3] = {0, 0, 1u << 31 | 2u << 27 | 1u << 26};  // LESS, write
    MergerMemory s(blend, depthStencil);
    const simgpu::AddressSpace space = s.Space();
    const auto code = [](double z) { return static_cast<uint32_t>(std::lround(z * 16777215.0)); };
    const uint32_t stored = 0xFF000000u | code(0.5);
    for (int i = 0; i < 16; ++i) std::memcpy(s.bytes.data() + 0x2000 + 4 * i, &stored, 4);
    const simgpu::Pipelines p{s.context, space, s.device, s.result};
    simgpu::OutputMerger merger;
    ASSERT_EQ(merger.Load(p), "");
    const float nan = std::nanf("");
    bool passed = true;
    ASSERT_EQ(merger.Test(space, 0, 0, 0.5f, true, nan, false, &passed), "");
    EXPECT_FALSE(passed);
    EXPECT_EQ(s.DepthAt(0, 0), stored);
    ASSERT_EQ(merger.Test(space, 1, 0, 0.25f, true, nan, false, &passed), "");
    EXPECT_TRUE(passed);
    EXPECT_EQ(s.DepthAt(1, 0) & 0xFFFFFF, code(0.25));
    EXPECT_EQ(merger.Passed(), 1u);
}

// With four samples a pixel's samples lie interleaved in the depth buffer,
// the sample bits above the pixel's low coordinate bits: a 2 x 2 buffer of
// 4 x 4 values. Each sample's test reads and
// writes its own place; the written samples are the covered ones under the
// sample mask, or all under the mask without per-sample rasterization;
// the stencil buffer's samples lie interleaved the same way.
TEST(GpuOutputMergerTest, SamplesTestTheirOwnInterleavedDepth) {
    const uint32_t blend[2] = {0, 0};
    const uint32_t depthStencil[3] = {0, 0, 1u << 31 | 2u << 27 | 1u << 26};  // LESS, write
    MergerMemory s(blend, depthStencil);
    s.context.commands[0x7805][3] = 1u << 18 | 1u << 4;  // 2 x 2 pixels
    const simgpu::AddressSpace space = s.Space();
    const uint32_t far = 0xFFFFFF;
    for (int i = 0; i < 16; ++i) std::memcpy(s.bytes.data() + 0x2000 + 4 * i, &far, 4);
    const simgpu::Pipelines p{s.context, space, s.device, s.result};
    simgpu::OutputMerger merger;
    ASSERT_EQ(merger.Load(p), "");
    simgpu::SamplePattern pattern;
    pattern.count = 4;
    merger.UseSamples(pattern, 0b0110, true);
    EXPECT_EQ(merger.WrittenSamples(0b1011), 0b0010u);
    merger.UseSamples(pattern, 0b0110, false);
    EXPECT_EQ(merger.WrittenSamples(0b1000), 0b0110u);
    const float nan = std::nanf("");
    bool passed = false;
    // Pixel (1, 0): sample 3 at (2 + 1, 2 + 0), sample 0 at (1, 0).
    ASSERT_EQ(merger.Test(space, 1, 0, 0.25f, true, nan, false, &passed, 3), "");
    EXPECT_TRUE(passed);
    ASSERT_EQ(merger.Test(space, 1, 0, 0.5f, true, nan, false, &passed, 0), "");
    EXPECT_TRUE(passed);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const uint32_t want = x == 3 && y == 2 ? static_cast<uint32_t>(std::lround(0.25 * far))
                                  : x == 1 && y == 0 ? static_cast<uint32_t>(std::lround(0.5 * far))
                                                     : far;
            EXPECT_EQ(s.DepthAt(x, y) & far, want) << x << ", " << y;
        }
    }
    // The same sample again is not nearer.
    ASSERT_EQ(merger.Test(space, 1, 0, 0.25f, true, nan, false, &passed, 3), "");
    EXPECT_FALSE(passed);
    // The stencil buffer's samples lie interleaved as the depth's, in the
    // stencil tile layout: always pass and replace with reference 5 writes
    // only the tested sample's.
    s.context.commands[0x7806] = {0x78060001, 15, static_cast<uint32_t>(kBase + 0x2800)};
    s.context.commands[0x7805][1] |= 1u << 27;  // stencil write
    const uint32_t stencil[3] = {1u << 31 | 2u << 19 | 1u << 18, 0xFFu << 24 | 0xFFu << 16, 0};
    std::memcpy(s.bytes.data() + kDepthStencil, stencil, 12);
    const uint32_t reference = 5u << 24;
    std::memcpy(s.bytes.data() + kColourCalculator, &reference, 4);
    simgpu::OutputMerger withStencil;
    ASSERT_EQ(withStencil.Load(p), "");
    withStencil.UseSamples(pattern, ~0u, true);
    // Sample 1 of pixel (0, 0) at (2, 0), byte 4; sample 2 of pixel (1, 1)
    // at (1, 3), byte 8 + 2 + 1 of the first tile row.
    ASSERT_EQ(withStencil.Test(space, 0, 0, 0.5f, true, nan, false, &passed, 1), "");
    EXPECT_TRUE(passed);
    ASSERT_EQ(withStencil.Test(space, 1, 1, 0.5f, true, nan, false, &passed, 2), "");
    EXPECT_TRUE(passed);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(s.bytes[0x2800 + i], i == 4 || i == 11 ? 5 : 0) << "byte " << i;
    }
}

}  // namespace

// The stencil buffer holds each 8 x 8 block of pixels in 16 bytes of four
// rows: x bits 0 and 1 step the byte by 1 and 4, y bits 0 and 1 by 2 and 8,
// x bit 2 and y bit 2 step the row by 1 and 2; the next block is 16 bytes
// right or four rows down. The command names no tiling, so the layout holds
// whatever tiling the kernel records for the object (none for the stencil
// tiling mode of families 11 and 12, Y for a stencil buffer of 9 and 10;
// never X, which stops the batch).
TEST(GpuOutputMergerTest, TheStencilBufferKeepsItsTileLayoutWhateverItsTiling) {
    constexpr uint64_t kStencil = 0x40000;
    constexpr uint32_t kPitch = 64;
    struct Case {
        int x, y;
        uint32_t tiling;
        uint64_t offset;
    };
    const Case cases[] = {
        {0, 0, 2, 0},
        {1, 0, 2, 1},
        {0, 1, 2, 2},
        {2, 0, 2, 4},
        {0, 2, 2, 8},
        {4, 0, 2, kPitch},
        {0, 4, 2, 2 * kPitch},
        {8, 0, 2, 16},
        {0, 8, 2, 4 * kPitch},
        {7, 7, 2, 3 * kPitch + 15},
        {13, 6, 2, 3 * kPitch + 16 + 8 + 1},
        {7, 7, 0, 3 * kPitch + 15},
        {13, 6, 0, 3 * kPitch + 16 + 8 + 1},
        {0, 8, 0, 4 * kPitch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + " tiling " +
                     std::to_string(c.tiling));
        const uint32_t blend[2] = {0, 0};
        // Always pass, replace on pass, write mask 0xFF; no depth test.
        const uint32_t depthStencil[3] = {1u << 31 | 2u << 19 | 1u << 18, 0xFFu << 24 | 0xFFu << 16,
                                          0};
        MergerMemory s(blend, depthStencil);
        const uint32_t reference = 0xA5u << 24;
        std::memcpy(s.bytes.data() + kColourCalculator, &reference, 4);
        s.context.commands[0x7805][1] |= 1u << 27;  // stencil write
        s.context.commands[0x7806] = {0x78060001, kPitch - 1, static_cast<uint32_t>(kStencil)};
        std::vector<uint8_t> stencil(kPitch * 16, 0);
        const simgpu::AddressSpace space(
            {{1, kBase, s.bytes.size(), s.bytes.data()},
             {2, kStencil, stencil.size(), stencil.data(), c.tiling, c.tiling != 0 ? kPitch : 0}});
        const simgpu::Pipelines p{s.context, space, s.device, s.result};
        simgpu::OutputMerger merger;
        ASSERT_EQ(merger.Load(p), "");
        bool passed = false;
        ASSERT_EQ(merger.Test(space, c.x, c.y, 0.5f, true, std::nanf(""), false, &passed), "");
        EXPECT_TRUE(passed);
        for (size_t i = 0; i < stencil.size(); ++i) {
            EXPECT_EQ(stencil[i], i == c.offset ? 0xA5 : 0) << "byte " << i;
        }
    }
}

// The depth buffer command's dword 3 bits 0-3 name the level drawn. Its
// width and height are level 0's, and the levels lie as a 2D surface's with
// the depth alignment of 4 x 4 texels, 8 columns for 16-bit depths: level 1
// below level 0 at the left edge, level 2 right of level 1. An 8 x 4 D24
// buffer of pitch 32 keeps level 1 (4 x 2) at row 4 and level 2 (2 x 1) at
// row 4, column 4; a D16 one level 2 at row 4, column 8. A pixel past the
// level's size writes nothing.
TEST(GpuOutputMergerTest, ADepthBufferOfALevelAboveZeroWritesWhereTheLevelLies) {
    constexpr uint32_t kPitch = 32;
    struct Case {
        uint32_t format, level;
        int x, y;
        uint64_t offset;  // bytes from the depth base; ~0: nothing written
    };
    const Case cases[] = {
        {3, 0, 5, 2, 2 * kPitch + 5 * 4}, {3, 1, 0, 0, 4 * kPitch},
        {3, 1, 3, 1, 5 * kPitch + 3 * 4}, {3, 1, 4, 0, ~uint64_t{0}},
        {3, 2, 1, 0, 4 * kPitch + 5 * 4}, {3, 2, 0, 1, ~uint64_t{0}},
        {5, 1, 2, 1, 5 * kPitch + 2 * 2}, {5, 2, 1, 0, 4 * kPitch + 9 * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format) + " level " + std::to_string(c.level) +
                     " at " + std::to_string(c.x) + ", " + std::to_string(c.y));
        const uint32_t blend[2] = {0, 0};
        const uint32_t depthStencil[3] = {0, 0, 1u << 31 | 2u << 27 | 1u << 26};  // LESS, write
        MergerMemory s(blend, depthStencil);
        std::vector<uint8_t>& b = s.bytes;
        std::fill(b.begin() + 0x2000, b.begin() + 0x2000 + 8 * kPitch, uint8_t{0xFF});
        auto& command = s.context.commands[0x7805];
        command[1] = 1u << 29 | 1u << 28 | c.format << 18 | (kPitch - 1);
        command[3] = 3u << 18 | 7u << 4 | c.level;
        const simgpu::AddressSpace space = s.Space();
        const simgpu::Pipelines p{s.context, space, s.device, s.result};
        simgpu::OutputMerger merger;
        ASSERT_EQ(merger.Load(p), "");
        bool passed = false;
        ASSERT_EQ(merger.Test(space, c.x, c.y, 0.0f, true, std::nanf(""), false, &passed), "");
        const uint32_t bytes = c.format == 5 ? 2 : 4;
        for (uint64_t i = 0; i < 8 * kPitch; ++i) {
            const bool written = c.offset != ~uint64_t{0} && i >= c.offset && i < c.offset + bytes;
            // The unused top byte of a 24-bit depth is not the test's concern.
            if (written && c.format == 3 && i == c.offset + 3) continue;
            EXPECT_EQ(b[0x2000 + i], written ? 0 : 0xFF) << "byte " << i;
        }
    }
}

// The stencil buffer command names no level: the depth buffer command's
// level field and level-0 size place the stencil level too. The stencil
// levels lie as a 2D surface's, each aligned to 8 x 8 pixels, in rows of
// twice the width and half the height: for a 146 x 146 buffer (aligned
// 152 x 152) level 1 starts 152 / 2 = 76 rows down, level 2 there at byte
// 2 x 80 (level 1's aligned width 80, doubled), level 3 a further 40 / 2 =
// 20 rows down (level 2's aligned height 40), level 4 a further 24 / 2 = 12.
// Within a level the pixel keeps the stencil tile layout ((9, 1): byte 16
// + 2 + 1). Drawn with the stencil-only depth command (no depth address).
TEST(GpuOutputMergerTest, AStencilLevelAboveZeroIsWrittenWhereTheLevelLies) {
    constexpr uint64_t kStencil = 0x40000;
    constexpr uint32_t kPitch = 320;
    struct Case {
        uint32_t level;
        int x, y;
        uint64_t offset;
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {1, 0, 0, 76 * kPitch},
        {1, 9, 1, 76 * kPitch + 19},
        {2, 0, 0, 76 * kPitch + 160},
        {3, 0, 0, 96 * kPitch + 160},
        {4, 0, 0, 108 * kPitch + 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + " at " + std::to_string(c.x) + ", " +
                     std::to_string(c.y));
        const uint32_t blend[2] = {0, 0};
        // Always pass, replace on pass, write mask 0xFF; no depth test.
        const uint32_t depthStencil[3] = {1u << 31 | 2u << 19 | 1u << 18, 0xFFu << 24 | 0xFFu << 16,
                                          0};
        MergerMemory s(blend, depthStencil);
        const uint32_t reference = 0x5Au << 24;
        std::memcpy(s.bytes.data() + kColourCalculator, &reference, 4);
        auto& command = s.context.commands[0x7805];
        command[1] = 1u << 29 | 1u << 27 | 3u << 18;
        command[2] = 0;
        command[3] = 145u << 18 | 145u << 4 | c.level;
        s.context.commands[0x7806] = {0x78060001, kPitch - 1, static_cast<uint32_t>(kStencil)};
        std::vector<uint8_t> stencil(kPitch * 128, 0);
        const simgpu::AddressSpace space({{1, kBase, s.bytes.size(), s.bytes.data()},
                                          {2, kStencil, stencil.size(), stencil.data()}});
        const simgpu::Pipelines p{s.context, space, s.device, s.result};
        simgpu::OutputMerger merger;
        ASSERT_EQ(merger.Load(p), "");
        bool passed = false;
        ASSERT_EQ(merger.Test(space, c.x, c.y, 0.5f, true, std::nanf(""), false, &passed), "");
        EXPECT_TRUE(passed);
        for (size_t i = 0; i < stencil.size(); ++i) {
            if (stencil[i] != 0 || i == c.offset)
                EXPECT_EQ(stencil[i], i == c.offset ? 0x5A : 0) << "byte " << i;
        }
    }
}
