// The Vec4 arithmetic and math lowerings: one IR instruction per table row
// for the one-, two- and three-source operations, the fraction fix-ups, the
// compare-and-select sequences, dot and cross products, normalize, the
// two-result operations and the math functions.
#include <gtest/gtest.h>

#include "compiler/ir/ir_compare_kinds.h"
#include "tests/compiler/translate/vec4_fixture.h"

namespace {

using namespace vec4_test;

constexpr uint32_t kPredicated = 1u << 15;

// The computing instruction of a lowering: the line between the source
// loads (one move per source) and the store.
std::string Middle(Fixture& f, uint32_t sources) {
    std::string out;
    uint32_t k = 0;
    for (IRInstructionListNode* n = f.stream.Begin(); n != f.stream.End(); n = n->next, ++k)
        if (k >= sources && n->next != f.stream.End()) out += DumpIRInstruction(*n->instruction);
    return out;
}

TEST_F(Fixture, OneInstructionPerTableRow) {
    Create();
    struct Row {
        uint32_t il;
        uint32_t sources;
        const char* golden;
    };
    const Row rows[] = {
        {2, 1, "k8 op131 w8 g0 dst=r200 src=r100"},
        {3, 1, "k8 op133 w8 g0 dst=r200 src=r100"},
        {88, 1, "k8 op131 w8 g0 dst=r200 src=-r100"},
        {144, 1, "k8 op120 w8 g0 dst=r200 src=r100"},
        {145, 1, "k8 op129 w8 g0 dst=r200 src=r100"},
        {150, 1, "k8 op121 w8 g0 dst=r200 src=r100"},
        {159, 1, "k8 op130 w8 g0 dst=r200 src=r100"},
        {210, 1, "k8 op148 w8 g0 dst=r200 src=r100"},
        {81, 1, "k8 op232 w8 g0 dst=r200 src=r100"},
        {98, 1, "k8 op233 w8 g0 dst=r200 src=r100"},
        {99, 1, "k8 op234 w8 g0 dst=r200 src=r100"},
        {100, 1, "k8 op235 w8 g0 dst=r200 src=r100"},
        {113, 1, "k8 op240 w8 g0 dst=r200 src=r100"},
        {114, 1, "k8 op241 w8 g0 dst=r200 src=r100"},
        {12, 2, "k8 op165 w8 g0 dst=r200 src=r100,r101"},
        {38, 2, "k8 op166 w8 g0 dst=r200 src=r100,r101"},
        {82, 2, "k8 op168 w8 g0 dst=r200 src=r100,r101"},
        {107, 2, "k8 op236 w8 g0 dst=r200 src=r100,r101"},
        {108, 2, "k8 op237 w8 g0 dst=r200 src=r100,r101"},
        {209, 2, "k8 op159 w8 g0 dst=r200 src=r100,r101"},
        {211, 2, "k8 op160 w8 g0 dst=r200 src=r100,r101"},
        {212, 2, "k8 op161 w8 g0 dst=r200 src=r100,r101"},
        {213, 2, "k8 op162 w8 g0 dst=r200 src=r100,r101"},
        {214, 2, "k8 op163 w8 g0 dst=r200 src=r100,r101"},
        {215, 2, "k8 op164 w8 g0 dst=r200 src=r100,r101"},
        {35, 3, "k8 op180 w8 g0 dst=r200 src=r100,r101,r102"},
        {84, 3, "k8 op181 w8 g0 dst=r200 src=r100,r101,r102"},
        {92, 3, "k8 op182 w8 g0 dst=r200 src=r100,r101,r102"},
        {109, 3, "k8 op238 w8 g0 dst=r200 src=r100,r101,r102"},
        {110, 3, "k8 op239 w8 g0 dst=r200 src=r100,r101,r102"},
        {27, 3, "k8 op206 w8 g0 dst=r200 src=r100,r101,r102"},
        {44, 1, "k8 op142 w8 g0 dst=r200 src=r100"},
        {45, 1, "k8 op141 w8 g0 dst=r200 src=r100"},
        {46, 1, "k8 op144 w8 g0 dst=r200 src=r100"},
        {47, 1, "k8 op143 w8 g0 dst=r200 src=r100"},
        {36, 2, "k8 op187 w8 g0 dst=r200 src=r100,r101"},
        {37, 2, "k8 op190 w8 g0 dst=r200 src=r100,r101"},
        {85, 2, "k8 op188 w8 g0 dst=r200 src=r100,r101"},
        {86, 2, "k8 op191 w8 g0 dst=r200 src=r100,r101"},
        {93, 2, "k8 op189 w8 g0 dst=r200 src=r100,r101"},
        {94, 2, "k8 op192 w8 g0 dst=r200 src=r100,r101"},
        {17, 1, "k8 op134 w8 g0 dst=r200 src=r100"},
        {24, 1, "k8 op135 w8 g0 dst=r200 src=r100"},
        {28, 1, "k8 op137 w8 g0 dst=r200 src=r100"},
        {43, 1, "k8 op138 w8 g0 dst=r200 src=r100"},
        {48, 1, "k8 op145 w8 g0 dst=r200 src=r100"},
        {50, 1, "k8 op146 w8 g0 dst=r200 src=r100"},
        {53, 1, "k8 op147 w8 g0 dst=r200 src=r100"},
        {42, 2, "k8 op167 w8 g0 dst=r200 src=r100,r101"},
        {19, 2, "k8 op247 w8 g0 dst=r200 src=r100,r101"},
        {21, 2, "k8 op170 w8 g0 dst=r200 src=r100,r101"},
        {22, 2, "k8 op171 w8 g0 dst=r200 src=r100,r101"},
        {23, 2, "k8 op172 w8 g0 dst=r200 src=r100,r101"},
        {20, 2, "k8 op169 w8 g0 dst=r200 src=r100,r101"},
    };
    for (const Row& r : rows) {
        Clear();
        Run(r.il, {TempDst(0)}, {Temp(0), Temp(1), Temp(2)});
        EXPECT_EQ(Middle(*this, r.sources), r.golden) << "IL " << r.il;
        EXPECT_EQ(DumpIRInstruction(*Nth(stream.Count() - 1)), "k0 op18 w8 g0 dst=r300 src=r200")
            << "IL " << r.il;
    }
}

TEST_F(Fixture, MoveFormsAndModifiers) {
    Create();
    EXPECT_EQ(Run(1, {TempDst(0)}, {Temp(1)}),
              "k0 op18 w8 g0 dst=r100 src=r301\n"
              "k0 op18 w8 g0 dst=r200 src=r100\n"
              "k0 op18 w8 g0 dst=r300 src=r200\n");
    // Any modifier, a partial mask or saturate needs IR 132.
    Run(1, {Dst(kILRegTemporary, 0, 0xF, true)}, {Src(kILRegTemporary, 1, 0x1B, true, true)});
    EXPECT_EQ(DumpIRInstruction(*Nth(1)), "k8 op132 w8 g0 dst=r200:sat src=-|r100.wzyx|");
    // IL 88 inverts the source's negate bit.
    Run(88, {TempDst(0)}, {Src(kILRegTemporary, 1, 0xE4, true)});
    EXPECT_EQ(DumpIRInstruction(*Nth(1)), "k8 op131 w8 g0 dst=r200 src=r100");
    // Control bits 0 and 1 come from token bits 14 and 22.
    Run(2 | 1u << 22, {TempDst(0)}, {Temp(1)});
    EXPECT_EQ(DumpIRInstruction(*Nth(1)), "k8 op131 w8 g0 f=0x02 dst=r200 src=r100");
}

TEST_F(Fixture, FractionWithTwoRowsAndBothFixups) {
    layout.names.operandSizeClass = 2;
    owner.SetOption(TranslatorOption::kFractionBelowOne, true);
    owner.SetOption(TranslatorOption::kFractionAbsolute, true);
    Create();
    Run(26, {TempDst(0, 0x3)}, {Temp(1)});
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r100 src=r301\n"
              "k0 op18 w8 g0 dst=r200 src=r300\n"
              "k1 op47 w8 g0 dst=r200<2> src=r200,r201\n"
              "k8 op136 w8 g0 dst=r200<2>.xy src=r100\n"
              "k2 op50 w8 g0 dst=r200,r201 src=r200<2>\n"
              "k9 op158 w8 g0 dst=r250 src=r200,#0x3f800000\n"
              "k8 op186 w8 g0 dst=r200.xy src=r200,#0x3f7fffff;r250\n"
              "k8 op132 w8 g0 dst=r200<2>.xy src=|r200<2>|\n"
              "k8 op132 w8 g0 dst=r201<2>.xy src=|r201<2>|\n"
              "k0 op18 w8 g0 dst=r300 src=r200\n");
}

