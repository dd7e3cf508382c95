#include "os/surface_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "os/cache_policy.h"
#include "os/hardware_info.h"
#include "tests/os/hardware_test_support.h"

namespace {

const int kCoreFamilies[] = {9, 10, 11, 12};

TEST(SurfaceTables, LimitsRecordsShared) {
    for (int family : kCoreFamilies) {
        const HardwareInfo& info = PublishHardware(family);
        const SurfaceLimits* L = info.limits;
        const SurfaceLimits zero{};
        EXPECT_EQ(std::memcmp(&L[8], &zero, sizeof(zero)), 0);
        EXPECT_EQ(L[0].maxHeight, 1u << 27);
        EXPECT_EQ(L[3].baseAlignment, 8192u);
        EXPECT_EQ(L[6].maxArraySize, 341u);
        EXPECT_EQ(L[7].minHeight, 0u);
        EXPECT_EQ(L[7].maxArraySize, 1u << 31);
        EXPECT_EQ(L[15].linearPitchAlignment, 512u);
        EXPECT_EQ(L[16].minPitch, 640u);
        EXPECT_EQ(L[16].minHeight, 200u);
        EXPECT_EQ(L[16].minWidth, 320u);
        EXPECT_EQ(L[16].maxHeight, 1536u);
        EXPECT_EQ(L[17].baseAlignment, 1u << 18);
        EXPECT_EQ(L[17].maxPitch, 32768u);
        EXPECT_EQ(L[22].maxPitch, 0xFFFFFFFFu);
        EXPECT_EQ(L[22].furtherAlignment, 1u);
        EXPECT_EQ(L[24].minPitch, 32u);
        EXPECT_EQ(L[24].tiledPitchAlignment, 128u);
        EXPECT_EQ(L[5].maxDepth, 2048u);
        EXPECT_EQ(L[5].maxWidth, family >= 12 ? 16384u : 2048u);
        EXPECT_EQ(L[5].maxHeight, family >= 12 ? 16384u : 2048u);
        EXPECT_EQ(info.highestMipLevel, 14u);
        EXPECT_EQ(info.xTile.width, 512u);
        EXPECT_EQ(info.xTile.height, 8u);
        EXPECT_EQ(info.yTile.width, 128u);
        EXPECT_EQ(info.yTile.height, 32u);
        EXPECT_EQ(info.yTile.size, 4096u);
        EXPECT_EQ(info.yTile.extra, 1u << 18);
    }
}

TEST(SurfaceTables, WorkaroundChangesToLimits) {
    struct Case {
        int family;
        int waByte;
        int waBit;
        int record;
        uint32_t SurfaceLimits::*field;
        uint32_t before;
        uint32_t after;
    } cases[] = {
        {9, 100, 0, 22, &SurfaceLimits::baseAlignment, 4096, 16384},
        {12, 100, 0, 22, &SurfaceLimits::baseAlignment, 4096, 16384},
        {10, 102, 7, 24, &SurfaceLimits::maxPitch, 1u << 18, 1u << 17},
        {11, 102, 7, 5, &SurfaceLimits::maxPitch, 1u << 18, 1u << 17},
        {11, 102, 7, 7, &SurfaceLimits::maxPitch, 1u << 31, 1u << 31},
        {9, 116, 3, 4, &SurfaceLimits::linearPitchAlignment, 32, 64},
        {12, 116, 3, 13, &SurfaceLimits::tiledPitchAlignment, 32, 64},
        {9, 116, 3, 13, &SurfaceLimits::minPitch, 32, 32},
        {9, 116, 3, 5, &SurfaceLimits::linearPitchAlignment, 32, 32},
        {9, 128, 4, 17, &SurfaceLimits::maxPitch, 32768, 16384},
        {10, 128, 4, 18, &SurfaceLimits::maxPitch, 32768, 16384},
        {11, 128, 4, 17, &SurfaceLimits::maxPitch, 32768, 32768},
        {12, 128, 4, 18, &SurfaceLimits::maxPitch, 32768, 32768},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PublishHardware(c.family).limits[c.record].*c.field, c.before);
        const HardwareInfo& info = PublishHardware(c.family, {}, {{c.waByte, c.waBit}});
        EXPECT_EQ(info.limits[c.record].*c.field, c.after)
            << "family " << c.family << " record " << c.record;
    }
    EXPECT_EQ(PublishHardware(9, {}, {{128, 4}}).limits[17].powerOfTwoPitch, 1);
    EXPECT_EQ(PublishHardware(11, {}, {{128, 4}}).limits[17].powerOfTwoPitch, 0);
}

