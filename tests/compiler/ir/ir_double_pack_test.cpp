// Kinds 21 and 22: pack then unpack is the identity on the EU interpreter,
// the unpack's moves per destination count, the register-set propagation
// through the low half and the answers of the classes.
#include "compiler/ir/ir_double_pack.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/compiler/ir/kind_test_support.h"

namespace ir_double_pack_test {

namespace {

constexpr uint32_t kLow = 10, kHigh = 11, kPacked = 20, kScratch = 30, kOutLow = 40, kOutHigh = 41;

IRInstruction* Pack(KindKit& k) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind21Instruction(&k.arena.arena, 602, 8, 1, 2, &i, k.platform), kStatusOk);
    k.Hold(i);
    SetRegister(i->Source(0), kLow);
    SetRegister(i->Source(1), kHigh);
    SetRegister(i->Destination(0), kPacked);
    SetRegister(i->Destination(1), kScratch);
    return i;
}

IRInstruction* Unpack(KindKit& k, uint8_t width = 8, uint32_t b = 1) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind22Instruction(&k.arena.arena, 603, width, 2 * b, b, &i, k.platform),
              kStatusOk);
    k.Hold(i);
    SetRegister(i->Source(0), kPacked);
    SetRegister(i->Destination(0), kOutLow);
    SetRegister(i->Destination(1), kOutLow + b);
    return i;
}

TEST(DoublePack, PackThenUnpackIsTheIdentity) {
    std::mt19937 random(208);
    for (uint32_t family : {9u, 10u}) {
        SCOPED_TRACE(testing::Message() << "family " << family);
        KindKit k(family);
        ASSERT_EQ(k.Encode(Pack(k)), kStatusOk);
        ASSERT_EQ(k.Encode(Unpack(k)), kStatusOk);
        EXPECT_EQ(k.InstructionCount(), 4u + 2u + 2u);
        EuInterpreter eu(static_cast<int32_t>(family));
        uint32_t low[8], high[8];
        for (uint32_t ch = 0; ch < 8; ++ch) {
            low[ch] = random();
            high[ch] = 0x3FF00000u | (random() & 0xFFFFF);  // ordinary doubles
            eu.Write<uint32_t>(kLow, ch, low[ch]);
            eu.Write<uint32_t>(kHigh, ch, high[ch]);
        }
        for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(kPacked + 2, e, 0xDEAD);
        ASSERT_TRUE(k.Run(&eu));
        for (uint32_t ch = 0; ch < 8; ++ch) {
            const uint64_t packed = eu.Read<uint64_t>(kPacked + ch / 4, ch % 4);
            EXPECT_EQ(packed, uint64_t{high[ch]} << 32 | low[ch]) << ch;
            EXPECT_EQ(eu.Read<uint32_t>(kOutLow, ch), low[ch]);
            EXPECT_EQ(eu.Read<uint32_t>(kOutHigh, ch), high[ch]);
        }
        // Nothing is written past the packed value.
        EXPECT_EQ(eu.Read<uint32_t>(kPacked + 2, 0), 0xDEADu);
    }
}

TEST(DoublePack, UnpackMovesPerDestinationCount) {
    KindKit k(9);
    IRInstruction* wide = Unpack(k, 8, 2);
    ASSERT_EQ(k.Encode(wide), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 4u);
    NativeInstructionReader* r = k.builder.emitter->Reader();
    const std::vector<uint8_t> code = k.Code();
    const uint32_t expected[4][2] = {{kOutLow, kPacked},
                                     {kOutLow + 2, kPacked},
                                     {kOutLow + 1, kPacked + 2},
                                     {kOutLow + 3, kPacked + 2}};
    for (uint32_t n = 0; n < 4; ++n) {
        r->instruction = code.data() + 16 * n;
        r->DecodeOpcode();
        EXPECT_EQ(r->GetDestinationRegister(), expected[n][0]) << n;
        EXPECT_EQ(r->GetSourceRegister(0), expected[n][1]) << n;
    }
    // Two destination registers at another width would overlap.
    KindKit k2(9);
    EXPECT_EQ(k2.Encode(Unpack(k2, 16, 2)), 2u);
    EXPECT_EQ(k2.InstructionCount(), 0u);
}

