// The translator root: family queries, the mode prologue and epilogue by
// mode word, subroutine flow control and the fixed kind-0 operations.
#include "compiler/translate/il_translator.h"

#include <gtest/gtest.h>

#include <string>

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_instruction.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/register_layout.h"
#include "tests/support/ir_dump.h"

namespace {

class ProgramTranslator : public ILTranslator {
  public:
    using ILTranslator::ILTranslator;
    BackEndProgram* GetProgram() override { return program; }
    bool IsMainFunction() override { return main; }
    CompilerStatus GetSubroutineLabel(uint32_t function, uint32_t* label) override {
        *label = 40 + function;
        return kStatusOk;
    }
    BackEndProgram* program = nullptr;
    bool main = false;
};

struct Root : ::testing::Test {
    Root() : layout(1, 0, 0, 0, 0), stream(&arena) {
        arena.Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount);
        layout.fixedRegisterCount = 64;
        TranslatorRegisterNames& n = layout.names;
        n.headerRegister = 1;
        n.modeRegisters[0] = 5;
        n.modeRegisters[1] = 6;
        n.modeRegisters[2] = 7;
        n.modeTargetRegister = 8;
        n.alternateModeTargetRegister = 9;
        program = new BackEndProgram(nullptr, 2, 0);
        translator.program = program;
    }
    ~Root() override {
        while (stream.Count() != 0) {
            IRInstruction* i = stream.Unlink(stream.Begin());
            ReleaseInstructionReference(&i);
        }
        BackEndProgram::Release(&program);
    }
    std::string Dump() { return DumpIRList(stream); }

    IRArena arena;
    RegisterLayout layout;
    IRInstructionStream stream;
    BackEndProgram* program;
    ProgramTranslator translator{nullptr, 16, &layout, MakeCompilerPlatformRecord(9)};
};

TEST(ILTranslatorFamily, ConstantsAndKnownFamilies) {
    for (uint32_t family : {9u, 10u, 11u, 12u, kNextCoreFamily}) {
        ILTranslator t(nullptr, 8, nullptr, MakeCompilerPlatformRecord(family));
        EXPECT_TRUE(t.IsKnownCoreFamily());
        EXPECT_EQ(t.GetFamilyConstant(0), 16u);
        EXPECT_EQ(t.GetFamilyConstant(1), 4u);
        EXPECT_EQ(t.GetFamilyConstant(2), 1u);
    }
    for (uint32_t family : {8u, 13u}) {
        ILTranslator t(nullptr, 8, nullptr, MakeCompilerPlatformRecord(family));
        EXPECT_FALSE(t.IsKnownCoreFamily());
        EXPECT_EQ(t.GetFamilyConstant(0), 1u);
    }
}

TEST_F(Root, ModePrologueAndEpilogueByModeWord) {
    struct Case {
        int32_t mode;
        const char* prologue;
        const char* epilogue;
    };
    const Case cases[] = {
        {0, "", ""},
        {1, "k50 op90 w8 g0 all dst=r5,r6,r7,r0.none;r8\n",
         "k50 op91 w8 g0 all dst=r0<9>.none,r0.none;r8 src=r5,r6,#0x00000010,r7\n"},
        {3, "k50 op92 w8 g0 all dst=r5,r6,r7,r0.none;r8\n",
         "k50 op93 w8 g0 all dst=r0<9>.none,r0.none;r8 src=r5,r6,#0x00000010,r7\n"},
        {5, "k50 op94 w8 g0 all dst=r5,r6,r7,r0.none;r8\n",
         "k50 op95 w8 g0 all dst=r0<9>.none,r0.none;r8 src=r5,r6,#0x00000010,r7\n"},
        {6, "", ""},
        {9, "", ""},
    };
    for (const Case& c : cases) {
        program->SetCompileMode(c.mode);
        EXPECT_EQ(translator.EmitModePrologue(program, nullptr, 0, 0, &stream), kStatusOk);
        EXPECT_EQ(Dump(), c.prologue) << c.mode;
        while (stream.Count() != 0) {
            IRInstruction* i = stream.Unlink(stream.Begin());
            ReleaseInstructionReference(&i);
        }
        EXPECT_EQ(translator.EmitModeEpilogue(program, nullptr, 0, &stream), kStatusOk);
        EXPECT_EQ(Dump(), c.epilogue) << c.mode;
        while (stream.Count() != 0) {
            IRInstruction* i = stream.Unlink(stream.Begin());
            ReleaseInstructionReference(&i);
        }
    }
    // The stream's IL instruction id is stamped when it had none.
    program->SetCompileMode(1);
    translator.EmitModePrologue(program, nullptr, 1, 0, &stream);
    EXPECT_EQ(stream.currentILInstructionId, kModePrologueInstructionId);
    EXPECT_EQ(Dump(), "k50 op90 w8 g0 all dst=r5,r6,r7,r0.none;r9\n");
}

