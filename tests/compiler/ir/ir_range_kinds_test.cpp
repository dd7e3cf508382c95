// Kinds 1 and 2: gathering and splitting register ranges, the destination
// flags that leave unread parts out, and their moves on the interpreter.
#include <gtest/gtest.h>

#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/simd_value.h"
#include "tests/compiler/ir/kind_test_support.h"

namespace ir_range_kinds_test {

namespace {

TEST(RangeKinds, SetUpAndFlags) {
    KindKit k(12);
    IRInstruction* i = nullptr;
    ASSERT_EQ(CreateKind1Instruction(&k.arena.arena, 46, 16, 2, 6, &i, k.platform), kStatusOk);
    k.Hold(i);
    ASSERT_EQ(i->sourceCount, 3);
    for (uint32_t s = 0; s < 3; ++s) EXPECT_EQ(i->Source(s).registerCount, 2);
    EXPECT_EQ(i->Destination(0).registerCount, 6);
    uint32_t source = 0, offset = 0;
    EXPECT_EQ(i->FindTiedSource(0, 3, &source, &offset), 1u);
    EXPECT_EQ(source, 1u);
    EXPECT_EQ(offset, 1u);
    ASSERT_EQ(CreateKind1Instruction(&k.arena.arena, 48, 16, 1, 2, &i, k.platform), kStatusOk);
    k.Hold(i);
    EXPECT_EQ(i->extraSourceCount, 2);
    EXPECT_EQ(i->Destination(0).registerCount, 2);
    EXPECT_TRUE(i->IsFixedRegisterDestination(0));
    EXPECT_EQ(CreateKind1Instruction(&k.arena.arena, 49, 16, 1, 2, &i, k.platform), 2u);
    EXPECT_EQ(CreateKind2Instruction(&k.arena.arena, 49, 16, 4, 2, &i,
                                     MakeCompilerPlatformRecord(8)),
              4u);
    ASSERT_EQ(CreateKind2Instruction(&k.arena.arena, 50, 16, 4, 2, &i, k.platform), kStatusOk);
    auto* split = static_cast<Kind2Instruction*>(k.Hold(i));
    EXPECT_EQ(split->destinationCount, 2);
    EXPECT_EQ(split->destinationFlags->count, 2u);
    split->SetDestinationFlag(40, 0);
    EXPECT_EQ(split->destinationFlags->count, 41u);
    EXPECT_EQ(split->destinationFlags->capacity, 64u);
    EXPECT_EQ(split->destinationFlags->highMark, 41u);
    EXPECT_EQ(split->destinationFlags->data[1], 1);
    EXPECT_EQ(split->FindTiedSource(1, 1, &source, &offset), 4u);
    EXPECT_EQ(offset, 3u);
    // Spans an operand's 8-bit register count cannot hold are refused, not
    // cut to their low byte; the largest that fit are taken.
    ASSERT_EQ(CreateKind1Instruction(&k.arena.arena, 46, 16, 255, 255, &i, k.platform), kStatusOk);
    EXPECT_EQ(k.Hold(i)->Destination(0).registerCount, 255);
    ASSERT_EQ(CreateKind2Instruction(&k.arena.arena, 50, 16, 255, 255, &i, k.platform), kStatusOk);
    EXPECT_EQ(k.Hold(i)->Source(0).registerCount, 255);
    const struct {
        bool gather;
        uint32_t opcode, part, total;
    } tooLarge[] = {{true, 46, 2, 256}, {true, 47, 256, 256}, {true, 48, 128, 128},
                    {false, 49, 256, 2}, {false, 50, 256, 256}};
    for (const auto& c : tooLarge) {
        SCOPED_TRACE(testing::Message() << c.opcode << " " << c.part << " of " << c.total);
        i = nullptr;
        const CompilerStatus status =
            c.gather
                ? CreateKind1Instruction(&k.arena.arena, c.opcode, 16, c.part, c.total, &i,
                                         k.platform)
                : CreateKind2Instruction(&k.arena.arena, c.opcode, 16, c.total, c.part, &i,
                                         k.platform);
        EXPECT_FALSE(StatusSucceeded(status));
        EXPECT_EQ(i, nullptr);
    }
}

TEST(RangeKinds, GatherAndSplitMoves) {
    // A gather whose sources lie in place emits nothing.
    KindKit k(12, 8);
    IRInstruction* i = nullptr;
    ASSERT_EQ(CreateKind1Instruction(&k.arena.arena, 47, 8, 1, 3, &i, k.platform), kStatusOk);
    k.Hold(i);
    SetRegister(i->Destination(0), 20);
    for (uint32_t s = 0; s < 3; ++s) SetRegister(i->Source(s), 20 + s);
    EXPECT_EQ(k.Encode(i), kStatusOk);
    EXPECT_EQ(k.InstructionCount(), 0u);
    SetRegister(i->Source(1), 30);
    ASSERT_EQ(k.Encode(i), kStatusOk);
    EXPECT_EQ(k.InstructionCount(), 1u);
    // A split whose destination 1 is unread moves the others only.
    KindKit s(12, 8);
    ASSERT_EQ(CreateKind2Instruction(&s.arena.arena, 49, 8, 3, 1, &i, s.platform), kStatusOk);
    auto* split = static_cast<Kind2Instruction*>(s.Hold(i));
    SetRegister(split->Source(0), 10);
    for (uint32_t d = 0; d < 3; ++d) SetRegister(split->Destination(d), 40 + 2 * d);
    split->SetDestinationFlag(1, 0);
    ASSERT_EQ(s.Encode(split), kStatusOk);
    ASSERT_EQ(s.InstructionCount(), 2u);
    EuInterpreter eu(12);
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(10 + r, e, 10 * r + e);
    ASSERT_TRUE(s.Run(&eu));
    EXPECT_EQ(eu.Read<uint32_t>(40, 3), 3u);
    EXPECT_EQ(eu.Read<uint32_t>(42, 3), 0u);
    EXPECT_EQ(eu.Read<uint32_t>(44, 3), 23u);
    // The flag copy through a register needs SIMD16.
    KindKit f(12, 8);
    ASSERT_EQ(CreateKind1Instruction(&f.arena.arena, 48, 8, 1, 1, &i, f.platform), kStatusOk);
    EXPECT_EQ(f.Encode(f.Hold(i)), kStatusFailed);
}

TEST(RangeKinds, SplitCarriesKnownValues) {
    KindKit k(12);
    IRInstruction* i = nullptr;
    ASSERT_EQ(CreateKind2Instruction(&k.arena.arena, 49, 8, 2, 1, &i, k.platform), kStatusOk);
    k.Hold(i);
    SetRegister(i->Source(0), 10);
    SetRegister(i->Destination(0), 20);
    SetRegister(i->Destination(1), 21);
    k.map->InsertValue(10, 9);
    SetComponentValue(k.map, 10, 1, 4);
    IRInstruction* out = nullptr;
    EXPECT_EQ(i->Simplify(&out, k.table, k.map, nullptr), kStatusOk);
    for (uint32_t reg : {20u, 21u}) {
        uint32_t found = 0, value = 0;
        k.map->FindValue(reg, &found, &value);
        EXPECT_EQ(value, 9u);
        k.map->FindComponentValue(reg, 1, &found, &value);
        EXPECT_EQ(value, 4u);
    }
}

}  // namespace

namespace {

// Opcode 48 filled from the SIMD translator's flag values: the source takes
// each half's flag register, the destination gets fresh registers.
TEST(RangeKinds, FlagCopyFromTranslatorOperands) {
    KindKit k(9);
    RegisterLayout layout(1, 0, 0, 0, 0);
    layout.fixedRegisterCount = 100;
    layout.names.registersPerComponent = 1;
    layout.names.halfCount = 2;
    IRInstructionStream stream(&k.arena.arena);
    SimdInstructionTranslator translator(nullptr, 16, 2, nullptr, &layout, k.platform);
    SimdEmitContext context;
    context.Begin(&layout, &translator, &stream, nullptr);
    SimdValue flag;
    flag.InitScalarFlagHalves(&context, 2);
    flag.SetRowRegister(0, 0, 0, 5);
    flag.SetRowRegister(1, 0, 0, 6);
    flag.SetKind(2);
    SimdOperand source;
    source.InitSource(&flag);
    SimdValue fresh;
    fresh.InitScalarFlagHalves(&context, 2);
    SimdOperand destination;
    destination.InitDest(&fresh);

    IRInstruction* i = nullptr;
    ASSERT_EQ(CreateKind1Instruction(&k.arena.arena, 48, 16, 1, 2, &i, k.platform), kStatusOk);
    auto* copy = static_cast<Kind1Instruction*>(k.Hold(i));
    copy->SetFlagSourceFromOperand(0, source);
    copy->SetFlagSourceFromOperand(1, source);
    EXPECT_EQ(copy->ExtraSource(0).value, 5u);
    EXPECT_EQ(copy->ExtraSource(1).value, 6u);
    // An operand without a value leaves the source alone.
    copy->SetFlagSourceFromOperand(0, SimdOperand());
    EXPECT_EQ(copy->ExtraSource(0).value, 5u);

    const uint32_t second = copy->SetFlagDestinationFromOperand(0, destination);
    EXPECT_FALSE(fresh.IsUnbound());
    EXPECT_GE(copy->ExtraDestination(0).value, 100u);
    EXPECT_NE(second, copy->ExtraDestination(0).value);
    EXPECT_GE(second, 100u);
    // Once the emission has failed no registers are handed out.
    context.Fail();
    EXPECT_EQ(copy->SetFlagDestinationFromOperand(0, destination), 0u);
}

}  // namespace

}  // namespace ir_range_kinds_test
