// The SIMD instruction translator: the class chain and its owner-less
// answers, the family-9 opcode table, the structured dispatch with the kill
// exit, flow and calls at the full execution width, table jumps, blocks and
// the plain operand loads and stores, read as golden IR (register numbers as
// in simd_fixture.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/program_translator_base.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_operand.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "tests/compiler/translate/simd_fixture.h"
#include "tests/support/ir_dump.h"

using namespace simd_test;

namespace {

// ---- Classes and owner-less answers ----

TEST_F(Simd, TheFactoryChoosesTheClassByCoreFamily) {
    struct Case {
        uint32_t family;
        uint32_t family9Level;
        bool opcode450;
    };
    for (const Case& c : {Case{9, 1, true}, Case{10, 0, false}, Case{11, 0, false},
                          Case{12, 0, false}, Case{kNextCoreFamily, 0, false}}) {
        Create(c.family);
        EXPECT_EQ(translator->IsFamily9Level(), c.family9Level) << c.family;
        EXPECT_EQ(translator->IsOpcode450(450), c.opcode450);
        EXPECT_EQ(translator->programType, 2u);
    }
    Create(12);
    EXPECT_NE(dynamic_cast<SimdInstructionTranslator12*>(translator), nullptr);
    SimdInstructionTranslator* t = nullptr;
    for (uint32_t family : {8u, 13u}) {
        EXPECT_EQ(CreateSimdInstructionTranslator(nullptr, 8, 5, &owner, &layout, &t,
                                                  MakeCompilerPlatformRecord(family)),
                  2u);
        EXPECT_EQ(t, nullptr);
    }
    ASSERT_EQ(CreateSimdInstructionTranslator(nullptr, 8, 5, &owner, &layout, &t,
                                              MakeCompilerPlatformRecord(10)),
              1u);
    EXPECT_EQ(t->programType, 5u);
    ReleaseSimdTranslatorRef(&t);
}

TEST_F(Simd, WithoutAnOwnerTheQueriesAnswerTheirDefaults) {
    Create(9, 8, 1, 1, false);
    uint32_t first = 0, second = 0;
    translator->RemapTextureUnit(3, &first, &second);
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(second, 3u);
    EXPECT_EQ(translator->GetSpecialSampleOpcode(), 467u);
    EXPECT_EQ(translator->GetTextureReturnType(0), 8u);
    EXPECT_EQ(translator->GetImageEntryKind(0), 8u);
    EXPECT_EQ(translator->GetTextureEntryWord1(0, 0), 0u);
    EXPECT_EQ(translator->GetFragmentKeyFieldA(), 0u);
    EXPECT_TRUE(translator->IsMainFunction());
    EXPECT_EQ(translator->PushIfLabel(), 2u);
    EXPECT_EQ(translator->PushLoopLabels(), 2u);
    EXPECT_EQ(translator->NoteKillInstruction(), 2u);
    EXPECT_EQ(translator->GetProgram(), nullptr);
    EXPECT_EQ(translator->QueryProgramInfoFlag(), 0u);
    BlockRecord* record = reinterpret_cast<BlockRecord*>(0x10);
    EXPECT_EQ(translator->PeekBlockRecord(&record), 2u);
    EXPECT_EQ(record, reinterpret_cast<BlockRecord*>(0x10));
    EXPECT_EQ(translator->sequenceCounter, 1u);
}

TEST_F(Simd, OnlyTheOutermostContextIsCurrentAndOnlyItsEndClearsIt) {
    Create();
    EXPECT_FALSE(translator->SetCurrentEmitContext(nullptr));
    SimdEmitContext outer, inner;
    outer.Begin(&layout, translator, &stream, nullptr);
    EXPECT_EQ(translator->GetCurrentEmitContext(), &outer);
    inner.Begin(&layout, translator, &stream, nullptr);
    EXPECT_EQ(translator->GetCurrentEmitContext(), &outer);
    EXPECT_FALSE(translator->SetCurrentEmitContext(&inner));
    // Closing the nested context leaves the instruction's context current.
    EXPECT_FALSE(inner.End());
    EXPECT_EQ(translator->GetCurrentEmitContext(), &outer);
    EXPECT_TRUE(outer.End());
    EXPECT_EQ(translator->GetCurrentEmitContext(), nullptr);
    EXPECT_FALSE(outer.End());
}

// ---- Opcode table ----

TEST_F(Simd, OpcodeTableEntries) {
    Create();
    uint32_t set = 0;
    for (uint32_t op = 0; op < SimdInstructionTranslator9::kOpcodeTableSize; ++op)
        set += translator->GetIROpcode(op) != SimdInstructionTranslator9::kNoIROpcode;
    EXPECT_EQ(set, 211u);
    struct Entry {
        uint32_t il;
        int32_t ir;
    };
    const Entry entries[] = {
        {0, 0x0F0F0F0F},   {4, 0x0F0F0F0F}, {11, 0x0F0F0F0F}, {466, 0x0F0F0F0F}, {467, 0x0F0F0F0F},
        {511, 0x0F0F0F0F}, {1, 306},        {24, 308},        {25, 308},         {28, 310},
        {29, 310},         {101, 251},      {106, 251},       {216, 322},        {224, 322},
        {296, 322},        {270, 410},      {278, 416},       {356, 376}};
    for (const Entry& e : entries) EXPECT_EQ(translator->GetIROpcode(e.il), e.ir) << e.il;
    // The fragment key's alternative sample opcodes.
    owner.flagB = 1;
    Create();
    EXPECT_EQ(translator->GetIROpcode(270), 441);
    EXPECT_EQ(translator->GetIROpcode(268), 439);
    EXPECT_EQ(translator->GetIROpcode(259), 400);
}

TEST_F(Simd, OpcodeTableFollowsItsTranscription) {
    // The whole table, transcribed entry by entry; every other IL opcode up
    // to 511 has no IR opcode.
    const std::map<uint32_t, int32_t> table = {
        {1, 306},   {2, 300},   {3, 301},   {9, 577},   {10, 578},  {12, 341},  {17, 307},
        {19, 381},  {24, 308},  {25, 308},  {26, 309},  {27, 422},  {28, 310},  {29, 310},
        {35, 363},  {36, 382},  {37, 389},  {38, 342},  {42, 343},  {43, 311},  {44, 312},
        {45, 313},  {46, 314},  {47, 315},  {48, 316},  {50, 317},  {53, 318},  {55, 319},
        {56, 320},  {59, 579},  {60, 580},  {61, 581},  {64, 584},  {65, 585},  {77, 605},
        {78, 606},  {79, 608},  {80, 607},  {81, 609},  {82, 344},  {84, 364},  {85, 383},
        {86, 390},  {87, 357},  {88, 300},  {89, 345},  {90, 346},  {92, 366},  {93, 384},
        {94, 391},  {95, 358},  {96, 624},  {97, 625},  {98, 612},  {99, 613},  {100, 614},
        {101, 251}, {102, 251}, {103, 251}, {104, 251}, {105, 251}, {106, 251}, {107, 615},
        {108, 616}, {109, 617}, {110, 618}, {111, 619}, {112, 620}, {113, 621}, {114, 622},
        {116, 350}, {118, 369}, {119, 387}, {120, 394}, {121, 355}, {122, 304}, {123, 351},
        {124, 352}, {126, 370}, {127, 388}, {128, 395}, {129, 356}, {130, 347}, {132, 367},
        {133, 385}, {134, 392}, {135, 353}, {136, 302}, {137, 348}, {138, 349}, {140, 368},
        {141, 386}, {142, 393}, {143, 354}, {144, 252}, {145, 257}, {146, 262}, {147, 266},
        {148, 264}, {149, 268}, {150, 253}, {151, 254}, {152, 255}, {153, 256}, {154, 271},
        {155, 285}, {156, 280}, {157, 287}, {158, 282}, {159, 258}, {160, 260}, {161, 259},
        {162, 261}, {163, 270}, {164, 276}, {165, 289}, {166, 278}, {167, 291}, {168, 263},
        {169, 284}, {170, 277}, {171, 272}, {172, 292}, {173, 294}, {174, 267}, {175, 281},
        {176, 288}, {177, 273}, {178, 296}, {179, 298}, {180, 265}, {181, 286}, {182, 279},
        {183, 293}, {184, 297}, {185, 274}, {186, 269}, {187, 283}, {188, 290}, {189, 295},
        {190, 299}, {191, 275}, {192, 588}, {193, 589}, {194, 590}, {195, 591}, {196, 592},
        {197, 593}, {198, 594}, {199, 595}, {200, 597}, {201, 596}, {202, 598}, {203, 599},
        {204, 600}, {205, 601}, {209, 334}, {210, 321}, {211, 336}, {212, 337}, {213, 338},
        {214, 339}, {215, 340}, {216, 322}, {217, 324}, {218, 326}, {219, 328}, {220, 325},
        {221, 327}, {222, 329}, {223, 586}, {224, 322}, {225, 324}, {226, 325}, {259, 400},
        {260, 402}, {261, 402}, {262, 403}, {263, 403}, {264, 404}, {265, 404}, {266, 405},
        {267, 402}, {268, 407}, {269, 407}, {270, 410}, {271, 409}, {272, 410}, {273, 407},
        {274, 403}, {275, 405}, {276, 409}, {277, 410}, {278, 416}, {287, 420}, {288, 421},
        {290, 438}, {291, 319}, {292, 610}, {293, 320}, {294, 611}, {296, 322}, {297, 324},
        {298, 325}, {299, 325}, {322, 450}, {323, 451}, {335, 433}, {336, 434}, {337, 435},
        {356, 376},
    };
    // Under the fragment key flag seven sampling entries change.
    const std::map<uint32_t, int32_t> alternative = {{268, 439}, {270, 441}, {271, 440}, {272, 441},
                                                     {273, 439}, {276, 440}, {277, 441}};
    for (uint32_t flag : {0u, 1u}) {
        owner.flagB = flag;
        Create();
        for (uint32_t op = 0; op < 512; ++op) {
            int32_t expected = SimdInstructionTranslator9::kNoIROpcode;
            if (auto e = table.find(op); e != table.end()) expected = e->second;
            if (auto e = alternative.find(op); flag != 0 && e != alternative.end())
                expected = e->second;
            EXPECT_EQ(translator->GetIROpcode(op), expected) << op << " flag " << flag;
        }
    }
}

// ---- Dispatch ----

TEST_F(Simd, DispatchAnswers) {
    Create();
    EXPECT_EQ(Translate(100), 0u);
    for (uint32_t op : {450u, 465u}) {
        EXPECT_EQ(Translate(Add(op)), 1u) << op;
        EXPECT_EQ(stream.Count(), 0u);
    }
    for (uint32_t op : {230u, 246u, 248u, 362u, 464u}) EXPECT_EQ(Translate(Add(op)), 2u);
    // An unmatched loop end.
    EXPECT_EQ(Translate(Add(250)), 2u);
    // IL 244 reaches the conditional flow, which has no lowering for it:
    // the failed context answers 0.
    EXPECT_EQ(Translate(Add(244 | (1u << 12), {}, {Src(1, 0)})), 0u);
    EXPECT_EQ(stream.Count(), 0u);
}

TEST_F(Simd, TheCommonDispatchLeavesEveryUnlistedOpcodeAlone) {
    // The common level's own table: below 224, above 465 and the listed
    // gaps answer 2 and touch nothing.
    const std::set<uint32_t> handled = {224, 225, 226, 227, 228, 229, 233, 234, 235, 236, 237, 238,
                                        239, 240, 242, 243, 244, 245, 247, 249, 250, 251, 252, 253,
                                        254, 278, 282, 283, 284, 360, 361, 450, 451, 452, 453, 465};
    Create();
    for (uint32_t op = 0; op < 512; ++op) {
        if (handled.count(op) != 0) continue;
        Clear();
        const uint32_t i = Add(op, {Dst(1, 0)}, {Src(1, 1), Src(1, 2)});
        EXPECT_EQ(
            translator->SimdInstructionTranslatorCommon::TranslateInstruction(i, list, &stream), 2u)
            << op;
        EXPECT_EQ(stream.Count(), 0u) << op;
        EXPECT_EQ(translator->ifDepth, 0) << op;
        EXPECT_EQ(translator->loopDepth, 0) << op;
    }
    EXPECT_EQ(owner.exits, 0u);
}

TEST_F(Simd, EveryOpcodeHasOneHandler) {
    using H = SimdInstructionTranslator9::Handler;
    std::map<H, uint32_t> counts;
    for (uint32_t op = 0; op <= 456; ++op)
        ++counts[SimdInstructionTranslator9::DispatchHandler(op)];
    EXPECT_EQ(counts.size(), 59u);
    EXPECT_EQ(counts[H::Common], 165u);
    EXPECT_EQ(counts[H::TranslateUnaryOp], 74u);
    EXPECT_EQ(counts[H::TranslateBinaryOp], 37u);
    EXPECT_EQ(counts[H::TranslateSample], 22u);
    EXPECT_EQ(counts[H::TranslateOpcodes324To334], 21u);
    EXPECT_EQ(counts[H::TranslateOpcodes313To321], 12u);
    EXPECT_EQ(counts[H::TranslateMultiplyAdd], 8u);
    struct Entry {
        uint32_t il;
        H handler;
    };
    const Entry entries[] = {
        {0, H::Common},
        {1, H::Opcode1},
        {2, H::TranslateUnaryOp},
        {27, H::Opcode27},
        {62, H::DoubleDivide62},
        {63, H::DoubleDivide63},
        {77, H::BracketedConversion},
        {78, H::TranslateUnaryOp},
        {110, H::Opcode110},
        {210, H::TranslateUnaryOp},
        {215, H::TranslateBinaryOp},
        {223, H::TranslateOpcode223},
        {224, H::Common},
        {258, H::NothingToDo},
        {290, H::TranslateResourceOp264},
        {335, H::TranslateSample},
        {342, H::TranslateOpcodes307And342},
        {356, H::TranslateOpcode356},
        {386, H::TranslateOpcodes384And386},
        {387, H::TranslateOpcodes385And387},
        {453, H::Common},
        {454, H::TranslateOpcodes313To321},
        {456, H::TranslateOpcodes313To321},
        {457, H::Common},
        {511, H::Common},
    };
    for (const Entry& e : entries)
        EXPECT_EQ(SimdInstructionTranslator9::DispatchHandler(e.il), e.handler) << e.il;
}

// The whole dispatch table, row by row: every opcode 0-456 appears in one
// row and reaches that row's handler.
TEST_F(Simd, DispatchTableFollowsItsTranscription) {
    using H = SimdInstructionTranslator9::Handler;
    struct Row {
        H handler;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
    };
    const Row rows[] = {
        {H::Common,
         {{0, 0},
          {30, 34},
          {57, 58},
          {66, 76},
          {224, 254},
          {278, 278},
          {282, 284},
          {286, 286},
          {295, 306},
          {338, 341},
          {354, 355},
          {357, 358},
          {360, 383},
          {388, 453}}},
        {H::Opcode1, {{1, 1}}},
        {H::TranslateUnaryOp,
         {{2, 3},
          {26, 26},
          {44, 47},
          {55, 56},
          {78, 78},
          {81, 81},
          {88, 88},
          {98, 100},
          {111, 114},
          {122, 122},
          {136, 136},
          {144, 191},
          {210, 210},
          {291, 294}}},
        {H::TranslateCompareSelect, {{4, 6}}},
        {H::TranslateOpcode7, {{7, 7}}},
        {H::TranslateSelectComponents, {{8, 8}}},
        {H::TranslateOpcode9, {{9, 9}}},
        {H::TranslateOpcode10, {{10, 10}}},
        {H::TranslateOpcode11, {{11, 11}}},
        {H::TranslateBinaryOp,
         {{12, 12},
          {36, 38},
          {82, 82},
          {85, 86},
          {89, 90},
          {93, 94},
          {107, 108},
          {116, 116},
          {119, 121},
          {123, 124},
          {127, 130},
          {133, 135},
          {137, 138},
          {141, 143},
          {209, 209},
          {211, 215}}},
        {H::TranslateOpcodes13To14, {{13, 14}}},
        {H::TranslateOpcode15, {{15, 15}}},
        {H::TranslateOpcode16, {{16, 16}}},
        {H::TranslateMathFunction,
         {{17, 17}, {24, 25}, {28, 29}, {43, 43}, {48, 48}, {50, 50}, {53, 54}}},
        {H::TranslateCrossProduct, {{18, 18}}},
        {H::TranslatePower, {{19, 19}, {42, 42}}},
        {H::TranslateVectorDot, {{20, 23}}},
        {H::Opcode27, {{27, 27}}},
        {H::TranslateMultiplyAdd,
         {{35, 35},
          {84, 84},
          {92, 92},
          {109, 109},
          {118, 118},
          {126, 126},
          {132, 132},
          {140, 140}}},
        {H::TranslateNormalize, {{39, 41}}},
        {H::TranslateOpcode49, {{49, 49}}},
        {H::TranslateSineCosine, {{51, 51}}},
        {H::TranslateOpcode52, {{52, 52}}},
        {H::TranslateOpcodes59To65, {{59, 60}, {64, 65}}},
        {H::TranslateOpcode61, {{61, 61}}},
        {H::DoubleDivide62, {{62, 62}}},
        {H::DoubleDivide63, {{63, 63}}},
        {H::BracketedConversion, {{77, 77}, {79, 79}, {80, 80}}},
        {H::TranslateIntegerDivide,
         {{83, 83}, {91, 91}, {117, 117}, {125, 125}, {131, 131}, {139, 139}}},
        {H::TranslateWideMultiply, {{87, 87}, {95, 95}}},
        {H::TranslateAddWithCarry, {{96, 97}}},
        {H::TranslateOpcodes101To103, {{101, 103}}},
        {H::TranslateOpcodes104To106, {{104, 106}}},
        {H::Opcode110, {{110, 110}}},
        {H::TranslateOpcode115, {{115, 115}}},
        {H::TranslateOpcodes192To196, {{192, 196}, {202, 203}}},
        {H::TranslateOpcodes197To201, {{197, 201}, {204, 205}}},
        {H::TranslateOpcodes206To208, {{206, 208}}},
        {H::TranslateComparePredicate, {{216, 222}}},
        {H::TranslateOpcode223, {{223, 223}}},
        {H::TranslateJumpToTarget, {{255, 255}}},
        {H::TranslateSubroutineBeginB, {{256, 256}}},
        {H::TranslateSubroutineEndB, {{257, 257}}},
        {H::NothingToDo, {{258, 258}}},
        {H::TranslateSample, {{259, 263}, {266, 277}, {287, 288}, {335, 337}}},
        {H::TranslateResourceOp264, {{264, 265}, {290, 290}}},
        {H::TranslateOpcodes279To281, {{279, 281}, {289, 289}}},
        {H::TranslateOpcode285, {{285, 285}}},
        {H::TranslateOpcodes307And342, {{307, 307}, {342, 342}}},
        {H::TranslateOpcodes308And343, {{308, 308}, {343, 343}}},
        {H::TranslateOpcodes309To310, {{309, 310}}},
        {H::TranslateOpcodes311To312, {{311, 312}}},
        {H::TranslateOpcodes313To321, {{313, 321}, {454, 456}}},
        {H::TranslateOpcodes322To323, {{322, 323}}},
        {H::TranslateOpcodes324To334, {{324, 334}, {344, 353}}},
        {H::TranslateOpcode356, {{356, 356}}},
        {H::TranslateOpcode359, {{359, 359}}},
        {H::TranslateOpcodes384And386, {{384, 384}, {386, 386}}},
        {H::TranslateOpcodes385And387, {{385, 385}, {387, 387}}},

    };
    std::vector<uint32_t> seen(457, 0);
    for (const Row& r : rows)
        for (const auto& [first, last] : r.ranges)
            for (uint32_t op = first; op <= last; ++op) {
                ++seen[op];
                EXPECT_EQ(SimdInstructionTranslator9::DispatchHandler(op), r.handler) << op;
            }
    for (uint32_t op = 0; op <= 456; ++op) EXPECT_EQ(seen[op], 1u) << op;
}

// Records which slot the dispatcher chose.
class ChoiceRecorder : public SimdInstructionTranslator9 {
  public:
    using SimdInstructionTranslator9::SimdInstructionTranslator9;
    CompilerStatus TranslateUnaryOp(const ILInstruction*, IRInstructionStream*) override {
        return Note("unary");
    }
    CompilerStatus TranslateRegisterType29Move(const ILInstruction*,
                                               IRInstructionStream*) override {
        return Note("type-29 move");
    }
    CompilerStatus TranslateLerp(const ILInstruction*, IRInstructionStream*) override {
        return Note("lerp");
    }
    CompilerStatus TranslateMultiplyAdd(const ILInstruction*, IRInstructionStream*) override {
        return Note("multiply-add");
    }
    CompilerStatus TranslateOpcodes62To63(const ILInstruction*, IRInstructionStream*,
                                          uint32_t ir) override {
        return Note("divide " + std::to_string(ir));
    }
    bool ExpandsBitfieldExtract() override { return expandBitfields; }
    CompilerStatus Note(const std::string& what) {
        chosen.push_back(what);
        return answer;
    }
    std::vector<std::string> chosen;
    bool expandBitfields = false;
    CompilerStatus answer = kStatusOk;
};

TEST_F(Simd, TheDispatcherChoosesBetweenSlots) {
    layout.names.halfCount = 1;
    layout.names.registersPerComponent = 1;
    ChoiceRecorder t(nullptr, 8, programType, &owner, &layout, MakeCompilerPlatformRecord(9));
    ASSERT_EQ(t.Initialize(), kStatusOk);
    const uint64_t destinationMark = uint64_t{1} << 46, sourceMark = uint64_t{1} << 53;
    struct Case {
        uint32_t opcode;
        ILOperand destination, source0, source2;
        const char* chosen;
    };
    const ILOperand d = Dst(1, 0), x = Src(1, 1);
    const Case cases[] = {
        {1, d, x, x, "unary"},
        {1, d, Src(29, 0), x, "type-29 move"},
        {27, d, x, x, "multiply-add"},
        {27, d | destinationMark, x, x, "lerp"},
        {27, d, x, x | sourceMark, "lerp"},
        {27, d, x | (sourceMark << 1), x, "lerp"},
        {62, d, x, x, "divide 582"},
        {63, d, x, x, "divide 583"},
        {110, d, x, x, "multiply-add"},
    };
    for (const Case& c : cases) {
        t.chosen.clear();
        ASSERT_EQ(t.TranslateInstruction(Add(c.opcode, {c.destination}, {c.source0, x, c.source2}),
                                         list, &stream),
                  kStatusOk);
        EXPECT_EQ(t.chosen, std::vector<std::string>{c.chosen}) << c.opcode;
    }
    // A fourth source's mark does not count.
    t.chosen.clear();
    ASSERT_EQ(t.TranslateInstruction(Add(27, {d}, {x, x, x, x | sourceMark}), list, &stream),
              kStatusOk);
    EXPECT_EQ(t.chosen, std::vector<std::string>{"multiply-add"});
    // With the bitfield expansion IL 110 stays at this level.
    t.expandBitfields = true;
    t.chosen.clear();
    EXPECT_EQ(t.TranslateInstruction(Add(110, {d}, {x, x, x}), list, &stream), kStatusOk);
    EXPECT_TRUE(t.chosen.empty());
    const std::vector<uint32_t> expanded = Opcodes(stream);
    EXPECT_NE(std::find(expanded.begin(), expanded.end(), 616u), expanded.end());
    // IL 258 does nothing and says so.
    Clear();
    EXPECT_EQ(t.TranslateInstruction(Add(258), list, &stream), kStatusFailed);
    EXPECT_EQ(stream.Count(), 0u);
    // The expansion follows the device's bitfield-expansion option.
    Create();
    EXPECT_FALSE(translator->ExpandsBitfieldExtract());
    translator->SetOption(TranslatorOption::kExpandOpcode110, true);
    EXPECT_TRUE(translator->ExpandsBitfieldExtract());
}

TEST_F(Simd, ConversionsAreBracketed) {
    layout.names.halfCount = 1;
    layout.names.registersPerComponent = 1;
    ChoiceRecorder t(nullptr, 8, programType, &owner, &layout, MakeCompilerPlatformRecord(9));
    ASSERT_EQ(t.Initialize(), kStatusOk);
    for (uint32_t op : {77u, 79u, 80u}) {
        Clear();
        t.chosen.clear();
        ASSERT_EQ(t.TranslateInstruction(Add(op, {Dst(1, 0)}, {Src(1, 1)}), list, &stream),
                  kStatusOk);
        EXPECT_EQ(t.chosen, std::vector<std::string>{"unary"});
        const std::string prefix = std::to_string(op == 77 ? 78 : op);
        EXPECT_EQ(Dump(), "k0 op" + prefix + " w8 g0\nk0 op81 w8 g0\n") << op;
    }
    // A failing conversion leaves the suffix out and passes its status up.
    Clear();
    t.answer = kStatusOutOfMemory;
    EXPECT_EQ(t.TranslateInstruction(Add(79, {Dst(1, 0)}, {Src(1, 1)}), list, &stream),
              kStatusOutOfMemory);
    EXPECT_EQ(stream.Count(), 1u);
    // The prefix of an opcode that is no conversion fails without IR.
    Clear();
    ILInstruction* other = At(Add(12));
    EXPECT_EQ(t.EmitConversionPrefix(other, &stream) & 1u, 0u);
    EXPECT_EQ(stream.Count(), 0u);
    EXPECT_EQ(t.EmitConversionPrefix(At(Add(161)), &stream), kStatusOk);
    EXPECT_EQ(t.EmitConversionSuffix(other, &stream), kStatusOk);
    EXPECT_EQ(Dump(), "k0 op79 w8 g0\nk0 op81 w8 g0\n");
    Clear();
}

TEST_F(Simd, TheKillExitFollowsOnlyOutermostConstructs) {
    Create();
    Add(233);
    Add(233);
    Add(234);
    Add(234);
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(Translate(i), 1u);
    EXPECT_EQ(owner.exits, 0u);
    ASSERT_EQ(Translate(3), 1u);
    EXPECT_EQ(owner.exits, 1u);
    EXPECT_EQ(translator->GetCurrentEmitContext(), nullptr);
    EXPECT_EQ(owner.GetCounterE(), 2u);
}

// ---- Flow and calls ----

TEST_F(Simd, TheKillExitFollowsTheConstructThatClosesTheLastOne) {
    // Marks: where the exit ran (after which IL instruction).
    auto run = [&](std::initializer_list<uint32_t> ops) {
        Create();
        owner.watched = translator;
        owner.exitContexts.clear();
        std::vector<uint32_t> after;
        for (uint32_t op : ops) {
            const uint32_t before = owner.exits;
            // IL 227 opens an if on temporary 1's x being non-zero.
            const uint32_t i = op == 227 ? Add(227 | (2u << 12), {}, {Src(1, 1, 0x00)}) : Add(op);
            EXPECT_EQ(Translate(i), 1u) << op;
            if (owner.exits != before) after.push_back(op);
            EXPECT_EQ(translator->GetCurrentEmitContext(), nullptr);
        }
        return after;
    };
    // The end of an if inside a loop leaves the loop open: no exit until
    // the loop ends.
    EXPECT_EQ(run({233, 227, 229, 234}), std::vector<uint32_t>{234});
    // A loop inside an if: only the if's end closes the last construct.
    EXPECT_EQ(run({227, 233, 234, 229}), std::vector<uint32_t>{229});
    // Two outermost constructs: one exit each.
    EXPECT_EQ(run({227, 229, 233, 234}), (std::vector<uint32_t>{229, 234}));
    // The exit runs in a context of its own, with no IL instruction.
    EXPECT_EQ(owner.exitContexts, (std::vector<std::string>{"no IL", "no IL"}));
}

TEST_F(Simd, LoopsAreBuiltAtTheFullExecutionWidth) {
    Create(9, 8, 2);
    Add(233);
    Add(235);
    Add(237);
    Add(234);
    for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(Translate(i), 1u);
    // Labels: loop head 1000, continue 1001, break 1002, the loop's if 1003.
    EXPECT_EQ(Dump(),
              "k3 op54 w16 g0\n"
              "k32 op0 w0 g0 src=#0x000003e8\n"
              "k3 op56 w16 g0 src=#0x000003e9,#0x000003e9\n"
              "k3 op58 w16 g0 src=#0x000003ea,#0x000003ea\n"
              "k32 op0 w0 g0 src=#0x000003eb\n"
              "k32 op0 w0 g0 src=#0x000003e9\n"
              "k3 op55 w16 g0 src=#0x000003e8\n"
              "k32 op0 w0 g0 src=#0x000003ea\n");
}

TEST_F(Simd, LoopEndsReturnAFailedLabelPop) {
    // A loop end whose if label or loop labels are missing answers the
    // failed pop; the other pop still runs.
    for (bool headTested : {true, false}) {
        for (bool ifLabel : {false, true}) {
            Create();
            Clear();
            ASSERT_TRUE(translator->constructStack.Push(1));
            if (ifLabel)
                ASSERT_EQ(translator->PushIfLabel(), 1u);
            else
                ASSERT_EQ(translator->PushLoopLabels(), 1u);
            const ILInstruction* il = At(Add(headTested ? 250 : 254));
            const CompilerStatus status =
                headTested ? translator->TranslateHeadTestedLoopEnd(il, il, &stream)
                           : translator->TranslateCountedLoopEnd(il, il, &stream);
            EXPECT_EQ(status, 2u) << headTested << ifLabel;
            EXPECT_TRUE(translator->IsIfStackEmpty());
            EXPECT_EQ(translator->PopLoopLabels(), 2u) << headTested << ifLabel;
            EXPECT_EQ(translator->GetCurrentEmitContext(), nullptr);
        }
    }
}

TEST_F(Simd, ElseInsideALoopReplacesTheIfLabel) {
    Create();
    ASSERT_EQ(Translate(Add(233)), 1u);
    // An open if as the family-9 lowerings leave it: two labels and a
    // construct entry.
    ASSERT_EQ(translator->PushIfLabel(), 1u);
    ASSERT_EQ(translator->PushIfLabel(), 1u);
    ASSERT_TRUE(translator->constructStack.Push(0));
    Clear();
    for (uint32_t op : {228u, 237u, 229u}) ASSERT_EQ(Translate(Add(op)), 1u) << op;
    // The if's labels 1004 (outer) and 1005 (inner): the else jumps to the
    // new 1006 and places 1005; the break's inner target is 1006.
    EXPECT_EQ(Dump(),
              "k3 op52 w8 g0 src=#0x000003ee\n"
              "k32 op0 w0 g0 src=#0x000003ed\n"
              "k3 op58 w8 g0 src=#0x000003ee,#0x000003ea\n"
              "k32 op0 w0 g0 src=#0x000003ee\n"
              "k32 op0 w0 g0 src=#0x000003ec\n"
              "k3 op53 w8 g0 src=#0x000003eb\n");
    // Break and continue outside every construct are refused.
    translator->constructStack.Pop();
    EXPECT_EQ(Translate(Add(237)), 2u);
}

TEST_F(Simd, CallsAndSubroutines) {
    Create(9, 8, 2);
    auto call = [&](uint32_t op, uint32_t function) {
        return Add(op, {}, {}, [=](ILInstruction& r) { r.SetTargetNumber(function); });
    };
    ASSERT_EQ(Translate(call(240, 3)), 1u);
    ASSERT_EQ(Translate(call(242, 3)), 1u);  // main: nothing
    owner.main = false;
    ASSERT_EQ(Translate(call(242, 3)), 1u);
    ASSERT_EQ(Translate(call(243, 3)), 1u);
    // No location: -1, then the link run 40-42, its last repeated.
    EXPECT_EQ(Dump(),
              "k4 op67 w16 g0 src=#0x000003e8,#0xffffffff,r40,r41,r42,r42,r42,r42,r42,r42,r42\n"
              "k32 op0 w0 g0 src=#0x000003e8\n"
              "k4 op68 w16 g0\n"
              "k4 op69 w16 g0 src=#0xffffffff,r40,r41,r42,r42,r42,r42,r42,r42,r42\n");
}

TEST_F(Simd, TableJumpsAndTheSecondSubroutineForm) {
    program = new BackEndProgram(nullptr, 2, 0);
    ASSERT_EQ(program->Initialize(), kStatusOk);
    owner.program = program;
    ILRangeTable* tables = program->GetRangeTable();
    tables->Add(7);
    ILRangeEntry entry{};
    const uint32_t words[2] = {11, 12};
    ASSERT_TRUE(tables->SetRangeEntry(7, 1, 3, 2, words, 0, &entry));
    layout.names.simd.jumpComponent = 1;
    Create(9, 8, 2);
    auto jump = [&](uint32_t table, uint32_t start) {
        Clear();
        return Translate(Add(255, {}, {Src(1, 4), Src(9, 1)}, [=](ILInstruction& r) {
            r.SetTargetNumber(table);
            r.SetSourceLiteral(1, 0, start);
        }));
    };
    ASSERT_EQ(jump(7, 1), 1u);
    // The index component y of both halves, the jump at the dispatch width
    // and a new label after it.
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r104 src=r534\n"
              "k0 op18 w8 g2 dst=r106 src=r535\n"
              "k4 op85 w8 g0 all src=r104,#0x00000007,#0x00000001\n"
              "k32 op0 w0 g0 src=#0x00001388\n");
    uint32_t word = 0;
    const uint32_t* row = nullptr;
    IRInstruction* branch = stream.Begin()->next->next->instruction;
    ASSERT_EQ(branch->GetBranchTarget(&word, &row), 1u);
    EXPECT_EQ(word, 2u);
    EXPECT_EQ(row, entry.matrix + 2);
    // Past the rows, an undeclared table, a component beyond z.
    EXPECT_EQ(jump(7, 3), 2u);
    EXPECT_EQ(jump(8, 0), 2u);
    layout.names.simd.jumpComponent = 3;
    EXPECT_EQ(jump(7, 0), 2u);
    EXPECT_EQ(stream.Count(), 0u);
    // IL 257 keeps its destination on family 10 only.
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        Create(family);
        Clear();
        ASSERT_EQ(Translate(Add(257)), 1u);
        EXPECT_EQ(stream.Begin()->instruction->destinationCount, family == 10 ? 1u : 0u);
    }
    Clear();
    ASSERT_EQ(Translate(Add(256, {}, {}, [](ILInstruction& r) { r.SetTargetNumber(9); })), 1u);
    EXPECT_EQ(Dump(), "k4 op88 w8 g0\n");
}

