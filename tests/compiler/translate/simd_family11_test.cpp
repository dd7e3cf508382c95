// The family-11 SIMD translator level: the precise single-precision division
// and square root, the double-precision macros, target branches and labels
// and the program mode set-up (register numbers as in simd_fixture.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_kind16_double.h"
#include "tests/compiler/translate/simd_fixture.h"

using namespace simd_test;

namespace {

ILOperand Negated(ILOperand x) {
    return ILWithBit(x, kILSrcNegate, true);
}
ILOperand Absolute(ILOperand x) {
    return ILWithBit(x, kILSrcAbsolute, true);
}

struct Family11 : Simd {
    // The translation of one instruction on a fresh stream.
    CompilerStatus Run(uint32_t index) {
        Clear();
        return Translate(index);
    }
    size_t CountOf(uint32_t opcode) {
        const std::vector<uint32_t> ops = Opcodes(stream);
        return static_cast<size_t>(std::count(ops.begin(), ops.end(), opcode));
    }
    // The dump lines that contain text.
    std::vector<std::string> LinesWith(const std::string& text) {
        std::vector<std::string> out;
        const std::string all = Dump();
        size_t at = 0;
        while (at < all.size()) {
            const size_t end = all.find('\n', at);
            const std::string line = all.substr(at, end - at);
            if (line.find(text) != std::string::npos) out.push_back(line);
            at = end == std::string::npos ? all.size() : end + 1;
        }
        return out;
    }
    IRInstruction* First(uint32_t opcode) {
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
            if (n->instruction->opcode == opcode) return n->instruction;
        return nullptr;
    }
};

// ---- Single precision ----

// One component at SIMD8: the approximation sets the flag the block tests;
// the designators tie each step to the results it reads.
TEST_F(Family11, PreciseDivisionGolden) {
    Create(11, 8, 1);
    const uint32_t n = Add(57, {Dst(1, 4, 0x1)}, {Src(1, 0), Src(1, 1)});
    ASSERT_EQ(Run(n), kStatusOk);
    EXPECT_EQ(Dump(),
              "k0 op116 w8 g0 all dst=r2000\n"
              "k0 op81 w8 g0\n"
              "k16 op708 w8 g0 dst=r516;r460 src=r500,r504\n"
              "k3 op51 w8 g0 f=0x01 src=#0x000003e9,#0x000003e8;r460\n"
              "k16 op306 w8 g0 dst=r2003 src=#0x00000000\n"
              "k16 op306 w8 g0 dst=r2015 src=#0x3f800000\n"
              "k16 op705 w8 g0 dst=r2027 src=r2003,r500,r516\n"
              "k16 op705 w8 g0 dst=r2039 src=r2015,-r504,r516\n"
              "k16 op705 w8 g0 dst=r2051 src=r516,r2039,r516\n"
              "k16 op705 w8 g0 dst=r2063 src=r500,-r504,r2027\n"
              "k16 op705 w8 g0 dst=r2027 src=r2027,r2063,r2051\n"
              "k16 op705 w8 g0 dst=r2075 src=r500,-r504,r2027\n"
              "k0 op117 w8 g0 all src=r2000\n"
              "k16 op705 w8 g0 dst=r516 src=r2027,r2075,r2051\n"
              "k3 op52 w8 g0 src=#0x000003ea\n"
              "k32 op0 w0 g0 src=#0x000003e9\n"
              "k0 op117 w8 g0 all src=r2000\n"
              "k32 op0 w0 g0 src=#0x000003ea\n"
              "k32 op0 w0 g0 src=#0x000003e8\n"
              "k3 op53 w8 g0 src=#0x000003eb\n"
              "k32 op0 w0 g0 src=#0x000003eb\n");
    // Destination, then sources 0-2; 8 names none.
    const uint32_t designators[] = {0x00080801, 0x00080802, 0x00020003, 0x01080804,
                                    0x03040105, 0x05080806, 0x03060508};
    uint32_t k = 0;
    for (IRInstructionListNode* i = stream.Begin(); i != stream.End(); i = i->next) {
        if (i->instruction->opcode != 705) continue;
        auto* step = dynamic_cast<Kind16Instruction11*>(i->instruction);
        ASSERT_NE(step, nullptr);
        ASSERT_LT(k, 7u);
        EXPECT_EQ(step->accumulatorSelects, designators[k]) << "step " << k;
        ++k;
    }
    EXPECT_EQ(k, 7u);
}

TEST_F(Family11, PreciseSquareRootAppliesTheSourceModifiersToTheSource) {
    Create(11, 8, 1);
    const uint32_t n = Add(58, {Dst(1, 4, 0x2)}, {Negated(Src(1, 0, 0x00))});
    ASSERT_EQ(Run(n), kStatusOk);
    // sqrt(-x): a negated copy of x feeds the approximation and the steps.
    IRInstruction* copy = First(306);
    IRInstruction* root = First(709);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(copy->Source(0).value, 500u);
    EXPECT_TRUE(copy->Source(0).IsNegated());
    EXPECT_EQ(root->Source(0).value, copy->Destination(0).value);
    EXPECT_FALSE(root->Source(0).IsNegated());
    EXPECT_EQ(LinesWith("-r500").size(), 1u) << Dump();
    // The result is not negated afterwards.
    EXPECT_EQ(LinesWith("src=-r517").size(), 0u) << Dump();
    EXPECT_EQ(CountOf(705), 7u);
    const uint32_t designators[] = {0x00080801, 0x00080802, 0x01020803, 0x01030104,
                                    0x02030205, 0x05050806, 0x06040508};
    uint32_t k = 0;
    for (IRInstructionListNode* i = stream.Begin(); i != stream.End(); i = i->next)
        if (i->instruction->opcode == 705 && k < 7) {
            EXPECT_EQ(static_cast<Kind16Instruction11*>(i->instruction)->accumulatorSelects,
                      designators[k++]);
        }
}

TEST_F(Family11, PreciseSequencePassesAndModifiers) {
    struct Case {
        const char* name;
        uint32_t il;
        uint32_t width, halves, registers;
        ILOperand destination, s0, s1;
        size_t passes;
        size_t absoluteMoves;  // |x| copies
        bool finalMove;        // the negate or saturate move of the result
    };
    const ILOperand d1 = Dst(1, 4, 0x1), d4 = Dst(1, 4, 0xF), a = Src(1, 0), b = Src(1, 1);
    const Case cases[] = {
        {"one component", 57, 8, 1, 1, d1, a, b, 1, 0, false},
        {"xyzw at SIMD16 in two groups", 57, 16, 1, 2, d4, a, b, 8, 0, false},
        {"xyzw over two halves", 57, 8, 2, 1, d4, a, b, 8, 0, false},
        {"divisor absolute", 57, 8, 1, 1, d4, a, Absolute(b), 4, 4, false},
        {"dividend absolute", 57, 8, 1, 1, d1, Absolute(a), b, 1, 1, false},
        {"both negated", 57, 8, 1, 1, d1, Negated(a), Negated(b), 1, 0, false},
        {"dividend negated", 57, 8, 1, 1, d1, Negated(a), b, 1, 0, true},
        {"saturated", 57, 8, 1, 1, ILWithBit(d1, kILDstSaturate, true), a, b, 1, 0, true},
        {"square root absolute", 58, 8, 1, 1, d1, Absolute(a), 0, 1, 1, false},
        {"square root xy", 58, 8, 1, 1, Dst(1, 4, 0x3), a, 0, 2, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Create(11, k.width, k.halves, k.registers);
        const uint32_t n =
            k.il == 57 ? Add(57, {k.destination}, {k.s0, k.s1}) : Add(58, {k.destination}, {k.s0});
        ASSERT_EQ(Run(n), kStatusOk);
        const uint32_t approximation = k.il == 57 ? 708 : 709;
        EXPECT_EQ(CountOf(approximation), k.passes);
        EXPECT_EQ(CountOf(705), 7 * k.passes);
        EXPECT_EQ(CountOf(81), k.passes);
        EXPECT_EQ(CountOf(51), k.passes);
        EXPECT_EQ(CountOf(52), k.passes);
        EXPECT_EQ(CountOf(53), k.passes);
        // One save; per pass one restore before the last step and one in
        // the else branch.
        EXPECT_EQ(CountOf(116), 1u);
        EXPECT_EQ(CountOf(117), 2 * k.passes);
        EXPECT_EQ(LinesWith("src=|").size(), k.absoluteMoves) << Dump();
        // Two constants per pass, the modifier copies and the final moves.
        EXPECT_EQ(CountOf(306), 2 * k.passes + k.absoluteMoves + (k.finalMove ? k.passes : 0));
        // Every 708 or 709 writes the flag its block tests.
        for (IRInstructionListNode* i = stream.Begin(); i != stream.End(); i = i->next) {
            if (i->instruction->opcode != approximation) continue;
            IRInstructionListNode* block = i->next;
            while (block != stream.End() && block->instruction->opcode != 51) block = block->next;
            ASSERT_NE(block, stream.End());
            ASSERT_NE(i->instruction->extraDestinationCount, 0u);
            EXPECT_EQ(i->instruction->ExtraDestination(0).value,
                      block->instruction->ExtraSource(0).value);
        }
    }
    // The saturated result moves onto itself with the saturate flag.
    Create(11, 8, 1);
    ASSERT_EQ(Run(Add(57, {ILWithBit(Dst(1, 4, 0x1), kILDstSaturate, true)},
                      {Negated(Src(1, 0)), Src(1, 1)})),
              kStatusOk);
    EXPECT_EQ(LinesWith("k16 op306 w8 g0 dst=r516:sat src=-r516").size(), 1u) << Dump();
}

TEST_F(Family11, PreciseDivSqrtOffLeavesTheInstructionUntranslated) {
    Create(11, 8, 1);
    translator->SetOption(TranslatorOption::kPreciseDivSqrtOff, true);
    for (uint32_t il : {57u, 58u}) {
        const uint32_t n = il == 57 ? Add(57, {Dst(1, 4)}, {Src(1, 0), Src(1, 1)})
                                    : Add(58, {Dst(1, 4)}, {Src(1, 0)});
        EXPECT_EQ(Run(n), kStatusFailed) << il;
        EXPECT_EQ(stream.Count(), 0u) << il;
    }
}

// ---- Double precision ----

TEST_F(Family11, DoubleDivisionMacroGolden) {
    Create(11, 8, 1);
    ASSERT_EQ(Run(Add(62, {Dst(1, 4, 0xF)}, {Src(1, 0), Src(1, 1)})), kStatusOk);
    EXPECT_EQ(Dump(),
              "k21 op602 w8 g0 dst=r2001<2> src=r500,r501\n"
              "k21 op602 w8 g0 dst=r2003<2> src=r502,r503\n"
              "k21 op602 w8 g0 dst=r2013<2> src=r504,r505\n"
              "k21 op602 w8 g0 dst=r2015<2> src=r506,r507\n"
              "k16 op604 w8 g0 dst=r2025<2> src=#0x00000000,#0x00000000\n"
              "k16 op604 w8 g0 dst=r2027<2> src=#0x00000000,#0x00000000\n"
              "k16 op604 w8 g0 dst=r2037<2> src=#0x00000000,#0x3ff00000\n"
              "k16 op604 w8 g0 dst=r2039<2> src=#0x00000000,#0x3ff00000\n"
              "k16 op706 w8 g0 dst=r2049<2>,r0<2>,r0<2>,r0<2>,r0<2>,r0<2>,r0<2>;r2000 "
              "src=r2001<2>,r2013<2>,r2025<2>,r2037<2>\n"
              "k16 op706 w8 g0 dst=r2051<2>,r0<2>,r0<2>,r0<2>,r0<2>,r0<2>,r0<2>;r2000 "
              "src=r2003<2>,r2015<2>,r2027<2>,r2039<2>\n"
              "k22 op603 w8 g0 dst=r516,r517 src=r2049<2>\n"
              "k22 op603 w8 g0 dst=r518,r519 src=r2051<2>\n");
    auto* macro = static_cast<Kind16AltInstruction9*>(First(706));
    ASSERT_NE(macro, nullptr);
    EXPECT_EQ(macro->parameterByte, 0u);
}

TEST_F(Family11, DoubleMacroShapes) {
    struct Case {
        const char* name;
        uint32_t il;
        ILOperand destination, s0, s1;
        size_t macros;       // 706 or 707, one per written pair
        size_t packedMoves;  // 577 moves (modifiers on sources or the result)
        const char* move;    // the 577 line expected, or null
        bool copiesXY;       // the zw copy of the replicated pair
        uint8_t kind;
    };
    const ILOperand d4 = Dst(1, 4, 0xF), a = Src(1, 0), b = Src(1, 1);
    const Case cases[] = {
        {"xyzw", 62, d4, a, b, 2, 0, nullptr, false, 0},
        {"replicated xyxy", 62, d4, Src(1, 0, 0x44), Src(1, 1, 0x44), 1, 0, nullptr, true, 0},
        {"replicated zwzw", 62, d4, Src(1, 0, 0xEE), Src(1, 1, 0xEE), 1, 0, nullptr, true, 0},
        {"swizzles differ", 62, d4, Src(1, 0, 0x44), Src(1, 1, 0xEE), 2, 0, nullptr, false, 0},
        {"one pair", 62, Dst(1, 4, 0xC), a, b, 1, 0, nullptr, false, 0},
        {"divisor absolute", 62, Dst(1, 4, 0x3), a, Absolute(b), 1, 1, "src=|", false, 0},
        {"both negated", 62, Dst(1, 4, 0x3), Negated(a), Negated(b), 1, 0, nullptr, false, 0},
        {"reciprocal negated", 63, Dst(1, 4, 0x3), Negated(b), 0, 1, 1, "src=-", false, 1},
        {"square root negated", 68, Dst(1, 4, 0x3), Negated(a), 0, 1, 1, "src=-", false, 2},
        {"square root saturated", 68, ILWithBit(Dst(1, 4, 0x3), kILDstSaturate, true), a, 0, 1, 1,
         ":sat", false, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Create(11, 8, 1);
        const uint32_t n = k.il == 62 ? Add(62, {k.destination}, {k.s0, k.s1})
                                      : Add(k.il, {k.destination}, {k.s0});
        ASSERT_EQ(Run(n), kStatusOk);
        const uint32_t macro = k.il == 68 ? 707 : 706;
        EXPECT_EQ(CountOf(macro), k.macros) << Dump();
        EXPECT_EQ(CountOf(577), k.packedMoves) << Dump();
        if (k.move != nullptr) {
            EXPECT_EQ(LinesWith(k.move).size(), 1u) << Dump();
        }
        EXPECT_EQ(CountOf(18), k.copiesXY ? 2u : 0u) << Dump();
        auto* m = static_cast<Kind16AltInstruction9*>(First(macro));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->parameterByte, k.kind);
    }
}

// The square root's negation goes to its source (sqrt(-x)); the
// reciprocal's to its result.
TEST_F(Family11, DoubleModifiersActWhereTheyBelong) {
    for (uint32_t il : {63u, 68u}) {
        SCOPED_TRACE(il);
        Create(11, 8, 1);
        ASSERT_EQ(Run(Add(il, {Dst(1, 4, 0x3)}, {Negated(Src(1, 0))})), kStatusOk);
        IRInstructionListNode* move = stream.Begin();
        while (move != stream.End() && move->instruction->opcode != 577) move = move->next;
        ASSERT_NE(move, stream.End());
        bool beforeMacro = false;
        for (IRInstructionListNode* i = move; i != stream.End(); i = i->next)
            if (i->instruction->opcode == 706 || i->instruction->opcode == 707) beforeMacro = true;
        EXPECT_EQ(beforeMacro, il == 68) << Dump();
    }
}

TEST_F(Family11, LegacyDoubleDivideKeepsTheFamily9Sequence) {
    Create(11, 8, 1);
    translator->SetOption(TranslatorOption::kLegacyDoubleDivide, true);
    for (uint32_t il : {62u, 63u}) {
        const uint32_t n = il == 62 ? Add(62, {Dst(1, 4, 0x3)}, {Src(1, 0), Src(1, 1)})
                                    : Add(63, {Dst(1, 4, 0x3)}, {Src(1, 0)});
        ASSERT_EQ(Run(n), kStatusOk) << il;
        EXPECT_EQ(CountOf(706), 0u) << il;
        EXPECT_NE(CountOf(581), 0u) << il;
    }
    // IL 68 has no older form.
    ASSERT_EQ(Run(Add(68, {Dst(1, 4, 0x3)}, {Src(1, 0)})), kStatusOk);
    EXPECT_EQ(CountOf(707), 1u);
}

// ---- Targets ----

TEST_F(Family11, TargetBranches) {
    layout.names.headerRegister = 7;
    struct Case {
        const char* name;
        uint32_t token;
        ILOperand source;
        bool flagged;
        uint32_t width, halves;
        const char* golden;
    };
    const Case cases[] = {
        {"taken where zero", 230 | (1u << 12), Src(1, 0), false, 8, 1,
         "k17 op324 w8 g0 dst=r2000 src=r500,#0x00000000\n"
         "k3 op63 w8 g0 src=#0x000003e8,#0x00001b5d;r2000\n"
         "k32 op0 w0 g0 src=#0x000003e8\n"},
        {"taken where not zero", 231 | (2u << 12), Src(1, 0), false, 8, 1,
         "k17 op324 w8 g0 dst=r2003 src=r500,#0x00000000\n"
         "k3 op63 w8 g0 src=#0x000003e9,#0x00001b5d;r2003\n"
         "k32 op0 w0 g0 src=#0x000003e9\n"},
        {"negated source", 230 | (1u << 12), Negated(Src(1, 0)), false, 8, 1,
         "k17 op324 w8 g0 dst=r2006 src=-r500,#0x00000000\n"
         "k3 op63 w8 g0 src=#0x000003ea,#0x00001b5d;r2006\n"
         "k32 op0 w0 g0 src=#0x000003ea\n"},
        {"unconditional", 230, 0, false, 8, 1,
         "k17 op325 w8 g0 dst=r2009 src=r7,r7\n"
         "k3 op63 w8 g0 src=#0x000003eb,#0x00001b5d;r2009\n"
         "k32 op0 w0 g0 src=#0x000003eb\n"},
        {"unconditional 231", 231, 0, false, 8, 1,
         "k17 op325 w8 g0 dst=r2012 src=r7,r7\n"
         "k3 op63 w8 g0 src=#0x000003ec,#0x00001b5d;r2012\n"
         "k32 op0 w0 g0 src=#0x000003ec\n"},
        {"unconditional flagged", 230, 0, true, 8, 1,
         "k3 op64 w8 g0 src=#0x000003ed,#0x00001b5d\n"
         "k32 op0 w0 g0 src=#0x000003ed\n"
         "k32 op0 w0 g0 src=#0x00001f46\n"
         "k3 op65 w8 g0 src=#0x000003ef\n"
         "k32 op0 w0 g0 src=#0x000003ef\n"},
        {"32 channels", 230 | (2u << 12), Src(1, 0), false, 16, 2,
         "k17 op324 w16 g0 dst=r2015 src=r500,#0x00000000\n"
         "k17 op324 w16 g2 dst=r2016 src=r501,#0x00000000\n"
         "k1 op48 w16 g0 dst=r2023<2>;r2021<2> src=;r2015,r2016\n"
         "k3 op63 w32 g0 src=#0x000003f0,#0x00001b5d;r2021<2>\n"
         "k32 op0 w0 g0 src=#0x000003f0\n"},
        {"unconditional at 32 channels", 230, 0, false, 16, 2,
         "k17 op325 w16 g0 dst=r2025 src=r7,r7\n"
         "k17 op325 w16 g2 dst=r2026 src=r7,r7\n"
         "k1 op48 w16 g0 dst=r2033<2>;r2031<2> src=;r2025,r2026\n"
         "k3 op63 w32 g0 src=#0x000003f1,#0x00001b5d;r2031<2>\n"
         "k32 op0 w0 g0 src=#0x000003f1\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Create(11, k.width, k.halves);
        owner.flaggedTargets = k.flagged ? 1u << 5 : 0;
        const uint32_t n =
            Add(k.token, {}, {k.source}, [](ILInstruction& i) { i.SetTrailerWord(5); });
        ASSERT_EQ(Run(n), kStatusOk);
        EXPECT_EQ(Dump(), k.golden);
        // Equal to zero (or the header to itself) is code 2, not equal 5.
        IRInstruction* compare = First(324) != nullptr ? First(324) : First(325);
        if (compare != nullptr) {
            EXPECT_EQ(static_cast<Kind17Instruction*>(compare)->GetCondition(),
                      ((k.token >> 12) & 3) == 2 ? 5u : 2u);
        }
    }
}

TEST_F(Family11, TargetConditionThreeFailsWithNothingEmitted) {
    Create(11, 8, 1);
    const uint32_t n =
        Add(230 | (3u << 12), {}, {Src(1, 0)}, [](ILInstruction& i) { i.SetTrailerWord(5); });
    EXPECT_FALSE(StatusSucceeded(Run(n)));
    EXPECT_EQ(stream.Count(), 0u);
}

TEST_F(Family11, TargetLabel) {
    Create(11, 8, 1);
    ASSERT_EQ(Run(Add(232, {}, {}, [](ILInstruction& i) { i.SetTrailerWord(9); })), kStatusOk);
    // The target's label (7000 + 9), a join to a fresh label, that label.
    EXPECT_EQ(Dump(),
              "k32 op0 w0 g0 src=#0x00001b61\n"
              "k3 op65 w8 g0 src=#0x000003e8\n"
              "k32 op0 w0 g0 src=#0x000003e8\n");
}

// ---- Program mode set-up ----

TEST_F(Family11, ProgramModeSetup) {
    program = new BackEndProgram(nullptr, 2, 0);
    ASSERT_EQ(program->Initialize(), kStatusOk);
    owner.program = program;
    struct Case {
        uint32_t family;
        uint32_t words[3];
        const char* golden;
    };
    const Case cases[] = {
        {11, {1, 0, 0}, ""},
        {11, {0, 1, 0}, "k0 op83 w8 g0 all src=#0x00000002\n"},
        {11, {1, 0, 1}, "k0 op83 w8 g0 all src=#0x00000005\n"},
        {11, {2, 2, 2}, "k0 op84 w8 g0 all src=#0x00000007\n"},
        {11, {1, 2, 0}, "k0 op84 w8 g0 all src=#0x00000002\n"},
        // Family 12 counts the first word on its own as well.
        {12, {1, 0, 0}, "k0 op83 w8 g0 all src=#0x00000001\n"},
    };
    for (const Case& k : cases) {
        Create(k.family, 8, 1);
        Clear();
        for (uint32_t w = 0; w < 3; ++w) program->GetRegisterFileSet()->modeWords[w] = k.words[w];
        EXPECT_EQ(translator->EmitProgramEntryOpInContext(program, &stream), kStatusOk);
        EXPECT_EQ(Dump(), k.golden) << k.family << ": " << k.words[0] << k.words[1] << k.words[2];
    }
    owner.program = nullptr;
}

}  // namespace

// ---- Sample information and sample position ----

namespace {

// What each destination component of temporary 2 (r508 + c) was written
// with last: the opcode and its first source, or 0 when not written.
struct Written {
    uint32_t opcode = 0, source = 0;
    bool operator==(const Written& o) const { return opcode == o.opcode && source == o.source; }
};

}  // namespace

TEST_F(Family11, SampleInfoGolden) {
    layout.names.headerRegister = 7;
    Create(11, 8, 1);
    // IL 283 .xyzw with the identity swizzle: x takes the reply's x, the
    // components selecting y, z and w are cleared.
    ASSERT_EQ(Run(Add(283, {Dst(1, 2)}, {Src(5, 3)})), kStatusOk);
    EXPECT_EQ(Dump(),
              "k18 op417 w8 g0 dst=r2000<4>,r0 src=r7\n"
              "k2 op49 w8 g0 dst=r2012,r2013,r2014,r2015 src=r2000<4>\n"
              "k0 op18 w8 g0 dst=r508 src=r2012\n"
              "k16 op300 w8 g0 dst=r509 src=#0x00000000\n"
              "k16 op300 w8 g0 dst=r510 src=#0x00000000\n"
              "k16 op300 w8 g0 dst=r511 src=#0x00000000\n");
    EXPECT_EQ(First(417)->GetSurfaceIndex(), 3u);
}

// The resource decides the message: a fixed resource is the message's
// surface, the program's own surface takes IR 418, a relative resource
// travels as the message's index source before the header.
TEST_F(Family11, SampleInfoMessageForms) {
    struct Case {
        const char* name;
        uint32_t il;
        ILOperand resource;
        bool relative;
        uint32_t halves;
        uint32_t opcode, surface;
        std::vector<uint32_t> sources;  // of the first message
        size_t messages;
    };
    const ILOperand sample = Src(1, 4);
    const Case cases[] = {
        {"fixed 282", 282, Src(5, 3), false, 1, 417, 3, {7}, 1},
        {"fixed 284", 284, Src(5, 6), false, 1, 417, 6, {7}, 1},
        {"own surface 283", 283, Src(12, 0), false, 1, 418, 0, {7}, 1},
        {"own surface 284", 284, Src(12, 0), false, 1, 418, 0, {7}, 1},
        {"relative 282",
         282,
         ILWithBit(Src(5, 0), kILSrcRelative, true),
         true,
         1,
         417,
         0,
         {100, 7},
         1},
        {"two halves 283", 283, Src(5, 3), false, 2, 417, 3, {7}, 2},
        {"two halves 284", 284, Src(5, 3), false, 2, 417, 3, {7}, 2},
    };
    layout.names.headerRegister = 7;
    for (const Case& k : cases) {
        Create(11, 8, k.halves);
        const uint32_t n = k.il == 284 ? Add(k.il, {Dst(1, 2)}, {k.resource, sample})
                                       : Add(k.il, {Dst(1, 2)}, {k.resource});
        if (k.relative) {
            At(n)->SetSourceRelativeIndex(0, Src(1, 5));
            At(n)->SetExtraWord(4);
        }
        ASSERT_EQ(Run(n), kStatusOk) << k.name << "\n" << Dump();
        EXPECT_EQ(CountOf(k.opcode), k.messages) << k.name;
        EXPECT_EQ(CountOf(k.opcode == 417 ? 418 : 417), 0u) << k.name;
        IRInstruction* m = First(k.opcode);
        ASSERT_NE(m, nullptr) << k.name;
        EXPECT_EQ(m->GetSurfaceIndex(), k.surface) << k.name;
        std::vector<uint32_t> sources;
        for (uint32_t s = 0; s < m->sourceCount; ++s) sources.push_back(m->Source(s).value);
        EXPECT_EQ(sources, k.sources) << k.name << "\n" << Dump();
        // The reply lands in a four-component scratch value, one half.
        EXPECT_EQ(m->Destination(0).registerCount, 4u) << k.name;
    }
}

// Each written component takes what its source-0 selector asks for: x the
// answer (IL 282 converted by IR 258, IL 283 moved by IR 306, which the
// move helper emits as the plain move IR 18, IL 284 the scaled x position),
// y the scaled y position for IL 284 and 0 for the queries, z and w always
// 0.
TEST_F(Family11, SampleInfoComponentClasses) {
    enum What { kNone, kZero, kAnswer, kX, kY };
    struct Case {
        uint32_t il;
        uint8_t swizzle, mask;
        What expected[4];
    };
    const Case cases[] = {
        {282, 0x00, 0xF, {kAnswer, kAnswer, kAnswer, kAnswer}},
        {283, 0x00, 0xF, {kAnswer, kAnswer, kAnswer, kAnswer}},
        {283, 0xE4, 0xA, {kNone, kZero, kNone, kZero}},
        {282, 0xC6, 0x5, {kZero, kNone, kAnswer, kNone}},  // .zyxw on x and z
        {284, 0xE4, 0xF, {kX, kY, kZero, kZero}},
        {284, 0x54, 0xF, {kX, kY, kY, kY}},           // .xyyy
        {284, 0x1B, 0x9, {kZero, kNone, kNone, kX}},  // .wzyx on x and w
    };
    layout.names.headerRegister = 7;
    for (const Case& k : cases) {
        Create(11, 8, 1);
        const ILOperand resource = Src(5, 3, k.swizzle);
        const uint32_t n = k.il == 284 ? Add(k.il, {Dst(1, 2, k.mask)}, {resource, Src(1, 4)})
                                       : Add(k.il, {Dst(1, 2, k.mask)}, {resource});
        ASSERT_EQ(Run(n), kStatusOk) << k.il << "\n" << Dump();
        // The reply's x, and the two positions read from the tables.
        std::vector<uint32_t> positions;
        for (IRInstructionListNode* i = stream.Begin(); i != stream.End(); i = i->next)
            if (i->instruction->opcode == 110)
                positions.push_back(i->instruction->Destination(0).value);
        const uint32_t answer = First(49)->Destination(0).value;
        Written expected[4];
        for (uint32_t c = 0; c < 4; ++c) switch (k.expected[c]) {
                case kNone:
                    break;
                case kZero:
                    expected[c] = {300, 0};
                    break;
                case kAnswer:
                    expected[c] = {k.il == 282 ? 258u : 18u, answer};
                    break;
                case kX:
                case kY:
                    ASSERT_EQ(positions.size(), 2u);
                    expected[c] = {342, positions[k.expected[c] == kX ? 0 : 1]};
                    break;
            }
        Written got[4];
        for (IRInstructionListNode* i = stream.Begin(); i != stream.End(); i = i->next) {
            IRInstruction* x = i->instruction;
            if (x->destinationCount == 0) continue;
            const uint32_t d = x->Destination(0).value;
            if (d < 508 || d > 511) continue;
            const IROperand& s = x->Source(0);
            got[d - 508] = {x->opcode, s.IsImmediate() ? 0 : s.value};
        }
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_TRUE(got[c] == expected[c])
                << "IL " << k.il << " swizzle " << int(k.swizzle) << " component " << c << ": op"
                << got[c].opcode << " r" << got[c].source << "\n"
                << Dump();
    }
}

TEST_F(Family11, SamplePositionGolden) {
    layout.names.headerRegister = 7;
    Create(11, 8, 1);
    // The sample number is source 1 (r516 in place): U = min(x + n, w - 1),
    // 0 where n >= x, then one indirect read per table.
    ASSERT_EQ(Run(Add(284, {Dst(1, 2, 0x3)}, {Src(5, 3), Src(1, 4)})), kStatusOk);
    EXPECT_EQ(Dump(),
              "k0 op114 w8 g0 all dst=r2000<2>\n"
              "k0 op115 w8 g0 all dst=r2006<2>\n"
              "k18 op417 w8 g0 dst=r2012<4>,r0 src=r7\n"
              "k2 op49 w8 g0 dst=r2024,r2025,r2026,r2027 src=r2012<4>\n"
              "k16 op344 w8 g0 dst=r2036 src=r2024,r516\n"
              "k16 op344 w8 g0 dst=r2039 src=r2027,#0xffffffff\n"
              "k16 op353 w8 g0 dst=r2036 src=r2039,r2036\n"
              "k17 op325 w8 g0 dst=r2042 src=r516,r2024\n"
              "k16 op300 w8 g0 dst=r2036 src=#0x00000000;r2042\n"
              "k0 op110 w8 g0 dst=r2045 src=r2036,r2000<2>\n"
              "k0 op110 w8 g0 dst=r2046 src=r2036,r2006<2>\n"
              "k16 op263 w8 g0 dst=r2045 src=r2045\n"
              "k16 op263 w8 g0 dst=r2046 src=r2046\n"
              "k16 op342 w8 g0 dst=r508 src=r2045,#0x3d800000\n"
              "k16 op342 w8 g0 dst=r509 src=r2046,#0x3d800000\n");
    EXPECT_EQ(First(114)->flags & 0x20, 0x20);
    EXPECT_EQ(static_cast<Kind17Instruction*>(First(325))->GetCondition(), 3u);
    for (IRInstructionListNode* i = stream.Begin(); i != stream.End(); i = i->next) {
        if (i->instruction->opcode != 110) continue;
        auto* read = static_cast<Kind0Instruction*>(i->instruction);
        EXPECT_EQ(read->sizeCode, 2u);
        EXPECT_EQ(read->signExtend, 1u);
    }
}

// The kind-18 factory has no class for the next family: the message step
// fails with 4 and nothing follows it.
TEST_F(Family11, SampleInfoOnTheNextFamilyStopsAtTheMessage) {
    layout.names.headerRegister = 7;
    for (uint32_t il : {282u, 284u}) {
        Create(kNextCoreFamily, 8, 1);
        const uint32_t n = il == 284 ? Add(il, {Dst(1, 2)}, {Src(5, 3), Src(1, 4)})
                                     : Add(il, {Dst(1, 2)}, {Src(5, 3)});
        const CompilerStatus status = Run(n);
        EXPECT_EQ(status & 1u, 0u) << il;
        EXPECT_EQ(status & 4u, 4u) << il;
        EXPECT_EQ(CountOf(417), 0u) << il;
        EXPECT_EQ(CountOf(342) + CountOf(258) + CountOf(49), 0u) << il << "\n" << Dump();
    }
}

// ---- Fragment outputs in registers ----

struct Family11Outputs : Family11 {
    // Address registers from 600; output row k, component c at 1100 + 4 k +
    // c, the four components of a row one after another.
    void Prepare(uint32_t halves = 1, uint32_t registers = 1) {
        for (uint32_t e = 0; e < 24; ++e) layout.names.simd.address[e] = 600 + e;
        for (uint32_t e = 0; e < 4; ++e) layout.names.simd.indexBase[e] = 640 + e;
        for (uint32_t k = 0; k < 8; ++k)
            for (uint32_t c = 0; c < 4; ++c)
                for (uint32_t r = 0; r < 2; ++r)
                    outputs[r + registers * 8 * k + 2 * c] = 1100 + 4 * k + c;
        owner.indexedOutputs = 0x6;
        owner.outputQuery = 2;
        owner.indexedOutputRows = 0x6;
        owner.highestOutputRow = 2;
        Create(11, 8, halves, registers);
        Clear();
    }
    ILInstruction* Relative(ILOperand x, bool destination) {
        ILInstruction* i =
            destination ? At(Add(1, {x}, {Src(1, 0)})) : At(Add(1, {Dst(1, 0)}, {x}));
        if (destination)
            i->SetDestinationRelativeIndex(0, Src(1, 4, 0x55));
        else
            i->SetSourceRelativeIndex(0, Src(1, 4, 0x55));
        return i;
    }
    static constexpr uint8_t kZero = 0;
};

// A relative write: the address (index + row - lowest row) x 128 + 32 k,
// then IR 113 inside the range of rows 1 and 2.
TEST_F(Family11Outputs, RelativeWriteGolden) {
    Prepare();
    ILInstruction* il = Relative(ILWithBit(Dst(3, 2), kILDstRelative, true), true);
    ASSERT_EQ(translator->StoreDestinationComponent(&kZero, il, 0, 0, 2, &stream), kStatusOk);
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r600 src=r517\n"
              "k16 op344 w8 g0 dst=r600 src=r600,#0x00000001\n"
              "k16 op338 w8 g0 dst=r600 src=r600,#0x00000007\n"
              "k16 op345 w8 g0 dst=r600 src=r600,#0x00000040\n"
              "k1 op47 w8 g0 dst=r1104<8> src=r1104,r1105,r1106,r1107,r1108,r1109,r1110,r1111\n"
              "k0 op113 w8 g0 dst=r1104<8> src=r1104<8>,r600,r300\n"
              "k2 op49 w8 g0 dst=r1104,r1105,r1106,r1107,r1108,r1109,r1110,r1111 src=r1104<8>\n");
}

// The read of the same element: the channel offsets and the component's
// place added, then IR 110 over the range; a preload reads the element
// too.
TEST_F(Family11Outputs, RelativeReadGolden) {
    Prepare();
    ILInstruction* il = Relative(ILWithBit(Src(3, 2, 0xAA), kILSrcRelative, true), false);
    ASSERT_EQ(translator->LoadSourceComponent(&kZero, il, 0, 1, &stream), kStatusOk);
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r600 src=r517\n"
              "k16 op344 w8 g0 dst=r600 src=r600,#0x00000001\n"
              "k16 op338 w8 g0 dst=r600 src=r600,#0x00000007\n"
              "k16 op345 w8 g0 dst=r600 src=r600,r640\n"
              "k16 op345 w8 g0 dst=r600 src=r600,#0x00000040\n"
              "k1 op47 w8 g0 dst=r1104<8> src=r1104,r1105,r1106,r1107,r1108,r1109,r1110,r1111\n"
              "k0 op110 w8 g0 dst=r104 src=r600,r1104<8>\n"
              "k2 op49 w8 g0 dst=r1104,r1105,r1106,r1107,r1108,r1109,r1110,r1111 src=r1104<8>\n");
    Clear();
    ILInstruction* d = Relative(ILWithBit(Dst(3, 2), kILDstRelative, true), true);
    ASSERT_EQ(translator->LoadDestinationComponent(&kZero, d, 0, 3, &stream), kStatusOk);
    EXPECT_EQ(Opcodes(stream), (std::vector<uint32_t>{18, 344, 338, 345, 345, 47, 110, 49}));
    EXPECT_EQ(First(110)->Destination(0).value, 312u);
}

