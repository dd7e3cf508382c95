// The call graph, conditional-call expansion, the call-depth guard and call
// inlining, with the outputs of call programs on the IL interpreter before
// and after.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "tests/compiler/ilopt/ilopt_test_support.h"

namespace {

using backend_test::Instruction;
using ilopt_test::ExpectSameOutputs;
using ilopt_test::kX;
using ilopt_test::Opcodes;
using ilopt_test::Out;
using ilopt_test::Program;
using ilopt_test::Temp;
using ilopt_test::TempSource;
using Ops = std::vector<uint32_t>;

ILCodeUnit* Unit(Program& p, int32_t id) {
    return id == 0 ? p->GetFirstCodeUnit() : p->FindCodeUnitById(0, id);
}
Ops UnitOps(Program& p, int32_t id) {
    return Opcodes(Unit(p, id)->Instructions());
}

// The instructions and calls of the units of table 0 the call graph reaches
// from the main unit, and how many units those are.
struct ILProgramSize {
    int64_t instructions = 0, calls = 0;
    uint32_t units = 0;
};
ILProgramSize ReachableSize(Program& p) {
    ILProgramSize size;
    for (uint32_t i = 0; i < p->GetCodeUnitCount(0); ++i) {
        ILCodeUnit* unit = p->GetCodeUnit(0, i);
        if (unit == nullptr || (i != 0 && !unit->visited)) continue;
        ++size.units;
        for (uint32_t op : Opcodes(unit->Instructions())) {
            ++size.instructions;
            size.calls += op == 240;
        }
    }
    return size;
}

// Outputs on every input set before the steps and after them.
template <typename Steps>
void RunChecked(Program& p, backend_test::Device& device, Steps steps) {
    std::vector<ilopt_test::RunResult> before;
    const auto sets = ilopt_test::InputSets();
    for (const auto& inputs : sets)
        before.push_back(ilopt_test::Execute(ilopt_test::MainList(p.p), inputs));
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    ASSERT_EQ(device.optimizer.BuildCallGraph(p.p), kStatusOk);
    steps();
    const ilopt_test::UnitLayout after(p.p);
    for (size_t i = 0; i < sets.size(); ++i)
        ExpectSameOutputs(before[i], ilopt_test::Execute(after.records, sets[i]));
}

TEST(CallGraph, LinksCountsAndVisits) {
    backend_test::Device device(11, 2);
    Program p(device);
    p.Call(1).Call(1).End();
    p.Subroutine(1).Call(2).Token(243);
    p.Subroutine(2).Token(243);
    p.Subroutine(3).Call(2).Token(243);  // called by nothing
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(device.optimizer.BuildCallGraph(p.p), kStatusOk);
        EXPECT_EQ(Unit(p, 0)->callees.count, 1u);
        EXPECT_EQ(Unit(p, 1)->callers.count, 1u);
        EXPECT_EQ(Unit(p, 1)->callSiteCount, 2);
        // Unit 3 is not visited: its call to 2 is not counted.
        EXPECT_EQ(Unit(p, 2)->callers.count, 2u);
        EXPECT_EQ(Unit(p, 2)->callSiteCount, 1);
        EXPECT_FALSE(Unit(p, 3)->visited);
        EXPECT_EQ(Unit(p, 0)->depthBelow, 2);
        EXPECT_FALSE(Unit(p, 0)->reachesRecursion);
    }
}

TEST(CallGraph, UnknownCalleeFails) {
    backend_test::Device device(11, 2);
    Program p(device);
    p.Call(9).End();
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    EXPECT_EQ(device.optimizer.BuildCallGraph(p.p), kStatusFailed);
}

