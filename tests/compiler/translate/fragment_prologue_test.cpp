// The directly built steps of the family-9 fragment prologue: the store of a
// relatively addressed input component and the row-mask set-up, per half.
#include "compiler/translate/program/fragment_prologue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/fragment_program_translator.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "tests/compiler/translate/program_translator_test_support.h"
#include "tests/support/ir_dump.h"

namespace {

struct FragmentPrologue : ::testing::Test {
    FragmentPrologue() : layout(1, 0, 0, 0, 0), stream(&arena) {
        arena.Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount);
        layout.fixedRegisterCount = 200;
        auto& f = layout.names.fragment;
        f.threadPayloadHeader = 1;
        f.rowPayloadHeader[0] = 2;
        f.rowPayloadHeader[1] = 3;
        for (uint32_t i = 0; i < 7; ++i) f.extraPayloadRegisters[i] = 10 + i;
        for (uint32_t i = 0; i < 4; ++i) f.rowMaskRegisters[i] = 20 + i;
        for (uint32_t i = 0; i < 24; ++i) f.workRegisters[i] = 30 + i;
        for (uint32_t i = 0; i < 28; ++i) f.sourcePredicateStaging[i] = 60 + i;
        for (uint32_t i = 0; i < 4; ++i) {
            f.sourceDepth[i] = 40 + i;
            f.sourceW[i] = 44 + i;
            f.computedW[i] = 48 + i;
            f.discardMask[i] = 56 + i;
        }
        f.flagRegisters[0] = 24;
        f.flagRegisters[1] = 25;
        for (uint32_t i = 0; i < 64; ++i) inputs[i] = 100 + i;
        for (uint32_t i = 0; i < 64; ++i) outputs[i] = 130 + i;
        f.outputRegisters = outputs;
        f.outputRegisterCount = 64;
        f.inputRegisters = inputs;
        f.inputRegisterCount = 64;
        program = new BackEndProgram(&optimizer, 2, 2);
        EXPECT_EQ(program->Initialize(), kStatusOk);
    }
    ~FragmentPrologue() override {
        ReleaseFragmentProgramTranslator(&translator);
        ClearStream(stream);
        BackEndProgram::Release(&program);
    }
    void Create(uint32_t width, uint32_t halves, uint32_t family = 9) {
        layout.names.registersPerComponent = width >= 16 ? 2 : 1;
        layout.names.halfCount = halves;
        ASSERT_EQ(CreateFragmentProgramTranslator(nullptr, width, program, &key, &layout,
                                                  &translator, MakeCompilerPlatformRecord(family)),
                  kStatusOk);
    }

    FragmentProgramTranslator9* T9() {
        return static_cast<FragmentProgramTranslator9*>(translator);
    }

    // Runs f inside an emission context opened on the SIMD translator.
    template <typename F>
    CompilerStatus InContext(F f) {
        SimdEmitContext context;
        context.Begin(&layout, translator->simd, &stream, nullptr);
        const CompilerStatus s = f();
        context.End();
        return s;
    }

    ILOptimizer optimizer{2};
    IRArena arena;
    RegisterLayout layout;
    IRInstructionStream stream;
    uint32_t inputs[64];
    uint32_t outputs[64];
    BackEndProgram* program;
    FragmentCompileKey key{};
    FragmentProgramTranslator* translator = nullptr;
};

