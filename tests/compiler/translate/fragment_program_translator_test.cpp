// The fragment translator: factory by family, labels and their bound, the
// discard pre-scan, the dispatch of IL instructions, the input set-up and
// the discard mask updates.
#include "compiler/translate/fragment_program_translator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/fragment_value_instruction.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/simd_value.h"
#include "tests/support/ir_dump.h"

namespace {

struct Fragment : ::testing::Test {
    Fragment() : layout(1, 0, 0, 0, 0), stream(&arena) {
        arena.Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount);
        layout.fixedRegisterCount = 400;
        auto& f = layout.names.fragment;
        for (uint32_t i = 0; i < 128; ++i) f.setupRegisters[i] = 100 + i;
        for (uint32_t i = 0; i < 48; ++i) f.barycentricRegisters[i] = 240 + i;
        for (uint32_t i = 0; i < 144; ++i) f.inputScratch[i] = 300 + i;
        for (uint32_t i = 0; i < 4; ++i) f.discardMask[i] = 10 + i;
        for (uint32_t i = 0; i < 64; ++i) inputs[i] = 20 + i;
        f.inputRegisters = inputs;
        f.inputRegisterCount = 64;
        f.threadPayloadHeader = 1;
        program = new BackEndProgram(nullptr, 2, 2);
        EXPECT_EQ(program->Initialize(), kStatusOk);
        ILRegisterFileSet* set = program->GetRegisterFileSet();
        EXPECT_EQ(CreateInputTable(32, &set->inputTable), kStatusOk);
        EXPECT_EQ(CreateOutputTable(32, &set->outputTable), kStatusOk);
        EXPECT_EQ(ILCodeUnit::Create(ILCodeUnit::kSubroutine, 7, &unit), kStatusOk);
    }
    ~Fragment() override {
        ReleaseFragmentProgramTranslator(&translator);
        while (stream.Count() != 0) {
            IRInstruction* i = stream.Unlink(stream.Begin());
            ReleaseInstructionReference(&i);
        }
        ILCodeUnit::Release(&unit);
        BackEndProgram::Release(&program);
    }
    void Create(uint32_t width = 8, uint32_t family = 9) {
        layout.names.registersPerComponent = width >= 16 ? 2 : 1;
        ASSERT_EQ(CreateFragmentProgramTranslator(nullptr, width, program, &key, &layout,
                                                  &translator, MakeCompilerPlatformRecord(family)),
                  kStatusOk);
    }
    ILInstruction* Add(uint32_t token) {
        ILInstruction* i = nullptr;
        EXPECT_EQ(unit->Instructions()->NewInstruction(&i), kStatusOk);
        i->SetToken(token);
        return i;
    }
    std::string Dump() { return DumpIRList(stream); }

    IRArena arena;
    RegisterLayout layout;
    IRInstructionStream stream;
    uint32_t inputs[64];
    uint32_t outputs[64];
    BackEndProgram* program;
    ILCodeUnit* unit = nullptr;
    FragmentCompileKey key{};
    FragmentProgramTranslator* translator = nullptr;
};

TEST_F(Fragment, FactoryByFamily) {
    FragmentProgramTranslator* t = nullptr;
    EXPECT_EQ(CreateFragmentProgramTranslator(nullptr, 8, program, &key, &layout, &t,
                                              MakeCompilerPlatformRecord(8)),
              kStatusFailed);
    EXPECT_EQ(t, nullptr);
    for (uint32_t family : {9u, 10u, 11u, 12u, kNextCoreFamily}) {
        Create(8, family);
        EXPECT_NE(translator->simd, nullptr);
        ReleaseFragmentProgramTranslator(&translator);
    }
}