TEST_F(Simd, BlocksTakeOneTemporaryPerRegister) {
    Create(9, 16, 1, 2);
    const uint32_t first = layout.TakeTemporaryRegister() + 1;
    ASSERT_EQ(Translate(Add(245, {}, {Src(1, 2, 0x55)})), 1u);
    BlockRecord* record = nullptr;
    ASSERT_EQ(translator->PeekBlockRecord(&record), 1u);
    EXPECT_EQ(record->selectorRegisters[0], first);
    EXPECT_EQ(record->selectorRegisters[1], first + 1);
    EXPECT_EQ(record->stateRegisters[0], first + 2);
    EXPECT_EQ(record->stateRegisters[1], first + 3);
    EXPECT_EQ(Dump(),
              "k0 op18 w16 g0 dst=r104<2> src=r518<2>\n"
              "k16 op300 w16 g0 dst=r2001<2> src=r104<2>\n"
              "k16 op301 w16 g0 dst=r2003<2> src=#0x00000001\n");
    ASSERT_EQ(Translate(Add(247)), 1u);
    EXPECT_EQ(record->secondLabelPosition, stream.Count() - 1);
    EXPECT_EQ(record->entryPending, 0);
}

TEST_F(Simd, CloseCaseBlockClosesTheCurrentEntry) {
    Create();
    IRInstruction* label = nullptr;
    EXPECT_EQ(translator->CloseCaseBlock(&label, &stream), 2u);
    ASSERT_EQ(Translate(Add(245, {}, {Src(1, 2, 0x55)})), 1u);
    BlockRecord* record = nullptr;
    ASSERT_EQ(translator->PeekBlockRecord(&record), 1u);
    // A fresh block's first close only clears the pending entry.
    EXPECT_EQ(translator->CloseCaseBlock(&label, &stream), 1u);
    EXPECT_EQ(label, nullptr);
    EXPECT_EQ(record->entryPending, 0);
    // Nothing since IL 247: the close leaves through a fresh label it hands
    // back unplaced.
    ASSERT_EQ(Translate(Add(247)), 1u);
    const uint32_t count = stream.Count();
    EXPECT_EQ(translator->CloseCaseBlock(&label, &stream), 1u);
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(stream.Count(), count + 1);
    EXPECT_EQ(DumpIRInstruction(*stream.End()->previous->instruction),
              "k3 op58 w8 g0 src=#0x000003ea,#0x000003ea");
    EXPECT_EQ(DumpIRInstruction(*label), "k32 op0 w0 g0 src=#0x000003ea");
    ReleaseInstructionReference(&label);
    // After an entry that ends in a break nothing is built.
    ASSERT_EQ(Translate(Add(237)), 1u);
    const uint32_t before = stream.Count();
    EXPECT_EQ(translator->CloseCaseBlock(&label, &stream), 1u);
    EXPECT_EQ(label, nullptr);
    EXPECT_EQ(stream.Count(), before);
}