TEST_F(Fixture, PredicatedFractionKeepsThePredicateForItsFixups) {
    owner.SetOption(TranslatorOption::kFractionBelowOne, true);
    owner.SetOption(TranslatorOption::kFractionAbsolute, true);
    Create();
    Run(26 | kPredicated, {TempDst(0)}, {Temp(1)},
        [](ILInstruction& r) { r.SetPredicate(Src(kILRegPredicate, 0, 0xAA)); });
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r100 src=r301\n"
              "k0 op18 w8 g0 dst=r200 src=r300\n"
              "k0 op19 w8 g0 dst=r250 src=;r281\n"
              "k8 op136 w8 g0 dst=r200 src=r100;r250.zzzz\n"
              "k9 op158 w8 g0 dst=r251 src=r200,#0x3f800000\n"
              "k8 op186 w8 g0 dst=r210 src=r200,#0x3f7fffff;r251\n"
              "k8 op132 w8 g0 dst=r200 src=r210;r250.zzzz\n"
              "k8 op132 w8 g0 dst=r200 src=|r200|;r250.zzzz\n"
              "k0 op18 w8 g0 dst=r300 src=r200\n");
}

TEST_F(Fixture, ComparesIntoRegistersAndPredicates) {
    Create();
    // Compare kind 3 into a temporary with write mask 5.
    Run(216 | 3u << 9, {TempDst(0, 0x5)}, {Temp(1), Temp(2)});
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r100 src=r301\n"
              "k0 op18 w8 g0 dst=r101 src=r302\n"
              "k0 op18 w8 g0 dst=r200 src=r300\n"
              "k9 op155 w8 g0 dst=r200.xz;r250 src=r100,r101\n"
              "k0 op18 w8 g0 dst=r300 src=r200\n");
    EXPECT_EQ(static_cast<Kind9Instruction*>(Nth(3))->GetRelation(), 3u);
    // Into a predicate register: the flag takes the mask; the store follows.
    Run(216 | 2u << 9, {Dst(kILRegPredicate, 0, 0x3)}, {Temp(1), Temp(2)});
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r100 src=r301\n"
              "k0 op18 w8 g0 dst=r101 src=r302\n"
              "k0 op19 w8 g0 dst=r250 src=;r281\n"
              "k9 op155 w8 g0 dst=r250.xy src=r100,r101\n"
              "k0 op19 w8 g0 dst=r281 src=;r250\n");
    // Predicated into a temporary: the compare writes W, a move under the
    // predicate copies it.
    Run(217 | 5u << 9 | kPredicated, {TempDst(0)}, {Temp(1), Temp(2)},
        [](ILInstruction& r) { r.SetPredicate(Src(kILRegPredicate, 0, 0x55)); });
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{18, 18, 18, 157, 19, 131, 18}));
    EXPECT_EQ(DumpIRInstruction(*Nth(5)), "k8 op131 w8 g0 dst=r200 src=r210;r250.yyyy");
}

