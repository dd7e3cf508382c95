#include "os/hardware_identification.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

#include "os/os_device.h"

namespace {

TEST(IdentificationTableTest, CountsPerProductFamilyAndPlatformType) {
    std::map<std::pair<int, int>, int> counts;
    std::set<uint16_t> ids;
    for (size_t i = 0; i < kIdentificationEntryCount; ++i) {
        const IdentificationEntry& entry = IdentificationTable()[i];
        ++counts[{entry.productFamily, entry.platformType}];
        ids.insert(entry.deviceId);
        EXPECT_EQ(FindIdentificationEntry(entry.deviceId), &entry);
    }
    const std::map<std::pair<int, int>, int> expected = {
        {{13, 1}, 6}, {{13, 2}, 4}, {{14, 1}, 13}, {{14, 2}, 15}, {{15, 1}, 2},
        {{15, 2}, 2}, {{16, 1}, 5}, {{17, 2}, 2},  {{18, 1}, 4},  {{18, 2}, 2},
    };
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(ids.size(), kIdentificationEntryCount) << "ids are unique";

    const IdentificationEntry* allOnes = FindIdentificationEntry(0xFFFF);
    ASSERT_NE(allOnes, nullptr);
    EXPECT_EQ(allOnes->productFamily, 18);
    EXPECT_EQ(allOnes->platformType, 2);
    EXPECT_EQ(FindIdentificationEntry(0x1234), nullptr);
}

TEST(IdentificationTableTest, VariantCodesAndMarkedIds) {
    const std::map<int, std::set<int>> allowedVariants = {
        {13, {1, 3}}, {14, {0, 1, 9}},     {15, {14}}, {16, {0, 1, 9, 10, 11}},
        {17, {0}},    {18, {0, 1, 9, 11}},
    };
    int extra = 0, clears55 = 0, forcesGtt = 0, family14Roles = 0;
    std::map<int, int> family15Roles;  // role -> count over both platform types
    for (size_t i = 0; i < kIdentificationEntryCount; ++i) {
        const IdentificationEntry& e = IdentificationTable()[i];
        SCOPED_TRACE(testing::Message() << std::hex << e.deviceId);
        EXPECT_TRUE(allowedVariants.at(e.productFamily).count(e.variantCode));
        const bool family14Type2 = e.productFamily == 14 && e.platformType == 2;
        if (e.flags & kIdExtraFlag) {
            EXPECT_TRUE(family14Type2);
            ++extra;
        }
        if (e.flags & kIdClearsFeature55Bit2) {
            EXPECT_TRUE(family14Type2);
            ++clears55;
        }
        if (e.flags & kIdForcesGttMapping) {
            EXPECT_EQ(e.productFamily, 15);
            ++forcesGtt;
        }
        if (e.role && e.productFamily == 14) {
            EXPECT_TRUE(family14Type2);
            ++family14Roles;
        }
        if (e.productFamily == 15) ++family15Roles[e.role];
        if (e.productFamily != 14 && e.productFamily != 15) {
            EXPECT_EQ(e.role, 0);
        }
        EXPECT_EQ(DeviceRoleOf(e.deviceId), e.role);
    }
    EXPECT_EQ(extra, 4);
    EXPECT_EQ(clears55, 1);
    EXPECT_EQ(forcesGtt, 3);
    EXPECT_EQ(family14Roles, 2);
    EXPECT_EQ(family15Roles, (std::map<int, int>{{1, 2}, {2, 2}}));
    EXPECT_EQ(DeviceRoleOf(0x1234), 0);
}

TEST(IdentificationRulesTest, CoreFamilyOfProduct) {
    const std::pair<int, int> cases[] = {{13, 9},  {14, 10}, {15, 9}, {16, 11},
                                         {17, 11}, {18, 12}, {12, 0}, {19, 0}};
    for (auto [product, core] : cases) EXPECT_EQ(CoreFamilyOfProduct(product), core) << product;
}

TEST(IdentificationRulesTest, ProcessorValue) {
    const std::pair<long, uint32_t> cases[] = {{0, 2}, {1, 2}, {2, 1},  {3, 1},  {4, 2}, {7, 3},
                                               {8, 4}, {9, 4}, {10, 2}, {12, 2}, {64, 2}};
    for (auto [cpus, value] : cases) EXPECT_EQ(ProcessorValue(cpus), value) << cpus;
}

TEST(MemoryBudgetTest, FollowsPhysicalMemory) {
    constexpr int64_t kMiB = 1 << 20;
    struct Case {
        int64_t pageSize;
        int64_t pages;
        int64_t budget;
    };
    const Case cases[] = {
        {4096, 512 * kMiB / 4096, 0x10000000},      // exactly 512 MiB
        {4096, 511 * kMiB / 4096, 0x40000000},      // under 512 MiB
        {4096, 4096 * kMiB / 4096, 3072 * kMiB},    // 4 GiB
        {4096, 1536 * kMiB / 4096, 768 * kMiB},     // half wins below 2 GiB
        {1024, 4096 * kMiB / 4096, 3072 * kMiB},    // small pages count as 4096
        {65536, 8192 * kMiB / 65536, 7168 * kMiB},  // 8 GiB of large pages
        {4096, 0, 0x40000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComputeMemoryBudget(c.pageSize, c.pages), c.budget)
            << c.pageSize << " x " << c.pages;
    }
}

}  // namespace