TEST_F(Simd, CommonConditionalBlocksUseOneLabel) {
    Create(9, 8, 2);
    SimdInstructionTranslatorCommon* common = translator;
    ASSERT_EQ(common->SimdInstructionTranslatorCommon::BeginFlagIf(1, 0, 3, &stream), 1u);
    ASSERT_EQ(common->SimdInstructionTranslatorCommon::EmitElse(&stream), 1u);
    ASSERT_EQ(common->SimdInstructionTranslatorCommon::EndFlagIf(&stream), 1u);
    // The if on F(0, 1) with control byte 3 jumps to 1000; the else to the new 1001 and places
    // 1000; at the outermost level the end pushes, uses and places a private
    // label after IR 53.
    EXPECT_EQ(Dump(),
              "k3 op51 w8 g0 f=0x03 src=#0x000003e8,_;r461\n"
              "k3 op52 w8 g0 src=#0x000003e9\n"
              "k32 op0 w0 g0 src=#0x000003e8\n"
              "k32 op0 w0 g0 src=#0x000003e9\n"
              "k3 op53 w8 g0 src=#0x000003ea\n"
              "k32 op0 w0 g0 src=#0x000003ea\n");
    EXPECT_TRUE(translator->IsIfStackEmpty());
    // Inside an open if the end names the enclosing label and pushes none;
    // a half above 1 gives register 0.
    Clear();
    ASSERT_EQ(translator->PushIfLabel(), 1u);
    ASSERT_EQ(common->SimdInstructionTranslatorCommon::BeginFlagIf(7, 0, 0, &stream), 1u);
    ASSERT_EQ(common->SimdInstructionTranslatorCommon::EndFlagIf(&stream), 1u);
    EXPECT_EQ(Dump(),
              "k3 op51 w8 g0 src=#0x000003ec,_;r0\n"
              "k32 op0 w0 g0 src=#0x000003ec\n"
              "k3 op53 w8 g0 src=#0x000003eb\n");
    EXPECT_EQ(translator->PopIfLabel(), 1u);
    EXPECT_TRUE(translator->IsIfStackEmpty());
}

// ---- Family-9 conditional blocks and small operations ----

TEST_F(Simd, FamilyNineBlocksCarryTwoLabels) {
    Create(9, 8, 2);
    ASSERT_EQ(translator->BeginFlagIf(0, 0, 0, &stream), 1u);
    ASSERT_EQ(translator->EndFlagIf(&stream), 1u);
    // Outer 1000, inner 1001: both placed, then at the outermost level a
    // private label 1002 after IR 53.
    EXPECT_EQ(Dump(),
              "k3 op51 w16 g0 src=#0x000003e9,#0x000003e8;r460\n"
              "k32 op0 w0 g0 src=#0x000003e9\n"
              "k32 op0 w0 g0 src=#0x000003e8\n"
              "k3 op53 w16 g0 src=#0x000003ea\n"
              "k32 op0 w0 g0 src=#0x000003ea\n");
    EXPECT_TRUE(translator->IsIfStackEmpty());
}

TEST_F(Simd, FamilyNineIfOnValueAndElseInAContext) {
    Create(9, 8, 2);
    SimdEmitContext c;
    c.Begin(&layout, translator, &stream, nullptr);
    SimdValue v;
    v.InitScalarShaped(&c, 1, 1);
    v.SetRowRegister(0, 0, 0, 77);
    v.SetKind(1);
    // At 16 channels the value is the condition itself.
    translator->BeginIfOnValue(&v, 3);
    translator->EmitElse();
    EXPECT_TRUE(c.Ok());
    EXPECT_EQ(translator->EndFlagIf(&stream), 1u);
    c.End();
    // If on r77 with inner 1001 and outer 1000; the else jumps to the new
    // inner 1002 and places 1001; the end places 1002 and 1000.
    EXPECT_EQ(Dump(),
              "k3 op51 w16 g0 src=#0x000003e9,#0x000003e8;r77\n"
              "k3 op52 w16 g0 src=#0x000003ea\n"
              "k32 op0 w0 g0 src=#0x000003e9\n"
              "k32 op0 w0 g0 src=#0x000003ea\n"
              "k32 op0 w0 g0 src=#0x000003e8\n"
              "k3 op53 w16 g0 src=#0x000003eb\n"
              "k32 op0 w0 g0 src=#0x000003eb\n");
    // At 32 channels the two halves of the condition are first joined into
    // one scalar (IR 48 at 16 channels), which the if then tests.
    Create(9, 16, 2, 2);
    Clear();
    layout.registersAfterPayload = 0;
    SimdEmitContext wide;
    wide.Begin(&layout, translator, &stream, nullptr);
    SimdValue halves;
    halves.InitScalarShaped(&wide, 2, 1);
    halves.SetRowRegister(0, 0, 0, 77);
    halves.SetRowRegister(1, 0, 0, 78);
    halves.SetKind(1);
    translator->BeginIfOnValue(&halves, 0);
    EXPECT_TRUE(wide.Ok());
    halves.ReleaseSlot();
    wide.End();
    EXPECT_EQ(Dump(),
              "k1 op48 w16 g0 dst=r2002<2>;r2000<2> src=;r77,r78\n"
              "k3 op51 w32 g0 src=#0x000003ed,#0x000003ec;r2000<2>\n");
}

TEST_F(Simd, ProgramEntryOpsFollowTheEntryMode) {
    program = new BackEndProgram(nullptr, 2, 2);
    ASSERT_EQ(program->Initialize(), kStatusOk);
    Create();
    const struct {
        uint32_t mode;
        const char* golden;
    } cases[] = {
        {0, ""},
        {1, "k0 op83 w8 g0 all src=#0x00000004\n"},
        {2, "k0 op84 w8 g0 all src=#0x00000004\n"},
        {3, ""},
    };
    for (const auto& k : cases) {
        Clear();
        program->GetRegisterFileSet()->modeWords[2] = k.mode;
        EXPECT_EQ(translator->EmitProgramEntryOpInContext(program, &stream), 1u);
        EXPECT_EQ(Dump(), k.golden) << k.mode;
        EXPECT_EQ(translator->GetCurrentEmitContext(), nullptr);
    }
}

TEST_F(Simd, HeaderOperations) {
    TranslatorRegisterNames::Simd& n = layout.names.simd;
    for (uint32_t e = 0; e < 24; ++e) n.address[e] = 600 + e;
    n.extraRegister = 650;
    layout.names.headerRegister = 5;
    layout.names.headerOverrideRegister = 4000;  // beyond the bound, still taken
    owner.SetOption(TranslatorOption::kComputeAltHeader, true);
    const struct {
        uint32_t type, index;
        const char* golden;
    } cases[] = {
        {5, 1, "k16 op627 w8 g0 all dst=r604 src=r4000,#0x00000002,#0x00000000\n"},
        {2, 1, "k16 op627 w8 g0 all dst=r604 src=r5,#0x00000002,#0x00000000\n"},
        {5, 6, "k16 op627 w8 g0 all dst=r0 src=r4000,#0x00000002,#0x00000000\n"},
    };
    for (const auto& k : cases) {
        programType = k.type;
        Create();
        Clear();
        ASSERT_EQ(translator->EmitComputeHeader(k.index, &stream), 1u);
        EXPECT_EQ(Dump(), k.golden) << k.type << " " << k.index;
    }
    // With the alternative register unassigned the message header is read.
    layout.names.headerOverrideRegister = kTranslatorUnassigned;
    programType = 5;
    Create();
    Clear();
    ASSERT_EQ(translator->EmitComputeHeader(0, &stream), 1u);
    EXPECT_EQ(Dump(), "k16 op627 w8 g0 all dst=r600 src=r5,#0x00000002,#0x00000000\n");

    // The mask op: A(2, 0, 0).x <- header element 2 & 0x0F000000, per half.
    Create(9, 8, 2);
    Clear();
    Add(1);  // an IL instruction to carry
    ASSERT_EQ(translator->EmitHeaderMaskOp(At(0), &stream, 2), 1u);
    EXPECT_EQ(Dump(),
              "k16 op334 w8 g0 all dst=r608 src=r5+2:s,#0x0f000000\n"
              "k16 op334 w8 g2 all dst=r608 src=r5+2:s,#0x0f000000\n");

    // IR 70 only when the program asks for it, at the full width into E2.
    Clear();
    ASSERT_EQ(translator->EmitOpcode70IfFlagged(&stream), 1u);
    EXPECT_EQ(stream.Count(), 0u);
    owner.infoFlag = 1;
    ASSERT_EQ(translator->EmitOpcode70IfFlagged(&stream), 1u);
    EXPECT_EQ(Dump(), "k0 op70 w16 g0 all dst=r650\n");
}

TEST_F(Simd, OpcodeMappingOfTheTypedAccesses) {
    Create();
    const uint32_t expected[3][4] = {
        {443, 446, 515, 517}, {444, 444, 516, 516}, {442, 445, 1039, 1039}};
    const uint32_t types[3] = {19, 20, 5};
    for (uint32_t t = 0; t < 3; ++t)
        for (uint32_t o = 0; o < 4; ++o) {
            SimdEmitContext c;
            c.Begin(&layout, translator, &stream, nullptr);
            EXPECT_EQ(translator->MapOpcodes309To312(types[t], 309 + o), expected[t][o]);
            EXPECT_EQ(c.Ok(), expected[t][o] != 1039) << types[t] << " " << 309 + o;
            c.End();
        }
    SimdEmitContext c;
    c.Begin(&layout, translator, &stream, nullptr);
    EXPECT_EQ(translator->MapOpcodes309To312(1, 309), 1039u);
    EXPECT_FALSE(c.Ok());
    c.End();
}

TEST(SimdResources, AtomicOpcodeTable) {
    using T = SimdInstructionTranslator9;
    struct Case {
        uint32_t il, variant, coordinates, ir;
    };
    const Case cases[] = {
        {313, 1, 0, 557},
        {313, 2, 0, 558},
        {313, 4, 0, 559},
        {313, 5, 0, 559},
        {313, 3, 1, 560},
        {313, 3, 3, 562},
        {316, 3, 2, 555},
        {321, 3, 3, 550},
        {317, 1, 0, 521},
        {456, 5, 0, 720},
        {454, 1, 0, 712},
        // The typed forms of 454-456 and every other pair have none.
        {455, 3, 1, 1039},
        {313, 3, 0, 1039},
        {313, 3, 4, 1039},
        {313, 6, 0, 1039},
        {322, 1, 0, 1039},
        {312, 1, 0, 1039},
    };
    for (const Case& k : cases)
        EXPECT_EQ(T::GetAtomicIROpcode(k.il, k.variant, k.coordinates), k.ir)
            << k.il << " " << k.variant << " " << k.coordinates;
    // Twelve opcodes of six entries each, all of them distinct outside 1039.
    std::set<uint32_t> seen;
    uint32_t count = 0;
    auto note = [&](uint32_t ir) {
        if (ir == 1039) return;
        seen.insert(ir);
        ++count;
    };
    for (uint32_t il : {313, 314, 315, 316, 317, 318, 319, 320, 321, 454, 455, 456})
        for (uint32_t v : {1, 2, 4}) note(T::GetAtomicIROpcode(il, v, 0));
    for (uint32_t il = 313; il <= 321; ++il)
        for (uint32_t n = 1; n <= 3; ++n) note(T::GetAtomicIROpcode(il, 3, n));
    EXPECT_EQ(count, 63u);
    EXPECT_EQ(seen.size(), 63u);
}

// The whole table of the atomics without a result: IL, variant 1, 2, 4 and
// 5, then the typed variant 3 at one, two and three coordinates.
TEST(SimdResources, AtomicOpcodeTableInFull) {
    using T = SimdInstructionTranslator9;
    const uint32_t table[][7] = {
        {313, 557, 558, 559, 560, 561, 562},    {314, 563, 564, 565, 566, 567, 568},
        {315, 569, 570, 571, 572, 573, 574},    {316, 551, 552, 553, 554, 555, 556},
        {317, 521, 522, 523, 524, 525, 526},    {318, 527, 528, 529, 530, 531, 532},
        {319, 533, 534, 535, 536, 537, 538},    {320, 539, 540, 541, 542, 543, 544},
        {321, 545, 546, 547, 548, 549, 550},    {454, 712, 713, 714, 1039, 1039, 1039},
        {455, 715, 716, 717, 1039, 1039, 1039}, {456, 718, 719, 720, 1039, 1039, 1039},
    };
    for (const auto& r : table) {
        EXPECT_EQ(T::GetAtomicIROpcode(r[0], 1, 0), r[1]) << r[0];
        EXPECT_EQ(T::GetAtomicIROpcode(r[0], 2, 0), r[2]) << r[0];
        EXPECT_EQ(T::GetAtomicIROpcode(r[0], 4, 0), r[3]) << r[0];
        EXPECT_EQ(T::GetAtomicIROpcode(r[0], 5, 0), r[3]) << r[0];
        for (uint32_t n = 1; n <= 3; ++n)
            EXPECT_EQ(T::GetAtomicIROpcode(r[0], 3, n), r[3 + n]) << r[0] << " n " << n;
    }
}

TEST_F(Simd, SampleShortcutQuery) {
    owner.SetOption(TranslatorOption::kSampleShortcutEnable, true);
    owner.specialOpcode = 268;
    // Destination temporary, resource 1 (dimension 4), sampler 3 (special).
    auto sample = [&](uint32_t op, uint32_t resource, uint32_t sampler, uint32_t destinationType) {
        return At(
            Add(op, {Dst(destinationType, 0)}, {Src(1, 0), Src(5, resource), Src(6, sampler)}));
    };
    Create();
    EXPECT_TRUE(translator->UsesSampleMessageShortcut(sample(268, 1, 3, 1)));
    EXPECT_FALSE(
        translator->UsesSampleMessageShortcut(sample(269, 1, 3, 1)));  // not the special one
    EXPECT_FALSE(translator->UsesSampleMessageShortcut(sample(268, 2, 3, 1)));  // dimension 2
    EXPECT_FALSE(translator->UsesSampleMessageShortcut(sample(268, 1, 4, 1)));  // plain sampler
    EXPECT_FALSE(translator->UsesSampleMessageShortcut(sample(268, 1, 3, 4)));  // output
    // A relative resource takes its dimension from the extra word.
    ILInstruction* relative = sample(268, 2, 3, 1);
    relative->SetSource(1, ILWithBit(relative->GetSource(1), kILSrcRelative, true));
    relative->SetExtraWord(4);
    EXPECT_TRUE(translator->UsesSampleMessageShortcut(relative));
    // Key field B 1 with an offset word: refused without the unit check;
    // with it the resource must be the reserved one.
    owner.keyFieldB = 1;
    ILInstruction* offset = sample(268, 1, 3, 1);
    offset->SetTriple(1, 0, 0);
    EXPECT_FALSE(translator->UsesSampleMessageShortcut(offset));
    owner.SetOption(TranslatorOption::kSampleShortcutUnitCheck, true);
    Create();
    layout.names.simd.reservedResourceIndex = 1;
    EXPECT_TRUE(translator->UsesSampleMessageShortcut(offset));
    layout.names.simd.reservedResourceIndex = 2;
    EXPECT_FALSE(translator->UsesSampleMessageShortcut(offset));
    // Compute programs and a clear enable bit never take it.
    owner.keyFieldB = 0;
    programType = 5;
    Create();
    EXPECT_FALSE(translator->UsesSampleMessageShortcut(sample(268, 1, 3, 1)));
    programType = 2;
    owner.SetOption(TranslatorOption::kSampleShortcutEnable, false);
    Create();
    EXPECT_FALSE(translator->UsesSampleMessageShortcut(sample(268, 1, 3, 1)));
}

TEST_F(Simd, FoldedMultiplyAdd) {
    Create();
    SimdEmitContext c;
    c.Begin(&layout, translator, &stream, nullptr);
    SimdValue zero, one, two, b, constantB, result;
    zero.InitScalar(&c);
    zero.SetConstant(0, 0, 0, 0);
    one.InitScalar(&c);
    one.SetConstant(1, 1, 1, 1);
    two.InitScalar(&c);
    two.SetConstant(2, 2, 2, 2);
    constantB.InitScalar(&c);
    constantB.SetConstant(10, 20, 30, 40);
    b.InitScalarShaped(&c, 1, 1);
    b.SetRowRegister(0, 0, 0, 70);
    b.SetKind(1);
    result.InitScalarShaped(&c, 1, 1);
    result.SetRowRegister(0, 0, 0, 71);
    result.SetKind(1);
    uint8_t applied = 0;
    // 0 x c + b is b itself, and nothing is built.
    EXPECT_EQ(translator->EmitMultiplyAddFolded(&zero, 0, &b, 0, 8, 0, &result, &applied), &b);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(stream.Count(), 0u);
    // 1 x 8 + 20 is the immediate 28.
    EXPECT_EQ(translator->EmitMultiplyAddFolded(&one, 0, &constantB, 1, 8, 0, &result, nullptr),
              &result);
    // 1 x 8 + b is one add.
    translator->EmitMultiplyAddFolded(&one, 0, &b, 0, 8, 0, &result, nullptr);
    // 2 x 8 + b is the multiply-add (the constant placed in a register).
    translator->EmitMultiplyAddFolded(&two, 0, &b, 0, 8, 0, &result, nullptr);
    EXPECT_TRUE(c.Ok());
    c.End();
    EXPECT_EQ(Dump(),
              "k16 op300 w8 g0 dst=r71 src=#0x0000001c\n"
              "k16 op344 w8 g0 dst=r71 src=r70,#0x00000008\n"
              "k16 op300 w8 g0 dst=r2000 src=#0x00000002\n"
              "k16 op365 w8 g0 dst=r71 src=r2000,#0x00000008,r70\n");
}

// ---- Sample-information messages ----

// The immediate of source i of each instruction of opcode op.
std::vector<uint32_t> Immediates(IRInstructionStream& s, uint32_t op, uint32_t i) {
    std::vector<uint32_t> out;
    for (IRInstructionListNode* n = s.Begin(); n != s.End(); n = n->next)
        if (n->instruction->opcode == op) out.push_back(n->instruction->Source(i).value);
    return out;
}