TEST_F(Fragment, KeyQueriesPerUnit) {
    key.unitMaskA = 0xFFFF;
    key.unitModeA = 0xC0000003;
    key.optionWord = 0x5u << 12;
    Create();
    EXPECT_EQ(translator->QuerySamplerKeyBitC(15), 1u);
    EXPECT_EQ(translator->QuerySamplerKeyBitC(16), 0u);
    EXPECT_EQ(translator->QuerySamplerKeyBitC(32), 0u);
    EXPECT_EQ(translator->GetSamplerKeyMode(0), 3u);
    EXPECT_EQ(translator->GetSamplerKeyMode(15), 3u);
    EXPECT_EQ(translator->GetSamplerKeyMode(16), 0u);
    EXPECT_EQ(translator->QuerySamplerKeyBitA(0), 1u);
    EXPECT_EQ(translator->QuerySamplerKeyBitA(1), 0u);
    EXPECT_EQ(translator->QuerySamplerKeyBitA(2), 1u);
}

TEST_F(Fragment, LabelsStayBelowTheBoundForLoopsOnly) {
    Create();
    EXPECT_EQ(translator->labels.nextLabel, 1u);
    translator->labels.nextLabel = 0x7FFD;
    EXPECT_EQ(translator->PushLoopLabels(), kStatusFailed);
    EXPECT_EQ(translator->labels.nextLabel, 0x8000u);
    EXPECT_EQ(translator->PushIfLabel(), kStatusOk);
    EXPECT_EQ(translator->PushBreakLabel(), kStatusOk);
    EXPECT_EQ(translator->GetBreakLabel(), 0x8001u);
    uint32_t label = 0;
    EXPECT_EQ(translator->GetSubroutineLabel(3, &label), kStatusFailed);
    // Five nested ifs: the fifth lives in a heap chunk.
    translator->labels.nextLabel = 1;
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(translator->PushIfLabel(), kStatusOk);
    EXPECT_EQ(translator->GetIfLabel(), 5u);
    EXPECT_EQ(translator->PopIfLabel(), kStatusOk);
    EXPECT_EQ(translator->GetIfLabel(), 4u);
}

TEST_F(Fragment, DiscardPreScanCountsDiscardsFollowedByMoreThanElevenInstructions) {
    struct Case {
        uint32_t after;
        uint32_t extraOpcode;
        uint32_t count;
    };
    const Case cases[] = {{11, 0, 0}, {12, 0, 1}, {12, 308, 0}};
    program->GetRegisterFileSet()->discardScanFlag = 1;
    for (const Case& c : cases) {
        ILCodeUnit::Release(&unit);
        ASSERT_EQ(ILCodeUnit::Create(ILCodeUnit::kSubroutine, 7, &unit), kStatusOk);
        if (c.extraOpcode != 0) Add(c.extraOpcode);
        Add(296);
        for (uint32_t k = 0; k < c.after; ++k) Add(2);
        Create();
        translator->ScanDiscards(unit->Instructions());
        EXPECT_EQ(translator->discardCount, c.count) << c.after << " " << c.extraOpcode;
        EXPECT_EQ(translator->earlyExitAllowed, c.count != 0 ? 1 : 0);
        ReleaseFragmentProgramTranslator(&translator);
        while (stream.Count() != 0) {
            IRInstruction* i = stream.Unlink(stream.Begin());
            ReleaseInstructionReference(&i);
        }
    }
}

TEST_F(Fragment, OutputMovesDropSaturationOnlyOnFullMasks) {
    for (uint32_t mask : {0xFu, 0x7u}) {
        ILCodeUnit::Release(&unit);
        ASSERT_EQ(ILCodeUnit::Create(ILCodeUnit::kSubroutine, 7, &unit), kStatusOk);
        ILInstruction* move = Add(1);
        ILOperand d = ILWithWriteMask(ILWithType(0, 3), mask);
        move->SetDestination(0, ILWithBit(d, kILDstSaturate, true));
        move->SetSource(0, ILWithType(kILDefaultSource, kILRegTemporary));
        Create();
        const std::string before = DumpIRList(stream);
        ASSERT_EQ(translator->TranslateProgram(unit, &stream), kStatusOk);
        EXPECT_EQ(ILBit(move->GetDestination(0), kILDstSaturate), mask != 0xF);
        // The move reached the SIMD translator, saturating only under a
        // partial mask; a saturating move stays a float move (the plain
        // move does not saturate).
        const std::string added = DumpIRList(stream).substr(before.size());
        EXPECT_NE(added.find(mask == 0xF ? "op18" : "op306"), std::string::npos) << added;
        EXPECT_EQ(added.find(":sat") != std::string::npos, mask != 0xF);
        ReleaseFragmentProgramTranslator(&translator);
    }
}

