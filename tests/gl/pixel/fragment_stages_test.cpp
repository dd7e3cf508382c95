// The software fragment stages: blending arithmetic, packing and logic
// operations, the colour stage tables of the four layouts, the depth-path
// stages with stencil operations, the span sets and the accumulation codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gl/pixel/fragment/accumulation.h"
#include "gl/pixel/fragment/color_stages.h"
#include "gl/pixel/fragment/depth_stages.h"
#include "gl/pixel/fragment/fragment_path.h"
#include "gl/pixel/fragment/span_sets.h"
#include "tests/gl/pixel/pixel_test_support.h"

namespace {

BlendCodes Codes(int s, int d, int eq = 0) {
    return BlendCodes{s, d, s, d, eq, eq};
}

TEST(SoftwareBlend, FactorsAndEquations) {
    const float k[4] = {0.25f, 0.5f, 0.75f, 0.125f};
    struct Case {
        BlendCodes codes;
        float c[4], d[4];
        bool alpha;
        float expected[4];
    } const cases[] = {
        {Codes(1, 0),
         {0.2f, 0.4f, 0.6f, 0.8f},
         {0.9f, 0.9f, 0.9f, 0.9f},
         true,
         {0.2f, 0.4f, 0.6f, 0.8f}},
        {Codes(0, 1),
         {0.2f, 0.4f, 0.6f, 0.8f},
         {0.9f, 0.5f, 0.1f, 0.3f},
         true,
         {0.9f, 0.5f, 0.1f, 0.3f}},
        // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA over black.
        {Codes(4, 5), {1, 1, 1, 0.25f}, {0, 0, 0, 0}, true, {0.25f, 0.25f, 0.25f, 0.0625f + 0.0f}},
        // GL_SRC_ALPHA_SATURATE with c.a 0.8 and d.a 0.5: factor 0.5; 0 without destination alpha.
        {Codes(10, 0), {1, 1, 1, 0.8f}, {0, 0, 0, 0.5f}, true, {0.5f, 0.5f, 0.5f, 0.8f}},
        {Codes(10, 0), {1, 1, 1, 0.8f}, {0, 0, 0, 0.5f}, false, {0, 0, 0, 0.8f}},
        // GL_DST_ALPHA as destination factor keeps the destination without destination alpha.
        {Codes(0, 6), {1, 1, 1, 1}, {0.5f, 0.25f, 0.75f, 0.0f}, false, {0.5f, 0.25f, 0.75f, 1}},
        // Dual-source: no source term, full destination term.
        {Codes(15, 16), {1, 1, 1, 1}, {0.5f, 0.25f, 0.75f, 0.5f}, true, {0.5f, 0.25f, 0.75f, 0.5f}},
        {Codes(17, 18), {1, 1, 1, 1}, {0.5f, 0.25f, 0.75f, 0.5f}, true, {0.5f, 0.25f, 0.75f, 0.5f}},
        // GL_MAX and GL_MIN ignore the factors.
        {Codes(0, 0, 4),
         {0.2f, 0.8f, 0.5f, 0.1f},
         {0.6f, 0.3f, 0.5f, 0.9f},
         true,
         {0.6f, 0.8f, 0.5f, 0.9f}},
        {Codes(0, 0, 3),
         {0.2f, 0.8f, 0.5f, 0.1f},
         {0.6f, 0.3f, 0.5f, 0.9f},
         true,
         {0.2f, 0.3f, 0.5f, 0.1f}},
        // Subtract and reverse subtract go negative, unclamped.
        {Codes(1, 1, 1),
         {0.25f, 0.5f, 0.5f, 0.5f},
         {0.5f, 0.25f, 0.5f, 0.75f},
         true,
         {-0.25f, 0.25f, 0, -0.25f}},
        {Codes(1, 1, 2),
         {0.25f, 0.5f, 0.5f, 0.5f},
         {0.5f, 0.25f, 0.5f, 0.75f},
         true,
         {0.25f, -0.25f, 0, 0.25f}},
        // Colour and constant factors on both sides.
        {Codes(2, 8),
         {0.5f, 0.5f, 0.5f, 0.5f},
         {0.5f, 0.25f, 1, 1},
         true,
         {0.5f, 0.3125f, 1.25f, 1.25f}},
        {Codes(3, 9), {0.5f, 0.25f, 0, 1}, {0.5f, 1, 0, 0.5f}, true, {0.5f, 0.1875f, 0, 0.25f}},
        {Codes(11, 12), {1, 1, 1, 1}, {1, 1, 1, 1}, true, {1, 1, 1, 1}},
        {Codes(13, 14), {1, 1, 1, 1}, {0, 0, 0, 0}, true, {0.125f, 0.125f, 0.125f, 0.125f}},
        {Codes(7, 6),
         {1, 1, 1, 1},
         {0.5f, 0.5f, 0.5f, 0.25f},
         true,
         {0.875f, 0.875f, 0.875f, 0.8125f}},
    };
    for (const Case& t : cases) {
        float out[4] = {};
        BlendFragmentColor(t.c, t.d, t.codes, k, t.alpha, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(out[i], t.expected[i])
                << t.codes.sourceRgb << " " << t.codes.destinationRgb << " " << i;
    }
    // Separate alpha: colour added with its factors, alpha by GL_MAX.
    const float c[4] = {0.5f, 0.5f, 0.5f, 0.2f}, d[4] = {0.25f, 0.25f, 0.25f, 0.7f};
    float out[4];
    BlendFragmentColor(c, d, BlendCodes{1, 1, 0, 0, 0, 4}, k, true, out);
    EXPECT_FLOAT_EQ(out[0], 0.75f);
    EXPECT_FLOAT_EQ(out[3], 0.7f);
}

TEST(SoftwareBlend, PackingRoundsToEvenAndClamps) {
    struct {
        float v, m;
        uint32_t expected;
    } const cases[] = {
        {0.5f * 31, 31, 16}, {0.5f * 63, 63, 32}, {0.5f * 255, 255, 128},
        {-0.1f, 255, 0},     {300.0f, 255, 255},  {40.0f, 31, 31},
        {1.5f, 255, 2},      {2.5f, 255, 2},      {NAN, 255, 255},
    };
    for (const auto& c : cases) EXPECT_EQ(PackColorChannel(c.v, c.m), c.expected) << c.v;
    const float s8[4] = {255, 255, 255, 255};
    const float v[4] = {255, 128, 1, 64};
    EXPECT_EQ(PackColorRgba8(v, s8), 0x400180FFu);
    EXPECT_EQ(PackColorBgra8(v, s8), 0x40FF8001u);
    const float s565[4] = {31, 63, 31, 255};
    const float w[3] = {31, 1, 2};
    EXPECT_EQ(PackColorRgb565(w, s565), (31u << 11) | (1u << 5) | 2u);
}

TEST(SoftwareBlend, EveryLogicOperation) {
    const uint32_t s = 0x0FF0A5C3u, d = 0x3C5A0FF0u;
    const uint32_t expected[16] = {0,     s & d,  s & ~d,   s,        ~s & d, d,
                                   s ^ d, s | d,  ~(s | d), ~(s ^ d), ~d,     s | ~d,
                                   ~s,    ~s | d, ~(s & d), ~0u};
    for (int code = 0; code < 16; ++code) {
        uint32_t w = s;
        ApplyLogicOp32(&w, d, code);
        EXPECT_EQ(w, expected[code]) << code;
        uint16_t h = static_cast<uint16_t>(s);
        ApplyLogicOp16(&h, static_cast<uint16_t>(d), code);
        EXPECT_EQ(h, static_cast<uint16_t>(expected[code])) << code;
    }
    uint32_t w = s;
    ApplyLogicOp32(&w, d, 16);  // outside the codes: unchanged
    EXPECT_EQ(w, s);
}

// A colour target of a word layout writing every channel.
ColorTarget WordTarget(void* pixels, int32_t pitch, int32_t bytes, int layout, uint8_t blend,
                       uint32_t maskWord) {
    ColorTarget t{};
    t.pixels = static_cast<uint8_t*>(pixels);
    t.pitch = pitch;
    t.bytesPerPixel = bytes;
    t.layout = static_cast<uint8_t>(layout);
    t.blend = blend;
    t.maskState = kColorMaskAll;
    t.maskWord = maskWord;
    for (uint8_t& on : t.channelMask) on = 1;
    return t;
}

// A batch of one fragment at (1, 0) over a 2 x 1 target of the layout.
struct ColorStageRig {
    TestPixelContext context;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(64, 0);
    ColorStageRig(int layout, int bytes) {
        FragmentPathState& f = context->fragmentPath;
        const float scales[kColorLayoutCount][4] = {
            {31, 63, 31, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {1, 1, 1, 1}};
        std::memcpy(f.channelScales, scales[layout], sizeof f.channelScales);
        f.colorTargetCount = 1;
        f.colorTargets[0] = WordTarget(pixels.data(), 2 * bytes, bytes, layout, 1, ~0u);
        f.blend[0] = Codes(4, 5);
        FragmentBatch& b = context->fragments;
        b.links[0] = 1;
        b.links[1] = 0;
        b.x[1] = 1;
        b.y[1] = 0;
        b.coverage[1] = 1.0f;
    }
    void Color(float r, float g, float bl, float a) {
        const float c[4] = {r, g, bl, a};
        std::memcpy(context->fragments.color[1], c, sizeof c);
    }
    void Run(int layout, int entry) { ColorStageTables[layout][entry](context.get(), 0); }
    template <class T>
    T At(int index) {
        T v;
        std::memcpy(&v, pixels.data() + index * sizeof(T), sizeof v);
        return v;
    }
    template <class T>
    void Set(int index, T v) {
        std::memcpy(pixels.data() + index * sizeof(T), &v, sizeof v);
    }
};

TEST(ColorStages, KindsOfThe8BitLayouts) {
    struct Case {
        int layout, entry;
        uint32_t destination;
        float coverage;
        int32_t logicOp;
        uint32_t mask;
        uint32_t expected;
    } const cases[] = {
        // Store (0) and its dither twin (2); BGRA8 swaps red and blue.
        {kLayoutRgba8, 0, 0x11223344, 1, 3, ~0u, 0xFF0080FFu},
        {kLayoutRgba8, 2, 0x11223344, 1, 3, ~0u, 0xFF0080FFu},
        {kLayoutBgra8, 0, 0x11223344, 1, 3, ~0u, 0xFFFF8000u},
        // Blend SRC_ALPHA, ONE_MINUS_SRC_ALPHA with alpha 1: the source.
        {kLayoutRgba8, 4, 0x11223344, 1, 3, ~0u, 0xFF0080FFu},
        // Logic op XOR on the packed word, alpha byte included.
        {kLayoutRgba8, 8, 0x0F0F0F0F, 1, 6, ~0u, 0xFF0080FFu ^ 0x0F0F0F0Fu},
        // Blending is not done with the logic op (entries 12-15 are logic op).
        {kLayoutRgba8, 12, 0x0F0F0F0F, 1, 5, ~0u, 0x0F0F0F0Fu},
        // Coverage 0 rewrites the destination; the coverage logic op with
        // GL_COPY writes the mixed colour.
        {kLayoutRgba8, 16, 0x11223344, 0, 3, ~0u, 0x11223344u},
        {kLayoutRgba8, 20, 0x11223344, 1, 3, ~0u, 0xFF0080FFu},
        {kLayoutRgba8, 24, 0x11223344, 0, 3, ~0u, 0x11223344u},
        {kLayoutRgba8, 24, 0x11223344, 0, 5, ~0u, 0x11223344u},
        // Masked forms keep the unwritten channels.
        {kLayoutRgba8, 1, 0x11223344, 1, 3, 0x0000FF00u, 0x11228044u},
        {kLayoutRgba8, 9, 0x11223344, 1, 6, 0x000000FFu, 0x112233BBu},
        {kLayoutBgra8, 5, 0x11223344, 1, 3, 0xFF000000u, 0xFF223344u},
    };
    for (const Case& c : cases) {
        ColorStageRig rig(c.layout, 4);
        rig.Color(1.0f, 0.5f, 0.0f, 1.0f);
        rig.context->fragments.coverage[1] = c.coverage;
        rig.context->fragmentPath.logicOp = c.logicOp;
        rig.context->fragmentPath.colorTargets[0].maskWord = c.mask;
        rig.Set<uint32_t>(0, 0xDEADBEEFu);
        rig.Set<uint32_t>(1, c.destination);
        rig.Run(c.layout, c.entry);
        EXPECT_EQ(rig.At<uint32_t>(1), c.expected) << c.layout << " entry " << c.entry;
        EXPECT_EQ(rig.At<uint32_t>(0), 0xDEADBEEFu);  // a pixel without fragment
    }
}

TEST(ColorStages, Rgb565AndFloatLayouts) {
    // 5-6-5: red 0.5 -> 16, green 0.5 -> 32; the masked form with 0xF800
    // keeps green and blue.
    ColorStageRig rig(kLayoutRgb565, 2);
    rig.Color(0.5f, 0.5f, 1.0f, 1.0f);
    rig.Run(kLayoutRgb565, 0);
    EXPECT_EQ(rig.At<uint16_t>(1), (16u << 11) | (32u << 5) | 31u);
    rig.Set<uint16_t>(1, 0x07FF);
    rig.context->fragmentPath.colorTargets[0].maskWord = 0xF800;
    rig.Run(kLayoutRgb565, 1);
    EXPECT_EQ(rig.At<uint16_t>(1), (16u << 11) | 0x07FFu);
    // GL_DST_ALPHA keeps the destination at full weight: destination alpha is 1.
    rig.context->fragmentPath.colorTargets[0].maskWord = ~0u;
    rig.context->fragmentPath.blend[0] = Codes(0, 6);
    rig.Set<uint16_t>(1, 0x1234);
    rig.Run(kLayoutRgb565, 4);
    EXPECT_EQ(rig.At<uint16_t>(1), 0x1234u);

    // RGBA32F stores unclamped, blended results too, and ignores the logic op.
    ColorStageRig f(kLayoutRgba32f, 16);
    f.Color(2.0f, -1.0f, 0.25f, 1.5f);
    f.context->fragmentPath.logicOp = 0;  // GL_CLEAR
    for (int entry : {0, 8, 12}) {
        f.Run(kLayoutRgba32f, entry);
        EXPECT_EQ(f.At<float>(4), 2.0f) << entry;
        EXPECT_EQ(f.At<float>(5), -1.0f);
        EXPECT_EQ(f.At<float>(6), 0.25f);
        EXPECT_EQ(f.At<float>(7), 1.5f);
    }
    f.context->fragmentPath.blend[0] = Codes(1, 1, 1);  // c - d
    for (int i = 4; i < 8; ++i) f.Set<float>(i, 1.0f);
    f.Run(kLayoutRgba32f, 4);
    EXPECT_EQ(f.At<float>(4), 1.0f);
    EXPECT_EQ(f.At<float>(5), -2.0f);
    // The masked float form writes the enabled channels only.
    f.context->fragmentPath.colorTargets[0].channelMask[1] = 0;
    f.Set<float>(5, 7.0f);
    f.Run(kLayoutRgba32f, 1);
    EXPECT_EQ(f.At<float>(4), 2.0f);
    EXPECT_EQ(f.At<float>(5), 7.0f);
}

TEST(ColorStages, EachDrawBufferWithItsOwnBlendAndLayout) {
    ColorStageRig rig(kLayoutRgba8, 4);
    FragmentPathState& f = rig.context->fragmentPath;
    std::vector<uint8_t> second(64, 0);
    f.colorTargetCount = 3;
    f.colorTargets[1] = f.colorTargets[0];
    f.colorTargets[1].pixels = second.data();
    f.colorTargets[1].blend = 0;  // blending off on this buffer: written unblended
    f.colorTargets[2] = f.colorTargets[0];
    f.colorTargets[2].pixels = nullptr;  // no mapped pixels: skipped
    f.blend[0] = Codes(0, 1);            // keeps the destination
    f.blend[1] = Codes(0, 1);
    rig.Set<uint32_t>(1, 0x11223344u);
    std::memset(second.data(), 0x55, 8);
    rig.Color(1.0f, 0.0f, 0.0f, 1.0f);
    rig.Run(kLayoutRgba8, 4);
    EXPECT_EQ(rig.At<uint32_t>(1), 0x11223344u);
    uint32_t v;
    std::memcpy(&v, second.data() + 4, 4);
    EXPECT_EQ(v, 0xFF0000FFu);
    // A buffer of another layout is left to that layout's stage.
    f.colorTargets[1].layout = kLayoutBgra8;
    std::memset(second.data(), 0x55, 8);
    rig.Run(kLayoutRgba8, 0);
    std::memcpy(&v, second.data() + 4, 4);
    EXPECT_EQ(v, 0x55555555u);
    rig.Run(kLayoutBgra8, 0);
    std::memcpy(&v, second.data() + 4, 4);
    EXPECT_EQ(v, 0xFFFF0000u);
    // A 5-6-5 buffer beside the installed RGBA8 set packs with its own
    // scales: red and green 0.5 give 16 and 32.
    f.colorLayout = kLayoutRgba8;
    f.colorTargets[1] = WordTarget(second.data(), 4, 2, kLayoutRgb565, 0, 0xFFFFFFFFu);
    rig.Color(0.5f, 0.5f, 0.0f, 1.0f);
    rig.Run(kLayoutRgb565, 0);
    uint16_t h;
    std::memcpy(&h, second.data() + 2, 2);
    EXPECT_EQ(h, 16u << 11 | 32u << 5);
}

// One fragment over 1 x 1 depth and stencil buffers of a depth set.
struct DepthRig {
    TestPixelContext context;
    uint8_t depth[8] = {};
    uint8_t stencil[4] = {};
    DepthRig(int representation) {
        FragmentPathState& f = context->fragmentPath;
        if (representation == kDepthInteger16) InstallDepthSpanSet(context.get(), 16);
        if (representation == kDepth24) InstallDepth24SpanSet(context.get(), 24);
        if (representation == kDepthFloat32) InstallDepth32fSpanSet(context.get());
        const int bytes = representation == kDepthInteger16 ? 2 : 4;
        f.depthTarget = DepthStencilTarget{depth, bytes, bytes, 0};
        f.stencilTarget = DepthStencilTarget{stencil, 1, 1, 0};
        f.depthFar = 1.0;
        f.stencilMax = 255;
        f.stencil = StencilFace{0xFF, 7, 0, 0xFF, 1, 1, 1};
        f.channelScales[3] = 255.0f;
        FragmentBatch& b = context->fragments;
        b.links[0] = 1;
        b.links[1] = 0;
    }
    // Runs the stage of the index with fragment depth z (buffer units);
    // true when the fragment survives.
    bool Run(int representation, int index, float z) {
        context->fragments.depth[1] = z;
        context->fragments.links[0] = 1;
        context->fragments.links[1] = 0;
        DepthStageTables[representation][index](context.get(), 0);
        return context->fragments.links[0] == 1;
    }
};

TEST(DepthStages, IntegerRoundingAndDepthClamp) {
    DepthRig rig(kDepthInteger16);
    FragmentPathState& f = rig.context->fragmentPath;
    EXPECT_EQ(f.depthScale, 65535.0f);
    EXPECT_EQ(f.depthMax, 65535.0f);
    f.depthFunction = 7;  // GL_ALWAYS with writes
    struct {
        float z;
        uint16_t stored;
    } const cases[] = {{1.5f, 2}, {2.5f, 2}, {3.5f, 4}, {-5.0f, 0}, {1e9f, 65535}, {NAN, 65535}};
    for (const auto& c : cases) {
        EXPECT_TRUE(rig.Run(kDepthInteger16, 3, c.z));
        uint16_t v;
        std::memcpy(&v, rig.depth, 2);
        EXPECT_EQ(v, c.stored) << c.z;
    }
    f.depthClamp = 1;
    f.depthNear = 0.8;
    f.depthFar = 0.2;
    for (const auto& c : {std::pair<float, uint16_t>{0.0f, 13107}, {65535.0f, 52428}}) {
        rig.Run(kDepthInteger16, 3, c.first);
        uint16_t v;
        std::memcpy(&v, rig.depth, 2);
        EXPECT_EQ(v, c.second);
    }
    // GL_NEVER drops every fragment; GL_LESS compares with the stored value.
    f.depthFunction = 0;
    EXPECT_FALSE(rig.Run(kDepthInteger16, 2, 100.0f));
    f.depthClamp = 0;
    f.depthFunction = 1;
    EXPECT_TRUE(rig.Run(kDepthInteger16, 2, 52427.0f));
    EXPECT_FALSE(rig.Run(kDepthInteger16, 2, 52428.0f));
}

TEST(DepthStages, Depth24WordsAndFloatDepth) {
    DepthRig rig(kDepth24);
    FragmentPathState& f = rig.context->fragmentPath;
    EXPECT_EQ(f.depthScale, 16777215.0f);
    f.depthFunction = 1;  // GL_LESS
    const uint32_t high = 0x01000000u;
    std::memcpy(rig.depth, &high, 4);
    // A word with bits 24-31 set is greater than every depth; writing clears them.
    EXPECT_TRUE(rig.Run(kDepth24, 3, 16777215.0f));
    uint32_t w;
    std::memcpy(&w, rig.depth, 4);
    EXPECT_EQ(w, 0x00FFFFFFu);
    // Where the word holds stencil in its top byte, only bits 0-23 count and change.
    f.depthTarget.stencilInWord = 1;
    const uint32_t packed = 0xAB000010u;
    std::memcpy(rig.depth, &packed, 4);
    EXPECT_TRUE(rig.Run(kDepth24, 3, 15.0f));
    std::memcpy(&w, rig.depth, 4);
    EXPECT_EQ(w, 0xAB00000Fu);
    EXPECT_FALSE(rig.Run(kDepth24, 3, 15.0f));

    DepthRig fl(kDepthFloat32);
    FragmentPathState& g = fl.context->fragmentPath;
    g.depthFunction = 7;
    EXPECT_TRUE(fl.Run(kDepthFloat32, 3, NAN));  // tested and written as the upper bound
    float z;
    std::memcpy(&z, fl.depth, 4);
    EXPECT_EQ(z, 1.0f);
    const float nan = NAN;
    std::memcpy(fl.depth, &nan, 4);
    for (int function = 0; function < 8; ++function) {
        g.depthFunction = function;
        EXPECT_EQ(fl.Run(kDepthFloat32, 2, 0.5f), function == 5 || function == 7) << function;
    }
}

TEST(DepthStages, StencilOperations) {
    // (code, s, write mask, maximum) -> new value; reference 0x5A.
    struct {
        int code;
        uint8_t s;
        uint32_t wm, max;
        uint8_t expected;
    } const cases[] = {
        {0, 0xF3, 0x0F, 255, 0xF0}, {1, 0xF3, 0xFF, 255, 0xF3}, {2, 0xF3, 0x0F, 255, 0xFA},
        {3, 0xFF, 0xFF, 255, 0xFF}, {3, 0x0F, 0xFF, 255, 0x10}, {3, 0x0F, 0xFF, 15, 0x0F},
        {4, 0x00, 0xFF, 255, 0x00}, {4, 0x10, 0xFF, 255, 0x0F}, {5, 0xF3, 0x0F, 255, 0xFC},
        {6, 0xFF, 0xFF, 255, 0x00}, {7, 0x00, 0xFF, 255, 0xFF}, {7, 0x00, 0x0F, 255, 0x0F},
        {2, 0x33, 0x00, 255, 0x33}, {6, 0x33, 0x00, 255, 0x33},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplyStencilOperation(c.code, c.s, 0x5A, c.wm, c.max), c.expected)
            << c.code << " " << int(c.s);
}

TEST(DepthStages, StencilDepthAlphaOutcomes) {
    DepthRig rig(kDepth24);
    FragmentPathState& f = rig.context->fragmentPath;
    // Stencil passes (GL_ALWAYS), depth fails (GL_NEVER): the depth-fail
    // operation (GL_INCR) runs, the depth is not written, the fragment drops.
    f.stencil = StencilFace{0xFF, 7, 3, 0xFF, 0, 3, 2};
    f.depthFunction = 0;
    rig.stencil[0] = 7;
    EXPECT_FALSE(rig.Run(kDepth24, 7, 5.0f));
    EXPECT_EQ(rig.stencil[0], 8);
    uint32_t w;
    std::memcpy(&w, rig.depth, 4);
    EXPECT_EQ(w, 0u);
    // Depth passes: GL_REPLACE with a reference above the maximum acts as the maximum.
    f.depthFunction = 7;
    f.stencil.reference = 300;
    f.stencilMax = 15;
    EXPECT_TRUE(rig.Run(kDepth24, 7, 5.0f));
    EXPECT_EQ(rig.stencil[0], (8 & ~15) | 15);
    // Stencil fails (GL_LESS with ref 15 < 15 false): GL_ZERO on the fail path.
    f.stencil.function = 1;
    EXPECT_FALSE(rig.Run(kDepth24, 6, 5.0f));
    EXPECT_EQ(rig.stencil[0], 0);
    // Alpha: reference 0.5 is 128; 1.5 acts as 1.0 and -0.5 as 0.
    rig.stencil[0] = 9;
    f.alphaFunction = 6;  // GL_GEQUAL
    f.alphaReference = 0.5f;
    rig.context->fragments.color[1][3] = 127.0f / 255.0f;
    EXPECT_FALSE(rig.Run(kDepth24, 12, 0.0f));
    EXPECT_EQ(rig.stencil[0], 9);  // a failed alpha test changes no buffer
    rig.context->fragments.color[1][3] = 128.0f / 255.0f;
    EXPECT_TRUE(rig.Run(kDepth24, 8, 0.0f));
    f.alphaReference = 1.5f;
    EXPECT_FALSE(rig.Run(kDepth24, 8, 0.0f));
    f.alphaReference = -0.5f;
    f.alphaFunction = 2;  // GL_EQUAL: alpha 0 only
    rig.context->fragments.color[1][3] = 0.0f;
    EXPECT_TRUE(rig.Run(kDepth24, 8, 0.0f));
    // With the float colour set's scale 1.0, 0.4 and 0.3 are both 0.
    f.channelScales[3] = 1.0f;
    f.alphaFunction = 4;  // GL_GREATER
    f.alphaReference = 0.3f;
    rig.context->fragments.color[1][3] = 0.4f;
    EXPECT_FALSE(rig.Run(kDepth24, 8, 0.0f));
}

TEST(DepthStages, TablesHoldTheElevenIndices) {
    for (int r = 0; r < kDepthRepresentationCount; ++r)
        for (int index = 0; index < 16; ++index) {
            const bool used = index != 0 && index != 1 && index != 5 && index != 9 && index != 13;
            EXPECT_EQ(DepthStageTables[r][index] != nullptr, used) << r << " " << index;
        }
    // The empty chain stays empty.
    DepthRig rig(kDepthInteger16);
    rig.context->fragments.links[0] = 0;
    DepthStageTables[kDepthInteger16][15](rig.context.get(), 0);
    EXPECT_EQ(rig.context->fragments.links[0], 0);
}

TEST(SpanSets, ChoiceByVisualAndAttachment) {
    TestPixelContext context;
    FragmentPathState& f = context->fragmentPath;
    struct Case {
        SpanSetChoice choice;
        int layout;
        float depthScale;
    } const cases[] = {
        {{false, false, kNoToken, 16, 16, 16}, kLayoutRgb565, 65535.0f},
        {{false, false, kNoToken, 16, 32, 24}, kLayoutBgra8, 16777215.0f},
        {{false, false, kNoToken, 0, 32, 32}, kLayoutRgba8, 1.0f},
        {{false, false, kNoToken, 0, 24, 0}, kLayoutRgba8, 0.0f},
        {{true, false, 338, 16, 32, 24}, kLayoutRgba32f, 16777215.0f},
        {{true, false, 309, 0, 32, 24}, kLayoutRgb565, 16777215.0f},
        {{true, false, 317, 16, 32, 24}, kLayoutBgra8, 16777215.0f},
        {{true, false, kNoToken, 0, 32, 24}, kLayoutRgba8, 16777215.0f},
    };
    for (const Case& c : cases) {
        SelectSpanSetsFor(context.get(), c.choice);
        EXPECT_EQ(f.colorLayout, c.layout);
        EXPECT_EQ(f.depthScale, c.depthScale);
        EXPECT_EQ(f.depthMax, c.depthScale);
    }
    EXPECT_EQ(f.channelScales[0], 255.0f);
    // A user framebuffer drawing to GL_NONE keeps the previous colour set.
    SelectSpanSetsFor(context.get(), {true, false, 338, 0, 32, 24});
    SelectSpanSetsFor(context.get(), {true, true, kNoToken, 0, 32, 24});
    EXPECT_EQ(f.colorLayout, kLayoutRgba32f);
    EXPECT_EQ(f.channelScales[0], 1.0f);
    EXPECT_EQ(f.accumulationOperations[0], nullptr);
}

TEST(Accumulation, ChannelCodes) {
    EXPECT_EQ(AccumulationEncode(1.0f), 32767);
    EXPECT_EQ(AccumulationEncode(-1.0f), -32768);
    EXPECT_EQ(AccumulationEncode(0.0f), 0);
    EXPECT_EQ(AccumulationEncode(128.0f / 255.0f), 16448);
    for (int n = -32768; n <= 32767; ++n) {
        const auto code = static_cast<int16_t>(n);
        ASSERT_EQ(AccumulationDecode(code), static_cast<float>(std::max(n * (1.0 / 32767.0), -1.0)))
            << n;
        // E and D are inverses for n >= 0; below 0 (but for -32768) E(D(n)) is n - 1.
        ASSERT_EQ(AccumulationEncode(AccumulationDecode(code)), n >= 0 || n == -32768 ? n : n - 1)
            << n;
    }
    EXPECT_EQ(kAccumulationDither[0], -0.46875f);
    EXPECT_EQ(kAccumulationDither[5], -0.21875f);
    EXPECT_EQ(kAccumulationDither[15], -0.15625f);
}

TEST(Accumulation, OperationsOnRgba8) {
    TestPixelContext context;
    InstallRgba8SpanSet(context.get());
    FragmentPathState& f = context->fragmentPath;
    std::vector<int16_t> accum(4 * 2, 0);
    uint32_t color[2] = {0xFF0000FFu, 0x00000080u};
    AccumulationTargets& t = f.accumulation;
    t.accumulation = reinterpret_cast<uint8_t*>(accum.data());
    t.accumulationPitch = 16;
    t.accumulationBytesPerPixel = 8;
    t.read = reinterpret_cast<uint8_t*>(color);
    t.readPitch = 8;
    t.readBytesPerPixel = 4;
    t.framebufferHeight = 1;
    t.anyChannelWritten = 1;
    f.colorTargetCount = 1;
    f.colorTargets[0] = WordTarget(color, 8, 4, kLayoutRgba8, 0, ~0u);
    f.accumulationOperations[kAccumLoad](context.get(), 0, 0, 2, 1, 1.0f);
    EXPECT_EQ(std::vector<int16_t>(accum.begin(), accum.end()),
              (std::vector<int16_t>{32767, 0, 0, 32767, 16448, 0, 0, 0}));
    color[0] = color[1] = 0;
    f.accumulationOperations[kAccumReturn](context.get(), 0, 0, 2, 1, 1.0f);
    EXPECT_EQ(color[0], 0xFF0000FFu);
    EXPECT_EQ(color[1], 0x00000080u);
    // GL_ADD 0 leaves the buffer; GL_ADD 1 wraps 32767 to -2.
    f.accumulationOperations[kAccumAdd](context.get(), 0, 0, 2, 1, 0.0f);
    EXPECT_EQ(accum[0], 32767);
    f.accumulationOperations[kAccumAdd](context.get(), 0, 0, 2, 1, 1.0f);
    EXPECT_EQ(accum[0], -2);
    EXPECT_EQ(accum[1], 32767);
    // GL_MULT 1 lowers a negative channel by one; GL_RETURN writes 0 for it
    // and the maximum for 32767 x 2.
    f.accumulationOperations[kAccumMultiply](context.get(), 0, 0, 2, 1, 1.0f);
    EXPECT_EQ(accum[0], -3);
    EXPECT_EQ(accum[1], 32767);
    f.accumulationOperations[kAccumReturn](context.get(), 0, 0, 1, 1, 2.0f);
    EXPECT_EQ(color[0] & 0xFFFFu, 0xFF00u);
    // GL_ACCUM adds the read buffer's codes.
    std::fill(accum.begin(), accum.end(), 0);
    color[0] = 0x000000FFu;
    f.accumulationOperations[kAccumAccumulate](context.get(), 0, 0, 1, 1, 0.5f);
    f.accumulationOperations[kAccumAccumulate](context.get(), 0, 0, 1, 1, 0.5f);
    EXPECT_EQ(accum[0], 2 * AccumulationEncode(0.5f));
}

TEST(Accumulation, DitheredRgb565Return) {
    TestPixelContext context;
    InstallRgb565SpanSet(context.get());
    FragmentPathState& f = context->fragmentPath;
    // Red 15.49 of 31: the dither offsets of the 4 x 4 pattern decide 15 or 16.
    const float value = 15.49f / 31.0f;
    std::vector<int16_t> accum(4 * 16, 0);
    for (int i = 0; i < 16; ++i) accum[i * 4] = 32767;
    std::vector<uint16_t> color(16, 0);
    AccumulationTargets& t = f.accumulation;
    t.accumulation = reinterpret_cast<uint8_t*>(accum.data());
    t.accumulationPitch = 32;
    t.accumulationBytesPerPixel = 8;
    t.framebufferHeight = 4;
    t.anyChannelWritten = 1;
    t.dither = 1;
    f.colorTargetCount = 1;
    f.colorTargets[0] = WordTarget(color.data(), 8, 2, kLayoutRgb565, 0, 0xFFFFFFFFu);
    f.accumulationOperations[kAccumReturn](context.get(), 0, 0, 4, 4, value);
    for (int row = 0; row < 4; ++row)
        for (int x = 0; x < 4; ++x) {
            const float u = static_cast<float>(1.0 * static_cast<double>(value * 31.0f)) +
                            kAccumulationDither[((4 - row) & 3) * 4 + x];
            EXPECT_EQ(color[row * 4 + x] >> 11, u < 15.5f ? 15u : 16u) << row << " " << x;
        }
}

}  // namespace