TEST_F(FragmentPrologue, IndexedInputStoresAtItsScratchOffsetPerHalf) {
    struct Case {
        uint32_t width, halves, input, component;
        const char* golden;
    };
    // Offset ((c + 4a) x halves + h) x registers per component; the input
    // register table entry is (a x 8 + c x 2 + h) x registers per component.
    const Case cases[] = {
        {8, 1, 1, 2, "k0 op16 w8 g0 dst=r0<2>.none src=r1,r112,#0x00000006\n"},
        {8, 2, 1, 3,
         "k0 op16 w8 g0 dst=r0<2>.none src=r1,r114,#0x0000000e\n"
         "k0 op16 w8 g2 dst=r0<2>.none src=r1,r115,#0x0000000f\n"},
        {16, 1, 0, 1, "k0 op16 w16 g0 dst=r0<3>.none src=r1,r104<2>,#0x00000002\n"},
        // A component past w reads register 0.
        {8, 1, 0, 4, "k0 op16 w8 g0 dst=r0<2>.none src=r1,r0,#0x00000004\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        ReleaseFragmentProgramTranslator(&translator);
        ClearStream(stream);
        Create(c.width, c.halves);
        EXPECT_EQ(StoreIndexedInputComponent(translator, &stream, c.input, c.component), kStatusOk);
        EXPECT_EQ(DumpIRList(stream), c.golden);
    }
}

TEST_F(FragmentPrologue, IndexedInputWithoutHalvesEmitsNothing) {
    Create(8, 0);
    EXPECT_EQ(StoreIndexedInputComponent(translator, &stream, 2, 1), kStatusOk);
    EXPECT_EQ(stream.Count(), 0u);
}

TEST_F(FragmentPrologue, RowMaskSetUpPerHalf) {
    // Per half: the row bits of the half register (sub-register 14) against
    // payload register F into the half's predicate staging register, then
    // the row mask set to 1 under it. Without the row-mask flag, or outside
    // client mode 2, nothing else follows.
    const char* golden =
        "k0 op25 w8 g0 all dst=r60 src=r2+14,r15\n"
        "k16 op301 w8 g0 dst=r20 src=#0x00000001;r60\n"
        "k0 op25 w8 g2 all dst=r61 src=r3+14,r15\n"
        "k16 op301 w8 g2 dst=r22 src=#0x00000001;r61\n";
    Create(8, 2);
    for (const auto& [flag, mode] : {std::pair{false, 2}, std::pair{true, 1}}) {
        ClearStream(stream);
        optimizer.clientMode = mode;
        ASSERT_EQ(EmitRowMaskSetup(translator, &stream, flag), kStatusOk);
        EXPECT_EQ(DumpIRList(stream), golden);
    }
}

TEST_F(FragmentPrologue, RowMaskFlagMergesThePayloadBitInClientMode2) {
    // One-row layout: both halves read row 0.
    layout.names.fragment.halfRow[1] = 0;
    Create(16, 2);
    optimizer.clientMode = 2;
    ASSERT_EQ(EmitRowMaskSetup(translator, &stream, true), kStatusOk);
    // Then W0 = payload field of A, W1 = 1, W0 = W1 << W0 and the row mask
    // ANDed with W0; the work pairs are the half's own. At 16 channels the
    // row mask and the work values span two registers each (the allocator
    // keeps both live); the payload registers and the flag are single.
    EXPECT_EQ(DumpIRList(stream),
              "k0 op25 w16 g0 all dst=r60 src=r2+14,r15\n"
              "k16 op301 w16 g0 dst=r20<2> src=#0x00000001;r60\n"
              "k28 op798 w16 g0 dst=r30<2> src=r10,r1\n"
              "k16 op301 w16 g0 dst=r34<2> src=#0x00000001\n"
              "k16 op338 w16 g0 dst=r30<2> src=r34<2>,r30<2>\n"
              "k16 op334 w16 g0 dst=r20<2> src=r30<2>,r20<2>\n"
              "k0 op25 w16 g2 all dst=r61 src=r2+14,r15\n"
              "k16 op301 w16 g2 dst=r20<2> src=#0x00000001;r61\n"
              "k28 op798 w16 g2 dst=r32<2> src=r10,r1\n"
              "k16 op301 w16 g2 dst=r36<2> src=#0x00000001\n"
              "k16 op338 w16 g2 dst=r32<2> src=r36<2>,r32<2>\n"
              "k16 op334 w16 g2 dst=r20<2> src=r32<2>,r20<2>\n");
}

TEST_F(FragmentPrologue, PositionInput) {
    struct Case {
        uint32_t width, halves, component;
        bool flip, centre;
        int32_t mode;
        const char* golden;
    };
    const Case cases[] = {
        // x: IR 729 from the half register; no flip for x.
        {8, 1, 0, true, false, 1,
         "k28 op729 w8 g0 all dst=r108 src=r2\n"},  // y per half: IR 730, the flip from element 0
                                                    // of payload register C
        // minus y, then the 0.5 offset.
        {8, 2, 1, true, true, 1,
         "k28 op730 w8 g0 all dst=r110 src=r2\n"
         "k28 op730 w8 g2 all dst=r111 src=r3\n"
         "k16 op341 w8 g0 dst=r110 src=r12:s,-r110\n"
         "k16 op341 w8 g2 dst=r111 src=r12:s,-r111\n"
         "k16 op341 w8 g0 dst=r110 src=r110,#0x3f000000\n"
         "k16 op341 w8 g2 dst=r111 src=r111,#0x3f000000\n"},
        // Origin as the key asks: only the 0.5 offset.
        {8, 1, 1, false, true, 1,
         "k28 op730 w8 g0 all dst=r110 src=r2\n"
         "k16 op341 w8 g0 dst=r110 src=r110,#0x3f000000\n"},  // z: the source depth pair.
        {16, 1, 2, false, false, 1, "k0 op18 w16 g0 dst=r124<2> src=r40<2>\n"},
        // w: the source w; in client mode 2 through the computed-w registers.
        {8, 1, 3, false, false, 1, "k0 op18 w8 g0 dst=r114 src=r44\n"},
        {16, 1, 3, false, false, 2,
         "k16 op311 w16 g0 dst=r48<2> src=r44<2>\n"
         "k0 op18 w16 g0 dst=r128<2> src=r48<2>\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.component);
        ReleaseFragmentProgramTranslator(&translator);
        ClearStream(stream);
        Create(k.width, k.halves);
        optimizer.clientMode = k.mode;
        EXPECT_EQ(
            InContext([&] { return SetUpPositionInput(T9(), 1, k.component, k.flip, k.centre); }),
            kStatusOk);
        EXPECT_EQ(DumpIRList(stream), k.golden);
    }
    // Without payload register C, y cannot be flipped and nothing is
    // emitted for it; x never flips.
    layout.names.fragment.extraPayloadRegisters[2] = kTranslatorUnassigned;
    ReleaseFragmentProgramTranslator(&translator);
    ClearStream(stream);
    Create(8, 1);
    EXPECT_EQ(InContext([&] { return SetUpPositionInput(T9(), 1, 1, true, true); }), kStatusFailed);
    EXPECT_EQ(DumpIRList(stream), "");
    EXPECT_EQ(InContext([&] { return SetUpPositionInput(T9(), 1, 0, true, true); }), kStatusOk);
}

TEST_F(FragmentPrologue, DiscardMaskSetUp) {
    // Mask = half register; the work pair cleared unmasked; the channel bits
    // of the half register's element 14 into a fresh register, then into
    // the work pair.
    Create(16, 2);
    EXPECT_EQ(InContext([&] { return EmitDiscardMaskSetup(translator); }), kStatusOk);
    EXPECT_EQ(DumpIRList(stream),
              "k0 op18 w16 g0 dst=r24<2> src=r2<2>\n"
              "k0 op18 w16 g2 dst=r25<2> src=r3<2>\n"
              "k16 op300 w16 g0 all dst=r56<2> src=#0x00000000\n"
              "k16 op300 w16 g2 all dst=r58<2> src=#0x00000000\n"
              "k0 op24 w1 g0 all dst=r200 src=r2+14:s\n"
              "k0 op24 w1 g2 all dst=r200 src=r3+14:s\n"
              "k0 op20 w16 g0 dst=r56<2> src=;r200\n"
              "k0 op20 w16 g2 dst=r58<2> src=;r200\n");
}

TEST_F(FragmentPrologue, PayloadFieldInputs) {
    Create(8, 2);
    EXPECT_EQ(InContext([&] { return SetUpInputUsage28(T9(), 2, 0); }), kStatusOk);
    // IR 798 per half from payload register A and the payload header.
    EXPECT_EQ(DumpIRList(stream),
              "k28 op798 w8 g0 dst=r116 src=r10,r1\n"
              "k28 op798 w8 g2 dst=r117 src=r10,r1\n");
    ClearStream(stream);
    // y: then << 2, A's element 3 shifted by it, & 15, to float, x 1/16.
    EXPECT_EQ(InContext([&] { return SetUpInputUsage29(T9(), 2, 1); }), kStatusOk);
    EXPECT_EQ(DumpIRList(stream),
              "k28 op798 w8 g0 dst=r118 src=r10,r1\n"
              "k28 op798 w8 g2 dst=r119 src=r10,r1\n"
              "k16 op338 w8 g0 dst=r118 src=r118,#0x00000002\n"
              "k16 op338 w8 g2 dst=r119 src=r119,#0x00000002\n"
              "k16 op339 w8 g0 dst=r118 src=r10+3:s,r118\n"
              "k16 op339 w8 g2 dst=r119 src=r10+3:s,r119\n"
              "k16 op334 w8 g0 dst=r118 src=r118,#0x0000000f\n"
              "k16 op334 w8 g2 dst=r119 src=r119,#0x0000000f\n"
              "k16 op258 w8 g0 dst=r118 src=r118\n"
              "k16 op258 w8 g2 dst=r119 src=r119\n"
              "k16 op342 w8 g0 dst=r118 src=r118,#0x3d800000\n"
              "k16 op342 w8 g2 dst=r119 src=r119,#0x3d800000\n");
}

TEST_F(FragmentPrologue, DeclaredOutputsStartAsZeroZeroZeroOne) {
    // Outside client mode 2 every declared output.
    optimizer.clientMode = 0;
    ILRegisterFileSet* set = program->GetRegisterFileSet();
    ASSERT_EQ(CreateOutputTable(8, &set->outputTable), kStatusOk);
    program->DeclareOutput(2, 0, 0, 0xF);
    set->outputTable->Finalize();
    Create(8, 1);
    EXPECT_EQ(translator->InitialiseOutputs(&stream), kStatusOk);
    EXPECT_EQ(DumpIRList(stream),
              "k16 op306 w8 g0 dst=r146 src=#0x00000000\n"
              "k16 op306 w8 g0 dst=r148 src=#0x00000000\n"
              "k16 op306 w8 g0 dst=r150 src=#0x00000000\n"
              "k16 op306 w8 g0 dst=r152 src=#0x3f800000\n");
}

TEST_F(FragmentPrologue, CallRegisterReceivesItsOwnAddress) {
    Create(8, 1);
    EXPECT_EQ(T9()->EmitCallRegisterSetup(&stream), kStatusOk);
    EXPECT_EQ(stream.Count(), 0u);
    layout.names.firstCallRegister = 90;
    layout.names.callRegisterCount = 2;
    EXPECT_EQ(T9()->EmitCallRegisterSetup(&stream), kStatusOk);
    EXPECT_EQ(DumpIRList(stream), "k4 op66 w8 g0 src=r90,#0x0000005a\n");
}

// The whole prologue: position x and y of input 0, the usage-29 field of
// input 2 x, the discard mask asked for by the key, the call register.
struct WholePrologue : FragmentPrologue {
    void Declare() {
        optimizer.clientMode = 0;
        ILRegisterFileSet* set = program->GetRegisterFileSet();
        if (set->inputTable == nullptr) {
            ASSERT_EQ(CreateInputTable(8, &set->inputTable), kStatusOk);
        }
        ILInputTable* t = set->inputTable;
        t->Add(0);
        t->SetComponentMask(0, 0x3);
        t->SetComponentUsage(0, 0, 1);
        t->SetComponentUsage(0, 1, 1);
        t->Add(2);
        t->SetComponentMask(2, 0x1);
        t->SetComponentUsage(2, 0, 29);
        t->Finalize();
        key.unitMaskA = 1;
        layout.names.firstCallRegister = 90;
        layout.names.callRegisterCount = 1;
    }
};

TEST_F(WholePrologue, InputsMasksAndCallRegisterInOrder) {
    Declare();
    Create(8, 1);
    ASSERT_EQ(translator->EmitFragmentPrologue(&stream, kStatusOk), kStatusOk);
    // The origin as the key has it and no pixel centres: x and y as read.
    EXPECT_EQ(DumpIRList(stream),
              "k28 op729 w8 g0 all dst=r100 src=r2\n"
              "k28 op730 w8 g0 all dst=r102 src=r2\n"
              "k28 op798 w8 g0 dst=r116 src=r10,r1\n"
              "k16 op338 w8 g0 dst=r116 src=r116,#0x00000002\n"
              "k16 op339 w8 g0 dst=r116 src=r10+2:s,r116\n"
              "k16 op334 w8 g0 dst=r116 src=r116,#0x0000000f\n"
              "k16 op258 w8 g0 dst=r116 src=r116\n"
              "k16 op342 w8 g0 dst=r116 src=r116,#0x3d800000\n"
              "k0 op18 w8 g0 dst=r24 src=r2\n"
              "k16 op300 w8 g0 all dst=r56 src=#0x00000000\n"
              "k0 op24 w1 g0 all dst=r200 src=r2+14:s\n"
              "k0 op20 w8 g0 dst=r56 src=;r200\n"
              "k4 op66 w8 g0 src=r90,#0x0000005a\n");
}

// Relatively indexed temporaries, or indexed outputs of the ordinary
// layout (layout word 0), set the channels' byte offsets up after the call
// register.
TEST_F(WholePrologue, ChannelOffsetsForRelativelyIndexedRegisters) {
    struct Case {
        bool temporaries, outputs;
        uint32_t layoutWord;
        bool offsets;
    };
    const Case cases[] = {
        {false, false, 0, false}, {true, false, 0, true},  {true, false, 2, true},
        {false, true, 0, true},   {false, true, 2, false},
    };
    const std::string call = "k4 op66 w8 g0 src=r90,#0x0000005a\n";
    const std::string offsets =
        "k0 op26 w8 g0 all dst=r70\n"
        "k16 op358 w8 g0 all dst=r71,r70,r0.none src=r70,#0x00000004\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.temporaries << " " << c.outputs << " "
                                        << c.layoutWord);
        ClearStream(stream);
        ReleaseFragmentProgramTranslator(&translator);
        Declare();
        ILRegisterFileSet* set = program->GetRegisterFileSet();
        if (set->outputTable == nullptr) {
            ASSERT_EQ(CreateOutputTable(8, &set->outputTable), kStatusOk);
        }
        set->indexedTempArrays->indexable = c.temporaries ? 1 : 0;
        set->outputTable->indexable = c.outputs ? 1 : 0;
        layout.furtherWords[0] = c.layoutWord;
        layout.names.simd.channelOffsets[0] = 70;
        layout.names.simd.channelOffsetScratch = 71;
        Create(8, 1);
        ASSERT_EQ(translator->EmitFragmentPrologue(&stream, kStatusOk), kStatusOk);
        const std::string dump = DumpIRList(stream);
        const std::string tail = call + (c.offsets ? offsets : "");
        ASSERT_GE(dump.size(), tail.size()) << dump;
        EXPECT_EQ(dump.substr(dump.size() - tail.size()), tail) << dump;
    }
}

