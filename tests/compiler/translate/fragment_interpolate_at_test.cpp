// Interpolation at an offset, a sample or the centroid (IL 339-341) on the
// family-9 fragment translator: the copy path, the interpolator messages
// with their literal fields, the barycentric weighting and the stores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/il/il_operand.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/fragment_value_instruction.h"
#include "compiler/translate/fragment_program_translator.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "tests/compiler/translate/program_translator_test_support.h"

namespace {

ILOperand Operand(uint32_t type, uint32_t index, uint32_t channel = 0xE4) {
    return ILWithSwizzle(ILWithType(ILWithIndex(kILDefaultSource, index), type), channel);
}

struct InterpolateAt : ::testing::Test {
    InterpolateAt() : layout(1, 2, 0, 0, 0), stream(&arena) {
        arena.Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount);
        layout.fixedRegisterCount = 400;
        auto& f = layout.names.fragment;
        for (uint32_t i = 0; i < 128; ++i) f.setupRegisters[i] = 100 + i;
        for (uint32_t i = 0; i < 48; ++i) f.barycentricRegisters[i] = 240 + i;
        // As the compile driver lays them out, the input scratch and the
        // payload slots are the operand layer's destination and source
        // staging; temporaries 0 and 1 take registers 88 to 95.
        for (uint32_t i = 0; i < 144; ++i)
            f.inputScratch[i] = layout.names.simd.destinationStaging[i] = 300 + i;
        for (uint32_t i = 0; i < 144; ++i)
            f.payloadSlots[i] = layout.names.simd.sourceStaging[i] = 150 + i;
        layout.names.simd.temporaryBase = 88;
        for (uint32_t i = 0; i < 64; ++i) inputs[i] = 20 + i;
        f.inputRegisters = inputs;
        f.inputRegisterCount = 64;
        program = new BackEndProgram(&optimizer, 2, 2);
        EXPECT_EQ(program->Initialize(), kStatusOk);
        ILRegisterFileSet* set = program->GetRegisterFileSet();
        EXPECT_EQ(CreateInputTable(32, &set->inputTable), kStatusOk);
        // Input 3: x and y, perspective interpolation (mode 3).
        program->DeclareInput(3, 5, 0x3);
        set->inputTable->SetEntryBits4to7(3, 3);
    }
    ~InterpolateAt() override {
        ReleaseFragmentProgramTranslator(&translator);
        ClearStream(stream);
        BackEndProgram::Release(&program);
    }
    void Create(uint32_t width = 8) {
        layout.names.registersPerComponent = width >= 16 ? 2 : 1;
        layout.names.halfCount = 1;
        ASSERT_EQ(CreateFragmentProgramTranslator(nullptr, width, program, &key, &layout,
                                                  &translator, MakeCompilerPlatformRecord(9)),
                  kStatusOk);
    }
    // IL opcode on input 3 (swizzle yxzw), destination mask xy; source 1 as
    // given, with literals.
    CompilerStatus Run(uint32_t token, ILOperand source1, uint32_t literal0 = 0,
                       uint32_t literal1 = 0) {
        il.Init();
        il.SetToken(token);
        il.SetDestination(0, ILWithWriteMask(ILWithType(kILDefaultDestination, 1), 0x3));
        il.SetSource(0, Operand(kILRegInput, 3, 0xE1));
        il.SetSource(1, source1);
        il.SetSourceLiteral(1, 0, literal0);
        il.SetSourceLiteral(1, 1, literal1);
        return translator->TranslateOpcodes339To341(&il, &stream);
    }
    Kind28InterpolatorInstruction* Message() {
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
            if (n->instruction->kindId == 28)
                return static_cast<Kind28InterpolatorInstruction*>(n->instruction);
        return nullptr;
    }

    ILOptimizer optimizer{2};
    IRArena arena;
    RegisterLayout layout;
    IRInstructionStream stream;
    uint32_t inputs[64];
    BackEndProgram* program;
    FragmentCompileKey key{};
    FragmentProgramTranslator* translator = nullptr;
    ILInstruction il;
};