TEST_F(Fragment, InterpolatedAndFlatInputs) {
    Create(16);
    layout.names.halfCount = 2;
    // The abstract class's form computes into the input scratch slots.
    // Component 1 interpolates with 704 from its set-up register and the
    // mode's barycentric registers; half 1 carries quarter 2 at width 16.
    ASSERT_EQ(translator->FragmentProgramTranslator::InterpolateInputComponent(&stream, 2, 1, 5, 4),
              kStatusOk);
    // Flat components read the constant coefficient at 3 or 7.
    ASSERT_EQ(translator->FragmentProgramTranslator::InterpolateInputComponent(&stream, 2, 2, 5, 2),
              kStatusOk);
    ASSERT_EQ(translator->FragmentProgramTranslator::InterpolateInputComponent(&stream, 2, 3, 5, 2),
              kStatusOk);
    // Register 32 and above interpolate from register 0.
    ASSERT_EQ(
        translator->FragmentProgramTranslator::InterpolateInputComponent(&stream, 40, 0, 5, 3),
        kStatusOk);
    EXPECT_EQ(Dump(),
              "k16 op704 w16 g0 dst=r304<2> src=r109,r248\n"
              "k16 op704 w16 g2 dst=r306<2> src=r109,r252\n"
              "k0 op28 w16 g0 dst=r308<2> src=r110+3:s\n"
              "k0 op28 w16 g2 dst=r310<2> src=r110+3:s\n"
              "k0 op28 w16 g0 dst=r312<2> src=r111+7:s\n"
              "k0 op28 w16 g2 dst=r314<2> src=r111+7:s\n"
              "k16 op703 w16 g0 dst=r300<2> src=r0,r240\n"
              "k16 op703 w16 g2 dst=r302<2> src=r0,r244\n");
}

TEST_F(Fragment, FamilyFormInterpolatesIntoTheInputRegister) {
    Create(16);
    layout.names.halfCount = 2;
    for (uint32_t i = 0; i < 4; ++i) layout.names.fragment.fogFactor[i] = 290 + i;
    // The same calls as the scratch form: the results land in the IL input
    // registers (input 2, y: entry (2 x 8 + 1 x 2) x 2 = 36 -> r56); the
    // barycentric source spans the mode's u and v registers.
    ASSERT_EQ(translator->InterpolateInputComponent(&stream, 2, 1, 5, 4), kStatusOk);
    ASSERT_EQ(translator->InterpolateInputComponent(&stream, 2, 2, 5, 2), kStatusOk);
    ASSERT_EQ(translator->InterpolateInputComponent(&stream, 2, 3, 5, 2), kStatusOk);
    ASSERT_EQ(translator->InterpolateInputComponent(&stream, 40, 0, 5, 3), kStatusOk);
    EXPECT_EQ(Dump(),
              "k16 op704 w16 g0 dst=r56<2> src=r109,r248<4>\n"
              "k16 op704 w16 g2 dst=r58<2> src=r109,r252<4>\n"
              "k0 op28 w16 g0 dst=r60<2> src=r110+3:s\n"
              "k0 op28 w16 g2 dst=r62<2> src=r110+3:s\n"
              "k0 op28 w16 g0 dst=r64<2> src=r111+7:s\n"
              "k0 op28 w16 g2 dst=r66<2> src=r111+7:s\n"
              "k16 op703 w16 g0 dst=r0<2> src=r0,r240<4>\n"
              "k16 op703 w16 g2 dst=r0<2> src=r0,r244<4>\n");
}

