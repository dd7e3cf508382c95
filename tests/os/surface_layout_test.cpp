#include "os/surface_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "os/hardware_info.h"
#include "os/surface_layout_functions.h"
#include "os/surface_layout_limits.h"
#include "tests/os/hardware_test_support.h"

namespace {

constexpr uint64_t F(int bit) {
    return SurfaceFlag(bit);
}
constexpr uint64_t kLinear = F(14);
constexpr uint64_t kX = F(23);
constexpr uint64_t kY = F(24);
constexpr int kFormat32 = 8;  // 32 bits per element
constexpr int kFormat64 = 14;
constexpr int kFormat8 = 3;

struct LayoutDeleter {
    void operator()(SurfaceLayout* l) const { DestroySurfaceLayout(l); }
};
using LayoutPtr = std::unique_ptr<SurfaceLayout, LayoutDeleter>;

SurfaceLayoutParams Params(uint32_t type, int format, uint32_t w, uint32_t h, uint64_t flagsB,
                           uint64_t flagsA = F(17)) {
    SurfaceLayoutParams p{};
    p.resourceType = type;
    p.format = format;
    p.flagsA = flagsA;
    p.flagsB = flagsB;
    p.width = w;
    p.height = h;
    return p;
}

LayoutPtr Create(const SurfaceLayoutParams& p) {
    return LayoutPtr(CreateSurfaceLayout(&p));
}

uint32_t OffsetOf(const SurfaceLayout* l, uint32_t level, uint32_t array = 0, uint32_t face = 7,
                  uint32_t z = 0) {
    SubresourceOffsetRequest r{};
    r.mode = 2;
    r.mipLevel = level;
    r.arrayIndex = array;
    r.cubeFace = face;
    r.depthSlice = z;
    EXPECT_EQ(SurfaceLayout::GetSubresourceOffset(l, &r), 0);
    return r.byteOffset;
}

TEST(SurfaceLayout, RefusedRequests) {
    PublishHardware(9);
    std::vector<SurfaceLayoutParams> refused = {
        Params(2, 0, 16, 16, kY),
        Params(2, 361, 16, 16, kY),
        Params(0, kFormat32, 16, 16, kY),
        Params(7, kFormat32, 16, 16, kY),
        Params(28, kFormat32, 16, 16, kY),
        Params(29, kFormat32, 16, 16, kY),
        Params(31, kFormat32, 16, 16, kY),
        Params(2, kFormat32, 16, 16, F(21) | kY),
        Params(2, kFormat32, 16, 16, 0),
        Params(2, 89, 16, 16, kLinear),          // 1 bit per element
        Params(2, kFormat32, 16, 16, kY, 0),     // no limits record: all-zero limits
        Params(2, kFormat32, 16, 16, kX, F(3)),  // depth surfaces are never X-tiled
        Params(2, kFormat32, 0, 16, kY),
        Params(4, kFormat32, 16, 8, kY),
        Params(6, kFormat32, 16, 2, kLinear),
        Params(2, kFormat32, 16, 16, kY, F(4) | F(14)),
        Params(8, kFormat32, 16, 16, kY, 0),
        Params(2, kFormat32, 16, 16, kY, F(17) | F(11)),
        Params(2, kFormat32, 4096, 16, kY),  // wider than record 4 allows
    };
    refused.back().width = 16385;
    for (const SurfaceLayoutParams& p : refused) {
        EXPECT_EQ(Create(p), nullptr) << "type " << p.resourceType << " format " << p.format;
    }
    EXPECT_EQ(CreateSurfaceLayout(nullptr), nullptr);
    SurfaceLayoutParams render = Params(2, 110, 16, 16, kY, F(17) | F(15));
    EXPECT_EQ(Create(render), nullptr);  // format 110 is not available on family 9
    PublishHardware(10);
    EXPECT_NE(Create(render), nullptr);
}

TEST(SurfaceLayout, CopiesParametersAndDefaultsSampleCount) {
    PublishHardware(11);
    SurfaceLayoutParams p = Params(2, kFormat32, 64, 32, kY);
    p.carriedWord1 = 11;
    p.carriedWord2 = 22;
    p.carriedWord3 = 33;
    p.cacheUsage = 47;
    LayoutPtr l = Create(p);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->validity, 1u);
    EXPECT_EQ(SurfaceLayout::GetSampleCount(l.get()), 1u);
    EXPECT_EQ(l->desc.carriedWord1 + l->desc.carriedWord2 + l->desc.carriedWord3, 66u);
    EXPECT_EQ(l->desc.cacheUsage, 47u);
    EXPECT_EQ(SurfaceLayout::GetBitsPerElement(l.get()), 32u);
    EXPECT_EQ(SurfaceLayout::GetArraySize(l.get()), 0u);
    EXPECT_EQ(l->desc.arrayPitchBytes, 0u);  // array size 0 is one slice
    EXPECT_TRUE(l->desc.B(11));
}