TEST_F(InterpolateAt, ImmediateOffsetsTakeTheirLowFourBits) {
    Create();
    ASSERT_EQ(Run(339, Operand(kILRegImmediate, 0), static_cast<uint32_t>(-1), 2), kStatusOk);
    // The message's result block is the first register after the layout's;
    // the staging register of component c, half 0, is entry 4c.
    EXPECT_EQ(DumpIRList(stream),
              "k28 op800 w8 g0 dst=r400<2>\n"
              "k16 op703 w8 g0 dst=r300 src=r112,r400\n"
              "k16 op704 w8 g0 dst=r304 src=r113,r400\n"
              "k0 op18 w8 g0 dst=r88 src=r304\n"
              "k0 op18 w8 g0 dst=r89 src=r300\n");
    EXPECT_EQ(Message()->offsetX, 15u);
    EXPECT_EQ(Message()->offsetY, 2u);
    EXPECT_EQ(layout.registersAfterPayload, 2u);
    // Destination x (temporary 0, registers 88-91) takes result y (swizzle
    // yx), y takes x.
}

// Inputs without perspective correction (modes 5, 6 and 8: pixel centre,
// centroid and sample) ask the interpolator for screen-linear weights, at
// an offset, a sample and the centroid alike; the perspective modes (3, 4
// and 7) do not.
TEST_F(InterpolateAt, NoperspectiveInputsAskForLinearWeights) {
    const struct {
        uint32_t mode;
        bool linear;
    } modes[] = {{3, false}, {4, false}, {7, false}, {5, true}, {6, true}, {8, true}};
    for (const auto& m : modes) {
        for (uint32_t opcode : {339u, 340u, 341u}) {
            SCOPED_TRACE("mode " + std::to_string(m.mode) + ", IL " + std::to_string(opcode));
            program->GetRegisterFileSet()->inputTable->SetEntryBits4to7(3, m.mode);
            Create();
            ASSERT_EQ(Run(opcode, Operand(kILRegImmediate, 0), 1, 2), kStatusOk);
            ASSERT_NE(Message(), nullptr);
            EXPECT_EQ(Message()->linear, m.linear ? 1u : 0u);
            ReleaseFragmentProgramTranslator(&translator);
            ClearStream(stream);
        }
    }
}

TEST_F(InterpolateAt, ImmediateSampleNumber) {
    Create(16);
    ASSERT_EQ(Run(340, Operand(kILRegImmediate, 0), 19), kStatusOk);
    EXPECT_EQ(Message()->opcode, 801u);
    EXPECT_EQ(Message()->sampleIndex, 3u);
    EXPECT_EQ(Message()->Destination(0).registerCount, 4u);
}