TEST(ConditionalCalls, BecomeIfCallEndIf) {
    backend_test::Device device(11, 2);
    Program p(device);
    p.Mov(Temp(0), ilopt_test::InputSource(0));
    Instruction zero(241);
    zero.Token(1u << 12).Src(0, TempSource(0, kX));
    zero.Record().SetTargetNumber(1);
    zero.Record().SetId(17);
    p.Add(zero).CallIf(TempSource(0, ilopt_test::kY), 1);
    // A predicated conditional call keeps its predicate.
    Instruction predicated(241);
    predicated.Token((2u << 12) | kILTokenPredicated).Src(0, TempSource(0, kX));
    predicated.Record().SetPredicate(
        ILWithBit(backend_test::Source(kILRegPredicate, 0, 0x55), kILSrcNegate, true));
    predicated.Record().SetTargetNumber(1);
    p.Mov(backend_test::Destination(kILRegPredicate, 0), TempSource(0));
    p.Add(predicated).End();
    p.Subroutine(1).AddImm(Out(0), ilopt_test::InputSource(1), 1.0f).Mov(Out(1), TempSource(0));
    p.Token(243);
    RunChecked(p, device,
               [&] { ASSERT_EQ(device.optimizer.ExpandConditionalCalls(p.p), kStatusOk); });
    EXPECT_EQ(UnitOps(p, 0), (Ops{1, 227, 240, 229, 227, 240, 229, 1, 227, 227, 240, 229, 229}));
    ILInstructionList* list = Unit(p, 0)->Instructions();
    for (uint32_t i = 1; i <= 3; ++i) {
        ILInstruction* in = nullptr;
        ASSERT_TRUE(list->At(i, &in));
        EXPECT_EQ(in->GetId(), 17);
    }
    ILInstruction* branch = nullptr;
    ASSERT_TRUE(list->At(1, &branch));
    EXPECT_EQ(ILTokenConditionSelector(branch->Token()), 1u);
    // A unit without conditional calls keeps its list object.
    ILInstructionList* sub = Unit(p, 1)->Instructions();
    ASSERT_EQ(device.optimizer.ExpandConditionalCalls(p.p), kStatusOk);
    EXPECT_EQ(Unit(p, 1)->Instructions(), sub);
}

TEST(CallDepth, ShallowProgramsStayUnguarded) {
    backend_test::Device device(11, 2);
    Program p(device);
    // A chain of 31 calls below the main unit.
    p.Call(1).End();
    for (uint32_t s = 1; s <= 31; ++s) {
        p.Subroutine(s);
        if (s < 31) p.Call(s + 1);
        p.Token(243);
    }
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    ASSERT_EQ(device.optimizer.BuildCallGraph(p.p), kStatusOk);
    EXPECT_EQ(Unit(p, 0)->depthBelow, 31);
    ASSERT_EQ(device.optimizer.LimitCallDepth(p.p), kStatusOk);
    EXPECT_EQ(UnitOps(p, 0), (Ops{240}));
    EXPECT_EQ(p->GetRegisterFileSet()->callDepthGuarded, 0);
}

TEST(CallDepth, RecursionIsGuardedAndEnds) {
    backend_test::Device device(11, 2);
    Program p(device);
    // out0 counts the calls that ran; the subroutine calls itself while a
    // counter below 100 runs.
    p.MovImm(Out(0), 0).MovImm(Temp(1), 0).Call(1).Mov(Out(1), TempSource(1)).End();
    p.Subroutine(1);
    p.Op(82, Out(0, 0x1), {TempSource(0, kX), TempSource(0, kX)});
    p.Op(82, Temp(1, 0x1), {TempSource(1, kX), ilopt_test::InputSource(3, ilopt_test::kW)});
    p.Mov(Temp(0), TempSource(1));
    p.Call(1).Token(243);
    p->DeclareTemporaries(3);
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    ASSERT_EQ(device.optimizer.BuildCallGraph(p.p), kStatusOk);
    EXPECT_TRUE(Unit(p, 0)->reachesRecursion);
    ASSERT_EQ(device.optimizer.LimitCallDepth(p.p), kStatusOk);
    EXPECT_EQ(p->GetRegisterFileSet()->callDepthGuarded, 1);
    EXPECT_EQ(UnitOps(p, 0), (Ops{1, 1, 1, 82, 225, 240, 229, 82, 1}));
    EXPECT_EQ(UnitOps(p, 1), (Ops{242, 82, 82, 1, 82, 225, 240, 229, 82, 243}));
    const ilopt_test::UnitLayout after(p.p);
    // Input 3.w is 9: t1 grows by 9 per call; 32 calls run (the counter is
    // at most 32), then the guard skips the next one.
    const auto run = ilopt_test::Execute(after.records, {{3, {0, 0, 0, 9}}});
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.outputs.at(1)[0], 32u * 9u);
}

