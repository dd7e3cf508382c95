#include "os/capability_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace {

struct Fill {
    FeatureTable features{};
    WorkaroundTable workarounds{};
    bool ok = false;
};

Fill RunFill(int family, int platformType, uint32_t variant, uint16_t revision = 0,
             uint32_t coreClass = 2, uint16_t deviceId = 0, uint32_t extraFlag = 0) {
    Fill f;
    uint32_t zeroWord = 0;
    uint8_t zeroBytes[6] = {};
    DeviceIdentity id{};
    id.deviceId = deviceId;
    id.revision = revision;
    id.zeroWord = &zeroWord;
    id.zeroBytes = zeroBytes;
    id.variantCode = variant;
    id.coreClass = coreClass;
    id.extraFlag = extraFlag;
    id.platformType = static_cast<uint32_t>(platformType);
    f.ok = FillCapabilityTables(family, platformType, id, &f.features, &f.workarounds);
    return f;
}

template <size_t N>
int CountBits(const BitTable<N>& t) {
    int n = 0;
    for (uint8_t b : t.bytes) n += std::popcount(b);
    return n;
}

template <size_t N>
bool SameTable(const BitTable<N>& a, const BitTable<N>& b) {
    for (size_t i = 0; i < N; ++i) {
        if (a.bytes[i] != b.bytes[i]) return false;
    }
    return true;
}

struct Product {
    int family;
    int platformType;
    uint32_t variant;
};

// Every product family, platform type and variant code that identification accepts.
const std::vector<Product>& AllProducts() {
    static const std::vector<Product> products = {
        {13, 1, 1}, {13, 1, 3}, {13, 2, 1}, {13, 2, 3},  {14, 1, 0},  {14, 1, 1},
        {14, 1, 9}, {14, 2, 0}, {14, 2, 1}, {14, 2, 9},  {15, 1, 14}, {15, 2, 14},
        {16, 1, 0}, {16, 1, 1}, {16, 1, 9}, {16, 1, 10}, {16, 1, 11}, {17, 2, 0},
        {18, 1, 0}, {18, 1, 1}, {18, 1, 9}, {18, 1, 11}, {18, 2, 0},  {18, 2, 9},
    };
    return products;
}

TEST(CapabilityTables, DispatchAcceptsOnlyTheKnownFamilyAndPlatformPairs) {
    struct Case {
        int family;
        int platformType;
        bool accepted;
    } cases[] = {
        {13, 1, true}, {13, 2, true}, {14, 1, true},  {14, 2, true},  {15, 1, true},
        {15, 2, true}, {16, 1, true}, {16, 2, false}, {17, 1, false}, {17, 2, true},
        {18, 1, true}, {18, 2, true}, {12, 1, false}, {19, 2, false}, {18, 3, false},
    };
    for (const Case& c : cases) {
        Fill f = RunFill(c.family, c.platformType, 0);
        EXPECT_EQ(f.ok, c.accepted) << c.family << "/" << c.platformType;
        if (!c.accepted) {
            EXPECT_EQ(CountBits(f.features), 0);
        }
    }
}

TEST(CapabilityTables, Family18IsItsFixedRowPlusVariantBitsForEveryRevision) {
    Fill base = RunFill(18, 1, 11);  // variant 11 adds nothing
    EXPECT_EQ(CountBits(base.features), 97);
    EXPECT_EQ(CountBits(base.workarounds), 9);
    for (auto [byte, bit] : {std::pair{0, 0}, {10, 6}, {42, 2}, {51, 7}, {75, 6}, {64, 2}}) {
        EXPECT_TRUE(base.features.Test(byte, bit)) << byte << "." << bit;
    }
    for (auto [byte, bit] : {std::pair{35, 2}, {103, 6}, {113, 0}, {128, 0}}) {
        EXPECT_TRUE(base.workarounds.Test(byte, bit));
    }
    Fill type2 = RunFill(18, 2, 11);
    EXPECT_TRUE(SameTable(base.features, type2.features));
    for (uint16_t revision = 0; revision < 40; ++revision) {
        EXPECT_TRUE(SameTable(base.workarounds, RunFill(18, 1, 11, revision).workarounds));
    }
}

