// Writers: templates, one golden instruction per setter and family, the
// immediate packing and the half conversion.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "tests/compiler/native/native_test_support.h"

namespace {

struct Field {
    uint32_t hi, lo;
    uint64_t value;
};

uint32_t FamilyBit(int32_t family) {
    return 1u << (family - 9);
}
constexpr uint32_t kAll = 15, k9 = 1, k10 = 2, k11 = 4, k12 = 8, kLayout9 = 3, kLayout11 = 12;

TEST(NativeTemplates, ByteExactPerFamily) {
    struct Case {
        uint32_t families;
        bool vector;
        int reset;  // 0 nop, 1 send, 2 three-source, 3 split send
        const char* bytes;
    };
    const Case cases[] = {
        {kAll, false, 0, "7e 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {kLayout9, false, 1, "31 00 00 00 21 04 00 00 00 00 00 00 00 00 00 00"},
        {kLayout11, false, 1, "31 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {kLayout9, true, 0, "7e 01 80 00 00 00 0f 20 04 00 0e 00 04 00 0e 00"},
        {kLayout11, true, 0, "7e 01 00 00 00 00 0f 00 04 00 0e 00 04 00 0e 00"},
        {kLayout9, true, 1, "31 01 00 00 21 04 0f 20 04 00 0e 00 00 00 00 00"},
        {kLayout11, true, 1, "31 01 00 00 00 00 0f 00 04 00 0e 00 00 00 00 00"},
        {kAll, true, 2, "7e 01 00 00 00 00 1e 00 c8 01 00 39 00 20 07 00"},
        {k12, false, 3, "33 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    };
    for (int32_t family = 9; family <= 12; ++family) {
        NativeKit kit(family);
        ASSERT_NE(kit.region, nullptr);
        for (const Case& c : cases) {
            if (!(c.families & FamilyBit(family))) continue;
            NativeWriterBase* w =
                c.vector ? static_cast<NativeWriterBase*>(kit.vector) : kit.region;
            memset(w->instruction, 0xaa, 16);
            if (c.reset == 0) w->ResetToNop();
            if (c.reset == 1) w->ResetToSend();
            if (c.reset == 2) kit.vector->ResetToThreeSource();
            if (c.reset == 3) kit.region->ResetToSplitSend();
            EXPECT_EQ(HexBytes(w->instruction), c.bytes)
                << "family " << family << " reset " << c.reset;
        }
    }
}

TEST(NativeWriterFactory, RefusesOtherFamilies) {
    for (int32_t family : {8, static_cast<int32_t>(kNextCoreFamily)}) {
        NativeInstructionWriter* region = reinterpret_cast<NativeInstructionWriter*>(1);
        NativeVectorInstructionWriter* vector = reinterpret_cast<NativeVectorInstructionWriter*>(1);
        EXPECT_EQ(CreateInstructionWriter(&region, PlatformOfFamily(family)), 6u);
        EXPECT_EQ(CreateVectorInstructionWriter(&vector, PlatformOfFamily(family)), 6u);
        EXPECT_EQ(region, nullptr);
        EXPECT_EQ(vector, nullptr);
    }
    NativeKit kit(11);
    EXPECT_EQ(kit.region->referenceCount, 1);
    EXPECT_TRUE(kit.region->MatchesCoreFamily(11));
    EXPECT_FALSE(kit.region->MatchesCoreFamily(10));
}

// Each setter applied to the no-operation template of its mode; the golden is
// the template with exactly the listed fields changed.
struct SetterCase {
    const char* name;
    uint32_t families;
    bool vector;
    std::function<void(NativeWriterBase*)> apply;
    std::vector<Field> fields;
};

NativeInstructionWriter* R(NativeWriterBase* w) {
    return static_cast<NativeInstructionWriter*>(w);
}
NativeVectorInstructionWriter* V(NativeWriterBase* w) {
    return static_cast<NativeVectorInstructionWriter*>(w);
}

std::vector<SetterCase> SetterCases() {
    return {
        {"mask9", kLayout9, false, [](NativeWriterBase* w) { w->SetMaskControl(1); }, {{9, 9, 1}}},
        {"mask11",
         kLayout11,
         false,
         [](NativeWriterBase* w) { w->SetMaskControlEnum(1); },
         {{34, 34, 1}}},
        {"maskEnum2", kAll, false, [](NativeWriterBase* w) { w->SetMaskControlEnum(2); }, {}},
        {"accWrite",
         kAll,
         false,
         [](NativeWriterBase* w) { w->SetAccWriteControl(1); },
         {{28, 28, 1}}},
        {"dstFile9",
         kLayout9,
         false,
         [](NativeWriterBase* w) { w->SetDestinationRegisterFile(5); },
         {{33, 32, 1}}},
        {"dstFile11",
         kLayout11,
         false,
         [](NativeWriterBase* w) { w->SetDestinationRegisterFile(1); },
         {{36, 35, 1}}},
        {"dstType9",
         kLayout9,
         false,
         [](NativeWriterBase* w) { w->SetDestinationType(10); },
         {{36, 34, 2}}},
        {"dstType11",
         kLayout11,
         false,
         [](NativeWriterBase* w) { w->SetDestinationType(10); },
         {{40, 37, 10}}},
        {"srcFile9",
         kLayout9,
         false,
         [](NativeWriterBase* w) {
             w->SetSourceRegisterFile(0, 1);
             w->SetSourceRegisterFile(1, 3);
             w->SetSourceRegisterFile(2, 3);
         },
         {{38, 37, 1}, {43, 42, 3}}},
        {"srcFile11",
         kLayout11,
         false,
         [](NativeWriterBase* w) {
             w->SetSourceRegisterFile(0, 1);
             w->SetSourceRegisterFile(1, 3);
         },
         {{42, 41, 1}, {90, 89, 3}}},
        {"srcType9",
         kLayout9,
         false,
         [](NativeWriterBase* w) {
             w->SetSourceType(0, 7);
             w->SetSourceType(1, 9);
         },
         {{41, 39, 7}, {46, 44, 1}}},
        {"srcType11",
         kLayout11,
         false,
         [](NativeWriterBase* w) {
             w->SetSourceType(0, 7);
             w->SetSourceType(1, 9);
         },
         {{46, 43, 7}, {94, 91, 9}}},
        {"nibble9",
         kLayout9,
         false,
         [](NativeWriterBase* w) { w->SetNibbleControl(1); },
         {{47, 47, 1}}},
        {"nibble11",
         kLayout11,
         false,
         [](NativeWriterBase* w) { w->SetNibbleControl(1); },
         {{11, 11, 1}}},
        {"flag9",
         kLayout9,
         false,
         [](NativeWriterBase* w) { w->SetFlagRegister(2); },
         {{90, 89, 2}}},
        {"flag11",
         kLayout11,
         false,
         [](NativeWriterBase* w) { w->SetFlagRegister(3); },
         {{33, 32, 3}}},
        {"condition",
         kAll,
         false,
         [](NativeWriterBase* w) { w->SetConditionOrFunction(0x13); },
         {{27, 24, 3}}},
        {"target2_9to11",
         k9 | k10 | k11,
         false,
         [](NativeWriterBase* w) { w->SetMessageTarget(2); },
         {{27, 24, 4}}},
        {"target2_12",
         k12,
         false,
         [](NativeWriterBase* w) { w->SetMessageTarget(2); },
         {{27, 24, 9}}},
        {"target4_9", k9, false, [](NativeWriterBase* w) { w->SetMessageTarget(4); }, {}},
        {"target4_10",
         k10 | k11 | k12,
         false,
         [](NativeWriterBase* w) { w->SetMessageTarget(4); },
         {{27, 24, 12}}},
        {"target5_12",
         k12,
         false,
         [](NativeWriterBase* w) { w->SetMessageTarget(5); },
         {{27, 24, 4}}},
        {"jump9",
         kLayout9,
         false,
         [](NativeWriterBase* w) {
             w->SetJumpOffset(-2);
             w->SetUpdateOffset(7);
         },
         {{111, 96, 0xfffe}, {127, 112, 7}}},
        {"jump11",
         kLayout11,
         false,
         [](NativeWriterBase* w) {
             w->SetJumpOffset(-16);
             w->SetUpdateOffset(48);
         },
         {{127, 96, 0xfffffff0u}, {95, 64, 48}}},
        {"extDescOther",
         k12,
         false,
         [](NativeWriterBase* w) { w->SetExtendedDescriptor(0x1234abcd); },
         {{95, 80, 0xabcd}}},
        {"extDescNone",
         kAll & ~k12,
         false,
         [](NativeWriterBase* w) { w->SetExtendedDescriptor(0xffff); },
         {}},
        {"flowOpcode11",
         kLayout11,
         false,
         [](NativeWriterBase* w) { w->SetOpcode(kOpIf); },
         {{6, 0, 0x22}, {42, 41, 3}}},
        {"flowOpcode9",
         kLayout9,
         false,
         [](NativeWriterBase* w) { w->SetOpcode(kOpIf); },
         {{6, 0, 0x22}}},
        {"loopOpcode11",
         kLayout11,
         false,
         [](NativeWriterBase* w) { w->SetOpcode(kOpLoopStart); },
         {{6, 0, 0x26}}},
        {"quarterAt16",
         kAll,
         false,
         [](NativeWriterBase* w) {
             w->SetExecutionSize(4);
             w->SetChannelQuarter(1);
         },
         {{23, 21, 4}, {13, 12, 1}}},
        {"quarterAt32",
         kAll,
         false,
         [](NativeWriterBase* w) {
             w->SetExecutionSize(5);
             w->SetChannelQuarter(1);
         },
         {{23, 21, 5}}},
        {"dstRegister9",
         kLayout9,
         false,
         [](NativeWriterBase* w) { R(w)->SetDestinationRegister(1, 17, 3, 7); },
         {{33, 32, 1}, {36, 34, 7}, {62, 61, 1}, {60, 53, 17}, {52, 48, 12}}},
        {"dstRegister11",
         kLayout11,
         false,
         [](NativeWriterBase* w) { R(w)->SetDestinationRegister(1, 17, 5, 10); },
         {{36, 35, 1}, {40, 37, 10}, {62, 61, 1}, {60, 53, 17}, {52, 48, 10}}},
        {"dstIndirect9",
         kLayout9,
         false,
         [](NativeWriterBase* w) { R(w)->SetDestinationIndirectAddress(1, 2, -4, 0); },
         {{33, 32, 1}, {63, 63, 1}, {62, 61, 1}, {57, 48, 0x3fc}, {60, 58, 2}}},
        {"dstIndirect11",
         kLayout11,
         false,
         [](NativeWriterBase* w) { R(w)->SetDestinationIndirectAddress(1, 9, 0x2f0, 0); },
         {{36, 35, 1}, {63, 63, 1}, {62, 61, 1}, {56, 48, 0xf0}, {47, 47, 1}, {60, 57, 9}}},
        {"srcRegisterAt8",
         kLayout9,
         false,
         [](NativeWriterBase* w) {
             w->SetExecutionSize(3);
             R(w)->SetSourceRegister(1, 1, 40, 3, 10);
         },
         {{23, 21, 3},
          {43, 42, 1},
          {46, 44, 2},
          {120, 117, 4},
          {116, 114, 3},
          {113, 112, 1},
          {108, 101, 40},
          {100, 96, 6}}},
        {"srcRegisterScalar11",
         kLayout11,
         false,
         [](NativeWriterBase* w) { R(w)->SetSourceRegister(0, 1, 3, 1, 11); },
         {{42, 41, 1}, {46, 43, 11}, {76, 69, 3}}},
        {"srcIndirect9",
         kLayout9,
         false,
         [](NativeWriterBase* w) {
             w->SetExecutionSize(3);
             R(w)->SetSourceIndirectAddress(0, 1, 1, 64, 0);
         },
         {{23, 21, 3},
          {38, 37, 1},
          {88, 85, 4},
          {84, 82, 3},
          {81, 80, 1},
          {79, 79, 1},
          {73, 64, 64},
          {76, 74, 1}}},
        {"srcIndirect11",
         kLayout11,
         false,
         [](NativeWriterBase* w) { R(w)->SetSourceIndirectAddress(1, 1, 5, 0x200, 0); },
         {{90, 89, 1}, {111, 111, 1}, {121, 121, 1}, {108, 105, 5}}},
        {"srcArchitecture",
         kAll,
         false,
         [](NativeWriterBase* w) { R(w)->SetSourceArchitectureRegister(0, 0x30, 2); },
         {{76, 69, 0x30}, {68, 64, 2}}},
        {"dstArchitecture",
         kLayout9,
         false,
         [](NativeWriterBase* w) { R(w)->SetDestinationArchitectureRegister(0xa0, 0); },
         {{62, 61, 1}, {60, 53, 0xa0}}},
        {"dstStrided",
         kLayout9,
         false,
         [](NativeWriterBase* w) {
             R(w)->SetDestinationRegisterStrided(1, 4, 1, 7, SourcePacking{1, 0});
         },
         {{33, 32, 1}, {36, 34, 2}, {62, 61, 2}, {60, 53, 4}, {52, 48, 4}}},
        {"srcStridedBytes",
         kLayout9,
         false,
         [](NativeWriterBase* w) {
             w->SetExecutionSize(3);
             R(w)->SetSourceRegisterStrided(0, 1, 2, 1, 0, SourcePacking{2, 0});
         },
         {{23, 21, 3},
          {38, 37, 1},
          {41, 39, 4},
          {88, 85, 6},
          {84, 82, 3},
          {81, 80, 3},
          {76, 69, 2},
          {68, 64, 4}}},
        {"modifiers",
         kAll,
         false,
         [](NativeWriterBase* w) {
             w->SetSourceNegate(0, 1);
             w->SetSourceAbsolute(1, 2);
             w->SetSourceNegate(2, 1);
         },
         {{78, 78, 1}, {109, 109, 1}}},
        {"branch11",
         kLayout11,
         false,
         [](NativeWriterBase* w) { R(w)->SetBranchControl(1); },
         {{28, 28, 1}}},
        {"branch9", kLayout9, false, [](NativeWriterBase* w) { R(w)->SetBranchControl(1); }, {}},
        {"imm64",
         k10,
         false,
         [](NativeWriterBase* w) { R(w)->SetSourceImmediate64(0, 0x11223344, 0x55667788, 6); },
         {{127, 64, 0x1122334455667788ull}, {38, 37, 3}, {41, 39, 6}}},
        {"imm64None9",
         k9,
         false,
         [](NativeWriterBase* w) { R(w)->SetSourceImmediate64(0, 1, 2, 6); },
         {}},
        {"buildMove",
         kLayout9,
         false,
         [](NativeWriterBase* w) { R(w)->BuildMove(10, 20, 2, 16, 0, 1, 0, nullptr); },
         {{6, 0, 1},
          {23, 21, 4},
          {33, 32, 1},
          {62, 61, 1},
          {60, 53, 10},
          {78, 78, 1},
          {38, 37, 1},
          {88, 85, 4},
          {84, 82, 3},
          {81, 80, 1},
          {76, 69, 20},
          {68, 64, 8},
          {9, 9, 1}}},
        {"splitSendSource",
         k12,
         false,
         [](NativeWriterBase* w) {
             w->SetOpcode(kOpSplitSend);
             R(w)->SetDestinationRegister(1, 7, 16, 0);
             R(w)->SetSplitSendSource(3, 2, 9, 1);
         },
         {{6, 0, 0x33},
          {35, 35, 1},
          {60, 53, 7},
          {52, 52, 1},
          {76, 69, 3},
          {124, 121, 2},
          {67, 64, 1},
          {36, 36, 1},
          {51, 44, 9}}},
        {"splitSendNoSecond",
         k12,
         false,
         [](NativeWriterBase* w) {
             w->SetOpcode(kOpSplitSend);
             R(w)->SetSplitSendSource(3, 2, 9, 0);
         },
         {{6, 0, 0x33}, {42, 41, 0}, {76, 69, 3}, {124, 121, 2}}},
        // vector mode
        {"vquarter",
         kAll,
         true,
         [](NativeWriterBase* w) { w->SetChannelQuarter(6); },
         {{13, 12, 2}}},
        {"vdst9",
         kLayout9,
         true,
         [](NativeWriterBase* w) { V(w)->SetDestinationRegister(1, 9, 4, 7); },
         {{33, 32, 1}, {36, 34, 7}, {60, 53, 9}, {52, 52, 1}}},
        {"vdst11",
         kLayout11,
         true,
         [](NativeWriterBase* w) { V(w)->SetDestinationRegister(1, 9, 4, 7); },
         {{36, 35, 1}, {40, 37, 7}, {60, 53, 9}, {52, 52, 1}}},
        {"vdstIndirect9",
         kLayout9,
         true,
         [](NativeWriterBase* w) { V(w)->SetDestinationIndirectAddress(1, 3, 48, 7); },
         {{33, 32, 1}, {63, 63, 1}, {57, 52, 3}, {60, 58, 3}, {36, 34, 7}}},
        {"vsrc",
         kLayout9,
         true,
         [](NativeWriterBase* w) { V(w)->SetSourceRegister(1, 1, 12, 4, 7); },
         {{43, 42, 1}, {46, 44, 7}, {120, 117, 3}, {108, 101, 12}, {100, 100, 1}}},
        {"vsrcIndirect11",
         kLayout11,
         true,
         [](NativeWriterBase* w) { V(w)->SetSourceIndirectAddress(0, 1, 2, 0x220, 7); },
         {{42, 41, 1},
          {46, 43, 7},
          {88, 85, 4},
          {79, 79, 1},
          {72, 68, 2},
          {95, 95, 1},
          {76, 73, 2}}},
        {"vMaskCode",
         kLayout11,
         true,
         [](NativeWriterBase* w) { V(w)->SetThreeSourceWriteMaskCode(8); },
         {{52, 49, 8}}},
        {"vSwizzleCode",
         kLayout11,
         true,
         [](NativeWriterBase* w) { V(w)->SetThreeSourceSwizzleCode(1, 5); },
         {{93, 86, 0x05}}},
        {"vMaskCode9",
         kLayout9,
         true,
         [](NativeWriterBase* w) { V(w)->SetThreeSourceWriteMaskCode(8); },
         {}},
    };
}

TEST(NativeWriterSetters, GoldenInstructionPerFamily) {
    for (int32_t family = 9; family <= 12; ++family) {
        NativeKit kit(family);
        for (const SetterCase& c : SetterCases()) {
            if (!(c.families & FamilyBit(family))) continue;
            NativeWriterBase* w =
                c.vector ? static_cast<NativeWriterBase*>(kit.vector) : kit.region;
            w->ResetToNop();
            uint8_t expected[16];
            memcpy(expected, w->instruction, 16);
            for (const Field& f : c.fields) SetBits(expected, f.hi, f.lo, f.value);
            c.apply(w);
            EXPECT_EQ(HexBytes(w->instruction), HexBytes(expected))
                << c.name << " family " << family;
        }
    }
}

TEST(NativeWriterThreeSource, FieldsPerLayout) {
    for (int32_t family = 9; family <= 12; ++family) {
        NativeKit kit(family);
        NativeVectorInstructionWriter* w = kit.vector;
        const bool l11 = family >= 11;
        w->ResetToThreeSource();
        w->SetOpcode(kOpMultiplyAdd);
        w->SetThreeSourceDestination(0, 30, 3, kTypeF);
        w->SetThreeSourceRegister(0, 1, 40, 1, kTypeD);
        w->SetThreeSourceRegister(2, 1, 50, 5, kTypeHF);
        w->SetThreeSourceNegate(1, 1);
        w->SetThreeSourceAbsolute(2, 1);
        w->SetThreeSourceReplicate(2, 1);
        w->SetThreeSourceFlagRegister(2);
        w->SetThreeSourceFlagRegister(4);
        const uint8_t* b = w->instruction;
        EXPECT_EQ(GetBits(b, 63, 56), 30u);
        EXPECT_EQ(GetBits(b, 83, 76), 40u);
        EXPECT_EQ(GetBits(b, 75, 73), 1u);
        EXPECT_EQ(GetBits(b, 125, 118), 50u);
        EXPECT_EQ(GetBits(b, 117, 115), 2u);
        EXPECT_EQ(GetBit(b, 106), 1u);
        EXPECT_EQ(GetBit(b, 126), l11 ? 1u : 0u);
        EXPECT_EQ(GetBit(b, l11 ? 40 : 39), 1u);
        EXPECT_EQ(GetBit(b, l11 ? 41 : 40), 1u);
        if (l11) {
            EXPECT_EQ(GetBits(b, 33, 32), 2u);
            EXPECT_EQ(GetBit(b, 35), 1u);       // source 2 is 16-bit float
            EXPECT_EQ(GetBits(b, 48, 46), 0u);  // float destination
            EXPECT_EQ(GetBit(b, 55), 0u);       // byte offset 12: bit 4 clear
            EXPECT_EQ(GetBits(b, 55, 53), 0u);  // bit 1 of 12 clear
            EXPECT_EQ(GetBits(b, 45, 43), 1u);  // source 0 signed
        } else {
            EXPECT_EQ(GetBits(b, 34, 33), 2u);
            EXPECT_EQ(GetBits(b, 55, 53), 3u);
            EXPECT_EQ(GetBits(b, 43, 42), 0u);  // last type set: 16-bit float stored as 0
        }
    }
}

TEST(NativeWriterImmediates, PackingRules) {
    struct Case {
        uint32_t value, type;
        SourcePacking packing;
        uint32_t stored, storedType11;
    };
    const Case cases[] = {
        {0x3f800000, kTypeF, {1, 0}, 0x3c003c00, kTypeHFImmediate},
        {0x3f800000, kTypeF, {0, 0}, 0x3f800000, kTypeF},
        {0x12348001, kTypeW, {0, 0}, 0x80018001, kTypeW},
        {0x3f800000, kTypeHF, {0, 0}, 0x3c003c00, kTypeHFImmediate},
        {0x00050006, kTypeUD, {1, 0}, 0x00060006, kTypeUW},
        {0x00000007, kTypeD, {2, 0}, 0x00000007, kTypeB},
        {0x3f800000, kTypeF, {2, 0}, 0x3f800000, kTypeF},
    };
    for (int32_t family : {9, 11}) {
        NativeKit kit(family);
        for (const Case& c : cases) {
            kit.region->ResetToNop();
            kit.region->SetSourceImmediate(1, c.value, c.type, c.packing);
            const uint8_t* b = kit.region->instruction;
            EXPECT_EQ(GetBits(b, 127, 96), c.stored);
            if (family == 11) {
                EXPECT_EQ(GetBits(b, 94, 91), c.storedType11);
                EXPECT_EQ(GetBits(b, 90, 89), 3u);
            } else {
                EXPECT_EQ(GetBits(b, 46, 44), c.storedType11 & 7);
                EXPECT_EQ(GetBits(b, 43, 42), 3u);
            }
        }
        kit.region->ResetToNop();
        kit.region->SetSourceImmediateFloat(0, kTypeF, {}, 2.0f);
        EXPECT_EQ(GetBits(kit.region->instruction, 127, 96), 0x40000000u);
    }
}

TEST(NativeWriterHalf, TruncatingTable) {
    auto bits = [](float f) {
        uint32_t b;
        memcpy(&b, &f, 4);
        return b;
    };
    EXPECT_EQ(FloatBitsToHalf(bits(65536.0f)), 0x7c00);
    EXPECT_EQ(FloatBitsToHalf(bits(65520.0f)), 0x7bff);
    EXPECT_EQ(FloatBitsToHalf(bits(1e-8f)), 0);
    EXPECT_EQ(FloatBitsToHalf(bits(-1e-8f)), 0x8000);
    EXPECT_EQ(FloatBitsToHalf(bits(1.0f)), 0x3c00);
    EXPECT_EQ(FloatBitsToHalf(bits(-2.5f)), 0xc100);
    EXPECT_EQ(FloatBitsToHalf(bits(0.0000610351562f)), 0x0400);  // smallest normal
    EXPECT_EQ(FloatBitsToHalf(bits(0.0000305175781f)), 0x0200);  // subnormal
    EXPECT_EQ(FloatBitsToHalf(0x7f800000), 0x7c00);              // infinity
    EXPECT_EQ(FloatBitsToHalf(0xff800000), 0xfc00);
    EXPECT_EQ(FloatBitsToHalf(0x7fc00000), 0x7e00);  // quiet NaN keeps top bits
    // A NaN whose top mantissa bits are clear stays a NaN.
    const uint16_t lowNan = FloatBitsToHalf(0x7f800001);
    EXPECT_EQ(lowNan & 0x7c00, 0x7c00);
    EXPECT_NE(lowNan & 0x3ff, 0);
}

TEST(NativeWriterUnits, ConvertOffsetRoundsTowardZero) {
    NativeKit kit(9);
    EXPECT_EQ(kit.region->ConvertOffsetUnits(-17, 0), -1);
    EXPECT_EQ(kit.region->ConvertOffsetUnits(-17, 1), -4);
    EXPECT_EQ(kit.region->ConvertOffsetUnits(-17, 2), -17);
    EXPECT_EQ(kit.vector->ConvertOffsetUnits(33, 0), 2);
}

TEST(NativeWriterRegion, CodesOutsideTheTablesEncodeZero) {
    EXPECT_EQ(WidthCode(16), 4u);
    EXPECT_EQ(WidthCode(3), 0u);
    EXPECT_EQ(VerticalStrideCode(256), 9u);
    EXPECT_EQ(VerticalStrideCode(3), 0u);
    EXPECT_EQ(HorizontalStrideCode(4), 3u);
    EXPECT_EQ(ExecutionSizeCode(32), 5u);
    EXPECT_EQ(ExecutionSizeCode(1), 0u);
    EXPECT_EQ(ExecutionSizeCode(64), 0u);
}

// Each region code is the inverse of its decoder: a value a code decodes to
// encodes as that code, every other value as 0.
TEST(NativeWriterRegion, RegionCodesInvertTheirDecoders) {
    struct Row {
        const char* name;
        uint32_t (*encode)(uint32_t);
        uint32_t (*decode)(uint32_t);
        uint32_t first, last;
    };
    auto channels = [](uint32_t code) { return 1u << code; };
    const Row rows[] = {
        {"vertical stride", VerticalStrideCode, VerticalStrideOfCode, 0, 9},
        {"width", WidthCode, WidthOfCode, 1, 4},
        {"horizontal stride", HorizontalStrideCode, HorizontalStrideOfCode, 1, 3},
        {"execution size", ExecutionSizeCode, +channels, 1, 5},
    };
    for (const Row& row : rows) {
        uint32_t expected[1025] = {};
        for (uint32_t code = row.first; code <= row.last; ++code) {
            const uint32_t value = row.decode(code);
            ASSERT_LE(value, 1024u) << row.name;
            if (expected[value] == 0 && (value != 0 || code != 0)) expected[value] = code;
        }
        for (uint32_t value = 0; value <= 1024; ++value)
            EXPECT_EQ(row.encode(value), expected[value]) << row.name << " " << value;
        EXPECT_EQ(row.encode(0xFFFFFFFFu), 0u) << row.name;
        EXPECT_EQ(row.encode(0x80000000u), 0u) << row.name;
    }
}

}  // namespace
