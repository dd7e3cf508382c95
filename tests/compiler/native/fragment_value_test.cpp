// Kind 28: the fragment payload arithmetic, its set-up and what it computes on
// the EU interpreter.
#include <gtest/gtest.h>

#include <cmath>

#include "compiler/native/fragment_value_instruction.h"
#include "tests/compiler/native/message_kind_support.h"

namespace {

constexpr int32_t kFamilies[] = {9, 10, 11, 12};

Kind28Instruction* Value(KindEncodeKit& k, uint32_t opcode, uint8_t width) {
    Kind28Instruction* i = NewArenaInstruction<Kind28Instruction>(&k.arena.arena, opcode, width);
    k.Hold(i);
    EXPECT_EQ(i->Setup(width / 8), 1u) << opcode;
    for (uint32_t s = 0; s < i->sourceCount; ++s) i->Source(s).flags = 0;
    if (i->destinationCount > 0) i->Destination(0).value = 10;
    i->Source(0).value = 20;
    if (i->sourceCount > 1) i->Source(1).value = 30;
    return i;
}

bool RunCode(KindEncodeKit& k, EuInterpreter& eu) {
    const std::vector<uint8_t> code = k.b.Code();
    const bool ok = eu.Run(code.data(), uint32_t(code.size()));
    EXPECT_TRUE(ok) << eu.Error() << "\n" << k.Listing();
    return ok;
}

TEST(FragmentValueKind, SetUpAndRefusals) {
    KindEncodeKit k(9);
    Kind28Instruction* ramp = Value(k, 731, 16);
    EXPECT_EQ(ramp->Source(0).registerCount, 2);
    EXPECT_EQ(ramp->Source(1).registerCount, 1);
    EXPECT_EQ(ramp->Destination(0).registerCount, 2);
    EXPECT_EQ(Value(k, 732, 16)->operandSize, 3);
    Kind28Instruction* sign = Value(k, 734, 8);
    EXPECT_EQ(sign->extraDestinationCount, 1);
    EXPECT_TRUE(ramp->IsSameOperation(sign));
    Kind28Instruction* other = NewArenaInstruction<Kind28Instruction>(&k.arena.arena, 736, 8);
    k.Hold(other);
    EXPECT_EQ(other->Setup(1), 2u);
    EXPECT_EQ(other->Encode(k.b.emitter), 2u);
    Kind28Instruction* wide = Value(k, 732, 32);
    EXPECT_EQ(k.Encode(wide), 2u);
    Kind28Instruction* scalar = Value(k, 729, 8);
    scalar->Source(0).flags = kOperandScalar;
    EXPECT_EQ(k.Encode(scalar), 2u);
    EXPECT_EQ(k.Count(), 0u);
}

TEST(FragmentValueKind, CoordinatesFromPayloadWords) {
    for (uint32_t opcode : {729u, 730u}) {
        KindEncodeKit k(10, 16);
        Kind28Instruction* i = Value(k, opcode, 16);
        ASSERT_EQ(k.Encode(i), 1u);
        ASSERT_EQ(k.Count(), 2u);
        EXPECT_EQ(k.At(1)->GetDestinationRegister(), 11u);
        EXPECT_EQ(GetBits(k.Bytes(0), 68, 64), (opcode == 729 ? 4u : 5u) * 2);
        EXPECT_EQ(GetBits(k.Bytes(1), 68, 64), (opcode == 729 ? 8u : 9u) * 2);
        EXPECT_EQ(k.At(0)->GetImmediate(), opcode == 729 ? 0x01000100u : 0x01010000u);
    }
}

TEST(FragmentValueKind, FactorsMatchTheHostFormulas) {
    const float values[8] = {0.0f, 0.25f, -0.5f, 1.0f, 2.0f, -3.0f, 0.125f, 10.0f};
    for (int32_t family : kFamilies) {
        for (uint32_t opcode : {731u, 732u, 733u}) {
            KindEncodeKit k(family);
            Kind28Instruction* i = Value(k, opcode, 8);
            ASSERT_EQ(k.Encode(i), 1u);
            EuInterpreter eu(family);
            for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<float>(20, ch, values[ch]);
            const float c[8] = {0, 0, 0, 0, 1.5f, 0.75f, 1.25f, 0.5f};
            for (uint32_t e = 0; e < 8; ++e) eu.Write<float>(30, e, c[e]);
            if (!RunCode(k, eu)) continue;
            for (uint32_t ch = 0; ch < 8; ++ch) {
                const float s = values[ch];
                float expected;
                if (opcode == 731)
                    expected = c[4] - std::fabs(s) * c[5];
                else if (opcode == 732)
                    expected = std::exp2(-std::fabs(s) * c[6]);
                else
                    expected = std::exp2(-(s * c[7]) * (s * c[7]));
                expected = std::fmin(std::fmax(expected, 0.0f), 1.0f);
                EXPECT_NEAR(eu.Read<float>(10, ch), expected, 1e-6f)
                    << family << " " << opcode << " channel " << ch;
            }
        }
    }
}

TEST(FragmentValueKind, SplitAccumulatorQuartersAndFlags) {
    KindEncodeKit k(9, 16);
    struct Split : OptionFlags {
        bool SplitAccumulatorWrites() const override { return true; }
    } split;
    k.b.emitter->backendContext = &split;
    Kind28Instruction* ramp = Value(k, 731, 16);
    ramp->channelGroup = 2;
    ASSERT_EQ(k.Encode(ramp), 1u);
    ASSERT_EQ(k.Count(), 3u);
    EXPECT_EQ(k.At(0)->GetChannelQuarter(), 2u);
    EXPECT_EQ(k.At(1)->GetChannelQuarter(), 3u);
    EXPECT_EQ(k.At(1)->GetDestinationRegister(), 0x21u);
    k.b.emitter->backendContext = nullptr;

    Kind28Instruction* sign = Value(k, 734, 8);
    sign->ExtraDestination(0).value = 3;
    ASSERT_EQ(k.Encode(sign), 1u);
    EXPECT_EQ(k.At(3)->GetFlagRegister(), 3u);
    EXPECT_EQ(k.At(3)->GetConditionModifier(), 4u);
    Kind28Instruction* load = Value(k, 735, 8);
    load->ExtraDestination(0).value = 3;
    ASSERT_EQ(k.Encode(load), 1u);
    EXPECT_EQ(k.At(4)->GetDestinationRegister(), 0x31u);
    EXPECT_EQ(GetBits(k.Bytes(4), 52, 48), 2u);  // word element 1
}

}  // namespace
