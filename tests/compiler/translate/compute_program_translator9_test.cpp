// The family-9 compute translator's declaration answers and the bytes it
// keeps for the compute driver.
#include <gtest/gtest.h>

#include <string>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ilopt/il_optimizer.h"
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

// The thread-id payload: 8 payload registers, the packed register of row 0
// at 2, the x, y and z registers of row 0 at 3, 5 and 7, the header 1.
struct ThreadIds : ::testing::Test {
    ThreadIds() : layout(1, 0, 0, 0, 0), stream(&arena) {
        arena.Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount);
        // A payload of 8 registers with 4 registers of inputs placed after
        // it: the expansion widens up to the end of the payload only.
        layout.fixedRegisterCount = 12;
        layout.registersAfterPayload = 100;
        layout.names.headerRegister = 1;
        auto& c = layout.names.compute;
        c.payloadRegisterCount = 8;
        c.localInvocationIndex[0] = 2;
        c.localInvocationId[0] = 3;
        c.localInvocationId[4] = 5;
        c.localInvocationId[8] = 7;
        EXPECT_EQ(CreateBackEndComputeProgram(&optimizer, 2, &program), kStatusOk);
    }
    ~ThreadIds() override {
        ClearStream(stream);
        ReleaseComputeProgramTranslator(&translator);
        ReleaseBackEndComputeProgram(&program);
    }
    // Dimensions a (split over the two usage words), packed or not, at a
    // width of 8 or 16 channels a register and one or two halves.
    void Create(uint32_t a, bool packed, uint32_t width = 8, uint32_t halves = 1) {
        ReleaseComputeProgramTranslator(&translator);
        ClearStream(stream);
        ComputeStageProperties* stage = program->GetStageProperties();
        stage->localIdMasks[0] = a & 5;
        stage->localIdMasks[1] = a & 2;
        stage->localIndexWord = packed ? 1 : 0;
        layout.names.registersPerComponent = width == 16 ? 2 : 1;
        layout.names.halfCount = halves;
        ASSERT_EQ(CreateComputeProgramTranslator(nullptr, width, program, nullptr, &layout, nullptr,
                                                 MakeCompilerPlatformRecord(9), &translator),
                  kStatusOk);
    }

    ILOptimizer optimizer{1};
    IRArena arena;
    RegisterLayout layout;
    IRInstructionStream stream;
    BackEndComputeProgram* program = nullptr;
    ComputeProgramTranslator9* translator = nullptr;
};

TEST_F(ThreadIds, LayoutClasses) {
    struct Case {
        uint32_t a;
        bool packed;
        uint32_t width, halves, k;
    };
    const Case cases[] = {
        {0, true, 8, 1, 4},   {2, true, 8, 1, 2},  {4, true, 8, 1, 2},  {3, true, 8, 1, 3},
        {5, true, 8, 1, 3},   {6, true, 8, 1, 3},  {7, true, 8, 1, 1},  {4, true, 16, 1, 6},
        {1, true, 16, 2, 7},  {3, true, 16, 1, 1}, {0, true, 16, 1, 1}, {1, false, 8, 1, 4},
        {2, false, 8, 2, 4},  {7, false, 8, 1, 5}, {3, false, 8, 1, 1}, {0, false, 8, 1, 1},
        {1, false, 16, 1, 1},
    };
    for (const Case& c : cases) {
        Create(c.a, c.packed, c.width, c.halves);
        EXPECT_EQ(translator->ClassifyThreadIdLayout(), c.k)
            << c.a << " " << c.packed << " " << c.width << " " << c.halves;
    }
}

TEST_F(ThreadIds, ExpansionOfEveryClass) {
    struct Case {
        uint32_t a;
        bool packed;
        uint32_t width, halves;
        const char* golden;
    };
    // From the first thread-id register d (the packed register, else the
    // first used dimension's) the words of registers (P + d - 2) / 2 down
    // to d are widened into the pairs from P - 2 down; at 8 channels a
    // register each pair is then split.
    const char* splitsFrom2 =
        "k2 op49 w8 g0 all dst=r6,r7 src=r6<2>\n"
        "k2 op49 w8 g0 all dst=r4,r5 src=r4<2>\n"
        "k2 op49 w8 g0 all dst=r2,r3 src=r2<2>\n";
    const char* splitsFrom3 =
        "k2 op49 w8 g0 all dst=r6,r7 src=r6<2>\n"
        "k2 op49 w8 g0 all dst=r4,r5 src=r4<2>\n";
    const std::string class1 = std::string(
                                   "k16 op629 w16 g0 all dst=r6<2> src=r4<2>\n"
                                   "k16 op629 w16 g0 all dst=r4<2> src=r3<2>\n"
                                   "k16 op629 w16 g0 all dst=r2<2> src=r2<2>\n") +
                               splitsFrom2;
    const std::string class3 = std::string(
                                   "k16 op629 w16 g0 all dst=r6<2> src=r5<2>\n"
                                   "k16 op629 w16 g0 all dst=r4<2> src=r4<2>\n"
                                   "k16 op629 w16 g0 all dst=r2<2> src=r3<2>\n") +
                               splitsFrom2;
    const std::string class5 = std::string(
                                   "k16 op629 w16 g0 all dst=r6<2> src=r5<2>\n"
                                   "k16 op629 w16 g0 all dst=r4<2> src=r4<2>\n") +
                               splitsFrom3;
    const Case cases[] = {
        {7, true, 8, 1, class1.c_str()},
        // One packed register: a move into the last payload register.
        {2, true, 8, 1, "k16 op306 w8 g0 dst=r7 src=r2\n"},
        {3, true, 8, 1, class3.c_str()},
        // Nothing to widen: only the splits.
        {0, true, 8, 1, splitsFrom2},
        {1, false, 8, 1, splitsFrom3},
        {7, false, 8, 1, class5.c_str()},
        // 16 channels a register: one source for every pair, or the two
        // halves' registers in turn.
        {4, true, 16, 1,
         "k16 op629 w16 g0 all dst=r6<2> src=r2<2>\n"
         "k16 op629 w16 g0 all dst=r4<2> src=r2<2>\n"
         "k16 op629 w16 g0 all dst=r2<2> src=r2<2>\n"},
        {1, true, 16, 2,
         "k16 op629 w16 g0 all dst=r6<2> src=r2<2>\n"
         "k16 op629 w16 g0 all dst=r4<2> src=r3<2>\n"
         "k16 op629 w16 g0 all dst=r2<2> src=r2<2>\n"},
        // No dimension used: d is P and both loops are empty.
        {0, false, 8, 1, ""},
    };
    for (const Case& c : cases) {
        Create(c.a, c.packed, c.width, c.halves);
        SCOPED_TRACE(testing::Message() << "class " << translator->ClassifyThreadIdLayout());
        EXPECT_EQ(translator->EmitThreadIdExpansion(&stream), kStatusOk);
        EXPECT_EQ(DumpIRList(stream), c.golden);
    }
}

