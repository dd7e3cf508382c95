// The family-9 compute translator's declaration answers and the bytes it
// keeps for the compute driver.
#include <gtest/gtest.h>

#include <string>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/thread_control_instructions.h"
#include "compiler/translate/compute_program_translator.h"
#include "tests/compiler/translate/program_translator_test_support.h"

namespace {

TEST(ComputeFamily, DeclarationWordsByRegisterType) {
    RegisterLayout layout(1, 0, 0, 0, 0);
    BackEndComputeProgram* program = nullptr;
    ASSERT_EQ(CreateBackEndComputeProgram(nullptr, 2, &program), kStatusOk);
    program->DeclareGroupStorage(3, 64, 4);
    ILResourceTable* shared = program->GetRegisterType20Table();
    ASSERT_NE(shared, nullptr);
    shared->SetEntryWord1(3, 0x55);
    shared->SetEntryWord3(3, 0x77);
    program->DeclareImageResource(1, 2, 4, 0);
    program->GetImageTable()->SetEntryWord1(1, 0x99);
    ComputeProgramTranslator9* t = nullptr;
    ASSERT_EQ(CreateComputeProgramTranslator(nullptr, 8, program, nullptr, &layout, nullptr,
                                             MakeCompilerPlatformRecord(9), &t),
              kStatusOk);
    struct Case {
        uint32_t reg, type, word1;
    };
    for (const Case& c : {Case{3, 20, 0x55}, Case{1, 19, 0x99}, Case{2, 19, 0}, Case{3, 5, 0},
                          Case{3, 6, 0x7FFFFFFF}})
        EXPECT_EQ(t->GetTextureEntryWord1(c.reg, c.type), c.word1) << c.type << " " << c.reg;
    EXPECT_EQ(t->GetComputeTableAEntryField2(3), 0x77u);
    EXPECT_EQ(t->GetComputeTableAEntryField2(4), 0u);
    EXPECT_EQ(t->GetResourceDeclarationWord(3, 20, 3), 6u);
    EXPECT_EQ(t->GetResourceDeclarationWord(3, 20, 4), 0u);
    EXPECT_EQ(t->GetDynamicSurfaceAccess(), 0);
    t->SetDriverOptionByte(5);
    EXPECT_EQ(t->driverOptionByte, 5);
    ReleaseComputeProgramTranslator(&t);
    ReleaseBackEndComputeProgram(&program);
}

// Family 10's IL 360: (group size, width, field, images, group storage)
// -> barrier and data-cache flags; unsupported group sizes and IL 361 give
// 2 with nothing emitted.
TEST(ComputeFamily, FamilyTenSynchronisation) {
    struct Case {
        uint32_t x, width, field;
        bool images, shared;
        uint32_t opcode;
        CompilerStatus status;
        const char* flags;  // barrier, data cache, render cache
    };
    const Case cases[] = {
        {64, 8, 0, true, true, 360, kStatusOk, "000"},
        {64, 16, 1, false, false, 360, kStatusOk, "100"},
        {16, 16, 1, false, false, 360, kStatusOk, "000"},
        {0, 16, 5, false, false, 360, kStatusFailed, ""},
        {8, 8, 4, true, false, 360, kStatusOk, "010"},
        {8, 8, 6, false, true, 360, kStatusOk, "010"},
        {8, 8, 4, false, true, 360, kStatusOk, "000"},
        {64, 8, 0, false, false, 361, kStatusFailed, ""},
    };
    for (const Case& c : cases) {
        IRArena arena;
        arena.Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount);
        IRInstructionStream stream(&arena);
        RegisterLayout layout(1, 0, 0, 0, 0);
        layout.fixedRegisterCount = 16;
        layout.names.headerRegister = 1;
        layout.names.messageHeaderRegisters[0] = 2;
        layout.names.registersPerComponent = c.width == 16 ? 2 : 1;
        BackEndComputeProgram* program = nullptr;
        ASSERT_EQ(CreateBackEndComputeProgram(nullptr, 2, &program), kStatusOk);
        program->GetStageProperties()->sizeX = c.x;
        program->GetStageProperties()->sizeY = 1;
        program->GetStageProperties()->sizeZ = 1;
        if (c.images) program->DeclareImageResource(0, 2, 4, 0);
        if (c.shared) program->DeclareGroupStorage(1, 64, 4);
        ComputeProgramTranslator9* t = nullptr;
        ASSERT_EQ(CreateComputeProgramTranslator(nullptr, c.width, program, nullptr, &layout,
                                                 nullptr, MakeCompilerPlatformRecord(10), &t),
                  kStatusOk);
        ILInstruction i;
        i.Init();
        i.SetToken(c.opcode | c.field << 17);
        EXPECT_EQ(t->TranslateBarrier(&i, &stream), c.status) << c.x << " " << c.field;
        std::string flags;
        // The message header from the thread's header, then the barrier.
        if (stream.Count() == 2) {
            auto* f = static_cast<Kind6Instruction*>(stream.Begin()->next->instruction);
            EXPECT_EQ(
                DumpIRList(stream),
                std::string(c.width == 16 ? "k16 op334 w16 g0 all dst=r2 src=r1+2:s,#0x0f000000\n"
                                          : "k16 op334 w8 g0 all dst=r2 src=r1+2:s,#0x0f000000\n") +
                    "k6 op75 w8 g0 src=r2\n");
            flags = std::to_string(f->barrier) + std::to_string(f->dataCacheFence) +
                    std::to_string(f->renderCacheFence);
        }
        EXPECT_EQ(flags, c.flags) << c.x << " " << c.field;
        ClearStream(stream);
        ReleaseComputeProgramTranslator(&t);
        ReleaseBackEndComputeProgram(&program);
    }
}

}  // namespace
