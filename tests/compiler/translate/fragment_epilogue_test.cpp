// The fragment epilogue: render-target writes of one colour, dual source,
// broadcast render targets, depth only, the discard early exit and fog, and
// the payload forms of families 11 and 12.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_translator_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/render_target_write_instruction.h"
#include "compiler/translate/fragment_program_translator.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "tests/support/ir_dump.h"

namespace {

struct Epilogue : ::testing::Test {
    explicit Epilogue(int32_t clientMode = 0)
        : optimizer(clientMode), layout(1, 1, 0, 0, 0), stream(&arena) {
        arena.Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount);
        layout.fixedRegisterCount = 700;
        auto& f = layout.names.fragment;
        for (uint32_t i = 0; i < 128; ++i) outputs[i] = 100 + i;
        f.outputRegisters = outputs;
        f.outputRegisterCount = 128;
        // As the compile driver lays them out, the payload slots and the
        // input scratch are the operand layer's source and destination
        // staging; temporary 0 starts at register 600.
        for (uint32_t i = 0; i < 144; ++i)
            f.payloadSlots[i] = layout.names.simd.sourceStaging[i] = 300 + i;
        for (uint32_t i = 0; i < 144; ++i)
            f.inputScratch[i] = layout.names.simd.destinationStaging[i] = 450 + i;
        layout.names.simd.temporaryBase = 600;
        f.threadPayloadHeader = 1;
        f.rowPayloadHeader[0] = 2;
        f.rowPayloadHeader[1] = 3;
        f.flagRegisters[0] = 4;
        f.flagRegisters[1] = 5;
        layout.names.simd.flags[0] = 30;
        layout.names.simd.flags[1] = 31;
        for (uint32_t i = 0; i < 4; ++i) {
            f.fogFactor[i] = 6 + i;
            f.fogSource[i] = 10 + i;
            f.sourceDepth[i] = 14 + i;
            f.stencilValue[i] = 44 + i;
            f.discardMask[i] = 40 + i;
        }
        f.fogConstants = 18;
        EXPECT_EQ(CreateBackEndFragmentProgram(&optimizer, 2, &program), kStatusOk);
        ILRegisterFileSet* set = program->GetRegisterFileSet();
        if (set->outputTable == nullptr) {
            EXPECT_EQ(CreateOutputTable(32, &set->outputTable), kStatusOk);
        }
        if (set->inputTable == nullptr) {
            EXPECT_EQ(CreateInputTable(32, &set->inputTable), kStatusOk);
        }
    }
    // The tables' member lists, as the end of the declarations builds them.
    void Declared() {
        program->GetRegisterFileSet()->outputTable->Finalize();
        program->GetRegisterFileSet()->inputTable->Finalize();
    }
    ~Epilogue() override {
        ReleaseFragmentProgramTranslator(&translator);
        Clear();
        ILCodeUnit::Release(&unit);
        ReleaseBackEndFragmentProgram(&program);
    }
    void Clear() {
        while (stream.Count() != 0) {
            IRInstruction* i = stream.Unlink(stream.Begin());
            ReleaseInstructionReference(&i);
        }
    }
    void Create(uint32_t width = 8, uint32_t halves = 1, uint32_t family = 9) {
        layout.names.registersPerComponent = width >= 16 && halves == 1 ? 2 : 1;
        layout.names.halfCount = halves;
        ASSERT_EQ(CreateFragmentProgramTranslator(nullptr, width, program, &key, &layout,
                                                  &translator, MakeCompilerPlatformRecord(family)),
                  kStatusOk);
    }
    // An output register with one usage on the components of the mask; a
    // colour also becomes the next colour output of the stage.
    void Output(uint32_t reg, uint32_t usage, uint32_t index, uint32_t mask = 0xF) {
        ILOutputTable* t = program->GetRegisterFileSet()->outputTable;
        t->Add(reg);
        t->SetComponentMask12(reg, mask);
        for (uint32_t c = 0; c < 4; ++c)
            if ((mask >> c) & 1) t->SetComponentUsage12(reg, c, usage, index);
        FragmentStageProperties* s = program->GetStageProperties();
        if (usage == 13) {
            s->colourNumbers[s->colourOutputCount] = index;
            s->colourRegisters[s->colourOutputCount] = reg;
            ++s->colourOutputCount;
        }
    }
    // The dump, with each render-target write's number, last and
    // end-of-thread bytes, second-half byte and message counter.
    std::string Dump() {
        std::string out;
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next) {
            std::string line = DumpIRInstruction(*n->instruction);
            if (n->instruction->kindId == 29) {
                auto* w = static_cast<Kind29Instruction*>(n->instruction);
                line += " rt=" + std::to_string(w->renderTargetIndex);
                if (w->lastRenderTarget != 0) line += " last";
                if (w->endOfThread != 0) line += " eot";
                if (w->secondHalf != 0) line += " second";
                if (w->controlBit3 != 0) line += " bit3";
                line += " msg=" + std::to_string(w->GetAuxWord());
            }
            out += line + "\n";
        }
        return out;
    }

    ILOptimizer optimizer;
    IRArena arena;
    RegisterLayout layout;
    IRInstructionStream stream;
    uint32_t outputs[128];
    BackEndFragmentProgram* program = nullptr;
    ILCodeUnit* unit = nullptr;
    FragmentCompileKey key{};
    FragmentProgramTranslator* translator = nullptr;
};

