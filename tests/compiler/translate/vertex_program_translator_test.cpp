// The vertex translator: prologue with input fix-up and mode operations,
// output initialisation, the vertex header with clip distances and the
// output writes in blocks of at most 14 registers.
#include "compiler/translate/vertex_program_translator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_translator_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/payload_marker_instruction.h"
#include "compiler/translate/program/vertex_program_translator_impl.h"
#include "compiler/translate/program_translator_base.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "tests/support/ir_dump.h"

namespace {

struct Vertex : ::testing::Test {
    Vertex() : layout(1, 0, 0, 0, 0), stream(&arena) {
        arena.Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount);
        layout.fixedRegisterCount = 200;
        TranslatorRegisterNames& n = layout.names;
        for (uint32_t r = 0; r < 32; ++r) {
            inputs[r] = 10 + r;
            outputs[r] = 50 + r;
            n.outputSlots[r] = 100 + r;
        }
        n.ilInputRegisters = inputs;
        n.ilInputCount = 32;
        n.ilOutputRegisters = outputs;
        n.ilOutputCount = 32;
        n.outputSlotCount = 32;
        n.headerRegister = 1;
        n.vertexHeaderRegisters[0] = 2;
        n.vertexHeaderRegisters[1] = 3;
        n.clipDistanceRegisters[0] = 4;
        n.clipDistanceRegisters[1] = 5;
        n.fillerRegister = 6;
        n.userPlaneConstants[0] = 7;
        n.fixupWordRegisters[0] = 8;
        n.fixupScratchRegister = 9;
        n.fixupResultRegister = 140;
        program = new BackEndProgram(nullptr, 2, 0);
        EXPECT_EQ(program->Initialize(), kStatusOk);
        ILRegisterFileSet* set = program->GetRegisterFileSet();
        EXPECT_EQ(CreateInputTable(32, &set->inputTable), kStatusOk);
        EXPECT_EQ(CreateOutputTable(32, &set->outputTable), kStatusOk);
        for (uint32_t m = 0; m < 3; ++m) n.modeRegisters[m] = 141 + m;
    }
    ~Vertex() override {
        ReleaseVertexProgramTranslator(&translator);
        while (stream.Count() != 0) {
            IRInstruction* i = stream.Unlink(stream.Begin());
            ReleaseInstructionReference(&i);
        }
        BackEndProgram::Release(&program);
    }
    void Create(uint32_t family = 9) {
        ASSERT_EQ(CreateVertexProgramTranslator(nullptr, 8, program, &limits, &key, &layout,
                                                MakeCompilerPlatformRecord(family), &translator),
                  kStatusOk);
    }
    // The parent class on its own: its prologue and output writes, which
    // the concrete class of the factory replaces.
    void CreateParent() {
        auto* t = new VertexProgramTranslator(nullptr, 8, program, &limits, &key,
                                              MakeCompilerPlatformRecord(9), &layout);
        ASSERT_EQ(FinishTranslatorFactory(t, &translator, ReleaseVertexProgramTranslator),
                  kStatusOk);
    }
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        std::string dump = DumpIRList(stream), line;
        for (char c : dump) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return lines;
    }

    IRArena arena;
    RegisterLayout layout;
    IRInstructionStream stream;
    uint32_t inputs[32];
    uint32_t outputs[32];
    BackEndProgram* program;
    VertexTranslatorKey key;
    VertexTranslatorLimits limits;
    VertexProgramTranslator* translator = nullptr;
};

TEST_F(Vertex, FactoryAcceptsFamiliesNineToTwelve) {
    for (uint32_t family : {8u, 13u, kNextCoreFamily}) {
        VertexProgramTranslator* t = nullptr;
        EXPECT_EQ(CreateVertexProgramTranslator(nullptr, 8, program, &limits, &key, &layout,
                                                MakeCompilerPlatformRecord(family), &t),
                  kStatusFailed);
        EXPECT_EQ(t, nullptr);
    }
    for (uint32_t family : {9u, 11u, 12u}) {
        VertexProgramTranslator* t = nullptr;
        ASSERT_EQ(CreateVertexProgramTranslator(nullptr, 8, program, &limits, &key, &layout,
                                                MakeCompilerPlatformRecord(family), &t),
                  kStatusOk)
            << family;
        ReleaseVertexProgramTranslator(&t);
    }
    Create(10);
    // The factory builds the concrete class.
    EXPECT_NE(dynamic_cast<VertexProgramTranslatorImpl*>(translator), nullptr);
    EXPECT_NE(translator->vec4, nullptr);
    EXPECT_TRUE(translator->IsVec4Program(0, 0, 0));
}