TEST_F(Fixture, CompareSelectSequences) {
    Create();
    EXPECT_EQ(Run(4 | 2u << 9, {TempDst(0)}, {Temp(0), Temp(1), Temp(2), Temp(3)}),
              "k0 op18 w8 g0 dst=r100 src=r300\n"
              "k0 op18 w8 g0 dst=r101 src=r301\n"
              "k0 op18 w8 g0 dst=r102 src=r302\n"
              "k0 op18 w8 g0 dst=r103 src=r303\n"
              "k9 op155 w8 g0 dst=r250 src=r100,r101\n"
              "k8 op183 w8 g0 dst=r200 src=r102,r103;r250\n"
              "k0 op18 w8 g0 dst=r300 src=r200\n");
    // Zero-test select: bits 12-13 of 3 are refused, 1 inverts the select.
    Run(7 | 3u << 12, {TempDst(0)}, {Temp(0), Temp(1), Temp(2)}, nullptr, 2);
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{18, 18, 18}));
    Run(7 | 1u << 12, {TempDst(0)}, {Temp(0), Temp(1), Temp(2)});
    EXPECT_EQ(DumpIRInstruction(*Nth(3)), "k9 op157 w8 g0 dst=r250 src=r100,#0x00000000");
    EXPECT_EQ(Nth(4)->GetIndirectAddressComponent(), 1);
    // Clamp with saturate: both selects saturate, the compares do not.
    Run(16, {Dst(kILRegTemporary, 0, 0xF, true)}, {Temp(0), Temp(1), Temp(2)});
    EXPECT_EQ(Middle(*this, 3),
              "k9 op155 w8 g0 dst=r251 src=r100,r101"
              "k8 op183 w8 g0 dst=r200:sat src=r100,r101;r251"
              "k9 op155 w8 g0 dst=r251 src=r200,r102"
              "k8 op183 w8 g0 dst=r200:sat src=r200,r102;r251");
    // Sign under a predicate works in STG(1) and closes with a move.
    Run(49 | kPredicated, {TempDst(0)}, {Temp(0)},
        [](ILInstruction& r) { r.SetPredicate(Src(kILRegPredicate, 0)); });
    EXPECT_EQ(Middle(*this, 1),
              "k0 op18 w8 g0 dst=r200 src=r300"
              "k0 op19 w8 g0 dst=r250 src=;r281"
              "k8 op118 w8 g0 dst=r101 src=#0x00000000"
              "k9 op155 w8 g0 dst=r251 src=r100,#0x00000000"
              "k8 op118 w8 g0 dst=r101 src=#0x3f800000;r251"
              "k9 op155 w8 g0 dst=r251 src=r100,#0x00000000"
              "k8 op118 w8 g0 dst=r101 src=#0xbf800000;r251"
              "k8 op132 w8 g0 dst=r200 src=r101;r250");
    // A predicated maximum computes into STG(2) first.
    Run(36 | kPredicated, {TempDst(0)}, {Temp(0), Temp(1)},
        [](ILInstruction& r) { r.SetPredicate(Src(kILRegPredicate, 0)); });
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{18, 18, 18, 19, 187, 132, 18}));
    EXPECT_EQ(DumpIRInstruction(*Nth(4)), "k8 op187 w8 g0 dst=r102 src=r100,r101");
    // A predicated floor of x and y keeps the old value and carries the
    // predicate itself; it writes nothing but its result.
    Run(45 | kPredicated, {TempDst(0, 0x3)}, {Temp(0)},
        [](ILInstruction& r) { r.SetPredicate(Src(kILRegPredicate, 0)); });
    EXPECT_EQ(Middle(*this, 1),
              "k0 op18 w8 g0 dst=r200 src=r300"
              "k0 op19 w8 g0 dst=r250 src=;r281"
              "k8 op141 w8 g0 dst=r200.xy src=r100;r250");
}

