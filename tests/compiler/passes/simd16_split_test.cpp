// SIMD-16 splitting: an operation between joins and splits becomes two
// halves reading the joins' halves and feeding the splits' readers; a wide
// reader gets a join that rebuilds the value; what may not be split stays.
#include <gtest/gtest.h>

#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/passes/simd16_split_pass.h"
#include "tests/compiler/passes/kit_helpers.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Kit;
using ir_kit::Reg;

class Simd16Split : public ::testing::Test {
  protected:
    void SetUp() override { kit.layout->registersAfterPayload = 100; }
    IRInstruction* Join(IRBlock* b, uint32_t d, uint32_t low, uint32_t high) {
        IRInstruction* j = nullptr;
        EXPECT_EQ(CreateKind1Instruction(&kit.program->arena, 46, 16, 1, 2, &j, kit.platform),
                  kStatusOk);
        j->Source(0).value = low;
        j->Source(0).registerCount = 1;
        j->Source(1).value = high;
        j->Source(1).registerCount = 1;
        j->Destination(0).value = d;
        j->Destination(0).registerCount = 2;
        kit.Append(b, j);
        return j;
    }
    IRInstruction* Split(IRBlock* b, uint32_t s, uint32_t low, uint32_t high) {
        IRInstruction* x = nullptr;
        EXPECT_EQ(CreateKind2Instruction(&kit.program->arena, 50, 16, 2, 1, &x, kit.platform),
                  kStatusOk);
        x->Source(0).value = s;
        x->Source(0).registerCount = 2;
        x->Destination(0).value = low;
        x->Destination(0).registerCount = 1;
        x->Destination(1).value = high;
        x->Destination(1).registerCount = 1;
        kit.Append(b, x);
        return x;
    }
    IRInstruction* Add(IRBlock* b, uint32_t width, uint32_t d, uint32_t s0, uint32_t s1,
                       uint8_t count = 2) {
        IRInstruction* i = nullptr;
        EXPECT_EQ(CreateKind16Instruction(&kit.program->arena, ir_kit::kFloatAdd,
                                          static_cast<uint8_t>(width), count, 0, &i, kit.platform),
                  kStatusOk);
        i->Destination(0).value = d;
        i->Destination(0).registerCount = count;
        Kit::SetSource(i, 0, Reg{s0, count});
        Kit::SetSource(i, 1, Reg{s1, count});
        kit.Append(b, i);
        return i;
    }
    static std::vector<IRInstruction*> Of(IRBlock* b, uint32_t kind, uint32_t opcode) {
        return ir_kit::InstructionsOf(b, kind, opcode);
    }
    Kit kit;
};

TEST_F(Simd16Split, HalvesReadTheJoinsHalvesAndFeedTheSplitsReaders) {
    IRBlock* b = kit.Blocks(1)[0];
    Join(b, 30, 10, 11);
    Join(b, 31, 12, 13);
    Add(b, 16, 40, 30, 31);
    Split(b, 40, 41, 42);
    kit.Store(b, Reg{41}, Reg{42});
    kit.Finish();
    ASSERT_EQ(RunSimd16Split(kit.program), kStatusOk);
    EXPECT_TRUE(Of(b, 1, 46).empty()) << "the joins only it read are gone";
    EXPECT_TRUE(Of(b, 2, 50).empty()) << "the split of its result is gone";
    const std::vector<IRInstruction*> halves = Of(b, 16, ir_kit::kFloatAdd);
    ASSERT_EQ(halves.size(), 2u);
    EXPECT_EQ(halves[0]->simdWidth, 8);
    EXPECT_EQ(halves[0]->Source(0).value, 10u);
    EXPECT_EQ(halves[0]->Source(1).value, 12u);
    EXPECT_EQ(halves[1]->Source(0).value, 11u);
    EXPECT_EQ(halves[1]->Source(1).value, 13u);
    EXPECT_EQ(halves[0]->Destination(0).value, 40u);
    IRInstruction* store = b->End()->previous->instruction;
    EXPECT_EQ(store->Source(0).value, 40u);
    EXPECT_EQ(store->Source(1).value, halves[1]->Destination(0).value);
    EXPECT_TRUE(kit.UseDefConsistent());
}