TEST(SurfaceLayout, BaseAlignment) {
    struct Case {
        uint32_t requested;
        uint32_t limits;
        uint32_t result;
        bool ok;
    } cases[] = {
        {8192, 4096, 8192, true}, {12288, 8192, 100663296, true}, {0, 4096, 4096, true},
        {4096, 8192, 8192, true}, {0x30000, 0x40000, 0, false},
    };
    for (const Case& c : cases) {
        SurfaceDescription d{};
        d.baseAlignment = c.requested;
        SurfaceLimits L{};
        L.baseAlignment = c.limits;
        EXPECT_EQ(ComputeBaseAlignment(d, L), c.ok);
        if (c.ok) {
            EXPECT_EQ(d.baseAlignment, c.result);
        }
    }
}

TEST(SurfaceLayout, SizeLimitAndTypeSixExtraPage) {
    PublishHardware(9);
    // Type 11 uses limits record 22: pitch and height are free.
    SurfaceLayoutParams big = Params(11, kFormat8, 65536, 32768, kLinear, 0);
    LayoutPtr l = Create(big);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->desc.size, 1u << 31);
    big.height = 32769;
    EXPECT_EQ(Create(big), nullptr);

    struct Case {
        int family;
        TableBits workarounds;
        uint64_t flagsB;
        uint64_t flagsA;
        uint32_t size;
    } cases[] = {
        {9, {}, kLinear, F(17), 4096},
        {9, {{104, 6}}, kLinear, F(17), 8192},
        {10, {{104, 6}}, kLinear, F(17), 8192},
        {11, {{104, 6}}, kLinear, F(17), 12288},
        {12, {{104, 6}}, kLinear, F(17), 12288},
        {9, {{104, 6}}, kLinear | F(35), F(17), 4096},
        {9, {{104, 6}}, kLinear, F(17) | F(5), 4096},
    };
    for (const Case& c : cases) {
        PublishHardware(c.family, {}, c.workarounds);
        LayoutPtr row = Create(Params(6, kFormat8, 100, 1, c.flagsB, c.flagsA));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->desc.size, c.size) << "family " << c.family;
        EXPECT_EQ(row->desc.pitch, 128u);
    }
}