TEST_F(Simd, SampleCountQueries) {
    for (uint32_t e = 0; e < 24; ++e) layout.names.simd.address[e] = 600 + e;
    layout.names.headerRegister = 5;
    Create(9, 8, 2);
    // IL 283 .x with the identity swizzle: the reply's x unchanged. The
    // message of half h writes A(0, 0, 0) + 4h; the header follows.
    ASSERT_EQ(Translate(Add(283, {Dst(1, 2, 0x1)}, {Src(5, 7)})), 1u);
    EXPECT_EQ(Dump(),
              "k18 op417 w8 g0 dst=r600<4>,r0.none src=r5\n"
              "k18 op417 w8 g2 dst=r604<4>,r0.none src=r5\n"
              "k2 op49 w8 g0 dst=r100,r104,r108,r112 src=r600<4>\n"
              "k2 op49 w8 g2 dst=r102,r106,r110,r114 src=r604<4>\n"
              "k17 op324 w8 g0 dst=r460 src=r112,#0x00000003\n"
              "k17 op324 w8 g2 dst=r461 src=r114,#0x00000003\n"
              "k16 op301 w8 g0 dst=r100 src=#0x00000002;r460\n"
              "k16 op301 w8 g2 dst=r102 src=#0x00000002;r461\n"
              "k0 op18 w8 g0 dst=r300 src=r100\n"
              "k0 op18 w8 g2 dst=r302 src=r102\n"
              "k0 op18 w8 g0 dst=r300 src=r300\n"
              "k0 op18 w8 g2 dst=r302 src=r302\n"
              "k0 op18 w8 g0 dst=r516 src=r300\n"
              "k0 op18 w8 g2 dst=r517 src=r302\n");
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
        if (n->instruction->opcode == 417) {
            EXPECT_EQ(n->instruction->GetAuxWord(), 1u);
            EXPECT_EQ(n->instruction->GetSurfaceIndex(), 7u);
        }
    EXPECT_EQ(translator->sequenceCounter, 2u);
    Clear();
    // IL 282 on the own surface (IR 418, surface 0), every component with
    // swizzle .yxxx: x converted, y to w cleared, the swizzle in place.
    ASSERT_EQ(Translate(Add(282, {Dst(1, 2)}, {Src(12, 0, 0x01)})), 1u);
    const std::string dump = Dump();
    EXPECT_EQ(dump.substr(0, dump.find("k2 ")),
              "k18 op418 w8 g0 dst=r600<4>,r0.none src=r5\n"
              "k18 op418 w8 g2 dst=r604<4>,r0.none src=r5\n");
    EXPECT_NE(dump.find("k16 op258 w8 g0 dst=r300 src=r100\n"
                        "k16 op258 w8 g2 dst=r302 src=r102\n"
                        "k0 op18 w8 g0 dst=r304 src=r518\n"
                        "k0 op18 w8 g2 dst=r306 src=r519\n"
                        "k16 op306 w8 g0 dst=r304 src=#0x00000000\n"),
              std::string::npos);
    EXPECT_NE(dump.find("k0 op18 w8 g0 dst=r300 src=r304\n"
                        "k0 op18 w8 g0 dst=r304 src=r300\n"
                        "k0 op18 w8 g0 dst=r308 src=r300\n"
                        "k0 op18 w8 g0 dst=r312 src=r300\n"),
              std::string::npos);
    // Each component is stored once (the store covers both halves).
    EXPECT_EQ(Opcodes(stream).size(), 38u);
}

TEST_F(Simd, SampleCountRemapsFollowTheOptions) {
    const struct {
        bool two, alt, wZero;
        std::vector<uint32_t> compared, values;
    } cases[] = {
        {false, false, false, {3}, {2}},
        {false, true, false, {4}, {2}},
        {true, false, true, {2, 3, 2}, {4, 2, 0}},
        {true, true, true, {2, 4, 3}, {4, 2, 0}},
    };
    for (const auto& k : cases) {
        owner.SetOption(TranslatorOption::kRemapReplyTwo, k.two);
        owner.SetOption(TranslatorOption::kAltSampleCodes, k.alt);
        owner.SetOption(TranslatorOption::kRemapReplyWZero, k.wZero);
        Create();
        Clear();
        ASSERT_EQ(Translate(Add(283, {Dst(1, 2, 0x1)}, {Src(5, 7)})), 1u);
        EXPECT_EQ(Immediates(stream, 324, 1), k.compared);
        EXPECT_EQ(Immediates(stream, 301, 0), k.values);
    }
}

TEST_F(Simd, SamplePositionQuery) {
    layout.names.headerRegister = 5;
    Create();
    ASSERT_EQ(Translate(Add(284, {Dst(1, 2, 0x3)}, {Src(5, 7), Src(1, 3)})), 1u);
    const std::string dump = Dump();
    // Sources, destination and the zeros, then the message into S(0, 0)
    // with the header, and the unpack.
    EXPECT_EQ(dump.substr(0, dump.find("k17 ")),
              "k0 op18 w8 g0 dst=r116 src=r512\n"
              "k0 op18 w8 g0 dst=r300 src=r508\n"
              "k0 op18 w8 g0 dst=r120 src=r513\n"
              "k0 op18 w8 g0 dst=r304 src=r509\n"
              "k0 op18 w8 g0 dst=r124 src=r514\n"
              "k0 op18 w8 g0 dst=r308 src=r510\n"
              "k0 op18 w8 g0 dst=r128 src=r515\n"
              "k0 op18 w8 g0 dst=r312 src=r511\n"
              "k16 op301 w8 g0 dst=r300 src=#0x00000000\n"
              "k16 op301 w8 g0 dst=r304 src=#0x00000000\n"
              "k18 op417 w8 g0 dst=r100<4>,r0.none src=r5\n"
              "k2 op49 w8 g0 dst=r100,r104,r108,r112 src=r100<4>\n");
    // Blocks on w = 1 (then x = 4 and x = 8 inside) and w = 3; the sample
    // index compared with every row of each table.
    const std::vector<uint32_t> compared = Immediates(stream, 324, 1);
    const std::vector<uint32_t> expected = {1, 4, 0, 1, 2, 3, 8, 0, 1, 2, 3, 4, 5, 6, 7, 3, 0, 1};
    EXPECT_EQ(compared, expected);
    const std::vector<uint32_t> ops = Opcodes(stream);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 51u), 4);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 53u), 4);
    // Row l's (x, y) where the index is l: the first and last rows of each
    // table, for .xy with the identity swizzle.
    const std::vector<uint32_t> moved = Immediates(stream, 306, 0);
    ASSERT_EQ(moved.size(), 28u);
    auto bits = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    EXPECT_EQ(moved[0], bits(-0.125f));
    EXPECT_EQ(moved[7], bits(0.375f));
    EXPECT_EQ(moved[8], bits(0.0625f));
    EXPECT_EQ(moved[23], bits(-0.4375f));
    EXPECT_EQ(moved[24], bits(0.25f));
    EXPECT_EQ(moved[27], bits(-0.25f));
    EXPECT_NE(dump.find("k17 op324 w8 g0 dst=r460 src=r116,#0x00000005\n"
                        "k16 op306 w8 g0 dst=r300 src=#0xbee00000;r460\n"),
              std::string::npos);
    // The next query's message carries the next number.
    Clear();
    ASSERT_EQ(Translate(Add(284, {Dst(1, 2, 0x3)}, {Src(5, 7), Src(1, 3)})), 1u);
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next) {
        if (n->instruction->opcode == 417) {
            EXPECT_EQ(n->instruction->GetAuxWord(), 2u);
        }
    }
    // The alternative codes shift the block compares by one.
    owner.SetOption(TranslatorOption::kAltSampleCodes, true);
    Create();
    Clear();
    ASSERT_EQ(Translate(Add(284, {Dst(1, 2, 0x3)}, {Src(5, 7), Src(1, 3)})), 1u);
    const std::vector<uint32_t> alt = Immediates(stream, 324, 1);
    EXPECT_EQ(alt.front(), 2u);
    EXPECT_EQ(alt[15], 4u);
}

// ---- Address registers and indexed temporaries ----

struct SimdArrays : Simd {
    void SetUpArrays(uint32_t halves = 1, uint32_t registers = 1) {
        TranslatorRegisterNames::Simd& n = layout.names.simd;
        for (uint32_t e = 0; e < 24; ++e) n.address[e] = 600 + e;
        for (uint32_t e = 0; e < 96; ++e) n.constantRegisters[e] = 700 + e / 2;
        n.indexBase[0] = 690;
        n.indexBase[2] = 691;
        layout.names.headerRegister = 5;
        // A case that sets the arrays up again starts from fresh ones (Init
        // replaces the layout's arrays).
        if (program != nullptr) BackEndProgram::Release(&program);
        owner.program = nullptr;
        layout.indexedTemporaryCount = 2;
        ASSERT_EQ(layout.Init(), kStatusOk);
        // Array 0: memory, base 40, length 4. Array 1: registers from 1200,
        // length 4, components x and z.
        layout.indexedTemporaryOffsets[0] = 40;
        layout.indexedTemporarySizes[0] = 4;
        layout.indexedTemporaryRegisters[1] = 1200;
        layout.indexedTemporarySizes[1] = 4;
        if (program != nullptr) BackEndProgram::Release(&program);
        program = new BackEndProgram(nullptr, 2, 2);
        ASSERT_EQ(program->Initialize(), kStatusOk);
        owner.program = program;
        ILIndexedTempTable* arrays = program->GetRegisterFileSet()->indexedTempArrays;
        arrays->DeclareTempArray(0, 4);
        arrays->AddTempArrayMask(0, 0xF);
        arrays->DeclareTempArray(1, 4);
        arrays->AddTempArrayMask(1, 0x5);
        arrays->SetTempArrayByte(1, 3);
        Create(9, 8, halves, registers);
    }
    static constexpr uint8_t kNone = 0;
};

TEST_F(SimdArrays, AddressRegisterLoads) {
    SetUpArrays(2);
    // .z of temporary 3 whatever the component asked for; an odd constant
    // register selects the upper four of its register.
    ASSERT_EQ(translator->LoadAddressRegister(&kNone, 1, Src(1, 3, 0xE6), 0, 1, &stream), 1u);
    ASSERT_EQ(translator->LoadAddressRegister(&kNone, 0, Src(7, 5, 0x01), 0, 0, &stream), 1u);
    // Address register 6 names register 0 and still emits.
    ASSERT_EQ(translator->LoadAddressRegister(&kNone, 6, Src(2, 1, 0x00), 0, 0, &stream), 1u);
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r604 src=r528\n"
              "k0 op18 w8 g2 dst=r606 src=r529\n"
              "k0 op28 w8 g0 dst=r600 src=r702+5:s\n"
              "k0 op28 w8 g2 dst=r602 src=r702+5:s\n"
              "k0 op18 w8 g0 dst=r0 src=r808\n"
              "k0 op18 w8 g2 dst=r0 src=r809\n");
    EXPECT_EQ(translator->LoadAddressRegister(&kNone, 0, Src(3, 1), 0, 0, &stream), 2u);
}

// A relative index that is itself an element of a register-resident array
// is read straight from that element's register in each half, also at
// family 11: element 2 (the index's own constant), component z (its
// swizzle) of array 1.
TEST_F(SimdArrays, IndexFromAnArrayElement) {
    const ILOperand index = ILWithBit(Src(1, 1, 0xAA), 50, true);
    for (uint32_t family : {9u, 11u}) {
        SetUpArrays(2);
        Create(family, 8, 2);
        Clear();
        ASSERT_EQ(translator->LoadAddressRegister(&kNone, 1, index, 2, 0, &stream), 1u) << family;
        EXPECT_EQ(Dump(),
                  "k0 op18 w8 g0 dst=r604 src=r1210\n"
                  "k0 op18 w8 g2 dst=r606 src=r1211\n")
            << family;
    }
}

TEST_F(SimdArrays, IndirectAddresses) {
    SetUpArrays(2);
    ASSERT_EQ(translator->ComputeIndirectAddress(&kNone, 0, 0, nullptr, 0, 0, &stream), 1u);
    EXPECT_EQ(Dump(),
              "k0 op26 w8 g0 dst=r600\n"
              "k0 op26 w8 g2 dst=r602\n");
    Clear();
    // With an index: IR 26, the index into A(2), then A(0) + A(2) x 64.
    const ILOperand index = Src(1, 2, 0x55);
    ASSERT_EQ(translator->ComputeIndirectAddress(&kNone, 0, 0, &index, 0, 0, &stream), 1u);
    EXPECT_EQ(Dump(),
              "k0 op26 w8 g0 dst=r600\n"
              "k0 op26 w8 g2 dst=r602\n"
              "k0 op18 w8 g0 dst=r608 src=r518\n"
              "k0 op18 w8 g2 dst=r610 src=r519\n"
              "k16 op364 w8 g0 dst=r600,r0.none src=r608,#0x00000040,r600\n"
              "k16 op364 w8 g2 dst=r602,r0.none src=r610,#0x00000040,r602\n");
}

TEST_F(SimdArrays, MemoryResidentArrays) {
    SetUpArrays(2);
    // Element 1 component y of array 0 into S(0, 2): base 40 + 2 (1 + 4).
    ASSERT_EQ(
        translator->LoadIndexedTemporaryFromMemory(&kNone, 0, 0, 2, 0, 1, 1, nullptr, 0, &stream),
        1u);
    EXPECT_EQ(Dump(),
              "k0 op26 w8 g0 dst=r600\n"
              "k0 op26 w8 g2 dst=r602\n"
              "k0 op10 w8 g0 dst=r108,r0<2>.none src=r5,r600,#0x00000032\n"
              "k0 op10 w8 g2 dst=r110,r0<2>.none src=r5,r602,#0x00000033\n");
    Clear();
    // A store of D(0, 1) to component w of element 2 through the write.
    const uint32_t store = Add(1, {ILWithBit(Dst(1, 0), kILDstOffset, true)}, {Src(1, 0)},
                               [](ILInstruction& r) { r.SetDestinationOffset(0, 2); });
    const uint32_t before = owner.GetCounterA();
    ASSERT_EQ(translator->StoreIndexedTemporaryToMemory(&kNone, At(store), 0, 1, 3, &stream), 1u);
    EXPECT_EQ(owner.GetCounterA(), before + 2);
    EXPECT_EQ(Dump(),
              "k0 op26 w8 g0 dst=r600\n"
              "k0 op26 w8 g2 dst=r602\n"
              "k0 op13 w8 g0 dst=r0<3>.none src=r5,r600,r304,#0x0000003e\n"
              "k0 op13 w8 g2 dst=r0<3>.none src=r5,r602,r306,#0x0000003f\n");
    // Reads record the counter as it stands.
    Clear();
    ASSERT_EQ(
        translator->LoadIndexedTemporaryFromMemory(&kNone, 1, 0, 0, 0, 0, 0, nullptr, 0, &stream),
        1u);
    EXPECT_EQ(static_cast<Kind0Instruction*>(stream.End()->previous->instruction)->wordC,
              before + 2);
    // In compute programs a read into an address register takes its header
    // from the next address register.
    programType = 5;
    Create(9, 8, 2);
    Clear();
    ASSERT_EQ(translator->LoadIndexedTemporaryToAddressRegister(&kNone, 3, 0, 0, 0, &stream), 1u);
    EXPECT_EQ(Dump(),
              "k0 op26 w8 g0 dst=r612\n"
              "k0 op26 w8 g2 dst=r614\n"
              "k16 op627 w8 g0 all dst=r616 src=r5,#0x00000002,#0x00000000\n"
              "k0 op10 w8 g0 dst=r612,r0<2>.none src=r616,r612,#0x00000028\n"
              "k0 op10 w8 g2 dst=r614,r0<2>.none src=r616,r614,#0x00000029\n");
}

TEST_F(SimdArrays, WritesThroughAnUnassignedBaseAreRefused) {
    // Each destination's base unassigned in turn: the write is a layout
    // error and emits nothing; a read of the same destination keeps the
    // register-0 rule.
    struct Case {
        const char* what;
        std::function<void()> unassign;
        ILOperand destination;
        uint32_t offset;
        const char* read;
    };
    const Case cases[] = {
        {"temporary", [&] { layout.names.simd.temporaryBase = kTranslatorUnassigned; }, Dst(1, 2),
         0, "k0 op18 w8 g0 dst=r300 src=r0\n"},
        {"output", [&] { outputs[8 * 2] = kTranslatorUnassigned; }, Dst(3, 2), 0,
         "k0 op18 w8 g0 dst=r300 src=r0\n"},
        {"register array", [&] { layout.indexedTemporaryRegisters[1] = kTranslatorUnassigned; },
         ILWithBit(Dst(1, 1), kILDstOffset, true), 3, "k0 op18 w8 g0 dst=r300 src=r0\n"},
        {"memory array", [&] { layout.indexedTemporaryOffsets[0] = kTranslatorUnassigned; },
         ILWithBit(Dst(1, 0), kILDstOffset, true), 1, nullptr},
    };
    for (const Case& k : cases) {
        SetUpArrays();
        k.unassign();
        Clear();
        const uint32_t offset = k.offset;
        const uint32_t store = Add(1, {k.destination}, {Src(1, 0)}, [=](ILInstruction& r) {
            if (offset != 0) r.SetDestinationOffset(0, offset);
        });
        const uint32_t writes = owner.GetCounterA();
        EXPECT_EQ(translator->StoreDestinationComponent(&kNone, At(store), 0, 0, 0, &stream), 2u)
            << k.what;
        EXPECT_EQ(stream.Count(), 0u) << k.what;
        EXPECT_EQ(owner.GetCounterA(), writes) << k.what;
        if (k.read == nullptr) continue;
        ASSERT_EQ(translator->LoadDestinationComponent(&kNone, At(store), 0, 0, &stream), 1u)
            << k.what;
        EXPECT_EQ(Dump(), k.read) << k.what;
    }
}