// Usages 15 and 16 with the key's extra input on interpolate into the
// alternative registers, and the layout's input records of that (input,
// component), as first or second pair, name the first of them.
TEST_F(Fragment, ExtraInputComponentMovesItsInputRecords) {
    Create();
    for (uint32_t i = 0; i < 4; ++i) layout.names.fragment.fogFactor[i] = 290 + i;
    key.optionWord = 1;
    const PayloadInputRecord records[] = {
        {50, 3, -1, 1, -1}, {51, 2, 3, 1, 1}, {52, 3, -1, 2, -1}, {53, 1, -1, 1, -1}};
    layout.firstRecords = new LayoutRecordList;
    for (const PayloadInputRecord& r : records) {
        auto* copy = static_cast<PayloadInputRecord*>(malloc(sizeof(PayloadInputRecord)));
        ASSERT_NE(copy, nullptr);
        *copy = r;
        ASSERT_TRUE(layout.firstRecords->Append(copy));
    }
    ASSERT_EQ(translator->InterpolateInputComponent(&stream, 3, 1, 16, 4), kStatusOk);
    EXPECT_EQ(Dump(), "k16 op704 w8 g0 dst=r290 src=r113,r248<2>\n");
    const uint32_t expected[] = {290, 290, 52, 53};
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(static_cast<PayloadInputRecord*>(layout.firstRecords->records[k])->reg,
                  expected[k])
            << k;
    // Without the extra input the records stay.
    key.optionWord = 0;
    ASSERT_EQ(translator->InterpolateInputComponent(&stream, 3, 2, 16, 4), kStatusOk);
    EXPECT_EQ(static_cast<PayloadInputRecord*>(layout.firstRecords->records[2])->reg, 52u);
}

TEST_F(Fragment, DiscardUpdatesTheMaskPerComponent) {
    Create();
    // Inputs 0 and 1 compared in place (input k, component c: r20 + 8k + 2c).
    layout.names.simd.inputRegisters = inputs;
    layout.names.simd.inputCount = 8;
    ILInstruction* discard = Add(300 | (2u << 9));
    discard->SetSource(0, ILWithType(kILDefaultSource, kILRegInput));
    discard->SetSource(1, ILWithIndex(ILWithType(kILDefaultSource, kILRegInput), 1));
    ASSERT_EQ(translator->TranslateInstruction(0, unit->Instructions(), &stream), kStatusOk);
    EXPECT_EQ(translator->hasKill, 1);
    // x, y, z, w in order: a compare into a fresh flag value, then the mask
    // ANDed with 0 in the channels the flag names.
    EXPECT_EQ(Dump(),
              "k17 op322 w8 g0 dst=r400 src=r20,r28\n"
              "k16 op334 w8 g0 dst=r10 src=r10,#0x00000000;r400\n"
              "k17 op322 w8 g0 dst=r403 src=r22,r30\n"
              "k16 op334 w8 g0 dst=r10 src=r10,#0x00000000;r403\n"
              "k17 op322 w8 g0 dst=r406 src=r24,r32\n"
              "k16 op334 w8 g0 dst=r10 src=r10,#0x00000000;r406\n"
              "k17 op322 w8 g0 dst=r409 src=r26,r34\n"
              "k16 op334 w8 g0 dst=r10 src=r10,#0x00000000;r409\n");
}

TEST_F(Fragment, DiscardCompareWithAnUnknownTestKindFails) {
    Create();
    Add(299 | (3u << 12));
    EXPECT_FALSE(
        StatusSucceeded(translator->TranslateInstruction(0, unit->Instructions(), &stream)));
}

