// The tessellation-evaluation translator: factory and root answers, the
// prologue's output scan and index maps, and the vertex write (header,
// clip distances, message split).
#include "compiler/translate/program/tess_eval_program_translator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/backend/back_end_tess_eval_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/header_field_instruction.h"
#include "compiler/native/return_buffer_instruction.h"
#include "tests/compiler/translate/program_translator_test_support.h"
#include "tests/support/ir_dump.h"

namespace tess_eval_program_translator_test {

namespace {

struct TessEval : Vec4ProgramLayout, ::testing::Test {
    TessEval() {
        TranslatorRegisterNames& n = layout.names;
        n.tessEval.payload[0] = 6;
        n.tessEval.payload[1] = 7;
        n.tessEval.readHeader = 8;
        n.tessEval.defaultOutput = 9;
        n.tessEval.payloadCopy = 146;
        n.vec4.type10Register = 147;
        program = new BackEndTessEvalProgram(&optimizer, 2);
        EXPECT_EQ(program->Initialize(), kStatusOk);
    }
    ~TessEval() override {
        ReleaseTessEvalProgramTranslator(&translator);
        ClearStream(stream);
        BackEndProgram* p = program;
        BackEndProgram::Release(&p);
    }
    void Create(uint32_t family = 9) {
        ASSERT_EQ(
            CreateTessEvalProgramTranslator(nullptr, 8, &limits, &layout, program, &clip,
                                            MakeCompilerPlatformRecord(family), &translator, 0),
            kStatusOk);
    }
    ILOutputTable* Outputs() { return program->GetRegisterFileSet()->outputTable; }
    ILInputTable* Inputs() { return program->GetRegisterFileSet()->inputTable; }
    std::vector<std::string> Matching(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& l : Lines())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