TEST(SurfaceLayout, SpecialSurfaces) {
    // Stencil-style surfaces: Y tiling on families 9 and 10, stencil mode on 11.
    for (int family : {9, 10, 11, 12}) {
        PublishHardware(family);
        LayoutPtr s = Create(Params(2, kFormat8, 64, 64, kLinear, F(23)));
        ASSERT_NE(s, nullptr) << family;
        EXPECT_EQ(SurfaceLayout::GetTilingMode(s.get()), family >= 11 ? 2u : 1u);
        EXPECT_EQ(s->desc.tilingResult, family >= 11 ? kTilingResultStencil : kTilingResultY);
    }
    // One-sample control surface on family 9.
    PublishHardware(9);
    LayoutPtr c = Create(Params(2, kFormat64, 100, 100, kY, F(1)));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->desc.width, 32u);
    EXPECT_EQ(c->desc.height, 4u);
    EXPECT_EQ(c->desc.bitsPerElement, 8u);
    EXPECT_EQ(c->desc.format, 106);
    EXPECT_EQ(SurfaceLayout::GetTilingMode(c.get()), 1u);
    LayoutPtr cx = Create(Params(2, kFormat64, 100, 100, kX, F(1)));
    ASSERT_NE(cx, nullptr);
    EXPECT_EQ(cx->desc.width, 16u);  // 800 bytes to 1024, / 64
    EXPECT_EQ(cx->desc.height, 8u);  // 100 to 128, / 16
    PublishHardware(9, {}, {{128, 5}});
    LayoutPtr c2 = Create(Params(2, kFormat64, 100, 100, kY, F(1)));
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(c2->desc.width, 32u);  // 800 to 1024 (512 x 2), / 32
    EXPECT_EQ(Create(Params(2, kFormat8, 100, 100, kY, F(1))), nullptr);  // 8 bits per element
    PublishHardware(12);
    EXPECT_EQ(Create(Params(2, kFormat64, 100, 100, kX, F(1))), nullptr);
    PublishHardware(11);
    LayoutPtr c11 = Create(Params(2, kFormat32, 128, 64, kY, F(1)));
    ASSERT_NE(c11, nullptr);
    EXPECT_TRUE(c11->desc.A(33));
    EXPECT_EQ(c11->desc.horizontalAlignment, 256u);  // the control-surface pair
    // Depth-auxiliary surface on family 10.
    PublishHardware(10);
    LayoutPtr aux = Create(Params(2, kFormat32, 100, 60, kLinear, F(3) | F(6)));
    ASSERT_NE(aux, nullptr);
    EXPECT_EQ(aux->desc.format, 330);
    EXPECT_EQ(aux->desc.bitsPerElement, 8u);
    EXPECT_EQ(aux->desc.width, 112u);
    EXPECT_EQ(aux->desc.height, 96u);
    EXPECT_EQ(aux->desc.resourceType, 2u);
    EXPECT_EQ(SurfaceLayout::GetTilingMode(aux.get()), 1u);
}

TEST(SurfaceLayout, SampleRules) {
    struct Case {
        int family;
        uint32_t samples;
        int format;
        uint64_t flagsA;
        bool ok;
    } cases[] = {
        {9, 8, kFormat32, F(3), true},   {9, 4, kFormat32, F(3), true},
        {9, 2, kFormat32, F(3), false},  {10, 2, kFormat32, F(3), false},
        {11, 2, kFormat32, F(3), true},  {11, 16, kFormat32, F(3), true},
        {9, 16, kFormat32, F(3), false}, {9, 8, kFormat64, F(3), true},
        {9, 8, 212, F(3), false},        {12, 16, 212, F(3), true},  // 128-bit elements
        {9, 4, kFormat32, 0, false},     {9, 4, 36, F(3), false},    // compressed
        {11, 3, kFormat32, F(3), false},
    };
    for (const Case& c : cases) {
        PublishHardware(c.family);
        SurfaceLayoutParams p = Params(2, c.format, 64, 64, kY, c.flagsA | F(29));
        p.sampleCount = c.samples;
        EXPECT_EQ(Create(p) != nullptr, c.ok)
            << "family " << c.family << " samples " << c.samples << " format " << c.format;
    }
}

