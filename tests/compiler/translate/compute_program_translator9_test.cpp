// The family-9 compute translator's declaration answers and the bytes it
// keeps for the compute driver.
#include <gtest/gtest.h>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/compute_program_translator.h"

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

}  // namespace