TEST_F(Fragment, FamilyEmissionOperationsInTheOpenContext) {
    layout.names.halfCount = 2;
    layout.names.fragment.dispatchMode = 2;
    Create(16, 9);
    auto* t = static_cast<FragmentProgramTranslator9*>(translator);
    SimdEmitContext c;
    c.Begin(&layout, t->simd, &stream, nullptr);
    SimdValue dv, sv;
    dv.InitVec4(&c);
    sv.InitVec4(&c);
    for (uint32_t h = 0; h < 2; ++h)
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t r = 0; r < 2; ++r) {
                dv.SetRowRegister(h, k, r, static_cast<int32_t>(40 + 16 * h + 2 * k + r));
                sv.SetRowRegister(h, k, r, static_cast<int32_t>(80 + 16 * h + 2 * k + r));
            }
    dv.SetKind(2);
    sv.SetKind(2);
    SimdOperand d, s, one;
    d.InitDest(&dv);
    s.InitSource(&sv);
    one.InitImmediate(1);
    // Only x: IR 729; x and y: IR 730 with the given modifier byte.
    d.maskOrSwizzle = 0x1;
    EXPECT_EQ(t->EmitOpcode729Or730(&d, nullptr, &s), kStatusOk);
    d.maskOrSwizzle = 0x3;
    const uint8_t modifier = 0x04;
    EXPECT_EQ(t->EmitOpcode729Or730(&d, &modifier, &s), kStatusOk);
    EXPECT_EQ(Dump(),
              "k28 op729 w16 g0 all dst=r40<2> src=r80\n"
              "k28 op729 w16 g2 all dst=r56<2> src=r96\n"
              "k28 op730 w16 g0 f=0x04 dst=r40<2> src=r80\n"
              "k28 op730 w16 g0 f=0x04 dst=r42<2> src=r82\n"
              "k28 op730 w16 g2 f=0x04 dst=r56<2> src=r96\n"
              "k28 op730 w16 g2 f=0x04 dst=r58<2> src=r98\n");
    while (stream.Count() != 0) {
        IRInstruction* i = stream.Unlink(stream.Begin());
        ReleaseInstructionReference(&i);
    }
    d.maskOrSwizzle = 0x4;
    EXPECT_EQ(t->EmitKind16TwoSource(703, &d, &s, &one), kStatusOk);
    EXPECT_EQ(t->EmitOpcode66(&s, &one), kStatusOk);
    EXPECT_EQ(t->EmitInputUsage28Value(&d, &s, &one), kStatusOk);
    // IR 66 covers x of each half whatever the destination's mask.
    EXPECT_EQ(Dump(),
              "k16 op703 w16 g0 dst=r44<2> src=r84,#0x00000001\n"
              "k16 op703 w16 g2 dst=r60<2> src=r100,#0x00000001\n"
              "k4 op66 w16 g0 src=r80,#0x00000001\n"
              "k4 op66 w16 g2 src=r96,#0x00000001\n"
              "k28 op798 w16 g0 dst=r44<2> src=r84,#0x00000001\n"
              "k28 op798 w16 g2 dst=r60<2> src=r100,#0x00000001\n");
    // The 32-wide dispatch sets the mode byte of the usage-28 value.
    EXPECT_EQ(static_cast<Kind28Instruction*>(stream.End()->previous->instruction)->modeFlag, 1u);
    sv.ReleaseSlot();
    dv.ReleaseSlot();
    c.End();
}

TEST_F(Fragment, InputUsage28WritesOnlyItsComponent) {
    layout.names.fragment.rowPayloadHeader[0] = 3;
    Create(8, 11);
    EXPECT_EQ(translator->SetupInputUsage28(&stream, 1, 2, 0), kStatusOk);
    // Input 1, z: the register of entry (1 x 8 + 2 x 2) = 12, from the header.
    EXPECT_EQ(Dump(), "k28 op806 w8 g0 dst=r32 src=r3\n");
}

TEST_F(Fragment, PrologueStartsEveryDeclaredOutputAtZeroZeroZeroOne) {
    for (uint32_t i = 0; i < 64; ++i) outputs[i] = 150 + i;
    layout.names.fragment.outputRegisters = outputs;
    layout.names.fragment.outputRegisterCount = 64;
    ILOutputTable* t = program->GetRegisterFileSet()->outputTable;
    t->Add(1);
    t->SetComponentMask12(1, 0xF);
    t->Finalize();
    Create(8, 9);
    EXPECT_EQ(translator->EmitFragmentPrologue(&stream, kStatusOk), kStatusOk);
    // Output 1: entries 8, 10, 12 and 14 of the output registers.
    EXPECT_EQ(Dump(),
              "k16 op306 w8 g0 dst=r158 src=#0x00000000\n"
              "k16 op306 w8 g0 dst=r160 src=#0x00000000\n"
              "k16 op306 w8 g0 dst=r162 src=#0x00000000\n"
              "k16 op306 w8 g0 dst=r164 src=#0x3f800000\n");
}

