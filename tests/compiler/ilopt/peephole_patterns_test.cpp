// The peephole pass: each pattern's rewrite, the cases it leaves alone, and
// the same outputs on the IL interpreter before and after where the
// interpreter runs the opcodes.
#include "compiler/ilopt/peephole_patterns.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/compiler/ilopt/ilopt_test_support.h"

namespace {

using backend_test::Instruction;
using ilopt_test::FloatBits;
using ilopt_test::InputSource;
using ilopt_test::kX;
using ilopt_test::kY;
using ilopt_test::Opcodes;
using ilopt_test::Out;
using ilopt_test::Program;
using ilopt_test::Temp;
using ilopt_test::TempSource;
using Ops = std::vector<uint32_t>;

ILOperand Neg(ILOperand w) {
    return ILWithBit(w, kILSrcNegate, true);
}
ILOperand Abs(ILOperand w) {
    return ILWithBit(w, kILSrcAbsolute, true);
}

std::vector<std::map<uint32_t, sim_il::Vec4>> FloatInputs() {
    std::vector<std::map<uint32_t, sim_il::Vec4>> sets;
    for (float a : {-1.5f, 0.5f, 3.0f})
        sets.push_back(
            {{0, {FloatBits(a), FloatBits(2.0f), FloatBits(-a), FloatBits(7.0f)}},
             {1, {FloatBits(0.25f), FloatBits(a * a), FloatBits(-3.0f), FloatBits(1.0f)}},
             {2, {FloatBits(4.0f), FloatBits(-0.5f), FloatBits(a), FloatBits(a + 1)}}});
    return sets;
}

struct Case {
    std::string name;
    std::function<void(Program&)> build;
    Ops expected;  // main unit after the pass, before the output moves
    bool runs = true;
};

class PeepholeTest : public testing::Test {
  protected:
    // Runs the pass with option bytes 23-31 set (or clear) and answers the
    // main unit's opcodes without the trailing output moves.
    Ops Fold(Program& p, bool options = true, bool runs = true, int32_t clientMode = 2) {
        for (uint32_t r = 0; r < 4; ++r) p.Mov(Out(r), TempSource(r));
        p.End();
        for (uint32_t b = 23; b <= 31; ++b) p->GetILOptimizationOptions()->enables[b] = options;
        auto step = [&] {
            EXPECT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
            ILCodeUnit* unit = p->GetCodeUnit(0, 0);
            ILInstructionList* fresh = nullptr;
            ASSERT_EQ(ILInstructionList::Create(&fresh), kStatusOk);
            EXPECT_EQ(FoldPeepholePatternsInList(unit->Instructions(), fresh, p.p, clientMode),
                      kStatusOk);
            ILInstructionList::Release(&unit->instructions);
            unit->instructions = fresh;
        };
        if (runs)
            ilopt_test::ExpectStepKeepsOutputs(p.p, FloatInputs(), step);
        else
            step();
        Ops ops = Opcodes(p->GetCodeUnit(0, 0)->Instructions());
        ops.resize(ops.size() - 4);
        return ops;
    }
    const ILInstruction* At(Program& p, uint32_t i) {
        ILInstruction* in = nullptr;
        p->GetCodeUnit(0, 0)->Instructions()->At(i, &in);
        return in;
    }