TEST_F(WholePrologue, TheFirstFailureIsReturned) {
    Declare();
    Create(8, 1);
    IRArena empty;
    IRInstructionStream failing(&empty);
    const CompilerStatus status = translator->EmitFragmentPrologue(&failing, kStatusOk);
    EXPECT_FALSE(StatusSucceeded(status));
    EXPECT_NE(status & kStatusOutOfMemory, 0u);
    EXPECT_EQ(failing.Count(), 0u);
}

// A fragment program whose stage properties steer the prologue.
struct StagePrologue : WholePrologue {
    StagePrologue() {
        BackEndProgram::Release(&program);
        BackEndFragmentProgram* fragment = nullptr;
        EXPECT_EQ(CreateBackEndFragmentProgram(&optimizer, 2, &fragment), kStatusOk);
        program = fragment;
        stage = fragment->GetStageProperties();
    }
    FragmentStageProperties* stage = nullptr;
};

TEST_F(StagePrologue, RowMaskSetUpByFamily) {
    struct Case {
        uint32_t family;
        int32_t mode;
        bool flag;
        const char* golden;
    };
    // Family 9 always sets the row mask and merges the payload bit with the
    // flag in client mode 2; families 10 and later only merge, reading the
    // bit from the half register after family 10.
    const Case cases[] = {
        {9, 2, false,
         "k0 op25 w8 g0 all dst=r60 src=r2+14,r15\n"
         "k16 op301 w8 g0 dst=r20 src=#0x00000001;r60\n"},
        {9, 2, true,
         "k0 op25 w8 g0 all dst=r60 src=r2+14,r15\n"
         "k16 op301 w8 g0 dst=r20 src=#0x00000001;r60\n"
         "k28 op798 w8 g0 dst=r30 src=r10,r1\n"
         "k16 op301 w8 g0 dst=r34 src=#0x00000001\n"
         "k16 op338 w8 g0 dst=r30 src=r34,r30\n"
         "k16 op334 w8 g0 dst=r20 src=r30,r20\n"},
        {10, 2, false, ""},
        {10, 1, true, ""},
        {10, 2, true,
         "k28 op798 w8 g0 dst=r30 src=r10,r1\n"
         "k16 op301 w8 g0 dst=r34 src=#0x00000001\n"
         "k16 op338 w8 g0 dst=r30 src=r34,r30\n"
         "k16 op334 w8 g0 dst=r20 src=r30,r20\n"},
        {11, 2, true,
         "k28 op806 w8 g0 dst=r30 src=r2\n"
         "k16 op301 w8 g0 dst=r34 src=#0x00000001\n"
         "k16 op338 w8 g0 dst=r30 src=r34,r30\n"
         "k16 op334 w8 g0 dst=r20 src=r30,r20\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.family << " " << c.mode << " " << c.flag);
        ReleaseFragmentProgramTranslator(&translator);
        ClearStream(stream);
        optimizer.clientMode = c.mode;
        stage->usesOpcode466 = c.flag ? 1 : 0;
        Create(8, 1, c.family);
        EXPECT_EQ(translator->EmitFragmentHalfSetup(&stream), kStatusOk);
        EXPECT_EQ(DumpIRList(stream), c.golden);
    }
}

TEST_F(StagePrologue, RowMaskSetUpFollowsTheInputs) {
    Declare();
    stage->payloadMode = 1;
    Create(8, 1);
    ASSERT_EQ(translator->EmitFragmentPrologue(&stream, kStatusOk), kStatusOk);
    const std::string ir = DumpIRList(stream);
    const size_t lastInput = ir.find("k16 op342");
    const size_t rowMask = ir.find(
        "k0 op25 w8 g0 all dst=r60 src=r2+14,r15\n"
        "k16 op301 w8 g0 dst=r20 src=#0x00000001;r60\n");
    const size_t discardMask = ir.find("k0 op18 w8 g0 dst=r24 src=r2\n");
    ASSERT_NE(rowMask, std::string::npos) << ir;
    EXPECT_LT(lastInput, rowMask);
    EXPECT_LT(rowMask, discardMask);
}

TEST_F(StagePrologue, ClientMode1SetUpsRunOnlyAsAsked) {
    // The centroid set-up of selector A is not one family 9 answers: the
    // prologue stops before the inputs and reports it. Without a selector,
    // in another client mode or without the option nothing changes.
    struct Case {
        int32_t mode;
        bool option, selectorA, selectorB;
        bool fails;
    };
    const Case cases[] = {
        {1, true, true, false, true},  {1, true, false, true, true}, {1, true, false, false, false},
        {1, false, true, true, false}, {0, true, true, true, false},
    };
    Declare();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << c.option << c.selectorA << c.selectorB);
        ReleaseFragmentProgramTranslator(&translator);
        ClearStream(stream);
        Create(8, 1);
        optimizer.clientMode = c.mode;
        translator->SetOption(TranslatorOption::kCentroidBarycentricLoop, c.option);
        stage->byte128 = c.selectorA ? 1 : 0;
        stage->byte129 = c.selectorB ? 1 : 0;
        const CompilerStatus status = translator->EmitFragmentPrologue(&stream, kStatusOk);
        if (c.fails) {
            EXPECT_EQ(status, kStatusFailed);
            EXPECT_EQ(DumpIRList(stream).find("op729"), std::string::npos);
        } else {
            EXPECT_EQ(status, kStatusOk);
            EXPECT_NE(DumpIRList(stream).find("k28 op729 w8 g0 all dst=r100 src=r2\n"),
                      std::string::npos);
        }
    }
}