TEST(CapabilityTables, Family17RevisionRules) {
    Fill r0 = RunFill(17, 2, 0, 0);
    Fill r1 = RunFill(17, 2, 0, 1);
    Fill r20 = RunFill(17, 2, 0, 20);
    Fill r32 = RunFill(17, 2, 0, 32);
    EXPECT_EQ(CountBits(r0.features), 73);
    EXPECT_EQ(CountBits(r0.workarounds), 53 + 2);
    EXPECT_FALSE(r0.workarounds.Test(37, 1));
    EXPECT_TRUE(r0.workarounds.Test(40, 5));
    EXPECT_TRUE(r0.workarounds.Test(118, 3));
    EXPECT_TRUE(r1.workarounds.Test(37, 1) && r1.workarounds.Test(37, 2));
    EXPECT_FALSE(r1.workarounds.Test(40, 5) || r1.workarounds.Test(118, 3));
    // Revision 20 counts as an earliest revision, except for "not revision 0".
    WorkaroundTable expected = r0.workarounds;
    expected.Set(37, 1);
    expected.Set(37, 2);
    EXPECT_TRUE(SameTable(expected, r20.workarounds));
    EXPECT_TRUE(SameTable(r0.workarounds, r32.workarounds));
}

TEST(CapabilityTables, VariantCoreClassAndExtraFlagBits) {
    struct Case {
        int family;
        int platformType;
        uint32_t variant;
        uint32_t coreClass;
        uint32_t extraFlag;
        std::vector<std::pair<int, int>> set;
        std::vector<std::pair<int, int>> clear;
    } cases[] = {
        {13,
         1,
         3,
         4,
         0,
         {{2, 1}, {2, 4}, {3, 0}, {4, 0}, {4, 2}},
         {{2, 2}, {4, 1}, {4, 3}, {4, 4}}},
        {13, 1, 3, 1, 0, {{2, 4}, {3, 0}, {4, 0}}, {{2, 1}, {2, 2}, {4, 2}, {4, 4}}},
        {13, 2, 1, 2, 0, {{3, 1}, {2, 2}, {4, 3}}, {{2, 1}, {2, 4}, {4, 0}}},
        {13, 1, 1, 4, 0, {{3, 1}, {2, 1}, {4, 1}}, {{2, 2}, {4, 3}}},
        {14, 1, 0, 4, 0, {{2, 4}}, {{3, 1}, {3, 3}, {2, 1}, {3, 4}}},
        {14, 2, 9, 2, 3, {{3, 3}, {55, 2}, {3, 4}}, {{1, 7}, {2, 4}}},
        {15, 1, 14, 4, 0, {{2, 1}}, {{2, 4}, {3, 1}}},
        {15, 2, 14, 2, 0, {}, {{2, 1}}},
        {16, 1, 9, 2, 0, {{3, 3}, {55, 2}, {1, 7}}, {{2, 4}}},
        {16, 1, 10, 2, 0, {{3, 5}, {1, 7}}, {{3, 3}}},
        {16, 1, 11, 2, 0, {}, {{1, 7}, {2, 4}, {3, 1}, {3, 3}, {3, 5}}},
        {17, 2, 0, 2, 0, {}, {{2, 4}}},
        {18, 1, 9, 2, 0, {{3, 3}, {1, 7}}, {{55, 2}}},
        {18, 2, 1, 2, 0, {{3, 1}}, {{1, 7}}},
    };
    for (const Case& c : cases) {
        Fill f = RunFill(c.family, c.platformType, c.variant, 0, c.coreClass, 0, c.extraFlag);
        ASSERT_TRUE(f.ok);
        for (auto [byte, bit] : c.set) {
            EXPECT_TRUE(f.features.Test(byte, bit)) << c.family << " v" << c.variant << " c"
                                                    << c.coreClass << " " << byte << "." << bit;
        }
        for (auto [byte, bit] : c.clear) {
            EXPECT_FALSE(f.features.Test(byte, bit)) << c.family << " v" << c.variant << " c"
                                                     << c.coreClass << " " << byte << "." << bit;
        }
    }
}