TEST(SurfaceLayout, LimitsMergeAndSelection) {
    SurfaceLimits acc{};
    acc.minDepth = kLimitsUnset;
    SurfaceLimits a{};
    a.maxPitch = 1000;
    a.maxWidth = 500;
    a.minPitch = 8;
    a.maxArraySize = 4;
    SurfaceLimits b{};
    b.maxPitch = 10;
    b.maxWidth = 100;
    b.minPitch = 64;
    b.maxArraySize = 99;
    b.powerOfTwoPitch = 1;
    MergeSurfaceLimits(&acc, a);
    MergeSurfaceLimits(&acc, b);
    EXPECT_EQ(acc.maxPitch, 1000u);
    EXPECT_EQ(acc.maxArraySize, 4u);
    EXPECT_EQ(acc.maxWidth, 100u);
    EXPECT_EQ(acc.minPitch, 64u);
    EXPECT_EQ(acc.powerOfTwoPitch, 1);

    PublishHardware(9, {}, {{112, 0}, {102, 0}});
    SurfaceDescription d{};
    d.resourceType = 31;
    SurfaceLimits out;
    GetSurfaceLimits(d, &out);
    EXPECT_EQ(out.minDepth, 0u);
    EXPECT_EQ(out.maxWidth, 0u);  // all zero
    d.resourceType = 9;
    d.flagsB = F(33);
    GetSurfaceLimits(d, &out);
    EXPECT_EQ(out.baseAlignment, 1u << 18);  // record 17, already a multiple of 32 KiB
    d.resourceType = 19;
    GetSurfaceLimits(d, &out);
    EXPECT_EQ(out.baseAlignment, 32768u);
    d.flagsB = F(32);
    GetSurfaceLimits(d, &out);
    EXPECT_EQ(out.baseAlignment, 524288u);
    d.resourceType = 16;
    d.flagsB = kY;
    GetSurfaceLimits(d, &out);
    EXPECT_EQ(out.minDepth, kLimitsUnset);  // left unset with a tiling flag
    d.resourceType = 2;
    d.flagsA = F(14);
    d.format = 236;
    d.width = 640;
    GetSurfaceLimits(d, &out);
    EXPECT_EQ(out.linearPitchAlignment, 64u);
    GetDescriptionLimits(d, &out);  // the width is not seen here
    EXPECT_EQ(out.linearPitchAlignment, 512u);
}

TEST(SurfaceLayout, AlignLevelArithmetic) {
    EXPECT_EQ(AlignLevelWidth(0, 4, 2), 4u);
    EXPECT_EQ(AlignLevelWidth(3, 4, 4), 8u);
    EXPECT_EQ(AlignLevelWidth(3, 4, 8), 16u);
    EXPECT_EQ(AlignLevelWidth(10, 6, 1), 12u);  // not a power of two: division
    EXPECT_EQ(AlignLevelHeight(5, 4, 16), 24u);
    EXPECT_EQ(AlignLevelHeight(5, 4, 2), 8u);
    EXPECT_EQ(AlignLevelHeight(6, 4, 4), 12u);
}