TEST_F(FragmentPrologue, FailuresAreReported) {
    optimizer.clientMode = 0;
    ASSERT_EQ(CreateOutputTable(8, &program->GetRegisterFileSet()->outputTable), kStatusOk);
    program->DeclareOutput(0, 0, 0, 0xF);
    program->GetRegisterFileSet()->outputTable->Finalize();
    Create(8, 2);
    IRArena empty;
    IRInstructionStream failing(&empty);
    EXPECT_FALSE(StatusSucceeded(StoreIndexedInputComponent(translator, &failing, 0, 0)));
    EXPECT_FALSE(StatusSucceeded(EmitRowMaskSetup(translator, &failing, true)));
    EXPECT_EQ(failing.Count(), 0u);
    // The context steps report the failure in the context status.
    for (uint32_t c = 0; c < 4; ++c) {
        SimdEmitContext context;
        context.Begin(&layout, translator->simd, &failing, nullptr);
        EXPECT_FALSE(StatusSucceeded(SetUpPositionInput(T9(), 1, c, true, true))) << c;
        context.End();
    }
    using Step = CompilerStatus (*)(FragmentProgramTranslator9*, IRInstructionStream*);
    const Step steps[] = {
        [](FragmentProgramTranslator9* t, IRInstructionStream*) { return EmitDiscardMaskSetup(t); },
        [](FragmentProgramTranslator9* t, IRInstructionStream*) {
            return SetUpInputUsage28(t, 0, 0);
        },
        [](FragmentProgramTranslator9* t, IRInstructionStream*) {
            return SetUpInputUsage29(t, 0, 1);
        },
        [](FragmentProgramTranslator9* t, IRInstructionStream* s) {
            return t->InitialiseOutputs(s);
        },
    };
    for (Step step : steps) {
        SimdEmitContext context;
        context.Begin(&layout, translator->simd, &failing, nullptr);
        EXPECT_FALSE(StatusSucceeded(step(T9(), &failing)));
        context.End();
    }
    layout.names.firstCallRegister = 90;
    layout.names.callRegisterCount = 1;
    EXPECT_FALSE(StatusSucceeded(T9()->EmitCallRegisterSetup(&failing)));
    // Without an open context nothing is emitted.
    EXPECT_EQ(SetUpPositionInput(T9(), 1, 0, false, false), kStatusFailed);
    EXPECT_EQ(EmitDiscardMaskSetup(translator), kStatusFailed);
}

