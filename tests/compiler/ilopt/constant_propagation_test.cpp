// Constant propagation: what the walk knows across branches, loops and
// barriers, the rewrites, and the same outputs on the IL interpreter before
// and after on generated programs.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "compiler/backend/back_end_fragment_program.h"
#include "tests/compiler/ilopt/ilopt_test_support.h"

namespace {

using backend_test::Instruction;
using ilopt_test::ExpectSameOutputs;
using ilopt_test::kX;
using ilopt_test::kY;
using ilopt_test::Out;
using ilopt_test::Program;
using ilopt_test::Temp;
using ilopt_test::TempSource;

ILInstruction* At(Program& p, uint32_t i) {
    ILInstruction* in = nullptr;
    p->GetCodeUnit(0, 0)->Instructions()->At(i, &in);
    return in;
}

bool ReadsImmediate(Program& p, uint32_t i, uint32_t s = 0) {
    return ILOperandType(At(p, i)->GetSource(s)) == kILRegImmediate;
}

class ConstantTest : public testing::Test {
  protected:
    // Runs the step with outputs compared on the interpreter; answers the
    // changed byte.
    uint8_t Propagate(Program& p, uint8_t foldImmediates = 1) {
        p.End();
        std::vector<ilopt_test::RunResult> before;
        const auto sets = ilopt_test::InputSets();
        for (const auto& inputs : sets)
            before.push_back(ilopt_test::Execute(ilopt_test::MainList(p.p), inputs));
        EXPECT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
        uint8_t changed = 7;
        EXPECT_EQ(device.optimizer.PropagateConstants(p.p, foldImmediates, &changed), kStatusOk);
        const ilopt_test::UnitLayout after(p.p);
        for (size_t i = 0; i < sets.size(); ++i)
            ExpectSameOutputs(before[i], ilopt_test::Execute(after.records, sets[i]));
        return changed;
    }
    backend_test::Device device{11, 2};
};

TEST_F(ConstantTest, MovesOfKnownValuesBecomeImmediates) {
    for (uint8_t fold : {1, 0}) {
        Program p(device);
        p.MovImm(Temp(0), 5);
        p.Mov(Temp(1), TempSource(0));          // 4 components
        p.Mov(Temp(2, 0x3), TempSource(0));     // 2 components: tracked, not rewritten
        p.Mov(Out(0), TempSource(1));
        p.Mov(Out(1), TempSource(2, 0x44));     // reads t2.xyxy: all known
        EXPECT_EQ(Propagate(p, fold), 1);
        EXPECT_TRUE(ReadsImmediate(p, 1));
        EXPECT_EQ(ReadsImmediate(p, 2), fold == 1);
        EXPECT_EQ(ReadsImmediate(p, 3), fold == 1);
        EXPECT_EQ(ReadsImmediate(p, 4), fold == 1);
    }
}

TEST_F(ConstantTest, ArithmeticFolds) {
    Program p(device);
    p.MovImm(Temp(0), 7).MovImm(Temp(1), 3);
    p.Op(82, Temp(2), {TempSource(0), TempSource(1)});          // 10
    p.Op(213, Temp(3), {TempSource(0), TempSource(1, kX)});     // 56
    Instruction shift(213);
    shift.Dst(0, Temp(4)).Src(0, TempSource(0)).Immediate(1, 33);  // by 1: 14
    p.Add(shift);
    Instruction divide(91);
    divide.Dst(0, Temp(5)).Dst(1, Temp(6)).Src(0, TempSource(0)).Immediate(1, 0);  // by 0
    p.Add(divide);
    p.Op(220, Temp(7), {TempSource(0), TempSource(1)}, 1u << 9);  // 7 > 3
    p.Op(82, Out(0), {TempSource(2), TempSource(3)});
    p.Op(82, Out(1), {TempSource(4), TempSource(7)});
    p.Mov(Out(2), TempSource(5));
    Propagate(p, 0);
    EXPECT_EQ(At(p, 2)->Opcode(), 1u);
    EXPECT_EQ(At(p, 2)->GetSourceLiteral(0, 0), 10u);
    EXPECT_EQ(At(p, 3)->GetSourceLiteral(0, 0), 56u);
    EXPECT_EQ(At(p, 4)->GetSourceLiteral(0, 0), 14u);
    EXPECT_EQ(At(p, 5)->Opcode(), 91u);  // division by zero stays
    EXPECT_EQ(At(p, 6)->GetSourceLiteral(0, 0), 0xFFFFFFFFu);
}

TEST_F(ConstantTest, BranchesForgetWhatTheyLearn) {
    Program p(device);
    p.Mov(Temp(3), ilopt_test::InputSource(0));
    p.MovImm(Temp(0), 1).MovImm(Temp(1), 2);
    p.Op(224, 0, {TempSource(3, kX), TempSource(3, kY)}, 2u << 9);
    p.MovImm(Temp(1), 9);
    p.Mov(Out(0), TempSource(1));  // 9 inside
    p.Token(228);
    p.Mov(Out(0), TempSource(1));  // not 9: the first part's value is gone
    p.Token(229);
    p.Mov(Out(1), TempSource(0));  // still 1
    p.Mov(Out(2), TempSource(1));  // written inside: no value
    Propagate(p);
    EXPECT_TRUE(ReadsImmediate(p, 5));
    EXPECT_FALSE(ReadsImmediate(p, 7));
    EXPECT_TRUE(ReadsImmediate(p, 9));
    EXPECT_FALSE(ReadsImmediate(p, 10));
}

TEST_F(ConstantTest, LoopsCallsAndStops) {
    Program p(device);
    p.MovImm(Temp(0), 1).MovImm(Temp(1), 2).MovImm(Temp(2), 0);
    p.Token(233);
    p.Mov(Out(0), TempSource(0));                                // read only: known
    p.Op(82, Temp(1), {TempSource(1), TempSource(0)});           // written: no value
    p.Op(82, Temp(2), {TempSource(2), TempSource(0)});
    p.Op(220, Temp(3), {TempSource(2), ilopt_test::InputSource(3, ilopt_test::kW)}, 3u << 9);
    p.IfNonZero(TempSource(3, kX)).Token(237).Token(229);
    p.Token(234);
    p.Mov(Out(1), TempSource(1));
    p.Call(1);
    p.Mov(Out(2), TempSource(0));  // after a call: no value
    p.Op(231, 0, {TempSource(0, kX)}, 2u << 12);
    p.MovImm(Temp(5), 4).Mov(Out(3), TempSource(5));  // after 231: unchanged
    p.End();
    p.Subroutine(1).Token(243);
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    uint8_t changed = 0;
    ASSERT_EQ(device.optimizer.PropagateConstants(p.p, 1, &changed), kStatusOk);
    EXPECT_TRUE(ReadsImmediate(p, 4));
    EXPECT_FALSE(ReadsImmediate(p, 5, 0));
    EXPECT_FALSE(ReadsImmediate(p, 12));
    EXPECT_FALSE(ReadsImmediate(p, 14));
    EXPECT_FALSE(ReadsImmediate(p, 17));
}

TEST_F(ConstantTest, PredicatedAndSaturatedInstructionsAreNotFolded) {
    Program p(device);
    p.MovImm(Temp(0), 3);
    p.Mov(backend_test::Destination(kILRegPredicate, 0), ilopt_test::InputSource(0));
    Instruction predicated(82);
    predicated.Dst(0, Temp(1)).Src(0, TempSource(0)).Src(1, TempSource(0));
    predicated.Token(kILTokenPredicated);
    predicated.Record().SetPredicate(backend_test::Source(kILRegPredicate, 0, 0x00));
    p.MovImm(Temp(1), 8).Add(predicated);
    p.Mov(Out(0), TempSource(1));
    Instruction saturated(1);
    saturated.Dst(0, ILWithBit(Temp(2), kILDstSaturate, true)).Src(0, TempSource(0));
    p.Add(saturated).Mov(Out(1), TempSource(2));
    Propagate(p, 1);
    EXPECT_EQ(At(p, 3)->Opcode(), 82u);
    EXPECT_FALSE(ReadsImmediate(p, 4));
    EXPECT_FALSE(ReadsImmediate(p, 6));
}

TEST_F(ConstantTest, FragmentIntegerResultsKeepTheirType) {
    BackEndFragmentProgram* fragment = nullptr;
    ASSERT_EQ(CreateBackEndFragmentProgram(&device.optimizer, 3, &fragment), kStatusOk);
    fragment->DeclareTemporaries(4);
    Instruction a(1), add(82);
    a.Dst(0, Temp(0)).Immediate(0, 4);
    add.Dst(0, Temp(1)).Src(0, TempSource(0)).Src(1, TempSource(0));
    fragment->InsertILInstruction(a);
    fragment->InsertILInstruction(add);
    ASSERT_EQ(device.optimizer.BuildCodeUnits(fragment), kStatusOk);
    uint8_t changed = 0;
    ASSERT_EQ(device.optimizer.PropagateConstants(fragment, 0, &changed), kStatusOk);
    ILInstruction* in = nullptr;
    ASSERT_TRUE(fragment->GetCodeUnit(0, 0)->Instructions()->At(1, &in));
    EXPECT_EQ(in->Opcode(), 2u);
    EXPECT_EQ(in->GetSourceLiteral(0, 0), 8u);
    ReleaseBackEndFragmentProgram(&fragment);
}

TEST_F(ConstantTest, UnitsWithoutInstructions) {
    Program p(device);
    p.End();
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    uint8_t changed = 5;
    ASSERT_EQ(device.optimizer.PropagateConstants(p.p, 1, &changed), kStatusOk);
    EXPECT_EQ(changed, 0);
}

// Random integer programs over t0-t5 with ifs, loops with a bounded trip
// count and switches.
void GenerateConstants(std::mt19937& random, Program& p, int depth) {
    const int n = 2 + static_cast<int>(random() % 5);
    for (int i = 0; i < n; ++i) {
        const uint32_t dst = random() % 6;
        const uint32_t a = random() % 6, b = random() % 6;
        switch (random() % 9) {
            case 0:
                p.MovImm(Temp(dst, 1 + random() % 15), random() % 9);
                break;
            case 1:
                p.Op(82, Temp(dst), {TempSource(a), TempSource(b, kY)});
                break;
            case 2:
                p.Op(213, Temp(dst), {TempSource(a), TempSource(b, kX)});
                break;
            case 3:
                p.Op(220, Temp(dst), {TempSource(a), TempSource(b)}, (1 + random() % 6) << 9);
                break;
            case 4:
                p.Mov(Temp(dst), ilopt_test::InputSource(0, random() % 2 ? kX : kY));
                break;
            case 5:
                if (depth > 2) break;
                p.IfNonZero(TempSource(a, kX));
                GenerateConstants(random, p, depth + 1);
                if (random() % 2) {
                    p.Token(228);
                    GenerateConstants(random, p, depth + 1);
                }
                p.Token(229);
                break;
            case 6: {
                if (depth > 2) break;
                // t7 counts the passes; the loop leaves after three.
                p.MovImm(Temp(7, 0x1), 0).Token(233);
                p.Op(82, Temp(7, 0x1), {TempSource(7, kX), ilopt_test::InputSource(3, kX)});
                GenerateConstants(random, p, depth + 1);
                Instruction leave(226);
                leave.Token(3u << 9).Src(0, TempSource(7, kX)).Immediate(1, 3);
                p.Add(leave).Token(237).Token(229).Token(234);
                break;
            }
            case 7:
                if (depth > 2) break;
                p.Switch(TempSource(a, kX)).Case(random() % 3);
                GenerateConstants(random, p, depth + 1);
                p.Token(237).Token(247);
                GenerateConstants(random, p, depth + 1);
                p.Token(248);
                break;
            default:
                p.Op(88, Temp(dst), {TempSource(a)});
                break;
        }
    }
}

TEST(ConstantGenerated, SameOutputsOnGeneratedPrograms) {
    std::mt19937 random(2139);
    for (int round = 0; round < 80; ++round) {
        backend_test::Device device(11, 2);
        Program p(device);
        for (uint32_t r = 0; r < 6; ++r) p.MovImm(Temp(r), r);
        GenerateConstants(random, p, 0);
        for (uint32_t r = 0; r < 4; ++r) p.Mov(Out(r), TempSource(r));
        p.End();
        std::vector<ilopt_test::RunResult> before;
        auto sets = ilopt_test::InputSets();
        for (auto& inputs : sets) inputs[3] = {1, 0, 0, 0};
        for (const auto& inputs : sets)
            before.push_back(ilopt_test::Execute(ilopt_test::MainList(p.p), inputs));
        ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
        uint8_t changed = 0;
        ASSERT_EQ(device.optimizer.PropagateConstants(p.p, round % 2, &changed), kStatusOk);
        const ilopt_test::UnitLayout after(p.p);
        for (size_t i = 0; i < sets.size(); ++i)
            ExpectSameOutputs(before[i], ilopt_test::Execute(after.records, sets[i]));
    }
}

}  // namespace
