// Kind 16: set-up and queries over the opcode table, the factories, the
// in-place rewrites of the passes, and the register-set rules.
#include <gtest/gtest.h>

#include "compiler/ir/ir_kind16.h"
#include "tests/compiler/ir/kind_test_support.h"

namespace ir_kind16_test {

namespace {

Kind16Instruction* Make(KindKit& k, uint32_t opcode, uint8_t predicated = 0, uint8_t width = 16,
                        uint8_t n = 2) {
    IRInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind16Instruction(&k.arena.arena, opcode, width, n, predicated, &i, k.platform);
    EXPECT_EQ(status, kStatusOk) << opcode;
    return static_cast<Kind16Instruction*>(k.Hold(i));
}

struct LayoutRow {
    uint32_t opcode;
    uint8_t predicated;
    uint8_t sources, extraSources, destinations, extraDestinations;
    uint8_t source0Span, destination0Span;
    uint32_t foldClass;
    uint32_t sourceType, resultType;
    bool commutative;
    uint32_t immediate;  // AllowsImmediateSource on family 12
};

// One row per line of the opcode table (n = 2 registers per operand).
const LayoutRow kRows[] = {
    {250, 0, 1, 0, 1, 0, 0, 2, 5, 6, 6, false, 1},
    {250, 1, 1, 1, 1, 0, 0, 2, 5, 6, 6, false, 1},
    {251, 1, 1, 1, 1, 0, 2, 2, 1, 6, 6, false, 1},
    {252, 0, 1, 0, 1, 0, 2, 2, 1, 10, 5, false, 0},
    {254, 0, 1, 0, 1, 0, 2, 2, 1, 5, 10, false, 0},
    {257, 0, 1, 0, 1, 0, 2, 2, 1, 10, 6, false, 0},
    {259, 0, 1, 0, 1, 0, 2, 2, 1, 6, 10, false, 0},
    {262, 0, 1, 0, 1, 0, 2, 2, 1, 10, 3, false, 0},
    {265, 0, 1, 0, 1, 0, 2, 2, 1, 1, 10, false, 0},
    {268, 0, 1, 0, 1, 0, 2, 2, 1, 10, 2, false, 0},
    {270, 0, 1, 0, 1, 0, 2, 2, 1, 6, 5, false, 0},
    {292, 0, 1, 0, 1, 0, 2, 2, 1, 3, 1, false, 0},
    {299, 0, 1, 0, 1, 0, 2, 2, 1, 2, 3, false, 0},
    {300, 0, 1, 0, 1, 0, 2, 2, 1, 5, 5, false, 1},
    {303, 0, 1, 0, 1, 0, 2, 2, 1, 4, 4, false, 0},
    {306, 0, 1, 0, 1, 0, 2, 2, 1, 10, 10, false, 1},
    {307, 0, 1, 0, 1, 0, 2, 2, 1, 10, 10, false, 1},
    {309, 0, 1, 0, 1, 0, 2, 2, 1, 10, 10, false, 1},
    {311, 1, 1, 1, 1, 0, 2, 2, 1, 10, 10, false, 1},
    {312, 0, 1, 0, 1, 1, 2, 2, 1, 10, 10, false, 1},
    {312, 1, 2, 1, 1, 1, 2, 2, 1, 10, 10, false, 1},
    {313, 0, 1, 0, 1, 0, 2, 2, 1, 10, 10, false, 1},
    {315, 1, 2, 1, 1, 1, 2, 2, 1, 10, 10, false, 1},
    {319, 0, 1, 0, 1, 0, 2, 2, 1, 10, 10, false, 0},
    {321, 0, 1, 0, 1, 0, 2, 2, 1, 6, 6, false, 0},
    {334, 1, 2, 1, 1, 0, 2, 2, 2, 6, 6, true, 0},
    {335, 1, 5, 0, 1, 0, 1, 1, 5, 4, 4, false, 0},
    {337, 0, 2, 0, 1, 0, 2, 2, 2, 5, 5, false, 0},
    {341, 0, 2, 0, 1, 0, 2, 2, 2, 10, 10, true, 1},
    {343, 0, 2, 0, 1, 0, 2, 2, 2, 10, 10, false, 1},
    {344, 0, 2, 0, 1, 0, 2, 2, 2, 5, 5, true, 1},
    {396, 0, 2, 0, 1, 0, 2, 2, 2, 5, 5, true, 0},
    {346, 0, 2, 0, 1, 0, 2, 2, 5, 6, 6, false, 0},
    {349, 0, 2, 0, 1, 0, 2, 2, 5, 4, 4, false, 0},
    {352, 0, 2, 0, 1, 0, 2, 2, 5, 2, 2, false, 0},
    {347, 0, 2, 0, 1, 0, 2, 2, 2, 3, 3, true, 0},
    {351, 0, 2, 0, 1, 0, 2, 2, 2, 2, 2, true, 0},
    {355, 0, 2, 0, 1, 0, 2, 2, 2, 1, 1, true, 0},
    {357, 1, 2, 1, 3, 0, 2, 2, 2, 5, 5, true, 1},
    {358, 0, 2, 0, 3, 0, 2, 2, 2, 6, 6, true, 0},
    {359, 0, 2, 0, 1, 0, 2, 2, 2, 5, 5, false, 1},
    {362, 0, 2, 0, 1, 0, 2, 2, 2, 6, 6, false, 1},
    {363, 1, 3, 1, 1, 0, 2, 2, 3, 10, 10, false, 1},
    {366, 0, 3, 0, 2, 0, 2, 2, 3, 6, 6, false, 0},
    {369, 0, 3, 0, 1, 0, 2, 2, 3, 1, 1, false, 0},
    {371, 1, 6, 1, 1, 0, 2, 2, 5, 10, 10, false, 1},
    {372, 0, 8, 0, 1, 0, 2, 2, 5, 10, 10, false, 1},
    {373, 0, 2, 1, 1, 0, 2, 2, 2, 10, 10, true, 1},
    {375, 1, 2, 1, 1, 0, 2, 2, 2, 6, 6, true, 0},
    {377, 1, 2, 0, 1, 1, 2, 2, 2, 5, 5, true, 0},
    {379, 0, 2, 0, 1, 1, 2, 2, 2, 5, 5, false, 0},
    {378, 0, 2, 1, 1, 0, 2, 2, 5, 5, 5, true, 0},
    {380, 0, 2, 1, 1, 0, 2, 2, 5, 5, 5, false, 0},
    {381, 1, 2, 1, 1, 0, 2, 2, 2, 10, 10, false, 0},
    {382, 0, 2, 0, 1, 0, 2, 2, 2, 10, 10, true, 1},
    {388, 0, 2, 0, 1, 0, 2, 2, 2, 2, 2, true, 0},
    {390, 0, 2, 0, 1, 0, 2, 2, 2, 5, 5, true, 1},
    {422, 0, 3, 0, 1, 0, 2, 2, 3, 10, 10, false, 1},
    {703, 0, 2, 0, 1, 0, 1, 2, 5, 10, 10, false, 1},
};

TEST(Kind16Setup, EveryOpcodeRowHasItsLayoutAndAnswers) {
    KindKit k(12);
    for (const LayoutRow& row : kRows) {
        SCOPED_TRACE(testing::Message() << "opcode " << row.opcode << " predicated "
                                        << int(row.predicated));
        Kind16Instruction* i = Make(k, row.opcode, row.predicated);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->kindId, 16);
        EXPECT_EQ(i->sourceCount, row.sources);
        EXPECT_EQ(i->extraSourceCount, row.extraSources);
        EXPECT_EQ(i->destinationCount, row.destinations);
        EXPECT_EQ(i->extraDestinationCount, row.extraDestinations);
        EXPECT_EQ(i->Source(0).registerCount, row.source0Span);
        EXPECT_EQ(i->Destination(0).registerCount, row.destination0Span);
        EXPECT_EQ(i->foldClass, row.foldClass);
        EXPECT_EQ(i->GetSourceDataType(0), row.sourceType);
        EXPECT_EQ(i->GetResultDataType(), row.resultType);
        EXPECT_EQ(i->IsCommutative(), row.commutative);
        EXPECT_EQ(i->AllowsImmediateSource(), row.immediate);
        EXPECT_EQ(i->GetMaskWordIndex(), 14u);
    }
}

TEST(Kind16Setup, SpansOfTheSpecialLayouts) {
    KindKit k(12);
    Kind16Instruction* plane = Make(k, 704);
    EXPECT_EQ(plane->Source(1).registerCount, 4);
    Kind16Instruction* mask = Make(k, 335, 1);
    for (uint32_t s = 0; s < 5; ++s) EXPECT_EQ(mask->Source(s).registerCount, 1);
    Kind16Instruction* wide = Make(k, 358);
    EXPECT_EQ(wide->Destination(1).registerCount, 2);
    EXPECT_EQ(Make(k, 250)->GetSourceDataType(1), kIRTypeDouble);
}

TEST(Kind16Setup, FactoriesRefuseWhatTheyCannotBuild) {
    DefaultArena arena;
    IRInstruction* i = reinterpret_cast<IRInstruction*>(1);
    EXPECT_EQ(CreateKind16Instruction(&arena.arena, 341, 8, 1, 0, &i,
                                      MakeCompilerPlatformRecord(8)),
              6u);
    EXPECT_EQ(i, nullptr);
    EXPECT_EQ(CreateKind16Instruction(&arena.arena, 626, 8, 1, 0, &i,
                                      MakeCompilerPlatformRecord(9)),
              2u);
    EXPECT_EQ(i, nullptr);
    IRArena empty;
    EXPECT_EQ(CreateKind16Instruction(&empty, 341, 8, 1, 0, &i, MakeCompilerPlatformRecord(9)),
              4u);
    for (uint32_t family : {9u, 10u, 11u, 12u, kNextCoreFamily}) {
        ASSERT_EQ(CreateKind16Instruction(&arena.arena, 307, 8, 1, 0, &i,
                                          MakeCompilerPlatformRecord(family)),
                  1u);
        EXPECT_TRUE(i->IsMathFunctionOperation());
        EXPECT_EQ(i->AllowsImmediateSource(), family == 9 ? 0u : 1u) << family;
        ReleaseInstructionReference(&i);
    }
}

TEST(Kind16Setup, EdgeLayouts) {
    KindKit k(12);
    // A predicated add keeps its predicate behind two sources and a free
    // third slot: the multiply-add conversion reuses the block.
    Kind16Instruction* add = Make(k, 341, 1);
    add->ExtraSource(0).value = 3;
    EXPECT_EQ(add->sourceCount, 2);
    EXPECT_EQ(add->Source(2).value, 3u);
    IROperand* block = add->sources;
    add->ConvertAddToMultiplyAdd();
    EXPECT_EQ(add->opcode, 363u);
    EXPECT_EQ(add->foldClass, 3u);
    EXPECT_EQ(add->sourceCount, 3);
    EXPECT_EQ(add->ExtraSource(0).value, 3u);
    EXPECT_EQ(add->sources, block);
    Kind16Instruction* other = Make(k, 344);
    other->ConvertAddToMultiplyAdd();
    EXPECT_EQ(other->opcode, 581u);
    other->SetOpcode422();
    EXPECT_EQ(other->opcode, 422u);
    // Carry writers never take a predicate.
    EXPECT_EQ(Make(k, 379, 1)->extraSourceCount, 0);
    EXPECT_TRUE(Make(k, 335)->HasSourceDestinationOverlap());
    EXPECT_TRUE(Make(k, 703)->HasSourceDestinationOverlap());
    EXPECT_FALSE(Make(k, 341)->HasSourceDestinationOverlap());
}

TEST(Kind16Queries, ImmediateLoadsPredicationAndSameOperation) {
    KindKit k(12);
    Kind16Instruction* move = Make(k, 301);
    EXPECT_FALSE(move->IsImmediateLoad());
    move->SetSourceImmediate(0, 5, nullptr);
    EXPECT_TRUE(move->IsImmediateLoad());
    EXPECT_TRUE(Make(k, 250)->IsConstantLoad());
    EXPECT_FALSE(Make(k, 250)->IsPlainComputation());
    EXPECT_TRUE(Make(k, 341)->IsPlainComputation());
    Kind16Instruction* a = Make(k, 341, 1);
    Kind16Instruction* b = Make(k, 341, 1);
    EXPECT_FALSE(a->IsOpcodeGroup10());
    EXPECT_TRUE(a->IsSameOperation(b));
    b->SetIndirectAddressComponent(1);
    EXPECT_FALSE(a->IsSameOperation(b));
    a->SetImplicitDestinationRead(0);
    EXPECT_TRUE(a->IsOpcodeGroup11());
    EXPECT_TRUE(Make(k, 342)->IsOpcodeGroup46());
    EXPECT_TRUE(Make(k, 341)->IsOpcodeGroup47());
    EXPECT_FALSE(Make(k, 342)->IsOpcodeGroup47());
    EXPECT_TRUE(Make(k, 357)->IsOpcodeGroup49());
    EXPECT_TRUE(Make(k, 320)->IsOpcodeGroup9());
}

TEST(Kind16Queries, HalfRegisterMoves) {
    KindKit k(12);
    Kind16Instruction* i = Make(k, 301);
    EXPECT_FALSE(i->IsHalfRegisterMove({false, 0}, false));
    i->Destination(0).SetPacking(1);
    i->Destination(0).SetHalf(true);
    i->Source(0).SetPacking(1);
    EXPECT_FALSE(i->IsHalfRegisterMove({false, 0}, false));
    i->Source(0).flags |= kOperandScalar;
    EXPECT_TRUE(i->IsHalfRegisterMove({false, 0}, false));
    EXPECT_FALSE(Make(k, 301, 0, 8, 1)->IsHalfRegisterMove({false, 0}, false));
}

TEST(Kind16Queries, RegisterSetKeepsOnlyValuesNotKnownToBeMultiples) {
    KindKit k(12);
    struct Case {
        uint32_t opcode;
        uint32_t source1;  // immediate value of source 1 (source 0 is r5)
        bool r5InSet;
        bool added;
    };
    const Case cases[] = {
        {338, 2, true, false},   // a left shift by 2 makes a multiple of 4
        {338, 1, true, true},    // by 1 it does not
        {338, 0, false, false},  // a good source
        {334, 0xFFFFFFFC, true, false},  // an and with one good source
        {334, 3, true, true},
        {336, 3, true, true},    // an or needs both
        {345, 8, true, true},
        {345, 8, false, false},
    };
    for (const Case& c : cases) {
        Kind16Instruction* i = Make(k, c.opcode);
        SetRegister(i->Source(0), 5);
        i->SetSourceImmediate(1, c.source1, nullptr);
        SetRegister(i->Destination(0), 9);
        BitSet set;
        if (c.r5InSet) set.SetBit(5);
        uint32_t changed = 0;
        i->AddDestinationsToRegisterSet(4, &set, &changed);
        EXPECT_EQ(set.TestBit(9), c.added) << c.opcode << " " << c.source1;
        EXPECT_EQ(changed, c.added ? 1u : 0u);
    }
    // The 32x32 multiply marks its low word.
    Kind16Instruction* wide = Make(k, 358);
    SetRegister(wide->Source(0), 5);
    SetRegister(wide->Source(1), 6);
    SetRegister(wide->Destination(0), 10);
    SetRegister(wide->Destination(1), 11);
    BitSet set;
    set.SetBit(5);
    set.SetBit(6);
    uint32_t changed = 0;
    wide->AddDestinationsToRegisterSet(4, &set, &changed);
    EXPECT_FALSE(set.TestBit(10));
    EXPECT_TRUE(set.TestBit(11));
}

TEST(Kind16Queries, MakeUniformGivesOneScalarComputation) {
    KindKit k(12);
    Kind16Instruction* i = Make(k, 341, 1);
    SetRegister(i->Source(0), 7);
    i->Source(0).subRegister = 3;
    i->SetSourceImmediate(1, 0, nullptr);
    i->MakeUniform();
    EXPECT_EQ(i->simdWidth, 8);
    EXPECT_EQ(i->spareByte8, 2);
    EXPECT_TRUE(i->AllChannels());
    EXPECT_EQ(i->Destination(0).registerCount, 1);
    EXPECT_EQ(i->Source(0).registerCount, 1);
    EXPECT_TRUE(i->Source(0).IsScalar());
    EXPECT_EQ(i->Source(0).subRegister, 3);
    EXPECT_TRUE(i->Source(1).IsImmediate());
}

}  // namespace

}  // namespace ir_kind16_test