    ILOptimizer optimizer{2};
    BackEndTessEvalProgram* program;
    VertexTranslatorLimits limits;
    TessEvalClipState clip;
    TessEvalProgramTranslator* translator = nullptr;
};

TEST_F(TessEval, FactoryServesFamiliesNineAndTenOnly) {
    for (uint32_t family : {11u, 12u}) {
        translator = reinterpret_cast<TessEvalProgramTranslator*>(1);
        EXPECT_EQ(
            CreateTessEvalProgramTranslator(nullptr, 8, &limits, &layout, program, &clip,
                                            MakeCompilerPlatformRecord(family), &translator, 0),
            kStatusFailed);
        EXPECT_EQ(translator, nullptr);
    }
    Create(10);
    EXPECT_NE(translator->clipPairs, nullptr);
    EXPECT_EQ(translator->GetProgramKind(), 2u);
    EXPECT_TRUE(translator->IsVec4Program(0, 0, 0));
}

TEST_F(TessEval, RootAnswersAndOneLabelCounter) {
    program->DeclareTexture(2, 4, 5);
    for (uint32_t r : {0u, 1u, 5u}) program->DeclareInput(r, 5, 0xF);
    for (uint32_t r : {0u, 3u}) program->DeclareOutput(r, 5, 0, 0xF);
    program->SetPatchVertexCount(3);
    clip.options = 0x45;
    Create();
    EXPECT_EQ(translator->GetTextureDimension(2), 4u);
    EXPECT_EQ(translator->GetTextureEntryWord1(2, 6), 0x7FFFFFFFu);
    EXPECT_EQ(translator->GetTextureEntryWord1(3, 5), 0u);
    EXPECT_EQ(translator->GetTextureReturnType(3), 0u);
    EXPECT_EQ(translator->QueryInputTable(0, 0), 3u);
    EXPECT_EQ(translator->GetInputUsageValue(), 5u);
    EXPECT_EQ(translator->QueryOutputTable(0, 0), 2u);
    EXPECT_EQ(translator->QueryOutputTableSlot1(3), 1u);
    EXPECT_EQ(translator->QueryOutputTableSlot1(2), 0u);
    // The option byte overrides the stage value only in client mode 2.
    optimizer.clientMode = 0;
    EXPECT_EQ(translator->GetStageValue(), 3u);
    optimizer.clientMode = 2;
    EXPECT_EQ(translator->GetStageValue(), 5u);

    // Subroutine, loop and plain labels draw on one counter.
    uint32_t a = 0, b = 0, c = 0;
    EXPECT_EQ(translator->GetSubroutineLabel(7, &a), kStatusOk);
    EXPECT_EQ(translator->PushLoopLabels(), kStatusOk);
    EXPECT_EQ(translator->GetSubroutineLabel(7, &b), kStatusOk);
    EXPECT_EQ(translator->AllocateLabel(&c), kStatusOk);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(c, 4u);
    translator->labels.nextLabel = 32766;
    EXPECT_EQ(translator->AllocateLabel(&c), kStatusOk);
    EXPECT_EQ(translator->AllocateLabel(&c), kStatusFailed);
    EXPECT_EQ(c, 32767u);
    EXPECT_EQ(translator->labels.nextLabel, 32768u);
}

TEST_F(TessEval, OutputScanFindsPositionPointSizeAndClipItems) {
    limits.clipLimit = 3;
    program->DeclareOutput(0, 1, 0, 0x7);  // xyz only: not the position
    program->DeclareOutput(1, 1, 0, 0xF);
    program->DeclareOutput(2, 5, 0, 0xF);
    Outputs()->SetComponentUsage12(2, 2, 8, 0);
    program->DeclareOutput(3, 20, 0, 0x3);
    program->DeclareOutput(4, 22, 0, 0xF);  // only one more item fits
    Create();
    translator->ScanOutputDeclarations();
    EXPECT_EQ(translator->positionRegister, 1);
    EXPECT_EQ(translator->pointSizeRegister, 2);
    EXPECT_EQ(translator->pointSizeComponent, 2);
    ASSERT_EQ(translator->clipPairCount, 3u);
    const uint32_t expected[3][2] = {{3, 0}, {3, 1}, {4, 0}};
    for (uint32_t t = 0; t < 3; ++t) {
        EXPECT_EQ(translator->clipPairs[t].reg, expected[t][0]);
        EXPECT_EQ(translator->clipPairs[t].component, expected[t][1]);
    }
}

TEST_F(TessEval, PrologueDefaultsHeadersAndIndexMaps) {
    for (uint32_t r : {0u, 1u, 5u}) program->DeclareInput(r, 5, 0xF);
    Inputs()->indexable = 1;
    program->DeclareOutput(0, 5, 0, 0xF);
    program->DeclareOutput(2, 5, 0, 0xF);
    program->EnableRegisterType10();
    Create();
    ASSERT_EQ(translator->EmitPrologue(&stream), kStatusOk);
    const std::vector<std::string> defaults = Matching("k0 op18 w8 g0 dst=r5");
    EXPECT_EQ(defaults.size(), 2u) << DumpIRList(stream);
    EXPECT_EQ(Matching("k8 op119").size(), 1u);
    EXPECT_EQ(Matching("k0 op18 w8 g0 all dst=r1 src=r6").size(), 1u) << DumpIRList(stream);
    EXPECT_EQ(Matching("k0 op18 w8 g0 all dst=r146 src=r7").size(), 1u);
    EXPECT_EQ(Matching("k8 op132 w8 g0 dst=r147").size(), 1u);
    // No read header without pulled inputs.
    EXPECT_TRUE(Matching("k14").empty());
    // Indices 0, 1 and 5: ordinals 0, 1 in x and 2 (byte 1) in y.
    const std::vector<std::string> map = Matching("k8 op118");
    ASSERT_EQ(map.size(), 2u) << DumpIRList(stream);
    EXPECT_NE(map[0].find("dst=r142.x"), std::string::npos) << map[0];
    EXPECT_NE(map[0].find("#0x00000100"), std::string::npos) << map[0];
    EXPECT_NE(map[1].find("dst=r142.y"), std::string::npos) << map[1];
    EXPECT_NE(map[1].find("#0x00000200"), std::string::npos) << map[1];
    EXPECT_EQ(Matching("k1 op47").size(), 1u);
}

TEST_F(TessEval, PrologueSkipsTheMapOfContiguousInputsAndReadsTheHeaderWhenPulling) {
    for (uint32_t r = 0; r < 4; ++r) program->DeclareInput(r, 5, 0xF);
    Inputs()->indexable = 1;
    ASSERT_EQ(CreateTessEvalProgramTranslator(nullptr, 8, &limits, &layout, program, &clip,
                                              MakeCompilerPlatformRecord(9), &translator, 1),
              kStatusOk);
    ASSERT_EQ(translator->EmitPrologue(&stream), kStatusOk);
    EXPECT_TRUE(Matching("k1 op47").empty()) << DumpIRList(stream);
    EXPECT_EQ(Matching("k0 op18 w8 g0 all dst=r8 src=r6").size(), 1u) << DumpIRList(stream);
    EXPECT_EQ(Matching("k14 op1013 w8 g0 all dst=r8 src=r8").size(), 1u);
}

TEST_F(TessEval, VertexWriteSplitsIntoMessagesOfFifteen) {
    struct Case {
        uint32_t outputs;
        bool clipDistances;
        std::vector<uint32_t> sources;
        std::vector<uint32_t> offsets;
    };
    const Case cases[] = {
        {10, false, {13}, {0}},
        {20, true, {15, 11}, {0, 7}},
    };
    for (const Case& c : cases) {
        for (uint32_t r = 0; r < c.outputs; ++r) program->DeclareOutput(r, 5, 0, 0xF);
        program->GetRegisterFileSet()->clipDistancesInHeader = c.clipDistances ? 1 : 0;
        Create();
        ASSERT_EQ(translator->EmitVertexOutputs(&stream), kStatusOk);
        const std::vector<Kind13Instruction*> writes = Writes();
        ASSERT_EQ(writes.size(), c.sources.size()) << DumpIRList(stream);
        for (size_t k = 0; k < writes.size(); ++k) {
            EXPECT_EQ(writes[k]->sourceCount, c.sources[k]);
            EXPECT_EQ(writes[k]->message.messageOffset, c.offsets[k]);
            EXPECT_EQ(writes[k]->message.slotOffset, 1);
            EXPECT_EQ(writes[k]->message.endOfThread, k + 1 == writes.size() ? 1 : 0);
            EXPECT_EQ(writes[k]->Source(0).value, 1u);
        }
        // The first message: header, vertex header, position [, clip],
        // then the staging registers in output order.
        const uint32_t firstOutput = c.clipDistances ? 5 : 3;
        EXPECT_EQ(writes[0]->Source(1).value, 2u);
        EXPECT_EQ(writes[0]->Source(2).value, 3u);
        EXPECT_EQ(writes[0]->Source(firstOutput).value, 100u);
        if (writes.size() > 1) {
            EXPECT_EQ(writes[1]->Source(1).value, 110u);
        }
        ClearStream(stream);
        ReleaseTessEvalProgramTranslator(&translator);
    }
}

TEST_F(TessEval, VertexWriteTakesPlaneDistancesAndClampsColours) {
    ILRegisterFileSet* set = program->GetRegisterFileSet();
    set->clipDistancesInHeader = 1;
    program->DeclareOutput(0, 1, 0, 0xF);
    program->DeclareOutput(1, 20, 0, 0xF);
    program->DeclareOutput(2, 13, 0, 0xF);
    program->DeclareOutput(3, 20, 0, 0xF);
    clip.clipPlaneMask = 1;
    clip.options = 0x40;
    optimizer.clientMode = 2;
    Create();
    ASSERT_EQ(translator->EmitVertexOutputs(&stream), kStatusOk);
    const std::vector<Kind13Instruction*> writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    const uint32_t expected[] = {1, 2, 3, 4, 5, 100, 4, 102, 5};
    ASSERT_EQ(writes[0]->sourceCount, 9u);
    for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(writes[0]->Source(k).value, expected[k]) << k;
    uint32_t clamps = 0;
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
        if (n->instruction->opcode == 132 && n->instruction->Destination(0).IsSaturated()) {
            EXPECT_EQ(n->instruction->Destination(0).value, 102u);
            EXPECT_EQ(n->instruction->Source(0).value, 102u);
            ++clamps;
        }
    EXPECT_EQ(clamps, 1u);
    // Outside client mode 2 the colours are not clamped.
    ClearStream(stream);
    optimizer.clientMode = 0;
    ASSERT_EQ(translator->EmitVertexOutputs(&stream), kStatusOk);
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
        EXPECT_FALSE(n->instruction->destinationCount != 0 &&
                     n->instruction->Destination(0).IsSaturated());
}

TEST_F(TessEval, ShaderClipDistancesShareMovesPerRegister) {
    program->GetRegisterFileSet()->clipDistancesInHeader = 1;
    program->DeclareOutput(5, 20, 0, 0x3);
    program->DeclareOutput(6, 20, 0, 0x1);
    Create();
    translator->ScanOutputDeclarations();
    ASSERT_EQ(translator->EmitShaderClipDistances(&stream), kStatusOk);
    const std::vector<std::string> moves = Matching("k8 op132");
    ASSERT_EQ(moves.size(), 2u) << DumpIRList(stream);
    EXPECT_EQ(moves[0], "k8 op132 w8 g0 dst=r4.xy src=r100");
    // Lane z selects x; x and y keep the previous selectors.
    EXPECT_NE(moves[1].find("dst=r4.z"), std::string::npos) << moves[1];
    EXPECT_NE(moves[1].find("src=r100.xyxw"), std::string::npos) << moves[1];
}

TEST_F(TessEval, UserPlanesReadThePackedPlaneRegisters) {
    // Planes 0 and 2 enabled: the first and second enabled planes, both in
    // plane register 0 (elements 0-3, then 4-7).
    layout.names.userPlaneConstants[0] = 20;
    program->DeclareOutput(1, 1, 0, 0xF);
    Create();
    clip.clipPlaneMask = 0x5;
    ASSERT_EQ(translator->EmitUserClipDistances(&stream), kStatusOk);
    std::vector<IRInstruction*> dots;
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
        if (n->instruction->opcode == 171) dots.push_back(n->instruction);
    ASSERT_EQ(dots.size(), 2u) << DumpIRList(stream);
    const uint8_t masks[2] = {0x1, 0x4};
    const uint8_t halves[2] = {0, 4};
    for (uint32_t k = 0; k < 2; ++k) {
        EXPECT_EQ(dots[k]->Destination(0).value, 4u);
        EXPECT_EQ(dots[k]->Destination(0).channel, masks[k]);
        EXPECT_EQ(dots[k]->Source(0).value, 100u);
        EXPECT_EQ(dots[k]->Source(1).value, 20u);
        EXPECT_EQ(dots[k]->Source(1).subRegister, halves[k]);
        EXPECT_NE(dots[k]->Source(1).flags & kOperandHalf, 0);
    }
    // The clip vertex falls back to the position output.
    EXPECT_EQ(Matching("k0 op18 w8 g0 dst=r100 src=r51").size(), 2u);
}

TEST_F(TessEval, PointSizeComponentGoesToHeaderW) {
    program->DeclareOutput(0, 5, 0, 0xF);
    Create();
    ASSERT_EQ(translator->EmitPointSizeToHeader(&stream, 3, 0, 2), kStatusOk);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "k0 op18 w8 g0 dst=r100 src=r50");
    EXPECT_NE(lines[1].find("dst=r2.w src=r100.zzzz"), std::string::npos) << lines[1];
}

TEST_F(TessEval, OnlyTheMainUnitGetsPrologueAndWrite) {
    program->DeclareOutput(0, 1, 0, 0xF);
    Create();
    ILCodeUnit* other = nullptr;
    ASSERT_EQ(ILCodeUnit::Create(ILCodeUnit::kSubroutine, 7, &other), kStatusOk);
    EXPECT_EQ(translator->TranslateProgram(other, &stream), kStatusOk);
    EXPECT_EQ(stream.Count(), 0u);
    ILCodeUnit::Release(&other);
    // The main function (the program has no units: the null unit is its
    // first) opens with the indirect base from the dispatch header and the
    // output defaults, and ends with the last write.
    ASSERT_EQ(translator->TranslateProgram(nullptr, &stream), kStatusOk);
    ASSERT_GE(stream.Count(), 2u);
    EXPECT_EQ(Lines()[0], "k0 op18 w8 g0 all dst=r149 src=r6") << DumpIRList(stream);
    EXPECT_EQ(Lines()[1].rfind("k8 op119", 0), 0u) << DumpIRList(stream);
    EXPECT_EQ(stream.End()->previous->instruction->opcode, kIROpcodeEntryWrite);
    const std::vector<Kind13Instruction*> writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]->message.endOfThread, 1);
    // Position staged from output 0 into the position slot.
    EXPECT_EQ(Matching("k8 op132 w8 g0 dst=r3 src=r100").size(), 1u) << DumpIRList(stream);
}

}  // namespace