TEST_F(SimdArrays, RegisterResidentArrays) {
    SetUpArrays(2);
    // Component z of element 3 of the x-z array: 1200 + H R (1 + 2 x 3).
    const uint32_t store = Add(1, {ILWithBit(Dst(1, 1), kILDstOffset, true)}, {Src(1, 0)},
                               [](ILInstruction& r) { r.SetDestinationOffset(0, 3); });
    ASSERT_EQ(translator->StoreIndexedTemporaryToRegisters(&kNone, At(store), 0, 2, 2, &stream),
              1u);
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r1214 src=r308\n"
              "k0 op18 w8 g2 dst=r1215 src=r310\n");
    // A component outside the mask: nothing, and success.
    Clear();
    ASSERT_EQ(translator->StoreIndexedTemporaryToRegisters(&kNone, At(store), 0, 1, 1, &stream),
              1u);
    EXPECT_EQ(stream.Count(), 0u);
    // Without an index the element is copied directly.
    ASSERT_EQ(translator->LoadIndexedTemporaryToAddressRegister(&kNone, 2, 1, 3, 2, &stream), 1u);
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r608 src=r1214\n"
              "k0 op18 w8 g2 dst=r610 src=r1215\n");
    Clear();
    // Indexed: two components of 2 x 32 bytes per element and half: a
    // shift by 7; component z adds one component's 64 bytes.
    const ILOperand index = Src(1, 2);
    ASSERT_EQ(
        translator->LoadIndexedTemporaryFromRegisters(&kNone, 0, 1, 0, 1, 1, 2, &index, 0, &stream),
        1u);
    // The index plus the element, scaled, plus the index base and the
    // component; the whole array gathered around the indirect read.
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r600 src=r516\n"
              "k0 op18 w8 g2 dst=r602 src=r517\n"
              "k16 op344 w8 g0 dst=r600 src=r600,#0x00000001\n"
              "k16 op344 w8 g2 dst=r602 src=r602,#0x00000001\n"
              "k16 op338 w8 g0 dst=r600 src=r600,#0x00000007\n"
              "k16 op338 w8 g2 dst=r602 src=r602,#0x00000007\n"
              "k16 op345 w8 g0 dst=r600 src=r600,r690\n"
              "k16 op345 w8 g2 dst=r602 src=r602,r691\n"
              "k16 op345 w8 g0 dst=r600 src=r600,#0x00000040\n"
              "k16 op345 w8 g2 dst=r602 src=r602,#0x00000040\n"
              "k1 op47 w8 g0 dst=r1200<4> src=r1200,r1201,r1202,r1203\n"
              "k0 op110 w8 g0 dst=r116 src=r600,r1200<4>\n"
              "k0 op110 w8 g2 dst=r118 src=r602,r1200<4>\n"
              "k2 op49 w8 g0 dst=r1200,r1201,r1202,r1203 src=r1200<4>\n");
    // One half, one register: two components are 64 bytes (a shift by 6),
    // three are 96 (IR 358 with the quotient register).
    Create();
    Clear();
    ASSERT_EQ(
        translator->LoadIndexedTemporaryFromRegisters(&kNone, 0, 1, 0, 1, 0, 0, &index, 0, &stream),
        1u);
    EXPECT_EQ(DumpIRInstruction(*stream.Begin()->next->instruction),
              "k16 op338 w8 g0 dst=r600 src=r600,#0x00000006");
    program->GetRegisterFileSet()->indexedTempArrays->AddTempArrayMask(1, 0x2);
    Clear();
    ASSERT_EQ(
        translator->LoadIndexedTemporaryFromRegisters(&kNone, 0, 1, 0, 1, 0, 0, &index, 0, &stream),
        1u);
    EXPECT_EQ(DumpIRInstruction(*stream.Begin()->next->instruction),
              "k16 op358 w8 g0 dst=r604,r600,r0.none src=r600,#0x00000060");
}

// The range around an indirect access lists the array's registers (the
// layout's length counts registers) R at a time, and elements past the
// array's length name register 0.
TEST_F(SimdArrays, ArrayRangesCoverTheArraysRegisters) {
    SetUpArrays(1, 2);
    layout.indexedTemporarySizes[1] = 16;  // four elements of x and z, two registers each
    const ILOperand index = Src(1, 2);
    ASSERT_EQ(
        translator->LoadIndexedTemporaryFromRegisters(&kNone, 0, 1, 0, 1, 0, 0, &index, 0, &stream),
        1u);
    const std::string dump = Dump();
    EXPECT_NE(
        dump.find("k1 op47 w8 g0 dst=r1200<16> "
                  "src=r1200<2>,r1202<2>,r1204<2>,r1206<2>,r1208<2>,r1210<2>,r1212<2>,r1214<2>\n"),
        std::string::npos)
        << dump;
    EXPECT_NE(dump.find("k2 op49 w8 g0 dst=r1200<2>,r1202<2>,r1204<2>,r1206<2>,r1208<2>,r1210<2>,"
                        "r1212<2>,r1214<2> src=r1200<16>\n"),
              std::string::npos)
        << dump;
    // Element 3, component z: the last two registers; element 4 is past the
    // array although below the register count.
    EXPECT_EQ(translator->ArrayElementRegister(1, 3, 2, 0), 1214u);
    EXPECT_EQ(translator->ArrayElementRegister(1, 4, 0, 0), 0u);
}

// Family 11 writes a register-resident array at a relative index through
// the indexed register write: the element's byte offset (index + offset)
// x 32 x the mask's components, plus the component's 32 bytes per mask bit
// below it, inside the array's register range.
TEST_F(SimdArrays, Family11RelativeWritesGoThroughTheIndexedWrite) {
    SetUpArrays(1);
    layout.indexedTemporarySizes[1] = 8;  // four elements of x and z
    Create(11, 8, 1);
    const auto write = [&](uint32_t token, ILOperand predicate) {
        return Add(token,
                   {ILWithBit(ILWithBit(Dst(1, 1), kILDstRelative, true), kILDstOffset, true)},
                   {Src(1, 0)}, [&](ILInstruction& r) {
                       r.SetDestinationRelativeIndex(0, Src(1, 2, 0x55));
                       r.SetDestinationOffset(0, 1);
                       r.SetPredicate(predicate);
                   });
    };
    const uint32_t plain = write(1, 0);
    ASSERT_EQ(translator->StoreDestinationComponent(&kNone, At(plain), 0, 2, 2, &stream), 1u);
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r600 src=r509\n"
              "k16 op344 w8 g0 dst=r600 src=r600,#0x00000001\n"
              "k16 op338 w8 g0 dst=r600 src=r600,#0x00000006\n"
              "k16 op345 w8 g0 dst=r600 src=r600,#0x00000020\n"
              "k1 op47 w8 g0 dst=r1200<8> src=r1200,r1201,r1202,r1203,r1204,r1205,r1206,r1207\n"
              "k0 op113 w8 g0 dst=r1200<8> src=r1200<8>,r600,r308\n"
              "k2 op49 w8 g0 dst=r1200,r1201,r1202,r1203,r1204,r1205,r1206,r1207 src=r1200<8>\n");
    // A component outside the mask writes nothing.
    Clear();
    ASSERT_EQ(translator->StoreDestinationComponent(&kNone, At(plain), 0, 1, 1, &stream), 1u);
    EXPECT_EQ(stream.Count(), 0u);
    // Predicated: the failing channels write a register of their own, under
    // the predicate register of the component (inverted by its negate).
    for (const bool negated : {false, true}) {
        SCOPED_TRACE(negated);
        Clear();
        const ILOperand predicate = ILWithBit(Src(9, 0), kILSrcNegate, negated);
        const uint32_t guarded = write(1 | kILTokenPredicated, predicate);
        ASSERT_EQ(translator->StoreDestinationComponent(&kNone, At(guarded), 0, 2, 2, &stream), 1u);
        IRInstruction* w = nullptr;
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
            if (n->instruction->opcode == 113) w = n->instruction;
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->HasImplicitDestinationRead(), 1u);
        ASSERT_EQ(w->destinationCount, 2u);
        ASSERT_EQ(w->extraSourceCount, 1u);
        EXPECT_EQ(w->ExtraSource(0).value, 454u);  // P(2, 0)
        EXPECT_GE(w->Destination(1).value, layout.fixedRegisterCount);
        EXPECT_NE(w->Destination(1).value, w->Destination(0).value);
        EXPECT_EQ(static_cast<Kind0Instruction*>(w)->indirectAddressComponent, negated ? 1u : 0u);
    }
}

// With two registers a value, or two halves, the relative write addresses
// the component the way the reads and the direct moves place it (first + o
// + R (h + H (rank + components x element))): the element stride and the
// component's place scaled by R and H, the half's place added per half, and
// one IR 113 per half over the value's registers (its encoding takes the
// further registers eight channels at a time); a constant element is still
// written per half.
TEST_F(SimdArrays, Family11RelativeWritesOfWiderLayouts) {
    struct Case {
        uint32_t halves;
        const char* golden;
    };
    const Case cases[] = {
        {1,
         "k0 op18 w16 g0 dst=r600<2> src=r518<2>\n"
         "k16 op344 w16 g0 dst=r600<2> src=r600<2>,#0x00000001\n"
         "k16 op338 w16 g0 dst=r600<2> src=r600<2>,#0x00000007\n"
         "k16 op345 w16 g0 dst=r600<2> src=r600<2>,#0x00000040\n"
         "k1 op47 w16 g0 dst=r1200<16> "
         "src=r1200<2>,r1202<2>,r1204<2>,r1206<2>,r1208<2>,r1210<2>,r1212<2>,r1214<2>\n"
         "k0 op113 w16 g0 dst=r1200<16> src=r1200<16>,r600<2>,r308<2>\n"
         "k2 op49 w16 g0 dst=r1200<2>,r1202<2>,r1204<2>,r1206<2>,r1208<2>,r1210<2>,r1212<2>,"
         "r1214<2> src=r1200<16>\n"},
        {2,
         "k0 op18 w16 g0 dst=r600<2> src=r536<2>\n"
         "k0 op18 w16 g2 dst=r602<2> src=r538<2>\n"
         "k16 op344 w16 g0 dst=r600<2> src=r600<2>,#0x00000001\n"
         "k16 op344 w16 g2 dst=r602<2> src=r602<2>,#0x00000001\n"
         "k16 op338 w16 g0 dst=r600<2> src=r600<2>,#0x00000008\n"
         "k16 op338 w16 g2 dst=r602<2> src=r602<2>,#0x00000008\n"
         "k16 op345 w16 g0 dst=r600<2> src=r600<2>,#0x00000080\n"
         "k16 op345 w16 g2 dst=r602<2> src=r602<2>,#0x000000c0\n"
         "k1 op47 w16 g0 dst=r1200<32> "
         "src=r1200<2>,r1202<2>,r1204<2>,r1206<2>,r1208<2>,r1210<2>,r1212<2>,r1214<2>,"
         "r1216<2>,r1218<2>,r1220<2>,r1222<2>,r1224<2>,r1226<2>,r1228<2>,r1230<2>\n"
         "k0 op113 w16 g0 dst=r1200<32> src=r1200<32>,r600<2>,r308<2>\n"
         "k0 op113 w16 g2 dst=r1200<32> src=r1200<32>,r602<2>,r310<2>\n"
         "k2 op49 w16 g0 dst=r1200<2>,r1202<2>,r1204<2>,r1206<2>,r1208<2>,r1210<2>,r1212<2>,"
         "r1214<2>,r1216<2>,r1218<2>,r1220<2>,r1222<2>,r1224<2>,r1226<2>,r1228<2>,r1230<2> "
         "src=r1200<32>\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.halves) + " halves");
        SetUpArrays(k.halves, 2);
        layout.indexedTemporarySizes[1] = 8 * 2 * k.halves;  // four elements of x and z
        Create(11, 16, k.halves, 2);
        Clear();
        // Component z of element (index.y + 1).
        const uint32_t relative =
            Add(1, {ILWithBit(ILWithBit(Dst(1, 1), kILDstRelative, true), kILDstOffset, true)},
                {Src(1, 0)}, [](ILInstruction& r) {
                    r.SetDestinationRelativeIndex(0, Src(1, 2, 0x55));
                    r.SetDestinationOffset(0, 1);
                });
        ASSERT_EQ(translator->StoreDestinationComponent(&kNone, At(relative), 0, 2, 2, &stream),
                  kStatusOk);
        EXPECT_EQ(Dump(), k.golden);
        // At index 0 the first half's address, (1 x 128 + 64) H bytes, names
        // the register a direct access to element 1 names.
        EXPECT_EQ(translator->ArrayElementRegister(1, 1, 2, 0), 1200u + (2 + 4) * k.halves);
        Clear();
        const uint32_t constant = Add(1, {ILWithBit(Dst(1, 1), kILDstOffset, true)}, {Src(1, 0)},
                                      [](ILInstruction& r) { r.SetDestinationOffset(0, 1); });
        ASSERT_EQ(translator->StoreDestinationComponent(&kNone, At(constant), 0, 2, 2, &stream),
                  kStatusOk);
        EXPECT_EQ(Opcodes(stream), std::vector<uint32_t>(k.halves, 18u)) << Dump();
        // Predicated, each half's write takes that half's predicate register
        // of the component.
        Clear();
        const uint32_t guarded =
            Add(1 | kILTokenPredicated, {ILWithBit(Dst(1, 1), kILDstRelative, true)}, {Src(1, 0)},
                [](ILInstruction& r) {
                    r.SetDestinationRelativeIndex(0, Src(1, 2, 0x55));
                    r.SetPredicate(Src(9, 0));
                });
        ASSERT_EQ(translator->StoreDestinationComponent(&kNone, At(guarded), 0, 2, 2, &stream),
                  kStatusOk);
        std::vector<uint32_t> predicates;
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
            if (n->instruction->opcode == 113 && n->instruction->extraSourceCount == 1)
                predicates.push_back(n->instruction->ExtraSource(0).value);
        // P(2, h)
        EXPECT_EQ(predicates,
                  (k.halves == 1 ? std::vector<uint32_t>{454} : std::vector<uint32_t>{454, 455}));
    }
}

TEST_F(SimdArrays, SourcesReadThroughAddressesAndMessages) {
    layout.names.simd.gather[0] = 680;
    layout.names.simd.gather[1] = 681;
    SetUpArrays(2);
    auto load = [&](ILOperand source, std::function<void(ILInstruction&)> extra = nullptr) {
        Clear();
        const uint32_t k = Add(1, {Dst(1, 0)}, {source}, [&](ILInstruction& r) {
            if (extra) extra(r);
        });
        static const uint8_t kZero = 0;
        // Staging component 1 reads IL component 3 (swizzle 0x0C).
        return translator->LoadSourceComponent(&kZero, At(k), 0, 1, &stream);
    };
    // An odd constant register: element w of the upper four, with the
    // format bits on both operands.
    ASSERT_EQ(load(ILWithField(Src(7, 3, 0x08), 53, 2, 1)), 1u);
    EXPECT_EQ(Dump(),
              "k0 op28 w8 g0 dst=r104:p1 src=r701+6:s:p1\n"
              "k0 op28 w8 g2 dst=r106:p1 src=r701+6:s:p1\n");
    // A constant buffer outside every if-block: the block at the offset,
    // then its element.
    const ILOperand buffer = Src(6, 2, 0x0C);
    ASSERT_EQ(load(ILWithBit(buffer, kILSrcOffset, true),
                   [](ILInstruction& r) { r.SetSourceOffset(0, 5); }),
              1u);
    EXPECT_EQ(Dump(),
              "k0 op7 w8 g0 dst=r104,r0.none src=r5,#0x00000005\n"
              "k0 op7 w8 g2 dst=r106,r0.none src=r5,#0x00000005\n"
              "k0 op28 w8 g0 dst=r104 src=r104+3:s\n"
              "k0 op28 w8 g2 dst=r106 src=r106+3:s\n");
    // Family 9 reads the block the same way inside an if-block.
    translator->ifDepth = 1;
    ASSERT_EQ(load(buffer), 1u);
    EXPECT_EQ(Dump(),
              "k0 op7 w8 g0 dst=r104,r0.none src=r5,#0x00000000\n"
              "k0 op7 w8 g2 dst=r106,r0.none src=r5,#0x00000000\n"
              "k0 op28 w8 g0 dst=r104 src=r104+3:s\n"
              "k0 op28 w8 g2 dst=r106 src=r106+3:s\n");
    translator->ifDepth = 0;
    // A buffer chosen at run time: its index read from the first live
    // channel into A(0, 0, 0) rides on the block read as its surface offset.
    ASSERT_EQ(load(ILWithBit(buffer, kILSrcSecondIndex, true),
                   [](ILInstruction& r) { r.SetSourceSecondIndex(0, Src(1, 4)); }),
              1u);
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r600 src=r532\n"
              "k0 op18 w8 g2 dst=r602 src=r533\n"
              "k0 op71 w16 g0 all dst=r600 src=r600,r0\n"
              "k0 op7 w8 g0 dst=r104,r0.none src=r5,#0x00000000,r600:s\n"
              "k0 op7 w8 g2 dst=r106,r0.none src=r5,#0x00000000,r600:s\n"
              "k0 op28 w8 g0 dst=r104 src=r104+3:s\n"
              "k0 op28 w8 g2 dst=r106 src=r106+3:s\n");
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next) {
        if (n->instruction->opcode != 7) continue;
        // The declared buffer is the base the run-time index is added to.
        EXPECT_EQ(static_cast<Kind0Instruction*>(n->instruction)->GetWordA(), 2u);
        EXPECT_EQ(n->instruction->HasTrailingParameterSource(), 1u);
    }
    // With a second constant offset and the element chosen at run time too:
    // the buffer index in A(1, 0, 0), the element's per-channel read.
    ASSERT_EQ(load(ILWithBit(ILWithBit(ILWithBit(buffer, kILSrcSecondIndex, true),
                                       kILSrcSecondOffset, true),
                             kILSrcRelative, true),
                   [](ILInstruction& r) {
                       r.SetSourceSecondIndex(0, Src(1, 4, 0x55));
                       r.SetSourceSecondOffset(0, 3);
                       r.SetSourceRelativeIndex(0, Src(1, 5));
                   }),
              1u);
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r604 src=r534\n"
              "k0 op18 w8 g2 dst=r606 src=r535\n"
              "k0 op71 w16 g0 all dst=r604 src=r604,r0\n"
              "k16 op344 w8 g0 all dst=r604 src=r604,#0x00000003\n"
              "k0 op18 w8 g0 dst=r600 src=r540\n"
              "k0 op18 w8 g2 dst=r602 src=r541\n"
              "k16 op338 w8 g0 dst=r104 src=r600,#0x00000002\n"
              "k16 op338 w8 g2 dst=r106 src=r602,#0x00000002\n"
              "k0 op4 w8 g0 dst=r104,r0.none src=r104,#0x00000000,r604:s\n"
              "k0 op4 w8 g2 dst=r106,r0.none src=r106,#0x00000000,r604:s\n");
    {
        // A compute program's header goes to A(2): A(1) holds the buffer
        // (the family-9 read itself takes no header).
        programType = 5;
        Create(9, 8, 2);
        ASSERT_EQ(load(ILWithBit(ILWithBit(buffer, kILSrcSecondIndex, true), kILSrcRelative, true),
                       [](ILInstruction& r) {
                           r.SetSourceSecondIndex(0, Src(1, 4));
                           r.SetSourceRelativeIndex(0, Src(1, 5));
                       }),
                  1u);
        const std::string dump = Dump();
        EXPECT_NE(dump.find("op627 w8 g0 all dst=r608 "), std::string::npos) << dump;
        EXPECT_NE(dump.find("k0 op4 w8 g0 dst=r104,r0.none src=r104,#0x00000000,r604:s\n"),
                  std::string::npos)
            << dump;
        programType = 2;
        Create(9, 8, 2);
    }
    // Relative: the index scaled to bytes, then one read.
    ASSERT_EQ(load(ILWithBit(buffer, kILSrcRelative, true),
                   [](ILInstruction& r) { r.SetSourceRelativeIndex(0, Src(1, 4)); }),
              1u);
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r600 src=r532\n"
              "k0 op18 w8 g2 dst=r602 src=r533\n"
              "k16 op338 w8 g0 dst=r104 src=r600,#0x00000002\n"
              "k16 op338 w8 g2 dst=r106 src=r602,#0x00000002\n"
              "k0 op4 w8 g0 dst=r104,r0.none src=r104,#0x00000000\n"
              "k0 op4 w8 g2 dst=r106,r0.none src=r106,#0x00000000\n");
    // Element 2 of the memory-resident array 0: 40 + 2 (3 + 4 x 2).
    ASSERT_EQ(load(ILWithBit(Src(1, 0, 0x0C), kILSrcOffset, true),
                   [](ILInstruction& r) { r.SetSourceOffset(0, 2); }),
              1u);
    EXPECT_EQ(Dump(),
              "k0 op26 w8 g0 dst=r600\n"
              "k0 op26 w8 g2 dst=r602\n"
              "k0 op10 w8 g0 dst=r104,r0<2>.none src=r5,r600,#0x0000003e\n"
              "k0 op10 w8 g2 dst=r106,r0<2>.none src=r5,r602,#0x0000003f\n");
    // A relative input: inputs 1 and 3 are indexed and gathered into G(h),
    // then read at (index + 1) x 2.
    owner.indexedInputs = 0xA;
    owner.highestInput = 3;
    owner.inputSlots = 2;
    Create(9, 8, 2);
    const ILOperand input = ILWithBit(Src(2, 1, 0x0C), kILSrcRelative, true);
    auto index = [](ILInstruction& r) { r.SetSourceRelativeIndex(0, Src(1, 4)); };
    ASSERT_EQ(load(input, index), 1u);
    EXPECT_EQ(Dump(),
              "k0 op26 w8 g0 dst=r104\n"
              "k0 op26 w8 g2 dst=r106\n"
              "k16 op338 w8 g0 dst=r104 src=r104,#0x00000002\n"
              "k16 op338 w8 g2 dst=r106 src=r106,#0x00000002\n"
              "k0 op18 w8 g0 dst=r600 src=r532\n"
              "k0 op18 w8 g2 dst=r602 src=r533\n"
              "k16 op344 w8 g0 dst=r600 src=r600,#0x00000001\n"
              "k16 op344 w8 g2 dst=r602 src=r602,#0x00000001\n"
              "k16 op338 w8 g0 dst=r600 src=r600,#0x00000001\n"
              "k16 op338 w8 g2 dst=r602 src=r602,#0x00000001\n"
              "k0 op31 w8 g0 all dst=r680 src=r814,r830\n"
              "k0 op31 w8 g2 all dst=r681 src=r815,r831\n"
              "k0 op30 w8 g0 dst=r104 src=r600,r680,r104,r814,r830\n"
              "k0 op30 w8 g2 dst=r106 src=r602,r681,r106,r815,r831\n");
    // In full register mode the input's register offset is read from
    // memory: R H (4 x 1 + 3) = 14, the index scaled by 64.
    owner.fullRegisterMode = true;
    Create(9, 8, 2);
    ASSERT_EQ(load(input, index), 1u);
    EXPECT_EQ(Dump(),
              "k0 op26 w8 g0 dst=r104\n"
              "k0 op26 w8 g2 dst=r106\n"
              "k16 op338 w8 g0 dst=r104 src=r104,#0x00000000\n"
              "k16 op338 w8 g2 dst=r106 src=r106,#0x00000000\n"
              "k0 op18 w8 g0 dst=r600 src=r532\n"
              "k0 op18 w8 g2 dst=r602 src=r533\n"
              "k16 op364 w8 g0 dst=r104,r0.none src=r600,#0x00000040,r104\n"
              "k16 op364 w8 g2 dst=r106,r0.none src=r602,#0x00000040,r106\n"
              "k0 op10 w8 g0 dst=r104,r0<2>.none src=r5,r104,#0x0000000e\n"
              "k0 op10 w8 g2 dst=r106,r0<2>.none src=r5,r106,#0x0000000f\n");
}