TEST(CapabilityTables, DeviceRolesOfFamilies14And15) {
    // 0x3EA5 has the family-14 role; 0x5906 is an ordinary family-14 device.
    Fill role14 = RunFill(14, 2, 9, 0, 2, 0x3EA5);
    Fill plain14 = RunFill(14, 2, 0, 0, 2, 0x5906);
    for (auto [byte, bit] : {std::pair{6, 5}, {53, 6}, {56, 0}}) {
        EXPECT_TRUE(role14.features.Test(byte, bit));
        EXPECT_FALSE(plain14.features.Test(byte, bit));
    }
    EXPECT_FALSE(role14.features.Test(64, 1));
    EXPECT_TRUE(plain14.features.Test(64, 1));

    // Family 15: first role 0x5A84 / 0x5A85, second role 0x3184 / 0x3185.
    Fill first1 = RunFill(15, 1, 14, 0, 2, 0x5A84);
    Fill second1 = RunFill(15, 1, 14, 0, 2, 0x3184);
    Fill first2 = RunFill(15, 2, 14, 0, 2, 0x5A85);
    Fill second2 = RunFill(15, 2, 14, 0, 2, 0x3185);
    EXPECT_TRUE(first1.features.Test(4, 6));
    EXPECT_FALSE(first1.features.Test(4, 7));
    for (const Fill* f : {&second1, &second2}) {
        EXPECT_TRUE(f->features.Test(4, 7) && f->features.Test(6, 1) && f->features.Test(11, 1));
        EXPECT_FALSE(f->features.Test(4, 6));
    }
    EXPECT_FALSE(second1.features.Test(42, 0));
    EXPECT_TRUE(second2.features.Test(42, 0));
    // Workarounds that follow feature byte 4 bit 6, on platform type 1 only.
    for (auto [byte, bit] : {std::pair{85, 1}, {88, 5}, {90, 6}, {91, 1}, {117, 5}}) {
        EXPECT_TRUE(first1.workarounds.Test(byte, bit));
        EXPECT_FALSE(second1.workarounds.Test(byte, bit));
        EXPECT_FALSE(first2.workarounds.Test(byte, bit));
    }
}

TEST(CapabilityTables, RevisionRulesOfFamilies13To16) {
    struct Case {
        int family;
        int platformType;
        uint32_t variant;
        int byte;
        int bit;
        std::vector<uint16_t> withBit;
        std::vector<uint16_t> withoutBit;
    } cases[] = {
        {13, 1, 1, 101, 4, {0, 16, 20, 27, 32}, {1, 2, 15, 28, 33}},
        {13, 2, 3, 102, 3, {0, 1, 2, 16, 27, 34}, {3, 7, 15, 28}},
        {14, 1, 1, 128, 5, {7, 8, 15, 16, 27, 31}, {0, 1, 6, 32, 38}},
        {14, 2, 0, 128, 5, {7, 20}, {0, 6}},
        {14, 2, 9, 128, 5, {0, 1, 6, 7, 20}, {}},
        {16, 1, 0, 104, 6, {0, 1, 16, 27, 33}, {2, 7, 15, 28}},
    };
    for (const Case& c : cases) {
        for (uint16_t revision : c.withBit) {
            EXPECT_TRUE(RunFill(c.family, c.platformType, c.variant, revision)
                            .workarounds.Test(c.byte, c.bit))
                << c.family << " rev " << revision;
        }
        for (uint16_t revision : c.withoutBit) {
            EXPECT_FALSE(RunFill(c.family, c.platformType, c.variant, revision)
                             .workarounds.Test(c.byte, c.bit))
                << c.family << " rev " << revision;
        }
    }
}

TEST(CapabilityTables, BitsReadByTheDeviceLayerFollowTheProducts) {
    for (const Product& p : AllProducts()) {
        for (uint16_t revision = 0; revision < 32; ++revision) {
            Fill f = RunFill(p.family, p.platformType, p.variant, revision);
            ASSERT_TRUE(f.ok);
            const WorkaroundTable& w = f.workarounds;
            const int fam = p.family;
            SCOPED_TRACE(testing::Message() << fam << "/" << p.platformType << " rev " << revision);
            EXPECT_FALSE(f.features.Test(79, 2));
            for (auto [byte, bit] :
                 {std::pair{101, 2}, {101, 3}, {101, 5}, {102, 0}, {112, 0}, {112, 1}}) {
                EXPECT_FALSE(w.Test(byte, bit)) << byte << "." << bit;
            }
            EXPECT_EQ(w.Test(44, 2), fam == 14);
            EXPECT_EQ(w.Test(68, 3), fam == 13 || fam == 15);
            EXPECT_EQ(w.Test(68, 4), fam == 15);
            EXPECT_EQ(w.Test(117, 3), fam == 15);
            const bool early = (RevisionBit(revision) & 0x0FFF0003) != 0;
            EXPECT_EQ(w.Test(104, 6), fam == 13 || fam == 14 || fam == 15 || (fam == 16 && early));
        }
    }
}

TEST(CapabilityTables, FormatBoundedAlwaysTerminates) {
    char buffer[8];
    EXPECT_EQ(FormatBounded(buffer, sizeof(buffer), "%s/%d", "abcdef", 42), 9);
    EXPECT_STREQ(buffer, "abcdef/");
    EXPECT_EQ(FormatBounded(buffer, sizeof(buffer), "%d", 7), 1);
    EXPECT_STREQ(buffer, "7");
}

}  // namespace