namespace {

struct InputFetch : TessEval {
    void SetUp() override {
        TessEval::SetUp();
        layout.names.tessEval.readResponse = 11;
        layout.names.tessEval.vertexIndexAddress = 12;
        // Three patch constants; per-vertex inputs up to index 4 (stride 6).
        for (uint32_t r = 0; r < 3; ++r) program->DeclarePatchInput(r, 5, 0xF);
        for (uint32_t r = 0; r <= 4; ++r) program->DeclareInput(r, 5, 0xF);
        Create();
    }
    Kind13Instruction* Read() {
        const std::vector<Kind13Instruction*> reads = Messages(kIROpcodeEntryRead);
        return reads.empty() ? nullptr : reads[0];
    }
};

TEST_F(InputFetch, StaticOffsetsCountSlotsOfTheEntry) {
    struct Case {
        bool patchConstant;
        uint32_t reg;
        uint32_t vertex;
        uint32_t offset;
    };
    // Patch constants start at slot 2; per-vertex registers after the
    // constants rounded up to even (2 + 4), 6 slots per control point. The
    // per-slot offsets (header words 3 and 4, copied from the payload) are
    // cleared first.
    const Case cases[] = {{true, 2, 0, 4}, {false, 2, 1, 14}, {false, 0, 0, 6}};
    for (const Case& c : cases) {
        TessEvalProgramTranslator::InputAddress a;
        a.patchConstant = c.patchConstant;
        a.registerIndex = c.reg;
        a.vertexConstant = c.vertex;
        ASSERT_EQ(translator->EmitInputRead(0, 1, a, &stream), kStatusOk);
        ASSERT_EQ(stream.Count(), 3u) << DumpIRList(stream);
        EXPECT_EQ(Read()->message.messageOffset, c.offset) << c.reg;
        EXPECT_EQ(Read()->message.slotOffset, 1);
        uint32_t dword = 3;
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End()->previous; n = n->next) {
            ASSERT_EQ(n->instruction->opcode, kIROpcodeHeaderImmediate);
            const HeaderField& field = static_cast<Kind14Instruction*>(n->instruction)->field;
            EXPECT_EQ(field.dwordIndex, dword++);
            EXPECT_EQ(field.value, 0u);
            EXPECT_EQ(field.width, 32u);
        }
        EXPECT_EQ(Lines()[2], "k13 op1010 w8 g0 dst=r11,r0.none src=r8");
        ClearStream(stream);
    }
}

