// Loop unrolling: what the analysis records per loop, the replicated
// sequences, the size model's choices, and the same outputs on the IL
// interpreter before and after on hand-made and generated loops.
#include "compiler/ilopt/loop_unrolling.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "compiler/backend/back_end_fragment_program.h"
#include "tests/compiler/ilopt/ilopt_test_support.h"

namespace {

using backend_test::Instruction;
using ilopt_test::InputSource;
using ilopt_test::kW;
using ilopt_test::kX;
using ilopt_test::kY;
using ilopt_test::kZ;
using ilopt_test::Opcodes;
using ilopt_test::Out;
using ilopt_test::Program;
using ilopt_test::Temp;
using ilopt_test::TempSource;

std::vector<std::map<uint32_t, sim_il::Vec4>> Inputs() {
    std::vector<std::map<uint32_t, sim_il::Vec4>> sets;
    for (uint32_t a : {0u, 1u, 5u})
        sets.push_back({{0, {a, 2, 3, 4}},
                        {1, {7, a + 1, 9, 10}},
                        {2, {11, 12, a, 14}},
                        {3, {15, 16, 17, a * 3}}});
    return sets;
}

// A compare-and-set (217 signed, 220 unsigned, 216 float) of a temporary
// component with an immediate.
Program& CompareImm(Program& p, uint32_t opcode, uint32_t kind, ILOperand d, ILOperand s,
                    uint32_t value, bool immediateFirst = false) {
    Instruction in(opcode);
    in.Token(kind << 9).Dst(0, d);
    in.Src(immediateFirst ? 1 : 0, s).Immediate(immediateFirst ? 0 : 1, value);
    return p.Add(in);
}
Program& IntAddImm(Program& p, ILOperand d, ILOperand s, uint32_t value, uint32_t opcode = 82) {
    Instruction in(opcode);
    in.Dst(0, d).Src(0, s).Immediate(1, value);
    return p.Add(in);
}
// 238 on one component: mode 1 leaves when zero, 2 when non-zero.
Program& BreakIf(Program& p, ILOperand s, uint32_t mode) {
    return p.Op(238, 0, {s}, mode << 12);
}
Program& CountedHead(Program& p, ILOperand counter, uint32_t initial, uint32_t limit,
                     uint32_t step) {
    Instruction in(253);
    in.Dst(0, counter).Immediate(0, initial).Immediate(1, limit).Immediate(2, step);
    return p.Add(in);
}
// The top-tested loop "for (t0.x = init; t0.x < limit; t0.x += 1) body".
Program& TopTestedLoop(Program& p, uint32_t initial, uint32_t limit, uint32_t compareOpcode = 217) {
    p.MovImm(Temp(0, 1), initial).Token(233);
    CompareImm(p, compareOpcode, 3, Temp(1, 1), TempSource(0, kX), limit);
    return BreakIf(p, TempSource(1, kX), 2);
}
Program& Accumulate(Program& p) {
    return p.Op(82, Temp(2), {TempSource(2), InputSource(1)});
}

// t1.x = 1; t0.x = 0; loop { if !t1.x break; body; t0.x += 1; t1.x = t0.x < 4 }
Program& FlagLoop(Program& p) {
    p.MovImm(Temp(1, 1), 1).MovImm(Temp(0, 1), 0).Token(233);
    BreakIf(p, TempSource(1, kX), 1);
    Accumulate(p);
    IntAddImm(p, Temp(0, 1), TempSource(0, kX), 1);
    CompareImm(p, 217, 4, Temp(1, 1), TempSource(0, kX), 4).Token(234);
    return p;
}

class UnrollTest : public testing::Test {
  protected:
    // Analyses the program's main unit.
    void Analyse(Program& p, uint32_t expectStatus = kStatusOk) {
        p.End();
        ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
        EXPECT_EQ(device.optimizer.AnalyseLoops(16, p->GetCodeUnit(0, 0)->Instructions(), &records),
                  expectStatus);
    }
    // Runs the step on the program with outputs compared on the interpreter;
    // answers the changed byte.
    uint8_t Unroll(Program& p, uint32_t sizeLimit = 200, uint32_t deviceLimit = 12000,
                   uint32_t factor = 0, uint8_t propagate = 0) {
        for (uint32_t r = 0; r < 4; ++r) p.Mov(Out(r), TempSource(r));
        p.End();
        uint8_t changed = 7;
        ilopt_test::ExpectStepKeepsOutputs(p.p, Inputs(), [&] {
            EXPECT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
            EXPECT_EQ(device.optimizer.UnrollLoops(p.p, sizeLimit, deviceLimit, propagate, 1,
                                                   factor, &changed),
                      kStatusOk);
        });
        return changed;
    }
    std::vector<uint32_t> Main(Program& p) { return Opcodes(p->GetCodeUnit(0, 0)->Instructions()); }
    const ILInstruction* At(Program& p, uint32_t i) {
        ILInstruction* in = nullptr;
        p->GetCodeUnit(0, 0)->Instructions()->At(i, &in);
        return in;
    }