// The barycentric registers of modes 3-8: mode m, row w, index i at
// 160 + (m - 3) x 8 + w x 4 + i.
struct InterpolatorSetUp : StagePrologue {
    InterpolatorSetUp() {
        auto& f = layout.names.fragment;
        for (uint32_t i = 0; i < 48; ++i) f.barycentricRegisters[i] = 160 + i;
        f.scratchBlockRegister = 19;
        optimizer.clientMode = 1;
    }
};

TEST_F(InterpolatorSetUp, PixelInterpolatorQueryPerHalf) {
    struct Case {
        uint32_t width, halves, selector;
        const char* golden;
    };
    // Per half: the flag from the half register and word 0 of payload
    // register D; the query (639 centroid, 638 sample) from word 2 of D into
    // the mode-4 (6) pair where the flag is clear; the pair split into fresh
    // registers; the flag again from word 1 of D; the mode-3 (5) pair kept
    // where it is clear, per 8-channel group; the registers joined back.
    const Case cases[] = {
        {8, 1, 0,
         "k28 op736 w8 g0 all dst=r60 src=r2,r13\n"
         "k0 op639 w8 g0 all dst=r168<2> src=r13+2;r60\n"
         "k2 op49 w8 g0 all dst=r200,r201 src=r168<2>\n"
         "k28 op736 w8 g0 all dst=r60 src=r2,r13+1\n"
         "k16 op300 w8 g0 all dst=r200 src=r160;r60\n"
         "k16 op300 w8 g0 all dst=r201 src=r161;r60\n"
         "k1 op47 w8 g0 all dst=r168<2> src=r200,r201\n"},
        {16, 2, 1,
         "k28 op736 w16 g0 all dst=r60 src=r2,r13\n"
         "k0 op638 w16 g0 all dst=r184<4> src=r13+2;r60\n"
         "k2 op49 w16 g0 all dst=r200,r201,r202,r203 src=r184<4>\n"
         "k28 op736 w8 g0 all dst=r60 src=r2,r13+1\n"
         "k16 op300 w8 g0 all dst=r200 src=r176;r60\n"
         "k16 op300 w8 g0 all dst=r201 src=r177;r60\n"
         "k16 op300 w8 g1 all f=0x08 dst=r202 src=r178;r60\n"
         "k16 op300 w8 g1 all f=0x08 dst=r203 src=r179;r60\n"
         "k1 op47 w16 g0 all dst=r184<4> src=r200,r201,r202,r203\n"
         "k28 op736 w16 g2 all dst=r60 src=r3,r13\n"
         "k0 op638 w16 g2 all dst=r188<4> src=r13+2;r60\n"
         "k2 op49 w16 g0 all dst=r204,r205,r206,r207 src=r188<4>\n"
         "k28 op736 w8 g2 all dst=r60 src=r3,r13+1\n"
         "k16 op300 w8 g2 all dst=r204 src=r180;r60\n"
         "k16 op300 w8 g2 all dst=r205 src=r181;r60\n"
         "k16 op300 w8 g1 all f=0x08 dst=r206 src=r182;r60\n"
         "k16 op300 w8 g1 all f=0x08 dst=r207 src=r183;r60\n"
         "k1 op47 w16 g2 all dst=r188<4> src=r204,r205,r206,r207\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        ReleaseFragmentProgramTranslator(&translator);
        ClearStream(stream);
        layout.registersAfterPayload = 0;
        Create(c.width, c.halves);
        ASSERT_EQ(translator->EmitPrologueStepA(&stream, c.selector), kStatusOk);
        EXPECT_EQ(DumpIRList(stream), c.golden);
        // The query and the kept pairs read the predicate where it is clear.
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next) {
            const uint32_t op = n->instruction->opcode;
            EXPECT_EQ(n->instruction->GetIndirectAddressComponent(),
                      op == 638 || op == 639 || op == 300 ? 1 : 0)
                << op;
        }
    }
}