TEST(DoublePack, PropagationThroughTheLowHalf) {
    KindKit k(9);
    IRInstruction* pack = Pack(k);
    BitSet set;
    uint32_t changed = 0;
    pack->SetSourceImmediate(0, 8, nullptr);
    pack->AddDestinationsToRegisterSet(4, &set, &changed);
    EXPECT_EQ(changed, 0u);
    pack->Source(0).value = 6;
    pack->AddDestinationsToRegisterSet(4, &set, &changed);
    EXPECT_EQ(changed, 1u);
    EXPECT_TRUE(set.TestBit(kPacked) && set.TestBit(kScratch));
    BitSet other;
    changed = 0;
    IRInstruction* unpack = Unpack(k);
    unpack->AddDestinationsToRegisterSet(4, &other, &changed);
    EXPECT_FALSE(other.TestBit(kOutLow));
    EXPECT_TRUE(other.TestBit(kOutHigh));
    other.SetBit(kPacked);
    unpack->AddDestinationsToRegisterSet(4, &other, &changed);
    EXPECT_TRUE(other.TestBit(kOutLow));
}

TEST(DoublePack, Answers) {
    KindKit k(9);
    IRInstruction* pack = Pack(k);
    pack->channelGroup = 1;
    EXPECT_EQ(pack->GetDestinationRegisterClass(0, 1), 15u);
    EXPECT_TRUE(pack->IsFixedRegisterDestination(1));
    EXPECT_EQ(pack->GetResultDataType(), uint32_t{kIRTypeDouble});
    IRInstruction* unpack = Unpack(k);
    unpack->channelGroup = 2;
    EXPECT_EQ(unpack->GetDestinationRegisterClass(0, 0), 4u);
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind21Instruction(&k.arena.arena, 603, 8, 1, 2, &i, k.platform), 2u);
    EXPECT_EQ(i, nullptr);
    EXPECT_EQ(
        CreateKind22Instruction(&k.arena.arena, 603, 8, 2, 1, &i, MakeCompilerPlatformRecord(8)),
        2u);
}

}  // namespace

namespace {

// Family 10 replaces a pack of two known halves by the 64-bit constant load.
TEST(DoublePack, KnownHalvesBecomeTheConstantLoad) {
    struct Case {
        bool immediateLow;
        bool knownHigh;
        uint32_t high;
        bool replaced;
        bool lowRecorded;
    };
    const Case cases[] = {
        {false, true, 5, true, false},    // a nonzero high half records nothing
        {false, true, 0, true, true},     // a zero high half records the low half
        {true, true, 0, false, false},    // an immediate source stays
        {false, false, 0, false, false},  // an unknown half stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "high " << c.high << " immediate " << c.immediateLow
                                        << " known " << c.knownHigh);
        KindKit k(10);
        IRInstruction* pack = Pack(k);
        pack->flags = 0x20;
        pack->channelGroup = 1;
        pack->Destination(0).subRegister = kOperandSaturate;
        pack->Destination(0).channel = 0x3;
        if (c.immediateLow) {
            pack->Source(0).flags = kOperandImmediate;
            pack->Source(0).value = 7;
        }
        ASSERT_EQ(k.map->InsertValue(kLow, 0x1234), kStatusOk);
        if (c.knownHigh) {
            ASSERT_EQ(k.map->InsertValue(kHigh, c.high), kStatusOk);
        }
        IRInstruction* out = reinterpret_cast<IRInstruction*>(1);
        ASSERT_EQ(pack->Simplify(&out, k.table, k.map, nullptr), kStatusOk);
        uint32_t found = 0, value = 0;
        k.map->FindValue(kPacked, &found, &value);
        EXPECT_EQ(found != 0, c.lowRecorded);
        if (c.lowRecorded) {
            EXPECT_EQ(value, 0x1234u);
        }
        if (!c.replaced) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_NE(out, nullptr);
        k.Hold(out);
        EXPECT_EQ(out->kindId, 16);
        EXPECT_EQ(out->opcode, 604u);
        EXPECT_EQ(out->Destination(0).value, kPacked);
        EXPECT_EQ(out->Destination(0).registerCount, 2);
        EXPECT_EQ(out->Destination(0).channel, 0x3);
        EXPECT_TRUE(out->Destination(0).IsSaturated());
        EXPECT_EQ(out->flags, 0x20);
        EXPECT_EQ(out->channelGroup, 1);
        ASSERT_EQ(out->sourceCount, 2);
        EXPECT_TRUE(out->Source(0).IsImmediate() && out->Source(1).IsImmediate());
        EXPECT_EQ(out->Source(0).value, 0x1234u);
        EXPECT_EQ(out->Source(1).value, c.high);
    }
    // Family 9 has no constant load: the pack stays.
    KindKit k9(9);
    IRInstruction* pack = Pack(k9);
    ASSERT_EQ(k9.map->InsertValue(kLow, 1), kStatusOk);
    ASSERT_EQ(k9.map->InsertValue(kHigh, 2), kStatusOk);
    IRInstruction* out = nullptr;
    ASSERT_EQ(pack->Simplify(&out, k9.table, k9.map, nullptr), kStatusOk);
    EXPECT_EQ(out, nullptr);
}

}  // namespace

}  // namespace ir_double_pack_test