TEST_F(InputFetch, RelativeRegisterAndVertexFormPerSlotOffsets) {
    TessEvalProgramTranslator::InputAddress a;
    a.registerRelative = true;
    a.vertexRelative = true;
    a.registerIndex = 2;
    a.vertexConstant = 1;
    a.registerSelector = 1;
    a.vertexSelector = 2;
    ASSERT_EQ(translator->EmitInputRead(0, 1, a, &stream), kStatusOk);
    const std::vector<std::string> lines = Lines();
    // Each add is followed by its clamp (a patch without a control point
    // count keeps the vertex index at 0).
    ASSERT_EQ(lines.size(), 9u) << DumpIRList(stream);
    EXPECT_EQ(lines[0], "k8 op168 w8 g0 dst=r12.x src=r12.zxxx,#0x00000001");
    EXPECT_EQ(lines[1], "k8 op192 w8 g0 all dst=r12.x src=r12.xxxx,#0x00000000");
    EXPECT_EQ(lines[2], "k8 op153 w8 g0 all dst=r12.x src=r12,#0x00000006");
    EXPECT_EQ(lines[3], "k8 op168 w8 g0 dst=r11.x src=r11.yxxx,#0x00000002");
    EXPECT_EQ(lines[4], "k8 op192 w8 g0 all dst=r11.x src=r11.xxxx,#0x00000004");
    EXPECT_EQ(lines[5], "k8 op168 w8 g0 dst=r11.x src=r11,r12");
    EXPECT_EQ(Matching("k14 op1014 w8 g0 all dst=r8 src=r8,r11.xxxx").size(), 2u);
    IRInstructionListNode* node = stream.Begin();
    for (int k = 0; k < 7; ++k) node = node->next;
    auto* second = static_cast<Kind14Instruction*>(node->instruction);
    EXPECT_EQ(second->field.dwordIndex, 4u);
    EXPECT_EQ(second->upperHalf, 1);
    // The static offset is the start of the per-vertex area.
    EXPECT_EQ(Read()->message.messageOffset, 6u);
}

