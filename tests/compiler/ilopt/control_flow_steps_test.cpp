// Dead-branch elimination through the nesting-scope walker and switch-to-if
// lowering: the exact instruction sequences, and the same outputs on the IL
// interpreter before and after for generated branch and switch programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "compiler/ilopt/nesting_scope_walker.h"
#include "tests/compiler/ilopt/ilopt_test_support.h"

namespace {

using ilopt_test::ExpectSameOutputs;
using ilopt_test::kX;
using ilopt_test::kY;
using ilopt_test::Opcodes;
using ilopt_test::Out;
using ilopt_test::Program;
using ilopt_test::Temp;
using ilopt_test::TempSource;
using Ops = std::vector<uint32_t>;
using backend_test::Instruction;

// Runs a step on the program's code units and checks the outputs on every
// input set against the program before it.
template <typename Step>
void RunChecked(backend_test::Device& device, Program& p, Step&& step) {
    std::vector<ilopt_test::RunResult> before;
    for (const auto& inputs : ilopt_test::InputSets())
        before.push_back(ilopt_test::Execute(ilopt_test::MainList(p.p), inputs));
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    ASSERT_EQ(step(), kStatusOk);
    const ilopt_test::UnitLayout after(p.p);
    const auto sets = ilopt_test::InputSets();
    for (size_t i = 0; i < sets.size(); ++i)
        ExpectSameOutputs(before[i], ilopt_test::Execute(after.records, sets[i]));
}

Ops MainOpcodes(BackEndProgram* p) {
    return Opcodes(p->GetCodeUnit(0, 0)->Instructions());
}

// A step on a program that starts t0 = input 0, out0 = 100 (and, with
// both, out1 = 101): the exact sequence after it and the same outputs.
class StepTest : public testing::Test {
  protected:
    void Start(Program& p, bool both = true) {
        p.Mov(Temp(0), ilopt_test::InputSource(0));
        p.MovImm(Out(0), 100);
        if (both) p.MovImm(Out(1), 101);
    }
    template <typename Step>
    void CheckStep(Program& p, Step&& step, const Ops& expected) {
        p.End();
        RunChecked(device, p, step);
        EXPECT_EQ(MainOpcodes(p.p), expected);
    }
    backend_test::Device device{11, 2};
};

struct DeadBranches {
    explicit DeadBranches(backend_test::Device& d) : device(d) {
        EXPECT_EQ(CreateNestingScopeWalker(&walker), kStatusOk);
    }
    ~DeadBranches() { ReleaseNestingScopeWalker(&walker); }
    DeadBranches(const DeadBranches&) = delete;
    DeadBranches& operator=(const DeadBranches&) = delete;
    CompilerStatus operator()() {
        changed = 0;
        return device.optimizer.EliminateDeadBranches(program, walker, &changed);
    }
    backend_test::Device& device;
    BackEndProgram* program = nullptr;
    NestingScopeWalker* walker = nullptr;
    uint8_t changed = 0;
};

class DeadBranchTest : public testing::Test {
  protected:
    // t0 = input 0; outputs start known.
    void Start(Program& p) {
        p.Mov(Temp(0), ilopt_test::InputSource(0));
        for (uint32_t o = 0; o < 3; ++o) p.MovImm(Out(o), 100 + o);
    }
    void Check(Program& p, const Ops& expected, bool changed = true) {
        p.End();
        step.program = p.p;
        RunChecked(device, p, step);
        EXPECT_EQ(MainOpcodes(p.p), expected);
        EXPECT_EQ(step.changed, changed ? 1 : 0);
    }
    backend_test::Device device{11, 2};
    DeadBranches step{device};
};

const Ops kStart = {1, 1, 1, 1};

Ops With(Ops tail) {
    Ops ops = kStart;
    ops.insert(ops.end(), tail.begin(), tail.end());
    return ops;
}

TEST_F(DeadBranchTest, LiteralIfs) {
    Program p(device);
    Start(p);
    // Never taken, with an else: the else body stays alone.
    p.IfLiteral(0).MovImm(Out(0), 1).Token(228).MovImm(Out(1), 2).Token(229);
    // Always taken, no else: the body stays.
    p.IfLiteral(5).MovImm(Out(2), 3).Token(229);
    Check(p, With({1, 1}));
}

TEST_F(DeadBranchTest, FactsOfEnclosingIfs) {
    Program p(device);
    Start(p);
    p.IfEqual(TempSource(0, kX), 3);
    p.IfEqual(TempSource(0, kX), 3, 5).MovImm(Out(0), 1).Token(229);  // decided false
    p.IfEqual(TempSource(0, kX), 4).MovImm(Out(0), 2).Token(229);     // decided false
    p.IfEqual(TempSource(0, kY), 3).MovImm(Out(1), 3).Token(229);     // stays
    p.IfEqual(TempSource(0, kX), 3).MovImm(Out(2), 4).Token(229);     // decided true
    p.Token(229);
    Check(p, With({226, 226, 1, 229, 1, 229}));
}

TEST_F(DeadBranchTest, NotEqualFacts) {
    Program p(device);
    Start(p);
    p.IfEqual(TempSource(0, kX), 3, 5);
    p.IfEqual(TempSource(0, kX), 3).MovImm(Out(0), 1).Token(229);  // decided false
    p.IfEqual(TempSource(0, kX), 4).MovImm(Out(1), 2).Token(229);  // stays
    p.Token(229);
    Check(p, With({226, 226, 1, 229, 229}));
}

TEST_F(DeadBranchTest, WritesElsesAndLoopsHideFacts) {
    Program p(device);
    Start(p);
    p.IfEqual(TempSource(0, kX), 3);
    p.MovImm(Temp(0, 0x1), 4);  // overwrites t0.x
    p.IfEqual(TempSource(0, kX), 3).MovImm(Out(0), 1).Token(229);
    p.Token(228);
    p.IfEqual(TempSource(0, kX), 3).MovImm(Out(1), 2).Token(229);  // else: no fact
    p.Token(229);
    // A loop body sees no outer fact, and its writes kill the outer facts.
    p.IfEqual(TempSource(0, kX), 3);
    p.Token(233).IfEqual(TempSource(0, kX), 3).MovImm(Temp(0, 0x1), 9).Token(229).Token(237);
    p.Token(234);
    p.IfEqual(TempSource(0, kX), 3).MovImm(Out(2), 7).Token(229);
    p.Token(229);
    Check(p, With({226, 1,   226, 1,   229, 228, 226, 1, 229, 229, 226,
                   233, 226, 1,   229, 237, 234, 226, 1, 229, 229}),
          false);
}

TEST_F(DeadBranchTest, NeverFoldedPatterns) {
    Program p(device);
    Start(p);
    p.IfEqual(TempSource(0, kX), 3);
    p.IfEqual(TempSource(0, kX), 3, 1).MovImm(Out(0), 1).Token(229);  // greater: never
    p.IfEqual(TempSource(0, 0x04), 3).MovImm(Out(1), 2).Token(229);   // mixed swizzle
    // A float comparison with zero is not one of bit patterns.
    Instruction zero(224);
    zero.Token(2u << 9).Src(0, TempSource(0, kY)).Immediate(1, 0x80000000u);
    p.Add(zero).MovImm(Out(2), 3).Token(229);
    p.Token(229);
    Check(p, With({226, 226, 1, 229, 226, 1, 229, 224, 1, 229, 229}), false);
}

TEST_F(DeadBranchTest, TrackedSwitch) {
    Program p(device);
    Start(p);
    p.Mov(Temp(1), ilopt_test::InputSource(0));
    p.IfEqual(TempSource(1, kX), 2);
    p.Switch(TempSource(1, kX));
    p.MovImm(Out(0), 9);  // before the first label: never runs
    p.Case(1).MovImm(Out(0), 1).Token(237);
    p.Case(2).MovImm(Out(0), 2).Token(237);
    p.Case(3).MovImm(Out(0), 3).Token(237);
    p.Token(247).MovImm(Out(1), 4).Token(237);
    p.Token(248);
    p.Token(229);
    Check(p, With({1, 226, 245, 246, 1, 237, 247, 1, 237, 248, 229}));
}

TEST_F(DeadBranchTest, FallThroughLabelsStartWithoutFacts) {
    Program p(device);
    Start(p);
    p.Mov(Temp(1), ilopt_test::InputSource(0, kY));
    p.Switch(TempSource(1, kX));
    p.Case(1).MovImm(Out(0), 1);
    p.Case(5).IfEqual(TempSource(1, kX), 1).MovImm(Out(1), 2).Token(229).Token(237);
    p.Token(248);
    Check(p, Ops{1, 1, 1, 1, 1, 245, 246, 1, 246, 226, 1, 229, 237, 248}, false);
}

TEST_F(DeadBranchTest, UntrackedSwitchStays) {
    Program p(device);
    Start(p);
    p.Op(245, 0, {ilopt_test::InputSource(0, kY)});
    p.Case(1).MovImm(Out(0), 1).Token(237);
    p.Token(248);
    Check(p, With({245, 246, 1, 237, 248}), false);
}

TEST_F(DeadBranchTest, WalkerStateDoesNotLeakBetweenUnits) {
    Program p(device);
    Start(p);
    p.Call(1);
    p.IfEqual(TempSource(0, kX), 3).Token(229);
    p.End();
    p.Subroutine(1).IfLiteral(0).MovImm(Out(2), 1).Token(243);
    step.program = p.p;
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    // The subroutine's folded if is left open at its end; the main unit,
    // walked again after it, is untouched.
    ASSERT_EQ(step(), kStatusOk);
    ASSERT_EQ(step(), kStatusOk);
    EXPECT_EQ(MainOpcodes(p.p), With({240, 226, 229}));
    EXPECT_EQ(Opcodes(p->GetCodeUnit(0, 1)->Instructions()), (Ops{242}));
}

// Random nests of ifs on t0.x and t0.y with literal conditions mixed in.
void GenerateBranches(std::mt19937& random, Program& p, int depth) {
    const int n = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < n; ++i) {
        const uint32_t kind = random() % 4;
        if (depth > 3 || kind == 0) {
            p.MovImm(Out(random() % 3), random() % 50);
            continue;
        }
        if (kind == 1)
            p.IfLiteral(random() % 2, 1 + random() % 2);
        else
            p.IfEqual(TempSource(0, random() % 2 ? kX : kY), random() % 4, random() % 2 ? 2 : 5);
        GenerateBranches(random, p, depth + 1);
        if (random() % 2) {
            p.Token(228);
            GenerateBranches(random, p, depth + 1);
        }
        p.Token(229);
    }
}