    backend_test::Device device{11, 2};
    ILLoopRecordArray records;
};

TEST_F(UnrollTest, TopTestedCounterIsRecognised) {
    Program p(device);
    TopTestedLoop(p, 0, 8);
    Accumulate(p);
    IntAddImm(p, Temp(0, 1), TempSource(0, kX), 1).Token(234);
    Analyse(p);
    ASSERT_EQ(records.Count(), 1u);
    const ILLoopCounterTracker& l = *records.At(0);
    const ILLoopCounterTrackerEntry& c = *l.Counter();
    EXPECT_EQ(c.valid, 1);
    EXPECT_EQ(c.reg, 0);
    EXPECT_EQ(c.component, 0u);
    EXPECT_EQ(c.compareKind, 4);
    EXPECT_EQ(c.initialValue, 0u);
    EXPECT_EQ(c.finalValue, 8u);
    EXPECT_EQ(c.step, 1);
    EXPECT_EQ(c.definitionPosition, 5);
    EXPECT_EQ(l.loopStart, 1);
    EXPECT_EQ(l.testPosition, 2);
    EXPECT_EQ(l.updatePosition, 3);
    EXPECT_EQ(l.loopEnd, 6);
    EXPECT_EQ(l.countable, 1);
    EXPECT_EQ(l.compareDataType, 2);
    EXPECT_EQ(l.tripCountKnown, 1);
    EXPECT_EQ(l.tripCount, 8u);
    EXPECT_EQ(l.counterReadInBody, 0);
    EXPECT_TRUE(IsFullyUnrollable(l));
}

TEST_F(UnrollTest, AnalysisFlags) {
    {  // A break inside an if is a break exit, not a top-level break.
        Program p(device);
        TopTestedLoop(p, 0, 8);
        p.IfNonZero(InputSource(0, kX)).Token(237).Token(229);
        IntAddImm(p, Temp(0, 1), TempSource(0, kX), 1).Token(234);
        Analyse(p);
        const ILLoopCounterTracker& l = *records.At(0);
        EXPECT_EQ(l.hasBreakExit, 1);
        EXPECT_EQ(l.hasInnerControlFlow, 1);
        EXPECT_EQ(l.hasTopLevelBreak, 0);
        EXPECT_EQ(l.runsOnce, 0);
        EXPECT_EQ(l.Counter()->valid, 0);
    }
    {  // A counted loop whose step is a register has no valid counter.
        Program p(device);
        Instruction head(253);
        head.Dst(0, Temp(0, 1)).Immediate(0, 0).Immediate(1, 4).Src(2, TempSource(3, kX));
        p.Add(head);
        Accumulate(p).Token(254);
        Analyse(p);
        const ILLoopCounterTracker& l = *records.At(0);
        EXPECT_EQ(l.testIsUpdate, 1);
        EXPECT_EQ(l.Counter()->valid, 0);
        EXPECT_EQ(l.countedEnd, 2);
    }
    {  // A call in an inner loop: every enclosing loop has a call and no counter.
        Program p(device);
        TopTestedLoop(p, 0, 8);
        CountedHead(p, Temp(4, 1), 0, 3, 1);
        p.Call(1).Token(254);
        IntAddImm(p, Temp(0, 1), TempSource(0, kX), 1).Token(234);
        Analyse(p);
        ASSERT_EQ(records.Count(), 2u);
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(records.At(i)->hasCall, 1);
            EXPECT_EQ(records.At(i)->Counter()->valid, 0);
        }
        EXPECT_EQ(records.At(0)->hasNestedLoop, 1);
        EXPECT_EQ(records.At(1)->parent, records.At(0));
    }
    {  // A relative index through the counter.
        Program p(device);
        TopTestedLoop(p, 0, 3);
        Instruction read(82);
        read.Dst(0, Temp(2))
            .Src(0, TempSource(2))
            .Src(1, ILWithBit(InputSource(0), kILSrcRelative, true));
        read.Record().SetSourceRelativeIndex(1, TempSource(0, kX));
        p.Add(read);
        IntAddImm(p, Temp(0, 1), TempSource(0, kX), 1).Token(234);
        Analyse(p);
        EXPECT_EQ(records.At(0)->inductionIndexedAccess, 1);
    }
    {  // A top-level break after nothing else: the loop runs once.
        Program p(device);
        p.Token(233);
        Accumulate(p).Token(237);
        Accumulate(p).Token(234);
        Analyse(p);
        EXPECT_EQ(records.At(0)->runsOnce, 1);
        EXPECT_EQ(records.At(0)->hasTopLevelBreak, 1);
        EXPECT_EQ(records.At(0)->updatePosition, 2);
    }
    {  // An unmatched loop end, and a loop closed inside an if.
        Program p(device);
        Accumulate(p).Token(234);
        Analyse(p, kStatusFailed);
        Program q(device);
        q.Token(233).IfNonZero(InputSource(0, kX)).Token(234).Token(229);
        Analyse(q, kStatusFailed);
    }
}

