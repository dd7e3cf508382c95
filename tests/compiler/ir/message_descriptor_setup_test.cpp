// The pre-send set-up of dynamic message descriptors: immediate indices fold
// into the descriptor, register indices are clamped and added in a0.0 on the
// EU interpreter, sampler values are masked to their bits.
#include "compiler/ir/message_descriptor_setup.h"

#include <gtest/gtest.h>

#include <random>

#include "compiler/ir/ir_kind16.h"
#include "tests/compiler/ir/kind_test_support.h"

namespace message_descriptor_setup_test {

namespace {

constexpr uint32_t kIndexRegister = 20;
constexpr uint32_t kSamplerRegister = 21;

// A carrier instruction with the index in source 0 and the sampler in 1.
IRInstruction* Carrier(KindKit& k) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind16Instruction(&k.arena.arena, 344, 8, 1, 0, &i, k.platform), kStatusOk);
    k.Hold(i);
    SetRegister(i->Source(0), kIndexRegister);
    SetRegister(i->Source(1), kSamplerRegister);
    i->Source(0).flags |= kOperandScalar;
    i->Source(1).flags |= kOperandScalar;
    return i;
}

uint32_t AddressRegister(EuInterpreter& eu) {
    return eu.state().address[0] | uint32_t{eu.state().address[1]} << 16;
}

TEST(MessageDescriptorSetup, ImmediatesFoldIntoOneMove) {
    struct Case {
        uint32_t descriptor, index, limit, expected;
    };
    for (const Case c : {Case{0x02A40012u, 7, 5, 0x02A40017u}, Case{0x02A400FEu, 3, 9, 0x02A40001u},
                         Case{0x02A40010u, 2, 9, 0x02A40012u}}) {
        KindKit k(9);
        IRInstruction* i = Carrier(k);
        i->SetSourceImmediate(0, c.index, nullptr);
        ASSERT_EQ(
            EmitMessageDescriptorSetup(k.Emitter(), i, true, 0, false, 0, c.descriptor, c.limit),
            kStatusOk);
        ASSERT_EQ(k.InstructionCount(), 1u);
        EXPECT_EQ(k.OpcodeAt(0), uint32_t{kOpMove});
        EuInterpreter eu(9);
        ASSERT_TRUE(k.Run(&eu));
        EXPECT_EQ(AddressRegister(eu), c.expected);
    }
    // An immediate sampler value lands in bits 8-11 only.
    KindKit k(9);
    IRInstruction* i = Carrier(k);
    i->SetSourceImmediate(1, 0x1300, nullptr);
    ASSERT_EQ(EmitMessageDescriptorSetup(k.Emitter(), i, false, 0, true, 1, 0x02A40105u, 0),
              kStatusOk);
    EuInterpreter eu(9);
    ASSERT_TRUE(k.Run(&eu));
    EXPECT_EQ(AddressRegister(eu), 0x02A40405u);
}

TEST(MessageDescriptorSetup, RegisterIndicesAreClampedOnTheInterpreter) {
    std::mt19937 random(214);
    for (int round = 0; round < 24; ++round) {
        const bool withSampler = round % 2 == 1;
        const uint32_t limit = random() % 40;
        const uint32_t index = random() % 80;
        const uint32_t sampler = random();
        const uint32_t descriptor = 0x04A00000u | (random() % 32);
        KindKit k(9);
        IRInstruction* i = Carrier(k);
        ASSERT_EQ(
            EmitMessageDescriptorSetup(k.Emitter(), i, true, 0, withSampler, 1, descriptor, limit),
            kStatusOk);
        EXPECT_EQ(k.InstructionCount(), withSampler ? 4u : 2u);
        EXPECT_EQ(k.OpcodeAt(0), uint32_t{kOpSelect});
        EuInterpreter eu(9);
        eu.Write<uint32_t>(kIndexRegister, 0, index);
        eu.Write<uint32_t>(kSamplerRegister, 0, sampler);
        ASSERT_TRUE(k.Run(&eu));
        const uint32_t expected =
            descriptor + std::min(index, limit) + (withSampler ? (sampler & 0xF00) : 0);
        EXPECT_EQ(AddressRegister(eu), expected) << "index " << index << " limit " << limit;
    }
    // Only a sampler register: masked, then added.
    KindKit k(9);
    IRInstruction* i = Carrier(k);
    ASSERT_EQ(EmitMessageDescriptorSetup(k.Emitter(), i, false, 0, true, 1, 0x02A40005u, 0),
              kStatusOk);
    EXPECT_EQ(k.InstructionCount(), 2u);
    EuInterpreter eu(9);
    eu.Write<uint32_t>(kSamplerRegister, 0, 0xFFFFFFFFu);
    ASSERT_TRUE(k.Run(&eu));
    EXPECT_EQ(AddressRegister(eu), 0x02A40F05u);
}

// On an emitter that places two IR registers in the halves of one hardware
// register, an index in an odd register is read from element 4.
TEST(MessageDescriptorSetup, IndexInTheUpperHalfOfItsRegister) {
    class HalfEmitter : public NativeCodeEmitter {
      public:
        using NativeCodeEmitter::NativeCodeEmitter;
        uint32_t HardwareRegister(uint32_t r) override { return r / 2; }
        uint32_t ElementOffset(uint32_t r) override { return (r & 1) * 4; }
    };
    for (const bool withSampler : {false, true}) {
        KindKit k(9);
        ThreadPayloadRecord payload = DefaultThreadPayload(9);
        OptionFlags options;
        HalfEmitter emitter(&options, payload, PlatformOfFamily(9));
        ASSERT_EQ(emitter.Initialise(), 1u);
        emitter.SetCodeBuffer(k.Emitter()->GetCodeBuffer());
        // The index in IR register 21 (hardware register 10, elements 4-7),
        // the sampler in 23 (hardware register 11, elements 4-7).
        IRInstruction* i = Carrier(k);
        i->Source(0).value = 21;
        i->Source(1).value = 23;
        ASSERT_EQ(EmitMessageDescriptorSetup(&emitter, i, true, 0, withSampler, 1, 0x02A40010u, 9),
                  kStatusOk);
        EuInterpreter eu(9);
        eu.Write<uint32_t>(10, 0, 7);
        eu.Write<uint32_t>(10, 4, 4);
        eu.Write<uint32_t>(11, 0, 0x500);
        eu.Write<uint32_t>(11, 4, 0x300);
        ASSERT_TRUE(k.Run(&eu));
        EXPECT_EQ(AddressRegister(eu), 0x02A40010u + 4 + (withSampler ? 0x300u : 0u))
            << withSampler;
    }
}

TEST(MessageDescriptorSetup, LimitsOfTheBindingRanges) {
    EmitterLayoutRow row;
    row.baseB = 40;
    row.rangeBLast = 55;
    EXPECT_EQ(PreSendLimitRangeB(row, 40), 15u);
    EXPECT_EQ(PreSendLimitRangeB(row, 50), 5u);
    // A static index past the range saturates at 0.
    EXPECT_EQ(PreSendLimitRangeB(row, 60), 0u);
    row.baseG = 16;
    row.rangeGLast = 31;
    row.rangeGCount = 16;
    // A count word equal to the range's size counts its entries: the last
    // usable offset is one below it.
    EXPECT_EQ(PreSendLimitRangeG(row), 15u);
    row.rangeGCount = 3;
    EXPECT_EQ(PreSendLimitRangeG(row), 15u);
}

}  // namespace

}  // namespace message_descriptor_setup_test