TEST(DeadBranchGenerated, SameOutputsOnGeneratedBranchPrograms) {
    std::mt19937 random(39);
    for (int round = 0; round < 40; ++round) {
        backend_test::Device device(11, 2);
        DeadBranches step(device);
        Program p(device);
        p.Mov(Temp(0), ilopt_test::InputSource(0));
        GenerateBranches(random, p, 0);
        p.End();
        step.program = p.p;
        RunChecked(device, p, [&] {
            CompilerStatus status;
            do status = step();
            while (StatusSucceeded(status) && step.changed);
            return status;
        });
    }
}

// Switch-to-if lowering.
class SwitchTest : public StepTest {
  protected:
    void Start(Program& p) { StepTest::Start(p, false); }
    void Check(Program& p, const Ops& expected) {
        CheckStep(
            p, [&] { return device.optimizer.LowerSwitchesToIfs(p.p, nullptr); }, expected);
    }
};

TEST_F(SwitchTest, SingleCaseBecomesAnIf) {
    Program p(device);
    Start(p);
    p.Switch(TempSource(0, kX));
    p.MovImm(Out(1), 8);  // before the label: never runs
    p.Case(3).MovImm(Out(0), 1).Token(237);
    p.MovImm(Out(0), 5);  // after the break: never runs
    p.Token(248);
    Check(p, Ops{1, 1, 226, 1, 229});
    ILInstruction* branch = nullptr;
    ASSERT_TRUE(p->GetCodeUnit(0, 0)->Instructions()->At(2, &branch));
    EXPECT_EQ(ILTokenCompareKind(branch->Token()), 2u);
    EXPECT_EQ(branch->GetSourceLiteral(1, 0), 3u);
}