// Inlining: a main body calling subroutines of given sizes.
struct InlineProgram {
    InlineProgram(backend_test::Device& device, uint32_t mainSize,
                  std::vector<std::pair<uint32_t, uint32_t>> subroutines)
        : p(device) {
        p.Mov(Temp(0), ilopt_test::InputSource(0));
        uint32_t id = 1;
        for (auto [size, calls] : subroutines) {
            for (uint32_t c = 0; c < calls; ++c) p.Call(id);
            ++id;
        }
        for (uint32_t i = 0; i < mainSize; ++i) p.AddImm(Out(2), TempSource(0), 1.0f);
        p.End();
        id = 1;
        for (auto [size, calls] : subroutines) {
            p.Subroutine(id);
            for (uint32_t i = 2; i < size; ++i) p.AddImm(Out(id % 2), TempSource(0), 2.0f);
            p.Token(243);
            ++id;
        }
    }
    uint32_t Calls(int32_t unit) {
        uint32_t n = 0;
        for (uint32_t op : UnitOps(p, unit)) n += op == 240;
        return n;
    }
    Program p;
};

TEST(Inlining, ModesOfTheClientClass) {
    // Client modes 0, 1 and 2: every call, within the budget (each called
    // once), every inlinable callee.
    for (auto [mode, calls] : {std::pair{0, 0u}, {1, 0u}, {2, 0u}}) {
        backend_test::Device device(11, mode);
        InlineProgram program(device, 3, {{5, 1}, {6, 1}});
        RunChecked(program.p, device, [&] {
            ASSERT_EQ(device.optimizer.InlineCalls(program.p.p, 512, 4), kStatusOk);
        });
        EXPECT_EQ(program.Calls(0), calls) << mode;
    }
}

TEST(Inlining, BudgetOfTheSizeModel) {
    backend_test::Device device(11, 1);  // client class 2: within the budget
    // 40 instructions called three times from a body of 400: one call.
    InlineProgram a(device, 396, {{40, 3}});
    RunChecked(a.p, device,
               [&] { ASSERT_EQ(device.optimizer.InlineCalls(a.p.p, 512, 4), kStatusOk); });
    EXPECT_EQ(a.Calls(0), 2u);
    // 50 instructions called twice from a body of 300: both calls.
    InlineProgram b(device, 297, {{50, 2}});
    RunChecked(b.p, device,
               [&] { ASSERT_EQ(device.optimizer.InlineCalls(b.p.p, 512, 4), kStatusOk); });
    EXPECT_EQ(b.Calls(0), 0u);
}

// Main calls subroutine 1 and writes t1 to out0; subroutine k adds 1 to t1
// and calls k + 1 and k + 2 (those up to the last).
void SharedCallGraph(Program& p, uint32_t units) {
    p.MovImm(Temp(1), 0).Call(1).Mov(Out(0), TempSource(1)).End();
    for (uint32_t k = 1; k <= units; ++k) {
        p.Subroutine(k).AddImm(Temp(1), TempSource(1), 1.0f);
        for (uint32_t c = k + 1; c <= k + 2 && c <= units; ++c) p.Call(c);
        p.Token(243);
    }
}

// Subroutine k adds 1 to t1 and calls k + 1 and k + 2: the count of calls run
// (out0) is the same after inlining in every mode, and every call is gone in
// the mode that inlines every call.
TEST(Inlining, SharedCallGraphKeepsItsOutputsInEveryMode) {
    constexpr uint32_t kUnits = 12;
    for (int32_t mode : {0, 1, 2}) {
        backend_test::Device device(11, mode);
        Program p(device);
        SharedCallGraph(p, kUnits);
        RunChecked(p, device,
                   [&] { ASSERT_EQ(device.optimizer.InlineCalls(p.p, 512, 4), kStatusOk); });
        if (mode == 0) {
            for (uint32_t op : UnitOps(p, 0)) EXPECT_NE(op, 240u);
        }
    }
}

// The walk of the call graph enters each unit once. Subroutine k calls k + 1
// and k + 2 for 80 levels, so the paths from the main unit number about
// 2^55: a walk that entered a unit once per path would not end. In the mode
// that inlines within a budget, given none, only the units called from one
// place are inlined, so the code stays linear too and the main unit still
// calls.
TEST(Inlining, ADeepSharedCallGraphIsWalkedOncePerUnit) {
    constexpr uint32_t kUnits = 80;
    backend_test::Device device(11, 1);
    Program p(device);
    SharedCallGraph(p, kUnits);
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    ASSERT_EQ(device.optimizer.BuildCallGraph(p.p), kStatusOk);
    ASSERT_EQ(device.optimizer.InlineCalls(p.p, 0, 4), kStatusOk);
    uint32_t calls = 0;
    for (uint32_t op : UnitOps(p, 0)) calls += op == 240u;
    EXPECT_GE(calls, 1u);
}