// Pitch, size, array pitch and level offsets of finished layouts.
TEST(SurfaceLayout, Layouts) {
    struct Case {
        const char* name;
        int family;
        SurfaceLayoutParams params;
        uint32_t pitch;
        uint32_t size;
        uint32_t arrayPitch;
        std::vector<uint32_t> offsets;  // offset words from word 1 (word 0 for 3D on 9-11)
    };
    auto with = [](SurfaceLayoutParams p, uint32_t top, uint32_t array, uint32_t depth = 1) {
        p.highestMipLevel = top;
        p.arraySize = array;
        p.depth = depth;
        return p;
    };
    const Case cases[] = {
        {"2D single slice mips",
         9,
         with(Params(2, kFormat32, 64, 64, kLinear), 2, 1),
         256,
         24576,
         0,
         {0, 16384, 16512}},
        {"2D array mips Y",
         9,
         with(Params(2, kFormat32, 64, 64, kY), 2, 4),
         256,
         147456,
         36864,
         {0, 16384, 16512}},
        {"2D array mips Y",
         10,
         with(Params(2, kFormat32, 64, 64, kY), 2, 4),
         256,
         147456,
         36864,
         {0, 16384, 16512}},
        {"2D array compact",
         9,
         with(Params(2, kFormat32, 64, 64, kY), 0, 4),
         256,
         65536,
         16384,
         {0}},
        {"2D array mips Y",
         11,
         with(Params(2, kFormat32, 64, 64, kY), 2, 4),
         256,
         294912,
         73728,
         {0, 16384, 16512}},
        {"2D array mips Y",
         12,
         with(Params(2, kFormat32, 64, 64, kY), 2, 4),
         256,
         294912,
         73728,
         {0, 16384, 16512}},
        {"cube", 9, with(Params(4, kFormat32, 64, 64, kY), 0, 1), 256, 98304, 16384, {0}},
        {"cube array", 11, with(Params(4, kFormat32, 64, 64, kY), 0, 3), 256, 294912, 16384, {0}},
        {"1D mips",
         12,
         with(Params(1, kFormat32, 256, 1, kLinear), 2, 1),
         0,
         4096,
         0,
         {0, 1024, 1536}},
        {"1D array mips",
         12,
         with(Params(1, kFormat32, 256, 1, kLinear), 2, 3),
         0,
         8192,
         2304,
         {0, 1024, 1536}},
        {"3D mips Y",
         10,
         with(Params(3, kFormat32, 64, 64, kY), 3, 1, 8),
         256,
         155648,
         16384,
         {0, 131072, 147456, 151552}},
        {"3D Y", 12, with(Params(3, kFormat32, 64, 64, kY), 0, 1, 8), 256, 131072, 16384, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " family " << c.family);
        PublishHardware(c.family);
        LayoutPtr l = Create(c.params);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->desc.pitch, c.pitch);
        EXPECT_EQ(l->desc.size, c.size);
        EXPECT_EQ(l->desc.arrayPitchBytes, c.arrayPitch);
        const bool volumeWords = c.params.resourceType == 3 && c.family < 12;
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            EXPECT_EQ(l->desc.offsets[volumeWords ? i : i + 1], c.offsets[i]) << "level " << i;
        }
    }
}

TEST(SurfaceLayout, CompactSpacingFlag) {
    PublishHardware(9);
    LayoutPtr compact = Create(Params(2, kFormat32, 64, 64, kY));
    LayoutPtr array = [] {
        SurfaceLayoutParams p = Params(2, kFormat32, 64, 64, kY);
        p.arraySize = 2;
        return Create(p);
    }();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(SurfaceLayout::GetSurfaceStateFlag(array.get()), 1u);
    EXPECT_EQ(SurfaceLayout::GetSurfaceStateFlag(compact.get()), 0u);
    EXPECT_EQ(SurfaceLayout::GetSurfaceStateFlag(nullptr), 1u);
}

TEST(SurfaceLayout, SubresourceOffsetsAndTiles) {
    PublishHardware(9);
    SurfaceLayoutParams p = Params(2, kFormat32, 64, 64, kY);
    p.highestMipLevel = 2;
    p.arraySize = 4;
    LayoutPtr l = Create(p);
    ASSERT_NE(l, nullptr);
    SubresourceOffsetRequest r{};
    r.mode = 3;
    r.mipLevel = 2;
    r.arrayIndex = 1;
    r.cubeFace = 7;
    ASSERT_EQ(SurfaceLayout::GetSubresourceOffset(l.get(), &r), 0);
    EXPECT_EQ(r.byteOffset, 53376u);
    EXPECT_EQ(r.pitch, 256u);
    EXPECT_EQ(r.tileAlignedOffset, 53248u);
    EXPECT_EQ(r.tileX, 0u);
    EXPECT_EQ(r.tileY, 16u);
    EXPECT_EQ(r.mode, 3);

    SubresourceOffsetRequest none{};
    none.mipLevel = 1;
    SubresourceOffsetRequest before = none;
    EXPECT_EQ(SurfaceLayout::GetSubresourceOffset(l.get(), &none), 0);
    EXPECT_EQ(std::memcmp(&none, &before, sizeof(none)), 0);

    SubresourceOffsetRequest bad{};
    bad.plane = 4;
    EXPECT_EQ(SurfaceLayout::GetSubresourceOffset(l.get(), &bad), 1);
    bad.plane = 0;
    bad.mipLevel = 15;
    EXPECT_EQ(SurfaceLayout::GetSubresourceOffset(l.get(), &bad), 1);
    EXPECT_EQ(SurfaceLayout::GetSubresourceOffset(nullptr, &r), 1);
    EXPECT_EQ(SurfaceLayout::GetSubresourceOffset(l.get(), nullptr), 1);

    // Tile positions of one byte offset in a Y-tiled and a linear layout.
    struct TileCase {
        TileDescriptor tile;
        uint32_t aligned, x, y;
    } tiles[] = {
        {{128, 32, 4096, 1u << 18}, 73728, 112, 8},
        {{0, 0, 0, 0}, 70000, 0, 0},
    };
    for (const TileCase& t : tiles) {
        SurfaceLayout hand{};
        hand.desc.resourceType = 2;
        hand.desc.pitch = 512;
        hand.desc.offsets[1] = 70000;
        hand.desc.tile = t.tile;
        SubresourceOffsetRequest q{};
        q.mode = 1;
        ASSERT_EQ(SurfaceLayout::GetSubresourceOffset(&hand, &q), 0);
        EXPECT_EQ(q.tileAlignedOffset, t.aligned);
        EXPECT_EQ(q.tileX, t.x);
        EXPECT_EQ(q.tileY, t.y);
    }
}