TEST_F(Fixture, SelectComponentsLoadsOnlyWrittenSources) {
    Create();
    Run(8, {TempDst(0, 0x5)}, {Temp(0), Temp(1), Src(kILRegTemporary, 2, 0x1B, true), Temp(3)});
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r100 src=r300\n"
              "k0 op18 w8 g0 dst=r102 src=r302\n"
              "k0 op18 w8 g0 dst=r200 src=r300\n"
              "k8 op132 w8 g0 dst=r200.x src=r100\n"
              "k8 op132 w8 g0 dst=r200.z src=-r102.wzyx\n"
              "k0 op18 w8 g0 dst=r300 src=r200\n");
}

TEST_F(Fixture, CrossProductAndDotTwoAsThree) {
    Create();
    Run(18, {TempDst(0)}, {Temp(0), Temp(1)});
    EXPECT_EQ(Middle(*this, 2),
              "k8 op166 w8 g0 dst=r200.xyz src=r100.zxyw,-r101.yzxw"
              "k8 op180 w8 g0 dst=r200.xyz src=r100.yzxw,r101.zxyw,r200"
              "k8 op118 w8 g0 dst=r200.w src=#0x3f800000");
    Run(18, {TempDst(0, 0x7)}, {Temp(0), Temp(1)});
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{18, 18, 18, 166, 180, 18}));
    owner.SetOption(TranslatorOption::kDotTwoAsDotThree, true);
    Create();
    Run(20, {TempDst(0)}, {Temp(0, 0x4E), Temp(1, 0xAA)});
    EXPECT_EQ(Middle(*this, 2),
              "k8 op118 w8 g0 dst=r100.x src=#0x00000000"
              "k8 op118 w8 g0 dst=r101.w src=#0x00000000"
              "k8 op170 w8 g0 dst=r200 src=r100.zwxy,r101.zzwz");
}

TEST_F(Fixture, NormalizeWithOneAndTwoRows) {
    Create();
    Run(41, {TempDst(0)}, {Temp(0)});
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{18, 171, 145, 166, 18}));
    layout.names.operandSizeClass = 2;
    Create();
    Run(41, {TempDst(0)}, {Temp(0)});
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r100 src=r300\n"
              "k8 op171 w8 g0 dst=r210 src=r100,r100\n"
              "k31 op1034 w0 g0 dst=r211\n"
              "k1 op47 w8 g0 dst=r210<2> src=r210,r211\n"
              "k8 op145 w8 g0 dst=r210<2>.x src=r210\n"
              "k2 op50 w8 g0 dst=r210,r211 src=r210<2>\n"
              "k8 op166 w8 g0 dst=r200 src=r100,r210.xxxx\n"
              "k0 op18 w8 g0 dst=r300 src=r200\n");
}

