#include "os/hardware_info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "os/cache_policy.h"
#include "tests/os/hardware_test_support.h"

namespace {

TEST(HardwareInfo, InitRefusesMissingTables) {
    FeatureTable f{};
    WorkaroundTable w{};
    PlatformRecord p{};
    EXPECT_EQ(PmqInitGlobalContext(nullptr, &w, 1, p), 1);
    EXPECT_EQ(PmqInitGlobalContext(&f, nullptr, 1, p), 1);
}

TEST(HardwareInfo, InitCopiesTablesAndValidity) {
    const HardwareInfo& info = PublishHardware(11, {{4, 7}, {60, 3}}, {{35, 2}});
    EXPECT_EQ(info.validity, 1u);
    EXPECT_EQ(info.CoreFamily(), 11);
    EXPECT_EQ(info.ProductFamily(), 16);
    EXPECT_TRUE(info.features.Test(4, 7));
    EXPECT_TRUE(info.features.Test(60, 3));
    EXPECT_TRUE(info.workarounds.Test(35, 2));
    EXPECT_FALSE(info.workarounds.Test(35, 1));
}

TEST(HardwareInfo, QueryHardwareWorkaroundKinds) {
    struct Case {
        TableBits workarounds;
        int32_t value;
        int32_t kind;
        bool answer;
    } cases[] = {
        {{}, 1, 6, false},
        {{{101, 4}, {101, 5}}, 1, 6, false},
        {{{101, 4}, {101, 5}}, 1, 13, false},
        {{{101, 3}}, 1, 6, true},
        {{{101, 3}}, 1, 13, true},
        {{{101, 3}}, 7, 99, true},
        {{{101, 4}}, 1, 7, true},
        {{}, 1, 7, false},
        {{{101, 5}}, 1, 11, true},
        {{{101, 5}}, 1, 15, true},
        {{{101, 5}}, 2, 15, false},
        {{{101, 5}}, 0, 11, false},
        {{{101, 5}, {101, 3}}, 2, 15, true},
        {{{101, 4}}, 1, 11, false},
        {{{101, 5}}, 1, 7, false},
        {{{101, 4}, {101, 5}}, 1, 12, false},
    };
    for (const Case& c : cases) {
        PublishHardware(9, {}, c.workarounds);
        EXPECT_EQ(QueryHardwareWorkaround(c.value, c.kind, nullptr), c.answer)
            << "kind " << c.kind << " value " << c.value;
        uint8_t out = c.answer ? 0xFE : 0xFF;
        EXPECT_EQ(QueryHardwareWorkaround(c.value, c.kind, &out), c.answer);
        EXPECT_EQ(out, c.answer ? 0xFF : 0xFE);
    }
}

TEST(HardwareInfo, FormatClassification) {
    PublishHardware(9);
    for (int f : {0, 361, -1, 35, 64, 330}) EXPECT_FALSE(IsCompressedFormat(f)) << f;
    for (int f : {36, 63, 244, 305, 316, 329}) EXPECT_TRUE(IsCompressedFormat(f)) << f;
    const std::vector<int> planar = {324, 340, 341, 342, 343, 344, 345, 347, 348, 349,
                                     350, 351, 352, 353, 354, 355, 357, 359, 360};
    int planarCount = 0;
    for (int f = -1; f <= 362; ++f) planarCount += IsPlanarFormat(f);
    EXPECT_EQ(planarCount, static_cast<int>(planar.size()));
    for (int f : planar) EXPECT_TRUE(IsPlanarFormat(f)) << f;
    for (int f : {346, 356, 358}) EXPECT_FALSE(IsPlanarFormat(f));
    for (int f : {236, 238, 240, 242}) EXPECT_TRUE(IsPaddedRowFormat(f));
    for (int f : {235, 237, 239, 241, 243}) EXPECT_FALSE(IsPaddedRowFormat(f));
}

TEST(HardwareInfo, RepublishingNeverRewritesAPublishedRecord) {
    const HardwareInfo* first = &PublishHardware(10);
    EXPECT_EQ(&PublishHardware(10), first);  // same tables: nothing new
    const HardwareInfo* other = &PublishHardware(11);
    EXPECT_NE(other, first);
    EXPECT_EQ(first->CoreFamily(), 10);  // the old record stays intact
    EXPECT_EQ(first->cachePolicy[63], 5u);
    EXPECT_EQ(&PublishHardware(11), other);
    EXPECT_EQ(&PublishHardware(10), first);
}

TEST(HardwareInfo, ReadersSeeWholeRecordsWhileDevicesAreCreated) {
    PublishHardware(10);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                const HardwareInfo* info = GetHardwareInfo();
                const uint32_t expected = info->CoreFamily() == 10 ? 5u : 104u;
                if (info->cachePolicy[63] != expected ||
                    info->alignments[kAlignDefault].horizontal !=
                        (info->CoreFamily() == 10 ? 4u : 16u)) {
                    torn.fetch_add(1);
                }
            }
        });
    }
    for (int i = 0; i < 200; ++i) PublishHardware(i % 2 ? 10 : 11);
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