TEST_F(ThreadIds, ExpansionFailureIsReported) {
    IRArena empty;
    IRInstructionStream failing(&empty);
    for (const auto& [a, packed] :
         {std::pair{7u, true}, std::pair{2u, true}, std::pair{1u, false}}) {
        Create(a, packed);
        EXPECT_EQ(translator->EmitThreadIdExpansion(&failing) & 5u, kStatusOutOfMemory) << a;
        EXPECT_EQ(failing.Count(), 0u);
    }
}

// The prologue's steps before the inputs, in order: IR 82 with group
// storage declared, IR 630 into its register (the header when it has none),
// the call register, the thread-id expansion and the IR 8 load the stage and
// the key both ask for; client mode 3 takes IR 814, 815 and 817 instead of
// IR 630 and the expansion.
TEST_F(ThreadIds, PrologueStepsBeforeTheInputs) {
    struct Case {
        int32_t mode;
        bool named630, keyFlag;
        const char* golden;
    };
    const Case cases[] = {
        {1, false, true,
         "k0 op82 w8 g0\n"
         "k16 op630 w8 g0 all dst=r1 src=r1\n"
         "k4 op66 w8 g0 src=r20,#0x00000014\n"
         "k16 op306 w8 g0 dst=r7 src=r2\n"
         "k0 op8 w8 g0 all dst=r21,r0.none src=r1,#0x00000000,r21\n"},
        {1, true, false,
         "k0 op82 w8 g0\n"
         "k16 op630 w8 g0 all dst=r22 src=r1\n"
         "k4 op66 w8 g0 src=r20,#0x00000014\n"
         "k16 op306 w8 g0 dst=r7 src=r2\n"},
        {3, false, false,
         "k0 op82 w8 g0\n"
         "k40 op814 w1 g0 src=r1+5,r23+6\n"
         "k40 op815 w1 g0 src=r23+6,r23+7\n"
         "k40 op817 w8 g0 all dst=r24 src=r1\n"
         "k4 op66 w8 g0 src=r20,#0x00000014\n"},
    };
    ComputeDriverKey key{};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.named630 << " " << c.keyFlag);
        optimizer.clientMode = c.mode;
        key.flags = c.keyFlag ? 1 : 0;
        program->DeclareGroupStorage(3, 64, 4);
        program->GetStageProperties()->opcode8StageFlag = 1;
        auto& n = layout.names;
        n.firstCallRegister = 20;
        n.callRegisterCount = 1;
        n.compute.opcode8Register = 21;
        n.compute.opcode630Register = c.named630 ? 22 : kTranslatorUnassigned;
        n.compute.clientMode3Register = 23;
        n.compute.opcode817Register = 24;
        Create(2, true);
        translator->modeArgument = &key;
        for (TranslatorOption o :
             {TranslatorOption::kPrologueOpcode82, TranslatorOption::kPrologueOpcode630,
              TranslatorOption::kPrologueOpcode817, TranslatorOption::kExpandThreadIds})
            translator->SetOption(o, true);
        ASSERT_EQ(translator->EmitComputePrologue(&stream, 1), kStatusOk);
        EXPECT_EQ(DumpIRList(stream), c.golden);
    }
}

// Running out of memory in any of the prologue's own steps is what the
// prologue answers, and nothing is left behind.
TEST_F(ThreadIds, PrologueReportsOutOfMemory) {
    struct Case {
        int32_t mode;
        TranslatorOption option;
        bool keyFlag;
    };
    const Case cases[] = {
        {1, TranslatorOption::kPrologueOpcode82, false},
        {1, TranslatorOption::kPrologueOpcode630, false},
        {3, TranslatorOption::kPrologueOpcode817, false},
        {1, TranslatorOption::kExpandThreadIds, false},
        {1, TranslatorOption::kEndMarker, true},
    };
    ComputeDriverKey key{};
    IRArena empty;
    IRInstructionStream failing(&empty);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.option));
        optimizer.clientMode = c.mode;
        key.flags = c.keyFlag ? 1 : 0;
        program->DeclareGroupStorage(3, 64, 4);
        program->GetStageProperties()->opcode8StageFlag = 1;
        Create(2, true);
        translator->modeArgument = &key;
        translator->SetOption(c.option, true);
        EXPECT_EQ(translator->EmitComputePrologue(&failing, 1) & 5u, kStatusOutOfMemory);
        EXPECT_EQ(failing.Count(), 0u);
    }
}

}  // namespace