TEST(SurfaceLayout, CubeVolumeAndPlanarAddressing) {
    PublishHardware(11);
    SurfaceLayoutParams cube = Params(4, kFormat32, 64, 64, kY);
    cube.arraySize = 3;
    LayoutPtr c = Create(cube);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(OffsetOf(c.get(), 0, 2, 3), 15u * c->desc.arrayPitchBytes);

    // Level 1 of a family-9 volume of depth 6 holds 3 slices: 2 in its first row.
    PublishHardware(9);
    SurfaceLayoutParams vol = Params(3, kFormat32, 64, 64, kY);
    vol.depth = 6;
    vol.highestMipLevel = 1;
    LayoutPtr v = Create(vol);
    ASSERT_NE(v, nullptr);
    const uint32_t z0 = OffsetOf(v.get(), 1, 0, 7, 0);
    EXPECT_EQ(z0, v->desc.offsets[1]);
    EXPECT_EQ(OffsetOf(v.get(), 1, 0, 7, 1) - z0, 32u * 4);
    EXPECT_EQ(OffsetOf(v.get(), 1, 0, 7, 2) - z0, v->desc.pitch * 32u);
    EXPECT_EQ(v->desc.size, 256u * (6 * 64 + 2 * 32));  // level 0: 6 rows of slices, level 1: 2

    PublishHardware(12);
    SurfaceLayoutParams vol12 = Params(3, kFormat32, 64, 64, kY);
    vol12.depth = 8;
    LayoutPtr v12 = Create(vol12);
    ASSERT_NE(v12, nullptr);
    SubresourceOffsetRequest r{};
    r.mode = 2;
    r.depthSlice = 3;
    ASSERT_EQ(SurfaceLayout::GetSubresourceOffset(v12.get(), &r), 0);
    EXPECT_EQ(r.byteOffset, 3u * 16384);
    EXPECT_EQ(r.slicePitch, 16384u);

    // Planar formats.
    PublishHardware(9);
    LayoutPtr nv = Create(Params(2, 343, 256, 100, kLinear));
    ASSERT_NE(nv, nullptr);
    EXPECT_EQ(nv->desc.pitch, 256u);
    EXPECT_EQ(nv->desc.offsets[2], 128u);
    EXPECT_EQ(nv->desc.offsets[6], 112u);
    EXPECT_EQ(nv->desc.offsets[3], 0u);
    EXPECT_EQ(nv->desc.offsets[7], 112u);
    SubresourceOffsetRequest plane{};
    plane.mode = 2;
    plane.plane = 2;
    ASSERT_EQ(SurfaceLayout::GetSubresourceOffset(nv.get(), &plane), 0);
    EXPECT_EQ(plane.byteOffset, 128u + 256 * 112);

    LayoutPtr tiled = Create(Params(2, 343, 256, 100, kY));
    ASSERT_NE(tiled, nullptr);
    EXPECT_EQ(SurfaceLayout::GetTilingMode(tiled.get()), 1u);  // 112 rows: a multiple of 2

    LayoutPtr yuv = Create(Params(2, 340, 256, 100, kY));
    ASSERT_NE(yuv, nullptr);
    EXPECT_EQ(SurfaceLayout::GetTilingMode(yuv.get()), 3u);  // never tiled
    EXPECT_EQ(yuv->desc.pitch, 256u);
    SubresourceOffsetRequest half{};
    half.mode = 2;
    half.plane = 3;
    ASSERT_EQ(SurfaceLayout::GetSubresourceOffset(yuv.get(), &half), 0);
    EXPECT_EQ(half.pitch, 128u);
    // K = 100 x 256 + (100 x 256) / 4 = 32000: plane 3 at (0, 125).
    EXPECT_EQ(yuv->desc.offsets[7], 125u);
    EXPECT_EQ(yuv->desc.offsets[3], 0u);
}