TEST_F(SwitchTest, DefaultOnlyAndEqualLiteralLoseTheirTokens) {
    Program p(device);
    Start(p);
    p.Switch(TempSource(0, kX)).Token(247).MovImm(Out(1), 1).Token(237).Token(248);
    p.SwitchLiteral(3).Case(3).MovImm(Out(2), 2).Token(237).Token(248);
    Check(p, Ops{1, 1, 1, 1});
}

TEST_F(SwitchTest, LiteralSelectorDropsDifferingCases) {
    Program p(device);
    Start(p);
    p.SwitchLiteral(3);
    p.Case(1).MovImm(Out(1), 1).Token(237);
    p.Case(3).MovImm(Out(1), 3).Token(237);
    p.Token(247).MovImm(Out(2), 4).Token(237);
    p.Token(248);
    Check(p, Ops{1, 1, 245, 246, 1, 237, 247, 1, 237, 248});
}

TEST_F(SwitchTest, FallThroughIntoADifferingCaseKeepsIt) {
    Program p(device);
    Start(p);
    p.SwitchLiteral(3);
    p.Case(3).MovImm(Out(1), 3);
    p.Case(1).MovImm(Out(2), 1).Token(237);
    p.Case(4).MovImm(Out(2), 4).Token(237);
    p.Token(248);
    Check(p, Ops{1, 1, 245, 246, 1, 246, 1, 237, 248});
}

