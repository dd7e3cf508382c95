// The geometry translator: the primitive table of its set-up, the clamped
// header value and the clip-distance outputs.
#include "compiler/translate/geometry_program_translator.h"

#include <gtest/gtest.h>

#include <string>

#include "compiler/backend/back_end_geometry_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/register_layout.h"
#include "tests/support/ir_dump.h"

namespace {

struct Geometry : ::testing::Test {
    Geometry() : layout(1, 0, 0, 0, 0), stream(&arena) {
        arena.Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount);
        layout.fixedRegisterCount = 200;
        TranslatorRegisterNames& n = layout.names;
        for (uint32_t r = 0; r < 32; ++r) {
            outputs[r] = 50 + r;
            n.outputSlots[r] = 100 + r;
        }
        n.ilOutputRegisters = outputs;
        n.ilOutputCount = 32;
        n.outputSlotCount = 32;
        n.headerValueRegister = 2;
        n.clampFlagRegister = 3;
        n.clampScratchRegister = 4;
        n.clipDistanceRegisters[0] = 5;
        n.clipDistanceRegisters[1] = 6;
        program = new BackEndGeometryProgram(nullptr, 2);
        EXPECT_EQ(program->Initialize(), kStatusOk);
        ILRegisterFileSet* set = program->GetRegisterFileSet();
        if (set->outputTable == nullptr) {
            EXPECT_EQ(CreateOutputTable(32, &set->outputTable), kStatusOk);
        }
    }
    ~Geometry() override {
        ILTranslator* t = translator;
        translator = nullptr;
        ILTranslator::Release(&t);
        while (stream.Count() != 0) {
            IRInstruction* i = stream.Unlink(stream.Begin());
            ReleaseInstructionReference(&i);
        }
        BackEndProgram* held = program;
        BackEndProgram::Release(&held);
    }
    void Create() {
        translator =
            new GeometryProgramTranslator(nullptr, 8, program, nullptr, limits,
                                          MakeCompilerPlatformRecord(9), &clipKey, &layout, 0);
        translator->referenceCount = 1;
    }

    IRArena arena;
    RegisterLayout layout;
    IRInstructionStream stream;
    uint32_t outputs[32];
    uint32_t limits[1] = {8};
    GeometryClipKey clipKey;
    BackEndGeometryProgram* program;
    GeometryProgramTranslator* translator = nullptr;
};

TEST_F(Geometry, PrimitiveTable) {
    struct Case {
        uint32_t code, count;
        uint8_t controlB;
        CompilerStatus status;
    };
    const Case cases[] = {{0, 1, 0x07, kStatusOk},  {2, 2, 0x0A, kStatusOk},
                          {4, 2, 0x0E, kStatusOk},  {10, 3, 0x12, kStatusOk},
                          {12, 3, 0x16, kStatusOk}, {19, 3, 0x3A, kStatusOk},
                          {21, 3, 0x3E, kStatusOk}, {7, 0, 0x16, kStatusFailed}};
    for (const Case& c : cases) {
        program->SetOutputTopology(c.code);
        Create();
        EXPECT_EQ(translator->InitializeGeometry(), c.status) << c.code;
        EXPECT_EQ(translator->primitiveVertexCount, c.count) << c.code;
        EXPECT_EQ(translator->primitive.controlB, c.controlB) << c.code;
        EXPECT_EQ(translator->primitive.controlA, 7);
        EXPECT_EQ(translator->finalWord, 1u);
        ILTranslator* t = translator;
        translator = nullptr;
        ILTranslator::Release(&t);
    }
}

TEST_F(Geometry, ClampedHeaderYComparesWithZeroThenTheLimit) {
    program->DeclareOutput(3, 5, 0, 0xF);
    Create();
    ASSERT_EQ(translator->InitializeGeometry(), kStatusOk);
    ASSERT_EQ(translator->EmitClampedHeaderY(3, 1, &stream), kStatusOk);
    EXPECT_EQ(DumpIRList(stream),
              "k0 op18 w8 g0 dst=r100 src=r53\n"
              "k9 op157 w8 g0 dst=r3 src=r100.yyyy,#0x00000000\n"
              "k8 op185 w8 g0 dst=r4 src=r100.yyyy,#0x00000000;r3\n"
              "k9 op157 w8 g0 dst=r3 src=r4,#0x000007ff\n"
              "k8 op185 w8 g0 dst=r2.y src=r4,#0x000007ff;r3\n");
}

TEST_F(Geometry, OneClipRegisterWritesOnlyTheFirstClipDistance) {
    Create();
    ASSERT_EQ(translator->InitializeGeometry(), kStatusOk);
    translator->clipRegisterCount = 1;
    translator->clipRegisters[0] = 4;
    translator->clipMasks[0] = 0x3;
    ASSERT_EQ(translator->EmitGeometryClipDistanceOutputs(&stream), kStatusOk);
    EXPECT_EQ(DumpIRList(stream),
              "k0 op18 w8 g0 dst=r100 src=r54\n"
              "k8 op132 w8 g0 dst=r5.xy src=r100\n");
}

}  // namespace