TEST_F(InterpolatorSetUp, CentroidLoopOverTheLitChannels) {
    // Inside the block on payload register G (r16) and the block on a row
    // mask (r20) neither full nor empty: the lit channels four bits a step,
    // then per step the channel picked from the scratch block (r19), one
    // query where it matches, until none is left; the mode-4 pair is split
    // and joined around each query.
    Create(8, 1, 10);
    EXPECT_EQ(translator->EmitPrologueStepB(&stream, 0), kStatusOk);
    EXPECT_EQ(DumpIRList(stream),
              "k0 op23 w8 g0 dst=r203 src=r16\n"
              "k3 op51 w8 g0 src=#0x00000002,#0x00000001;r203\n"
              "k17 op325 w8 g0 dst=r200 src=r20,#0x0000ffff\n"
              "k17 op325 w8 g0 dst=r201 src=r20,#0x00000000\n"
              "k16 op334 w8 g0 dst=r206 src=r200,r201\n"
              "k0 op22 w8 g0 dst=r203 src=r206\n"
              "k3 op51 w8 g0 src=#0x00000004,#0x00000003;r203\n"
              "k16 op613 w8 g0 dst=r209 src=r20\n"
              "k16 op338 w8 g0 dst=r209 src=r209,#0x00000004\n"
              "k3 op54 w8 g0\n"
              "k32 op0 w0 g0 src=#0x00000005\n"
              "k1 op47 w8 g0 all dst=r168<2> src=r168,r169\n"
              "k0 op70 w8 g0 all dst=r19\n"
              "k0 op71 w8 g0 all dst=r202 src=r209,r19\n"
              "k17 op325 w8 g0 dst=r212 src=r202,r209\n"
              "k0 op639 w8 g0 dst=r168<2> src=r202;r212\n"
              "k2 op49 w8 g0 all dst=r168,r169 src=r168<2>\n"
              "k3 op59 w8 g0 src=#0x00000007,#0x00000007;r212\n"
              "k32 op0 w0 g0 src=#0x00000008\n"
              "k3 op55 w8 g0 src=#0x00000005\n"
              "k32 op0 w0 g0 src=#0x00000007\n"
              "k32 op0 w0 g0 src=#0x00000004\n"
              "k32 op0 w0 g0 src=#0x00000003\n"
              "k3 op53 w8 g0 src=#0x00000002\n"
              "k32 op0 w0 g0 src=#0x00000002\n"
              "k32 op0 w0 g0 src=#0x00000001\n"
              "k3 op53 w8 g0 src=#0x00000009\n"
              "k32 op0 w0 g0 src=#0x00000009\n"
              "k1 op47 w8 g0 all dst=r168<2> src=r168,r169\n");
    // The compares: 5 for the mask against full and empty, 2 for the step.
    std::vector<uint32_t> conditions;
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
        if (n->instruction->opcode == 325)
            conditions.push_back(static_cast<Kind17Instruction*>(n->instruction)->GetCondition());
    EXPECT_EQ(conditions, (std::vector<uint32_t>{5, 5, 2}));
}