TEST_F(SwitchTest, NestedCodeOfARemovedCaseGoesWhole) {
    Program p(device);
    Start(p);
    p.SwitchLiteral(3);
    p.Case(1).IfNonZero(TempSource(0, kX)).MovImm(Out(1), 1).Token(237).Token(229);
    p.Token(233).Token(237).Token(234).Token(237);
    p.Case(3).MovImm(Out(1), 3).Token(237);
    p.Case(2).MovImm(Out(1), 2).Token(237);
    p.Token(248);
    // The first pass leaves the single case 3, which the next one unwraps.
    Check(p, Ops{1, 1, 1});
}

// The code after a removed case's break, up to the next label, goes with
// it: kept, it would stand before the switch's first label (here a default
// with a break inside an if, which keeps the switch).
TEST_F(SwitchTest, CodeAfterTheBreakOfARemovedCaseGoesToo) {
    Program p(device);
    Start(p);
    p.SwitchLiteral(3);
    p.Case(1).Token(237).MovImm(Out(1), 1).Token(237);
    p.Token(247).IfNonZero(TempSource(0, kX)).Token(237).Token(229);
    p.MovImm(Out(2), 4).Token(237);
    p.Token(248);
    Check(p, Ops{1, 1, 245, 247, 227, 237, 229, 1, 237, 248});
}