TEST_F(Fragment, PrologueSetsUpTheCallRegister) {
    layout.names.firstCallRegister = 7;
    layout.names.callRegisterCount = 1;
    Create(8, 9);
    EXPECT_EQ(translator->EmitFragmentPrologue(&stream, kStatusOk), kStatusOk);
    // The register and its number.
    EXPECT_EQ(Dump(), "k4 op66 w8 g0 src=r7,#0x00000007\n");
}

TEST_F(Fragment, PrologueOpensWithTheModeOperations) {
    layout.names.modeRegisters[0] = 5;
    layout.names.modeRegisters[1] = 6;
    layout.names.modeRegisters[2] = 7;
    layout.names.modeTargetRegister = 8;
    layout.names.alternateModeTargetRegister = 9;
    program->SetCompileMode(1);
    program->GetRegisterFileSet()->modeWords[2] = 1;
    Create(8, 9);
    EXPECT_EQ(translator->EmitFragmentPrologue(&stream, kStatusOk), kStatusOk);
    // The mode prologue (its alternate target), then the SIMD translator's
    // mode set-up.
    EXPECT_EQ(Dump(),
              "k50 op90 w8 g0 all dst=r5,r6,r7,r0.none;r9\n"
              "k0 op83 w8 g0 all src=#0x00000004\n");
}

TEST_F(Fragment, PrologueSetsUpThePositionByComponent) {
    auto& f = layout.names.fragment;
    f.rowPayloadHeader[0] = 3;
    f.extraPayloadRegisters[2] = 5;
    f.sourceDepth[0] = 6;
    f.sourceW[0] = 8;
    // The position reads the program's fragment flags: A pixel centres, B
    // an upper-left origin; y is flipped when B differs from the key's
    // origin flag.
    BackEndProgram::Release(&program);
    BackEndFragmentProgram* fragment = nullptr;
    ASSERT_EQ(CreateBackEndFragmentProgram(nullptr, 2, &fragment), kStatusOk);
    program = fragment;
    ILInputTable* t = program->GetRegisterFileSet()->inputTable;
    t->Add(0);
    t->SetComponentMask(0, 0xF);
    for (uint32_t c = 0; c < 4; ++c) t->SetComponentUsage(0, c, 1);
    t->Finalize();
    // z and w: moved from the source depth and source w registers.
    const std::string zw = "k0 op18 w8 g0 dst=r24 src=r6\nk0 op18 w8 g0 dst=r26 src=r8\n";
    const std::string x = "k28 op729 w8 g0 all dst=r20 src=r3\n";
    const std::string y = "k28 op730 w8 g0 all dst=r22 src=r3\n";
    const std::string xCentre = "k16 op341 w8 g0 dst=r20 src=r20,#0x3f000000\n";
    const std::string yCentre = "k16 op341 w8 g0 dst=r22 src=r22,#0x3f000000\n";
    // The flip: element 0 of payload register C minus y.
    const std::string yFlip = "k16 op341 w8 g0 dst=r22 src=r5:s,-r22\n";
    struct Case {
        uint32_t keyOrigin;
        uint8_t centres, upperLeft;
        std::string golden;
    };
    const Case cases[] = {
        // The default: pixel centres, the origin as the key has it.
        {0, 1, 0, x + xCentre + y + yCentre + zw},
        {1, 1, 1, x + xCentre + y + yCentre + zw},
        {1, 1, 0, x + xCentre + y + yFlip + yCentre + zw},
        {0, 0, 1, x + y + yFlip + zw},
        {0, 0, 0, x + y + zw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keyOrigin << int{c.centres} << int{c.upperLeft});
        ReleaseFragmentProgramTranslator(&translator);
        while (stream.Count() != 0) {
            IRInstruction* i = stream.Unlink(stream.Begin());
            ReleaseInstructionReference(&i);
        }
        fragment->SetClientFlagA(c.centres);
        fragment->SetClientFlagB(c.upperLeft);
        key.modeWord = c.keyOrigin;
        Create(8, 9);
        EXPECT_EQ(translator->EmitFragmentPrologue(&stream, kStatusOk), kStatusOk);
        EXPECT_EQ(Dump(), c.golden);
    }
    // A flip in a layout without payload register C fails the prologue.
    f.extraPayloadRegisters[2] = kTranslatorUnassigned;
    fragment->SetClientFlagB(1);
    ReleaseFragmentProgramTranslator(&translator);
    Create(8, 9);
    EXPECT_FALSE(StatusSucceeded(translator->EmitFragmentPrologue(&stream, kStatusOk)));
}