TEST_F(SimdArrays, ComputeBufferReadsBuildTheHeaderFirst) {
    // The base operation on a compute program: the compute header before
    // the load, and the block read keeps the message header register.
    programType = 5;
    SetUpArrays(2);
    static const uint8_t kZero = 0;
    const uint32_t k = Add(1, {Dst(1, 0)}, {Src(6, 2, 0x0C)});
    ASSERT_EQ(
        translator->SimdInstructionTranslator::LoadSourceComponent(&kZero, At(k), 0, 1, &stream),
        1u);
    EXPECT_EQ(Dump(),
              "k16 op627 w8 g0 all dst=r604 src=r5,#0x00000002,#0x00000000\n"
              "k0 op7 w8 g0 dst=r104,r0.none src=r5,#0x00000000\n"
              "k0 op7 w8 g2 dst=r106,r0.none src=r5,#0x00000000\n"
              "k0 op28 w8 g0 dst=r104 src=r104+3:s\n"
              "k0 op28 w8 g2 dst=r106 src=r106+3:s\n");
}

TEST_F(SimdArrays, FullRegisterModeScalesEveryIndexType) {
    // An input or constant-register index is scaled from A(0, h) as a
    // temporary's is, not dropped.
    owner.fullRegisterMode = true;
    SetUpArrays(2);
    static const uint8_t kZero = 0;
    for (ILOperand x : {Src(2, 5), Src(7, 2)}) {
        const uint32_t k = Add(1, {Dst(1, 0)}, {ILWithBit(Src(2, 1, 0x0C), kILSrcRelative, true)},
                               [&](ILInstruction& r) { r.SetSourceRelativeIndex(0, x); });
        ASSERT_EQ(translator->LoadSourceComponent(&kZero, At(k), 0, 1, &stream), 1u);
        const std::string dump = Dump();
        EXPECT_NE(dump.find("k16 op364 w8 g0 dst=r104,r0.none src=r600,#0x00000040,r104\n"
                            "k16 op364 w8 g2 dst=r106,r0.none src=r602,#0x00000040,r106\n"),
                  std::string::npos)
            << dump;
        Clear();
    }
}

TEST_F(SimdArrays, DestinationsThroughAddressesAndMessages) {
    SetUpArrays(2);
    layout.names.simd.outputMemoryBase = 200;
    static const uint8_t kZero = 0;
    auto instruction = [&](ILOperand destination,
                           std::function<void(ILInstruction&)> extra = nullptr) {
        Clear();
        return At(Add(1, {destination}, {Src(1, 0)}, [&](ILInstruction& r) {
            if (extra) extra(r);
        }));
    };
    // A temporary with offset 0 and the offset flag goes to its array:
    // D(0, 0) into component 2 of element 0 of memory array 0 at 40 + 2 x 2.
    ILInstruction* temporary = instruction(ILWithBit(Dst(1, 0), kILDstOffset, true));
    ASSERT_EQ(translator->StoreDestinationComponent(&kZero, temporary, 0, 0, 2, &stream), 1u);
    EXPECT_EQ(Dump(),
              "k0 op26 w8 g0 dst=r600\n"
              "k0 op26 w8 g2 dst=r602\n"
              "k0 op13 w8 g0 dst=r0<3>.none src=r5,r600,r300,#0x0000002c\n"
              "k0 op13 w8 g2 dst=r0<3>.none src=r5,r602,r302,#0x0000002d\n");
    // The load of the same element's component 1 into D(0, 1).
    Clear();
    ASSERT_EQ(translator->LoadDestinationComponent(&kZero, temporary, 0, 1, &stream), 1u);
    EXPECT_EQ(DumpIRInstruction(*stream.End()->previous->instruction),
              "k0 op10 w8 g2 dst=r306,r0<2>.none src=r5,r602,#0x0000002b");
    // An output the program reports indexed: through memory at
    // 200 + R H (k + 4 P), P = 3 + offset 1, addressed from S(3, k), the
    // counter B moving per write.
    owner.indexedOutputs = 1u << 3;
    ILInstruction* output = instruction(ILWithBit(Dst(3, 3), kILDstOffset, true),
                                        [](ILInstruction& r) { r.SetDestinationOffset(0, 1); });
    const uint32_t before = owner.GetCounterB();
    ASSERT_EQ(translator->StoreDestinationComponent(&kZero, output, 0, 0, 2, &stream), 1u);
    EXPECT_EQ(owner.GetCounterB(), before + 2);
    EXPECT_EQ(Dump(),
              "k0 op26 w8 g0 dst=r156\n"
              "k0 op26 w8 g2 dst=r158\n"
              "k16 op338 w8 g0 dst=r156 src=r156,#0x00000000\n"
              "k16 op338 w8 g2 dst=r158 src=r158,#0x00000000\n"
              "k0 op13 w8 g0 dst=r0<3>.none src=r5,r156,r300,#0x000000ec\n"
              "k0 op13 w8 g2 dst=r0<3>.none src=r5,r158,r302,#0x000000ed\n");
    Clear();
    ASSERT_EQ(translator->LoadDestinationComponent(&kZero, output, 0, 1, &stream), 1u);
    EXPECT_EQ(DumpIRInstruction(*stream.End()->previous->instruction),
              "k0 op10 w8 g2 dst=r306,r0<2>.none src=r5,r306,#0x000000eb");
    EXPECT_EQ(static_cast<Kind0Instruction*>(stream.End()->previous->instruction)->wordD,
              before + 2);
    // A relative output store in a compute program: the index scaled, the
    // compute header, then the write with A(1, 0, 0) as header.
    owner.indexedOutputs = 0;
    programType = 5;
    Create(9, 8, 2);
    ILInstruction* relative =
        instruction(ILWithBit(Dst(3, 0), kILDstRelative, true),
                    [](ILInstruction& r) { r.SetDestinationRelativeIndex(0, Src(1, 4)); });
    ASSERT_EQ(translator->StoreDestinationComponent(&kZero, relative, 0, 0, 0, &stream), 1u);
    const std::vector<uint32_t> ops = Opcodes(stream);
    EXPECT_EQ(ops, (std::vector<uint32_t>{26, 26, 338, 338, 18, 18, 364, 364, 627, 13, 13}));
    EXPECT_EQ(DumpIRInstruction(*stream.End()->previous->instruction),
              "k0 op13 w8 g2 dst=r0<3>.none src=r604,r150,r302,#0x000000c9");
    // Type 34 outside fragment programs: nothing, and success.
    ILInstruction* mask = instruction(Dst(34, 0));
    ASSERT_EQ(translator->LoadDestinationComponent(&kZero, mask, 0, 0, &stream), 1u);
    EXPECT_EQ(stream.Count(), 0u);
    // In fragment programs the mask pair of each half's row.
    programType = 2;
    layout.names.fragment.discardMask[0] = 670;
    layout.names.fragment.discardMask[2] = 672;
    Create(9, 8, 2);
    ASSERT_EQ(translator->LoadDestinationComponent(&kZero, mask, 0, 3, &stream), 1u);
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r312 src=r670\n"
              "k0 op18 w8 g2 dst=r314 src=r672\n");
    // Type 19 with only an offset: that constant, 8 wide, on every channel.
    ILInstruction* lane = instruction(ILWithBit(Dst(19, 0), kILDstOffset, true),
                                      [](ILInstruction& r) { r.SetDestinationOffset(0, 6); });
    ASSERT_EQ(translator->LoadDestinationComponent(&kZero, lane, 0, 2, &stream), 1u);
    EXPECT_EQ(Dump(), "k16 op300 w8 g0 all dst=r308 src=#0x00000006\n");
    // Relative: the index, the lane read over both halves into A(0, 0, 0),
    // then the offset added 8 wide.
    layout.names.simd.extraRegisters[0] = 660;
    layout.names.simd.extraRegister = 661;
    Create(9, 16, 2, 2);
    ILInstruction* indexed =
        instruction(ILWithBit(ILWithBit(Dst(19, 0), kILDstOffset, true), kILDstRelative, true),
                    [](ILInstruction& r) {
                        r.SetDestinationOffset(0, 6);
                        r.SetDestinationRelativeIndex(0, Src(1, 4));
                    });
    ASSERT_EQ(translator->LoadDestinationComponent(&kZero, indexed, 0, 2, &stream), 1u);
    EXPECT_EQ(Dump(),
              "k0 op18 w16 g0 dst=r600<2> src=r564<2>\n"
              "k0 op18 w16 g2 dst=r602<2> src=r566<2>\n"
              "k0 op71 w32 g0 all dst=r600,r660<4> src=r600<2>,r602<2>,r661\n"
              "k16 op344 w8 g0 all dst=r308 src=r600,#0x00000006\n");
    // Register type 11 stores succeed without emitting.
    Clear();
    ASSERT_EQ(
        translator->StoreDestinationComponent(&kZero, instruction(Dst(11, 0)), 0, 0, 0, &stream),
        1u);
    EXPECT_EQ(stream.Count(), 0u);
}

TEST_F(SimdArrays, FamilyNinePlacesComputedSources) {
    static const uint8_t kControl = 0x40;
    SetUpArrays(2);
    layout.names.simd.extraRegisters[0] = 660;
    layout.names.simd.extraRegister = 661;
    layout.names.fragment.typedPayload[0] = 640;
    layout.names.fragment.typedPayload[2] = 642;
    owner.stageValue = 0x1234;
    const ILOperand relative = Src(1, 4, 0x55);
    auto indexed = [](ILOperand x) { return ILWithBit(x, kILSrcRelative, true); };
    // The index y of temporary 4 for component 2, read from the first active
    // lane of both halves into A(0, 0, 0).
    const std::string gather =
        "k0 op18 w8 g0 f=0x40 dst=r600 src=r534\n"
        "k0 op18 w8 g2 f=0x40 dst=r602 src=r535\n"
        "k0 op71 w16 g0 all f=0x40 dst=r600 src=r600,r661\n";
    struct Case {
        uint32_t program;
        ILOperand source;
        int64_t offset;
        std::string golden;
    };
    const Case cases[] = {
        // Textures and images give the index itself, a sampler's times 256.
        {2, indexed(Src(5, 3)), -1, gather + "k0 op18 w8 g0 all f=0x40 dst=r108 src=r600\n"},
        {2, indexed(Src(19, 3)), -1, gather + "k0 op18 w8 g0 all f=0x40 dst=r108 src=r600\n"},
        {2, indexed(Src(4, 3)), -1,
         gather + "k16 op338 w8 g0 all f=0x40 dst=r108 src=r600,#0x00000008\n"},
        // A constant offset is added before the scaling.
        {2, indexed(Src(19, 3)), 5,
         gather + "k16 op344 w8 g0 all f=0x40 dst=r108 src=r600,#0x00000005\n"},
        {2, indexed(Src(4, 3)), 5,
         gather + "k16 op344 w8 g0 all f=0x40 dst=r108 src=r600,#0x00000005\n"
                  "k16 op338 w8 g0 all f=0x40 dst=r108 src=r108,#0x00000008\n"},
        // The fragment payload of each half's row, at the factory's flags.
        {2, Src(33, 0), -1, "k0 op18 w8 g0 dst=r108 src=r640\nk0 op18 w8 g2 dst=r110 src=r642\n"},
        {5, Src(33, 0), -1, ""},
        // The program's stage value in every half.
        {2, Src(35, 0), -1,
         "k8 op131 w8 g0 f=0x40 dst=r108 src=#0x00001234\n"
         "k8 op131 w8 g2 f=0x40 dst=r110 src=#0x00001234\n"},
    };
    for (const Case& k : cases) {
        programType = k.program;
        Create(9, 8, 2);
        Clear();
        const ILOperand source = k.offset >= 0 ? ILWithBit(k.source, kILSrcOffset, true) : k.source;
        const uint32_t i = Add(1, {Dst(1, 0)}, {source}, [&](ILInstruction& r) {
            r.SetSourceRelativeIndex(0, relative);
            if (k.offset >= 0) r.SetSourceOffset(0, k.offset);
        });
        ASSERT_EQ(translator->LoadSourceComponent(&kControl, At(i), 0, 2, &stream), 1u)
            << ILOperandType(k.source);
        EXPECT_EQ(Dump(), k.golden) << ILOperandType(k.source) << " " << k.offset;
    }
}

TEST_F(Simd, ChannelOffsetSetup) {
    TranslatorRegisterNames::Simd& n = layout.names.simd;
    for (uint32_t k = 0; k < 3; ++k) n.channelOffsets[k] = 670 + k;
    n.channelOffsetScratch = 675;
    struct Case {
        uint32_t width, halves, registers;
        std::string golden;
    };
    // 4 x the channel index, then 32 bytes on for the next eight channels,
    // both registers gathered into the one value that the sixteen-channel
    // adds read, and 64 for the second half; unmasked throughout.
    const std::string first =
        "k0 op26 w8 g0 all dst=r670\n"
        "k16 op358 w8 g0 all dst=r675,r670,r0.none src=r670,#0x00000004\n";
    const std::string two = first +
                            "k16 op344 w8 g0 all dst=r671 src=r670,#0x00000020\n"
                            "k1 op46 w16 g0 all dst=r670<2> src=r670,r671\n";
    const Case cases[] = {
        {8, 1, 1, first},
        {16, 1, 2, two},
        {16, 2, 2, two + "k16 op344 w16 g2 all dst=r672<2> src=r670<2>,#0x00000040\n"},
    };
    for (const Case& k : cases) {
        Create(9, k.width, k.halves, k.registers);
        Clear();
        ASSERT_EQ(translator->EmitChannelOffsetSetup(&stream), 1u);
        EXPECT_EQ(Dump(), k.golden) << k.halves << " " << k.registers;
    }
}

TEST_F(Simd, IfOnPredicateStaging) {
    struct Case {
        uint32_t width, halves, slot;
        std::string golden;
    };
    // Two labels pushed (the root's from 1000): the if goes to the inner
    // one, else to the outer, on the staged flag of the slot's first half
    // under the selector; at 32 channels the halves join into it first.
    const Case cases[] = {
        {8, 1, 1, "k3 op51 w8 g0 all src=#0x000003e9,#0x000003e8;r462.yyyy\n"},
        {16, 2, 0,
         "k1 op48 w16 g0 dst=r2000<2>;r460<2> src=;r460,r461\n"
         "k3 op51 w32 g0 all src=#0x000003eb,#0x000003ea;r460<2>.yyyy\n"},
        // Beyond the two staging slots: register 0.
        {8, 1, 2, "k3 op51 w8 g0 all src=#0x000003ed,#0x000003ec;r0.yyyy\n"},
    };
    for (const Case& k : cases) {
        Create(9, k.width, k.halves);
        Clear();
        ASSERT_EQ(translator->EmitIfOnPredicateStaging(k.slot, 0x55, 0x20, &stream), 1u);
        EXPECT_EQ(Dump(), k.golden) << k.width << " " << k.slot;
    }
}