TEST_F(SwitchTest, IrregularSwitchesStayAndNestedRegularOnesAreLowered) {
    Program p(device);
    Start(p);
    p.Switch(TempSource(0, kX));
    p.Case(1).MovImm(Out(1), 1).Token(237);
    p.Case(2);
    p.Switch(TempSource(0, kY)).Case(0).MovImm(Out(2), 2).Token(237).Token(248);
    p.Token(237);
    p.Token(248);
    p.Switch(TempSource(0, kY)).Case(1).IfNonZero(TempSource(0, kX)).Token(237).Token(229);
    p.MovImm(Out(2), 3).Token(237).Token(248);
    // A break inside a loop of the case body does not count.
    p.Switch(TempSource(0, kX)).Case(7).Token(233).Token(237).Token(234).MovImm(Out(1), 7);
    p.Token(237).Token(248);
    Check(p, Ops{1,   1,   245, 246, 1, 237, 246, 226, 1,   229, 237, 248, 245,
                 246, 227, 237, 229, 1, 237, 248, 226, 233, 237, 234, 1,   229});
}

TEST_F(SwitchTest, UnitsWithoutSwitchesKeepTheirList) {
    Program p(device);
    Start(p);
    p.End();
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    ILInstructionList* before = p->GetCodeUnit(0, 0)->Instructions();
    ASSERT_EQ(device.optimizer.LowerSwitchesToIfs(p.p, nullptr), kStatusOk);
    EXPECT_EQ(p->GetCodeUnit(0, 0)->Instructions(), before);
}

TEST_F(SwitchTest, FirstCaseWithoutAnImmediateFails) {
    Program p(device);
    Start(p);
    p.Switch(TempSource(0, kX)).Op(246, 0, {TempSource(0, kY)}).Token(248).End();
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    EXPECT_EQ(device.optimizer.LowerSwitchesToIfs(p.p, nullptr), kStatusFailed);
}

// Random switches on t0.x or on literals, with cases, defaults, breaks and
// nested ifs.
void GenerateSwitch(std::mt19937& random, Program& p, int depth) {
    if (random() % 2)
        p.Switch(TempSource(0, random() % 2 ? kX : kY));
    else
        p.SwitchLiteral(random() % 4);
    const int labels = 1 + static_cast<int>(random() % 3);
    for (int l = 0; l < labels; ++l) {
        if (random() % 4 == 0)
            p.Token(247);
        else
            p.Case(static_cast<uint32_t>(2 * l + random() % 2));
        p.MovImm(Out(random() % 3), random() % 50);
        if (depth < 2 && random() % 3 == 0) GenerateSwitch(random, p, depth + 1);
        if (random() % 3 == 0) p.IfNonZero(TempSource(0, kX)).MovImm(Out(1), 77).Token(229);
        if (random() % 4 != 0) p.Token(237);
    }
    p.Token(248);
}

TEST(SwitchGenerated, SameOutputsOnGeneratedSwitchPrograms) {
    std::mt19937 random(1939);
    for (int round = 0; round < 60; ++round) {
        backend_test::Device device(11, 2);
        Program p(device);
        p.Mov(Temp(0), ilopt_test::InputSource(0));
        GenerateSwitch(random, p, 0);
        p.End();
        RunChecked(device, p, [&] { return device.optimizer.LowerSwitchesToIfs(p.p, nullptr); });
        // Dead-branch elimination afterwards keeps the outputs as well.
        DeadBranches step(device);
        step.program = p.p;
        const ilopt_test::UnitLayout lowered(p.p);
        std::vector<ilopt_test::RunResult> before;
        for (const auto& inputs : ilopt_test::InputSets())
            before.push_back(ilopt_test::Execute(lowered.records, inputs));
        ASSERT_EQ(step(), kStatusOk);
        const ilopt_test::UnitLayout after(p.p);
        const auto sets = ilopt_test::InputSets();
        for (size_t i = 0; i < sets.size(); ++i)
            ExpectSameOutputs(before[i], ilopt_test::Execute(after.records, sets[i]));
    }
}

}  // namespace

