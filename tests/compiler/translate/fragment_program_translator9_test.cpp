// The family-9 and family-10 fragment translators' declaration answers,
// label counter and the memory fence of IL 360.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/thread_control_instructions.h"
#include "compiler/translate/fragment_program_translator.h"
#include "tests/compiler/translate/program_translator_test_support.h"
#include "tests/support/ir_dump.h"

namespace {

struct FragmentFamily : ::testing::Test {
    FragmentFamily() : layout(1, 0, 0, 0, 0), stream(&arena) {
        arena.Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount);
        layout.fixedRegisterCount = 64;
        layout.names.fragment.threadPayloadHeader = 3;
        program = new BackEndProgram(nullptr, 2, 2);
        EXPECT_EQ(program->Initialize(), kStatusOk);
    }
    ~FragmentFamily() override {
        ReleaseFragmentProgramTranslator(&translator);
        Clear();
        BackEndProgram::Release(&program);
    }
    void Clear() { ClearStream(stream); }
    void Create(uint32_t family = 9, uint32_t width = 8) {
        ReleaseFragmentProgramTranslator(&translator);
        layout.names.registersPerComponent = width >= 16 ? 2 : 1;
        ASSERT_EQ(CreateFragmentProgramTranslator(nullptr, width, program, &key, &layout,
                                                  &translator, MakeCompilerPlatformRecord(family)),
                  kStatusOk);
    }
    // IL 360 with the fence field (token bits 17-20).
    CompilerStatus Fence(uint32_t field) {
        ILInstruction i;
        i.Init();
        i.SetToken(360 | field << 17);
        return translator->TranslateOpcode360(&i, &stream);
    }
    Kind6Instruction* Only() {
        EXPECT_EQ(stream.Count(), 1u);
        return stream.Count() == 1 ? static_cast<Kind6Instruction*>(stream.Begin()->instruction)
                                   : nullptr;
    }
    std::string Flags(Kind6Instruction* f) {
        return std::to_string(f->dataCacheFence) + std::to_string(f->renderCacheFence) +
               std::to_string(f->fenceCommit) + std::to_string(f->conditionalSend);
    }

    IRArena arena;
    RegisterLayout layout;
    IRInstructionStream stream;
    BackEndProgram* program;
    FragmentCompileKey key{};
    FragmentProgramTranslator* translator = nullptr;
};

TEST_F(FragmentFamily, DeclarationAnswersAndLabels) {
    ILResourceTable* textures = program->GetRegisterFileSet()->textureTable;
    program->DeclareTexture(4, 6, 2);
    textures->SetEntryWord1(4, 0x1234);
    program->DeclareImageResource(2, 5, 3, 0);
    Create();
    EXPECT_EQ(translator->GetImageKind(2), 5u);
    EXPECT_EQ(translator->GetImageKind(3), 0u);
    EXPECT_EQ(translator->GetImageEntryKind(2), 3u);
    EXPECT_EQ(translator->GetTextureReturnType(4), textures->GetEntryKind(4));
    EXPECT_EQ(translator->GetTextureReturnType(5), 0u);
    EXPECT_EQ(translator->GetTextureEntryWord1(4, 5), 0x1234u);
    EXPECT_EQ(translator->GetTextureEntryWord1(9, 19), 0u);
    EXPECT_EQ(translator->GetTextureEntryWord1(4, 7), 0x7FFFFFFFu);
    EXPECT_EQ(translator->QueryProgramFlagC(), 0u);
    // Labels 1 to 32,766 succeed; handing out 32,767 reports 2.
    uint32_t label = 0;
    EXPECT_EQ(translator->AllocateLabel(&label), kStatusOk);
    EXPECT_EQ(label, translator->labels.nextLabel - 1);
    translator->labels.nextLabel = 32766;
    EXPECT_EQ(translator->AllocateLabel(&label), kStatusOk);
    EXPECT_EQ(translator->AllocateLabel(&label), kStatusFailed);
    EXPECT_EQ(label, 32767u);
}

TEST_F(FragmentFamily, KeyFieldsAndUnitMap) {
    key.modeWord = 0xB << 15 | 1;
    key.unitExtraMode = 2u << 30 | 1u << 2;
    key.extraIndexPairs[1][0] = 7;
    key.extraIndexPairs[1][1] = 9;
    Create();
    EXPECT_EQ(translator->GetFragmentKeyFieldA(), 0xBu);
    EXPECT_EQ(translator->GetSamplerKeyModeB(1), 1u);
    EXPECT_EQ(translator->GetSamplerKeyModeB(15), 2u);
    EXPECT_EQ(translator->GetSamplerKeyModeB(16), 0u);
    uint32_t first = 0, second = 0;
    translator->RemapTextureUnit(1, &first, &second);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(second, 9u);
    translator->RemapTextureUnit(20, &first, &second);
    EXPECT_EQ(first, 20u);
    EXPECT_EQ(second, 20u);
}

TEST_F(FragmentFamily, FenceWithoutImagesEmitsNothing) {
    for (uint32_t family : {9u, 10u}) {
        Create(family);
        EXPECT_EQ(Fence(12), kStatusOk);
        EXPECT_EQ(stream.Count(), 0u);
    }
}

TEST_F(FragmentFamily, FamilyNineFencesByImageKinds) {
    // (image kinds, fence field) -> data, render, commit, coherent.
    struct Case {
        std::vector<uint32_t> kinds;
        uint32_t field;
        const char* flags;
    };
    const Case cases[] = {
        {{1, 5}, 8, "0100"}, {{1, 5}, 12, "0101"}, {{0, 6}, 8, "1000"},
        {{2, 7}, 8, "1110"}, {{2, 7}, 4, "0000"},  {{3}, 12, "0101"},
    };
    for (const Case& c : cases) {
        BackEndProgram::Release(&program);
        program = new BackEndProgram(nullptr, 2, 2);
        ASSERT_EQ(program->Initialize(), kStatusOk);
        for (uint32_t r = 0; r < c.kinds.size(); ++r)
            program->DeclareImageResource(2 * r, 4, c.kinds[r], 0);
        Create(9, 16);
        ASSERT_EQ(Fence(c.field), kStatusOk);
        Kind6Instruction* f = Only();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(Flags(f), c.flags) << c.field << " " << c.kinds.size();
        EXPECT_EQ(DumpIRList(stream).substr(0, 20), "k6 op75 w8 g0 src=r3");
        Clear();
    }
}

TEST_F(FragmentFamily, FamilyTenFencesTheDataCacheOnly) {
    program->DeclareImageResource(0, 4, 1, 0);
    struct Case {
        uint32_t field;
        const char* flags;
    };
    for (const Case& c : {Case{8, "1000"}, Case{12, "1001"}, Case{3, "0000"}}) {
        Create(10);
        ASSERT_EQ(Fence(c.field), kStatusOk);
        Kind6Instruction* f = Only();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(Flags(f), c.flags) << c.field;
        Clear();
    }
}

TEST_F(FragmentFamily, FenceFailureIsReported) {
    program->DeclareImageResource(0, 4, 1, 0);
    Create();
    IRArena empty;
    IRInstructionStream failing(&empty);
    ILInstruction i;
    i.Init();
    i.SetToken(360 | 8 << 17);
    EXPECT_FALSE(StatusSucceeded(translator->TranslateOpcode360(&i, &failing)));
}

}  // namespace