// Subroutine k adds 1 to t1 and calls k + 1 and k + 2: replacing every call
// would copy the deepest bodies once per path. Given the driver's limit, the
// units the step walks stay within it in the budgeted mode (and within
// sixteen times it in the modes that replace every call); the count of calls
// run is the same on the IL interpreter before and after. 80 levels are only
// compiled (their calls would not end on the interpreter).
TEST(Inlining, SharedCallGraphGrowthStaysWithinTheLimit) {
    struct Case {
        int32_t clientMode;
        int64_t bound;
    };
    for (uint32_t levels : {20u, 80u}) {
        for (Case c : {Case{1, 512}, Case{0, 16 * 512}, Case{2, 16 * 512}}) {
            SCOPED_TRACE(testing::Message() << levels << " levels, client mode " << c.clientMode);
            backend_test::Device device(11, c.clientMode);
            Program p(device);
            SharedCallGraph(p, levels);
            auto inline512 = [&] {
                ASSERT_EQ(device.optimizer.InlineCalls(p.p, 512, 4), kStatusOk);
                ASSERT_EQ(device.optimizer.BuildCallGraph(p.p), kStatusOk);
            };
            if (levels <= 20) {
                RunChecked(p, device, inline512);
            } else {
                ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
                ASSERT_EQ(device.optimizer.BuildCallGraph(p.p), kStatusOk);
                inline512();
            }
            const ILProgramSize size = ReachableSize(p);
            EXPECT_LE(size.instructions, c.bound);
            // Inlining happened, and calls stay.
            EXPECT_GE(size.calls, 1);
            EXPECT_LT(size.units, levels);
        }
    }
}

// A family-11 optimiser that counts, per code unit, the times a step asks for
// the unit's instruction count: the inliner asks once for each unit its walk
// of a pass enters, and once for each reachable unit when it sizes the
// program for the budget.
class CountingOptimizer : public ILOptimizer11 {
  public:
    explicit CountingOptimizer(int32_t clientMode) : ILOptimizer11(clientMode, Platform()) {
        const uint8_t options[3] = {};
        EXPECT_EQ(Initialize(options, 0) & 1u, 1u);
    }
    uint32_t CountCodeUnitInstructions(ILCodeUnit* unit) override {
        ++asked[unit];
        return ILOptimizer11::CountCodeUnitInstructions(unit);
    }
    std::map<const ILCodeUnit*, uint32_t> asked;

  private:
    static BackEndPlatformRecord Platform() {
        BackEndPlatformRecord record;
        record.coreFamily = 11;
        record.platform = backend_test::DefaultProductOf(11);
        return record;
    }
};

// Subroutine k calls k + 1 and k + 2 for 24 levels: about 75,000 paths lead
// from the main unit to the last subroutine, so a walk that entered a unit
// once per path would ask for its size tens of thousands of times. In each
// mode every unit is asked at most three times (two passes and the budget's
// sizing), and every unit the first walk reaches at least once.
TEST(Inlining, TheCallWalkEntersEachUnitOncePerPass) {
    constexpr uint32_t kUnits = 24;
    for (int32_t clientMode : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "client mode " << clientMode);
        CountingOptimizer optimizer(clientMode);
        Program p(&optimizer);
        SharedCallGraph(p, kUnits);
        ASSERT_EQ(optimizer.BuildCodeUnits(p.p), kStatusOk);
        ASSERT_EQ(optimizer.BuildCallGraph(p.p), kStatusOk);
        ASSERT_EQ(optimizer.InlineCalls(p.p, 0, 4), kStatusOk);
        uint32_t units = 0;
        for (uint32_t i = 0; i < p->GetCodeUnitCount(0); ++i) {
            const ILCodeUnit* unit = p->GetCodeUnit(0, i);
            if (unit == nullptr) continue;
            ++units;
            EXPECT_GE(optimizer.asked[unit], 1u) << "unit " << i;
            EXPECT_LE(optimizer.asked[unit], 3u) << "unit " << i;
        }
        EXPECT_EQ(units, kUnits + 1);
    }
}