TEST_F(InterpolatorSetUp, CentroidLoopShapes) {
    // Sixteen channels, two registers per component: the sample query of
    // selector 1 works on the four mode-6 registers of the row.
    Create(16, 1, 10);
    ASSERT_EQ(translator->EmitPrologueStepB(&stream, 1), kStatusOk);
    const std::string ir = DumpIRList(stream);
    EXPECT_NE(ir.find("k1 op47 w16 g0 all dst=r184<4> src=r184,r185,r186,r187\n"),
              std::string::npos)
        << ir;
    EXPECT_NE(ir.find("k0 op638 w16 g0 dst=r184<4> src="), std::string::npos) << ir;
    // More than two registers per component: 4 and no IR.
    ReleaseFragmentProgramTranslator(&translator);
    ClearStream(stream);
    Create(16, 1, 10);
    layout.names.registersPerComponent = 3;
    EXPECT_EQ(translator->EmitPrologueStepB(&stream, 0), 4u);
    EXPECT_EQ(stream.Count(), 0u);
}

TEST_F(InterpolatorSetUp, PrologueRunsTheSetUpsTheProgramAsks) {
    // Client mode 1: the query set-up with its option and the gate, the
    // centroid loop with its option (answered from family 10 on), each for
    // the selectors the program sets, before the inputs.
    struct Case {
        uint32_t family;
        bool query, gate, loop;
        const char* first;
        bool fails;
    };
    const Case cases[] = {
        {9, true, true, false, "k28 op736 w8 g0 all dst=r60 src=r2,r13\nk0 op639", false},
        {9, true, false, false, "k28 op729", false},
        {9, false, true, true, "", true},
        {10, false, false, true, "k0 op23 w8 g0 dst=r", false},
        {10, true, true, true, "k28 op736 w8 g0 all dst=r60 src=r2,r13\nk0 op639", false},
    };
    Declare();
    optimizer.clientMode = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.family << c.query << c.gate << c.loop);
        ReleaseFragmentProgramTranslator(&translator);
        ClearStream(stream);
        Create(8, 1, c.family);
        translator->SetOption(TranslatorOption::kProloguePixelInterpolatorSetup, c.query);
        translator->SetOption(TranslatorOption::kCentroidBarycentricLoop, c.loop);
        stage->byte127 = c.gate ? 1 : 0;
        stage->byte128 = 1;
        const CompilerStatus status = translator->EmitFragmentPrologue(&stream, kStatusOk);
        const std::string ir = DumpIRList(stream);
        if (c.fails) {
            EXPECT_EQ(status, kStatusFailed);
            continue;
        }
        EXPECT_EQ(status, kStatusOk);
        EXPECT_EQ(ir.find(c.first), 0u) << ir;
        EXPECT_NE(ir.find("k28 op729 w8 g0 all dst=r100 src=r2\n"), std::string::npos) << ir;
    }
}

TEST_F(InterpolatorSetUp, FailuresAreReported) {
    Create(16, 2, 10);
    IRArena empty;
    IRInstructionStream failing(&empty);
    for (uint32_t selector = 0; selector < 2; ++selector) {
        EXPECT_FALSE(StatusSucceeded(translator->EmitPrologueStepA(&failing, selector)));
        EXPECT_FALSE(StatusSucceeded(translator->EmitPrologueStepB(&failing, selector)));
    }
    EXPECT_EQ(failing.Count(), 0u);
}