namespace {

// Short-if predication.
class PredicationTest : public StepTest {
  protected:
    void Check(Program& p, int32_t limit, const Ops& expected) {
        CheckStep(
            p, [&] { return device.optimizer.PredicateShortIfBlocks(p.p, limit); }, expected);
    }
};

TEST_F(PredicationTest, IfAndElseBodiesBecomePredicated) {
    Program p(device);
    Start(p);
    p.IfNonZero(TempSource(0, kX)).MovImm(Out(0), 1).MovImm(Out(1), 2).Token(229);
    p.IfNonZero(TempSource(0, kY), 1).MovImm(Out(0), 3).Token(228).MovImm(Out(1), 4).Token(229);
    p.IfNonZero(TempSource(0, kX)).Token(229);  // empty: disappears
    Check(p, 4, Ops{1, 1, 1, 217, 1, 1, 217, 1, 1});
    ILInstructionList* list = p->GetCodeUnit(0, 0)->Instructions();
    const bool negated[] = {true, true, false, true};
    const uint32_t at[] = {4, 5, 7, 8};
    for (uint32_t k = 0; k < 4; ++k) {
        ILInstruction* in = nullptr;
        ASSERT_TRUE(list->At(at[k], &in));
        EXPECT_TRUE(ILTokenBit(in->Token(), 15));
        EXPECT_EQ(ILBit(in->GetPredicate(), kILSrcNegate), negated[k]) << k;
    }
}

TEST_F(PredicationTest, BlocksThatStay) {
    Program p(device);
    Start(p);
    // Too long for the limit, a nested if, a loop, an opcode without a
    // predicate.
    p.IfNonZero(TempSource(0, kX)).MovImm(Out(0), 1).MovImm(Out(0), 2).MovImm(Out(0), 3);
    p.MovImm(Out(0), 4).Token(229);
    p.IfNonZero(TempSource(0, kX)).IfNonZero(TempSource(0, kY)).Token(229).Token(229);
    p.IfNonZero(TempSource(0, kX)).Token(233).Token(237).Token(234).Token(229);
    p.IfNonZero(TempSource(0, kX));
    p.Op(4, Out(1), {TempSource(0), TempSource(0), TempSource(0), TempSource(0)}, 2u << 9);
    p.Token(229);
    p.End();
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    ASSERT_EQ(device.optimizer.PredicateShortIfBlocks(p.p, 4), kStatusOk);
    // Only the empty inner if of the second block goes.
    EXPECT_EQ(MainOpcodes(p.p),
              (Ops{1, 1, 1, 227, 1, 1, 1, 1, 229, 227, 229, 227, 233, 237, 234, 229, 227, 4, 229}));
}

TEST_F(PredicationTest, ProgramsWithPredicationAreLeftAlone) {
    Program p(device);
    Start(p);
    p.IfNonZero(TempSource(0, kX)).MovImm(Out(0), 1).Token(229);
    p->GetRegisterFileSet()->hasPredication = 1;
    Check(p, 4, Ops{1, 1, 1, 227, 1, 229});
}

// Switch-block lowering.
class SwitchBlockTest : public StepTest {
  protected:
    void Check(Program& p, const Ops& expected) {
        CheckStep(
            p, [&] { return device.optimizer.LowerSwitchBlocks(p.p); }, expected);
    }
};

TEST_F(SwitchBlockTest, CasesAndDefaultBecomeIfBlocksInAOneTripLoop) {
    Program p(device);
    Start(p);
    p.Switch(TempSource(0, kX));
    p.Case(1).MovImm(Out(0), 1).Token(237);
    p.Case(2).MovImm(Out(0), 2);
    p.Token(247).MovImm(Out(1), 3);
    p.Token(248);
    Check(p, Ops{1,   1, 1,   1, 1, 251, 6,   227, 1, 1,   237,
                 229, 6, 227, 1, 1, 229, 211, 227, 1, 229, 252});
}

TEST_F(SwitchBlockTest, CasesAfterTheDefaultAndNestedSwitches) {
    Program p(device);
    Start(p);
    p.Switch(TempSource(0, kX));
    p.Case(0).Case(1).MovImm(Out(0), 1).Token(237);
    p.Token(247).MovImm(Out(1), 3).Token(237);
    p.Case(3).MovImm(Out(1), 4);
    p.Switch(TempSource(0, kY)).Case(5).MovImm(Out(2), 5).Token(237).Token(248);
    p.Token(237);
    p.Token(248);
    p.End();
    RunChecked(device, p, [&] { return device.optimizer.LowerSwitchBlocks(p.p); });
    uint32_t loops = 0, switches = 0;
    for (uint32_t op : MainOpcodes(p.p)) {
        loops += op == 251;
        switches += op == 245 || op == 246 || op == 247 || op == 248;
    }
    EXPECT_EQ(loops, 2u);
    EXPECT_EQ(switches, 0u);
}

// A continue of the loop around a switch sets a flag and leaves the one-trip
// loop; `if (flag) continue` follows it. The plain continue, the conditional
// one, and one in a nested switch (whose flag test is itself a continue of
// the outer switch) give the loop's own outputs.
TEST_F(SwitchBlockTest, AContinueOfAnOuterLoopLeavesTheSwitchAndContinues) {
    enum Form { kPlain, kConditional, kNested };
    for (Form form : {kPlain, kConditional, kNested}) {
        backend_test::Device d{11, 2};
        Program p(d);
        p.Mov(Temp(0), ilopt_test::InputSource(0));
        p.MovImm(Out(0), 100).MovImm(Out(1), 101);
        p.MovImm(Temp(1), 0).MovImm(Temp(2), 0);
        p.Token(233);
        p.Op(82, Temp(2, 0x1), {TempSource(2, kX), ilopt_test::InputSource(0, ilopt_test::kW)});
        p.IfEqual(TempSource(2, kX), 27, 1).Token(237).Token(229);  // unsigned greater
        p.Switch(TempSource(0, kX)).Case(1);
        if (form == kPlain) p.Token(235);
        if (form == kConditional) p.Op(236, 0, {TempSource(0, kY)}, 2u << 12);
        if (form == kNested) p.Switch(TempSource(0, kY)).Case(0).Token(235).Token(248);
        p.Token(247).MovImm(Out(0), 7).Token(237);
        p.Token(248);
        p.Op(82, Temp(1, 0x1), {TempSource(1, kX), ilopt_test::InputSource(0, ilopt_test::kW)});
        p.Token(234).Mov(Out(1), TempSource(1));
        p.End();
        RunChecked(d, p, [&] { return d.optimizer.LowerSwitchBlocks(p.p); });
        const Ops ops = MainOpcodes(p.p);
        uint32_t switches = 0, continues = 0;
        for (uint32_t op : ops) {
            switches += op == 245 || op == 246 || op == 247 || op == 248;
            continues += op == 235 || op == 236;
        }
        EXPECT_EQ(switches, 0u) << form;
        // Only the flag test after the outer one-trip loop continues.
        EXPECT_EQ(continues, 1u) << form;
        const auto close = std::find(ops.rbegin(), ops.rend(), 252u);
        ASSERT_GE(close - ops.rbegin(), 3) << form;
        EXPECT_EQ((Ops{*(close - 1), *(close - 2), *(close - 3)}), (Ops{227, 235, 229})) << form;
    }
}

void GenerateSwitchBlocks(std::mt19937& random, Program& p, int depth) {
    p.Switch(TempSource(0, random() % 2 ? kX : kY));
    const int labels = 1 + static_cast<int>(random() % 4);
    bool defaultUsed = false;
    for (int l = 0; l < labels; ++l) {
        if (!defaultUsed && random() % 4 == 0) {
            p.Token(247);
            defaultUsed = true;
        } else {
            p.Case(static_cast<uint32_t>(2 * l + random() % 2));
        }
        if (random() % 3 == 0) continue;  // two labels in a row
        p.AddImm(Out(random() % 3), ilopt_test::InputSource(1), static_cast<float>(l));
        if (depth < 2 && random() % 3 == 0) GenerateSwitchBlocks(random, p, depth + 1);
        if (random() % 3 == 0) p.IfNonZero(TempSource(0, kX)).Token(237).Token(229);
        if (random() % 2) p.Token(237);
    }
    p.Token(248);
}

TEST(SwitchBlockGenerated, SameOutputsOnGeneratedSwitchPrograms) {
    std::mt19937 random(3939);
    for (int round = 0; round < 60; ++round) {
        backend_test::Device device(9, 2);
        Program p(device);
        p.Mov(Temp(0), ilopt_test::InputSource(0));
        for (uint32_t o = 0; o < 3; ++o) p.MovImm(Out(o), 0);
        GenerateSwitchBlocks(random, p, 0);
        p.End();
        RunChecked(device, p, [&] { return device.optimizer.LowerSwitchBlocks(p.p); });
    }
}

}  // namespace