TEST(SurfaceTables, AlignmentPairsAndPlanarValues) {
    struct Case {
        int family;
        AlignmentPair pairs[kAlignmentPairCount];
        uint32_t planarRow;
        AlignmentPair callerMemory;
    } cases[] = {
        {9, {{0, 0}, {1, 1}, {4, 4}, {8, 8}, {4, 2}, {1, 4}, {4, 4}}, 2, {2, 2}},
        {10, {{0, 0}, {1, 1}, {4, 4}, {8, 8}, {4, 2}, {1, 4}, {4, 4}}, 2, {2, 2}},
        {11, {{256, 128}, {1, 1}, {4, 4}, {8, 8}, {4, 4}, {1, 4}, {16, 16}}, 4, {4, 4}},
        {12, {{128, 64}, {4, 4}, {4, 4}, {8, 8}, {4, 4}, {1, 4}, {16, 16}}, 4, {4, 4}},
        {13, {{128, 64}, {4, 4}, {4, 4}, {8, 8}, {4, 4}, {1, 4}, {16, 16}}, 4, {4, 4}},
    };
    for (const Case& c : cases) {
        const HardwareInfo& info = PublishHardware(c.family);
        for (int i = 0; i < kAlignmentPairCount; ++i) {
            EXPECT_EQ(info.alignments[i].horizontal, c.pairs[i].horizontal) << c.family << " " << i;
            EXPECT_EQ(info.alignments[i].vertical, c.pairs[i].vertical) << c.family << " " << i;
        }
        EXPECT_EQ(info.planarRowAlignment, c.planarRow);
        EXPECT_EQ(info.callerMemoryAlignment.horizontal, c.callerMemory.horizontal);
        EXPECT_EQ(info.callerMemoryAlignment.vertical, c.callerMemory.vertical);
    }
}

TEST(SurfaceTables, FormatRows) {
    const HardwareInfo& info = PublishHardware(9);
    int compressed = 0;
    int renderTarget = 0;
    for (int f = 1; f <= kMaxSurfaceFormat; ++f) {
        compressed += (info.formats[f].flags & kFormatBlockCompressed) != 0;
        renderTarget += (info.formats[f].flags & kFormatRenderTarget) != 0;
    }
    EXPECT_EQ(compressed, 103);
    EXPECT_EQ(renderTarget, 247);
    EXPECT_EQ(info.formats[0].flags, 0);
    EXPECT_EQ(info.formats[0].bitsPerElement, 0);
    struct Row {
        int format;
        int bpe;
        int bw, bh, bd;
        bool compressed;
        bool renderTarget;
    } rows[] = {
        {1, 16, 1, 1, 1, false, true},    {14, 64, 1, 1, 1, false, true},
        {36, 64, 4, 4, 1, true, false},   {63, 128, 8, 4, 1, true, false},
        {89, 1, 1, 1, 1, false, true},    {203, 96, 1, 1, 1, false, true},
        {237, 0, 1, 1, 1, false, true},   {245, 128, 5, 4, 1, true, false},
        {258, 128, 3, 3, 3, true, false}, {305, 128, 6, 6, 6, true, false},
        {330, 8, 1, 1, 1, false, false},  {339, 256, 1, 1, 1, false, false},
        {358, 64, 1, 1, 1, false, true},  {360, 8, 1, 1, 1, false, true},
    };
    for (const Row& r : rows) {
        const SurfaceFormatInfo& row = info.formats[r.format];
        EXPECT_EQ(row.bitsPerElement, r.bpe) << r.format;
        EXPECT_EQ(row.blockWidth, r.bw) << r.format;
        EXPECT_EQ(row.blockHeight, r.bh) << r.format;
        EXPECT_EQ(row.blockDepth, r.bd) << r.format;
        EXPECT_EQ((row.flags & kFormatBlockCompressed) != 0, r.compressed) << r.format;
        EXPECT_EQ((row.flags & kFormatRenderTarget) != 0, r.renderTarget) << r.format;
    }
}

TEST(SurfaceTables, FormatAvailability) {
    struct Case {
        int family;
        TableBits features;
        int format;
        bool available;
    } cases[] = {
        {9, {}, 3, true},
        {9, {}, 110, false},
        {10, {}, 110, true},
        {10, {}, 123, true},
        {9, {}, 121, false},
        {9, {{4, 7}}, 121, true},
        {10, {{4, 7}}, 327, true},
        {9, {{4, 7}}, 2, false},
        {11, {}, 121, true},
        {11, {}, 2, true},
        {11, {}, 64, false},
        {12, {}, 64, true},
        {12, {}, 77, true},
        {13, {}, 76, true},
        {11, {}, 338, true},
        {9, {}, 338, false},
        {12, {}, 89, false},
        {12, {}, 243, false},
        {12, {}, 237, false},
        {11, {}, 145, false},
        {12, {}, 244, false},
        {12, {{42, 2}}, 244, true},
        {12, {{42, 2}}, 258, false},
        {11, {{42, 3}}, 258, true},
        {11, {{42, 3}}, 300, true},
        {11, {{42, 1}}, 268, true},
        {11, {{42, 1}}, 295, true},
        {11, {{42, 1}}, 296, false},
        {9, {{42, 1}, {42, 2}, {42, 3}}, 250, true},
    };
    for (const Case& c : cases) {
        const HardwareInfo& info = PublishHardware(c.family, c.features);
        EXPECT_EQ((info.formats[c.format].flags & kFormatAvailable) != 0, c.available)
            << "family " << c.family << " format " << c.format;
    }
    // Without feature byte 42 bits 1-3 no format of 244-305 is available.
    for (int family : kCoreFamilies) {
        const HardwareInfo& info = PublishHardware(family, {{4, 7}});
        for (int f = 244; f <= 305; ++f) EXPECT_FALSE(info.formats[f].flags & kFormatAvailable);
    }
}