TEST_F(UnrollTest, FlagLoopIsRecognised) {
    Program p(device);
    FlagLoop(p);
    Analyse(p);
    const ILLoopCounterTracker& l = *records.At(0);
    EXPECT_EQ(l.Counter()->valid, 1);
    EXPECT_EQ(l.updateBeforeTest, 1);
    EXPECT_EQ(l.updatePosition, 3);
    EXPECT_EQ(l.testPosition, 6);
    EXPECT_EQ(l.tripCountKnown, 1);
    EXPECT_EQ(l.tripCount, 4u);
}

TEST_F(UnrollTest, FlagLoopUnrollsFully) {
    Program p(device);
    FlagLoop(p);
    EXPECT_EQ(Unroll(p), 1);
    for (uint32_t op : Main(p)) EXPECT_TRUE(op != 233 && op != 234 && op != 238);
}

TEST_F(UnrollTest, CountedLoopOfThree) {
    Program p(device);
    CountedHead(p, Temp(0, 1), 2, 5, 1);
    Accumulate(p).Token(254);
    EXPECT_EQ(Unroll(p), 1);
    const std::vector<uint32_t> expected = {1, 82, 82, 82, 82, 82, 82, 1, 1, 1, 1};
    EXPECT_EQ(Main(p), expected);
    EXPECT_EQ(At(p, 0)->GetSourceLiteral(0, 0), 2u);
    EXPECT_EQ(ILOperandWriteMask(At(p, 0)->GetDestination(0)), 1u);
    EXPECT_EQ(At(p, 2)->GetSourceLiteral(1, 0), 1u);
}

TEST_F(UnrollTest, TopTestedLoopOfTwo) {
    Program p(device);
    TopTestedLoop(p, 0, 2);
    Accumulate(p);
    IntAddImm(p, Temp(0, 1), TempSource(0, kX), 1).Token(234);
    EXPECT_EQ(Unroll(p), 1);
    // The compare runs three times: before each pass and once to leave.
    const std::vector<uint32_t> expected = {1, 217, 82, 82, 217, 82, 82, 217, 1, 1, 1, 1};
    EXPECT_EQ(Main(p), expected);
}