TEST_F(Simd16Split, AWideReaderGetsAJoinAndWideSourcesAreSplit) {
    IRBlock* b = kit.Blocks(1)[0];
    Join(b, 30, 10, 11);
    Add(b, 16, 40, 30, 20);  // r20 is wide and not built by a join
    Split(b, 40, 41, 42);
    // A wide reader that itself stays whole (its other source is no join).
    IRInstruction* wide = Add(b, 16, 50, 40, 21);
    kit.Store(b, Reg{41}, Reg{42}, Reg{50, 2});
    kit.Finish();
    ASSERT_EQ(RunSimd16Split(kit.program), kStatusOk);
    const std::vector<IRInstruction*> splits = Of(b, 2, 50);
    ASSERT_EQ(splits.size(), 1u);
    EXPECT_EQ(splits[0]->Source(0).value, 20u);
    const std::vector<IRInstruction*> joins = Of(b, 1, 46);
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0]->Source(0).value, 40u);
    EXPECT_EQ(wide->Source(0).value, joins[0]->Destination(0).value);
    EXPECT_EQ(wide->Source(1).value, 21u);
    EXPECT_TRUE(kit.UseDefConsistent());
}

TEST_F(Simd16Split, WhatMayNotBeSplitStays) {
    IRBlock* b = kit.Blocks(1)[0];
    Join(b, 30, 10, 11);
    Join(b, 31, 12, 13);
    Add(b, 8, 40, 30, 31, 1);   // SIMD-8
    Add(b, 16, 41, 30, 31, 3);  // a three-register source
    kit.Store(b, Reg{40}, Reg{41});
    kit.Finish();
    ASSERT_EQ(RunSimd16Split(kit.program), kStatusOk);
    EXPECT_EQ(Of(b, 16, ir_kit::kFloatAdd).size(), 2u);
    EXPECT_EQ(Of(b, 1, 46).size(), 2u);
}

// A plane evaluation reads its coordinates from four registers at 16
// channels (two per 8-channel group): halves reading one register each
// would take the first group's second coordinate for the second group's
// first. It stays whole even when only a split reads its result.
TEST_F(Simd16Split, APlaneWithItsFourCoordinateRegistersStaysWhole) {
    IRBlock* b = kit.Blocks(1)[0];
    const uint32_t opcodes[2] = {703, 704};
    for (uint32_t n = 0; n < 2; ++n) {
        IRInstruction* plane = nullptr;
        ASSERT_EQ(CreateKind16Instruction(&kit.program->arena, opcodes[n], 16, 2, 0, &plane,
                                          kit.platform),
                  kStatusOk);
        ASSERT_EQ(plane->Source(1).registerCount, 4);
        plane->Source(0).value = 20 + n;
        plane->Source(1).value = 60;
        plane->Destination(0).value = 40 + 3 * n;
        kit.Append(b, plane);
        Split(b, 40 + 3 * n, 41 + 3 * n, 42 + 3 * n);
    }
    kit.Store(b, Reg{41}, Reg{42}, Reg{44}, Reg{45});
    kit.Finish();
    ASSERT_EQ(RunSimd16Split(kit.program), kStatusOk);
    for (uint32_t opcode : opcodes) {
        const std::vector<IRInstruction*> planes = Of(b, 16, opcode);
        ASSERT_EQ(planes.size(), 1u) << opcode;
        EXPECT_EQ(planes[0]->simdWidth, 16) << opcode;
        EXPECT_EQ(planes[0]->Source(1).value, 60u) << opcode;
        EXPECT_EQ(planes[0]->Source(1).registerCount, 4) << opcode;
    }
    EXPECT_EQ(Of(b, 2, 50).size(), 2u) << "the splits of their results stay";
    EXPECT_TRUE(kit.UseDefConsistent());
}

}  // namespace
