// Unreachable code removal: constant comparisons decide branches, the code
// of unreachable blocks goes while markers of reachable constructs stay, and
// reads from elsewhere keep a definition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "compiler/ir/ir_join_kinds.h"
#include "compiler/passes/dataflow/dataflow_sets.h"
#include "compiler/passes/unreachable_code_removal_pass.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "tests/support/ir_test_kit.h"

namespace {

using namespace ir_kit;
using V = std::vector<uint32_t>;

uint32_t Bits(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}

IRInstruction* Comparison(Kit& kit, IRBlock* b, uint32_t opcode, uint32_t kind, uint32_t d,
                          uint32_t a, uint32_t c) {
    IRInstruction* k = nullptr;
    if (opcode >= 322 && opcode <= 329) {
        EXPECT_EQ(CreateKind17Instruction(&kit.program->arena, opcode, 8, 1, 1, &k, kit.platform),
                  kStatusOk);
        static_cast<Kind17Instruction*>(k)->condition = kind;
    } else {
        EXPECT_EQ(CreateKind16Instruction(&kit.program->arena, opcode, 8, 1, 0, &k, kit.platform),
                  kStatusOk);
        k->SetKind16Word(kind);
    }
    k->Destination(0).value = d;
    Kit::SetSource(k, 0, Imm{a});
    Kit::SetSource(k, 1, Imm{c});
    if (b != nullptr) kit.Append(b, k);
    return k;
}

// A conditional flow instruction reading its condition as extra source 0.
KitFlow* Conditional(Kit& kit, IRBlock* b, uint32_t opcode, uint32_t condition) {
    KitFlow* x = kit.Make<KitFlow>(3, opcode, 0, 0, 0, 1);
    x->ExtraSource(0).value = condition;
    kit.Append(b, x);
    return x;
}

TEST(UnreachableCodeRemoval, EvaluatesComparisonsOfConstants) {
    Kit kit;
    UnreachableCodeRemovalPass* pass = nullptr;
    ASSERT_EQ(CreateUnreachableCodeRemovalPass(kit.program, &pass), kStatusOk);
    const uint32_t nan = Bits(std::nanf(""));
    const struct {
        uint32_t opcode, kind, a, b;
        int expected;  // -1: not decided
    } cases[] = {
        {324, 4, 1, 2, 1},                        // signed 1 < 2
        {324, 1, 0xFFFFFFFFu, 1, 0},              // signed -1 > 1
        {325, 1, 0xFFFFFFFFu, 1, 1},              // unsigned
        {326, 2, 7, 7, 1},   {327, 3, 3, 4, 0},   {328, 6, 5, 5, 1},
        {329, 5, 5, 5, 0},   {322, 4, Bits(1.5f), Bits(2.0f), 1},
        {323, 5, nan, Bits(1.0f), 1},             // NaN: only "not equal" holds
        {322, 2, nan, nan, 0},                    {322, 6, nan, Bits(1.0f), 0},
        {324, 7, 1, 2, -1},                       // no such kind
        {321, 4, 1, 2, -1},                       // not a comparison
    };
    for (const auto& c : cases) {
        IRInstruction* k = Comparison(kit, nullptr, c.opcode, c.kind, 30, c.a, c.b);
        uint8_t r = 9;
        const bool decided = pass->EvaluateComparison(k, &r);
        EXPECT_EQ(decided, c.expected >= 0) << c.opcode << " " << c.kind;
        if (decided) {
            EXPECT_EQ(r, c.expected) << c.opcode << " " << c.kind;
        }
        ReleaseInstructionReference(&k);
    }
    ReleaseUnreachableCodeRemovalPass(&pass);
}

// if (1 < 2) { A } else { B }: blocks 0 (test), 1 (then), 2 (else), 3 (join).
struct IfElse {
    explicit IfElse(Kit& kit, uint32_t opcode = 51) : b(kit.Blocks(4)) {
        Kit::Edge(b[0], b[1]);
        Kit::Edge(b[0], b[2]);
        Kit::Edge(b[1], b[3]);
        Kit::Edge(b[2], b[3]);
        Comparison(kit, b[0], 324, 4, 5, 1, 2);
        branch = Conditional(kit, b[0], opcode, 5);
        kit.Constant(b[1], 1, 10);
        kit.Flow(b[2], 52);
        kit.Constant(b[2], 1, 20);
        kit.Constant(b[2], 2, 30);  // defined only here, read after the join
        kit.Op(b[2], kIntegerAdd, Reg{3}, Reg{2}, Imm{1});
        kit.Flow(b[3], 53);
        kit.Store(b[3], Reg{1}, Reg{2});
        kit.Finish();
        LiveInRegular(b[2]).SetBit(2);
    }
    std::vector<IRBlock*> b;
    KitFlow* branch;
};

TEST(UnreachableCodeRemoval, DecidedIfRemovesTheElseButKeepsItsMarkers) {
    Kit kit;
    IfElse p(kit);
    ASSERT_EQ(RunUnreachableCodeRemoval(kit.program), kStatusOk);
    EXPECT_TRUE(p.b[1]->reachable);
    EXPECT_FALSE(p.b[2]->reachable);
    // The else marker stays (its if is reachable); registers 1 and 2 are
    // read after the join, so they get initial values at the head (2 last
    // inserted, first) and leave the live-in set; 3 is read nowhere else.
    EXPECT_EQ(Kit::Opcodes(p.b[2]), (V{1034, 1034, 52}));
    EXPECT_EQ(p.b[2]->Begin()->instruction->Destination(0).value, 2u);
    EXPECT_EQ(p.b[2]->Begin()->next->instruction->Destination(0).value, 1u);
    EXPECT_FALSE(LiveInRegular(p.b[2]).TestBit(2));
    EXPECT_EQ(Kit::Opcodes(p.b[3]), (V{53, kStore}));
    EXPECT_EQ(Kit::Opcodes(p.b[1]), (V{kConstant}));
    EXPECT_TRUE(kit.UseDefConsistent());
}

TEST(UnreachableCodeRemoval, BranchSenseAndInversionPickTheDeadSide) {
    const struct {
        uint32_t opcode;
        uint8_t inverted, sense;
        bool thenReachable, elseReachable;
    } cases[] = {
        {51, 0, 0, true, false}, {51, 1, 0, false, true}, {57, 0, 0, false, true},
        {59, 1, 0, true, false}, {63, 0, 1, false, true}, {63, 0, 0, true, false},
    };
    for (const auto& c : cases) {
        Kit kit;
        IfElse p(kit, c.opcode);
        p.branch->SetIndirectAddressComponent(c.inverted);
        p.branch->branchSense = c.sense;
        ASSERT_EQ(RunUnreachableCodeRemoval(kit.program), kStatusOk);
        EXPECT_EQ(p.b[1]->reachable != 0, c.thenReachable) << c.opcode << int{c.inverted};
        EXPECT_EQ(p.b[2]->reachable != 0, c.elseReachable) << c.opcode << int{c.inverted};
    }
    // Families 9 and 10 have no branch sense: opcode 63 decides nothing.
    Kit family10(0, 10);
    IfElse q(family10, 63);
    ASSERT_EQ(RunUnreachableCodeRemoval(family10.program), kStatusOk);
    EXPECT_TRUE(q.b[1]->reachable && q.b[2]->reachable);
}

TEST(UnreachableCodeRemoval, UndecidableBranchesKeepBothSides) {
    // Two successors, neither the next block: nothing is decided.
    Kit kit;
    auto b = kit.Blocks(4);
    Kit::Edge(b[0], b[2]);
    Kit::Edge(b[0], b[3]);
    Kit::Edge(b[2], b[1]);
    Kit::Edge(b[3], b[1]);
    Comparison(kit, b[0], 324, 4, 5, 1, 2);
    Conditional(kit, b[0], 51, 5);
    kit.Constant(b[2], 1, 1);
    kit.Constant(b[3], 1, 2);
    kit.Finish();
    ASSERT_EQ(RunUnreachableCodeRemoval(kit.program), kStatusOk);
    EXPECT_EQ(b[2]->InstructionCount(), 1u);
    EXPECT_EQ(b[3]->InstructionCount(), 1u);
    // A condition that is not a comparison of constants decides nothing.
    Kit other;
    IfElse p(other);
    Kit::SetSource(p.b[0]->Begin()->instruction, 1, Reg{8});
    ASSERT_EQ(RunUnreachableCodeRemoval(other.program), kStatusOk);
    EXPECT_TRUE(p.b[2]->reachable);
}

TEST(UnreachableCodeRemoval, UnreachableLoopLosesItsMarkersAndFlags) {
    // 0 tests; 1 is the then-side; 2 holds a whole loop that only the dead
    // side reaches; 3 joins.
    Kit kit;
    auto b = kit.Blocks(5);
    Kit::Edge(b[0], b[1]);
    Kit::Edge(b[0], b[2]);
    Kit::Edge(b[1], b[4]);
    Kit::Edge(b[2], b[3]);
    Kit::Edge(b[3], b[3]);
    Kit::Edge(b[3], b[4]);
    Comparison(kit, b[0], 324, 4, 5, 1, 2);
    Conditional(kit, b[0], 51, 5);
    kit.Flow(b[2], 52);
    kit.Flow(b[3], 54);
    kit.Constant(b[3], 6, 1);
    kit.Flow(b[3], 55);
    kit.Flow(b[4], 53);
    b[3]->loopHeader = b[3]->loopEnd = 1;
    kit.Finish();
    ASSERT_EQ(RunUnreachableCodeRemoval(kit.program), kStatusOk);
    EXPECT_FALSE(b[3]->reachable);
    EXPECT_EQ(b[3]->InstructionCount(), 0u);
    EXPECT_EQ(b[3]->loopHeader, 0);
    EXPECT_EQ(b[3]->loopEnd, 0);
    EXPECT_EQ(Kit::Opcodes(b[2]), (V{52}));
    EXPECT_EQ(Kit::Opcodes(b[4]), (V{53}));
}

}  // namespace
