// The driver: the steps a run takes with their gates and pruning, the second
// run, a failed run and the options record.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/compiler/ilopt/ilopt_test_support.h"

namespace {

using ilopt_test::kX;
using ilopt_test::Out;
using ilopt_test::Program;
using ilopt_test::Temp;
using ilopt_test::TempSource;

// Records every step the driver takes, then runs it.
template <typename Base>
class Logging : public Base {
  public:
    using Base::Base;
    std::vector<std::string> log;
    std::string failAt;

#define LOGGED(name, params, args)                                 \
    CompilerStatus name params override {                          \
        log.push_back(#name);                                      \
        if (failAt == #name) return kStatusOutOfMemory;            \
        return Base::name args;                                    \
    }
    LOGGED(AssignMissingInstructionIds, (BackEndProgram * p), (p))
    LOGGED(PrepareProgram, (BackEndProgram * p), (p))
    LOGGED(FinishProgram, (BackEndProgram * p), (p))
    LOGGED(BuildCodeUnits, (BackEndProgram * p), (p))
    LOGGED(BuildCallGraph, (BackEndProgram * p), (p))
    LOGGED(RemoveDeadOutputWrites, (BackEndProgram * p), (p))
    LOGGED(PruneStepGates, (BackEndProgram * p, const ILStepGates& g), (p, g))
    LOGGED(ExpandConditionalCalls, (BackEndProgram * p), (p))
    LOGGED(LowerEarlyReturns, (BackEndProgram * p), (p))
    LOGGED(LimitCallDepth, (BackEndProgram * p), (p))
    LOGGED(ResolveInterfaceCalls, (BackEndProgram * p), (p))
    LOGGED(InlineCalls, (BackEndProgram * p, uint32_t a, uint32_t b), (p, a, b))
    LOGGED(FoldPeepholePatterns, (BackEndProgram * p), (p))
    LOGGED(ForwardConstantBufferLoads, (BackEndProgram * p), (p))
    LOGGED(PropagateConstants, (BackEndProgram * p, uint8_t f, uint8_t* c), (p, f, c))
    LOGGED(UnrollLoops,
           (BackEndProgram * p, uint32_t a, uint32_t b, uint8_t c, uint8_t d, uint32_t e,
            uint8_t* f),
           (p, a, b, c, d, e, f))
    LOGGED(LowerShaderExtensionCalls, (BackEndProgram * p, uint8_t a), (p, a))
    LOGGED(MarkOrderedMemoryAccesses, (BackEndProgram * p), (p))
    LOGGED(ScalarizeIndexedTemporaries, (BackEndProgram * p), (p))
    LOGGED(PlaceIndexedTemporaries, (BackEndProgram * p), (p))
    LOGGED(EliminateDeadBranches, (BackEndProgram * p, NestingScopeWalker* w, uint8_t* c),
           (p, w, c))
    LOGGED(LowerSwitchesToIfs, (BackEndProgram * p, NestingScopeWalker* w), (p, w))
    LOGGED(PredicateShortIfBlocks, (BackEndProgram * p, int32_t l), (p, l))
    LOGGED(LowerSwitchBlocks, (BackEndProgram * p), (p))
    LOGGED(LowerTaggedRecordWrites, (BackEndProgram * p), (p))
    LOGGED(PromoteConstantBufferReads, (BackEndProgram * p, uint32_t b), (p, b))
    LOGGED(RunLateHook, (BackEndProgram * p), (p))
#undef LOGGED
};

struct LoggingDevice {
    explicit LoggingDevice(uint32_t family = 11, int32_t clientMode = 2)
        : optimizer(clientMode, Platform(family)) {
        const uint8_t options[3] = {};
        optimizer.Initialize(options, 0);
    }
    static BackEndPlatformRecord Platform(uint32_t family) {
        BackEndPlatformRecord record;
        record.platform = family <= 10 ? 15 : 16;
        record.coreFamily = family;
        return record;
    }
    Logging<ILOptimizer11> optimizer;
};

using Log = std::vector<std::string>;

// Every byte and word through the overrides.
OptionOverrides* AllOptions(uint8_t byte, int32_t word, OptionOverrides* o) {
    for (auto& entries : o->il)
        for (uint32_t i = 0; i < IlOptionRecord::kEnables + IlOptionRecord::kIntegers; ++i)
            entries[i] = {1, i < IlOptionRecord::kEnables ? byte : word};
    return o;
}

class Run : public testing::Test {
  protected:
    // A program with a loop, a switch and an if on t0.x (straight-line code
    // around them).
    void Build(Program& p) {
        p.Mov(Temp(0), ilopt_test::InputSource(0));
        p.Token(233);
        p.Token(237);
        p.Token(234);
        p.Switch(TempSource(0, kX)).Case(1).Token(237).Token(248);
        p.IfNonZero(TempSource(0, kX)).Mov(Out(0), TempSource(0)).Token(229);
        p.End();
    }
    backend_test::Device device{11, 2};
};

TEST_F(Run, StepsOfAProgramWithLoopSwitchAndIf) {
    LoggingDevice d;
    Program p(&d.optimizer);
    Build(p);
    ASSERT_EQ(d.optimizer.Run(p.p), kStatusOk);
    const Log expected = {"PrepareProgram",
                          "BuildCodeUnits",
                          "BuildCallGraph",
                          "RemoveDeadOutputWrites",
                          "PruneStepGates",
                          "FoldPeepholePatterns",
                          "UnrollLoops",
                          "LowerShaderExtensionCalls",
                          "ScalarizeIndexedTemporaries",
                          "PlaceIndexedTemporaries",
                          "EliminateDeadBranches",
                          "LowerSwitchesToIfs",
                          "EliminateDeadBranches",
                          "LowerSwitchBlocks",
                          "UnrollLoops",
                          "FinishProgram"};
    EXPECT_EQ(d.optimizer.log, expected);
    // Finished: a second run does nothing.
    d.optimizer.log.clear();
    p->GetILOptimizationOptions()->enables[0] = 7;
    EXPECT_EQ(d.optimizer.Run(p.p), kStatusOk);
    EXPECT_TRUE(d.optimizer.log.empty());
    EXPECT_EQ(p->GetILOptimizationOptions()->enables[0], 7);
    EXPECT_EQ(p->GetRegisterFileSet()->declarationsFinished, 1);
}

TEST_F(Run, EveryOptionOffLeavesTheFixedSteps) {
    OptionOverrides overrides;
    for (uint32_t family : {9u, 11u}) {
        LoggingDevice d(family, 3);
        Program p(&d.optimizer);
        p->SetOptionOverrides(AllOptions(0, 0, &overrides));
        p->SetCompileMode(2);
        Build(p);
        ASSERT_EQ(d.optimizer.Run(p.p), kStatusOk);
        Log expected = {"AssignMissingInstructionIds", "PrepareProgram",  "BuildCodeUnits",
                        "BuildCallGraph",              "PruneStepGates",  "FinishProgram"};
        EXPECT_EQ(d.optimizer.log, expected) << family;
    }
}

TEST_F(Run, CallsKeepTheirGatesAndBranchesRepeatWhileChanging) {
    LoggingDevice d;
    Program p(&d.optimizer);
    // A decided if the dead-branch step removes, a call and a conditional call.
    p.MovImm(Temp(1), 1);
    p.IfLiteral(0).Mov(Out(0), TempSource(1)).Token(229);
    p.Call(1).CallIf(TempSource(1, kX), 1);
    p.End();
    p.Subroutine(1).Mov(Out(1), TempSource(1)).Token(243);
    ASSERT_EQ(d.optimizer.Run(p.p), kStatusOk);
    const Log expected = {"PrepareProgram",
                          "BuildCodeUnits",
                          "BuildCallGraph",
                          "RemoveDeadOutputWrites",
                          "PruneStepGates",
                          "ExpandConditionalCalls",
                          "LowerEarlyReturns",
                          "LimitCallDepth",
                          "ResolveInterfaceCalls",
                          "InlineCalls",
                          "BuildCallGraph",
                          "BuildCallGraph",
                          "FoldPeepholePatterns",
                          "PropagateConstants",
                          "LowerShaderExtensionCalls",
                          "ScalarizeIndexedTemporaries",
                          "PlaceIndexedTemporaries",
                          // The first pass drops the literal if; the
                          // propagation after it changes nothing more.
                          "EliminateDeadBranches",
                          "PropagateConstants",
                          "EliminateDeadBranches",
                          "PropagateConstants",
                          "FinishProgram"};
    EXPECT_EQ(d.optimizer.log, expected);
}

TEST_F(Run, AFailedStepIsStickyAndStopsTheRun) {
    LoggingDevice d;
    Program p(&d.optimizer);
    Build(p);
    d.optimizer.failAt = "BuildCallGraph";
    EXPECT_EQ(d.optimizer.Run(p.p), kStatusOutOfMemory);
    const Log expected = {"PrepareProgram", "BuildCodeUnits", "BuildCallGraph"};
    EXPECT_EQ(d.optimizer.log, expected);
    d.optimizer.log.clear();
    d.optimizer.failAt.clear();
    EXPECT_EQ(d.optimizer.Run(p.p), kStatusOutOfMemory);
    EXPECT_TRUE(d.optimizer.log.empty());
    EXPECT_EQ(p->GetRegisterFileSet()->declarationsFinished, 0);
}

TEST_F(Run, PromotionBudgetAndConstantRegisterCount) {
    LoggingDevice d;
    OptionOverrides overrides;
    Program p(&d.optimizer);
    p->SetOptionOverrides(&overrides);
    for (auto& entries : overrides.il) entries[11] = {1, 1};
    p->DeclareRegisterType7(4);
    p.Mov(Out(0), ilopt_test::InputSource(0)).End();
    ASSERT_EQ(d.optimizer.Run(p.p), kStatusOk);
    // Without constant-buffer declarations the promotion does not run, but
    // the constant-register count is updated.
    for (const std::string& step : d.optimizer.log) EXPECT_NE(step, "PromoteConstantBufferReads");
    EXPECT_EQ(p->GetConstantRegisterCount(), 5u);
}

TEST_F(Run, EmptyProgramAndProgramModes) {
    LoggingDevice d(11, 3);
    Program empty(&d.optimizer);
    EXPECT_EQ(d.optimizer.Run(empty.p), kStatusOk);
    EXPECT_TRUE(d.optimizer.log.empty());
    EXPECT_EQ(empty->GetILOptimizationOptions()->enables[0], 0);
}

TEST(CommonSteps, AssignMissingInstructionIds) {
    backend_test::Device device(11, 2);
    Program p(device);
    for (int32_t id : {5, -1, -1, 9}) {
        backend_test::Instruction in(1);
        in.Dst(0, Temp(0)).Immediate(0, 1);
        in.Record().SetId(id);
        p->GetRegisterFileSet()->mainList->Append(in);
    }
    device.optimizer.AssignMissingInstructionIds(p.p);
    std::vector<int32_t> ids;
    for (const ILInstruction* in : ilopt_test::MainList(p.p)) ids.push_back(in->GetId());
    EXPECT_EQ(ids, (std::vector<int32_t>{5, 6, 7, 9}));
    Program q(device);
    for (int32_t id : {-1, 3}) {
        backend_test::Instruction in(1);
        in.Dst(0, Temp(0)).Immediate(0, 1);
        in.Record().SetId(id);
        q->GetRegisterFileSet()->mainList->Append(in);
    }
    device.optimizer.AssignMissingInstructionIds(q.p);
    EXPECT_EQ(ilopt_test::MainList(q.p)[0]->GetId(), -1);
    EXPECT_EQ(device.optimizer.AssignMissingInstructionIds(nullptr), kStatusOk);
}

}  // namespace

namespace {

// Whole runs: generated programs with branches, switches, loops and calls
// compute the same outputs before the optimiser and after it.
void GenerateBody(std::mt19937& random, Program& p, int depth, uint32_t subroutines) {
    const int n = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < n; ++i) {
        const uint32_t dst = random() % 4;
        switch (depth > 2 ? random() % 3 : random() % 8) {
            case 0:
                p.MovImm(Temp(dst), random() % 5);
                break;
            case 1:
                p.Op(82, Temp(dst), {TempSource(random() % 4), TempSource(random() % 4, kX)});
                break;
            case 2:
                p.Mov(Out(random() % 3), TempSource(random() % 4));
                break;
            case 3:
                p.IfNonZero(TempSource(random() % 4, kX));
                GenerateBody(random, p, depth + 1, subroutines);
                p.Token(229);
                break;
            case 4:
                p.Switch(TempSource(random() % 4, kX)).Case(random() % 3);
                GenerateBody(random, p, depth + 1, subroutines);
                if (random() % 2) p.Token(237);
                p.Token(247);
                GenerateBody(random, p, depth + 1, subroutines);
                p.Token(248);
                break;
            case 5:
                // t5 counts the passes of this loop; two at most.
                p.MovImm(Temp(5, 0x1), 0).Token(233);
                p.Op(82, Temp(5, 0x1), {TempSource(5, kX), ilopt_test::InputSource(3, kX)});
                GenerateBody(random, p, depth + 1, subroutines);
                {
                    backend_test::Instruction leave(226);
                    leave.Token(3u << 9).Src(0, TempSource(5, kX)).Immediate(1, 2);
                    p.Add(leave).Token(237).Token(229).Token(234);
                }
                break;
            case 6:
                if (subroutines != 0) p.Call(1 + random() % subroutines);
                break;
            default:
                if (subroutines != 0) p.CallIf(TempSource(random() % 4, kX), 1 + random() % subroutines);
                break;
        }
    }
}

TEST(RunGenerated, SameOutputsAfterAWholeRun) {
    std::mt19937 random(3900);
    for (int round = 0; round < 30; ++round) {
        for (uint32_t family : {9u, 11u}) {
            backend_test::Device device(family, 2);
            Program p(device);
            p.Mov(Temp(0), ilopt_test::InputSource(0)).Mov(Temp(1), ilopt_test::InputSource(0, ilopt_test::kY));
            p.MovImm(Temp(2), 1).MovImm(Temp(3), 2);
            for (uint32_t o = 0; o < 3; ++o) p.MovImm(Out(o), 0);
            const uint32_t subroutines = random() % 3;
            GenerateBody(random, p, 0, subroutines);
            p.End();
            // Subroutine s calls only higher ones: no recursion.
            for (uint32_t s = 1; s <= subroutines; ++s) {
                p.Subroutine(s);
                GenerateBody(random, p, 2, 0);
                if (s < subroutines && random() % 2) p.Call(s + 1);
                p.Token(243);
            }
            std::vector<ilopt_test::RunResult> before;
            auto sets = ilopt_test::InputSets();
            for (auto& inputs : sets) inputs[3] = {1, 0, 0, 0};
            for (const auto& inputs : sets)
                before.push_back(ilopt_test::Execute(ilopt_test::MainList(p.p), inputs));
            ASSERT_EQ(device.optimizer.Run(p.p), kStatusOk) << round;
            const ilopt_test::UnitLayout after(p.p);
            for (size_t i = 0; i < sets.size(); ++i)
                ilopt_test::ExpectSameOutputs(before[i], ilopt_test::Execute(after.records, sets[i]));
        }
    }
}

}  // namespace
