// Device limits per core family and the capability bits of platforms 13
// and 14.
#include <gtest/gtest.h>

#include <cstring>

#include "compiler/backend/capability_flags.h"
#include "compiler/backend/device_limits.h"
#include "compiler/ilopt/backend_context.h"
#include "tests/compiler/backend/backend_test_support.h"

namespace {

using backend_test::Device;

DeviceLimits Fill(uint32_t family, uint8_t b0 = 0, uint8_t b1 = 0, uint8_t b2 = 0,
                  uint8_t cap31 = 0, uint8_t cap32 = 0) {
    BackendContext context;
    context.options[0] = b0;
    context.options[1] = b1;
    context.options[2] = b2;
    context.capabilities[31] = cap31;
    context.capabilities[32] = cap32;
    DeviceLimits limits;
    switch (family) {
        case 9:
            FillDeviceLimitsFamily9(&context, &limits);
            break;
        case 10:
            FillDeviceLimitsFamily10(&context, &limits);
            break;
        case 11:
            FillDeviceLimitsFamily11(&context, &limits);
            break;
        default:
            FillDeviceLimitsFamily12(&context, &limits);
            break;
    }
    return limits;
}

TEST(DeviceLimits, StartValuesPerFamily) {
    // (word, family 9, family 10, family 11, family 12), one or more words of
    // every row of the tables.
    const uint32_t rows[][5] = {
        {0, 1, 1, 1, 1},
        {1, 128, 280, 504, 336},
        {5, 64, 64, 31, 31},
        {8, 1, 1, 2, 2},
        {11, 172, 204, 64, 64},
        {15, 128, 140, 329, 336},
        {17, 4096, 4096, 49088, 49088},
        {19, 1984, 1984, 1984, 1984},
        {23, 4096, 4096, 4096, 1024},
        {24, 1572864, 2097152, 2097152, 2097152},
        {25, 4194304, 4194304, 4194304, 4194304},
        {28, 16, 16, 32, 32},
        {31, 640, 640, 896, 896},
        {34, 24, 24, 0, 0},
        {37, 16, 20, 47, 47},
        {40, 2, 2, 6, 6},
        {41, 16, 64, 64, 64},
        {46, 1u << 24, 0, 0, 0},
        {50, 1u << 28, 0, 0, 0},
        {53, 15, 0, 0, 0},
        {58, 1u << 27, 1u << 27, 1u << 27, 1u << 27},
        {60, 0xFFFF8000u, 0xFFFF8000u, 0x80000001u, 0x80000001u},
        {61, 32767, 32767, 2147483647u, 2147483647u},
        {64, 32768, 49152, 49152, 49152},
        {67, 253, 253, 252, 252},
        {71, 0, 0, 1, 1},
        {72, 256, 256, 253, 253},
        {73, 0, 0, 3, 3},
        {80, 4, 4, 4, 4},
    };
    const DeviceLimits f9 = Fill(9), f10 = Fill(10), f11 = Fill(11), f12 = Fill(12);
    for (const auto& r : rows) {
        SCOPED_TRACE(r[0]);
        EXPECT_EQ(f9[r[0]], r[1]);
        EXPECT_EQ(f10[r[0]], r[2]);
        EXPECT_EQ(f11[r[0]], r[3]);
        EXPECT_EQ(f12[r[0]], r[4]);
    }
    EXPECT_EQ(f9.StagePart()[0], 8u);
}

TEST(DeviceLimits, AdjustmentsFollowTheDeviceClass) {
    // Family 9: bit 4 of B0 then bit 7 of B1 override w1 again.
    DeviceLimits l = Fill(9, 0x10, 0x80);
    EXPECT_EQ(l[1], 30u);
    EXPECT_EQ(l[7], 36u);
    EXPECT_EQ(l[19], 1008u);
    EXPECT_EQ(Fill(9, 0x10, 0, 0, 0, 0x20)[19], 480u);
    EXPECT_EQ(Fill(9, 0, 0, 0, 0x20)[24], 2097152u);
    l = Fill(9, 0, 0x02);
    EXPECT_EQ(l[15], 16u);
    EXPECT_EQ(l[41], 2u);
    l = Fill(9, 0, 0x06);  // the later case wins
    EXPECT_EQ(l[15], 32u);
    EXPECT_EQ(l[5], 32u);

    // Family 10: each step applies in turn.
    l = Fill(10, 0x30);
    EXPECT_EQ(l[15], 84u);
    EXPECT_EQ(l[37], 12u);
    EXPECT_EQ(l[40], 2u);
    EXPECT_EQ(l[1], 70u);
    EXPECT_EQ(Fill(10, 0x80)[11], 408u);

    // Families 11 and 12: only the first matching case.
    l = Fill(11, 0x10, 0, 0x01);
    EXPECT_EQ(l[15], 112u);
    EXPECT_EQ(l[37], 16u);
    EXPECT_EQ(Fill(11, 0x40)[17], 24512u);
    EXPECT_EQ(Fill(12, 0x10, 0, 0x02)[15], 84u);
    l = Fill(12, 0, 0, 0x04);
    EXPECT_EQ(l[1], 56u);
    EXPECT_EQ(l[42], 6u);
}

TEST(DeviceLimits, OptimizerChoosesTheFamily) {
    Device next(kNextCoreFamily);
    ASSERT_NE(next.optimizer.GetDeviceLimits(), nullptr);
    EXPECT_EQ(next.Limits()[1], 504u);
    BackEndPlatformRecord record;
    record.platform = 16;
    record.coreFamily = 8;
    const uint8_t bytes[3] = {};
    ResourceLayoutRow rows[ILOptimizer::kProgramTypes];
    ILOptimizer* unknown = nullptr;
    EXPECT_EQ(CreateILOptimizer(0, record, bytes, rows, 0, &unknown), 0u);
    EXPECT_EQ(unknown, nullptr);
}

using Fill14 = void (*)(uint8_t*, const BackendContext*, uint16_t, uint16_t);

struct Area {
    uint8_t bytes[kCapabilityAreaSize] = {};
    bool Bit(uint32_t byte, uint32_t bit) const { return (bytes[byte] >> bit) & 1; }
};

Area Capabilities(Fill14 fill, uint16_t revision, uint8_t b0 = 0, uint8_t b1 = 0,
                  uint16_t second = 0) {
    BackendContext context;
    context.options[0] = b0;
    context.options[1] = b1;
    Area area;
    fill(area.bytes, &context, revision, second);
    return area;
}

TEST(CapabilityFlags, Platform13ByRevision) {
    EXPECT_EQ(Capabilities(SetCapabilitiesPlatform13A, 3, 1).bytes[9], 0x48);
    EXPECT_EQ(Capabilities(SetCapabilitiesPlatform13A, 0, 1).bytes[9], 0xC8);
    // Bit 4 of device byte 0 adds 69.1 and removes 35.4.
    const Area plain = Capabilities(SetCapabilitiesPlatform13A, 3);
    const Area bit4 = Capabilities(SetCapabilitiesPlatform13A, 3, 0x10, 0x08);
    EXPECT_TRUE(plain.Bit(35, 4));
    EXPECT_FALSE(bit4.Bit(35, 4));
    EXPECT_TRUE(bit4.Bit(69, 1));
    EXPECT_TRUE(bit4.Bit(117, 5));
    // The A and B functions differ in the always-set bits.
    EXPECT_FALSE(plain.Bit(57, 0));
    EXPECT_TRUE(Capabilities(SetCapabilitiesPlatform13B, 3).Bit(57, 0));
    EXPECT_TRUE(Capabilities(SetCapabilitiesPlatform13B, 2).Bit(33, 2));
    EXPECT_FALSE(Capabilities(SetCapabilitiesPlatform13B, 1).Bit(33, 2));
    EXPECT_TRUE(Capabilities(SetCapabilitiesPlatform13A, 1).Bit(33, 2));
}

TEST(CapabilityFlags, Platform14RevisionsWrapAtThirtyTwo) {
    for (Fill14 fill : {SetCapabilitiesPlatform14A, SetCapabilitiesPlatform14B}) {
        const Area r0 = Capabilities(fill, 0);
        const Area r20 = Capabilities(fill, 20);
        // Revision 20 takes every "0-k or 16-27" bit of revision 0 ...
        EXPECT_TRUE(r20.Bit(105, 0) && r0.Bit(105, 0));
        EXPECT_TRUE(r20.Bit(28, 4) && r0.Bit(28, 4));
        EXPECT_TRUE(r20.Bit(16, 5) && r0.Bit(16, 5));
        // ... and every "revision >= k" bit.
        EXPECT_TRUE(r20.Bit(69, 6));
        EXPECT_FALSE(r0.Bit(69, 6));
        EXPECT_FALSE(r20.Bit(114, 3));  // 0-2 only
        EXPECT_EQ(
            memcmp(Capabilities(fill, 35).bytes, Capabilities(fill, 3).bytes, kCapabilityAreaSize),
            0);
    }
    const Area a = Capabilities(SetCapabilitiesPlatform14A, 9, 0x90, 0, 2);
    EXPECT_TRUE(a.Bit(94, 7));
    EXPECT_TRUE(a.Bit(125, 7));
    EXPECT_TRUE(a.Bit(126, 0));
    EXPECT_TRUE(a.Bit(128, 5));
    EXPECT_EQ(a.bytes[10] & 0x2A, 0x2A);  // 10.135 always
    EXPECT_TRUE(Capabilities(SetCapabilitiesPlatform14B, 9).Bit(57, 1));
}

TEST(CapabilityFlags, OptimizerFillsOnFamilies9And10) {
    Device a(9, 0, 13, 0x01);
    EXPECT_EQ(a.optimizer.GetBackendContext()->capabilities[9] & 0x48, 0x48);
    Device b(11, 0, 13, 0x01);
    EXPECT_EQ(b.optimizer.GetBackendContext()->capabilities[9], 0);
}

}  // namespace