TEST(CachePolicy, ValuesPerUsage) {
    struct Case {
        int family;
        int product;
        TableBits features;
        TableBits workarounds;
        int usage;
        uint32_t value;
    } cases[] = {
        {9, 13, {}, {}, 9, 3},
        {9, 13, {}, {}, 55, 3},
        {9, 13, {}, {}, 147, 2},
        {9, 13, {}, {}, 179, 2},
        {9, 13, {}, {}, 0, 0},
        {9, 13, {}, {}, 180, 0},
        {9, 15, {}, {}, 9, 1},
        {9, 15, {}, {}, 166, 1},
        {9, 15, {}, {}, 160, 0},
        {9, 15, {}, {}, 147, 0},
        {10, 14, {}, {}, 63, 5},
        {10, 14, {}, {}, 61, 5},
        {10, 14, {}, {}, 65, 4},
        {10, 14, {}, {}, 18, 3},
        {10, 14, {}, {}, 32, 3},
        {10, 14, {}, {}, 0, 2},
        {10, 14, {}, {}, 68, 2},
        {10, 14, {}, {{105, 0}}, 18, 2},
        {10, 14, {}, {{105, 0}}, 32, 2},
        {10, 14, {{27, 3}}, {}, 63, 3},
        {10, 14, {{27, 2}}, {}, 63, 5},
        {10, 14, {{27, 2}}, {}, 68, 2},
        {10, 14, {{27, 3}}, {}, 68, 2},
        {10, 14, {{27, 2}, {27, 3}}, {}, 68, 6},
        {10, 14, {{27, 2}, {27, 3}}, {}, 166, 6},
        {10, 14, {{5, 0}}, {}, 20, 3},
        {10, 14, {{5, 0}}, {}, 55, 5},
        {10, 14, {{5, 0}, {27, 2}, {27, 3}}, {}, 20, 7},
        {10, 14, {{5, 0}, {27, 3}}, {}, 20, 3},
        {11, 16, {}, {}, 63, 104},
        {11, 16, {}, {}, 55, 120},
        {11, 16, {}, {}, 18, 91},
        {11, 16, {}, {}, 179, 123},
        {11, 16, {}, {}, 0, 32},
        {12, 18, {}, {}, 54, 2},
        {12, 18, {}, {}, 55, 0},
        {13, 18, {}, {}, 30, 2},
        {8, 13, {}, {}, 40, 1},
    };
    for (const Case& c : cases) {
        PublishHardware(c.family, c.features, c.workarounds, c.product);
        EXPECT_EQ(GetResourceCachePolicy(nullptr, c.usage), c.value)
            << "family " << c.family << " product " << c.product << " usage " << c.usage;
    }
}

TEST(CachePolicy, ValueSetsPerFamily) {
    auto valuesOf = [](int family, int product) {
        PublishHardware(family, {}, {}, product);
        std::multiset<uint32_t> values;
        for (int u = 0; u < kResourceUsageCount; ++u)
            values.insert(GetResourceCachePolicy(nullptr, u));
        return values;
    };
    const auto product15 = valuesOf(9, 15);
    EXPECT_EQ(product15.count(2) + product15.count(3), 0u);
    EXPECT_EQ(valuesOf(11, 16).count(104), 1u);
    const auto family12 = valuesOf(12, 18);
    EXPECT_EQ(family12.count(0) + family12.count(2), static_cast<size_t>(kResourceUsageCount));
    EXPECT_EQ(valuesOf(3, 13).count(1), static_cast<size_t>(kResourceUsageCount));
    // The ten usages the hardware context asks for, on family 11.
    PublishHardware(11);
    for (int u : {33, 28, 30, 40, 39, 38, 37, 36, 35, 34}) {
        EXPECT_EQ(GetResourceCachePolicy(nullptr, u), 123u) << u;
    }
}

}  // namespace