// The body translator reads the source from its own staging register of
// the source, not from the output staging list.
TEST_F(InputFetch, AnInputOperandLandsInItsStagingRegister) {
    layout.names.vec4.stagingColumnCount = 4;
    for (uint32_t c = 0; c < 4; ++c) layout.names.vec4.staging[c] = 200 + c;
    ILCodeUnit* unit = nullptr;
    ASSERT_EQ(ILCodeUnit::Create(ILCodeUnit::kSubroutine, 3, &unit), kStatusOk);
    ILInstruction* il = nullptr;
    ASSERT_EQ(unit->Instructions()->NewInstruction(&il), kStatusOk);
    il->SetToken(1);
    ILOperand source = ILWithType(ILWithIndex(kILDefaultSource, 2), kILRegInput);
    il->SetSource(0, kILDefaultSource);
    il->SetSource(1, ILWithBit(source, kILSrcSecondOffset, true));
    il->SetSourceSecondOffset(1, 1);
    EXPECT_EQ(translator->LowerInstructionD(0x40, il, 1, 0xF, &stream), kStatusOk);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 4u) << DumpIRList(stream);
    EXPECT_EQ(Read()->message.messageOffset, 14u);
    EXPECT_EQ(lines[3].rfind("k0 op18 w8", 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find("dst=r201 src=r11"), std::string::npos) << lines[3];
    ILCodeUnit::Release(&unit);
}

}  // namespace