TEST_F(Fragment, PrologueStoresIndexedInputsAndInterpolatesTheFogCoordinate) {
    for (uint32_t i = 0; i < 4; ++i) layout.names.fragment.fogFactor[i] = 290 + i;
    layout.names.fragment.threadPayloadHeader = 1;
    ILInputTable* t = program->GetRegisterFileSet()->inputTable;
    t->Add(1);
    t->SetComponentMask(1, 0x1);
    t->SetComponentUsage(1, 0, 5);
    t->SetEntryBits4to7(1, 2);
    t->SetIndexedFlag(1, 1);
    t->SetIndexedRangeHigh(20);  // beyond 16: full register mode
    // The fog coordinate's register is declared, without a mode.
    t->Add(3);
    t->SetComponentMask(3, 0);
    t->Finalize();
    // Fog on, mode 0, coordinate in input 3 component y; no mode on the
    // register: perspective (3), whatever the key's second colour mode.
    // Input 1 x (entry 8, r28) flat; its indexed store at (0 + (0 + 1 x 4)).
    key.optionWord = 1 | (3u << 5) | (1u << 10);
    const std::string golden =
        "k0 op28 w8 g0 dst=r28 src=r104+3:s\n"
        "k0 op16 w8 g0 dst=r0<2>.none src=r1,r28,#0x00000004\n"
        "k16 op704 w8 g0 dst=r290 src=r113,r240<2>\n";
    for (const uint8_t keyModes : {0x00, 0x40}) {
        SCOPED_TRACE(int{keyModes});
        key.keyByteC = keyModes;
        Create(8, 9);
        EXPECT_EQ(translator->EmitFragmentPrologue(&stream, kStatusOk), kStatusOk);
        EXPECT_EQ(Dump(), golden);
        ReleaseFragmentProgramTranslator(&translator);
        while (stream.Count() != 0) {
            IRInstruction* i = stream.Unlink(stream.Begin());
            ReleaseInstructionReference(&i);
        }
    }
    // An undeclared coordinate register takes the key's second colour mode.
    key.optionWord = 1 | (5u << 5) | (1u << 10);
    Create(8, 9);
    EXPECT_EQ(translator->EmitFragmentPrologue(&stream, kStatusOk), kStatusOk);
    EXPECT_NE(Dump().find("k16 op704 w8 g0 dst=r290 src=r121,r248<2>\n"), std::string::npos)
        << Dump();
}

}  // namespace

namespace {

// The prologue ends with the shader-input markers when the usage-mask
// option (byte 18) is set and the layout is the ordinary one (layout word
// 0); the valid flag (byte 0) alone asks for nothing.
TEST_F(Fragment, RegisterMarkersFollowTheUsageMaskOptionOnTheOrdinaryLayout) {
    const uint32_t list[1] = {20};
    layout.names.inputRegisterList = list;
    layout.names.inputRegisterCount = 1;
    const struct {
        uint32_t byte, layoutWord;
        bool markers;
    } cases[] = {{0, 0, false}, {18, 0, true}, {18, 2, false}};
    for (const auto& c : cases) {
        uint8_t* options = program->GetCompileOptionsAddress();
        for (uint32_t b = 0; b < 56; ++b) options[b] = 0;
        options[c.byte] = 1;
        layout.furtherWords[0] = c.layoutWord;
        ReleaseFragmentProgramTranslator(&translator);
        Create(8, 9);
        EXPECT_EQ(translator->EmitFragmentPrologue(&stream, kStatusOk), kStatusOk);
        const std::string dump = Dump();
        EXPECT_EQ(dump.find("k35 ") != std::string::npos, c.markers)
            << c.byte << " " << c.layoutWord << "\n"
            << dump;
        while (stream.Count() != 0) {
            IRInstruction* i = stream.Unlink(stream.Begin());
            ReleaseInstructionReference(&i);
        }
        layout.SetPayloadInstruction(nullptr);
    }
}

}  // namespace