TEST_F(Simd, PredicatesIntoFlags) {
    Create(9, 8, 2);
    static const uint8_t kZero = 0;
    // Predicate register 0 with .wwww: component 3 whatever c is; flag 14
    // and above name register 0; predicate register 1 has no registers.
    const uint32_t k = Add(1, {Dst(1, 0)}, {Src(8, 0, 0xFF), Src(8, 1)},
                           [](ILInstruction& r) { r.SetPredicate(Src(8, 0, 0xFF)); });
    ASSERT_EQ(translator->LoadFlagFromPredicate(&kZero, At(k), 3, 1, &stream), 1u);
    ASSERT_EQ(translator->LoadFlagFromPredicate(&kZero, At(k), 14, 0, &stream), 1u);
    ASSERT_EQ(translator->LoadFlagFromSource(&kZero, At(k), 1, 2, &stream), 1u);
    EXPECT_EQ(Dump(),
              "k0 op19 w8 g0 dst=r466 src=;r456\n"
              "k0 op19 w8 g2 dst=r467 src=;r457\n"
              "k0 op19 w8 g0 dst=r0 src=;r456\n"
              "k0 op19 w8 g2 dst=r0 src=;r457\n"
              "k0 op19 w8 g0 dst=r462 src=;r0\n"
              "k0 op19 w8 g2 dst=r463 src=;r0\n");
}

TEST_F(Simd, DirectSourceBinding) {
    Create(9, 8, 2);
    // mov r3.x, r2.yyyy; literals; a predicate; a resource.
    const uint32_t k = Add(1, {Dst(1, 3, 0x1)},
                           {Src(1, 2, 0x55), Src(9, 4), Src(8, 0, 0xAA), Src(5, 7),
                            ILWithBit(Src(1, 2), kILSrcRelative, true), Src(1, 3, 0x00)},
                           [](ILInstruction& r) {
                               for (uint32_t c = 0; c < 4; ++c) r.SetSourceLiteral(1, c, 10 + c);
                           });
    SimdEmitContext c;
    c.Begin(&layout, translator, &stream, At(k));
    SimdValue v;
    v.InitVec4(&c);
    // A plain temporary binds to its registers without any instruction.
    ASSERT_TRUE(translator->TryBindSourceDirect(0, 2, At(k)->GetSource(0), &v, false));
    EXPECT_EQ(v.Kind(), 1u);
    EXPECT_EQ(v.RegisterAt(0, 0, 2, 0), 518);  // temporary (2, y, 0)
    EXPECT_EQ(v.RegisterAt(1, 0, 2, 0), 519);
    // Four literals bind literal b; a resource binds its index.
    SimdValue literal;
    literal.InitVec4(&c);
    ASSERT_TRUE(translator->TryBindSourceDirect(1, 2, At(k)->GetSource(1), &literal, false));
    EXPECT_TRUE(literal.IsConstant());
    EXPECT_EQ(literal.GetConstantComponent(2), 12u);
    SimdValue resource;
    resource.InitScalar(&c);
    ASSERT_TRUE(translator->TryBindSourceDirect(3, 0, At(k)->GetSource(3), &resource, false));
    EXPECT_EQ(resource.GetConstantComponent(0), 7u);
    // The predicate registers, kind 2.
    SimdValue predicate;
    predicate.InitVec4(&c);
    ASSERT_TRUE(translator->TryBindSourceDirect(2, 1, At(k)->GetSource(2), &predicate, false));
    EXPECT_EQ(predicate.Kind(), 2u);
    EXPECT_EQ(predicate.RegisterAt(1, 0, 1, 0), 455);  // P(2, 1)
    // A relative temporary is never bound.
    SimdValue relative;
    relative.InitVec4(&c);
    EXPECT_FALSE(translator->TryBindSourceDirect(4, 0, At(k)->GetSource(4), &relative, false));
    EXPECT_EQ(relative.Kind(), 0u);
    EXPECT_EQ(stream.Count(), 0u);
    // r3.xxxx read while r3.x is written: bound through a copy into the
    // source's staging registers, emitted before the instruction's code.
    SimdValue copied;
    copied.InitVec4(&c);
    ASSERT_TRUE(translator->TryBindSourceDirect(5, 1, At(k)->GetSource(5), &copied, false));
    EXPECT_EQ(copied.Kind(), 1u);
    EXPECT_EQ(copied.RegisterAt(0, 0, 1, 0), 184);  // S(5, 1, 0)
    EXPECT_TRUE(c.Ok());
    c.End();
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r184 src=r524\n"
              "k0 op18 w8 g2 dst=r186 src=r525\n");
}

TEST_F(Simd, SampleWithConversion) {
    for (uint32_t e = 0; e < 24; ++e) layout.names.simd.address[e] = 600 + e;
    layout.names.headerRegister = 5;
    Create();
    auto sample = [&](uint32_t op, ILOperand resource) {
        return At(Add(op, {Dst(1, 2)}, {Src(1, 0), resource, Src(6, 3)}));
    };
    // A 2D sample (resource 1), every component, resource swizzle .wzyx:
    // the sampled w lands in x.
    ASSERT_EQ(translator->TranslateSampleWithConversion(sample(260, Src(5, 1, 0x1B)), &stream), 1u);
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r100 src=r500\n"
              "k0 op18 w8 g0 dst=r104 src=r501\n"
              "k18 op416 w8 g0 dst=r600<5>,r0<3>.none src=r100,r104,r5\n"
              "k2 op49 w8 g0 dst=r100,r104,r108,r112 src=r600<4>\n"
              "k0 op18 w8 g0 dst=r300 src=r112\n"
              "k0 op18 w8 g0 dst=r304 src=r108\n"
              "k0 op18 w8 g0 dst=r308 src=r104\n"
              "k0 op18 w8 g0 dst=r312 src=r100\n"
              "k0 op18 w8 g0 dst=r508 src=r300\n"
              "k0 op18 w8 g0 dst=r509 src=r304\n"
              "k0 op18 w8 g0 dst=r510 src=r308\n"
              "k0 op18 w8 g0 dst=r511 src=r312\n");
    EXPECT_EQ(translator->sequenceCounter, 2u);
    // R = 2, H = 2: four SIMD8 messages, register-major, channel groups
    // 0, 2, 1, 3 and payloads 0, 5, 10, 15 registers after A(0, 0, 0).
    Create(9, 16, 2, 2);
    Clear();
    ASSERT_EQ(translator->TranslateSampleWithConversion(sample(260, Src(5, 1)), &stream), 1u);
    const std::string dump = Dump();
    EXPECT_NE(dump.find("k18 op416 w8 g0 dst=r600<5>,r0<3>.none src=r100,r104,r5\n"
                        "k18 op416 w8 g2 dst=r605<5>,r0<3>.none src=r102,r106,r5\n"
                        "k18 op416 w8 g1 f=0x08 dst=r610<5>,r0<3>.none src=r101,r105,r5\n"
                        "k18 op416 w8 g3 f=0x08 dst=r615<5>,r0<3>.none src=r103,r107,r5\n"),
              std::string::npos);
    const std::vector<uint32_t> ops = Opcodes(stream);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 50u), 4);  // split x and y per half
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 46u), 8);  // joined per half and component
    // A relative resource takes its kind from the extra word: codes
    // outside 2-8 are refused before anything is emitted.
    Create();
    for (uint32_t code : {0u, 1u, 9u, 0xFFFFFFFFu}) {
        Clear();
        ILInstruction* il = sample(260, ILWithBit(Src(5, 1), kILSrcRelative, true));
        il->SetExtraWord(code);
        EXPECT_EQ(translator->TranslateSampleWithConversion(il, &stream), 2u) << code;
        EXPECT_EQ(stream.Count(), 0u);
    }
    // Without kill support nothing is emitted; other opcodes are refused.
    owner.killSupport = false;
    Clear();
    EXPECT_EQ(translator->TranslateSampleWithConversion(sample(260, Src(5, 1)), &stream), 2u);
    EXPECT_EQ(stream.Count(), 0u);
    owner.killSupport = true;
    EXPECT_EQ(translator->TranslateSampleWithConversion(sample(261, Src(5, 1)), &stream), 2u);
    // IL 278 always has the extra result: a five-register unpack and the
    // pixel-mask update; a YCbCr sampler converts before the final moves.
    owner.yuv = 1;
    Clear();
    ASSERT_EQ(translator->TranslateSampleWithConversion(sample(278, Src(5, 1)), &stream), 1u);
    const std::vector<uint32_t> extra = Opcodes(stream);
    EXPECT_EQ(std::count(extra.begin(), extra.end(), 333u), 1);
    EXPECT_EQ(std::count(extra.begin(), extra.end(), 342u), 5);  // the conversion's multiplies
    EXPECT_NE(Dump().find("k2 op49 w8 g0 dst=r100,r104,r108,r112,r116 src=r600<5>\n"),
              std::string::npos);
}

// ---- Operand layer ----

TEST_F(Simd, SourceLoadsPerHalf) {
    static const uint8_t kZero = 0;
    struct Case {
        uint32_t width, halves;
        ILOperand source;
        uint32_t i, c;
        std::string golden;
    };
    const Case cases[] = {
        // yyyy for component 2 reads component 1 of temporary 2; half 1 of a
        // 16-wide instruction is channel group 2.
        {16, 2, Src(1, 2, 0x55), 0, 2,
         "k0 op18 w16 g0 dst=r108 src=r518\nk0 op18 w16 g2 dst=r110 src=r519\n"},
        {8, 1, Src(2, 1, 0xAA), 0, 0, "k0 op18 w8 g0 dst=r100 src=r812\n"},
        // Beyond the staging table: register 0.
        {8, 1, Src(1, 0), 0, 4, "k0 op18 w8 g0 dst=r0 src=r500\n"},
        // A temporary past the layout's count reads register 0.
        {8, 1, Src(1, 8), 0, 0, "k0 op18 w8 g0 dst=r100 src=r0\n"},
    };
    for (const Case& k : cases) {
        Create(9, k.width, k.halves);
        Clear();
        const uint32_t i = Add(1, {Dst(1, 0)}, {k.source});
        ASSERT_EQ(translator->LoadSourceComponent(&kZero, At(i), k.i, k.c, &stream), 1u);
        EXPECT_EQ(Dump(), k.golden) << k.width << " " << k.i << " " << k.c;
    }
}

TEST_F(Simd, RegisterType29MoveReadsOnceAndPicksByTheSwizzle) {
    static const uint8_t kZero = 0;
    Create(9, 8, 2);
    // Any source index and component fills S(0, 0, 0, 0).
    const uint32_t i = Add(1, {Dst(1, 3, 0x5)}, {Src(29, 0, 0x1B), Src(1, 0), Src(29, 0, 0x1B)});
    ASSERT_EQ(translator->LoadSourceComponent(&kZero, At(i), 2, 3, &stream), 1u);
    const std::string load = Dump();
    Clear();
    // The move: the read, then x and z of the destination from sub-registers
    // 3 and 1 (swizzle wzyx), stored into temporary 3.
    ASSERT_EQ(translator->TranslateRegisterType29Move(At(i), &stream), 1u);
    EXPECT_EQ(Dump(), load +
                          "k0 op28 w8 g0 dst=r300 src=r100+3:s\n"
                          "k0 op28 w8 g2 dst=r302 src=r100+3:s\n"
                          "k0 op28 w8 g0 dst=r308 src=r100+1:s\n"
                          "k0 op28 w8 g2 dst=r310 src=r100+1:s\n"
                          "k0 op18 w8 g0 dst=r524 src=r300\n"
                          "k0 op18 w8 g2 dst=r525 src=r302\n"
                          "k0 op18 w8 g0 dst=r528 src=r308\n"
                          "k0 op18 w8 g2 dst=r529 src=r310\n");
    EXPECT_NE(load.find("op89"), std::string::npos) << load;
    EXPECT_NE(load.find("dst=r100"), std::string::npos) << load;
}

TEST_F(Simd, FamilyNinePlacesInputEntries) {
    static const uint8_t kControl = 0x40;
    struct Case {
        uint32_t width, halves, registers;
        ILOperand source;
        uint32_t c;
        std::string golden;
    };
    const Case cases[] = {
        // Type 22 + e reads entry e, component by swizzle: z of entry 0.
        {8, 1, 1, Src(22, 5, 0xAA), 1, "k0 op18 w8 g0 f=0x40 dst=r104 src=r804\n"},
        // w of entry 3 in both halves with two registers: (h + 8 * 3 + 2 * 3) * 2.
        {16, 2, 2, Src(25, 0, 0xFF), 0,
         "k0 op18 w16 g0 f=0x40 dst=r100<2> src=r860<2>\n"
         "k0 op18 w16 g2 f=0x40 dst=r102<2> src=r862<2>\n"},
    };
    for (const Case& k : cases) {
        Create(9, k.width, k.halves, k.registers);
        Clear();
        const uint32_t i = Add(1, {Dst(1, 0)}, {k.source});
        ASSERT_EQ(translator->LoadSourceComponent(&kControl, At(i), 0, k.c, &stream), 1u);
        EXPECT_EQ(Dump(), k.golden) << ILOperandType(k.source);
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
            EXPECT_EQ(n->instruction->flags, kControl);
    }
}

TEST_F(Simd, LoadsAndStoresAtEveryShape) {
    static const uint8_t kZero = 0;
    struct Case {
        uint32_t width, halves, registers;
        std::string golden;
    };
    // Temporary t component c, half h: 500 + R (h + H (c + 4 t)); half 1
    // is channel group 2 up to 16 channels and 0 at 32.
    const Case cases[] = {
        {8, 1, 1, "k0 op18 w8 g0 dst=r100 src=r509\nk0 op18 w8 g0 dst=r512 src=r300\n"},
        {8, 2, 1,
         "k0 op18 w8 g0 dst=r100 src=r518\nk0 op18 w8 g2 dst=r102 src=r519\n"
         "k0 op18 w8 g0 dst=r524 src=r300\nk0 op18 w8 g2 dst=r525 src=r302\n"},
        {16, 1, 2,
         "k0 op18 w16 g0 dst=r100<2> src=r518<2>\nk0 op18 w16 g0 dst=r524<2> src=r300<2>\n"},
        {16, 2, 1,
         "k0 op18 w16 g0 dst=r100 src=r518\nk0 op18 w16 g2 dst=r102 src=r519\n"
         "k0 op18 w16 g0 dst=r524 src=r300\nk0 op18 w16 g2 dst=r525 src=r302\n"},
        {16, 2, 2,
         "k0 op18 w16 g0 dst=r100<2> src=r536<2>\nk0 op18 w16 g2 dst=r102<2> src=r538<2>\n"
         "k0 op18 w16 g0 dst=r548<2> src=r300<2>\nk0 op18 w16 g2 dst=r550<2> src=r302<2>\n"},
        {32, 2, 2,
         "k0 op18 w32 g0 dst=r100<2> src=r536<2>\nk0 op18 w32 g0 dst=r102<2> src=r538<2>\n"
         "k0 op18 w32 g0 dst=r548<2> src=r300<2>\nk0 op18 w32 g0 dst=r550<2> src=r302<2>\n"},
        {8, 1, 2, "k0 op18 w8 g0 dst=r100<2> src=r518<2>\nk0 op18 w8 g0 dst=r524<2> src=r300<2>\n"},
        {8, 2, 2,
         "k0 op18 w8 g0 dst=r100<2> src=r536<2>\nk0 op18 w8 g2 dst=r102<2> src=r538<2>\n"
         "k0 op18 w8 g0 dst=r548<2> src=r300<2>\nk0 op18 w8 g2 dst=r550<2> src=r302<2>\n"},
        {16, 1, 1, "k0 op18 w16 g0 dst=r100 src=r509\nk0 op18 w16 g0 dst=r512 src=r300\n"},
        {32, 1, 1, "k0 op18 w32 g0 dst=r100 src=r509\nk0 op18 w32 g0 dst=r512 src=r300\n"},
        {32, 1, 2,
         "k0 op18 w32 g0 dst=r100<2> src=r518<2>\nk0 op18 w32 g0 dst=r524<2> src=r300<2>\n"},
        {32, 2, 1,
         "k0 op18 w32 g0 dst=r100 src=r518\nk0 op18 w32 g0 dst=r102 src=r519\n"
         "k0 op18 w32 g0 dst=r524 src=r300\nk0 op18 w32 g0 dst=r525 src=r302\n"},
    };
    for (const Case& k : cases) {
        Create(9, k.width, k.halves, k.registers);
        Clear();
        const uint32_t i = Add(1, {Dst(1, 3, 0x1)}, {Src(1, 2, 0x55)});
        ASSERT_EQ(translator->LoadSourceComponent(&kZero, At(i), 0, 0, &stream), 1u);
        ASSERT_EQ(translator->StoreDestinationComponent(&kZero, At(i), 0, 0, 0, &stream), 1u);
        EXPECT_EQ(Dump(), k.golden) << k.width << " " << k.halves << " " << k.registers;
    }
}

TEST_F(Simd, LiteralLoadsByLiteralCount) {
    static const uint8_t kZero = 0;
    Create();
    for (uint32_t count : {1u, 2u, 4u}) {
        Clear();
        const uint32_t i = Add(1, {Dst(1, 0)}, {Src(9, count)}, [](ILInstruction& r) {
            for (uint32_t c = 0; c < 4; ++c) r.SetSourceLiteral(0, c, 10 + c);
        });
        for (uint32_t c = 0; c < 4; ++c)
            ASSERT_EQ(translator->LoadSourceComponent(&kZero, At(i), 0, c, &stream), 1u);
        // One literal serves every component, four give one each, two load 0.
        std::string golden;
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t value = count == 1 ? 10 : count == 4 ? 10 + c : 0;
            char line[64];
            snprintf(line, sizeof line, "k16 op306 w8 g0 dst=r%u src=#0x%08x\n", 100 + 4 * c,
                     value);
            golden += line;
        }
        EXPECT_EQ(Dump(), golden) << count;
    }
}

TEST_F(Simd, DestinationStoresAndLoads) {
    static const uint8_t kZero = 0;
    Create(9, 16, 2);
    const uint32_t t = Add(1, {Dst(1, 3)}, {Src(1, 0)});
    const uint32_t o = Add(1, {Dst(3, 2)}, {Src(1, 0)});
    const uint32_t p = Add(1, {Dst(8, 0)}, {Src(1, 0)});
    const uint32_t n = Add(1, {Dst(11, 0)}, {Src(1, 0)});
    // Staging component 0 into register component 2.
    ASSERT_EQ(translator->StoreDestinationComponent(&kZero, At(t), 0, 0, 2, &stream), 1u);
    ASSERT_EQ(translator->StoreDestinationComponent(&kZero, At(o), 0, 0, 2, &stream), 1u);
    ASSERT_EQ(translator->StoreDestinationComponent(&kZero, At(p), 0, 0, 1, &stream), 1u);
    ASSERT_EQ(translator->StoreDestinationComponent(&kZero, At(n), 0, 0, 1, &stream), 1u);
    ASSERT_EQ(translator->LoadDestinationComponent(&kZero, At(t), 0, 1, &stream), 1u);
    // Temporary 3 and output 2 at component 2, the predicate's y from flag
    // 0, nothing for type 11, then temporary 3's y back into D(0, 1).
    EXPECT_EQ(Dump(),
              "k0 op18 w16 g0 dst=r528 src=r300\n"
              "k0 op18 w16 g2 dst=r529 src=r302\n"
              "k0 op18 w16 g0 dst=r920 src=r300\n"
              "k0 op18 w16 g2 dst=r921 src=r302\n"
              "k0 op19 w16 g0 dst=r452 src=;r460\n"
              "k0 op19 w16 g2 dst=r453 src=;r461\n"
              "k0 op18 w16 g0 dst=r304 src=r526\n"
              "k0 op18 w16 g2 dst=r306 src=r527\n");
    EXPECT_EQ(translator->StoreDestinationComponent(&kZero, At(Add(1, {Dst(5, 0)}, {})), 0, 0, 0,
                                                    &stream),
              2u);
}

}  // namespace