namespace {

// A vertex index held in a register type that loads no address (an output
// here) is refused rather than read through a stale address register.
TEST_F(InputFetch, AVertexIndexOfAnotherRegisterTypeIsRefused) {
    ILCodeUnit* unit = nullptr;
    ASSERT_EQ(ILCodeUnit::Create(ILCodeUnit::kSubroutine, 3, &unit), kStatusOk);
    ILInstruction* il = nullptr;
    ASSERT_EQ(unit->Instructions()->NewInstruction(&il), kStatusOk);
    il->SetToken(1);
    const ILOperand source = ILWithType(ILWithIndex(kILDefaultSource, 2), kILRegInput);
    il->SetSource(0, kILDefaultSource);
    il->SetSource(1, ILWithBit(source, kILSrcSecondIndex, true));
    il->SetSourceSecondIndex(1, ILWithType(ILWithIndex(kILDefaultSource, 0), kILRegOutput));
    EXPECT_EQ(translator->LowerInstructionD(0x40, il, 1, 0xF, &stream), kStatusFailed);
    ILCodeUnit::Release(&unit);
}

}  // namespace

namespace {

// Shader-chosen indices stay inside the patch entry: the vertex index below
// the patch's control point count (3 here), a per-vertex register index at
// most the highest per-vertex input (4), a patch-constant one at most the
// highest patch constant (2); each clamp follows its add. Every relative
// form: register and vertex, register alone, vertex alone.
TEST_F(InputFetch, RelativeIndicesAreClampedToTheEntry) {
    program->GetStageProperties()->patchVertexCount = 3;
    struct Case {
        bool patchConstant;
        bool registerRelative;
        bool vertexRelative;
        std::vector<std::string> golden;
        uint32_t offset;
    };
    const Case cases[] = {
        {false,
         true,
         true,
         {"k8 op168 w8 g0 dst=r12.x src=r12.zxxx,#0x00000001",
          "k8 op192 w8 g0 all dst=r12.x src=r12.xxxx,#0x00000002",
          "k8 op153 w8 g0 all dst=r12.x src=r12,#0x00000006",
          "k8 op168 w8 g0 dst=r11.x src=r11.yxxx,#0x00000002",
          "k8 op192 w8 g0 all dst=r11.x src=r11.xxxx,#0x00000004",
          "k8 op168 w8 g0 dst=r11.x src=r11,r12"},
         6},
        {true,
         true,
         false,
         {"k8 op168 w8 g0 dst=r11.x src=r11.yxxx,#0x00000002",
          "k8 op192 w8 g0 all dst=r11.x src=r11.xxxx,#0x00000002"},
         8},  // 2 + the static vertex constant 1 times the stride
        // A vertex index alone: the scaled vertex is the per-slot offset and
        // the register stays in the static offset.
        {false,
         false,
         true,
         {"k8 op168 w8 g0 dst=r12.x src=r12.zxxx,#0x00000001",
          "k8 op192 w8 g0 all dst=r12.x src=r12.xxxx,#0x00000002",
          "k8 op153 w8 g0 all dst=r11.x src=r12,#0x00000006",
          "k14 op1014 w8 g0 all dst=r8 src=r8,r11.xxxx",
          "k14 op1014 w8 g0 all dst=r8 src=r8,r11.xxxx"},
         8},
    };
    for (const Case& c : cases) {
        TessEvalProgramTranslator::InputAddress a;
        a.registerRelative = c.registerRelative;
        a.vertexRelative = c.vertexRelative;
        a.patchConstant = c.patchConstant;
        a.registerIndex = 2;
        a.vertexConstant = 1;
        a.registerSelector = 1;
        a.vertexSelector = 2;
        ASSERT_EQ(translator->EmitInputRead(0, 1, a, &stream), kStatusOk);
        const std::vector<std::string> lines = Lines();
        ASSERT_GE(lines.size(), c.golden.size()) << DumpIRList(stream);
        for (size_t k = 0; k < c.golden.size(); ++k) EXPECT_EQ(lines[k], c.golden[k]) << k;
        EXPECT_EQ(Read()->message.messageOffset, c.offset);
        EXPECT_EQ(Read()->message.slotOffset, 1);
        ClearStream(stream);
    }
}

}  // namespace

