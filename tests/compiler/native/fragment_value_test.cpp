// Kind 28: the fragment payload arithmetic, its set-up and what it computes on
// the EU interpreter.
#include <gtest/gtest.h>

#include <cmath>

#include "compiler/native/fragment_value_instruction.h"
#include "tests/compiler/native/message_kind_support.h"

namespace fragment_value_test {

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

// The payload register holds the origins of four 2x2 subspans, x in the low
// and y in the high word of dwords 2-5; channel c of subspan s is pixel
// (c & 1, c >> 1) of it.
TEST(FragmentValueKind, CoordinatesFromPayloadWords) {
    for (int32_t family : kFamilies)
        for (uint32_t opcode : {729u, 730u}) {
            SCOPED_TRACE(testing::Message() << "family " << family << " opcode " << opcode);
            KindEncodeKit k(family, 16);
            Kind28Instruction* i = Value(k, opcode, 16);
            ASSERT_EQ(k.Encode(i), 1u);
            ASSERT_EQ(k.Count(), 2u);
            EXPECT_EQ(k.At(1)->GetDestinationRegister(), 11u);
            EXPECT_EQ(GetBits(k.Bytes(0), 68, 64), (opcode == 729 ? 4u : 5u) * 2);
            EXPECT_EQ(GetBits(k.Bytes(1), 68, 64), (opcode == 729 ? 8u : 9u) * 2);
            EuInterpreter eu(family);
            for (uint32_t s = 0; s < 4; ++s)
                eu.Write<uint32_t>(20, 2 + s, (10 + 2 * s) | (40 + 4 * s) << 16);
            if (!RunCode(k, eu)) continue;
            for (uint32_t ch = 0; ch < 16; ++ch) {
                const uint32_t s = ch / 4, c = ch % 4;
                const uint32_t expected =
                    opcode == 729 ? 10 + 2 * s + (c & 1) : 40 + 4 * s + (c >> 1);
                EXPECT_EQ(eu.Read<float>(10 + ch / 8, ch % 8), static_cast<float>(expected))
                    << "channel " << ch;
            }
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

namespace {

Kind28Instruction* Family(KindEncodeKit& k, uint32_t opcode, uint8_t width) {
    Kind28Instruction* i = nullptr;
    EXPECT_EQ(CreateKind28Instruction(&k.arena.arena, opcode, width, width / 8, &i, k.platform), 1u)
        << opcode;
    k.Hold(i);
    for (uint32_t s = 0; s < i->sourceCount; ++s) i->Source(s).flags = 0;
    return i;
}

TEST(FragmentValueKind, FamilyNineFlagAndByteExpansion) {
    KindEncodeKit k(9, 16);
    Kind28Instruction* none = nullptr;
    EXPECT_EQ(
        CreateKind28Instruction(&k.arena.arena, 729, 8, 1, &none, MakeCompilerPlatformRecord(8)),
        4u);
    EXPECT_EQ(CreateKind28Instruction(&k.arena.arena, 799, 8, 1, &none, k.platform), 2u);
    EXPECT_EQ(none, nullptr);
    // The flag register from payload word 14 OR the second source's word.
    Kind28Instruction* flag = Family(k, 736, 16);
    ASSERT_EQ(flag->sourceCount, 2);
    EXPECT_EQ(flag->Source(1).registerCount, 2);
    EXPECT_EQ(flag->extraDestinationCount, 1);
    flag->Source(0).value = 20;
    flag->Source(1).value = 22;
    flag->Source(1).subRegister = 3;
    flag->ExtraDestination(0).value = 0;
    ASSERT_EQ(k.Encode(flag), 1u);
    {
        EuInterpreter eu(9);
        eu.Write<uint16_t>(20, 14, 0x00F0);
        eu.Write<uint16_t>(22, 6, 0x0F01);
        ASSERT_TRUE(RunCode(k, eu));
        EXPECT_EQ(eu.state().flags[0] & 0xFFFF, 0x0FF1u);
    }
    // The arithmetic expansion: bits 6-7 of source 1 shifted down, byte 1
    // of source 0 added to the upper channels.
    for (uint8_t width : {8, 16}) {
        KindEncodeKit e(9, width);
        Kind28Instruction* expand = Family(e, 798, width);
        EXPECT_EQ(expand->Source(0).registerCount, 1);
        EXPECT_EQ(expand->Destination(0).registerCount, width / 8);
        expand->Source(0).value = 20;
        expand->Source(1).value = 22;
        expand->Destination(0).value = 30;
        ASSERT_EQ(e.Encode(expand), 1u);
        EXPECT_EQ(e.Count(), width == 8 ? 3u : 4u);
        EuInterpreter eu(9);
        eu.Write<uint8_t>(20, 1, 5);
        eu.Write<uint8_t>(20, 2, 9);
        eu.Write<uint32_t>(22, 0, 0x80);
        ASSERT_TRUE(RunCode(e, eu));
        for (uint32_t ch = 0; ch < 8; ++ch) EXPECT_EQ(eu.Read<uint32_t>(30, ch), ch < 4 ? 4u : 9u);
        for (uint32_t ch = 0; ch < 8 && width == 16; ++ch)
            EXPECT_EQ(eu.Read<uint32_t>(31, ch), 9u + (ch < 4 ? 5u : 9u));
    }
    // The plain expansion: two moves of bytes of source 0.
    KindEncodeKit p(9, 8);
    Kind28Instruction* plain = Family(p, 798, 8);
    plain->modeFlag = 1;
    plain->Source(0).value = 20;
    plain->Destination(0).value = 30;
    ASSERT_EQ(p.Encode(plain), 1u);
    ASSERT_EQ(p.Count(), 2u);
    EuInterpreter eu(9);
    for (uint32_t b = 0; b < 8; ++b) eu.Write<uint8_t>(20, b, uint8_t(10 + b));
    ASSERT_TRUE(RunCode(p, eu));
    EXPECT_EQ(eu.Read<uint32_t>(30, 0), 10u);
    EXPECT_EQ(eu.Read<uint32_t>(30, 4), 11u);
    EXPECT_EQ(eu.Read<uint32_t>(31, 0), 12u);
}

Kind28InterpolatorInstruction* Interpolator(KindEncodeKit& k, uint32_t opcode, uint8_t width,
                                            uint32_t dynamic = 0, uint32_t half = 0) {
    Kind28InterpolatorInstruction* i = nullptr;
    EXPECT_EQ(CreateKind28InterpolatorInstruction(&k.arena.arena, opcode, width, width / 8, dynamic,
                                                  half, k.platform, &i),
              1u)
        << opcode;
    k.Hold(i);
    for (uint32_t s = 0; s < i->sourceCount; ++s) {
        i->Source(s).value = 20 + 2 * s;
        i->Source(s).flags = 0;
    }
    i->Destination(0).value = 40;
    if (i->destinationCount > 1) i->Destination(1).value = 50;
    return i;
}

TEST(FragmentValueKind, PixelInterpolatorMessages) {
    {
        KindEncodeKit k(9, 16);
        Kind28InterpolatorInstruction* offset = Interpolator(k, 800, 16, 0, 1);
        EXPECT_EQ(offset->sourceCount, 0);
        EXPECT_EQ(offset->Destination(0).registerCount, 4);
        offset->SetOffsetX(3);
        offset->SetOffsetY(12);
        ASSERT_EQ(k.Encode(offset), 1u);
        ASSERT_EQ(k.Count(), 1u);
        const uint32_t d = k.At(0)->GetImmediate();
        EXPECT_EQ(d & 15, 3u);
        EXPECT_EQ((d >> 4) & 15, 12u);
        EXPECT_EQ((d >> 11) & 1, 1u);
        EXPECT_EQ((d >> 16) & 1, 1u);
        EXPECT_EQ((d >> 20) & 31, 4u);
        EXPECT_EQ((d >> 25) & 15, 1u);
        EXPECT_EQ(k.At(0)->GetMessageTarget(), 11u);
        EXPECT_EQ((d >> 14) & 1, 0u);
    }
    for (uint32_t opcode : {800u, 801u, 802u}) {
        // Screen-linear weights set bit 14 and nothing else.
        KindEncodeKit plain(9, 8), linear(9, 8);
        ASSERT_EQ(plain.Encode(Interpolator(plain, opcode, 8)), 1u);
        Kind28InterpolatorInstruction* l = Interpolator(linear, opcode, 8);
        l->SetLinear(true);
        ASSERT_EQ(linear.Encode(l), 1u);
        EXPECT_EQ(linear.At(0)->GetImmediate(), plain.At(0)->GetImmediate() | (1u << 14))
            << opcode;
    }
    {
        // An immediate in the sample source lands in the sample field.
        KindEncodeKit k(9, 8);
        Kind28InterpolatorInstruction* sample = Interpolator(k, 801, 8, 1);
        ASSERT_EQ(sample->sourceCount, 1);
        sample->SetSampleIndex(1);
        sample->Source(0).value = 0x20;
        sample->Source(0).flags = kOperandImmediate;
        ASSERT_EQ(k.Encode(sample), 1u);
        ASSERT_EQ(k.Count(), 1u);
        EXPECT_EQ((k.At(0)->GetImmediate() >> 4) & 15, 3u);
        // From a register: the field is masked and added into a0.0.
        KindEncodeKit r(9, 8);
        Kind28InterpolatorInstruction* dynamic = Interpolator(r, 801, 8, 1);
        ASSERT_EQ(r.Encode(dynamic), 1u);
        ASSERT_EQ(r.Count(), 3u);
        EXPECT_EQ(r.At(0)->Opcode(), uint32_t{kOpAnd});
        EXPECT_EQ(r.At(0)->GetImmediate(), 0xF0u);
        EXPECT_EQ(r.At(1)->Opcode(), uint32_t{kOpAdd});
        EXPECT_EQ(r.At(2)->GetSourceRegisterFile(1), uint32_t(kFileArchitecture));
    }
    {
        // Offsets from registers: moved into the payload unless in place.
        KindEncodeKit k(9, 8);
        Kind28InterpolatorInstruction* slot = Interpolator(k, 799, 8);
        EXPECT_EQ(slot->Destination(1).registerCount, 2);
        uint32_t source = 0, reg = 0;
        ASSERT_TRUE(slot->FindNaturallyTiedSource(1, 1, &source, &reg));
        EXPECT_EQ(source, 1u);
        EXPECT_FALSE(slot->FindNaturallyTiedSource(0, 1, &source, &reg));
        ASSERT_EQ(k.Encode(slot), 1u);
        EXPECT_EQ(k.Count(), 3u);
        EXPECT_EQ((k.At(2)->GetImmediate() >> 12) & 3, 3u);
        EXPECT_EQ((k.At(2)->GetImmediate() >> 25) & 15, 2u);
        KindEncodeKit none(9, 4);
        EXPECT_EQ(none.Encode(Interpolator(none, 802, 4)), 2u);
        IRInstruction* bad = nullptr;
        Kind28InterpolatorInstruction* refused = nullptr;
        EXPECT_EQ(CreateKind28InterpolatorInstruction(&none.arena.arena, 803, 8, 1, 0, 0,
                                                      none.platform, &refused),
                  2u);
        EXPECT_EQ(refused, bad);
    }
}

}  // namespace

namespace {

TEST(FragmentValueKind, NibbleSpreadOnLaterFamilies) {
    for (uint8_t width : {8, 16}) {
        KindEncodeKit k(11, width);
        Kind28Instruction* i = nullptr;
        ASSERT_EQ(CreateKind28Instruction(&k.arena.arena, 806, width, width / 8, &i, k.platform),
                  1u);
        k.Hold(i);
        EXPECT_EQ(i->sourceCount, 1);
        EXPECT_EQ(i->Destination(0).registerCount, width / 8);
        i->Source(0).flags = 0;
        i->Source(0).value = 20;
        i->Destination(0).value = 30;
        ASSERT_EQ(k.Encode(i), 1u);
        ASSERT_EQ(k.Count(), 2u);
        EXPECT_EQ(k.At(0)->Opcode(), uint32_t{kOpShr});
        EXPECT_EQ(GetBits(k.Bytes(0), 23, 21), 3u);
        EXPECT_EQ(k.At(0)->GetImmediate(), 0x0C080400u);
        // The shift counts are a vector immediate, one 4-bit count a channel.
        EXPECT_EQ(k.At(0)->GetSourceType(1), uint32_t{kTypeDF});
        EXPECT_EQ(k.At(1)->Opcode(), uint32_t{kOpAnd});
        EXPECT_EQ(GetBits(k.Bytes(1), 23, 21), width == 16 ? 4u : 3u);
        EXPECT_EQ(k.At(1)->GetImmediate(), 0xFu);
    }
    // Families 9 and 10 do not know 806.
    KindEncodeKit old(9, 8);
    Kind28Instruction* i = nullptr;
    EXPECT_EQ(CreateKind28Instruction(&old.arena.arena, 806, 8, 1, &i, old.platform), 2u);
}

}  // namespace

}  // namespace fragment_value_test