namespace {

TEST_F(Simd, SixtyFourBitComparesGiveTheHostsAnswers) {
    Create();
    const int64_t values[] = {0,           1,          -1,           0x7FFFFFFFFFFFFFFF, INT64_MIN,
                              0x100000000, 0xFFFFFFFF, -0x100000000, 0x1FFFFFFFF};
    for (uint32_t op : {385u, 387u}) {
        for (uint32_t kind = 1; kind <= 6; ++kind) {
            Clear();
            // Temporary 0 = (a, b), temporary 1 = (c, d): pairs x,y and z,w.
            const uint32_t index = Add(op | (kind << 9), {Dst(1, 2)}, {Src(1, 0), Src(1, 1)});
            ASSERT_EQ(Translate(index), 1u);
            for (int64_t a : values) {
                for (int64_t b : values) {
                    SimdEvaluator e;
                    // Temporary t component c is register 500 + c + 4 t.
                    auto put = [&](uint32_t t, uint32_t c, int64_t v) {
                        e.regs[500 + 4 * t + c] = static_cast<uint32_t>(v);
                        e.regs[500 + 4 * t + c + 1] = static_cast<uint32_t>(uint64_t(v) >> 32);
                    };
                    put(0, 0, a);
                    put(0, 2, b);
                    put(1, 0, b);
                    put(1, 2, a);
                    e.Run(stream);
                    auto expect = [&](int64_t x, int64_t y) {
                        const bool s = op == 385;
                        const uint64_t ux = uint64_t(x), uy = uint64_t(y);
                        switch (kind) {
                            case 1:
                                return s ? x > y : ux > uy;
                            case 2:
                                return x == y;
                            case 3:
                                return s ? x >= y : ux >= uy;
                            case 4:
                                return s ? x < y : ux < uy;
                            case 5:
                                return x != y;
                            default:
                                return s ? x <= y : ux <= uy;
                        }
                    };
                    const uint32_t first = expect(a, b) ? 0xFFFFFFFFu : 0u;
                    const uint32_t second = expect(b, a) ? 0xFFFFFFFFu : 0u;
                    ASSERT_EQ(e.regs[508], first) << op << " " << kind << " " << a << " " << b;
                    ASSERT_EQ(e.regs[509], first);
                    ASSERT_EQ(e.regs[510], second);
                    ASSERT_EQ(e.regs[511], second);
                }
            }
        }
    }
}

TEST_F(Simd, SixtyFourBitCompareShapes) {
    Create();
    auto shape = [&](uint32_t kind, uint32_t mask) {
        Clear();
        EXPECT_EQ(Translate(Add(385 | (kind << 9), {Dst(1, 2, mask)}, {Src(1, 0), Src(1, 1)})), 1u);
        std::vector<uint32_t> ops;
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
            if (n->instruction->opcode != 18) ops.push_back(n->instruction->opcode);
        return ops;
    };
    EXPECT_EQ(shape(2, 1), (std::vector<uint32_t>{325, 325, 334}));
    EXPECT_EQ(shape(5, 1), (std::vector<uint32_t>{325, 324, 336}));
    EXPECT_EQ(shape(3, 1), (std::vector<uint32_t>{325, 325, 324, 334, 336}));
    // .y alone computes the (x, y) pair and stores D(0, 0) into y.
    shape(1, 2);
    EXPECT_EQ(DumpIRInstruction(*stream.End()->previous->instruction),
              "k0 op18 w8 g0 dst=r509 src=r300");
    for (uint32_t kind : {0u, 7u}) {
        Clear();
        EXPECT_EQ(Translate(Add(385 | (kind << 9), {Dst(1, 2)}, {Src(1, 0), Src(1, 1)})), 2u);
        EXPECT_EQ(stream.Count(), 0u);
    }
}

}  // namespace

namespace {

TEST_F(Simd, YCbCrConversionGivesTheHostsColour) {
    Create();
    struct Case {
        uint32_t mode;
        float cr, y, cb, a;
    };
    const Case cases[] = {{0, 0.5f, 0.5f, 0.5f, 2.0f},
                          {0, 0.2f, 0.7f, 0.9f, 0.5f},
                          {1, 0.8f, 0.3f, 0.1f, -1.0f},
                          {1, 0.5f, 1.0f, 0.5f, 0.25f}};
    const float kModes[2][5] = {{1.164f, 1.596f, 2.018f, -0.392f, -0.813f},
                                {1.164f, 1.793f, 2.112f, -0.213f, -0.533f}};
    for (const Case& c : cases) {
        Clear();
        ASSERT_EQ(translator->ConvertYuvToRgbStaged(true, c.mode, &stream), 1u);
        SimdEvaluator e;
        e.regs[100] = SimdEvaluator::U(c.cr);
        e.regs[104] = SimdEvaluator::U(c.y);
        e.regs[108] = SimdEvaluator::U(c.cb);
        e.regs[112] = SimdEvaluator::U(c.a);
        e.Run(stream);
        const float* k = kModes[c.mode];
        const float luma = (c.y - 0.0625f) * k[0];
        auto sat = [](float f) { return std::min(1.0f, std::max(0.0f, f)); };
        EXPECT_FLOAT_EQ(SimdEvaluator::F(e.regs[100]), sat((c.cr - 0.5f) * k[1] + luma));
        EXPECT_FLOAT_EQ(SimdEvaluator::F(e.regs[104]),
                        sat(luma + (c.cb - 0.5f) * k[3] + (c.cr - 0.5f) * k[4]));
        EXPECT_FLOAT_EQ(SimdEvaluator::F(e.regs[108]), sat((c.cb - 0.5f) * k[2] + luma));
        EXPECT_FLOAT_EQ(SimdEvaluator::F(e.regs[112]), sat(c.a));
    }
    // Grey at one half: 1.164 x 0.4375 on every channel.
    Clear();
    ASSERT_EQ(translator->ConvertYuvToRgbStaged(false, 0, &stream), 1u);
    SimdEvaluator e;
    for (uint32_t r : {100u, 104u, 108u}) e.regs[r] = SimdEvaluator::U(0.5f);
    e.Run(stream);
    EXPECT_NEAR(SimdEvaluator::F(e.regs[100]), 0.50925f, 1e-6);
    EXPECT_NEAR(SimdEvaluator::F(e.regs[104]), 0.50925f, 1e-6);
    Clear();
    EXPECT_EQ(translator->ConvertYuvToRgbStaged(false, 2, &stream), 2u);
    EXPECT_EQ(stream.Count(), 0u);
    // The same conversion on a value (component c in register 600 + 4c).
    for (const Case& c : cases) {
        Clear();
        SimdEmitContext context;
        context.Begin(&layout, translator, &stream, nullptr);
        SimdValue colour;
        colour.InitVec4(&context);
        for (uint32_t comp = 0; comp < 4; ++comp)
            colour.SetRowRegister(0, comp, 0, static_cast<int32_t>(600 + 4 * comp));
        colour.SetKind(2);
        ASSERT_EQ(translator->ConvertYuvToRgb(true, c.mode, &colour, &context), 1u);
        colour.ReleaseSlot();
        context.End();
        SimdEvaluator e;
        e.regs[600] = SimdEvaluator::U(c.cr);
        e.regs[604] = SimdEvaluator::U(c.y);
        e.regs[608] = SimdEvaluator::U(c.cb);
        e.regs[612] = SimdEvaluator::U(c.a);
        e.Run(stream);
        const float* k = kModes[c.mode];
        const float luma = (c.y - 0.0625f) * k[0];
        auto sat = [](float f) { return std::min(1.0f, std::max(0.0f, f)); };
        EXPECT_FLOAT_EQ(SimdEvaluator::F(e.regs[600]), sat((c.cr - 0.5f) * k[1] + luma));
        EXPECT_FLOAT_EQ(SimdEvaluator::F(e.regs[604]),
                        sat(luma + (c.cb - 0.5f) * k[3] + (c.cr - 0.5f) * k[4]));
        EXPECT_FLOAT_EQ(SimdEvaluator::F(e.regs[608]), sat((c.cb - 0.5f) * k[2] + luma));
        EXPECT_FLOAT_EQ(SimdEvaluator::F(e.regs[612]), sat(c.a));
    }
    // Mode 2 leaves the context failed.
    SimdEmitContext context;
    context.Begin(&layout, translator, &stream, nullptr);
    SimdValue colour;
    colour.InitVec4(&context);
    EXPECT_FALSE(StatusSucceeded(translator->ConvertYuvToRgb(false, 2, &colour, &context)));
    EXPECT_FALSE(context.Ok());
    colour.ReleaseSlot();
    context.End();
}

TEST_F(Simd, LargestMagnitudeScalingAndTheLayerClamp) {
    Create();
    ASSERT_EQ(translator->ScaleByLargestMagnitude(nullptr, false, &stream), 1u);
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
        EXPECT_NE(n->instruction->opcode, 322u);
    SimdEvaluator e;
    e.regs[100] = SimdEvaluator::U(0.5f);
    e.regs[104] = SimdEvaluator::U(-2.0f);
    e.regs[108] = SimdEvaluator::U(1.0f);
    e.Run(stream);
    EXPECT_FLOAT_EQ(SimdEvaluator::F(e.regs[100]), 0.25f);
    EXPECT_FLOAT_EQ(SimdEvaluator::F(e.regs[104]), -1.0f);
    EXPECT_FLOAT_EQ(SimdEvaluator::F(e.regs[108]), 0.5f);
    struct Case {
        uint32_t kind, register_;
        float layer, clamped;
    };
    for (const Case& c : {Case{5, 108, 600, 511}, Case{3, 104, 3, 3}, Case{8, 112, 90, 84}}) {
        Clear();
        ASSERT_EQ(translator->ClampArrayLayer(&stream, c.kind, Src(1, 0)), 1u);
        SimdEvaluator clamp;
        clamp.regs[c.register_] = SimdEvaluator::U(c.layer);
        clamp.Run(stream);
        EXPECT_EQ(SimdEvaluator::F(clamp.regs[c.register_]), c.clamped) << c.kind;
    }
    Clear();
    EXPECT_EQ(translator->ClampArrayLayer(&stream, 4, Src(1, 0)), 2u);
    EXPECT_EQ(stream.Count(), 0u);
}

}  // namespace

namespace {

// Vec4 values in registers base + 4c for the cube operations, run for one
// channel.
struct CubeValues {
    explicit CubeValues(SimdEmitContext* c, std::initializer_list<uint32_t> bases) {
        uint32_t v = 0;
        for (uint32_t base : bases) {
            values[v].InitVec4(c);
            for (uint32_t comp = 0; comp < 4; ++comp)
                values[v].SetRowRegister(0, comp, 0, static_cast<int32_t>(base + 4 * comp));
            values[v].SetKind(2);
            sources[v].InitSource(&values[v]);
            destinations[v].InitDest(&values[v]);
            ++v;
        }
        count = v;
    }
    ~CubeValues() {
        for (uint32_t v = count; v-- > 0;) values[v].ReleaseSlot();
    }
    SimdValue values[4];
    SimdOperand sources[4], destinations[4];
    uint32_t count = 0;
};

TEST_F(Simd, CubeNormalisationGivesTheHostsCoordinate) {
    Create();
    const float cases[][4] = {{0.5f, -2, 1, 7}, {-3, 0, 0, 2}, {1, 1, -1, 0}, {0.25f, 3, -6, -1}};
    for (const auto& p : cases) {
        Clear();
        SimdEmitContext c;
        c.Begin(&layout, translator, &stream, nullptr);
        {
            CubeValues v(&c, {600, 700});
            ASSERT_EQ(translator->NormalizeCubeCoordinate(&v.destinations[1], &v.sources[0], 0, &c),
                      1u);
        }
        ASSERT_TRUE(c.Ok());
        c.End();
        SimdEvaluator e;
        for (uint32_t comp = 0; comp < 4; ++comp)
            e.regs[600 + 4 * comp] = SimdEvaluator::U(p[comp]);
        e.Run(stream);
        const float major = std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])});
        for (uint32_t comp = 0; comp < 3; ++comp)
            EXPECT_FLOAT_EQ(SimdEvaluator::F(e.regs[700 + 4 * comp]), p[comp] * (1.0f / major))
                << p[0] << " " << p[1] << " " << p[2];
        EXPECT_EQ(SimdEvaluator::F(e.regs[712]), p[3]);
    }
}

TEST_F(Simd, CubeDerivativeTermsGiveTheHostsValues) {
    Create();
    using Face = SimdInstructionTranslator9::CubeFaceDescriptor;
    // Selector 3 reads the w that the first two steps wrote; selectors and
    // signs use their low bits only.
    const Face faces[] = {{2, 0, 1, 1, 0, 1},
                          {0, 1, 2, 0, 1, 0},
                          {1, 2, 0, 1, 1, 1},
                          {3, 1, 2, 0, 1, 0},
                          {6, 4, 5, 2, 3, 0}};
    const float p[4] = {0.5f, -2, 3, 9}, a[4] = {1, -1.5f, 2.5f, 11}, b[4] = {-4, 0.25f, 6, 13};
    for (const Face& f : faces) {
        Clear();
        SimdEmitContext c;
        c.Begin(&layout, translator, &stream, nullptr);
        {
            CubeValues v(&c, {600, 620, 640, 700});
            ASSERT_EQ(translator->TransformCubeDerivatives(f, &v.sources[0], &v.sources[1],
                                                           &v.sources[2], &v.destinations[3]),
                      1u);
        }
        ASSERT_TRUE(c.Ok());
        c.End();
        SimdEvaluator e;
        for (uint32_t comp = 0; comp < 4; ++comp) {
            e.regs[600 + 4 * comp] = SimdEvaluator::U(p[comp]);
            e.regs[620 + 4 * comp] = SimdEvaluator::U(a[comp]);
            e.regs[640 + 4 * comp] = SimdEvaluator::U(b[comp]);
        }
        e.Run(stream);
        const uint32_t i = f.i & 3, j = f.j & 3, k = f.k & 3;
        auto sign = [](uint8_t s, float x) { return (s & 1) != 0 ? -x : x; };
        float A[4], B[4];
        std::copy(a, a + 4, A);
        std::copy(b, b + 4, B);
        A[3] = sign(f.sj, p[j]);
        B[3] = sign(f.sk, p[k]);
        const float expected[4] = {
            sign(f.si, A[i]) * sign(f.sj, p[j]) + sign(f.sj, A[j]),
            sign(f.si, B[i]) * sign(f.sj, p[j]) + sign(f.sj, B[j]),
            sign(f.si, A[i]) * sign(f.sk, p[k]) + sign(f.sk, A[k]),
            sign(f.si, B[i]) * sign(f.sk, p[k]) + sign(f.sk, B[k]),
        };
        for (uint32_t comp = 0; comp < 4; ++comp)
            EXPECT_FLOAT_EQ(SimdEvaluator::F(e.regs[700 + 4 * comp]), expected[comp])
                << f.i << f.j << f.k << " " << comp;
        EXPECT_FLOAT_EQ(SimdEvaluator::F(e.regs[632]), A[3]);
        EXPECT_FLOAT_EQ(SimdEvaluator::F(e.regs[652]), B[3]);
    }
}

TEST_F(Simd, CubeFaceSelectionGivesTheHostsFace) {
    Create();
    struct Case {
        float x, y, z;
        uint32_t face;
    };
    const Case cases[] = {{0.5f, -2, 1, 3}, {1, 1, 1, 0},    {-3, 0, 0, 1}, {0, 1, 4, 4},
                          {0, 1, -4, 5},    {0.5f, 2, 1, 2}, {1, 2, 2, 2},  {-2, 1, -2, 1},
                          {3, 1, -2, 0},    {0, -5, 5, 3}};
    for (const Case& k : cases) {
        Clear();
        SimdEmitContext c;
        c.Begin(&layout, translator, &stream, nullptr);
        // P, A, B in registers 600, 620, 640 (component c at + 4c); the
        // results in 700, 720, 740 and the face in 760.
        SimdValue values[7];
        SimdOperand operands[7];
        const uint32_t bases[7] = {600, 620, 640, 700, 720, 740, 760};
        for (uint32_t v = 0; v < 7; ++v) {
            if (v == 6)
                values[v].InitScalar(&c);
            else
                values[v].InitVec4(&c);
            for (uint32_t comp = 0; comp < values[v].GetComponentCount(); ++comp)
                values[v].SetRowRegister(0, comp, 0, static_cast<int32_t>(bases[v] + 4 * comp));
            values[v].SetKind(2);
            if (v < 3)
                operands[v].InitSource(&values[v]);
            else
                operands[v].InitDest(&values[v]);
        }
        ASSERT_EQ(translator->SelectCubeFace(&operands[0], &operands[3], &operands[1], &operands[4],
                                             &operands[2], &operands[5], &operands[6], &c),
                  1u);
        ASSERT_TRUE(c.Ok());
        for (uint32_t v = 7; v-- > 0;) values[v].ReleaseSlot();
        c.End();
        SimdEvaluator e;
        const float p[4] = {k.x, k.y, k.z, 7.0f};
        for (uint32_t comp = 0; comp < 4; ++comp) {
            e.regs[600 + 4 * comp] = SimdEvaluator::U(p[comp]);
            e.regs[620 + 4 * comp] = SimdEvaluator::U(1.0f + comp);
            e.regs[640 + 4 * comp] = SimdEvaluator::U(-2.0f * comp);
        }
        e.Run(stream);
        EXPECT_EQ(e.regs[760], k.face) << k.x << " " << k.y << " " << k.z;
        const float major = std::max({std::fabs(k.x), std::fabs(k.y), std::fabs(k.z)});
        for (uint32_t comp = 0; comp < 3; ++comp) {
            EXPECT_FLOAT_EQ(SimdEvaluator::F(e.regs[700 + 4 * comp]), p[comp] / major);
            EXPECT_FLOAT_EQ(SimdEvaluator::F(e.regs[720 + 4 * comp]), (1.0f + comp) / major);
            EXPECT_FLOAT_EQ(SimdEvaluator::F(e.regs[740 + 4 * comp]), -2.0f * comp / major);
        }
        EXPECT_EQ(SimdEvaluator::F(e.regs[712]), 7.0f);
    }
}

}  // namespace