// Where the element is constant, or the output is not indexed, a move; the
// indexed range beyond eight rows, a wider layout or a compute program keep
// the memory path of the earlier families.
TEST_F(Family11Outputs, Routing) {
    struct Case {
        const char* name;
        uint32_t program, registers, query;
        uint32_t indexed;
        std::vector<uint32_t> opcodes;
    };
    const std::vector<uint32_t> move = {18}, memory = {26, 338, 13};
    const Case cases[] = {
        {"indexed output, constant element", 2, 1, 2, 0x6, move},
        {"plain output", 2, 1, 0, 0, move},
        {"range of eight rows", 2, 1, 8, 0x6, move},
        {"range of nine rows", 2, 1, 9, 0x6, memory},
        {"sixteen channels a half", 2, 2, 2, 0x6, {26, 338, 13}},
        {"compute program", 5, 1, 2, 0x6, {26, 338, 627, 13}},
    };
    for (const Case& k : cases) {
        programType = k.program;
        Prepare(1, k.registers);
        owner.outputQuery = k.query;
        owner.indexedOutputs = k.indexed;
        ILInstruction* il = At(Add(1, {Dst(3, 2)}, {Src(1, 0)}));
        ASSERT_EQ(translator->StoreDestinationComponent(&kZero, il, 0, 1, 1, &stream), kStatusOk)
            << k.name;
        EXPECT_EQ(Opcodes(stream), k.opcodes) << k.name << "\n" << Dump();
        if (k.opcodes == move) {
            EXPECT_EQ(Dump(), "k0 op18 w8 g0 dst=r1109 src=r304\n") << k.name;
            // Row 2, component z by the swizzle, into S(0, 3).
            Clear();
            ILInstruction* read = At(Add(1, {Dst(1, 0)}, {Src(3, 2, 0x80)}));
            ASSERT_EQ(translator->LoadSourceComponent(&kZero, read, 0, 3, &stream), kStatusOk);
            EXPECT_EQ(Dump(), "k0 op18 w8 g0 dst=r112 src=r1110\n") << k.name;
        }
    }
    programType = 2;
}