struct EpilogueMode1 : Epilogue {
    EpilogueMode1() : Epilogue(1) {}
};
struct EpilogueMode2 : Epilogue {
    EpilogueMode2() : Epilogue(2) {}
};

TEST_F(Epilogue, OneColour) {
    Output(0, 13, 0);
    Declared();
    Create();
    ASSERT_EQ(translator->EmitFragmentEpilogue(&stream, 0), kStatusOk);
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r300 src=r100\n"
              "k0 op18 w8 g0 dst=r304 src=r102\n"
              "k0 op18 w8 g0 dst=r308 src=r104\n"
              "k0 op18 w8 g0 dst=r312 src=r106\n"
              "k29 op755 w8 g0 dst=r0<4>.none src=r300,r304,r308,r312 rt=0 last eot msg=1\n");
    EXPECT_EQ(translator->messageCounter, 2u);
}

TEST_F(Epilogue, OneColourTwoHalvesAtSixteen) {
    Output(0, 13, 0);
    Declared();
    Create(16, 2);
    ASSERT_EQ(translator->EmitFragmentEpilogue(&stream, 0), kStatusOk);
    // Half 1 runs in quarter 2 and only the last half ends the thread.
    const std::string dump = Dump();
    EXPECT_NE(
        dump.find("k29 op755 w16 g0 dst=r0<4>.none src=r300,r304,r308,r312 rt=0 last msg=1\n"),
        std::string::npos)
        << dump;
    EXPECT_NE(dump.find("k29 op755 w16 g2 dst=r0<4>.none src=r302,r306,r310,r314 rt=0 last eot "
                        "second msg=1\n"),
              std::string::npos)
        << dump;
}

