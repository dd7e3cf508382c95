// The directly built steps of the family-9 fragment prologue: the store of a
// relatively addressed input component and the row-mask set-up, per half.
#include "compiler/translate/program/fragment_prologue.h"

#include <gtest/gtest.h>

#include <string>

#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/ir_arena.h"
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
    // ANDed with W0; the work pairs are the half's own.
    EXPECT_EQ(DumpIRList(stream),
              "k0 op25 w16 g0 all dst=r60 src=r2+14,r15\n"
              "k16 op301 w16 g0 dst=r20 src=#0x00000001;r60\n"
              "k28 op798 w16 g0 dst=r30 src=r10,r1\n"
              "k16 op301 w16 g0 dst=r34 src=#0x00000001\n"
              "k16 op338 w16 g0 dst=r30 src=r34,r30\n"
              "k16 op334 w16 g0 dst=r20 src=r30,r20\n"
              "k0 op25 w16 g2 all dst=r61 src=r2+14,r15\n"
              "k16 op301 w16 g2 dst=r20 src=#0x00000001;r61\n"
              "k28 op798 w16 g2 dst=r32 src=r10,r1\n"
              "k16 op301 w16 g2 dst=r36 src=#0x00000001\n"
              "k16 op338 w16 g2 dst=r32 src=r36,r32\n"
              "k16 op334 w16 g2 dst=r20 src=r32,r20\n");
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
    stage->word820 = 1;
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

}  // namespace