// The late prologue steps after the call register: a declared temporary
// defined, the preload of the resource used most (more than three uses, the
// lowest index on a tie) and the copies of the payload registers that hold
// inputs. Inputs 0 and 1 share payload register 4, input 3 is in register 7,
// input 5 is not in the payload.
struct LatePrologue : StagePrologue {
    LatePrologue() {
        Declare();
        auto& f = layout.names.fragment;
        f.preloadRegister = 95;
        layout.names.simd.temporaryBase = 170;
        layout.temporaryCount = 2;
        program->DeclareTemporary(1);
        stage->countsResourceUse = 1;
        stage->resourceUseCount[9] = 4;
        stage->resourceUseCount[2] = 4;
        program->GetRegisterFileSet()->copyPayloadRegisters = 1;
        for (const auto& [input, reg] :
             {std::pair{0u, 4u}, std::pair{1u, 4u}, std::pair{3u, 7u}, std::pair{5u, 250u}}) {
            layout.inputLocations[input] = reg;
            layout.inputValid.SetBit(input);
        }
    }
    void CreateWithPreload(bool preload) {
        Create(8, 1);
        translator->SetOption(TranslatorOption::kSampleShortcutUnitCheck, preload);
    }
};

TEST_F(LatePrologue, TemporariesPreloadAndPayloadCopies) {
    CreateWithPreload(true);
    ASSERT_EQ(translator->EmitFragmentPrologue(&stream, kStatusOk), kStatusOk);
    const std::string dump = DumpIRList(stream);
    const size_t at = dump.find("k31 op1034");
    ASSERT_NE(at, std::string::npos) << dump;
    // After the outputs: temporary 1 defined, the call register, the
    // preload (a size query, no header), then per payload register that
    // holds inputs four fresh registers (the discard mask set-up took 200):
    // the float copy (its destination strict), the signed and unsigned
    // copies and the float copy moved once more, the last three typed.
    EXPECT_EQ(dump.substr(at),
              "k31 op1034 w0 g0 dst=r174\n"
              "k31 op1034 w0 g0 dst=r175\n"
              "k31 op1034 w0 g0 dst=r176\n"
              "k31 op1034 w0 g0 dst=r177\n"
              "k4 op66 w8 g0 src=r90,#0x0000005a\n"
              "k18 op423 w8 g0 all dst=r95,r0.none\n"
              "k16 op253 w8 g0 all dst=r95 src=r95\n"
              "k16 op311 w8 g0 all dst=r95 src=r95\n"
              "k0 op43 w8 g0 all dst=#0x000000c9 src=r4\n"
              "k0 op41 w8 g0 all dst=r202:p1 src=r4\n"
              "k0 op42 w8 g0 all dst=r203:p1 src=r4\n"
              "k16 op306 w8 g0 all dst=r204:p1 src=r201\n"
              "k0 op43 w8 g0 all dst=#0x000000cd src=r7\n"
              "k0 op41 w8 g0 all dst=r206:p1 src=r7\n"
              "k0 op42 w8 g0 all dst=r207:p1 src=r7\n"
              "k16 op306 w8 g0 all dst=r208:p1 src=r205\n");
    const IRInstruction* query = nullptr;
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
        if (n->instruction->opcode == 423) query = n->instruction;
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(const_cast<IRInstruction*>(query)->GetSurfaceIndex(), 2u);
    // The copies are the input variants 1-3 (moved float, signed,
    // unsigned) of both inputs sharing a register; an input outside the
    // payload keeps its location.
    struct Expect {
        uint32_t input, variant, reg;
    };
    for (const Expect& e : {Expect{0, 1, 204}, Expect{0, 2, 202}, Expect{0, 3, 203},
                            Expect{1, 1, 204}, Expect{1, 3, 203}, Expect{3, 1, 208},
                            Expect{3, 2, 206}, Expect{5, 1, 250}, Expect{0, 0, 4}})
        EXPECT_EQ(layout.GetInputLocation(e.input, true, e.variant), e.reg)
            << e.input << " " << e.variant;
    // The table is made once: a second walk has nothing to do.
    ClearStream(stream);
    EXPECT_EQ(T9()->EmitPayloadCopies(&stream), kStatusOk);
    EXPECT_EQ(stream.Count(), 0u);
}

TEST_F(LatePrologue, PreloadOnlyWithTheOptionAndAResourceUsedMoreThanThrice) {
    struct Case {
        bool option;
        uint32_t uses;
        bool preload;
    };
    for (const Case& c : {Case{true, 4, true}, Case{false, 4, false}, Case{true, 3, false}}) {
        SCOPED_TRACE(testing::Message() << c.option << " " << c.uses);
        ReleaseFragmentProgramTranslator(&translator);
        ClearStream(stream);
        stage->resourceUseCount[2] = stage->resourceUseCount[9] = c.uses;
        program->GetRegisterFileSet()->copyPayloadRegisters = 0;
        CreateWithPreload(c.option);
        ASSERT_EQ(translator->EmitFragmentPrologue(&stream, kStatusOk), kStatusOk);
        EXPECT_EQ(DumpIRList(stream).find("op423") != std::string::npos, c.preload);
        EXPECT_EQ(DumpIRList(stream).find("op43 "), std::string::npos);
    }
}

TEST_F(LatePrologue, FailuresAreReportedAndNothingIsRecorded) {
    CreateWithPreload(true);
    IRArena empty;
    IRInstructionStream failing(&empty);
    EXPECT_EQ(T9()->EmitResourcePreload(&failing, 2) & 5u, kStatusOutOfMemory);
    EXPECT_EQ(T9()->EmitPayloadCopies(&failing) & 5u, kStatusOutOfMemory);
    EXPECT_EQ(failing.Count(), 0u);
    EXPECT_EQ(layout.GetInputLocation(0, true, 1), 4u);
    // The whole prologue stops at the first failure and reports it.
    IRInstructionStream again(&empty);
    EXPECT_EQ(translator->EmitFragmentPrologue(&again, kStatusOk) & 5u, kStatusOutOfMemory);
}

}  // namespace