TEST_F(Vertex, LabelsOfNestedLoopsAndSubroutines) {
    Create();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(translator->PushLoopLabels(), kStatusOk);
    EXPECT_EQ(translator->GetLoopHeadLabel(), 6u);
    EXPECT_EQ(translator->GetBreakLabel(), 8u);
    EXPECT_EQ(translator->PushIfLabel(), kStatusOk);
    EXPECT_EQ(translator->GetIfLabel(), 9u);
    uint32_t a = 0, b = 0;
    EXPECT_EQ(translator->GetSubroutineLabel(4, &a), kStatusOk);
    EXPECT_EQ(translator->GetSubroutineLabel(4, &b), kStatusOk);
    EXPECT_EQ(a, 10u);
    EXPECT_EQ(b, 10u);
    EXPECT_EQ(translator->labels.nextLabel, 11u);
    EXPECT_EQ(translator->PopIfLabel(), kStatusOk);
    EXPECT_EQ(translator->PopIfLabel(), kStatusFailed);
}

TEST_F(Vertex, SeventeenRegistersGoOutInBlocksOfFourteenAndFour) {
    // Position in r0, then 14 more outputs: n = 2 + 15 = 17.
    program->DeclareOutput(0, 1, 0, 0xF);
    for (uint32_t r = 1; r < 15; ++r) program->DeclareOutput(r, 5, 0, 0xF);
    CreateParent();
    ASSERT_EQ(translator->TranslateProgram(nullptr, &stream), kStatusOk);
    const std::vector<std::string> lines = Lines();
    std::vector<std::string> writes;
    for (const std::string& l : lines)
        if (l.rfind("k27 ", 0) == 0) writes.push_back(l);
    ASSERT_EQ(writes.size(), 2u) << DumpIRList(stream);
    // Fifteen outputs initialised to (0, 0, 0, 1) first.
    EXPECT_EQ(lines[0], "k8 op119 w8 g0 dst=r50 src=#0x30000000");
    EXPECT_EQ(writes[0],
              "k27 op1038 w8 g0 src=r2,r3,r100,r101,r102,r103,r104,r105,r106,r107,r108,r109,"
              "r110,r111,r1");
    // The second block: three registers, the filler, the header.
    EXPECT_EQ(writes[1], "k27 op1038 w8 g0 src=r112,r113,r114,r6,r1");
    uint32_t found = 0;
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
        if (n->instruction->kindId == 27) {
            auto* w = static_cast<Kind27Instruction*>(n->instruction);
            EXPECT_EQ(w->payloadValue, found == 0 ? 0u : 7u);
            EXPECT_EQ(w->lastFlag, found == 0 ? 0 : 1);
            ++found;
        }
}

TEST_F(Vertex, HeaderWithPointSizeAndUserClipPlanes) {
    program->DeclareOutput(0, 1, 0, 0xF);
    program->DeclareOutput(1, 8, 0, 0x2);
    program->GetRegisterFileSet()->clipDistancesInHeader = 1;
    key.clipPlaneMask = 0x22;  // planes 1 and 5
    layout.names.userPlaneConstants[0] = 7;
    Create();
    ASSERT_EQ(translator->ScanOutputUsages(), kStatusOk);
    ASSERT_EQ(translator->EmitVertexHeader(&stream), kStatusOk);
    const std::string dump = DumpIRList(stream);
    EXPECT_EQ(dump,
              "k8 op118 w8 g0 dst=r2 src=#0x00000000\n"
              "k8 op118 w8 g0 dst=r3 src=#0x00000000\n"
              "k0 op18 w8 g0 dst=r100 src=r50\n"
              "k0 op18 w8 g0 dst=r3 src=r100\n"
              "k0 op18 w8 g0 dst=r100 src=r51\n"
              "k8 op132 w8 g0 dst=r2.w src=r100.yyyy\n"
              "k8 op118 w8 g0 dst=r4 src=#0x00000000\n"
              "k8 op118 w8 g0 dst=r5 src=#0x00000000\n"
              "k0 op18 w8 g0 dst=r100 src=r50\n"
              "k8 op171 w8 g0 dst=r4.y src=r100,r7:r\n"
              "k0 op18 w8 g0 dst=r100 src=r50\n"
              "k8 op171 w8 g0 dst=r5.y src=r100,r7+4:r\n");
}