// An indexed output without a range of rows to address, or with rows whose
// registers do not follow one another, keeps the earlier families' memory
// path for every access, constant elements too; a write to an output
// component the layout left unassigned is refused with nothing emitted.
TEST_F(Family11Outputs, WithoutARangeOfRegistersOutputsStayInMemory) {
    const std::vector<uint32_t> relativeWrite = {26, 338, 18, 364, 13};
    for (const bool noRows : {false, true}) {
        Prepare();
        if (noRows)
            owner.indexedOutputRows = 0;
        else
            outputs[8 * 2 + 2] = 1300;  // row 2, z elsewhere
        ILInstruction* relative = Relative(ILWithBit(Dst(3, 2), kILDstRelative, true), true);
        ASSERT_EQ(translator->StoreDestinationComponent(&kZero, relative, 0, 0, 0, &stream),
                  kStatusOk);
        EXPECT_EQ(Opcodes(stream), relativeWrite) << Dump();
        Clear();
        ILInstruction* constant = At(Add(1, {Dst(3, 1)}, {Src(1, 0)}));
        ASSERT_EQ(translator->StoreDestinationComponent(&kZero, constant, 0, 0, 0, &stream),
                  kStatusOk);
        EXPECT_EQ(Opcodes(stream), (std::vector<uint32_t>{26, 338, 13})) << Dump();
    }
    Prepare();
    outputs[8 * 3] = kTranslatorUnassigned;  // row 3, x
    ILInstruction* unassigned = At(Add(1, {Dst(3, 3)}, {Src(1, 0)}));
    EXPECT_EQ(translator->StoreDestinationComponent(&kZero, unassigned, 0, 0, 0, &stream),
              kStatusFailed);
    EXPECT_EQ(stream.Count(), 0u) << Dump();
}