TEST_F(UnrollTest, CounterIndexedReadsBecomeOffsets) {
    Program p(device);
    TopTestedLoop(p, 0, 3);
    auto indexedRead = [&](uint32_t dst) {
        Instruction read(82);
        read.Dst(0, Temp(dst))
            .Src(0, TempSource(dst))
            .Src(1, ILWithBit(InputSource(0), kILSrcRelative, true));
        read.Record().SetSourceRelativeIndex(1, TempSource(0, kX));
        p.Add(read);
    };
    indexedRead(2);
    IntAddImm(p, Temp(0, 1), TempSource(0, kX), 1);
    indexedRead(3);
    p.Token(234);
    EXPECT_EQ(Unroll(p), 1);
    std::vector<int64_t> before, after;
    ILInstructionList* list = p->GetCodeUnit(0, 0)->Instructions();
    for (uint32_t i = 0; i < list->Count(); ++i) {
        ILInstruction* in = nullptr;
        list->At(i, &in);
        if (in->Opcode() != 82 || ILOperandType(in->GetSource(1)) != kILRegInput) continue;
        EXPECT_FALSE(ILBit(in->GetSource(1), kILSrcRelative));
        EXPECT_TRUE(ILBit(in->GetSource(1), kILSrcOffset));
        (ILOperandIndex(in->GetDestination(0)) == 2 ? before : after)
            .push_back(in->GetSourceOffset(1));
    }
    EXPECT_EQ(before, (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(after, (std::vector<int64_t>{1, 2, 3}));
}

// A copy of the counter made in the body indexes as the counter does
// where the copy was made; a sum of the counter and a literal indexes at
// the counter plus the literal. (The copy's step is the counter's per-pass
// step: adding it read the next element.) The interpreter runs the loop
// before and after the step and the outputs must agree.
TEST_F(UnrollTest, CopiesAndSumsOfTheCounterIndexFromTheirDefinitions) {
    Program p(device);
    TopTestedLoop(p, 0, 3);
    p.Mov(Temp(4, 1), TempSource(0, kX));
    IntAddImm(p, Temp(5, 1), TempSource(0, kX), 1);
    auto indexedRead = [&](uint32_t dst, uint32_t index) {
        Instruction read(82);
        read.Dst(0, Temp(dst))
            .Src(0, TempSource(dst))
            .Src(1, ILWithBit(InputSource(0), kILSrcRelative, true));
        read.Record().SetSourceRelativeIndex(1, TempSource(index, kX));
        p.Add(read);
    };
    indexedRead(2, 4);
    indexedRead(3, 5);
    IntAddImm(p, Temp(0, 1), TempSource(0, kX), 1);
    p.Token(234);
    EXPECT_EQ(Unroll(p), 1);
    std::vector<int64_t> copies, sums;
    ILInstructionList* list = p->GetCodeUnit(0, 0)->Instructions();
    for (uint32_t i = 0; i < list->Count(); ++i) {
        ILInstruction* in = nullptr;
        list->At(i, &in);
        if (in->Opcode() != 82 || ILOperandType(in->GetSource(1)) != kILRegInput) continue;
        EXPECT_FALSE(ILBit(in->GetSource(1), kILSrcRelative));
        (ILOperandIndex(in->GetDestination(0)) == 2 ? copies : sums)
            .push_back(in->GetSourceOffset(1));
    }
    EXPECT_EQ(copies, (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(sums, (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(UnrollTest, InnerLoopIsCopiedPerOuterPass) {
    // The inner loop's limit is an input: it stays a loop in every copy.
    Program p(device);
    TopTestedLoop(p, 0, 2);
    p.MovImm(Temp(5, 1), 0).Token(233);
    p.Op(217, Temp(6, 1), {TempSource(5, kX), InputSource(2, kZ)}, 3u << 9);
    BreakIf(p, TempSource(6, kX), 2);
    Accumulate(p);
    IntAddImm(p, Temp(5, 1), TempSource(5, kX), 1).Token(234);
    IntAddImm(p, Temp(0, 1), TempSource(0, kX), 1).Token(234);
    EXPECT_EQ(Unroll(p), 1);
    uint32_t heads = 0, ends = 0;
    for (uint32_t op : Main(p)) {
        heads += op == 233;
        ends += op == 234;
    }
    EXPECT_EQ(heads, 2u);
    EXPECT_EQ(ends, 2u);
}

TEST_F(UnrollTest, LoopThatRunsOnceLosesItsControl) {
    Program p(device);
    p.Token(233);
    Accumulate(p).Token(237);
    p.Op(82, Temp(3), {TempSource(3), InputSource(2)}).Token(234);
    EXPECT_EQ(Unroll(p), 1);
    const std::vector<uint32_t> expected = {82, 1, 1, 1, 1};
    EXPECT_EQ(Main(p), expected);
}

TEST_F(UnrollTest, PartialUnsignedLoopByFour) {
    // for (t0.x = 0; t0.x < in0.x; ++t0.x) over unsigned integers: a guard,
    // the new limit, the unrolled loop, an end-if and the remainder loop.
    Program p(device, 16);
    p.Mov(Temp(8), InputSource(3)).MovImm(Temp(0, 1), 0).Token(233);
    p.Op(220, Temp(1, 1), {TempSource(0, kX), TempSource(8, kW)}, 3u << 9);
    BreakIf(p, TempSource(1, kX), 2);
    Accumulate(p);
    IntAddImm(p, Temp(0, 1), TempSource(0, kX), 1).Token(234);
    EXPECT_EQ(Unroll(p, 200, 12000, 4), 1);
    const std::vector<uint32_t> expected = {1,   1,   226, 82,  233, 220, 238, 82,  82, 82, 82, 82,
                                            234, 229, 233, 220, 238, 82,  82,  234, 1,  1,  1,  1};
    EXPECT_EQ(Main(p), expected);
    const ILInstruction* guard = At(p, 2);
    EXPECT_EQ(ILTokenCompareKind(guard->Token()), 3u);
    EXPECT_EQ(ILOperandIndex(guard->GetSource(0)), 8u);
    EXPECT_EQ(guard->GetSourceLiteral(1, 0), 4u);
    EXPECT_EQ(At(p, 3)->GetSourceLiteral(1, 0), 0u - 4u);
    EXPECT_EQ(ILOperandIndex(At(p, 5)->GetSource(1)), ILOperandIndex(At(p, 3)->GetDestination(0)));
    EXPECT_EQ(At(p, 11)->GetSourceLiteral(1, 0), 4u);
}

TEST_F(UnrollTest, PartialCountedLoop) {
    Program p(device);
    Instruction head(253);
    head.Dst(0, Temp(0, 1)).Immediate(0, 1).Src(1, InputSource(3, kW)).Immediate(2, 1);
    p.Add(head);
    Accumulate(p).Token(254);
    EXPECT_EQ(Unroll(p, 200, 12000, 3), 1);
    const std::vector<uint32_t> expected = {82, 253, 82, 82, 82, 254, 253, 82, 254, 1, 1, 1, 1};
    EXPECT_EQ(Main(p), expected);
    EXPECT_EQ(At(p, 1)->GetSourceLiteral(2, 0), 3u);
    EXPECT_EQ(ILOperandType(At(p, 6)->GetSource(0)), uint32_t{kILRegTemporary});
}

TEST_F(UnrollTest, PartialUnrollingNeedsAFactor) {
    for (uint32_t factor : {0u, 1u}) {
        Program p(device, 16);
        p.Mov(Temp(8), InputSource(3)).MovImm(Temp(0, 1), 0).Token(233);
        p.Op(217, Temp(1, 1), {TempSource(0, kX), TempSource(8, kW)}, 3u << 9);
        BreakIf(p, TempSource(1, kX), 2);
        Accumulate(p);
        IntAddImm(p, Temp(0, 1), TempSource(0, kX), 1).Token(234);
        EXPECT_EQ(Unroll(p, 200, 12000, factor), 0);
    }
}

TEST_F(UnrollTest, SizeModel) {
    // A counted loop of 100 passes over 10 instructions grows by 990.
    for (uint32_t sizeLimit : {589u, 590u}) {
        Program p(device);
        CountedHead(p, Temp(0, 1), 0, 100, 1);
        for (int i = 0; i < 9; ++i) Accumulate(p);
        p.Token(254);
        EXPECT_EQ(Unroll(p, sizeLimit, 12 * 1100), sizeLimit == 590u) << sizeLimit;
    }
    {  // No room in the unit's budget.
        Program p(device);
        CountedHead(p, Temp(0, 1), 0, 100, 1);
        for (int i = 0; i < 9; ++i) Accumulate(p);
        p.Token(254);
        EXPECT_EQ(Unroll(p, 590, 12 * 990), 0);
    }
    // A fragment program gets a third of a vertex program's budget.
    for (bool fragment : {false, true}) {
        BackEndFragmentProgram* f = nullptr;
        ASSERT_EQ(CreateBackEndFragmentProgram(&device.optimizer, 3, &f), kStatusOk);
        BackEndProgram* program = fragment ? static_cast<BackEndProgram*>(f) : nullptr;
        Program v(device);
        BackEndProgram* target = fragment ? program : v.p;
        target->DeclareTemporaries(4);
        backend_test::Instruction head(253);
        head.Dst(0, Temp(0, 1)).Immediate(0, 0).Immediate(1, 10).Immediate(2, 1);
        ASSERT_EQ(target->InsertILInstruction(head), kStatusOk);
        backend_test::Instruction body(82);
        body.Dst(0, Temp(2)).Src(0, TempSource(2)).Src(1, TempSource(3));
        ASSERT_EQ(target->InsertILInstruction(body), kStatusOk);
        ASSERT_EQ(backend_test::InsertOpcode(target, 254), kStatusOk);
        ASSERT_EQ(backend_test::InsertOpcode(target, 450), kStatusOk);
        ASSERT_EQ(device.optimizer.BuildCodeUnits(target), kStatusOk);
        uint8_t changed = 0;
        // Growth 18 within a budget of 24 (vertex) but not of 8 (fragment).
        ASSERT_EQ(device.optimizer.UnrollLoops(target, 100, 288, 0, 0, 0, &changed), kStatusOk);
        EXPECT_EQ(changed, fragment ? 0 : 1);
        ReleaseBackEndFragmentProgram(&f);
    }
}

TEST_F(UnrollTest, NestedLoopsUnrollOverPasses) {
    // The inner loop waits for its outer loop; the next pass unrolls the
    // copies, and constant propagation folds what the copies compute.
    Program p(device);
    TopTestedLoop(p, 0, 2);
    CountedHead(p, Temp(4, 1), 0, 3, 1);
    Accumulate(p).Token(254);
    IntAddImm(p, Temp(0, 1), TempSource(0, kX), 1).Token(234);
    EXPECT_EQ(Unroll(p, 200, 12000, 0, 1), 1);
    for (uint32_t op : Main(p)) EXPECT_TRUE(op < 233 || op > 254) << op;
}

// Random loops: counted and top-tested with immediate or input limits,
// counters read in the body, indexed reads, nested loops, breaks in ifs.
void GenerateLoops(std::mt19937& random, Program& p, int depth, uint32_t* nextCounter) {
    const int n = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < n; ++i) {
        const uint32_t dst = 2 + random() % 2;
        switch (random() % 6) {
            case 0:
                p.Op(82, Temp(dst), {TempSource(dst), InputSource(random() % 4)});
                break;
            case 1:
            case 2: {
                if (depth > 1) break;
                const uint32_t counter = (*nextCounter)++;
                const uint32_t flag = 15;
                const uint32_t start = random() % 3;
                const bool inputLimit = random() % 3 == 0;
                const bool unsignedCompare = random() % 2;
                if (inputLimit) p.Mov(Temp(14), InputSource(2));
                p.MovImm(Temp(counter, 1), start).Token(233);
                if (inputLimit)
                    p.Op(unsignedCompare ? 220 : 217, Temp(flag, 1),
                         {TempSource(counter, kX), TempSource(14, kZ)}, 3u << 9);
                else
                    CompareImm(p, unsignedCompare ? 220 : 217, 3, Temp(flag, 1),
                               TempSource(counter, kX), start + random() % 5);
                BreakIf(p, TempSource(flag, kX), 2);
                GenerateLoops(random, p, depth + 1, nextCounter);
                if (random() % 2) p.Op(82, Temp(3), {TempSource(3), TempSource(counter, kX)});
                if (random() % 4 == 0) {
                    Instruction read(82);
                    read.Dst(0, Temp(2)).Src(0, TempSource(2));
                    read.Src(1, ILWithBit(InputSource(0), kILSrcRelative, true));
                    read.Record().SetSourceRelativeIndex(1, TempSource(counter, kX));
                    p.Add(read);
                }
                if (random() % 5 == 0) p.IfNonZero(InputSource(0, kX)).Token(237).Token(229);
                IntAddImm(p, Temp(counter, 1), TempSource(counter, kX), 1 + random() % 2);
                p.Token(234);
                break;
            }
            case 3: {
                if (depth > 1) break;
                const uint32_t counter = (*nextCounter)++;
                const uint32_t start = random() % 3;
                Instruction head(253);
                head.Dst(0, Temp(counter, 1)).Immediate(0, start).Immediate(2, 1 + random() % 2);
                if (random() % 3 == 0)
                    head.Src(1, InputSource(2, kZ));
                else
                    head.Immediate(1, start + random() % 5);
                p.Add(head);
                GenerateLoops(random, p, depth + 1, nextCounter);
                p.Token(254);
                break;
            }
            case 4:
                if (depth > 1) break;
                p.Token(233);
                p.Op(82, Temp(dst), {TempSource(dst), InputSource(1)}).Token(237).Token(234);
                break;
            default:
                p.Op(88, Temp(dst), {TempSource(dst)});
                break;
        }
    }
}

TEST(UnrollGenerated, SameOutputsOnGeneratedPrograms) {
    std::mt19937 random(2111);
    uint32_t unrolled = 0;
    uint32_t partial = 0;
    for (int round = 0; round < 120; ++round) {
        backend_test::Device device(11, 2);
        Program p(device, 16);
        for (uint32_t r = 0; r < 4; ++r) p.MovImm(Temp(r), r);
        uint32_t nextCounter = 4;
        GenerateLoops(random, p, 0, &nextCounter);
        for (uint32_t r = 0; r < 4; ++r) p.Mov(Out(r), TempSource(r));
        p.End();
        uint8_t changed = 0;
        ilopt_test::ExpectStepKeepsOutputs(p.p, Inputs(), [&] {
            ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
            ASSERT_EQ(device.optimizer.UnrollLoops(p.p, 100 + 50 * (round % 3), 20000, round % 2, 1,
                                                   round % 4, &changed),
                      kStatusOk);
        });
        unrolled += changed;
        // A partially unrolled loop leaves one more loop head.
        uint32_t headsBefore = 0, headsAfter = 0;
        for (const ILInstruction* in : ilopt_test::MainList(p.p))
            headsBefore += in->Opcode() == 233;
        for (uint32_t op : Opcodes(p->GetCodeUnit(0, 0)->Instructions())) headsAfter += op == 233;
        partial += headsAfter > headsBefore;
    }
    EXPECT_GT(unrolled, 40u);
    EXPECT_GT(partial, 5u);
}

}  // namespace