TEST_F(Vertex, ClipDistanceOutputsStopAtTheTableCapacity) {
    // Three clip-distance registers of four components: twelve components
    // for a table of eight.
    for (uint32_t r = 0; r < 3; ++r) program->DeclareOutput(r, 20, 0, 0xF);
    Create();
    ASSERT_EQ(translator->ScanOutputUsages(), kStatusOk);
    EXPECT_EQ(translator->clipPairCount, 8u);
    ASSERT_EQ(translator->EmitClipDistanceOutputs(&stream), kStatusOk);
    const std::string dump = DumpIRList(stream);
    EXPECT_EQ(dump,
              "k0 op18 w8 g0 dst=r100 src=r50\n"
              "k8 op132 w8 g0 dst=r4 src=r100\n"
              "k0 op18 w8 g0 dst=r100 src=r51\n"
              "k8 op132 w8 g0 dst=r5 src=r100\n");
}

TEST_F(Vertex, InputFixupAndModePrologue) {
    program->DeclareInput(0, 0, 0xF);
    program->DeclareInput(2, 0, 0xF);
    program->SetCompileMode(1);
    key.vertexKeyFlags = 1;
    CreateParent();
    translator->SetOption(TranslatorOption::kInputFixup, true);
    ASSERT_EQ(translator->EmitVertexPrologue(&stream, true), kStatusOk);
    const std::string dump = DumpIRList(stream);
    // Per declared input (k = 0, 1): the fix-up word's byte k selecting the
    // input's component, two tests and two predicated fix-ups; then the
    // mode prologue of mode word 1.
    EXPECT_EQ(dump,
              "k8 op213 w1 g0 all dst=r9 src=r8.xxxx\n"
              "k9 op158 w8 g0 dst=r140 src=r9.xxxx,#0x00000044\n"
              "k8 op121 w8 g0 dst=r10 src=r10;r140\n"
              "k9 op158 w8 g0 dst=r140 src=r9.xxxx,#0x00000088\n"
              "k8 op130 w8 g0 dst=r10 src=r10;r140\n"
              "k8 op213 w1 g0 all dst=r9 src=r8+1.zzzz\n"
              "k9 op158 w8 g0 dst=r140 src=r9.xxxx,#0x00000044\n"
              "k8 op121 w8 g0 dst=r12 src=r12;r140\n"
              "k9 op158 w8 g0 dst=r140 src=r9.xxxx,#0x00000088\n"
              "k8 op130 w8 g0 dst=r12 src=r12;r140\n"
              "k50 op90 w8 g0 all dst=r141,r142,r143,r0.none;r0\n");
}

TEST(VectorFloatImmediate, PacksRepresentableValues) {
    uint32_t packed = 0;
    const float ones[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_TRUE(PackVectorFloatImmediate(&packed, ones));
    EXPECT_EQ(packed, 0x30000000u);
    const float halves[4] = {0.5f, -2.0f, 1.5f, 0.25f};
    EXPECT_TRUE(PackVectorFloatImmediate(&packed, halves));
    EXPECT_EQ(packed, 0x1038C020u);
    const float odd[4] = {0.1f, 0.0f, 0.0f, 0.0f};
    EXPECT_FALSE(PackVectorFloatImmediate(&packed, odd));
}

}  // namespace

namespace {

TEST_F(Vertex, ProgramModeOperationsByFamily) {
    struct Case {
        uint32_t family;
        uint32_t words[3];
        const char* golden;
    };
    const Case cases[] = {
        {9, {1, 1, 1}, "k0 op83 w8 g0 all src=#0x00000004\n"},
        {11, {1, 1, 1}, "k0 op83 w8 g0 all src=#0x00000006\n"},
        {12, {1, 1, 1}, "k0 op83 w8 g0 all src=#0x00000007\n"},
        {11, {1, 2, 0}, "k0 op84 w8 g0 all src=#0x00000002\n"},
        {12, {1, 2, 0}, "k0 op83 w8 g0 all src=#0x00000001\nk0 op84 w8 g0 all src=#0x00000002\n"},
        {9, {0, 0, 0}, ""},
    };
    for (const Case& c : cases) {
        for (uint32_t k = 0; k < 3; ++k) program->GetRegisterFileSet()->modeWords[k] = c.words[k];
        Vec4InstructionTranslator* t = nullptr;
        ASSERT_EQ(CreateVec4InstructionTranslator(nullptr, 8, 0, nullptr, &layout, &t,
                                                  MakeCompilerPlatformRecord(c.family)),
                  kStatusOk);
        EXPECT_EQ(t->EmitProgramEntryOp(program, &stream), kStatusOk);
        EXPECT_EQ(DumpIRList(stream), c.golden) << c.family;
        ReleaseVec4TranslatorRef(&t);
        while (stream.Count() != 0) {
            IRInstruction* i = stream.Unlink(stream.Begin());
            ReleaseInstructionReference(&i);
        }
    }
}

}  // namespace