TEST_F(Fixture, TwoResultMasksByFamily) {
    // Family 9, two temporaries written in x and y: both loaded, IR 173
    // with channel byte 15, destination 1 stored first with mask 15.
    Create(9);
    Run(87, {TempDst(0, 0x1), TempDst(1, 0x2)}, {Temp(2), Temp(3)});
    EXPECT_EQ(Middle(*this, 2),
              "k0 op18 w8 g0 dst=r200 src=r300"
              "k0 op18 w8 g0 dst=r210 src=r301"
              "k8 op173 w8 g0 dst=r200,r210.y src=r100,r101"
              "k0 op18 w8 g0 dst=r301 src=r210");
    EXPECT_EQ(DumpIRInstruction(*Nth(stream.Count() - 1)), "k8 op132 w8 g0 dst=r300.x src=r200");
    // Family 12, one register for both: loaded once, stored once with xy.
    Create(12);
    Run(87, {TempDst(0, 0x1), TempDst(0, 0x2)}, {Temp(2), Temp(3)});
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{18, 18, 18, 173, 132}));
    EXPECT_EQ(DumpIRInstruction(*Nth(4)), "k8 op132 w8 g0 dst=r300.xy src=r200");
    // IL 97 without a second result subtracts: its operand 1 is negated.
    Create(10);
    Run(97, {TempDst(0), TempDst(1, 0)}, {Temp(2), Temp(3)});
    EXPECT_EQ(DumpIRInstruction(*Nth(4)), "k8 op168 w8 g0 dst=r200 src=r100,-r101");
    Run(96, {TempDst(0), TempDst(1, 0)}, {Temp(2), Temp(3)});
    EXPECT_EQ(DumpIRInstruction(*Nth(4)), "k8 op168 w8 g0 dst=r200 src=r100,r101");
}

TEST_F(Fixture, MathFunctionForms) {
    Create();
    // Natural logarithm: the saturate bit goes on the multiply by ln 2.
    Run(29, {Dst(kILRegTemporary, 0, 0xF, true)}, {Temp(0)});
    EXPECT_EQ(Middle(*this, 1),
              "k8 op137 w8 g0 dst=r200 src=r100"
              "k8 op166 w8 g0 dst=r200:sat src=r200,#0x3f317218");
    // Natural exponent under a predicate: the log2(e) scaling is not
    // predicated, the exponent is.
    Run(25 | kPredicated, {TempDst(0)}, {Src(kILRegTemporary, 0, 0xE4, true)},
        [](ILInstruction& r) { r.SetPredicate(Src(kILRegPredicate, 0)); });
    EXPECT_EQ(Middle(*this, 1),
              "k0 op18 w8 g0 dst=r200 src=r300"
              "k8 op132 w8 g0 dst=r100 src=-r100"
              "k0 op19 w8 g0 dst=r250 src=;r281"
              "k8 op166 w8 g0 dst=r100 src=r100,#0x3fb8aa3b"
              "k8 op135 w8 g0 dst=r200 src=r100;r250");
    // IL 51 writing only z: one packed-immediate move.
    Run(51, {TempDst(0, 0x4)}, {Temp(0)});
    EXPECT_EQ(Middle(*this, 1),
              "k0 op18 w8 g0 dst=r200 src=r300"
              "k8 op119 w8 g0 dst=r200.z src=#0x30000000");
    // Power expanded through address register 0.
    owner.SetOption(TranslatorOption::kExpandPower, true);
    Create();
    Run(42, {TempDst(0)}, {Temp(0), Temp(1)});
    EXPECT_EQ(Middle(*this, 2),
              "k8 op137 w8 g0 dst=r260 src=r100"
              "k8 op166 w8 g0 dst=r100 src=r260,r101"
              "k8 op135 w8 g0 dst=r200 src=r100");
    // Integer division stores each destination with its own mask.
    Run(83, {TempDst(0, 0x3), TempDst(1, 0x4)}, {Temp(2), Temp(3)});
    EXPECT_EQ(DumpIRInstruction(*Nth(stream.Count() - 2)), "k8 op132 w8 g0 dst=r300.xy src=r200");
    EXPECT_EQ(DumpIRInstruction(*Nth(stream.Count() - 1)), "k8 op132 w8 g0 dst=r301.z src=r210");
    // IL 13-15 with two rows per operand.
    layout.names.operandSizeClass = 2;
    Create();
    Run(14, {TempDst(0)}, {Temp(0)});
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{18, 1034, 47, 139, 50, 165, 18}));
}

}  // namespace