namespace {

// Single-iteration loops.
class SingleIterationTest : public StepTest {
  protected:
    void Check(Program& p, const Ops& expected) {
        CheckStep(
            p, [&] { return device.optimizer.RemoveSingleIterationLoops(p.p); }, expected);
    }
};

TEST_F(SingleIterationTest, BodyBeforeTheBreakRunsOnce) {
    Program p(device);
    Start(p);
    p.Token(233).MovImm(Out(0), 1).Token(237).MovImm(Out(1), 2).Token(234);
    Check(p, Ops{1, 1, 1, 1});
}

TEST_F(SingleIterationTest, LoopsThatMayRepeatStay) {
    Program p(device);
    Start(p);
    p.MovImm(Temp(1), 0);
    // A break inside an if, and a continue before the break.
    p.Token(233).Op(82, Temp(1, 0x1), {TempSource(1, kX), ilopt_test::InputSource(3, kX)});
    p.IfEqual(TempSource(1, kX), 3).Token(237).Token(229).Token(234);
    p.MovImm(Temp(2), 0).Token(233);
    p.Op(82, Temp(2, 0x1), {TempSource(2, kX), ilopt_test::InputSource(3, kX)});
    p.IfEqual(TempSource(2, kX), 2, 4).Token(235).Token(229).Token(237).Token(234);
    // A break of an inner switch does not count for the loop around it.
    p.Token(233).Switch(TempSource(0, kX)).Case(1).Token(237).Token(248).Token(237).Token(234);
    p.End();
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    const Ops before = MainOpcodes(p.p);
    ASSERT_EQ(device.optimizer.RemoveSingleIterationLoops(p.p), kStatusOk);
    Ops expected = before;
    // Only the last loop goes: its switch stays in place.
    expected.erase(expected.end() - 7);
    expected.erase(expected.end() - 2, expected.end());
    EXPECT_EQ(MainOpcodes(p.p), expected);
}

TEST_F(SingleIterationTest, NestedLoopsAndLoopsAfterTheBreak) {
    Program p(device);
    Start(p);
    p.Token(233).Token(233).MovImm(Out(0), 1).Token(237).Token(234);
    p.Token(237);
    p.MovImm(Temp(1), 0).Token(233).MovImm(Out(1), 5).Token(237).Token(234);  // after the break
    p.Token(234);
    Check(p, Ops{1, 1, 1, 1});
}

TEST_F(SingleIterationTest, ListsWithoutLoopsKeepTheirList) {
    Program p(device);
    Start(p);
    p.End();
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    ILInstructionList* before = p->GetCodeUnit(0, 0)->Instructions();
    ASSERT_EQ(device.optimizer.RemoveSingleIterationLoops(p.p), kStatusOk);
    EXPECT_EQ(p->GetCodeUnit(0, 0)->Instructions(), before);
}

}  // namespace