namespace {

using FailingCopy = FailingStagingCopy<TessEvalProgramTranslator>;

// Running out of memory in any step of the prologue, the input fetch and the
// vertex write is what the step answers; steps with work to do never answer
// success over it.
TEST_F(TessEval, FailuresAreReportedNotMasked) {
    layout.names.tessEval.readResponse = 11;
    layout.names.tessEval.vertexIndexAddress = 12;
    layout.names.userPlaneConstants[0] = 20;
    layout.names.firstCallRegister = 90;
    layout.names.callRegisterCount = 1;
    program->GetRegisterFileSet()->clipDistancesInHeader = 1;
    program->DeclareOutput(0, 1, 0, 0xF);
    program->DeclareOutput(1, 20, 0, 0x3);
    program->DeclareOutput(2, 8, 0, 0x1);
    for (uint32_t r = 3; r < 20; ++r) program->DeclareOutput(r, 5, 0, 0xF);
    program->DeclareInput(0, 5, 0xF);
    program->DeclareInput(3, 5, 0xF);
    Inputs()->indexable = 1;
    Create();
    translator->ScanOutputDeclarations();
    IRArena empty;
    IRInstructionStream failing(&empty);
    TessEvalProgramTranslator::InputAddress relative;
    relative.registerRelative = true;
    relative.vertexRelative = true;
    const std::vector<std::pair<const char*, CompilerStatus>> results = {
        {"prologue", translator->EmitPrologue(&failing)},
        {"read header", translator->EmitInputReadHeader(&failing)},
        {"static read", translator->EmitInputRead(0, 1, {}, &failing)},
        {"relative read", translator->EmitInputRead(0, 1, relative, &failing)},
        {"read address", translator->EmitInputReadAddress(false, relative, &failing)},
        {"vertex header", translator->EmitVertexHeader(&failing)},
        {"position", translator->EmitPositionToSlot(&failing, 3, 0)},
        {"point size", translator->EmitPointSizeToHeader(&failing, 3, 2, 0)},
        {"shader clip", translator->EmitShaderClipDistances(&failing)},
        {"copy", translator->CopyRegisterToStaging(&failing, 3, 0, 0)},
        {"outputs", translator->EmitVertexOutputs(&failing)},
    };
    for (const auto& [name, status] : results) EXPECT_EQ(status & 5u, kStatusOutOfMemory) << name;
    EXPECT_EQ(failing.Count(), 0u);
    clip.clipPlaneMask = 1;
    EXPECT_EQ(translator->EmitUserClipDistances(&failing) & 5u, kStatusOutOfMemory);

    // A copy failing anywhere in the vertex write (position, point size,
    // user-plane clip vertex, every output) ends the write with its status
    // and leaves no message of the failed round in the stream.
    ReleaseTessEvalProgramTranslator(&translator);
    auto* t = new FailingCopy(nullptr, 8, &limits, &layout, program, &clip,
                              MakeCompilerPlatformRecord(9), 0);
    ASSERT_EQ(FinishTranslatorFactory<TessEvalProgramTranslator>(t, &translator,
                                                                 ReleaseTessEvalProgramTranslator),
              kStatusOk);
    translator->ScanOutputDeclarations();
    ASSERT_EQ(translator->EmitVertexOutputs(&stream), kStatusOk);
    const uint32_t copies = t->calls;
    ASSERT_GT(copies, 20u);
    const size_t fullWrites = Writes().size();
    for (uint32_t k = 0; k < copies; ++k) {
        ClearStream(stream);
        t->calls = 0;
        t->failAt = k;
        EXPECT_EQ(translator->EmitVertexOutputs(&stream), kStatusOutOfMemory) << k;
        EXPECT_LT(Writes().size(), fullWrites) << k;
    }
}

}  // namespace

}  // namespace tess_eval_program_translator_test