    backend_test::Device device{11, 2};
};

void Multiply(Program& p, uint32_t mask) {
    p.Op(38, Temp(1, mask), {InputSource(0), InputSource(1)});
}

TEST_F(PeepholeTest, Patterns) {
    const std::vector<Case> cases = {
        {"multiply-add xy",
         [](Program& p) {
             Multiply(p, 0x3);
             p.Op(12, Temp(1, 0x3), {TempSource(1, 0x54), InputSource(2)});
         },
         {35}},
        {"multiply-add reading the product second, negated and absolute",
         [](Program& p) {
             Multiply(p, 0xF);
             p.Op(12, Temp(1), {InputSource(2), Neg(Abs(TempSource(1)))});
         },
         {35}},
        {"multiply of mask y",
         [](Program& p) {
             Multiply(p, 0x2);
             p.Op(12, Temp(1, 0x2), {TempSource(1, 0x55), InputSource(2)});
         },
         {38, 12}},
        {"multiply of mask xz",
         [](Program& p) {
             Multiply(p, 0x5);
             p.Op(12, Temp(1, 0x5), {TempSource(1), InputSource(2)});
         },
         {38, 12}},
        {"multiply xyzw read by both add sources",
         [](Program& p) {
             Multiply(p, 0xF);
             p.Op(12, Temp(1), {TempSource(1), TempSource(1, 0x1B)});
         },
         {38, 12}},
        {"if/else of two moves",
         [](Program& p) {
             Instruction c(4);
             c.Token(4u << 9).Dst(0, Temp(0, 1)).Src(0, InputSource(0, kY)).Src(1, InputSource(1));
             c.Immediate(2, FloatBits(1.0f)).Immediate(3, 0);
             p.Add(c).IfNonZero(TempSource(0, kX)).Mov(Temp(2), InputSource(1));
             p.Token(228).Mov(Temp(2), InputSource(2)).Token(229);
         },
         {4, 4}},
        {"if/else of moves into different destinations",
         [](Program& p) {
             Instruction c(4);
             c.Token(4u << 9).Dst(0, Temp(0, 1)).Src(0, InputSource(0)).Src(1, InputSource(1));
             c.Immediate(2, FloatBits(1.0f)).Immediate(3, 0);
             p.Add(c).IfNonZero(TempSource(0, kX)).Mov(Temp(2), InputSource(1));
             p.Token(228).Mov(Temp(3), InputSource(2)).Token(229);
         },
         {4, 227, 1, 228, 1, 229}},
        {"if on y after the compare",
         [](Program& p) {
             Instruction c(4);
             c.Token(4u << 9).Dst(0, Temp(0, 1)).Src(0, InputSource(0)).Src(1, InputSource(1));
             c.Immediate(2, FloatBits(1.0f)).Immediate(3, 0);
             p.Add(c).IfNonZero(TempSource(0, kY)).Mov(Temp(2), InputSource(1));
             p.Token(228).Mov(Temp(2), InputSource(2)).Token(229);
         },
         {4, 227, 1, 228, 1, 229}},
        {"select on an immediate condition",
         [](Program& p) {
             Instruction c(7);
             c.Token(2u << 12).Dst(0, Temp(2)).Immediate(0, 0).Src(1, InputSource(0));
             c.Src(2, InputSource(1));
             p.Add(c).Op(12, Temp(3), {TempSource(2), InputSource(2)});
         },
         {1, 12}},
        {"select of four disagreeing literals",
         [](Program& p) {
             Instruction c(7);
             c.Token(2u << 12).Dst(0, Temp(2)).Immediate(0, 0).Src(1, InputSource(0));
             c.Record().SetSourceLiteral(0, 2, 1);
             c.Record().SetSource(0, ILWithIndex(c.Record().GetSource(0), 4));
             c.Src(2, InputSource(1));
             p.Add(c);
         },
         {7}},
        {"self-move",
         [](Program& p) { p.Mov(Temp(2), InputSource(0)).Mov(Temp(2, 0x3), TempSource(2)); },
         {1}},
        {"exponents merged",
         [](Program& p) {
             p.Mov(Temp(3), InputSource(1));
             p.Op(24, Temp(2, 1), {TempSource(3, kY)}).Op(24, Temp(2, 2), {TempSource(3, kX)});
         },
         {1, 24}},
        {"logarithm reading what the first wrote",
         [](Program& p) {
             p.Mov(Temp(2), InputSource(2));
             p.Op(28, Temp(2, 1), {TempSource(2, kY)}).Op(28, Temp(2, 2), {TempSource(2, kX)});
         },
         {1, 28, 28}},
        {"compare-and-select as maximum and minimum",
         [](Program& p) {
             p.Op(4, Temp(2), {InputSource(0), InputSource(1), InputSource(1), InputSource(0)},
                  4u << 9);
             p.Op(4, Temp(3), {InputSource(0), InputSource(1), InputSource(0), InputSource(1)},
                  4u << 9);
         },
         {36, 37}},
        {"if around a loop break",
         [](Program& p) {
             p.MovImm(Temp(2), 0).Token(233);
             p.AddImm(Temp(2), TempSource(2), 1.0f);
             p.Op(216, Temp(3, 1), {TempSource(2, kX), ilopt_test::InputSource(2, ilopt_test::kW)},
                  3u << 9);
             p.IfNonZero(TempSource(3, kX)).Token(237).Token(229).Token(234);
         },
         {1, 233, 12, 216, 238, 234}},
        {"continues before a loop end",
         [](Program& p) {
             p.MovImm(Temp(2), 0).Token(233);
             p.AddImm(Temp(2), TempSource(2), 1.0f);
             p.Op(216, Temp(3, 1), {TempSource(2, kX), InputSource(2, ilopt_test::kW)}, 3u << 9);
             p.IfNonZero(TempSource(3, kX)).Token(237).Token(229).Token(235).Token(235).Token(234);
         },
         {1, 233, 12, 216, 238, 234}},
        {"continues before another instruction",
         [](Program& p) {
             p.MovImm(Temp(2), 0).Token(233);
             p.AddImm(Temp(2), TempSource(2), 1.0f);
             p.Op(216, Temp(3, 1), {TempSource(2, kX), InputSource(2, ilopt_test::kW)}, 3u << 9);
             p.IfNonZero(TempSource(3, kX)).Token(237).Token(229);
             p.Token(235).Token(235).Mov(Temp(1), TempSource(2)).Token(234);
         },
         {1, 233, 12, 216, 238, 235, 1, 234}},
        {"conditional continue before the opposite break",
         [](Program& p) {
             p.MovImm(Temp(2), 0).Token(233);
             p.AddImm(Temp(2), TempSource(2), 1.0f);
             p.Op(216, Temp(3, 1), {TempSource(2, kX), InputSource(2, ilopt_test::kW)}, 3u << 9);
             p.Op(236, 0, {TempSource(3, kX)}, 1u << 12).Op(238, 0, {TempSource(3, kX)}, 2u << 12);
             p.Token(234);
         },
         {1, 233, 12, 216, 238, 234}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program p(device);
        c.build(p);
        EXPECT_EQ(Fold(p, true, c.runs), c.expected);
    }
}

TEST_F(PeepholeTest, MultiplyAddOperands) {
    Program p(device);
    Multiply(p, 0xF);
    p.Op(12, Temp(1), {InputSource(2), Neg(Abs(TempSource(1)))});
    ASSERT_EQ(Fold(p), (Ops{35}));
    const ILInstruction* mad = At(p, 0);
    EXPECT_TRUE(ILBit(mad->GetSource(0), kILSrcNegate) && ILBit(mad->GetSource(0), kILSrcAbsolute));
    EXPECT_TRUE(!ILBit(mad->GetSource(1), kILSrcNegate) &&
                ILBit(mad->GetSource(1), kILSrcAbsolute));
    EXPECT_EQ(ILOperandType(mad->GetSource(2)), uint32_t{kILRegInput});
    EXPECT_EQ(ILOperandIndex(mad->GetSource(2)), 2u);
}

TEST_F(PeepholeTest, OptionsOff) {
    // Only self-moves and redundant continues go.
    Program p(device);
    Multiply(p, 0xF);
    p.Op(12, Temp(1), {TempSource(1), InputSource(2)});
    p.Mov(Temp(1), TempSource(1));
    p.Op(4, Temp(2), {InputSource(0), InputSource(1), InputSource(1), InputSource(0)}, 4u << 9);
    EXPECT_EQ(Fold(p, false), (Ops{38, 12, 4}));
}

TEST_F(PeepholeTest, ScalarLoadsAndDiscards) {
    auto load = [](Program& p, uint32_t component, uint32_t offset) {
        Instruction in(310);
        in.Dst(0, Temp(2, 1u << component)).Src(0, TempSource(5, kX)).Immediate(1, offset);
        in.Src(2, backend_test::Source(kILRegImmediate, 0, 0x00));
        in.Record().SetSource(2,
                              ILWithSwizzle(backend_test::Source(20, 0, kILIdentitySwizzle), 0x00));
        p.Add(in);
    };
    {
        Program p(device);
        for (uint32_t k = 0; k < 4; ++k) load(p, k, 4 * k);
        EXPECT_EQ(Fold(p, true, false), (Ops{310}));
        EXPECT_EQ(ILOperandWriteMask(At(p, 0)->GetDestination(0)), 0xFu);
        EXPECT_EQ(ILOperandSwizzle(At(p, 0)->GetSource(2)), 0xE4u);
    }
    {
        Program p(device);
        load(p, 0, 0);
        load(p, 1, 4);
        load(p, 3, 12);
        EXPECT_EQ(Fold(p, true, false), (Ops{310, 310}));
        EXPECT_EQ(ILOperandWriteMask(At(p, 0)->GetDestination(0)), 0x3u);
    }
    {
        Program p(device);
        p.IfNonZero(InputSource(0, kX));
        Instruction discard(296);
        discard.Token(1u << 9).Immediate(0, FloatBits(1.0f)).Immediate(1, FloatBits(0.0f));
        p.Add(discard).Token(229);
        EXPECT_EQ(Fold(p, true, false), (Ops{299}));
        EXPECT_EQ(ILTokenConditionSelector(At(p, 0)->Token()), 2u);
        EXPECT_EQ(ILOperandType(At(p, 0)->GetSource(0)), uint32_t{kILRegInput});
    }
}

// The records the walk leaves as they are move to the new list (the same
// objects); a walk that fails gives them back, so the old list the rewrite
// falls back on holds every record it held, in its slots, unchanged.
TEST_F(PeepholeTest, KeptRecordsMoveAndAFailedWalkGivesThemBack) {
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failing walk" : "walk that succeeds");
        Program p(device);
        Multiply(p, 0x3);
        p.Op(12, Temp(1, 0x3), {TempSource(1, 0x54), InputSource(2)});
        p.Mov(Out(0), TempSource(1));
        p.Mov(Out(1), InputSource(0));
        p.End();
        for (uint32_t b = 23; b <= 31; ++b) p->GetILOptimizationOptions()->enables[b] = 1;
        ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
        ILInstructionList* old = p->GetCodeUnit(0, 0)->Instructions();
        if (failing) {
            // A select without its compare kind is not well formed: the walk
            // fails at the end, after moving the records before it.
            ILInstruction* bad = nullptr;
            ASSERT_EQ(old->NewInstruction(&bad), kStatusOk);
            bad->SetToken(4);
        }
        std::vector<ILInstruction*> before(old->Count());
        for (uint32_t i = 0; i < old->Count(); ++i) ASSERT_TRUE(old->At(i, &before[i])) << i;
        const uint64_t hash = old->Hash();

        ILInstructionList* fresh = nullptr;
        ASSERT_EQ(ILInstructionList::Create(&fresh), kStatusOk);
        // Released however the checks below end.
        std::unique_ptr<ILInstructionList*, void (*)(ILInstructionList**)> release(
            &fresh, ILInstructionList::Release);
        const CompilerStatus status = FoldPeepholePatternsInList(old, fresh, p.p, 2);
        if (!failing) {
            ASSERT_EQ(status, kStatusOk);
            // The multiply and add fold into a new multiply-add; the moves
            // are the old records, whose old slots are empty.
            EXPECT_EQ(Opcodes(fresh), (Ops{35, 1, 1}));
            ASSERT_EQ(before.size(), 4u);
            for (uint32_t i = 1; i < 3 && i < fresh->Count(); ++i) {
                ILInstruction* in = nullptr;
                ASSERT_TRUE(fresh->At(i, &in)) << i;
                EXPECT_EQ(in, before[i + 1]) << i;
                EXPECT_FALSE(old->At(i + 1, &in)) << i;
            }
            ILInstruction* folded = nullptr;
            ASSERT_TRUE(fresh->At(0, &folded));
            EXPECT_NE(folded, before[0]);
            EXPECT_NE(folded, before[1]);
        } else {
            EXPECT_EQ(status, kStatusFailed);
            ASSERT_EQ(old->Count(), before.size());
            for (uint32_t i = 0; i < old->Count(); ++i) {
                ILInstruction* in = nullptr;
                ASSERT_TRUE(old->At(i, &in)) << i;
                EXPECT_EQ(in, before[i]) << i;
            }
            EXPECT_EQ(old->Hash(), hash);
            // The new list keeps none of them (releasing both frees each once).
            for (uint32_t i = 0; i < fresh->slots.count; ++i)
                for (ILInstruction* in : before) EXPECT_NE(fresh->slots.data[i], in) << i;
        }
    }
}

TEST(PeepholeCompare, ImmediateComparisons) {
    Instruction in(216);
    in.Immediate(0, FloatBits(1.0f)).Immediate(1, FloatBits(0.0f));
    EXPECT_TRUE(CompareImmediateSources(in.Record(), 0, 1, 1));
    EXPECT_FALSE(CompareImmediateSources(in.Record(), 0, 1, 4));
    EXPECT_FALSE(CompareImmediateSources(in.Record(), 0, 1, 7));
    // Four literals against one: every one must hold.
    in.Record().SetSource(0, ILWithIndex(in.Record().GetSource(0), 4));
    in.Record().SetSourceLiteral(0, 3, FloatBits(-1.0f));
    EXPECT_FALSE(CompareImmediateSources(in.Record(), 0, 1, 1));
    EXPECT_TRUE(CompareSigned32(0xFFFFFFFFu, 0, 4));
    EXPECT_FALSE(CompareUnsigned32(0xFFFFFFFFu, 0, 4));
    EXPECT_TRUE(CompareFloat32(FloatBits(-0.0f), FloatBits(0.0f), 5));
}

}  // namespace