TEST_F(Root, ModeFailuresAreReturnedAndAnUnusedOperationIsReleased) {
    // An arena that cannot hand out instructions: every mode that emits
    // reports the failure.
    IRArena empty;
    IRInstructionStream failing(&empty);
    for (int32_t mode : {1, 2, 3, 4, 5}) {
        program->SetCompileMode(mode);
        EXPECT_FALSE(StatusSucceeded(translator.EmitModePrologue(program, nullptr, 0, 0, &failing)))
            << mode;
        EXPECT_FALSE(StatusSucceeded(translator.EmitModeEpilogue(program, nullptr, 0, &failing)))
            << mode;
        EXPECT_EQ(failing.Count(), 0u) << mode;
    }
    // A translator without a program drops the operation it made (the leak
    // check sees it released) and succeeds.
    translator.program = nullptr;
    program->SetCompileMode(3);
    EXPECT_EQ(translator.EmitModePrologue(program, nullptr, 0, 0, &stream), kStatusOk);
    EXPECT_EQ(Dump(), "");
    translator.program = program;
}

TEST_F(Root, ModeEntryOpsOnlyInClientModeThree) {
    // Without an optimiser the client mode is 1: mode word 2 emits 92 only.
    program->SetCompileMode(2);
    program->GetModeRecord()->markerKinds[0] = 16;
    program->GetModeRecord()->markerKinds[1] = 48;
    program->GetModeRecord()->markerKinds[2] = 64;
    translator.EmitModePrologue(program, nullptr, 0, 0, &stream);
    EXPECT_EQ(Dump(), "k50 op92 w8 g0 all dst=r5,r6,r7,r0.none;r8\n");
}

TEST_F(Root, SubroutineFlowControl) {
    layout.names.firstCallRegister = 20;
    layout.names.callRegisterCount = 2;
    ILInstruction begin, end, call;
    begin.Init();
    end.Init();
    call.Init();
    begin.SetToken(242);
    begin.SetTrailerWord(3);
    end.SetToken(243);
    end.SetTrailerWord(3);
    call.SetToken(240);
    call.SetTrailerWord(3);
    // In the main function the body markers emit nothing.
    translator.main = true;
    EXPECT_EQ(translator.TranslateFlowControl(&begin, &stream), kStatusOk);
    EXPECT_EQ(Dump(), "");
    translator.main = false;
    EXPECT_EQ(translator.TranslateFlowControl(&begin, &stream), kStatusOk);
    EXPECT_EQ(translator.TranslateFlowControl(&end, &stream), kStatusOk);
    EXPECT_EQ(translator.TranslateFlowControl(&call, &stream), kStatusOk);
    const std::string dump = Dump();
    EXPECT_NE(dump.find("k32 op0 w0 g0 src=#0x0000002b\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("k4 op68 w16"), std::string::npos) << dump;
    EXPECT_NE(dump.find("k4 op69 w16"), std::string::npos) << dump;
    EXPECT_NE(dump.find("k4 op67 w16 g0 src=#0x0000002b,_,r20,r21,r21"), std::string::npos) << dump;
    EXPECT_NE(dump.find("r20,r21"), std::string::npos) << dump;
    ILInstruction other;
    other.Init();
    other.SetToken(241);
    EXPECT_EQ(translator.TranslateFlowControl(&other, &stream), kStatusFailed);
}

TEST_F(Root, CallWithoutCallRegistersRepeatsTheCheckedFirstOne) {
    // Sources 2 on repeat the first call register, or register 0 when that
    // is not below the register bound (64).
    layout.names.callRegisterCount = 0;
    ILInstruction call;
    call.Init();
    call.SetToken(240);
    call.SetTrailerWord(3);
    const std::pair<uint32_t, const char*> cases[] = {{20, "src=#0x0000002b,_,r20,r20,r20"},
                                                      {200, "src=#0x0000002b,_,r0,r0,r0"}};
    for (const auto& [first, sources] : cases) {
        layout.names.firstCallRegister = first;
        EXPECT_EQ(translator.TranslateFlowControl(&call, &stream), kStatusOk);
        const std::string dump = Dump();
        EXPECT_NE(dump.find(std::string("k4 op67 w16 g0 ") + sources), std::string::npos) << dump;
        IRInstruction* i = stream.Unlink(stream.Begin());
        ReleaseInstructionReference(&i);
    }
}

TEST_F(Root, FixedKindZeroOperations) {
    ILInstruction i;
    i.Init();
    i.SetToken(78);
    EXPECT_EQ(translator.TranslateOpcodes77To80(&i, &stream), kStatusFailed);
    EXPECT_EQ(Dump(), "");
    for (uint32_t op : {77u, 152u, 160u}) {
        i.SetToken(op);
        EXPECT_EQ(translator.TranslateOpcodes77To80(&i, &stream), kStatusOk);
    }
    EXPECT_EQ(translator.EmitOpcode81(&i, &stream), kStatusOk);
    EXPECT_EQ(Dump(),
              "k0 op78 w16 g0\n"
              "k0 op79 w16 g0\n"
              "k0 op80 w16 g0\n"
              "k0 op81 w16 g0\n");
}

TEST_F(Root, UnassignedLayoutRegistersReadAsRegisterZero) {
    layout.names.headerRegister = kTranslatorUnassigned;
    program->SetCompileMode(8);
    // Mode 8 needs client mode 3; without an optimiser nothing is emitted.
    EXPECT_EQ(translator.EmitModePrologue(program, nullptr, 0, 0, &stream), kStatusOk);
    EXPECT_EQ(layout.Checked(kTranslatorUnassigned), 0u);
    EXPECT_EQ(layout.Checked(63), 63u);
}

}  // namespace
