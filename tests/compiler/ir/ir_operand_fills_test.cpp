// Filling IR operands from the SIMD translator's operands.
#include <gtest/gtest.h>

#include "compiler/translate/simd_operand.h"
#include "tests/compiler/ir/ir_test_support.h"

namespace {

class FakeOperand : public SimdOperand {
  public:
    bool HasValue() const override { return hasValue; }
    bool IsConstant() const override { return constant; }
    uint32_t CurrentChannel() const override { return current; }
    uint32_t ConstantOfChannel(uint32_t c) const override { return constants[c]; }
    uint32_t RegisterOfChannel(uint32_t c) const override { return 100 + c; }
    bool IsBoundToRegister() const override { return bound; }
    uint8_t SubRegister() const override { return subRegister; }
    uint8_t Modifiers() const override { return modifiers; }
    uint8_t Saturate() const override { return saturate; }
    uint8_t CodeField() const override { return code; }
    bool HasIndirectAddress() const override { return indirect; }
    uint32_t IndirectAddressRegister() const override { return 77; }
    uint8_t IndirectAddressComponent() const override { return 2; }
    uint8_t WriteMask() const override { return mask; }
    bool IsPerChannel() const override { return perChannel; }
    void PlaceConstantInRegister() override { constant = false; }
    uint32_t ResolveFirstChannelPair() override { return 3; }

    bool hasValue = true, constant = false, bound = true, indirect = false, perChannel = true;
    uint32_t current = 1;
    uint32_t constants[4] = {0x3F800000, 0xBF800000, 5, 0xFFFFFFFB};
    uint8_t subRegister = 4, modifiers = 0, saturate = 0, code = 0, mask = 0xF;
};

class TypedInstruction : public TestInstruction {
  public:
    using TestInstruction::TestInstruction;
    uint32_t GetSourceDataType(uint32_t) override { return type; }
    void SetIndirectAddressComponent(uint8_t c) override { component = c; }
    uint32_t type = kIRTypeFloat;
    uint8_t component = 0;
};

TypedInstruction* Make(IRArena* arena, uint32_t type) {
    auto* i = NewArenaInstruction<TypedInstruction>(arena, uint8_t{16}, uint8_t{8}, 334u);
    i->destinationCount = 1;
    i->sourceCount = 1;
    i->extraSourceCount = 1;
    i->extraDestinationCount = 1;
    i->AllocateOperands();
    i->type = type;
    return i;
}

TEST(OperandFills, ImmediatesFoldModifiersByType) {
    DefaultArena a;
    struct Case {
        uint32_t type;
        uint8_t modifiers;
        uint32_t channel;
        uint32_t expected;
    };
    for (const Case& c :
         {Case{kIRTypeFloat, 2, 1, 0x3F800000}, Case{kIRTypeFloat, 1, 0, 0xBF800000},
          Case{kIRTypeFloat, 3, 0, 0xBF800000}, Case{kIRTypeS32, 1, 2, 0xFFFFFFFB},
          Case{kIRTypeS32, 2, 3, 5}, Case{kIRTypeS32, 3, 3, 0xFFFFFFFB},
          Case{kIRTypeU32, 3, 3, 0xFFFFFFFB}}) {
        TypedInstruction* i = Make(&a.arena, c.type);
        FakeOperand o;
        o.constant = true;
        o.modifiers = c.modifiers;
        o.code = 2;
        i->Source(0).flags = kOperandAbsolute | kOperandNegate;
        i->SetSourceFromILImmediate(0, o, false, c.channel);
        const IROperand& s = i->Source(0);
        EXPECT_EQ(s.value, c.expected) << c.type << " " << int(c.modifiers);
        EXPECT_EQ(s.registerCount, 0);
        EXPECT_TRUE(s.IsImmediate());
        EXPECT_FALSE(s.IsAbsolute() || s.IsNegated());
        EXPECT_EQ(s.Packing(), 2);
        Release(i);
    }
}

TEST(OperandFills, RegisterSourcesAndAbsentOperands) {
    DefaultArena a;
    TypedInstruction* i = Make(&a.arena, kIRTypeFloat);
    FakeOperand o;
    o.modifiers = 3;
    i->SetSourceFromILImmediate(0, o, true, 0);
    EXPECT_EQ(i->Source(0).value, 101u) << "the current channel";
    EXPECT_EQ(i->Source(0).registerCount, 1);
    EXPECT_EQ(i->Source(0).subRegister, 4);
    EXPECT_TRUE(i->Source(0).IsScalar());
    EXPECT_TRUE(i->Source(0).IsAbsolute() && i->Source(0).IsNegated());

    o.modifiers = 1;
    i->SetSourceFromILOperand(0, o, false, 2);
    EXPECT_EQ(i->Source(0).value, 102u);
    EXPECT_FALSE(i->Source(0).IsAbsolute());
    o.constant = true;
    i->SetSourceFromILOperand(0, o, false, 2);
    EXPECT_EQ(i->Source(0).registerCount, 0) << "a constant leaves the source absent";

    FakeOperand none;
    none.hasValue = false;
    i->ExtraSource(0).value = 9;
    i->SetExtraSourceFromILOperand(0, none);
    EXPECT_EQ(i->ExtraSource(0).value, 9u);
    i->SetExtraSourceFromILOperand(0, o);
    EXPECT_EQ(i->ExtraSource(0).value, 101u) << "the current channel";
    o.current = 3;
    i->SetExtraSourceFromILOperand(0, o);
    EXPECT_EQ(i->ExtraSource(0).value, 103u);
    Release(i);
}

TEST(OperandFills, Destinations) {
    DefaultArena a;
    TypedInstruction* i = Make(&a.arena, kIRTypeFloat);
    FakeOperand o;
    o.indirect = true;
    o.code = 4 | 1;
    o.saturate = 1;
    i->SetDestinationFromILOperand(0, o, false, 2);
    EXPECT_EQ(i->Destination(0).value, 102u);
    EXPECT_EQ(i->ExtraSource(0).value, 77u);
    EXPECT_EQ(i->component, 2);
    EXPECT_EQ(i->Destination(0).Packing(), 1);
    EXPECT_TRUE(i->Destination(0).flags & kOperandImmediate) << "bit 2 of the code";
    EXPECT_TRUE(i->Destination(0).IsSaturated());

    FakeOperand pair;
    i->SetDestinationFromILOperandPair(0, pair);
    EXPECT_EQ(i->Destination(0).value, 103u);

    FakeOperand first;
    first.mask = 0xC;
    i->SetDestinationFromILOperandFirstChannel(0, first);
    EXPECT_EQ(i->Destination(0).value, 102u);
    EXPECT_EQ(i->Destination(0).channel, 0xC);
    first.constant = true;
    i->Destination(0).value = 1;
    i->SetDestinationFromILOperandFirstChannel(0, first);
    EXPECT_EQ(i->Destination(0).value, 1u) << "a constant fills nothing";

    FakeOperand constant;
    constant.constant = true;
    i->SetExtraDestinationFromILOperand(0, constant);
    EXPECT_FALSE(constant.constant) << "placed in a register first";
    EXPECT_EQ(i->ExtraDestination(0).value, 101u) << "the current channel";
    constant.current = 2;
    i->SetExtraDestinationFromILOperand(0, constant);
    EXPECT_EQ(i->ExtraDestination(0).value, 102u);
    Release(i);
}

}  // namespace