TEST(SurfaceLayout, Accessors) {
    EXPECT_EQ(SurfaceLayout::GetTilingMode(nullptr), 1u);
    EXPECT_EQ(SurfaceLayout::GetPitch(nullptr), 0u);
    EXPECT_EQ(SurfaceLayout::GetWidth(nullptr), 1u);
    EXPECT_EQ(SurfaceLayout::GetAlignedLevelWidth(nullptr, 0), 1u);
    SurfaceLayout hand{};
    EXPECT_EQ(SurfaceLayout::GetTilingMode(&hand), 3u);
    hand.desc.flagsA = F(23);
    hand.desc.width = 64;
    hand.desc.height = 64;
    hand.desc.sampleCount = 4;
    hand.desc.horizontalAlignment = 8;
    hand.desc.verticalAlignment = 8;
    EXPECT_EQ(SurfaceLayout::GetAlignedLevelWidth(&hand, 0), 128u);
    EXPECT_EQ(SurfaceLayout::GetAlignedLevelHeight(&hand, 0), 32u);  // 128 / 4
    hand.desc.sampleCount = 1;
    EXPECT_EQ(SurfaceLayout::GetAlignedLevelWidth(&hand, 33), 64u);  // level taken mod 32
    EXPECT_EQ(SurfaceLayout::GetAlignedLevelHeight(&hand, 1), 16u);
}

TEST(SurfaceLayout, CallerMemory) {
    PublishHardware(9);
    void* block = std::aligned_alloc(4096, 16384);
    char* base = static_cast<char*>(block);

    SurfaceLayoutParams p = Params(6, kFormat8, 100, 1, kLinear | F(21));
    p.callerMemory = base + 8;
    p.callerMemorySize = 4096;
    LayoutPtr unaligned = Create(p);
    ASSERT_NE(unaligned, nullptr);
    EXPECT_EQ(unaligned->ownsMemory, 0);
    EXPECT_EQ(unaligned->memoryBase, reinterpret_cast<uintptr_t>(base + 8));
    EXPECT_EQ(unaligned->desc.pitch, 100u);
    EXPECT_EQ(unaligned->desc.size, 100u);  // not page-rounded
    p.callerMemorySize = 50;
    EXPECT_EQ(Create(p), nullptr);  // does not fit

    p.callerMemory = base;
    p.callerMemorySize = 8192;
    LayoutPtr aligned = Create(p);
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(aligned->memoryBase, reinterpret_cast<uintptr_t>(base));
    EXPECT_EQ(aligned->cpuAddress, aligned->memoryBase);
    EXPECT_EQ(aligned->desc.size, 4096u);

    p.callerMemory = nullptr;
    p.callerMemorySize = 0;
    LayoutPtr own = Create(p);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->ownsMemory, 1);
    EXPECT_NE(own->memoryBase, 0u);
    EXPECT_EQ(own->cpuAddress % 4096, 0u);
    EXPECT_EQ(own->memorySize, own->desc.size + 4096);
    std::free(block);
}

}  // namespace
