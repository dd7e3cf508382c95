// Send descriptors, the architecture-register map and the option defaults.
#include <gtest/gtest.h>

#include "compiler/native/arch_register_map.h"
#include "compiler/native/backend_option_defaults.h"
#include "compiler/native/send_descriptor_builder.h"
#include "tests/compiler/native/native_test_support.h"

namespace native_descriptor_test {

namespace {

struct Builder {
    explicit Builder(int32_t family) {
        status = CreateSendDescriptorBuilder(&builder, PlatformOfFamily(family));
    }
    ~Builder() { ReleaseSendDescriptorBuilderRef(&builder); }
    SendDescriptorBuilder* operator->() { return builder; }
    SendDescriptorBuilder* builder = nullptr;
    CompilerStatus status;
};

uint32_t Bits(uint32_t d, uint32_t hi, uint32_t lo) {
    return (d >> lo) & ((1u << (hi - lo + 1)) - 1);
}

TEST(SendDescriptor, FactoryFamilies) {
    Builder next(kNextCoreFamily), eight(8);
    EXPECT_EQ(next.status, 1u);
    EXPECT_EQ(next->Family(), 11);
    EXPECT_EQ(eight.status, 2u);
    EXPECT_EQ(eight.builder, nullptr);
}

TEST(SendDescriptor, DataPortReadTables) {
    struct Case {
        int32_t family;
        uint32_t operation, target;
        uint32_t messageType;
    };
    const Case cases[] = {
        {9, 8, 0, 5},   {10, 8, 0, 15},  {9, 9, 1, 5},    {10, 9, 1, 15},
        {9, 2, 0, 15},  {9, 11, 0, 0},   {10, 12, 4, 0},  {10, 8, 4, 1},
        {11, 8, 0, 31}, {11, 10, 4, 17}, {11, 11, 4, 16}, {11, 6, 2, 1},
    };
    for (const Case& c : cases) {
        Builder b(c.family);
        const uint32_t d = b->BuildDataReadDescriptor(1, 1, 0, c.operation, 0, 0, c.target, 5);
        EXPECT_EQ(Bits(d, c.family == 11 ? 18 : 17, 14), c.messageType)
            << c.family << " op " << c.operation;
        EXPECT_EQ(Bits(d, 28, 25), 1u);
        EXPECT_EQ(Bits(d, 24, 20), 1u);
        EXPECT_EQ(Bits(d, 7, 0), 5u);
    }
    Builder b9(9);
    EXPECT_EQ(b9->BuildDataReadDescriptor(2, 4, 1, 0, 0x3f, 1, 0, 0xff),
              (2u << 25) | (4u << 20) | (1u << 19) | (0x3fu << 8) | 0xffu | (1u << 13));
}

TEST(SendDescriptor, DataPortWriteTables) {
    struct Case {
        int32_t family;
        uint32_t operation, category;
        uint32_t field;  // bits 17:14 (9, 10) or 18:14 (11)
    };
    const Case cases[] = {
        {9, 0, 0, 8},    {9, 9, 0, 13},   {10, 9, 0, 9},   {10, 16, 0, 3},  {9, 23, 0, 0},
        {10, 23, 0, 0},  {9, 2, 0, 15},   {11, 2, 0, 31},  {11, 18, 0, 25}, {11, 19, 0, 26},
        {11, 20, 0, 18}, {11, 11, 1, 18}, {10, 18, 0, 15},
    };
    for (const Case& c : cases) {
        Builder b(c.family);
        const uint32_t d =
            b->BuildDataWriteDescriptor(1, 0, 1, c.category, 0, c.operation, 0, 0, 3);
        EXPECT_EQ(Bits(d, c.family == 11 ? 18 : 17, 14), c.field)
            << c.family << " op " << c.operation;
    }
    Builder b9(9);
    EXPECT_EQ(Bits(b9->BuildDataWriteDescriptor(1, 0, 0, 1, 1, 0, 0, 0, 0), 18, 18), 1u);
    EXPECT_EQ(Bits(b9->BuildDataWriteDescriptor(1, 0, 0, 0, 1, 0, 0, 0, 0), 31, 31), 1u);
    // Render-target writes of families 9 and 10 are write operation 4.
    EXPECT_EQ(b9->BuildRenderTargetWriteDescriptor(4, 1, 1, 0x10, 2),
              (4u << 25) | (1u << 19) | (1u << 31) | (12u << 14) | (0x10u << 8) | 2u);
    Builder b11(11);
    EXPECT_EQ(b11->BuildRenderTargetWriteDescriptor(4, 1, 1, 0x10, 2, 1),
              (4u << 25) | (1u << 19) | (1u << 31) | (12u << 14) | (0x10u << 8) | 2u | (1u << 30));
}

TEST(SendDescriptor, Family12Variants) {
    Builder b(12);
    // Unsupported pairs give a zero descriptor.
    EXPECT_EQ(b->BuildDataReadDescriptor(1, 1, 0, 2, 0, 0, 0, 5), 0u);
    EXPECT_EQ(b->BuildDataWriteDescriptor(1, 0, 0, 0, 0, 0, 2, 0, 5), 0u);
    EXPECT_FALSE(b->LookupDataRead(7, 0).has_value());
    const DataPortEntry e = *b->LookupDataWrite(4, 23);
    EXPECT_EQ(e.messageType, 27u);
    EXPECT_EQ(e.variant, 'S');

    const uint32_t head = (1u << 25) | (2u << 20) | (1u << 19);
    struct Case {
        char variant;
        uint32_t control, flag;
        uint32_t expected;  // without the common fields
    };
    const Case cases[] = {
        {'A', 0x3f, 0, (5u << 14) | (0x3fu << 8) | 7},
        {'B', 0x3f, 0, (5u << 14) | 7},
        {'C', 0x3f, 0, (5u << 14) | (7u << 8) | 7},
        {'D', 0x3f, 1, (5u << 14) | (7u << 8) | 7},
        {'E', 0x3f, 1, (5u << 14) | (7u << 8) | (1u << 13) | 7},
        {'F', 0x3f, 0, (5u << 14) | (3u << 8) | 7},
        {'G', 0x3f, 1, (5u << 14) | (3u << 8) | (1u << 13) | 7},
        {'H', 0x09, 0, (5u << 14) | (1u << 8) | (1u << 11) | 7},
        {'I', 0x1f, 0, (5u << 14) | (1u << 13) | (15u << 9)},
        {'J', 0x3f, 0, (5u << 14) | (0x3fu << 8) | 7},
        {'K', 0x05, 0, (5u << 14) | (1u << 8) | (1u << 13) | 7},
        {'L', 0, 0, (5u << 15) | 0xff},
        {'L', 3 * 64 + 1, 0, (5u << 15) | (1u << 8) | 0x82},
        {'M', 0x3f, 0, (5u << 15) | (0x1fu << 8) | 0xff},
        {'N', 0x01, 1, (5u << 15) | (1u << 8) | (1u << 13) | 0xff},
        {'O', 0x0f, 0, (5u << 15) | (1u << 8) | (1u << 10) | (1u << 11) | 0xff},
        {'P', 0x0f, 0, (5u << 15) | (1u << 8) | (1u << 10) | (1u << 11) | 1},
        {'Q', 0x3f, 1, (5u << 14) | (0x1fu << 8) | 7},
        {'R', 0x3f, 1, (5u << 14) | (0x1fu << 8) | (1u << 13) | 7},
        {'S', 0x37, 0,
         (5u << 14) | (1u << 8) | (1u << 9) | (1u << 11) | (1u << 12) | (1u << 13) | 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PackDataPortVariant(c.variant, 1, 2, 1, 0, 5, c.control, c.flag, 7),
                  head | c.expected)
            << c.variant;
    // Through the lookup: target 4, read operation 10 is type 17, variant A.
    EXPECT_EQ(b->BuildDataReadDescriptor(1, 2, 1, 10, 0x3f, 0, 4, 7),
              head | (17u << 14) | (0x3fu << 8) | 7);
}

TEST(SendDescriptor, OtherMessages) {
    Builder b9(9), b11(11);
    EXPECT_EQ(b9->BuildScratchWriteDescriptor(1, 0, 1, 0, 0, 0, 1, 5),
              (1u << 25) | (1u << 19) | (3u << 17) | (1u << 12) | 5u);
    EXPECT_EQ(b9->BuildScratchReadDescriptor(1, 2, 1, 0, 1, 2, 3, 0xfff),
              (1u << 25) | (2u << 20) | (1u << 19) | (1u << 18) | (1u << 16) | (2u << 14) |
                  (3u << 12) | 0xfffu);
    EXPECT_EQ(b9->BuildReturnBufferWriteDescriptor(1, 0, 0, 2, 0, 0, 0) & 1, 0u);
    EXPECT_EQ(b9->BuildReturnBufferWriteDescriptor(1, 0, 0, 1, 0x7ff, 1, 1),
              (1u << 25) | (1u << 19) | 1u | (0x7ffu << 3) | (1u << 16) | (1u << 14));
    EXPECT_EQ(b11->BuildReturnBufferWriteDescriptor(1, 0, 1, 1, 0x7ff, 1, 1),
              (1u << 25) | (1u << 19) | (1u << 31) | 1u | (0x7ffu << 4) | (1u << 17) | (1u << 15));
    EXPECT_EQ(b9->BuildReturnBufferReadDescriptor(1, 1, 0, 1, 0, 0, 1, 1) & 0xc003,
              3u | (3u << 14));
    EXPECT_EQ(b11->BuildReturnBufferReadDescriptor(1, 1, 0, 0, 0, 0, 1, 0) & 0xc003, 2u);
    EXPECT_EQ(b9->BuildSpawnerDescriptor(1, 1, 1, 1, 1),
              (1u << 25) | (1u << 19) | 1u | (1u << 4) | 2u | (1u << 31));
    EXPECT_EQ(b9->BuildGatewayDescriptorEot(1, 0, 1, 3, 1, 7),
              (1u << 25) | (1u << 31) | (3u << 15) | (1u << 14) | 7u);
    EXPECT_EQ(b9->BuildSamplerDescriptor(2, 4, 0, 2, 0x1f, 0xf, 9),
              (2u << 25) | (4u << 20) | (2u << 17) | (0x1fu << 12) | (0xfu << 8) | 9u);
    EXPECT_EQ(b11->BuildSamplerDescriptorB(2, 4, 0, 2, 1, 1, 9, 1, 1) >> 30, 3u);
    EXPECT_EQ(b9->BuildSamplerHeaderWord(1, 1, 1, 1, 1), 0u);
    EXPECT_EQ(b11->BuildSamplerHeaderWord(0xf, 1, 3, 3, 0x3fffff), 0xffbfffffu);
    EXPECT_EQ(b9->BuildInterpolatorOffsetDescriptor(1, 2, 1, 1, 3, 1, 5, 6),
              (1u << 25) | (2u << 20) | (1u << 11) | (1u << 16) | (3u << 12) | (1u << 14) | 5u |
                  (6u << 4));
    EXPECT_EQ(b9->BuildReturnBufferAtomicDescriptor(1, 1, 0, 1, 2, 1) & 0x4007, 5u | (1u << 14));
    EXPECT_EQ(b11->BuildReturnBufferAtomicIndexedDescriptor(1, 1, 0, 2, 1, 1) & 0x8017,
              6u | (1u << 4) | (1u << 15));
    EXPECT_EQ(BuildReturnBufferOpcode8Descriptor(0, 1, 1, 0, 1, 1, 1),
              (1u << 25) | (1u << 20) | (1u << 19) | 8u | (1u << 4) | (1u << 17) | (1u << 15));
    EXPECT_EQ(b9->BuildFunctionDescriptor(1, 1, 1, 0x1f),
              (1u << 25) | (1u << 20) | (1u << 19) | (1u << 13) | 0xfu);
    EXPECT_EQ(b9->BuildTarget8Descriptor(1, 0, 0, 3, 9, 7, 3, 4),
              (1u << 25) | (3u << 13) | (7u << 8) | (3u << 11) | 4u);
}

TEST(ArchRegisterMap, EncodePerFamily) {
    struct Case {
        uint32_t regClass, index;
        uint32_t expected[3];  // families 9, 10, 11
    };
    const Case cases[] = {
        {0x20, 3, {0x23, 0x23, 0x23}}, {0x50, 1, {0, 0, 0x51}},       {0xd0, 2, {0, 0xd2, 0xd2}},
        {0xe0, 0, {0, 0, 0}},          {0xa0, 5, {0xa0, 0xa0, 0xa0}}, {0x30, 1, {0x31, 0x31, 0x31}},
    };
    for (int32_t family : {9, 10, 11, 12, static_cast<int32_t>(kNextCoreFamily)}) {
        ArchRegisterMap* map = nullptr;
        ASSERT_EQ(CreateArchRegisterMap(&map, PlatformOfFamily(family)), 1u);
        for (const Case& c : cases)
            EXPECT_EQ(map->Encode(c.regClass, c.index), c.expected[std::min(family, 11) - 9])
                << family;
        ReleaseArchRegisterMapRef(&map);
        EXPECT_EQ(map, nullptr);
    }
    ArchRegisterMap* map = reinterpret_cast<ArchRegisterMap*>(1);
    EXPECT_EQ(CreateArchRegisterMap(&map, PlatformOfFamily(8)), 2u);
    EXPECT_EQ(map, nullptr);

    PassContextObject* context = nullptr;
    ASSERT_EQ(CreatePassContextObject(7, 9, &context), 1u);
    EXPECT_EQ(context->value, 9u);
    EXPECT_EQ(context->factor, 1u);
    EXPECT_EQ(context->referenceCount, 1);
    ReleasePassContextObjectRef(&context);
}

TEST(OptionDefaults, IlOptionRecord) {
    IlOptionRecord record;
    record.enables[12] = 7;
    SetDefaultIlOptions(9, 3, 0, 1, false, nullptr, &record);
    EXPECT_EQ(record.enables[0], 1);
    EXPECT_EQ(record.enables[22], 1);
    EXPECT_EQ(record.enables[26] | record.enables[27] | record.enables[29], 0);
    EXPECT_EQ(record.enables[12], 7);  // not written
    EXPECT_EQ(record.enables[7], 0);
    EXPECT_EQ(record.enables[16], 1);
    EXPECT_EQ(record.integers[0], 512);
    EXPECT_EQ(record.integers[1], 32);
    SetDefaultIlOptions(11, 3, 0, 1, false, nullptr, &record);
    EXPECT_EQ(record.enables[22], 0);
    EXPECT_EQ(record.enables[26] & record.enables[27] & record.enables[29], 1);
    SetDefaultIlOptions(11, 0, 1, 1, true, nullptr, &record);
    EXPECT_EQ(record.enables[7], 1);
    EXPECT_EQ(record.enables[11], 0);
    EXPECT_EQ(record.enables[1], 1);
}

TEST(OptionDefaults, PassOptionRecordAndOverrides) {
    PassOptionRecord record;
    SetDefaultPassOptions(11, 0, 0, true, 0, nullptr, &record);
    for (uint32_t i : {1u, 2u, 3u, 4u, 5u, 6u, 15u, 16u, 17u, 21u, 22u, 23u, 24u, 26u, 27u})
        EXPECT_EQ(record.enables[i], 0) << i;
    EXPECT_EQ(record.enables[33], 1);
    EXPECT_EQ(record.integers[1], 5);

    record.integers[1] = 77;
    SetDefaultPassOptions(10, 0, 5, false, 1, nullptr, &record);
    EXPECT_EQ(record.enables[8], 1);
    EXPECT_EQ(record.enables[19], 1);
    EXPECT_EQ(record.enables[13], 0);
    EXPECT_EQ(record.enables[31], 1);
    EXPECT_EQ(record.enables[54], 1);
    EXPECT_EQ(record.integers[0], 5);
    EXPECT_EQ(record.integers[1], 77);  // not written for compute

    SetDefaultPassOptions(11, 1, 4, false, 1, nullptr, &record);
    EXPECT_EQ(record.integers[0], 1);
    EXPECT_EQ(record.enables[20], 1);

    auto* overrides = new OptionOverrides();
    overrides->pass[2][48] = {1, 0};
    overrides->pass[2][PassOptionRecord::kEnables + 1] = {1, 42};
    overrides->pass[0][7] = {1, 1};
    record.enables[48] = 9;
    SetDefaultPassOptions(12, 0, 2, false, 1, overrides, &record);
    EXPECT_EQ(record.enables[48], 0);  // override wins over the family rule
    EXPECT_EQ(record.integers[1], 42);
    EXPECT_EQ(record.enables[7], 1);
    SetDefaultPassOptions(11, 0, 2, false, 1, overrides, &record);
    EXPECT_EQ(record.enables[48], 0);
    delete overrides;
}

}  // namespace

}  // namespace native_descriptor_test