TEST(Inlining, RecursionAndEarlyReturnsStay) {
    {
        backend_test::Device device(0x7FFFFFFE, 0);  // client class 1: every call
        Program p(device);
        p.Call(1).End();
        p.Subroutine(1).Token(243);
        p.Subroutine(2).Call(2).Token(243);
        ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
        ASSERT_EQ(device.optimizer.BuildCallGraph(p.p), kStatusOk);
        EXPECT_EQ(device.optimizer.InlineCalls(p.p, 512, 4), kStatusOk);
        EXPECT_EQ(UnitOps(p, 0), Ops{});
    }
    backend_test::Device device(11, 2);
    Program p(device);
    p.MovImm(Out(0), 1).Mov(Temp(0), ilopt_test::InputSource(0)).Call(1).MovImm(Out(1), 2).End();
    // An early return inside an if: copying the body would return from the
    // caller.
    p.Subroutine(1).IfNonZero(TempSource(0, kX)).Token(243).Token(229);
    p.MovImm(Out(0), 5).Token(243);
    RunChecked(p, device, [&] { ASSERT_EQ(device.optimizer.InlineCalls(p.p, 512, 4), kStatusOk); });
    EXPECT_EQ(UnitOps(p, 0), (Ops{1, 1, 240, 1}));
}

TEST(Inlining, MainReachingRecursionInModeOneIsRefused) {
    backend_test::Device device(11, 0);
    Program p(device);
    p.Call(1).End();
    p.Subroutine(1).Call(1).Token(243);
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    ASSERT_EQ(device.optimizer.BuildCallGraph(p.p), kStatusOk);
    EXPECT_EQ(device.optimizer.InlineCalls(p.p, 512, 4), kStatusFailed);
    EXPECT_EQ(UnitOps(p, 0), (Ops{240}));
}

}  // namespace

namespace {

// Early returns: each body shape on the interpreter, before and after.
class EarlyReturnTest : public testing::Test {
  protected:
    void Start(Program& p) {
        p.Mov(Temp(0), ilopt_test::InputSource(0));
        p.MovImm(Out(0), 100).MovImm(Out(1), 101);
        p.Call(1).MovImm(Out(2), 102).End();
        p.Subroutine(1);
    }
    void Check(Program& p, const Ops& expected) {
        RunChecked(p, device,
                   [&] { ASSERT_EQ(device.optimizer.LowerEarlyReturns(p.p), kStatusOk); });
        EXPECT_EQ(UnitOps(p, 1), expected);
    }
    backend_test::Device device{11, 2};
};

TEST_F(EarlyReturnTest, FinalReturnOnlyIsLeftAlone) {
    Program p(device);
    Start(p);
    p.MovImm(Out(0), 1).Token(243);
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    ILInstructionList* before = Unit(p, 1)->Instructions();
    ASSERT_EQ(device.optimizer.LowerEarlyReturns(p.p), kStatusOk);
    EXPECT_EQ(Unit(p, 1)->Instructions(), before);
}

TEST_F(EarlyReturnTest, ConditionalReturnAtDepthZero) {
    Program p(device);
    Start(p);
    Instruction ret(244);
    ret.Token(2u << 12).Src(0, TempSource(0, kX));
    p.Add(ret).MovImm(Out(0), 1).Token(243);
    const uint32_t temporaries = p->GetRegisterFileSet()->temporaries->NextIndex(0);
    Check(p, Ops{242, 251, 238, 1, 252, 243});
    EXPECT_EQ(p->GetRegisterFileSet()->temporaries->NextIndex(0), temporaries);
}

TEST_F(EarlyReturnTest, ReturnInsideALoopInsideAnIf) {
    Program p(device);
    Start(p);
    p.IfNonZero(TempSource(0, ilopt_test::kY));
    p.Token(233).IfNonZero(TempSource(0, kX)).Token(243).Token(229).MovImm(Out(0), 1);
    p.Token(237).Token(234);
    p.MovImm(Out(1), 2);
    p.Token(229).Token(243);
    Check(p, Ops{242, 1, 251, 227, 233, 227, 1, 237, 229, 1, 237, 234, 238, 1, 229, 252, 243});
}

TEST_F(EarlyReturnTest, ReturnInsideASwitchAndAConditionalOne) {
    Program p(device);
    Start(p);
    p.Switch(TempSource(0, kX)).Case(1).MovImm(Out(0), 1).Token(243);
    p.Case(2).MovImm(Out(0), 2).Token(237).Token(248);
    Instruction ret(244);
    ret.Token(1u << 12).Src(0, TempSource(0, ilopt_test::kY));
    p.Add(ret).MovImm(Out(1), 3).Token(243);
    Check(p, Ops{242, 1, 251, 245, 246, 1, 1, 237, 246, 1, 237, 248, 238, 5, 238, 1, 252, 243});
}

}  // namespace