// The second colour names the first's render target: it is the second
// source of that target's blend.
TEST_F(EpilogueMode1, TwoColoursWriteDualSource) {
    Output(0, 13, 0);
    Output(1, 13, 0);
    Declared();
    Create(16);
    ASSERT_EQ(translator->EmitFragmentEpilogue(&stream, 0), kStatusOk);
    const std::string dump = Dump();
    // Eight colour copies of two registers, eight splits of each pair into
    // the two one-register halves the messages read, then one eight-wide
    // message per register: the second carries bit 3 and ends the thread.
    EXPECT_NE(dump.find("k0 op18 w16 g0 dst=r300<2> src=r100<2>\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("k0 op18 w16 g0 dst=r316<2> src=r116<2>\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("k2 op50 w16 g0 dst=r300,r301 src=r300<2>\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("k2 op50 w16 g0 dst=r328,r329 src=r328<2>\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("k29 op747 w8 g0 dst=r0<8>.none "
                        "src=r300,r304,r308,r312,r316,r320,r324,r328 rt=0 msg=1\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("k29 op751 w8 g1 dst=r0<8>.none "
                        "src=r301,r305,r309,r313,r317,r321,r325,r329 rt=0 eot bit3 msg=1\n"),
              std::string::npos)
        << dump;
    EXPECT_EQ(translator->messageCounter, 2u);
}

TEST_F(EpilogueMode1, DualSourceWithOneRegisterEndsTheThread) {
    Output(0, 13, 0);
    Output(1, 13, 0);
    Declared();
    Create(8);
    ASSERT_EQ(translator->EmitFragmentEpilogue(&stream, 0), kStatusOk);
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r300 src=r100\n"
              "k0 op18 w8 g0 dst=r304 src=r102\n"
              "k0 op18 w8 g0 dst=r308 src=r104\n"
              "k0 op18 w8 g0 dst=r312 src=r106\n"
              "k0 op18 w8 g0 dst=r316 src=r108\n"
              "k0 op18 w8 g0 dst=r320 src=r110\n"
              "k0 op18 w8 g0 dst=r324 src=r112\n"
              "k0 op18 w8 g0 dst=r328 src=r114\n"
              "k29 op747 w8 g0 dst=r0<8>.none "
              "src=r300,r304,r308,r312,r316,r320,r324,r328 rt=0 eot msg=1\n");
}

// Two colours of two render targets are two single-source writes, whatever
// the client mode: the second carries the first colour's alpha and ends
// the thread.
TEST_F(EpilogueMode1, TwoColoursOfTwoTargetsWriteBoth) {
    Output(0, 13, 0);
    Output(1, 13, 1);
    Declared();
    Create(8);
    ASSERT_EQ(translator->EmitFragmentEpilogue(&stream, 0), kStatusOk);
    const std::string dump = Dump();
    EXPECT_EQ(dump.find("k29 op74"), std::string::npos) << dump;
    EXPECT_NE(dump.find("k29 op755 w8 g0 dst=r0<4>.none src=r300,r304,r308,r312 rt=0 msg=1\n"
                        "k0 op18 w8 g0 dst=r300 src=r106\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("k29 op756 w8 g0 dst=r0<7>.none src=r300,r316,r320,r324,r328,r1,r2 rt=1 "
                        "last eot msg=2\n"),
              std::string::npos)
        << dump;
}

TEST_F(Epilogue, TwoColoursInClientModeZeroWriteTwoTargets) {
    Output(0, 13, 0);
    Output(1, 13, 1);
    Declared();
    Create();
    ASSERT_EQ(translator->EmitFragmentEpilogue(&stream, 0), kStatusOk);
    const std::string dump = Dump();
    // The second target carries the first colour's alpha in slot 0 and the
    // two header registers.
    EXPECT_NE(dump.find("k29 op755 w8 g0 dst=r0<4>.none src=r300,r304,r308,r312 rt=0 msg=1\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("k0 op18 w8 g0 dst=r300 src=r106\n"
                        "k0 op18 w8 g0 dst=r316 src=r108\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("k29 op756 w8 g0 dst=r0<7>.none src=r300,r316,r320,r324,r328,r1,r2 rt=1 "
                        "last eot msg=2\n"),
              std::string::npos)
        << dump;
}

TEST_F(EpilogueMode2, ThreeRenderTargetsFromOneColour) {
    Output(0, 13, 0);
    program->GetStageProperties()->clientColourOutputCount = 1;
    program->SetOutputRegister(0, 0);
    program->SetOutputRegisterCount(1);
    key.modeWord = 0x7u << 22;
    Declared();
    Create();
    ASSERT_EQ(translator->EmitFragmentEpilogue(&stream, 0), kStatusOk);
    const std::string dump = Dump();
    // The colour is broadcast once into the output registers of targets 1
    // and 2, then each target gets its own message; only the last ends.
    EXPECT_NE(dump.find("k16 op306 w8 g0 dst=r108 src=r300\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("k16 op306 w8 g0 dst=r122 src=r312\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("rt=0 msg=1\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("k29 op756 w8 g0 dst=r0<7>.none src=r300,r316,r320,r324,r328,r1,r2 rt=1 "
                        "msg=2\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("k29 op756 w8 g0 dst=r0<7>.none src=r300,r316,r320,r324,r328,r1,r2 rt=2 "
                        "last eot msg=3\n"),
              std::string::npos)
        << dump;
    size_t broadcasts = 0;
    for (size_t at = dump.find("op306"); at != std::string::npos; at = dump.find("op306", at + 1))
        ++broadcasts;
    EXPECT_EQ(broadcasts, 8u);
}

// With fog, the colour is fogged before the broadcast copies it and the
// targets it is copied into are not fogged again: one fog blend per colour
// channel in all, whatever the number of targets.
TEST_F(EpilogueMode2, ABroadcastColourIsFoggedOnce) {
    Output(0, 13, 0);
    program->GetStageProperties()->clientColourOutputCount = 1;
    program->SetOutputRegister(0, 0);
    program->SetOutputRegisterCount(1);
    key.modeWord = 0x7u << 22;
    key.optionWord = 0x1 | 1u << 1 | 1u << 3;  // linear fog from the fog coordinate
    Declared();
    Create();
    ASSERT_EQ(translator->EmitFragmentEpilogue(&stream, 0), kStatusOk);
    const std::string dump = Dump();
    size_t blends = 0, lastBlend = 0;
    for (size_t at = dump.find("op422"); at != std::string::npos; at = dump.find("op422", at + 1)) {
        ++blends;
        lastBlend = at;
    }
    EXPECT_EQ(blends, 3u) << dump;
    const size_t broadcast = dump.find("k16 op306 w8 g0 dst=r108 src=r300\n");
    ASSERT_NE(broadcast, std::string::npos) << dump;
    EXPECT_LT(lastBlend, broadcast) << dump;
    EXPECT_NE(dump.find("rt=2 last eot msg=3\n"), std::string::npos) << dump;
}

TEST_F(EpilogueMode2, PrologueInitialisesColoursAndTheKeysTargets) {
    // The colour output and target 2 of the key; the depth output is no
    // colour.
    Output(0, 13, 0, 0x1);
    Output(1, 3, 0, 0x4);
    program->SetOutputRegister(0, 0);
    program->SetOutputRegisterCount(1);
    key.modeWord = 0x4u << 22;
    Declared();
    Create();
    ASSERT_EQ(translator->EmitFragmentPrologue(&stream, kStatusOk), kStatusOk);
    EXPECT_EQ(Dump(),
              "k16 op306 w8 g0 dst=r100 src=#0x00000000\n"
              "k16 op306 w8 g0 dst=r102 src=#0x00000000\n"
              "k16 op306 w8 g0 dst=r104 src=#0x00000000\n"
              "k16 op306 w8 g0 dst=r106 src=#0x3f800000\n"
              "k16 op306 w8 g0 dst=r116 src=#0x00000000\n"
              "k16 op306 w8 g0 dst=r118 src=#0x00000000\n"
              "k16 op306 w8 g0 dst=r120 src=#0x00000000\n"
              "k16 op306 w8 g0 dst=r122 src=#0x3f800000\n");
}

TEST_F(Epilogue, DepthOnly) {
    Output(0, 3, 0, 0x4);
    Declared();
    Create();
    ASSERT_EQ(translator->EmitFragmentEpilogue(&stream, 0), kStatusOk);
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r300 src=r104\n"
              "k29 op792 w8 g0 dst=r0<5>.none src=r300 rt=0 last eot msg=1\n");
}

TEST_F(Epilogue, ConservativeDepthBeforeTheDepthCopy) {
    Output(0, 13, 0);
    Output(1, 48, 0, 0x1);
    Declared();
    Create();
    ASSERT_EQ(translator->EmitFragmentEpilogue(&stream, 0), kStatusOk);
    const std::string dump = Dump();
    EXPECT_NE(dump.find("k16 op382 w8 g0 dst=r108 src=r108,r0\n"
                        "k0 op18 w8 g0 dst=r316 src=r108\n"
                        "k29 op757 w8 g0 dst=r0<5>.none src=r300,r304,r308,r312,r316 rt=0"),
              std::string::npos)
        << dump;
}

// With two halves each half keeps its own depth (r108, r109) against its own
// rasterised depth.
TEST_F(Epilogue, ConservativeDepthPerHalf) {
    Output(0, 13, 0);
    Output(1, 48, 0, 0x1);
    Declared();
    Create(16, 2);
    ASSERT_EQ(translator->EmitConservativeDepth(&stream, 1, 0, 48), kStatusOk);
    const std::string dump = Dump();
    EXPECT_NE(dump.find("k16 op382 w16 g0 dst=r108 src=r108,"), std::string::npos) << dump;
    EXPECT_NE(dump.find("k16 op382 w16 g2 dst=r109 src=r109,"), std::string::npos) << dump;
    EXPECT_EQ(stream.Count(), 2u);
    EXPECT_EQ(translator->EmitConservativeDepth(&stream, 1, 0, 3), kStatusFailed);
    EXPECT_EQ(stream.Count(), 2u);
}

// The key's colour clamp saturates the slot that holds the colour: with a
// sample mask in slot 0 (r300) that is slot 1 (r316-r328), not slot 0.
TEST_F(Epilogue, ColourClampSaturatesTheColoursOwnSlot) {
    Output(0, 13, 0);
    Output(2, 30, 0, 0x1);
    Declared();
    key.modeWord = 2 | 1u << 2;
    Create();
    ASSERT_EQ(translator->EmitFragmentEpilogue(&stream, 0), kStatusOk);
    const std::string dump = Dump();
    for (const char* move :
         {"k16 op306 w8 g0 dst=r316:sat src=r316\n", "k16 op306 w8 g0 dst=r328:sat src=r328\n"})
        EXPECT_NE(dump.find(move), std::string::npos) << move << dump;
    EXPECT_EQ(dump.find("dst=r300:sat"), std::string::npos) << dump;
}

// The early exit narrows the pixel mask of the row payload header (r2) to
// the channels the discard mask (r40) keeps, from the header's copy (r4),
// sets flag 0 (r30) from the header and writes the render target inside the
// block that flag opens.
TEST_F(Epilogue, EarlyExitAppliesTheDiscardMaskUnderTheFlagConditional) {
    Output(0, 13, 0);
    Declared();
    Create();
    translator->hasKill = 1;
    translator->earlyExitPending = 1;
    EXPECT_EQ(translator->EmitKillEarlyExit(&stream), kStatusOk);
    EXPECT_EQ(translator->earlyExitPending, 0);
    EXPECT_EQ(Dump(),
              "k17 op325 w8 g0 all dst=r700 src=r40,#0x00000001\n"
              "k0 op21 w8 g0 all dst=r701 src=;r700\n"
              "k16 op334 w8 g0 all dst=r703 src=r701,#0x0000ffff\n"
              "k16 op334 w8 g0 all dst=r701 src=r4+7:s,#0xffff0000\n"
              "k16 op336 w8 g0 all dst=r701 src=r701,r703\n"
              "k16 op627 w8 g0 all dst=r2 src=r4,#0x00000007,r701:s\n"
              "k0 op24 w1 g0 all dst=r30 src=-r2+14\n"
              "k3 op51 w8 g0 f=0x01 src=#0x00000002,#0x00000001;r30\n"
              "k28 op735 w8 g0 dst=r4 src=r2\n"
              "k29 op790 w8 g0 dst=r0<4>.none src=;r4 rt=0 last eot msg=1\n"
              "k32 op0 w0 g0 src=#0x00000002\n"
              "k32 op0 w0 g0 src=#0x00000001\n"
              "k3 op53 w8 g0 src=#0x00000003\n"
              "k32 op0 w0 g0 src=#0x00000003\n");
    // Without discards in the program the mask is left alone.
    Clear();
    ReleaseFragmentProgramTranslator(&translator);
    Create();
    translator->earlyExitPending = 1;
    EXPECT_EQ(translator->EmitKillEarlyExit(&stream), kStatusOk);
    EXPECT_EQ(Dump().find("op627"), std::string::npos);
}

// A failed step of the early exit stops it: with the open context already
// failed the mask update answers the failure and no epilogue is written.
TEST_F(Epilogue, EarlyExitStopsAtAFailedStep) {
    Output(0, 13, 0);
    Declared();
    Create();
    translator->hasKill = 1;
    translator->earlyExitPending = 1;
    SimdEmitContext open;
    open.Begin(&layout, translator->simd, &stream, nullptr);
    open.SetStatus(0);
    EXPECT_FALSE(StatusSucceeded(translator->EmitKillEarlyExit(&stream)));
    open.End();
    EXPECT_EQ(translator->earlyExitPending, 0);
    EXPECT_EQ(Dump(), "");
    EXPECT_EQ(translator->messageCounter, 1u);
}

TEST_F(Epilogue, DiscardFollowedByTwelveInstructionsExitsEarly) {
    Output(0, 13, 0);
    program->GetRegisterFileSet()->discardScanFlag = 1;
    ASSERT_EQ(ILCodeUnit::Create(ILCodeUnit::kSubroutine, 7, &unit), kStatusOk);
    ILInstruction* i = nullptr;
    ASSERT_EQ(unit->Instructions()->NewInstruction(&i), kStatusOk);
    i->SetToken(299 | (1u << 12));
    i->SetSource(0, ILWithType(kILDefaultSource, kILRegTemporary));
    for (uint32_t k = 0; k < 12; ++k) {
        ASSERT_EQ(unit->Instructions()->NewInstruction(&i), kStatusOk);
        i->SetToken(2);
        i->SetDestination(0, ILWithType(kILDefaultDestination, kILRegTemporary));
        i->SetSource(0, ILWithType(kILDefaultSource, kILRegTemporary));
    }
    Declared();
    Create();
    // The discard is followed by the exit: the narrowed pixel mask and the
    // render-target write under flag 0.
    ASSERT_EQ(translator->TranslateProgram(unit, &stream), kStatusOk);
    std::string dump = Dump();
    EXPECT_NE(dump.find("k16 op627 w8 g0 all dst=r2 src=r4,#0x00000007"), std::string::npos)
        << dump;
    EXPECT_NE(dump.find("k3 op51 w8 g0 f=0x01 src=#0x00000002,#0x00000001;r30\n"),
              std::string::npos)
        << dump;
    // Inside an if the discard does not exit.
    ReleaseFragmentProgramTranslator(&translator);
    Clear();
    Create();
    translator->simd->ifDepth = 1;
    ASSERT_EQ(translator->TranslateProgram(unit, &stream), kStatusOk);
    dump = Dump();
    EXPECT_EQ(dump.find("k3 op51"), std::string::npos) << dump;
}

TEST_F(Epilogue, FogBlendsTheColourItRead) {
    Output(2, 13, 0);
    // Fog on, mode 1 (exponential), source 1.
    key.optionWord = 0x1 | (1u << 1) | (1u << 3);
    Declared();
    Create();
    ASSERT_EQ(translator->EmitFragmentEpilogue(&stream, 0), kStatusOk);
    const std::string dump = Dump();
    EXPECT_EQ(dump.substr(0, dump.find("k0 op18 w8 g0 dst=r304 src=r118")),
              "k28 op732 w8 g0 dst=r6 src=r10,r18\n"
              "k16 op306 w8 g0 dst=r454:sat src=r6\n"
              "k0 op18 w8 g0 dst=r300 src=r116\n"
              "k16 op422 w8 g0 dst=r450 src=r454,r300,r18:s\n"
              "k0 op18 w8 g0 dst=r116 src=r450\n"
              "k0 op18 w8 g0 dst=r300 src=r118\n"
              "k16 op422 w8 g0 dst=r450 src=r454,r300,r18+1:s\n"
              "k0 op18 w8 g0 dst=r118 src=r450\n"
              "k0 op18 w8 g0 dst=r300 src=r120\n"
              "k16 op422 w8 g0 dst=r450 src=r454,r300,r18+2:s\n"
              "k0 op18 w8 g0 dst=r120 src=r450\n"
              "k0 op18 w8 g0 dst=r300 src=r116\n");
    // Alpha (register 2 component 3) is never fogged.
    EXPECT_EQ(dump.find("dst=r122 src=r450"), std::string::npos);
}

TEST_F(Epilogue, FogFactorOpcodeBySourceAndMode) {
    struct Case {
        uint32_t mode, source;
        const char* line;
    };
    const Case cases[] = {
        {1, 0, "k28 op732 w8 g0 dst=r6 src=r14,r18\n"},
        {2, 1, "k28 op733 w8 g0 dst=r6 src=r10,r18\n"},
        {3, 2, "k28 op731 w8 g0 dst=r6 src=r6,r18\n"},
    };
    Create();
    for (const Case& c : cases) {
        key.optionWord = 1 | (c.mode << 1) | (c.source << 3);
        ASSERT_EQ(translator->EmitFogFactor(&stream, 0xFFFFFFFFu, 0), kStatusOk);
        EXPECT_EQ(Dump(), c.line);
        Clear();
    }
    key.optionWord = 1 | (1u << 1) | (3u << 3);
    EXPECT_EQ(translator->EmitFogFactor(&stream, 0xFFFFFFFFu, 0), kStatusFailed);
    key.optionWord = 1;
    EXPECT_EQ(translator->EmitFogFactor(&stream, 0xFFFFFFFFu, 0), kStatusOk);
    EXPECT_EQ(stream.Count(), 0u);
}

TEST_F(Epilogue, CopyToPayloadRefusesOtherTypes) {
    Create();
    EXPECT_EQ(translator->CopyRegisterToPayload(&stream, 4, 0, 0, 0, 0), kStatusFailed);
    // The stencil value has no source before family 12.
    ASSERT_EQ(translator->CopyRegisterToPayload(&stream, 34, 0, 0, 2, 1), kStatusOk);
    EXPECT_EQ(Dump(), "k0 op18 w8 g0 dst=r336 src=r0.xxxx\n");
}

TEST_F(Epilogue, FamilyTwelveStencilPayloadFromTheLayout) {
    Create(8, 1, 12);
    ASSERT_EQ(translator->CopyRegisterToPayload(&stream, 34, 0, 0, 2, 1), kStatusOk);
    EXPECT_EQ(Dump(), "k0 op18 w8 g0 dst=r336 src=r44\n");
}

TEST_F(Epilogue, FamilyElevenCopiesSmallIndexedOutputsDirectly) {
    Output(1, 13, 0);
    program->GetRegisterFileSet()->outputTable->SetIndexedFlag12(1, 1);
    struct Case {
        uint32_t family, width;
        const char* first;
    };
    const Case cases[] = {
        {11, 8, "k0 op18 w8 g0 dst=r300 src=r108\n"},
        {9, 8, "k0 op26 w8 g0 dst=r300\n"},
        {11, 16, "k0 op26 w16 g0 dst=r300<2>\n"},
    };
    for (const Case& c : cases) {
        Create(c.width, 1, c.family);
        ASSERT_EQ(translator->CopyRegisterToPayload(&stream, 3, 1, 0, 0, 0), kStatusOk);
        const std::string dump = Dump();
        EXPECT_EQ(dump.substr(0, dump.find('\n') + 1), c.first) << c.family << " " << c.width;
        ReleaseFragmentProgramTranslator(&translator);
        Clear();
    }
}

TEST_F(Epilogue, FrontFacingInput) {
    Create();
    layout.names.fragment.inputRegisters = outputs;
    layout.names.fragment.inputRegisterCount = 128;
    ASSERT_EQ(translator->EmitFrontFacingInput(&stream, 1, 2), kStatusOk);
    // Client mode 0: 1.0 selected by the front-facing flag, else -1.0.
    EXPECT_EQ(Dump(),
              "k28 op734 w8 g0 dst=r4 src=r1\n"
              "k16 op306 w8 g0 dst=r458 src=#0x3f800000\n"
              "k16 op373 w8 g0 dst=r458 src=r458,#0xbf800000;r4\n"
              "k0 op18 w8 g0 dst=r112 src=r458\n");
}

TEST_F(Epilogue, PrologueRoutesInputsByUsage) {
    // Input 1: x is the front-facing input (usage 21), y usage 28.
    ILInputTable* t = program->GetRegisterFileSet()->inputTable;
    t->Add(1);
    t->SetComponentMask(1, 0x3);
    t->SetComponentUsage(1, 0, 21);
    t->SetComponentUsage(1, 1, 28);
    Declared();
    Create(8, 1, 11);
    ASSERT_EQ(translator->EmitFragmentPrologue(&stream, kStatusOk), kStatusOk);
    const std::string dump = Dump();
    EXPECT_EQ(dump.rfind("k28 op734 w8 g0", 0), 0u) << dump;
    EXPECT_NE(dump.find("k28 op806 w8 g0 dst=r0 src=r2\n"), std::string::npos) << dump;
}

// The render-target read of a program without discards reads the target
// straight away at either width: the payload header names the live pixels.
TEST_F(Epilogue, RenderTargetReadOfAProgramWithoutDiscards) {
    const char* const goldens[] = {
        "k55 op808 w8 g0 dst=r450<4> src=r1,r2\n"
        "k2 op49 w8 g0 dst=r450,r454,r458,r462 src=r450<4>\n"
        "k0 op18 w8 g0 dst=r600 src=r450\n"
        "k0 op18 w8 g0 dst=r602 src=r458\n",
        "k55 op807 w16 g0 dst=r450<8>\n"
        "k2 op49 w16 g0 dst=r450<2>,r454<2>,r458<2>,r462<2> src=r450<8>\n"
        "k0 op18 w16 g0 dst=r600<2> src=r450<2>\n"
        "k0 op18 w16 g0 dst=r604<2> src=r458<2>\n",
    };
    for (const uint32_t width : {8u, 16u}) {
        program->GetStageProperties()->colourOutputCount = width == 8 ? 2 : 1;
        ASSERT_EQ(ILCodeUnit::Create(ILCodeUnit::kSubroutine, 7, &unit), kStatusOk);
        ILInstruction* i = nullptr;
        ASSERT_EQ(unit->Instructions()->NewInstruction(&i), kStatusOk);
        i->SetToken(466);
        i->SetDestination(0, ILWithWriteMask(ILWithType(0, kILRegTemporary), 0x5));
        i->SetSourceLiteral(0, 0, 2);
        Create(width, 1, 12);
        EXPECT_EQ(translator->TranslateInstruction(0, unit->Instructions(), &stream), kStatusOk);
        EXPECT_EQ(Dump(), goldens[width == 8 ? 0 : 1]) << width;
        auto* read = static_cast<Kind55Instruction*>(stream.Begin()->instruction);
        EXPECT_EQ(read->bindingSlot, 2u);
        Clear();
        ReleaseFragmentProgramTranslator(&translator);
        ILCodeUnit::Release(&unit);
    }
}

TEST_F(EpilogueMode1, FrontFacingInputAllOnesOutsideClientModeZero) {
    Create();
    ASSERT_EQ(translator->EmitFrontFacingInput(&stream, 1, 0), kStatusOk);
    const std::string dump = Dump();
    EXPECT_NE(dump.find("k16 op301 w8 g0 dst=r450 src=#0xffffffff\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("src=r450,#0x00000000;r4\n"), std::string::npos) << dump;
}

// Input usage 14 in client mode 2: with the key's extra input on, the
// alpha is cleared (IR 301 of 0) and stored into the input register; the
// other components, and the alpha with the extra input off, interpolate.
TEST_F(EpilogueMode2, SecondaryColourAlphaClearedWithTheExtraInput) {
    layout.names.fragment.inputRegisters = outputs;
    layout.names.fragment.inputRegisterCount = 128;
    for (uint32_t i = 0; i < 128; ++i) layout.names.fragment.setupRegisters[i] = 200 + i;
    Create();
    for (const uint32_t option : {1u, 0u}) {
        key.optionWord = option;
        ASSERT_EQ(translator->InterpolateSecondaryColourComponent(&stream, 1, 3, 2), kStatusOk);
        ASSERT_EQ(translator->InterpolateSecondaryColourComponent(&stream, 1, 2, 2), kStatusOk);
    }
    // Input 1's z and w are r112 and r114; flat components read the
    // constant coefficient.
    EXPECT_EQ(Dump(),
              "k16 op301 w8 g0 dst=r462 src=#0x00000000\n"
              "k0 op18 w8 g0 dst=r114 src=r462\n"
              "k0 op28 w8 g0 dst=r112 src=r206+3:s\n"
              "k0 op28 w8 g0 dst=r114 src=r207+7:s\n"
              "k0 op28 w8 g0 dst=r112 src=r206+3:s\n");
    // Running out of memory is reported.
    key.optionWord = 1;
    IRArena empty;
    IRInstructionStream failing(&empty);
    EXPECT_EQ(translator->InterpolateSecondaryColourComponent(&failing, 1, 3, 2) & 5u,
              kStatusOutOfMemory);
    EXPECT_EQ(failing.Count(), 0u);
}

}  // namespace