TEST_F(InterpolateAt, SampleNumberInARegister) {
    // Temporary 1's x into source 1's staging; the first lane's value read
    // through the scratch block (r60) into the sample work register (r70),
    // masked to four bits and shifted into the sample field; the message
    // reads it from there. Two halves at width 16 also fill lane register 0.
    auto& f = layout.names.fragment;
    for (uint32_t i = 0; i < 24; ++i) f.workRegisters[i] = 54 + i;
    for (uint32_t i = 0; i < 32; ++i) f.laneRegisters[i] = 120 + i;
    f.scratchBlockRegister = 60;
    struct Case {
        uint32_t width, halves;
        std::vector<std::string> first;
    };
    const Case cases[] = {
        {8,
         1,
         {"k0 op18 w8 g0 dst=r166 src=r92", "k0 op71 w8 g0 all dst=r70 src=r166,r60",
          "k16 op334 w1 g0 all dst=r70 src=r70,#0x0000000f",
          "k16 op338 w1 g0 all dst=r70 src=r70,#0x00000004",
          "k28 op801 w8 g0 dst=r400<2> src=r70"}},
        {16,
         2,
         {"k0 op18 w16 g0 dst=r166<2> src=r104<2>", "k0 op18 w16 g2 dst=r168<2> src=r106<2>",
          "k0 op71 w32 g0 all dst=r70,r120<4> src=r166<2>,r168<2>,r60",
          "k16 op334 w1 g0 all dst=r70 src=r70,#0x0000000f",
          "k16 op338 w1 g0 all dst=r70 src=r70,#0x00000004", "k28 op801 w16 g0 dst=r400<4> src=r70",
          "k28 op801 w16 g2 dst=r404<4> src=r70"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ReleaseFragmentProgramTranslator(&translator);
        ClearStream(stream);
        layout.registersAfterPayload = 0;
        Create(c.width);
        layout.names.halfCount = c.halves;
        ASSERT_EQ(Run(340, Operand(kILRegTemporary, 1)), kStatusOk);
        const std::vector<std::string> lines = DumpLines(stream);
        ASSERT_GE(lines.size(), c.first.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.first.size()), c.first);
        EXPECT_TRUE(Message()->HasDynamicSampleIndex());
    }
}

TEST_F(InterpolateAt, OffsetsInRegistersAreStagedFirst) {
    Create();
    ASSERT_EQ(Run(339, Operand(kILRegTemporary, 1)), kStatusOk);
    const std::vector<std::string> lines = DumpLines(stream);
    // Temporary 1's x and y into source 1's staging, the message, the
    // weighting and the stores.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "k0 op18 w8 g0 dst=r166 src=r92");
    EXPECT_EQ(lines[1], "k0 op18 w8 g0 dst=r170 src=r93");
    EXPECT_EQ(lines[2], "k28 op799 w8 g0 dst=r400<2>,r402<2> src=r166,r170");
    EXPECT_EQ(lines[5], "k0 op18 w8 g0 dst=r88 src=r304");
    EXPECT_EQ(lines[6], "k0 op18 w8 g0 dst=r89 src=r300");
}

TEST_F(InterpolateAt, ConstantOrPredicatedInputsAreCopied) {
    Create();
    ASSERT_EQ(Run(341 | kILTokenPredicated, Operand(kILRegImmediate, 0)), kStatusOk);
    EXPECT_EQ(Message(), nullptr);
    const std::vector<std::string> lines = DumpLines(stream);
    ASSERT_EQ(lines.size(), 6u) << DumpIRList(stream);
    // Input 3 component c, half 0: input register (3 x 8 + 2c) = 20 + 24 + 2c;
    // then the stores into temporary 0.
    EXPECT_EQ(lines[0], "k0 op18 w8 g0 dst=r300 src=r44");
    EXPECT_EQ(lines[3], "k0 op18 w8 g0 dst=r312 src=r50");
    EXPECT_EQ(lines[4], "k0 op18 w8 g0 dst=r88 src=r304");
    EXPECT_EQ(lines[5], "k0 op18 w8 g0 dst=r89 src=r300");
    EXPECT_EQ(stream.Begin()->instruction->Source(0).registerCount, 1u);
    ClearStream(stream);
    program->GetRegisterFileSet()->inputTable->SetEntryBits4to7(3, 2);
    ASSERT_EQ(Run(339, Operand(kILRegImmediate, 0)), kStatusOk);
    EXPECT_EQ(Message(), nullptr);
    EXPECT_EQ(stream.Count(), 6u);
}

TEST_F(InterpolateAt, CentroidFromTheBarycentricLoopSendsNothing) {
    optimizer.clientMode = 1;
    Create();
    translator->SetOption(TranslatorOption::kCentroidBarycentricLoop, true);
    ASSERT_EQ(Run(341, Operand(kILRegImmediate, 0)), kStatusOk);
    // Mode-4 barycentric register 0 of row 0: (4 - 3) x 8 = entry 8.
    EXPECT_EQ(DumpIRList(stream),
              "k16 op703 w8 g0 dst=r300 src=r112,r248\n"
              "k16 op704 w8 g0 dst=r304 src=r113,r248\n"
              "k0 op18 w8 g0 dst=r88 src=r304\n"
              "k0 op18 w8 g0 dst=r89 src=r300\n");
    // Outside client mode 1 the centroid message goes out.
    ReleaseFragmentProgramTranslator(&translator);
    ClearStream(stream);
    optimizer.clientMode = 2;
    Create();
    translator->SetOption(TranslatorOption::kCentroidBarycentricLoop, true);
    ASSERT_EQ(Run(341, Operand(kILRegImmediate, 0)), kStatusOk);
    ASSERT_NE(Message(), nullptr);
    EXPECT_EQ(Message()->opcode, 802u);
}

TEST_F(InterpolateAt, UntranslatedFormsAndFailuresReport) {
    Create();
    IRArena empty;
    IRInstructionStream failing(&empty);
    il.SetToken(339);
    EXPECT_FALSE(StatusSucceeded(translator->TranslateOpcodes339To341(&il, &failing)));
}

}  // namespace
