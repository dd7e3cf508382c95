// The compute translator: factory, labels and their bound, pointers,
// interleaving, system values, the barrier with thread counts and fences,
// and the epilogue.
#include "compiler/translate/compute_program_translator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/ir_block.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_motion_estimation.h"
#include "compiler/ir/ir_translator_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/native_code_emitter.h"
#include "compiler/native/surface_message_instruction.h"
#include "compiler/native/thread_control_instructions.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/translator_support.h"
#include "tests/compiler/native/native_test_support.h"
#include "tests/support/ir_dump.h"

namespace {

// A family-9 native code emitter on the given options and layout row, both
// kept by the emitter (null on failure).
NativeCodeEmitter* EmitterOnRow(OptionFlags* options, EmitterLayoutRow* row) {
    NativeCodeEmitter* native = nullptr;
    if (CreateNativeCodeEmitter(options, DefaultThreadPayload(9), &native, PlatformOfFamily(9)) !=
        kStatusOk)
        return nullptr;
    native->layoutRow = row;
    return native;
}

struct Compute : ::testing::Test {
    Compute() : layout(1, 2, 0, 0, 0), stream(&arena) {
        arena.Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount);
        layout.fixedRegisterCount = 600;
        auto& c = layout.names.compute;
        // As the compile driver lays them out, the argument and result
        // tables are the operand layer's source and destination staging;
        // temporaries 0 and 1 take registers 200 to 207.
        for (uint32_t i = 0; i < 144; ++i) {
            c.argumentTables[i] = layout.names.simd.sourceStaging[i] = 100 + i;
            c.resultTables[i] = layout.names.simd.destinationStaging[i] = 300 + i;
        }
        layout.names.simd.temporaryBase = 200;
        // Flag registers A and B are the instruction translator's flags 0
        // and 1 (entry 2 n + h).
        for (uint32_t e = 0; e < 4; ++e) layout.names.simd.flags[e] = 10 + e;
        c.pointerCount = 4;
        c.pointerHighBase = 20;
        c.pointerLowBase = 40;
        c.numWorkGroupsRegister = 5;
        c.widenedBarrierRegister = 6;
        for (uint32_t i = 0; i < 64; ++i) locations[i] = 500 + i;
        c.inputLocations = locations;
        c.inputCount = 8;
        layout.names.headerRegister = 1;
        layout.names.messageHeaderRegisters[0] = 2;
        EXPECT_EQ(CreateBackEndComputeProgram(nullptr, 2, &program), kStatusOk);
        EXPECT_EQ(ILCodeUnit::Create(ILCodeUnit::kSubroutine, 3, &unit), kStatusOk);
    }
    ~Compute() override {
        ReleaseComputeProgramTranslator(&translator);
        Clear();
        ILCodeUnit::Release(&unit);
        ReleaseBackEndComputeProgram(&program);
    }
    void Clear() {
        while (stream.Count() != 0) {
            IRInstruction* i = stream.Unlink(stream.Begin());
            ReleaseInstructionReference(&i);
        }
    }
    void Create(uint32_t width = 8, uint32_t halves = 1, uint32_t family = 9) {
        layout.names.registersPerComponent = width >= 16 ? 2 : 1;
        layout.names.halfCount = halves;
        ASSERT_EQ(CreateComputeProgramTranslator(nullptr, width, program, nullptr, &layout, emitter,
                                                 MakeCompilerPlatformRecord(family), &translator),
                  kStatusOk);
    }
    // Images 3, 4, ... in the program's image table.
    void DeclareImages(uint32_t count) {
        ILResourceTable* images = program->GetImageTable();
        ASSERT_NE(images, nullptr);
        for (uint32_t r = 0; r < count; ++r) images->Add(3 + r);
    }
    // A fresh program and no translator.
    void Restart() {
        Clear();
        ReleaseComputeProgramTranslator(&translator);
        ReleaseBackEndComputeProgram(&program);
        ASSERT_EQ(CreateBackEndComputeProgram(nullptr, 2, &program), kStatusOk);
    }
    ILInstruction* Add(uint32_t token) {
        ILInstruction* i = nullptr;
        EXPECT_EQ(unit->Instructions()->NewInstruction(&i), kStatusOk);
        i->SetToken(token);
        return i;
    }
    CompilerStatus Translate(uint32_t index) {
        return translator->TranslateInstruction(index, unit->Instructions(), &stream);
    }

    IRArena arena;
    RegisterLayout layout;
    IRInstructionStream stream;
    uint32_t locations[64];
    BackEndComputeProgram* program = nullptr;
    ILCodeUnit* unit = nullptr;
    ComputeProgramTranslator9* translator = nullptr;
    NativeCodeEmitter* emitter = nullptr;
};

TEST_F(Compute, FactoryAndLabels) {
    for (uint32_t family : {8u, 13u}) {
        ComputeProgramTranslator9* t = nullptr;
        EXPECT_EQ(CreateComputeProgramTranslator(nullptr, 8, program, nullptr, &layout, nullptr,
                                                 MakeCompilerPlatformRecord(family), &t),
                  kStatusFailed);
        EXPECT_EQ(t, nullptr);
    }
    Create();
    uint32_t a = 0, b = 0;
    EXPECT_EQ(translator->GetSubroutineLabel(9, &a), kStatusOk);
    EXPECT_EQ(translator->GetSubroutineLabel(9, &b), kStatusOk);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(translator->labels.nextLabel, 2u);
    translator->labels.nextLabel = 0x7FFF;
    EXPECT_EQ(translator->PushIfLabel(), kStatusFailed);
    EXPECT_TRUE(translator->IsIfStackEmpty());
    EXPECT_EQ(translator->labels.nextLabel, 0x8000u);
}

TEST_F(Compute, PointerCompareOrdersHighThenLowParts) {
    Create();
    ILInstruction* i = Add(367 | (3u << 9));
    i->SetSource(0, ILWithIndex(ILWithType(0, 26), 1));
    i->SetSource(1, ILWithIndex(ILWithType(0, 26), 2));
    i->SetDestination(0, ILWithWriteMask(ILWithType(0, kILRegTemporary), 0x1));
    ASSERT_EQ(Translate(0), kStatusOk);
    // Greater on the high parts into R2 (flag A), equal high parts into R1,
    // greater-or-equal on the low parts into R0; R0 = R0 & R1 | R2.
    EXPECT_EQ(DumpIRList(stream),
              "k17 op324 w8 g0 dst=r332;r10 src=r21,r22\n"
              "k17 op324 w8 g0 dst=r316;r12 src=r21,r22\n"
              "k17 op324 w8 g0 dst=r300;r12 src=r41,r42\n"
              "k16 op334 w8 g0 dst=r300 src=r300,r316\n"
              "k16 op336 w8 g0 dst=r300 src=r300,r332\n"
              "k0 op18 w8 g0 dst=r200 src=r300\n");
}

TEST_F(Compute, PointerOffsetKeepsTheHighPart) {
    Create(16, 2);
    ILInstruction* i = Add(366);
    i->SetDestination(0, ILWithIndex(ILWithType(kILDefaultDestination, 26), 0));
    i->SetSource(0, ILWithIndex(ILWithType(kILDefaultSource, 26), 1));
    i->SetSource(1, ILWithBit(ILWithType(kILDefaultSource, kILRegTemporary), kILSrcNegate, true));
    ASSERT_EQ(Translate(0), kStatusOk);
    EXPECT_EQ(DumpIRList(stream),
              "k0 op18 w16 g0 dst=r116<2> src=r200<2>\n"
              "k0 op18 w16 g2 dst=r118<2> src=r202<2>\n"
              "k0 op18 w16 g0 dst=r20<2> src=r24<2>\n"
              "k0 op18 w16 g2 dst=r22<2> src=r26<2>\n"
              "k16 op344 w16 g0 dst=r40<2> src=r44<2>,-r116<2>\n"
              "k16 op344 w16 g2 dst=r42<2> src=r46<2>,-r118<2>\n");
}

// A predicated pointer move loads the predicate's x into flag A (r10, from
// the predicate register of component x, r50), moves into R0 and R1 and
// then, under flag A with the operand's negate, into the destination.
TEST_F(Compute, PredicatedPointerMoveLoadsThePredicateIntoFlagA) {
    for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t h = 0; h < 2; ++h) layout.names.simd.predicate[2 * c + h] = 50 + 2 * c + h;
    Create();
    ILInstruction* i = Add(1 | kILTokenPredicated);
    i->SetDestination(0, ILWithIndex(ILWithType(kILDefaultDestination, 26), 0));
    i->SetSource(0, ILWithIndex(ILWithType(kILDefaultSource, 26), 1));
    i->SetPredicate(ILWithBit(ILWithType(kILDefaultSource, kILRegPredicate), kILSrcNegate, true));
    ASSERT_EQ(Translate(0), kStatusOk);
    EXPECT_EQ(DumpIRList(stream),
              "k0 op19 w8 g0 dst=r10 src=;r50\n"
              "k0 op18 w8 g0 dst=r300 src=r21\n"
              "k0 op18 w8 g0 dst=r316 src=r41\n"
              "k16 op300 w8 g0 dst=r20 src=r300;r10\n"
              "k16 op300 w8 g0 dst=r40 src=r316;r10\n");
}

TEST_F(Compute, PointerSelectByTheLoadedCondition) {
    Create();
    ILInstruction* i = Add(7 | (1u << 12));
    i->SetDestination(0, ILWithIndex(ILWithType(kILDefaultDestination, 26), 0));
    i->SetSource(0, ILWithBit(ILWithType(kILDefaultSource, kILRegTemporary), kILSrcNegate, true));
    i->SetSource(1, ILWithIndex(ILWithType(kILDefaultSource, 26), 1));
    i->SetSource(2, ILWithIndex(ILWithType(kILDefaultSource, 26), 2));
    ASSERT_EQ(Translate(0), kStatusOk);
    EXPECT_EQ(DumpIRList(stream),
              "k0 op18 w8 g0 dst=r100 src=r200\n"
              "k17 op325 w8 g0 dst=r12 src=-r100,#0x00000000\n"
              "k16 op375 w8 g0 dst=r20 src=r21,r22;r12\n"
              "k16 op375 w8 g0 dst=r40 src=r41,r42;r12\n");
    // Test kinds other than 1 and 2 are refused before anything is emitted.
    Clear();
    ILInstruction* bad = Add(7 | (3u << 12));
    bad->SetDestination(0, i->GetDestination(0));
    bad->SetSource(1, i->GetSource(1));
    bad->SetSource(2, i->GetSource(2));
    EXPECT_EQ(Translate(1), kStatusFailed);
    EXPECT_EQ(DumpIRList(stream), "");
}

TEST_F(Compute, DeinterleaveByDestinationAndComponent) {
    Create();
    ILInstruction* i = Add(383);
    i->SetDestination(0, ILWithWriteMask(ILWithType(0, kILRegTemporary), 0x1));
    i->SetDestination(1, ILWithWriteMask(ILWithIndex(ILWithType(0, kILRegTemporary), 1), 0x3));
    i->SetSource(0, ILWithType(kILDefaultSource, kILRegTemporary));
    ASSERT_EQ(Translate(0), kStatusOk);
    EXPECT_EQ(DumpIRList(stream),
              "k0 op18 w8 g0 dst=r100 src=r200\n"
              "k0 op18 w8 g0 dst=r104 src=r201\n"
              "k0 op35 w8 g0 dst=r300 src=r100\n"
              "k0 op37 w8 g0 dst=r316 src=r100\n"
              "k0 op37 w8 g0 dst=r320 src=r104\n"
              "k0 op18 w8 g0 dst=r200 src=r300\n"
              "k0 op18 w8 g0 dst=r204 src=r316\n"
              "k0 op18 w8 g0 dst=r205 src=r320\n");
}

TEST_F(Compute, SystemValues) {
    Create(16, 2);
    ASSERT_EQ(translator->LoadWorkGroupId(&stream, 1, 1), kStatusOk);
    ASSERT_EQ(translator->LoadNumWorkGroups(&stream, 9, 2), kStatusOk);
    // An input beyond the layout's inputs writes register 0.
    EXPECT_EQ(DumpIRList(stream),
              "k0 op28 w16 g0 dst=r520<2> src=r1+6:s\n"
              "k0 op28 w16 g2 dst=r522<2> src=r1+6:s\n"
              "k0 op28 w16 g0 dst=r0<2> src=r5+2:s\n"
              "k0 op28 w16 g2 dst=r0<2> src=r5+2:s\n");
}

TEST_F(Compute, PrologueCallRegisterInputsAndTemporaries) {
    layout.names.firstCallRegister = 7;
    layout.names.callRegisterCount = 1;
    layout.names.compute.localInvocationId[0] = 60;
    layout.names.simd.temporaryBase = 200;
    layout.temporaryCount = 2;
    program->DeclareInput(0, 46, 0x1);
    program->DeclareTemporary(1);
    Create();
    ASSERT_EQ(translator->EmitComputePrologue(&stream, 1), kStatusOk);
    // The call register's own address, the local id x, then temporary 1's
    // four components defined.
    EXPECT_EQ(DumpIRList(stream),
              "k4 op66 w8 g0 src=r7,#0x00000007\n"
              "k0 op18 w8 g0 dst=r500 src=r60\n"
              "k31 op1034 w8 g0 dst=r204\n"
              "k31 op1034 w8 g0 dst=r205\n"
              "k31 op1034 w8 g0 dst=r206\n"
              "k31 op1034 w8 g0 dst=r207\n");
    // Relatively indexed temporaries add the channels' byte offsets last.
    Clear();
    layout.names.simd.channelOffsets[0] = 70;
    layout.names.simd.channelOffsetScratch = 71;
    ILIndexedTempTable* arrays = program->GetRegisterFileSet()->indexedTempArrays;
    ASSERT_NE(arrays, nullptr);
    arrays->indexable = 1;
    ASSERT_EQ(translator->EmitComputePrologue(&stream, 1), kStatusOk);
    const std::string dump = DumpIRList(stream);
    EXPECT_NE(dump.find("k31 op1034 w8 g0 dst=r207\n"
                        "k0 op26 w8 g0 all dst=r70\n"
                        "k16 op358 w8 g0 all dst=r71,r70,r0.none src=r70,#0x00000004\n"),
              std::string::npos)
        << dump;
    arrays->indexable = 0;
    Clear();
    // An input that is no compute system value cannot be served.
    program->DeclareInput(1, 1, 0xF);
    EXPECT_EQ(translator->EmitComputePrologue(&stream, 1), kStatusFailed);
}

TEST_F(Compute, BarrierThreadCountsFencesAndWidening) {
    struct Case {
        uint32_t width, halves, code, x;
        bool widen;
        const char* golden;
        CompilerStatus status;
    };
    const Case cases[] = {
        // The message header from the thread's header sub-register 2, then
        // the barrier. One hardware thread: no execution barrier flag.
        {8, 1, 3, 8, false,
         "k16 op334 w8 g0 all dst=r2 src=r1+2:s,#0x0f000000\n"
         "k6 op75 w8 g0 src=r2\n",
         kStatusOk},
        {16, 1, 3, 0, false, "", kStatusFailed},
        {8, 1, 2, 64, false,
         "k16 op334 w8 g0 all dst=r2 src=r1+2:s,#0x0f000000\n"
         "k6 op75 w8 g0 src=r2\n",
         kStatusOk},
        {8, 1, 3, 64, true,
         "k16 op334 w8 g0 all dst=r2 src=r1+2:s,#0x0f000000\n"
         "k6 op75 w8 g0 dst=r6 src=r2\n",
         kStatusOk},
    };
    for (const Case& c : cases) {
        program->SetWorkGroupSize(c.x, 1, 1);
        program->GetStageProperties()->sizeX = c.x;
        Create(c.width, c.halves);
        translator->SetWidenFirstBarrier(c.widen ? 1 : 0);
        ILCodeUnit::Release(&unit);
        ASSERT_EQ(ILCodeUnit::Create(ILCodeUnit::kSubroutine, 3, &unit), kStatusOk);
        Add(360 | (c.code << 17));
        EXPECT_EQ(Translate(0), c.status) << c.code << " " << c.x;
        EXPECT_EQ(DumpIRList(stream), c.golden) << c.code << " " << c.x;
        uint32_t flags = 0;
        if (stream.Count() != 0) {
            auto* b = static_cast<Kind6Instruction*>(stream.Begin()->next->instruction);
            flags = b->barrier | b->dataCacheFence << 1 | b->renderCacheFence << 2 |
                    b->fenceCommit << 3;
        }
        EXPECT_EQ(flags, c.x > 8 && (c.code & 1) ? 1u : 0u) << c.code << " " << c.x;
        if (c.widen) {
            // The second barrier of the compile is not widened.
            Add(360 | (c.code << 17));
            Clear();
            EXPECT_EQ(Translate(1), kStatusOk);
            EXPECT_EQ(DumpIRList(stream),
                      "k16 op334 w8 g0 all dst=r2 src=r1+2:s,#0x0f000000\n"
                      "k6 op75 w8 g0 src=r2\n");
        }
        Clear();
        ReleaseComputeProgramTranslator(&translator);
    }
}

TEST_F(Compute, EpilogueEndsTheThreadAndMarksTheWidenedBarrier) {
    Create();
    translator->SetWidenFirstBarrier(1);
    translator->SetOption(TranslatorOption::kWidenFirstBarrier, true);
    ASSERT_EQ(translator->EmitComputeEpilogue(&stream, kStatusOk), kStatusOk);
    EXPECT_EQ(DumpIRList(stream),
              "k5 op72 w8 g0 dst=r0.none src=r1\n"
              "k0 op40 w8 g0 src=r6\n");
}

TEST_F(Compute, AtomicsByResourceKind) {
    struct Case {
        uint32_t token, resourceType, addressType, images;
        bool negate;
        const char* golden;
    };
    // Images: with one declared the binding is immediate, otherwise the
    // address's second component selects it; shared memory has its own
    // binding; pointers pass their high and low parts.
    const Case cases[] = {
        {436, 19, 0, 1, false, "k42 op821 w8 g0 dst=r300 src=r1,#0x00000003,r116,r132,r0.xxxx\n"},
        {436, 19, 0, 1, true, "k42 op823 w8 g0 dst=r300 src=r1,#0x00000003,r116,r132,r0.xxxx\n"},
        {436, 19, 0, 2, false, "k42 op821 w8 g0 dst=r300 src=r1,r120,r116,r132,r0.xxxx\n"},
        {441, 20, 0, 0, false, "k42 op824 w8 g0 dst=r300 src=r1,#0x00000000,r116,r132,r0.xxxx\n"},
        {437, 0, 26, 0, false, "k42 op831 w8 g0 dst=r300 src=r1,r22,r42,r132,r0.xxxx\n"},
    };
    for (const Case& c : cases) {
        DeclareImages(c.images);
        Create();
        ILInstruction* i = Add(c.token);
        i->SetDestination(0, ILWithWriteMask(ILWithType(0, kILRegTemporary), 0x1));
        i->SetSource(0, ILWithIndex(ILWithType(kILDefaultSource, c.resourceType), 3));
        // An address of type 0 stands for temporary 1, the data is temporary 0.
        const uint32_t address = c.addressType == 0 ? kILRegTemporary : c.addressType;
        i->SetSource(
            1, ILWithIndex(ILWithType(kILDefaultSource, address), c.addressType == 0 ? 1 : 2));
        i->SetSource(
            2, ILWithBit(ILWithType(kILDefaultSource, kILRegTemporary), kILSrcNegate, c.negate));
        EXPECT_EQ(Translate(unit->Instructions()->Count() - 1), kStatusOk) << c.token;
        // The operand layer stages the address (unless a pointer) and the data.
        const std::string loads =
            std::string(c.addressType == 0 ? "k0 op18 w8 g0 dst=r116 src=r204\n"
                                             "k0 op18 w8 g0 dst=r120 src=r205\n"
                                           : "") +
            "k0 op18 w8 g0 dst=r132 src=r200\n";
        // The returned value into temporary 0.
        EXPECT_EQ(DumpIRList(stream), loads + c.golden + "k0 op18 w8 g0 dst=r200 src=r300\n")
            << c.token;
        Restart();
    }
    // A constant buffer holds no atomics.
    Create();
    ILInstruction* i = Add(436);
    i->SetSource(0, ILWithIndex(ILWithType(kILDefaultSource, 6), 0));
    EXPECT_EQ(Translate(unit->Instructions()->Count() - 1), kStatusFailed);
    EXPECT_EQ(DumpIRList(stream), "");
}

TEST_F(Compute, GlobalInvocationIdFromWorkGroupAndLocalId) {
    program->GetStageProperties()->sizeX = 8;
    program->GetStageProperties()->sizeY = 4;
    layout.names.compute.localInvocationId[4] = 60;
    layout.names.compute.localInvocationId[6] = 62;
    // Without a local-id input (and outside the client mode that builds it)
    // the value cannot be formed.
    Create(16, 2);
    EXPECT_EQ(translator->LoadGlobalInvocationId(&stream, 0, 1), kStatusFailed);
    EXPECT_EQ(DumpIRList(stream), "");
    program->GetStageProperties()->localIdMasks[0] = 0x7;
    ASSERT_EQ(translator->LoadGlobalInvocationId(&stream, 0, 1), kStatusOk);
    // Work-group id y (header sub-register 6) x size y + local id y.
    EXPECT_EQ(DumpIRList(stream),
              "k40 op868 w16 g0 dst=r504<2> src=r1+6,r60<2>,#0x00000004\n"
              "k40 op868 w16 g2 dst=r506<2> src=r1+6,r62<2>,#0x00000004\n");
}

TEST_F(Compute, BufferAndPointerTests) {
    Create();
    // A shared pointer is null when its value is all ones: temporary 1's x
    // (r204) is compared and the result lands in temporary 0's x (r200).
    ILInstruction* i = Add(363);
    i->SetDestination(0, ILWithWriteMask(ILWithType(0, kILRegTemporary), 0x1));
    i->SetSource(0, ILWithIndex(ILWithType(kILDefaultSource, kILRegTemporary), 1));
    i->SetSource(1, ILWithType(kILDefaultSource, 20));
    ASSERT_EQ(Translate(0), kStatusOk);
    EXPECT_EQ(DumpIRList(stream),
              "k17 op324 w8 g0 dst=r600 src=r204,#0xffffffff\n"
              "k0 op18 w8 g0 dst=r200 src=r600\n");
    Clear();
    // A single constant buffer: an immediate binding, then the compare.
    program->GetRegisterType6Table()->Add(2);
    i = Add(363);
    i->SetDestination(0, ILWithWriteMask(ILWithType(0, kILRegTemporary), 0x1));
    i->SetSource(1, ILWithIndex(ILWithType(kILDefaultSource, 6), 2));
    ASSERT_EQ(Translate(1), kStatusOk);
    EXPECT_EQ(DumpIRList(stream),
              "k42 op818 w8 g0 dst=r300 src=r1,#0x00000002\n"
              "k17 op324 w8 g0 dst=r300;r10 src=r300,#0x00000000\n"
              "k0 op18 w8 g0 dst=r200 src=r300\n");
    Clear();
    // The size query of a resource and of shared memory.
    // A resource reads (0, table size, 0, table size), shared memory all ones,
    // written into temporary 0 (r200-r203).
    const std::pair<uint32_t, const char*> sizes[] = {
        {19,
         "k16 op250 w8 g0 dst=r201 src=#0x00000000\n"
         "k16 op250 w8 g0 dst=r203 src=#0x00000000\n"
         "k16 op301 w8 g0 dst=r200 src=#0x00000000\n"
         "k16 op301 w8 g0 dst=r202 src=#0x00000000\n"},
        {20,
         "k16 op301 w8 g0 dst=r200 src=#0xffffffff\n"
         "k16 op301 w8 g0 dst=r201 src=#0xffffffff\n"
         "k16 op301 w8 g0 dst=r202 src=#0xffffffff\n"
         "k16 op301 w8 g0 dst=r203 src=#0xffffffff\n"},
    };
    for (const auto& [type, golden] : sizes) {
        i = Add(364);
        i->SetDestination(0, ILWithWriteMask(ILWithType(0, kILRegTemporary), 0xF));
        i->SetSource(0, ILWithType(kILDefaultSource, type));
        ASSERT_EQ(Translate(unit->Instructions()->Count() - 1), kStatusOk);
        EXPECT_EQ(DumpIRList(stream), golden) << type;
        Clear();
    }
}

TEST_F(Compute, BufferTestBindsTheOnlyImageOrTextureElseReadsTheIndex) {
    // Source 1 is image or texture 3; `images` and `textures` are declared.
    struct Case {
        uint32_t type, images, textures;
        bool known;
    };
    const Case cases[] = {
        {19, 0, 0, false}, {19, 1, 0, true}, {5, 0, 1, true}, {19, 1, 1, false}, {5, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " images " << c.images << " textures " << c.textures);
        Restart();
        DeclareImages(c.images);
        for (uint32_t r = 0; r < c.textures; ++r) program->GetTextureTable()->Add(3 + r);
        Create();
        ILInstruction* i = Add(363);
        i->SetDestination(0, ILWithWriteMask(ILWithType(0, kILRegTemporary), 0x1));
        i->SetSource(0, ILWithIndex(ILWithType(kILDefaultSource, kILRegTemporary), 1));
        i->SetSource(1, ILWithIndex(ILWithType(kILDefaultSource, c.type), 3));
        ASSERT_EQ(Translate(unit->Instructions()->Count() - 1), kStatusOk);
        // The binding is the declared register, or the index read from the
        // high part (y) of source 0 at run time (argument entry 4, r104).
        const std::string query = c.known ? "k42 op818 w8 g0 dst=r300 src=r1,#0x00000003\n"
                                          : "k0 op18 w8 g0 dst=r104 src=r205\n"
                                            "k42 op818 w8 g0 dst=r300 src=r1,r104\n";
        EXPECT_EQ(DumpIRList(stream), query +
                                          "k17 op324 w8 g0 dst=r300;r10 src=r300,#0x00000000\n"
                                          "k0 op18 w8 g0 dst=r200 src=r300\n");
    }
}

TEST_F(Compute, Family12MessagesWithThreeScalarSources) {
    struct Case {
        uint32_t token, memoryType, elementSize, instanceParameter;
        const char* golden;
    };
    // Loads (375, 377, 379) read the memory operand of source 4 and write
    // four components; stores (369, 371, 373) write the components of
    // destination 0's mask from source 4. Images take surface 255, shared
    // memory the emitter's value (none here: 0).
    // With 64-bit addresses (instance parameter 8) an image access packs the
    // address's x and y into a register pair (after the register bound, 600)
    // and takes the 64-bit opcodes; shared memory keeps the 32-bit form.
    const Case cases[] = {
        {375, 19, 1, 4,
         "k42 op874 w8 g0 dst=r300,r304,r308,r312 src=r1,#0x000000ff,r100,r116,r132,r148\n"
         "k0 op18 w8 g0 dst=r200 src=r300\n"
         "k0 op18 w8 g0 dst=r202 src=r308\n"},
        {379, 20, 4, 4,
         "k42 op874 w8 g0 dst=r300,r304,r308,r312 src=r1,#0x00000000,r100,r116,r132,r148\n"
         "k0 op18 w8 g0 dst=r200 src=r300\n"
         "k0 op18 w8 g0 dst=r202 src=r308\n"},
        {371, 20, 2, 4, "k42 op875 w8 g0 src=r1,#0x00000000,r100,r116,r132,r148,r164,r172\n"},
        {375, 19, 1, 8,
         "k21 op602 w8 g0 dst=r600<2> src=r100,r104\n"
         "k42 op880 w8 g0 dst=r300,r304,r308,r312 src=r1,#0x000000ff,r600<2>,r116,r132,r148\n"
         "k0 op18 w8 g0 dst=r200 src=r300\n"
         "k0 op18 w8 g0 dst=r202 src=r308\n"},
        {373, 19, 4, 8,
         "k21 op602 w8 g0 dst=r600<2> src=r100,r104\n"
         "k42 op881 w8 g0 src=r1,#0x000000ff,r600<2>,r116,r132,r148,r164,r172\n"},
        {377, 20, 2, 8,
         "k42 op874 w8 g0 dst=r300,r304,r308,r312 src=r1,#0x00000000,r100,r116,r132,r148\n"
         "k0 op18 w8 g0 dst=r200 src=r300\n"
         "k0 op18 w8 g0 dst=r202 src=r308\n"},
    };
    for (const Case& c : cases) {
        layout.registersAfterPayload = 0;
        program->SetInstanceParameter(static_cast<int32_t>(c.instanceParameter));
        Create(8, 1, 12);
        ILInstruction* i = Add(c.token);
        const bool store = c.token < 374;
        i->SetDestination(
            0, ILWithWriteMask(ILWithType(0, store ? c.memoryType : kILRegTemporary), 0x5));
        // Sources 0 to 3 and a store's data are temporary 0.
        for (uint32_t k = 0; k < 4; ++k)
            i->SetSource(k, ILWithType(kILDefaultSource, kILRegTemporary));
        i->SetSource(4, ILWithType(kILDefaultSource, store ? kILRegTemporary : c.memoryType));
        EXPECT_EQ(Translate(unit->Instructions()->Count() - 1), kStatusOk) << c.token;
        // The operand layer stages sources 0 to 3, a store's data and the
        // 64-bit address's y first.
        std::string loads =
            "k0 op18 w8 g0 dst=r100 src=r200\n"
            "k0 op18 w8 g0 dst=r116 src=r200\n"
            "k0 op18 w8 g0 dst=r132 src=r200\n"
            "k0 op18 w8 g0 dst=r148 src=r200\n";
        if (store) loads += "k0 op18 w8 g0 dst=r164 src=r200\nk0 op18 w8 g0 dst=r172 src=r202\n";
        if (c.memoryType == 19 && c.instanceParameter == 8)
            loads += "k0 op18 w8 g0 dst=r104 src=r201\n";
        EXPECT_EQ(DumpIRList(stream), loads + c.golden) << c.token;
        const IRInstructionListNode* message = stream.Begin();
        while (message->next != nullptr && message->instruction->kindId != 42)
            message = message->next;
        EXPECT_EQ(static_cast<Kind42Instruction*>(message->instruction)->GetWordB(), c.elementSize)
            << c.token;
        Clear();
        ReleaseComputeProgramTranslator(&translator);
    }
    // Wider dispatches would split each half: not built, 2.
    Create(16, 1, 12);
    Add(375)->SetSource(4, ILWithType(kILDefaultSource, 19));
    EXPECT_EQ(Translate(unit->Instructions()->Count() - 1), kStatusFailed);
    EXPECT_EQ(DumpIRList(stream), "");
    ReleaseComputeProgramTranslator(&translator);
    program->SetInstanceParameter(4);
    // Another register type is not a memory operand: 2, nothing emitted.
    Create(8, 1, 12);
    ILInstruction* i = Add(375);
    i->SetSource(4, ILWithType(kILDefaultSource, 2));
    EXPECT_EQ(Translate(unit->Instructions()->Count() - 1), kStatusFailed);
    EXPECT_EQ(DumpIRList(stream), "");
}

}  // namespace

namespace {

// IL 368-379 on family 9: (token, destination type and mask, source 0 and
// source 1 types, images declared) -> golden.
TEST_F(Compute, ResourceStoresAndLoads) {
    struct Case {
        uint32_t token, destinationType, mask, source0Type, source1Type, images;
        const char* golden;
    };
    const Case cases[] = {
        // Stores: the surface, the address's x, then the written data.
        {368, 19, 0x1, 0, 0, 1, "k42 op820 w8 g0 src=r1,#0x00000003,r100,r116\n"},
        {372, 19, 0x3, 0, 0, 2, "k42 op820 w8 g0 src=r1,r104,r100,r116,r120\n"},
        {370, 20, 0x5, 0, 0, 0, "k42 op820 w8 g0 src=r1,#0x00000000,r100,r116,r124\n"},
        // Loads: four destinations, then the written components.
        {374, kILRegTemporary, 0x3, 0, 19, 1,
         "k42 op819 w8 g0 dst=r300,r304,r308,r312 src=r1,#0x00000003,r100\n"
         "k0 op18 w8 g0 dst=r204 src=r300\n"
         "k0 op18 w8 g0 dst=r205 src=r304\n"},
        {378, kILRegTemporary, 0x1, 0, 6, 0,
         "k42 op819 w8 g0 dst=r300,r304,r308,r312 src=r1,#0x00000000,r100\n"
         "k0 op18 w8 g0 dst=r204 src=r300\n"},
        // Local registers: data into a pointer's memory, a pointer's two
        // words copied to another one's memory and back.
        {372, 26, 0x3, 0, 0, 0, "k42 op820 w8 g0 src=r1,r21,r41,r100,r104\n"},
        {368, 26, 0x1, 26, 0, 0,
         "k42 op820 w8 g0 src=r1,r21,r41,r42\n"
         "k16 op344 w8 g0 dst=r132 src=r41,#0x00000004\n"
         "k42 op820 w8 g0 src=r1,r21,r132,r22\n"},
        {374, 26, 0x1, 26, 20, 0,
         "k42 op819 w8 g0 dst=r300 src=r1,r22,r42\n"
         "k16 op344 w8 g0 dst=r116 src=r42,#0x00000004\n"
         "k42 op819 w8 g0 dst=r316 src=r1,r22,r116\n"
         "k0 op18 w8 g0 dst=r41 src=r300\n"
         "k0 op18 w8 g0 dst=r21 src=r316\n"},
    };
    // Destination 0 is register 1, sources 0 and 1 registers 2 and 3; a
    // source type 0 stands for an input (type 1), which the operand layer
    // loads into the argument tables.
    auto add = [&](const Case& c) {
        ILInstruction* i = Add(c.token);
        i->SetDestination(
            0, ILWithWriteMask(ILWithIndex(ILWithType(0, c.destinationType), 1), c.mask));
        const uint32_t type0 = c.source0Type == 0 ? 1 : c.source0Type;
        const uint32_t type1 = c.source1Type == 0 ? 1 : c.source1Type;
        i->SetSource(0, ILWithIndex(ILWithType(kILDefaultSource, type0), 2));
        i->SetSource(1, ILWithIndex(ILWithType(kILDefaultSource, type1), 3));
    };
    for (const Case& c : cases) {
        DeclareImages(c.images);
        Create();
        add(c);
        EXPECT_EQ(Translate(unit->Instructions()->Count() - 1), kStatusOk) << c.token;
        // The operand layer's loads come first.
        const std::string ir = DumpIRList(stream);
        const size_t message = ir.find("k42");
        EXPECT_EQ(message == std::string::npos ? ir : ir.substr(message), c.golden)
            << c.token << " " << c.destinationType;
        if (c.source0Type == 0) {
            EXPECT_NE(ir.find("k0 op18"), std::string::npos) << c.token;
        }
        Restart();
    }
    // The odd opcodes (register and local forms), a store to a constant
    // buffer and a load from a plain register answer 2 with nothing emitted.
    const Case refused[] = {{369, 19, 1, 0, 0, 1, ""},
                            {375, 26, 1, 26, 20, 0, ""},
                            {368, 6, 1, 0, 0, 0, ""},
                            {374, 0, 1, 0, 2, 0, ""}};
    Create();
    for (const Case& c : refused) {
        add(c);
        EXPECT_EQ(Translate(unit->Instructions()->Count() - 1), kStatusFailed) << c.token;
        EXPECT_EQ(DumpIRList(stream), "") << c.token;
    }
}

// The untyped surface read and write split per channel on family 9: one
// message per set channel, channel i at the address plus i x element size.
struct SurfaceSplit : Compute {
    SurfaceSplit() {
        EXPECT_EQ(CreateIRBlock(&arena, nullptr, 0, 0, 0, 0, MakeCompilerPlatformRecord(9), nullptr,
                                &block),
                  kStatusOk);
        layout.registersAfterPayload = 10;
    }
    ~SurfaceSplit() override { ReleaseIRBlock(&block); }
    // A wide access at width 8 from header r1, surface 7, address r50;
    // reads write r60.., writes carry data r70...
    IRInstruction* Wide(uint32_t opcode, uint32_t mask, uint32_t size, uint8_t flag = 0) {
        Kind42Instruction* k = nullptr;
        EXPECT_EQ(CreateKind42Instruction(&arena, opcode, 8, 1, 1, 0, MakeCompilerPlatformRecord(9),
                                          5, mask, &k),
                  kStatusOk);
        k->SetWordB(size);
        k->SetFlag(flag);
        k->channelGroup = 1;
        IRInstruction* x = k;
        SetRegisterOperand(x->Source(0), 1);
        SetImmediate(x->Source(1), 7);
        SetRegisterOperand(x->Source(2), 50);
        for (uint32_t s = 3; s < x->sourceCount; ++s) SetRegisterOperand(x->Source(s), 67 + s);
        for (uint32_t d = 0; d < x->destinationCount; ++d)
            SetRegisterOperand(x->Destination(d), 60 + d, kFullWriteMask);
        EXPECT_EQ(block->AppendInstruction(x), kStatusOk);
        return k;
    }
    CompilerStatus Lower(bool write) {
        IRInstructionListNode* at = block->Begin();
        uint8_t changed = 0;
        return write ? translator->LowerInstructionB(&at, &layout, block, &changed)
                     : translator->LowerInstructionA(&at, &layout, block, &changed);
    }
    std::string Dump() {
        std::string out;
        for (IRInstructionListNode* n = block->Begin(); n != block->End(); n = n->next) {
            const auto* k = n->instruction->kindId == 42
                                ? static_cast<const Kind42Instruction*>(n->instruction)
                                : nullptr;
            out += DumpIRInstruction(*n->instruction);
            if (k != nullptr)
                out += " mask=" + std::to_string(k->GetWordC()) +
                       " size=" + std::to_string(k->GetWordB());
            out += "\n";
        }
        return out;
    }
    IRBlock* block = nullptr;
};

TEST_F(SurfaceSplit, ReadsAndWritesBecomeOneMessagePerChannel) {
    struct Case {
        const char* name;
        uint32_t opcode, mask;
        const char* expected;
    };
    // Temporaries come after the register bound (600 + 10).
    const Case cases[] = {
        {"read .xz", kIROpcodeSurfaceReadMessage, 0x5,
         "k42 op819 w8 g1 dst=r60 src=r1,#0x00000007,r50 mask=1 size=4\n"
         "k16 op344 w8 g1 dst=r610 src=r50,#0x00000008\n"
         "k42 op819 w8 g1 dst=r61 src=r1,#0x00000007,r610 mask=1 size=4\n"},
        {"write .w", kIROpcodeSurfaceWriteMessage, 0x8,
         "k16 op344 w8 g1 dst=r610 src=r50,#0x0000000c\n"
         "k42 op820 w8 g1 src=r1,#0x00000007,r610,r70 mask=1 size=4\n"},
        {"write .yz", kIROpcodeSurfaceWriteMessage, 0x6,
         "k16 op344 w8 g1 dst=r610 src=r50,#0x00000004\n"
         "k42 op820 w8 g1 src=r1,#0x00000007,r610,r70 mask=1 size=4\n"
         "k16 op344 w8 g1 dst=r611 src=r50,#0x00000008\n"
         "k42 op820 w8 g1 src=r1,#0x00000007,r611,r71 mask=1 size=4\n"},
    };
    Create();
    for (const Case& c : cases) {
        layout.registersAfterPayload = 10;
        Wide(c.opcode, c.mask, 4);
        EXPECT_EQ(Lower(c.opcode == kIROpcodeSurfaceWriteMessage), kStatusOk) << c.name;
        EXPECT_EQ(Dump(), c.expected) << c.name;
        while (block->Begin() != block->End()) block->EraseInstruction(block->Begin());
    }
}

TEST_F(SurfaceSplit, SingleChannelVectorFormAndOtherKindsStay) {
    Create();
    Wide(kIROpcodeSurfaceReadMessage, 0x1, 4);
    const std::string one = Dump();
    EXPECT_EQ(Lower(false), kStatusOk);
    EXPECT_EQ(Dump(), one);
    block->EraseInstruction(block->Begin());
    // The vector form keeps the access whole; with element size 2 it splits.
    Wide(kIROpcodeSurfaceWriteMessage, 0x3, 4, 1);
    const std::string whole = Dump();
    EXPECT_EQ(Lower(true), kStatusOk);
    EXPECT_EQ(Dump(), whole);
    block->EraseInstruction(block->Begin());
    Wide(kIROpcodeSurfaceWriteMessage, 0x3, 2, 1);
    EXPECT_EQ(Lower(true), kStatusOk);
    EXPECT_EQ(block->InstructionCount(), 3u);
    while (block->Begin() != block->End()) block->EraseInstruction(block->Begin());
    IRInstruction* move = nullptr;
    ASSERT_EQ(block->InsertNewMove18(8, 1, {}, 3, 4, block->End(), &move), kStatusOk);
    EXPECT_EQ(Lower(false), kStatusFailed);
    EXPECT_EQ(block->InstructionCount(), 1u);
}

}  // namespace

namespace {

// Family 11: the untyped read and write become the family's messages
// without a header: per channel (IR 834 read, 837 write) with the surface
// first and the address advanced by the channel's offset, or one vector
// message (835, 838) when the flag allows it at element size 4; a vector
// read spreads its block over the destinations (IR 49) and leaves the wide
// access for the group lowering.
TEST_F(SurfaceSplit, Family11MessagesPerChannelOrWhole) {
    struct Case {
        const char* name;
        uint32_t opcode, mask;
        uint8_t flag;
        const char* expected;
    };
    const Case cases[] = {
        {"read .xz", kIROpcodeSurfaceReadMessage, 0x5, 0,
         "k42 op834 w8 g1 dst=r60,r610.none src=#0x00000007,r50 mask=1 size=4\n"
         "k16 op344 w8 g1 dst=r611 src=r50,#0x00000008\n"
         "k42 op834 w8 g1 dst=r61,r612.none src=#0x00000007,r611 mask=1 size=4\n"},
        {"write .w", kIROpcodeSurfaceWriteMessage, 0x8, 0,
         "k16 op344 w8 g1 dst=r610 src=r50,#0x0000000c\n"
         "k42 op837 w8 g1 dst=r611<2>.none src=#0x00000007,r610,r70 mask=1 size=4\n"},
        {"vector write .xy", kIROpcodeSurfaceWriteMessage, 0x3, 1,
         "k42 op838 w8 g1 dst=r610<3>.none src=#0x00000007,r50,r70,r71 mask=3 size=4\n"},
        {"vector read .xy", kIROpcodeSurfaceReadMessage, 0x3, 1,
         "k42 op835 w8 g1 dst=r610<2>,r611.none src=#0x00000007,r50 mask=3 size=4\n"
         "k2 op49 w8 g1 dst=r60,r61 src=r610<2>\n"
         "k42 op819 w8 g1 dst=r60,r61 src=r1,#0x00000007,r50 mask=3 size=4\n"},
    };
    Create(8, 1, 11);
    for (const Case& c : cases) {
        layout.registersAfterPayload = 10;
        Wide(c.opcode, c.mask, 4, c.flag);
        EXPECT_EQ(Lower(c.opcode == kIROpcodeSurfaceWriteMessage), kStatusOk) << c.name;
        EXPECT_EQ(Dump(), c.expected) << c.name;
        while (block->Begin() != block->End()) block->EraseInstruction(block->Begin());
    }
    // A surface in a register is not lowered here.
    IRInstruction* wide = Wide(kIROpcodeSurfaceReadMessage, 0x3, 4);
    SetRegisterOperand(wide->Source(1), 9);
    EXPECT_EQ(Lower(false), kStatusFailed);
    EXPECT_EQ(block->InstructionCount(), 1u);
}

// On a device with the stateless-address header (capability byte 42 bit
// 4), the generic messages on surface 255 keep their header through the
// lowering: every message form carries the wide access's header first,
// then the surface, the address and the data. Without the option, or on
// another surface, the messages carry none.
TEST_F(SurfaceSplit, Family11StatelessHeaderCarriesThrough) {
    struct Case {
        const char* name;
        uint32_t opcode, mask, surface;
        uint8_t flag;
        bool option;
        const char* expected;
    };
    const Case cases[] = {
        {"read .xz", kIROpcodeSurfaceReadMessage, 0x5, 255, 0, true,
         "k42 op834 w8 g1 dst=r60,r610<2>.none src=r1,#0x000000ff,r50 mask=1 size=4\n"
         "k16 op344 w8 g1 dst=r611 src=r50,#0x00000008\n"
         "k42 op834 w8 g1 dst=r61,r612<2>.none src=r1,#0x000000ff,r611 mask=1 size=4\n"},
        {"write .w", kIROpcodeSurfaceWriteMessage, 0x8, 255, 0, true,
         "k16 op344 w8 g1 dst=r610 src=r50,#0x0000000c\n"
         "k42 op837 w8 g1 dst=r611<3>.none src=r1,#0x000000ff,r610,r70 mask=1 size=4\n"},
        {"vector write .xy", kIROpcodeSurfaceWriteMessage, 0x3, 255, 1, true,
         "k42 op838 w8 g1 dst=r610<4>.none src=r1,#0x000000ff,r50,r70,r71 mask=3 size=4\n"},
        {"vector read .xy", kIROpcodeSurfaceReadMessage, 0x3, 255, 1, true,
         "k42 op835 w8 g1 dst=r610<2>,r611<2>.none src=r1,#0x000000ff,r50 mask=3 size=4\n"
         "k2 op49 w8 g1 dst=r60,r61 src=r610<2>\n"
         "k42 op819 w8 g1 dst=r60,r61 src=r1,#0x000000ff,r50 mask=3 size=4\n"},
        {"read .x without the option", kIROpcodeSurfaceReadMessage, 0x1, 255, 0, false,
         "k42 op834 w8 g1 dst=r60,r610.none src=#0x000000ff,r50 mask=1 size=4\n"},
        {"read .x of another surface", kIROpcodeSurfaceReadMessage, 0x1, 7, 0, true,
         "k42 op834 w8 g1 dst=r60,r610.none src=#0x00000007,r50 mask=1 size=4\n"},
    };
    for (const Case& c : cases) {
        Create(8, 1, 11);
        translator->SetOption(TranslatorOption::kStatelessAddressHeader, c.option);
        layout.registersAfterPayload = 10;
        IRInstruction* wide = Wide(c.opcode, c.mask, 4, c.flag);
        SetImmediate(wide->Source(1), c.surface);
        EXPECT_EQ(Lower(c.opcode == kIROpcodeSurfaceWriteMessage), kStatusOk) << c.name;
        EXPECT_EQ(Dump(), c.expected) << c.name;
        while (block->Begin() != block->End()) block->EraseInstruction(block->Begin());
        ReleaseComputeProgramTranslator(&translator);
    }
}

// With the stateless-address header, the raw accesses and the atomics of
// surface 255 take the stateless-address register (r7) as their header;
// shared memory, and every access without the option, keep the thread
// header (raw accesses) or none (atomics).
TEST_F(Compute, Family11StatelessHeaderOfRawAccessesAndAtomics) {
    struct Case {
        uint32_t token, memoryType;
        bool option;
        const char* sources;
    };
    const Case cases[] = {
        {378, 6, true, "src=r7,#0x000000ff,r100"},
        {378, 6, false, "src=r1,#0x000000ff,r100"},
        {372, 19, true, "src=r7,#0x000000ff,r100,r116"},
        {368, 20, true, "src=r1,#0x00000000,r100,r116"},
        {436, 19, true, "src=r7,#0x000000ff,r116,r132"},
        {436, 19, false, "src=#0x000000ff,r116,r132"},
        {438, 19, true, "src=r7,#0x000000ff,r116,r132,r148"},
        {441, 20, true, "src=#0x00000000,r116,r132"},
    };
    layout.names.compute.statelessAddressRegister = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.token << " type " << c.memoryType << " option " << c.option);
        Create(8, 1, 11);
        translator->SetOption(TranslatorOption::kStatelessAddressHeader, c.option);
        ILInstruction* i = Add(c.token);
        const bool store = c.token < 374;
        const bool atomic = c.token >= 436;
        i->SetDestination(0, ILWithWriteMask(ILWithType(0, store ? c.memoryType : 1), 0x1));
        i->SetSource(0, ILWithType(kILDefaultSource, atomic ? c.memoryType : 1));
        i->SetSource(1, ILWithType(kILDefaultSource, store || atomic ? 1 : c.memoryType));
        i->SetSource(2, ILWithType(kILDefaultSource, 1));
        i->SetSource(3, ILWithType(kILDefaultSource, 1));
        EXPECT_EQ(Translate(unit->Instructions()->Count() - 1), kStatusOk);
        const std::string ir = DumpIRList(stream);
        const size_t message = ir.find("k42");
        ASSERT_NE(message, std::string::npos);
        const std::string line = ir.substr(message, ir.find('\n', message) - message);
        EXPECT_EQ(line.substr(line.find("src=")), c.sources) << line;
        Clear();
        ReleaseComputeProgramTranslator(&translator);
    }
}

// Family-11 raw stores and loads (IL 368-379): per-half untyped messages on
// the surface of the memory operand's type; odd opcodes, buffers as store
// targets and unknown types answer 2.
TEST_F(Compute, Family11RawStoresAndLoads) {
    struct Case {
        uint32_t token, memoryType, mask;
        CompilerStatus status;
        const char* golden;
    };
    const Case cases[] = {
        {372, 19, 0x3, kStatusOk, "k42 op820 w8 g0 src=r1,#0x000000ff,r100,r116,r120\n"},
        {368, 20, 0x1, kStatusOk, "k42 op820 w8 g0 src=r1,#0x00000000,r100,r116\n"},
        {378, 6, 0x1, kStatusOk,
         "k42 op819 w8 g0 dst=r300,r304,r308,r312 src=r1,#0x000000ff,r100\n"
         "k0 op18 w8 g0 dst=r200 src=r300\n"},
        {370, 6, 0x1, kStatusFailed, ""},
        {373, 19, 0x1, kStatusFailed, ""},
        {374, 2, 0x1, kStatusFailed, ""},
    };
    for (const Case& c : cases) {
        Create(8, 1, 11);
        ILInstruction* i = Add(c.token);
        const bool store = c.token < 374;
        i->SetDestination(0, ILWithWriteMask(ILWithType(0, store ? c.memoryType : 1), c.mask));
        i->SetSource(0, ILWithType(kILDefaultSource, 1));
        i->SetSource(1, ILWithType(kILDefaultSource, store ? 1 : c.memoryType));
        EXPECT_EQ(Translate(unit->Instructions()->Count() - 1), c.status) << c.token;
        std::string ir = DumpIRList(stream);
        // The operand layer's loads into the argument tables come first.
        const size_t message = ir.find("k42");
        EXPECT_EQ(message == std::string::npos ? std::string() : ir.substr(message), c.golden)
            << c.token;
        Clear();
        ReleaseComputeProgramTranslator(&translator);
    }
}

}  // namespace

namespace {

// Family-11 barrier fields 2 and 3: the thread count of the declared group
// decides the execution barrier, declared shared memory the fence; an empty
// group builds nothing.
TEST_F(Compute, Family11BarrierFromTheGroupSize) {
    struct Case {
        uint32_t width, field, x;
        bool shared;
        CompilerStatus status;
        uint32_t flags;  // barrier | data-cache fence << 1
    };
    const Case cases[] = {
        // 64 x 1 x 1 at width 16: 4 threads.
        {16, 3, 64, false, kStatusOk, 1},   {16, 3, 16, false, kStatusOk, 0},
        {8, 2, 64, true, kStatusOk, 2},     {8, 3, 64, true, kStatusOk, 3},
        {8, 3, 0, false, kStatusFailed, 0}, {8, 2, 0, false, kStatusFailed, 0},
    };
    for (const Case& c : cases) {
        Restart();
        program->SetWorkGroupSize(c.x, 1, 1);
        program->GetStageProperties()->sizeX = c.x;
        if (c.shared) program->GetRegisterType20Table()->Add(0);
        Create(c.width, 1, 11);
        ILCodeUnit::Release(&unit);
        ASSERT_EQ(ILCodeUnit::Create(ILCodeUnit::kSubroutine, 3, &unit), kStatusOk);
        Add(360 | (c.field << 17));
        EXPECT_EQ(Translate(0), c.status) << c.field << " " << c.x;
        if (c.status == kStatusOk) {
            ASSERT_EQ(stream.Count(), 2u);
            auto* b = static_cast<Kind6Instruction*>(stream.Begin()->next->instruction);
            EXPECT_EQ(DumpIRList(stream).substr(DumpIRList(stream).find("k6")),
                      "k6 op75 w8 g0 src=r2\n");
            EXPECT_EQ(b->barrier | b->dataCacheFence << 1, c.flags) << c.field << " " << c.x;
        } else {
            EXPECT_EQ(stream.Count(), 0u);
        }
    }
    // IL 361 is not the family-11 barrier.
    Restart();
    program->GetStageProperties()->sizeX = 64;
    Create(8, 1, 11);
    Add(361 | (3u << 17));
    EXPECT_EQ(Translate(unit->Instructions()->Count() - 1), kStatusFailed);
    EXPECT_EQ(stream.Count(), 0u);
}

// Family-11 IL 364: a texture, constant buffer or image reads as 0 under
// the write mask, shared memory keeps the family-9 all ones, another type
// answers 2.
TEST_F(Compute, Family11Opcode364) {
    const struct {
        uint32_t type;
        CompilerStatus status;
        const char* golden;
    } cases[] = {
        {19, kStatusOk,
         "k16 op301 w8 g0 dst=r200 src=#0x00000000\n"
         "k16 op301 w8 g0 dst=r201 src=#0x00000000\n"
         "k16 op301 w8 g0 dst=r203 src=#0x00000000\n"},
        {6, kStatusOk,
         "k16 op301 w8 g0 dst=r200 src=#0x00000000\n"
         "k16 op301 w8 g0 dst=r201 src=#0x00000000\n"
         "k16 op301 w8 g0 dst=r203 src=#0x00000000\n"},
        {20, kStatusOk,
         "k16 op301 w8 g0 dst=r200 src=#0xffffffff\n"
         "k16 op301 w8 g0 dst=r201 src=#0xffffffff\n"
         "k16 op301 w8 g0 dst=r203 src=#0xffffffff\n"},
        {kILRegTemporary, kStatusFailed, ""},
    };
    Create(8, 1, 11);
    for (const auto& c : cases) {
        ILInstruction* i = Add(364);
        i->SetDestination(0, ILWithWriteMask(ILWithType(0, kILRegTemporary), 0xB));
        i->SetSource(0, ILWithType(kILDefaultSource, c.type));
        EXPECT_EQ(Translate(unit->Instructions()->Count() - 1), c.status) << c.type;
        EXPECT_EQ(DumpIRList(stream), c.golden) << c.type;
        Clear();
    }
}

// Target ids take entries in the order they are first seen; marking records
// an id as used once, and the used set moves to its heap form past 64 bits.
TEST_F(Compute, Family11TargetEntriesAndUsedIds) {
    Create(8, 1, 11);
    auto* t = static_cast<ComputeProgramTranslator11*>(translator);
    uint32_t entry = 99;
    const std::pair<uint32_t, uint32_t> lookups[] = {{7, 0}, {3, 1}, {7, 0}, {40, 2}};
    for (const auto& [id, expected] : lookups) {
        EXPECT_EQ(t->LookupComputeEntry(id, &entry), kStatusOk);
        EXPECT_EQ(entry, expected) << id;
    }
    EXPECT_EQ(t->TestComputeBit(7), 0u);
    EXPECT_EQ(t->LookupComputeEntry(7, true, &entry), kStatusOk);
    EXPECT_EQ(t->LookupComputeEntry(7, true, &entry), kStatusFailed);
    EXPECT_EQ(entry, 0u);
    EXPECT_EQ(t->TestComputeBit(7), 1u);
    EXPECT_EQ(t->TestComputeBit(3), 0u);
    EXPECT_EQ(t->TestComputeBit(1000), 0u);
    EXPECT_EQ(t->LookupComputeEntry(63, true, &entry), kStatusOk);
    EXPECT_EQ(t->UsedEntryBitCount(), 64u);
    EXPECT_EQ(t->LookupComputeEntry(64, true, &entry), kStatusOk);
    EXPECT_EQ(entry, 4u);
    EXPECT_EQ(t->UsedEntryBitCount(), 65u);
    for (uint32_t id = 0; id < 66; ++id)
        EXPECT_EQ(t->TestComputeBit(id), id == 7 || id == 63 || id == 64 ? 1u : 0u) << id;
    // The SIMD translator's target branches reach the same entries.
    EXPECT_EQ(translator->simd->LookupComputeEntry(3, &entry), kStatusOk);
    EXPECT_EQ(entry, 1u);
    EXPECT_EQ(translator->simd->TestComputeBit(64), 1u);
}

// Family 11 with 64-bit addresses: IL 378 from an image becomes one IR 851
// per half on surface 255 with the address's x and y packed to a register
// pair (IR 602), and IL 372 to an image one IR 852 with the written
// components; a store to shared memory keeps the 32-bit form.
TEST_F(Compute, Family11WideAddressLoadAndStore) {
    const struct {
        uint32_t token, memoryType;
        const char* golden;
    } cases[] = {
        {378, 19,
         "k0 op18 w8 g0 dst=r100 src=r200\n"
         "k0 op18 w8 g0 dst=r104 src=r201\n"
         "k21 op602 w8 g0 dst=r600<2> src=r100,r104\n"
         "k42 op851 w8 g0 dst=r300,r304,r308,r312 src=r1,#0x000000ff,r600<2>\n"
         "k0 op18 w8 g0 dst=r200 src=r300\n"
         "k0 op18 w8 g0 dst=r201 src=r304\n"},
        {372, 19,
         "k0 op18 w8 g0 dst=r100 src=r200\n"
         "k0 op18 w8 g0 dst=r104 src=r201\n"
         "k0 op18 w8 g0 dst=r116 src=r204\n"
         "k0 op18 w8 g0 dst=r124 src=r206\n"
         "k21 op602 w8 g0 dst=r600<2> src=r100,r104\n"
         "k42 op852 w8 g0 src=r1,#0x000000ff,r600<2>,r116,r124\n"},
        {372, 20, nullptr},
    };
    for (const auto& k : cases) {
        Restart();
        layout.registersAfterPayload = 0;
        program->SetInstanceParameter(8);
        Create(8, 1, 11);
        ILInstruction* i = Add(k.token);
        i->SetSource(0, ILWithType(kILDefaultSource, kILRegTemporary));
        if (k.token == 372) {
            i->SetDestination(0, ILWithWriteMask(ILWithType(0, k.memoryType), 0x5));
            i->SetSource(1, ILWithIndex(ILWithType(kILDefaultSource, kILRegTemporary), 1));
        } else {
            i->SetDestination(0, ILWithWriteMask(ILWithType(0, kILRegTemporary), 0x3));
            i->SetSource(1, ILWithType(kILDefaultSource, k.memoryType));
        }
        EXPECT_EQ(Translate(unit->Instructions()->Count() - 1), kStatusOk) << k.token;
        const std::string dump = DumpIRList(stream);
        if (k.golden != nullptr)
            EXPECT_EQ(dump, k.golden) << k.token;
        else
            EXPECT_EQ(dump.find("op85"), std::string::npos) << dump;
    }
}

// Family-11 atomics: the family's opcodes at once, surface 255 for images
// and the shared surface, the data of source 2 (and 3 for the
// compare-exchange), the old value into result table 0; other resources
// answer 2.
TEST_F(Compute, Family11AtomicsByOpcodeAndResource) {
    struct Case {
        uint32_t token, resourceType;
        bool negate;
        CompilerStatus status;
        const char* message;
    };
    const Case cases[] = {
        {436, 19, false, kStatusOk, "k42 op839 w8 g0 dst=r300,"},
        {436, 19, true, kStatusOk, "k42 op841 w8 g0 dst=r300,"},
        {438, 20, false, kStatusOk, "k42 op850 w8 g0 dst=r300,"},
        {441, 20, false, kStatusOk, "k42 op842 w8 g0 dst=r300,"},
        {439, 6, false, kStatusFailed, ""},
    };
    for (const Case& c : cases) {
        Create(8, 1, 11);
        ILInstruction* i = Add(c.token);
        i->SetDestination(0, ILWithWriteMask(ILWithType(0, 1), 0x1));
        i->SetSource(0, ILWithType(kILDefaultSource, c.resourceType));
        i->SetSource(1, ILWithType(kILDefaultSource, 1));
        i->SetSource(2, ILWithBit(ILWithType(kILDefaultSource, 1), kILSrcNegate, c.negate));
        i->SetSource(3, ILWithType(kILDefaultSource, 1));
        EXPECT_EQ(Translate(unit->Instructions()->Count() - 1), c.status) << c.token;
        const std::string ir = DumpIRList(stream);
        const size_t message = ir.find("k42");
        if (c.status == kStatusOk) {
            ASSERT_NE(message, std::string::npos) << c.token;
            const std::string line = ir.substr(message, ir.find('\n', message) - message);
            EXPECT_EQ(line.substr(0, strlen(c.message)), c.message) << c.token;
            const std::string surface = c.resourceType == 19 ? "#0x000000ff" : "#0x00000000";
            const std::string sources =
                c.token == 438 ? surface + ",r116,r132,r148" : surface + ",r116,r132";
            EXPECT_NE(line.find("src=" + sources), std::string::npos) << line;
        } else {
            EXPECT_EQ(ir, "") << c.token;
        }
        Clear();
        ReleaseComputeProgramTranslator(&translator);
    }
}

// Family-11 atomics of an image with 64-bit addresses: the address's x and
// y packed to a pair, then the second-column message at width 8 on surface
// 255 with the data (and the second data of the compare-exchange); shared
// memory keeps the 32-bit form.
TEST_F(Compute, Family11WideAddressAtomics) {
    const struct {
        uint32_t token, type;
        bool negate;
        const char* message;
    } cases[] = {
        {436, 19, false, "k42 op857 w8 g0 dst=r300,r0<3>.none src=#0x000000ff,r600<2>,r132\n"},
        {436, 19, true, "k42 op858 w8 g0 dst=r300,r0<3>.none src=#0x000000ff,r600<2>,r132\n"},
        {438, 19, false, "k42 op867 w8 g0 dst=r300,r0<4>.none src=#0x000000ff,r600<2>,r132,r148\n"},
        {445, 19, false, "k42 op865 w8 g0 dst=r300,r0<3>.none src=#0x000000ff,r600<2>,r132\n"},
        {438, 20, false, "k42 op850 w8 g0 dst=r300,"},
    };
    for (const auto& c : cases) {
        Restart();
        layout.registersAfterPayload = 0;
        program->SetInstanceParameter(8);
        Create(8, 1, 11);
        ILInstruction* i = Add(c.token);
        i->SetDestination(0, ILWithWriteMask(ILWithType(0, 1), 0x1));
        i->SetSource(0, ILWithType(kILDefaultSource, c.type));
        i->SetSource(1, ILWithType(kILDefaultSource, 1));
        i->SetSource(2, ILWithBit(ILWithType(kILDefaultSource, 1), kILSrcNegate, c.negate));
        i->SetSource(3, ILWithType(kILDefaultSource, 1));
        EXPECT_EQ(Translate(unit->Instructions()->Count() - 1), kStatusOk) << c.token;
        const std::string ir = DumpIRList(stream);
        const size_t message = ir.find("k42");
        ASSERT_NE(message, std::string::npos) << ir;
        EXPECT_EQ(ir.substr(message, strlen(c.message)), c.message) << c.token;
        if (c.type == 19) {
            EXPECT_NE(ir.find("k21 op602 w8 g0 dst=r600<2> src=r116,r120\n"), std::string::npos)
                << ir;
        }
    }
}

// Family-12 IL 361: the header field, a compare of source 0's x with 0, one
// IR 77 per written component at the full channel count (joined by IR 48 at
// 32 channels) and the low 16 bits of its answer into the destination.
TEST_F(Compute, Family12Opcode361) {
    const struct {
        uint32_t width, halves, field;
        const char* golden;
    } cases[] = {
        {8, 1, 0,
         "k16 op334 w8 g0 all dst=r601 src=r1+2:s,#0x8f000000\n"
         "k17 op325 w8 g0 dst=r602 src=r204,#0x00000000\n"
         "k6 op77 w8 g0 dst=r600,r0.none src=r601;r602\n"
         "k16 op334 w8 g0 dst=r200 src=r600:s,#0x0000ffff\n"},
        {16, 2, 13,
         "k16 op334 w8 g0 all dst=r606 src=r1+2:s,#0x8f000000\n"
         "k17 op325 w16 g0 dst=r607 src=r216<2>,#0x00000000\n"
         "k17 op325 w16 g2 dst=r608 src=r218<2>,#0x00000000\n"
         "k1 op48 w16 g0 dst=r613<2>;r607<2> src=;r607,r608\n"
         "k6 op77 w32 g0 dst=r605,r0.none src=r606;r607<2>\n"
         "k16 op334 w16 g0 dst=r200<2> src=r605:s,#0x0000ffff\n"
         "k16 op334 w16 g2 dst=r202<2> src=r605:s,#0x0000ffff\n"},
    };
    for (const auto& k : cases) {
        Create(k.width, k.halves, 12);
        ILInstruction* i = Add(361 | (k.field << 17));
        i->SetDestination(0, ILWithWriteMask(ILWithType(0, kILRegTemporary), 0x1));
        i->SetSource(0, ILWithIndex(ILWithType(kILDefaultSource, kILRegTemporary), 1));
        EXPECT_EQ(Translate(unit->Instructions()->Count() - 1), kStatusOk) << k.width;
        EXPECT_EQ(DumpIRList(stream), k.golden) << k.width;
        Clear();
        ReleaseComputeProgramTranslator(&translator);
    }
}

// Family 12 at width 16 with 64-bit addresses: IL 378 and 372 become one
// IR 851 / 852 per half on surface 255, the address's x and y (r100/r101,
// r104/r105) packed per eight channels into two register pairs; the load's
// four results reach the destination by source 1's swizzle, the store
// carries the written components of source 1. Elsewhere the family-11 path
// is taken.
TEST_F(Compute, Family12WideLoadAndStore) {
    const struct {
        uint32_t token, width;
        int32_t instance;
        const char* golden;
    } cases[] = {
        {378, 16, 8,
         "k0 op18 w16 g0 dst=r100<2> src=r200<2>\n"
         "k0 op18 w16 g0 dst=r104<2> src=r202<2>\n"
         "k21 op602 w8 g0 dst=r600<2> src=r100,r104\n"
         "k21 op602 w8 g1 dst=r602<2> src=r101,r105\n"
         "k42 op851 w16 g0 dst=r300<2>,r304<2>,r308<2>,r312<2> "
         "src=r1,#0x000000ff,r600<2>,r602<2>\n"
         "k0 op18 w16 g0 dst=r200<2> src=r300<2>\n"
         "k0 op18 w16 g0 dst=r202<2> src=r304<2>\n"},
        {372, 16, 8,
         "k0 op18 w16 g0 dst=r100<2> src=r200<2>\n"
         "k0 op18 w16 g0 dst=r104<2> src=r202<2>\n"
         "k0 op18 w16 g0 dst=r116<2> src=r208<2>\n"
         "k0 op18 w16 g0 dst=r124<2> src=r212<2>\n"
         "k21 op602 w8 g0 dst=r604<2> src=r100,r104\n"
         "k21 op602 w8 g1 dst=r606<2> src=r101,r105\n"
         "k42 op852 w16 g0 src=r1,#0x000000ff,r604<2>,r606<2>,r116<2>,r124<2>\n"},
        // At width 8 one pair carries the address.
        {372, 8, 8,
         "k0 op18 w8 g0 dst=r100 src=r200\n"
         "k0 op18 w8 g0 dst=r104 src=r201\n"
         "k0 op18 w8 g0 dst=r116 src=r204\n"
         "k0 op18 w8 g0 dst=r124 src=r206\n"
         "k21 op602 w8 g0 dst=r608<2> src=r100,r104\n"
         "k42 op852 w8 g0 src=r1,#0x000000ff,r608<2>,r116,r124\n"},
        {378, 16, 4, nullptr},
    };
    for (const auto& k : cases) {
        Restart();
        program->SetInstanceParameter(k.instance);
        Create(k.width, 1, 12);
        ILInstruction* i = Add(k.token);
        const bool store = k.token == 372;
        i->SetSource(0, ILWithType(kILDefaultSource, kILRegTemporary));
        if (store) {
            i->SetDestination(0, ILWithWriteMask(ILWithType(0, 19), 0x5));
            i->SetSource(1, ILWithIndex(ILWithType(kILDefaultSource, kILRegTemporary), 1));
        } else {
            i->SetDestination(0, ILWithWriteMask(ILWithType(0, kILRegTemporary), 0x3));
            i->SetSource(1, ILWithType(kILDefaultSource, 19));
        }
        Translate(unit->Instructions()->Count() - 1);
        const std::string dump = DumpIRList(stream);
        if (k.golden != nullptr)
            EXPECT_EQ(dump, k.golden) << k.token;
        else
            EXPECT_EQ(dump.find("op85"), std::string::npos) << dump;
        Clear();
        ReleaseComputeProgramTranslator(&translator);
    }
}

// Family 12 routes IL 446-448 to the atomic handler: the typed atomics IR
// 886-888 with the surface, the address and the data (two for 448).
TEST_F(Compute, Family12TypedAtomics) {
    const std::pair<uint32_t, const char*> cases[] = {
        {446,
         "k0 op18 w8 g0 dst=r116 src=r200\n"
         "k0 op18 w8 g0 dst=r132 src=r200\n"
         "k42 op886 w8 g0 dst=r300,r0<2>.none src=#0x000000ff,r116,r132\n"
         "k0 op18 w8 g0 dst=r200 src=r300\n"},
        {447,
         "k0 op18 w8 g0 dst=r116 src=r200\n"
         "k0 op18 w8 g0 dst=r132 src=r200\n"
         "k42 op887 w8 g0 dst=r300,r0<2>.none src=#0x000000ff,r116,r132\n"
         "k0 op18 w8 g0 dst=r200 src=r300\n"},
        {448,
         "k0 op18 w8 g0 dst=r116 src=r200\n"
         "k0 op18 w8 g0 dst=r132 src=r200\n"
         "k0 op18 w8 g0 dst=r148 src=r200\n"
         "k42 op888 w8 g0 dst=r300,r0<3>.none src=#0x000000ff,r116,r132,r148\n"
         "k0 op18 w8 g0 dst=r200 src=r300\n"},
    };
    for (const auto& [token, golden] : cases) {
        Create(8, 1, 12);
        ILInstruction* i = Add(token);
        i->SetDestination(0, ILWithWriteMask(ILWithType(0, 1), 0x1));
        i->SetSource(0, ILWithType(kILDefaultSource, 19));
        for (uint32_t k = 1; k < 4; ++k) i->SetSource(k, ILWithType(kILDefaultSource, 1));
        EXPECT_EQ(Translate(unit->Instructions()->Count() - 1), kStatusOk) << token;
        EXPECT_EQ(DumpIRList(stream), golden) << token;
        Clear();
        ReleaseComputeProgramTranslator(&translator);
    }
}

}  // namespace

namespace {

// The family-9 lowering of the generic surface messages (slot 93): the
// family message goes before the generic one, which the caller erases.
struct SurfaceLowering : SurfaceSplit {
    SurfaceLowering() { EXPECT_EQ(table.Initialise(1024), kStatusOk); }
    CompilerStatus LowerC() {
        IRInstructionListNode* at = block->Begin();
        while (at->next != block->End()) at = at->next;
        looped = 0;
        return translator->LowerInstructionC(&at, &table, &layout, block, &looped);
    }
    // The buffer-size query from header r1 at surface 7 into r60.
    void Query() {
        Kind42Instruction* k = nullptr;
        ASSERT_EQ(CreateKind42Instruction(&arena, kIROpcodeSurfaceQuery, 8, 1, 1, 0,
                                          MakeCompilerPlatformRecord(9), 5, 1, &k),
                  kStatusOk);
        IRInstruction* x = k;
        SetRegisterOperand(x->Source(0), 1);
        SetImmediate(x->Source(1), 7);
        SetRegisterOperand(x->Destination(0), 60, kFullWriteMask);
        ASSERT_EQ(block->AppendInstruction(x), kStatusOk);
    }
    // An immediate load of value into r50 (the address of Wide), defined
    // in the table.
    void OffsetProducer(uint32_t value) {
        IRInstruction* p = nullptr;
        ASSERT_EQ(CreateKind16Instruction(&arena, 250, 8, 1, 0, &p, MakeCompilerPlatformRecord(9)),
                  kStatusOk);
        SetRegisterOperand(p->Destination(0), 50, kFullWriteMask);
        SetImmediate(p->Source(0), value);
        ASSERT_EQ(block->AppendInstruction(p), kStatusOk);
        ASSERT_EQ(table.SetDefiningInstruction(50, p), kStatusOk);
    }
    void Reset() {
        while (block->Begin() != block->End()) block->EraseInstruction(block->Begin());
        layout.registersAfterPayload = 10;
    }
    auto* Family() { return static_cast<ComputeProgramTranslator9*>(translator); }
    IRUseDefTable table;
    uint8_t looped = 0;
};

TEST_F(SurfaceLowering, GenericMessagesBecomeTheFamilyOpcode) {
    struct Case {
        uint32_t opcode, size;
        uint8_t flag;
        uint32_t expected;  // 0: not lowered
    };
    const Case cases[] = {
        {819, 1, 0, 834}, {819, 2, 1, 834}, {819, 4, 0, 834}, {819, 4, 1, 835},
        {820, 2, 0, 837}, {820, 4, 0, 837}, {820, 4, 1, 838}, {821, 4, 0, 839},
        {832, 4, 0, 850}, {819, 8, 0, 0},   {820, 3, 1, 0},
    };
    Create();
    for (const Case& c : cases) {
        Reset();
        Wide(c.opcode, 0x1, c.size, c.flag);
        const CompilerStatus status = LowerC();
        if (c.expected == 0) {
            EXPECT_EQ(status, kStatusFailed) << c.opcode << " size " << c.size;
            EXPECT_EQ(block->Begin()->next, block->End());
            continue;
        }
        EXPECT_EQ(status, kStatusOk) << c.opcode << " size " << c.size;
        EXPECT_EQ(block->Begin()->instruction->opcode, c.expected)
            << c.opcode << " size " << c.size << " flag " << int{c.flag};
    }
    // The query keeps its header, takes the surface and offset 0.
    Reset();
    Query();
    EXPECT_EQ(LowerC(), kStatusOk);
    EXPECT_EQ(DumpIRInstruction(*block->Begin()->instruction),
              "k42 op833 w8 g0 dst=r60,r610<2>.none src=r1,#0x00000007,#0x00000000");
}

TEST_F(SurfaceLowering, OperandsDropTheHeaderAndKnownValuesBecomeImmediates) {
    Create();
    // A write: surface, address and data, the header gone.
    Wide(820, 0x1, 2);
    ASSERT_EQ(LowerC(), kStatusOk);
    EXPECT_EQ(DumpIRInstruction(*block->Begin()->instruction),
              "k42 op837 w8 g1 dst=r610<2>.none src=#0x00000007,r50,r70");
    // A known offset from an immediate load; the vector form clears its
    // low two bits.
    Reset();
    OffsetProducer(0x47);
    Wide(819, 0x3, 4, 1);
    ASSERT_EQ(LowerC(), kStatusOk);
    EXPECT_EQ(Dump(),
              "k16 op250 w8 g0 dst=r50 src=#0x00000047\n"
              "k42 op835 w8 g1 dst=r610<2>,r611.none src=#0x00000007,#0x00000044 mask=3 size=4\n"
              "k2 op49 w8 g1 dst=r60,r61 src=r610<2>\n"
              "k42 op819 w8 g1 dst=r60,r61 src=r1,#0x00000007,r50 mask=3 size=4\n");
}

TEST_F(SurfaceLowering, UniformReadAtAConstantSurfaceBecomesABlockReadWhenPreferred) {
    Create();
    program->GetCompileOptionsAddress()[kCompileOptionPreferBlockRead] = 1;
    OffsetProducer(32);
    Wide(819, 0x5, 4, 1);
    ASSERT_EQ(LowerC(), kStatusOk);
    EXPECT_EQ(
        Dump(),
        "k16 op250 w8 g0 dst=r50 src=#0x00000020\n"
        "k42 op836 w4 g0 all dst=r610,r611.none src=r1,#0x00000007,#0x00000020 mask=1 size=4\n"
        "k0 op28 w8 g1 dst=r60 src=r610:s\n"
        "k0 op28 w8 g1 dst=r61 src=r610+2:s\n"
        "k42 op819 w8 g1 dst=r60,r61 src=r1,#0x00000007,r50 mask=5 size=4\n");
    EXPECT_NE(block->Begin()->next->instruction->flags & kInstructionAllChannels, 0);
    // Surface 254 never takes the block read; without the option neither.
    for (const bool at254 : {true, false}) {
        Reset();
        program->GetCompileOptionsAddress()[kCompileOptionPreferBlockRead] = at254 ? 1 : 0;
        OffsetProducer(32);
        IRInstruction* n = Wide(819, 0x5, 4, 1);
        if (at254) SetImmediate(n->Source(1), 254);
        ASSERT_EQ(LowerC(), kStatusOk);
        EXPECT_EQ(block->Begin()->next->instruction->opcode, 835u) << at254;
    }
}

TEST_F(SurfaceLowering, SurfacesOutsideTheFixedRangeMarkDynamicAccess) {
    Create();
    // Surface 0 lies inside the (empty) fixed range.
    IRInstruction* n = Wide(820, 0x1, 4);
    SetImmediate(n->Source(1), 0);
    ASSERT_EQ(LowerC(), kStatusOk);
    EXPECT_EQ(Family()->GetDynamicSurfaceAccess(), 0);
    Reset();
    Wide(820, 0x1, 4);
    ASSERT_EQ(LowerC(), kStatusOk);
    EXPECT_EQ(Family()->GetDynamicSurfaceAccess(), 1);
    // A surface in a register is always dynamic.
    Family()->dynamicSurfaceAccess = 0;
    Reset();
    n = Wide(820, 0x1, 4);
    SetRegisterOperand(n->Source(1), 55);
    ASSERT_EQ(LowerC(), kStatusOk);
    EXPECT_EQ(Family()->GetDynamicSurfaceAccess(), 1);
    EXPECT_EQ(DumpIRInstruction(*block->Begin()->instruction),
              "k42 op837 w8 g1 dst=r610<2>.none src=r55,r50,r70");
}

// A surface the program computes is kept inside the binding table: a
// constant past its last entry becomes the last entry; one inside, or an
// immediate the translator chose, stays.
TEST_F(SurfaceLowering, ComputedSurfaceIsClampedToTheBindingTable) {
    EmitterLayoutRow row;
    row.bindingTableSize = 8;
    OptionFlags options;
    NativeCodeEmitter* native = EmitterOnRow(&options, &row);
    ASSERT_NE(native, nullptr);
    emitter = native;
    Create();
    // A surface the program computes is clamped whether the lowering resolves
    // it or simplification made it an immediate first; the translator's own
    // immediate stands.
    const struct {
        bool inRegister, simplified;
        uint32_t value, expected;
    } cases[] = {{true, false, 20, 7}, {true, false, 8, 7}, {true, false, 5, 5},
                 {true, true, 20, 7},  {true, true, 5, 5},  {false, false, 20, 20}};
    for (const auto& c : cases) {
        Reset();
        IRInstruction* n = Wide(820, 0x1, 4);
        if (c.inRegister) {
            IRInstruction* p = nullptr;
            ASSERT_EQ(
                CreateKind16Instruction(&arena, 250, 8, 1, 0, &p, MakeCompilerPlatformRecord(9)),
                kStatusOk);
            SetRegisterOperand(p->Destination(0), 9, kFullWriteMask);
            SetImmediate(p->Source(0), c.value);
            ASSERT_EQ(block->InsertInstructionBefore(block->Begin(), p), kStatusOk);
            ASSERT_EQ(table.SetDefiningInstruction(9, p), kStatusOk);
            SetRegisterOperand(n->Source(1), 9);
        } else {
            SetImmediate(n->Source(1), c.value);
        }
        if (c.simplified) {
            IRInstruction* replacement = nullptr;
            ASSERT_EQ(n->Simplify(&replacement, &table, nullptr, nullptr), kStatusOk);
            ASSERT_EQ(replacement, nullptr);
            ASSERT_TRUE(n->Source(1).IsImmediate());
        }
        ASSERT_EQ(LowerC(), kStatusOk) << c.value;
        const IRInstruction* lowered = block->End()->previous->previous->instruction;
        ASSERT_EQ(lowered->opcode, 837u);
        ASSERT_TRUE(lowered->Source(0).IsImmediate()) << c.value;
        EXPECT_EQ(lowered->Source(0).value, c.expected) << c.value;
    }
    Reset();
    ReleaseComputeProgramTranslator(&translator);
    emitter = nullptr;
    ReleaseNativeCodeEmitterRef(&native);
    // A translator without an emitter knows no table: a computed surface
    // takes entry 0, as with an empty table, and never passes unclamped.
    Create();
    Reset();
    IRInstruction* n = Wide(820, 0x1, 4);
    IRInstruction* p = nullptr;
    ASSERT_EQ(CreateKind16Instruction(&arena, 250, 8, 1, 0, &p, MakeCompilerPlatformRecord(9)),
              kStatusOk);
    SetRegisterOperand(p->Destination(0), 9, kFullWriteMask);
    SetImmediate(p->Source(0), 20);
    ASSERT_EQ(block->InsertInstructionBefore(block->Begin(), p), kStatusOk);
    ASSERT_EQ(table.SetDefiningInstruction(9, p), kStatusOk);
    SetRegisterOperand(n->Source(1), 9);
    ASSERT_EQ(LowerC(), kStatusOk);
    const IRInstruction* lowered = block->End()->previous->previous->instruction;
    ASSERT_EQ(lowered->opcode, 837u);
    ASSERT_TRUE(lowered->Source(0).IsImmediate());
    EXPECT_EQ(lowered->Source(0).value, 0u);
    Reset();
    ReleaseComputeProgramTranslator(&translator);
}

// Family 11 lowers its messages in the read and write steps; the group step
// lets only a wide read go whose vector replacement is in place, and
// answers 2 for anything else, which would be dropped without one.
TEST_F(SurfaceLowering, Family11GroupStepRemovesOnlyReplacedAccesses) {
    Create(8, 1, 11);
    Wide(819, 0x3, 4, 1);
    ASSERT_EQ(Lower(false), kStatusOk);
    EXPECT_EQ(LowerC(), kStatusOk);
    for (const uint32_t opcode : {819u, 820u, 818u, 825u}) {
        Reset();
        Wide(opcode, 0x1, 4);
        EXPECT_EQ(LowerC(), kStatusFailed) << opcode;
    }
}

// A surface in a register, looked up at its definition when asked: a
// surface without one is served by a loop over its values, a uniform one
// is read once, and one of unknown uniformity is left as it is.
TEST_F(SurfaceLowering, SurfaceInARegisterIsResolvedAtItsDefinition) {
    Create();
    program->GetCompileOptionsAddress()[kCompileOptionResolveSurfaceProducers] = 1;
    IRInstruction* n = Wide(820, 0x1, 4);
    SetRegisterOperand(n->Source(1), 55);
    ASSERT_EQ(LowerC(), kStatusOk);
    EXPECT_EQ(looped, 1);
    EXPECT_EQ(Family()->GetDynamicSurfaceAccess(), 1);
    // The loop's join heads the block's merge list.
    ASSERT_NE(block->merges.Begin(), block->merges.End());
    EXPECT_EQ(block->merges.Begin()->instruction->opcode, 1037u);
    EXPECT_EQ(Dump(),
              "k0 op44 w8 g1 all dst=r610\n"
              "k3 op54 w8 g1\n"
              "k32 op0 w0 g0 src=#0x00000001\n"
              "k34 op1037 w8 g1 dst=r612 src=;r610:s,r611:s\n"
              "k40 op811 w1 g0 all src=r1+7;r612\n"
              "k40 op812 w8 g1 src=r55,r1+7\n"
              "k17 op325 w8 g1 dst=r613 src=r55,r1+7\n"
              "k32 op0 w0 g0 src=#0x00000002\n"
              "k40 op813 w8 g1 dst=r611 src=r55,r1+7 tied=;r612.z\n"
              "k42 op837 w8 g1 dst=r614<2>.none src=r1+7,r50,r70;r613 mask=1 size=4\n"
              "k3 op60 w8 g1 src=#0x00000001;r611\n"
              "k32 op0 w0 g0 src=#0x00000003\n"
              "k42 op820 w8 g1 src=r1,r55,r50,r70 mask=1 size=4\n");

    // A uniform surface (its definition's marker set) is read once; one
    // whose definition is not marked is passed on as it is.
    for (const int32_t marker : {1, 0}) {
        Reset();
        IRInstruction* p = nullptr;
        ASSERT_EQ(CreateKind16Instruction(&arena, 344, 8, 1, 0, &p, MakeCompilerPlatformRecord(9)),
                  kStatusOk);
        SetRegisterOperand(p->Destination(0), 55, kFullWriteMask);
        SetRegisterOperand(p->Source(0), 40);
        SetRegisterOperand(p->Source(1), 41);
        p->uniformityValue = marker;
        ASSERT_EQ(block->AppendInstruction(p), kStatusOk);
        ASSERT_EQ(table.SetDefiningInstruction(55, p), kStatusOk);
        n = Wide(820, 0x1, 4);
        SetRegisterOperand(n->Source(1), 55);
        ASSERT_EQ(LowerC(), kStatusOk);
        EXPECT_EQ(looped, 0);
        const std::string set = marker != 0 ? "k0 op44 w8 g1 all dst=r610\n"
                                              "k40 op811 w1 g0 all src=r1+7;r610\n"
                                              "k40 op812 w8 g1 src=r55,r1+7\n"
                                            : "";
        const std::string message = marker != 0
                                        ? "k42 op837 w8 g1 dst=r611<2>.none src=r1+7,r50,r70;r610 "
                                          "mask=1 size=4\n"
                                        : "k42 op837 w8 g1 dst=r610<2>.none src=r55,r50,r70 "
                                          "mask=1 size=4\n";
        // Marking the unmarked definition's producers sets their all-channels
        // bit, its own included.
        const std::string producer = marker != 0 ? "k16 op344 w8 g0 dst=r55 src=r40,r41\n"
                                                 : "k16 op344 w8 g0 all dst=r55 src=r40,r41\n";
        EXPECT_EQ(Dump(),
                  producer + set + message + "k42 op820 w8 g1 src=r1,r55,r50,r70 mask=1 size=4\n")
            << marker;
    }
    // Without the option the surface register is passed on as it is.
    Reset();
    program->GetCompileOptionsAddress()[kCompileOptionResolveSurfaceProducers] = 0;
    n = Wide(820, 0x1, 4);
    SetRegisterOperand(n->Source(1), 55);
    ASSERT_EQ(LowerC(), kStatusOk);
    EXPECT_EQ(block->Begin()->instruction->opcode, 837u);
    EXPECT_EQ(looped, 0);
}

// Message header 0 (r2) from the thread header's sub-register 2, read as
// one scalar by every channel, enabled or not: family 9 masks with
// 0x0F000000 in every half, family 12 with 0x8F000000 in the first eight
// channels only (one instruction of width 8 at width 16).
TEST_F(Compute, MessageHeaderByFamily) {
    const struct {
        uint32_t family, halves;
        const char* golden;
    } cases[] = {
        {9, 2,
         "k16 op334 w16 g0 all dst=r2 src=r1+2:s,#0x0f000000\n"
         "k16 op334 w16 g2 all dst=r2 src=r1+2:s,#0x0f000000\n"},
        {12, 1, "k16 op334 w8 g0 all dst=r2 src=r1+2:s,#0x8f000000\n"},
        {12, 2, "k16 op334 w8 g0 all dst=r2 src=r1+2:s,#0x8f000000\n"},
    };
    for (const auto& k : cases) {
        Create(16, k.halves, k.family);
        EXPECT_EQ(translator->simd->BuildMessageHeader(nullptr, &stream, 0), kStatusOk);
        EXPECT_EQ(DumpIRList(stream), k.golden) << k.family << " " << k.halves;
        Clear();
        ReleaseComputeProgramTranslator(&translator);
    }
}

}  // namespace

namespace {

// Family-12 lowering of its memory messages. Surface-255 messages at width
// 16 (851, 852): header r1, address pairs r50 and r52, loads write r60..,
// stores carry the packed data r80...; the messages with three scalar
// sources at width 8: header r1, surface 7, address r50 (a pair for the
// 64-bit forms), scalars r54-r56, data r80...
struct WideSplit : SurfaceSplit {
    void Message(uint32_t opcode, uint32_t mask, uint32_t size, uint8_t flag) {
        const bool pairs = opcode == 851 || opcode == 852;
        const uint32_t R = pairs ? 2 : 1;
        Kind42Instruction* k = nullptr;
        ASSERT_EQ(
            CreateKind42Instruction(&arena, opcode, pairs ? 16 : 8, R, 1, 0,
                                    MakeCompilerPlatformRecord(12), pairs ? 19 : 20, mask, &k),
            kStatusOk);
        k->SetWordB(size);
        k->SetFlag(flag);
        IRInstruction* x = k;
        SetRegisterOperand(x->Source(0), 1);
        SetImmediate(x->Source(1), pairs ? 255 : 7);
        SetRegisterOperand(x->Source(2), 50, kIdentitySwizzle, pairs || opcode >= 880 ? 2 : 1);
        const uint32_t data = pairs ? 4 : 6;
        if (pairs) SetRegisterOperand(x->Source(3), 52, kIdentitySwizzle, 2);
        for (uint32_t s = 3; !pairs && s < 6; ++s) SetRegisterOperand(x->Source(s), 51 + s);
        for (uint32_t s = data; s < x->sourceCount; ++s)
            SetRegisterOperand(x->Source(s), 80 + R * (s - data), kIdentitySwizzle,
                               static_cast<uint8_t>(R));
        for (uint32_t d = 0; d < x->destinationCount; ++d)
            SetRegisterOperand(x->Destination(d), 60 + R * d, kFullWriteMask,
                               static_cast<uint8_t>(R));
        ASSERT_EQ(block->AppendInstruction(x), kStatusOk);
    }
};

// Family 11 at width 8: one address pair. A read with mask .xz and no
// vector flag becomes two IR 853, channel 2 at the pair + 8 (IR 656); the
// vector read one IR 854 whose block IR 49 spreads; a write of .w one IR
// 855 at the pair + 12; the vector write one IR 856 with the data.
TEST_F(WideSplit, Family11NarrowMessagesWithOnePair) {
    const struct {
        uint32_t opcode, mask;
        uint8_t flag;
        const char* golden;
    } cases[] = {
        {851, 0x5, 0,
         "k42 op853 w8 g0 dst=r60,r610<2>.none src=#0x000000ff,r50<2> mask=1 size=4\n"
         "k16 op656 w8 g0 dst=r611<2> src=r50<2>,#0x00000008\n"
         "k42 op853 w8 g0 dst=r61,r613<2>.none src=#0x000000ff,r611<2> mask=1 size=4\n"},
        {851, 0x3, 1,
         "k42 op854 w8 g0 dst=r610<2>,r612<2>.none src=#0x000000ff,r50<2> mask=3 size=4\n"
         "k2 op49 w8 g0 dst=r60,r61 src=r610<2>\n"},
        {852, 0x8, 0,
         "k16 op656 w8 g0 dst=r610<2> src=r50<2>,#0x0000000c\n"
         "k42 op855 w8 g0 dst=r612<3>.none src=#0x000000ff,r610<2>,r80 mask=1 size=4\n"},
        {852, 0x3, 1,
         "k42 op856 w8 g0 dst=r610<4>.none src=#0x000000ff,r50<2>,r80,r81 mask=3 size=4\n"},
    };
    Create(8, 1, 11);
    for (const auto& c : cases) {
        while (block->Begin() != block->End()) block->EraseInstruction(block->Begin());
        layout.registersAfterPayload = 10;
        Kind42Instruction* k = nullptr;
        ASSERT_EQ(CreateKind42Instruction(&arena, c.opcode, 8, 1, 1, 0,
                                          MakeCompilerPlatformRecord(11), 19, c.mask, &k),
                  kStatusOk);
        k->SetWordB(4);
        k->SetFlag(c.flag);
        IRInstruction* x = k;
        SetRegisterOperand(x->Source(0), 1);
        SetImmediate(x->Source(1), 255);
        SetRegisterOperand(x->Source(2), 50, kIdentitySwizzle, 2);
        for (uint32_t s = 3; s < x->sourceCount; ++s) SetRegisterOperand(x->Source(s), 77 + s);
        for (uint32_t d = 0; d < x->destinationCount; ++d)
            SetRegisterOperand(x->Destination(d), 60 + d, kFullWriteMask);
        ASSERT_EQ(block->AppendInstruction(x), kStatusOk);
        EXPECT_EQ(Lower(c.opcode == 852), kStatusOk) << c.opcode << " " << c.mask;
        EXPECT_EQ(Dump(), c.golden) << c.opcode << " " << c.mask;
    }
}

TEST_F(WideSplit, Family12MessagesPerChannelAndWhole) {
    const struct {
        uint32_t opcode, mask, size;
        uint8_t flag;
        const char* golden;
    } cases[] = {
        // Channel 0 at the addresses as they are, channel 2 at the
        // addresses + 4 (two IR 656) into L's second destination.
        {851, 0x5, 2, 0,
         "k42 op853 w16 g0 dst=r60<2>,r610<4>.none src=#0x000000ff,r50<2>,r52<2> mask=1 size=2\n"
         "k16 op656 w8 g0 dst=r611<2> src=r50<2>,#0x00000004\n"
         "k16 op656 w8 g0 dst=r613<2> src=r52<2>,#0x00000004\n"
         "k42 op853 w16 g0 dst=r62<2>,r615<4>.none src=#0x000000ff,r611<2>,r613<2> mask=1 "
         "size=2\n"},
        // Channel 2's store takes the second data source (r82).
        {852, 0x5, 2, 0,
         "k42 op855 w16 g0 dst=r610<6>.none src=#0x000000ff,r50<2>,r52<2>,r80<2> mask=1 size=2\n"
         "k16 op656 w8 g0 dst=r611<2> src=r50<2>,#0x00000004\n"
         "k16 op656 w8 g0 dst=r613<2> src=r52<2>,#0x00000004\n"
         "k42 op855 w16 g0 dst=r615<6>.none src=#0x000000ff,r611<2>,r613<2>,r82<2> mask=1 "
         "size=2\n"},
        {851, 0xF, 4, 1,
         "k42 op854 w16 g0 dst=r610<8>,r618<4>.none src=#0x000000ff,r50<2>,r52<2> mask=15 size=4\n"
         "k2 op49 w16 g0 dst=r60<2>,r62<2>,r64<2>,r66<2> src=r610<8>\n"},
        {852, 0x3, 4, 1,
         "k42 op856 w16 g0 dst=r610<8>.none src=#0x000000ff,r50<2>,r52<2>,r80<2>,r82<2> mask=3 "
         "size=4\n"},
        // Channel 2's address is r50 + 8 (IR 344).
        {874, 0x5, 4, 0,
         "k42 op876 w8 g0 dst=r60,r610<2>.none src=r1,#0x00000007,r50,r54,r55,r56 mask=1 size=4\n"
         "k16 op344 w8 g0 dst=r611 src=r50,#0x00000008\n"
         "k42 op876 w8 g0 dst=r61,r612<2>.none src=r1,#0x00000007,r611,r54,r55,r56 mask=1 "
         "size=4\n"},
        // The 64-bit address + (2, 0) (IR 604, 656).
        {880, 0x2, 2, 0,
         "k16 op604 w8 g0 dst=r610<2> src=#0x00000002,#0x00000000\n"
         "k16 op656 w8 g0 dst=r612<2> src=r50<2>,r610<2>\n"
         "k42 op882 w8 g0 dst=r60,r614<2>.none src=r1,#0x00000007,r612<2>,r54,r55,r56 mask=1 "
         "size=2\n"},
        // Channel 2's store takes the second data source (r81).
        {875, 0x5, 1, 0,
         "k42 op877 w8 g0 dst=r610<3>.none src=r1,#0x00000007,r50,r54,r55,r56,r80 mask=1 size=1\n"
         "k16 op344 w8 g0 dst=r611 src=r50,#0x00000002\n"
         "k42 op877 w8 g0 dst=r612<3>.none src=r1,#0x00000007,r611,r54,r55,r56,r81 mask=1 "
         "size=1\n"},
        {874, 0xF, 4, 1,
         "k42 op878 w8 g0 dst=r610<4>,r614<2>.none src=r1,#0x00000007,r50,r54,r55,r56 mask=15 "
         "size=4\n"
         "k2 op49 w8 g0 dst=r60,r61,r62,r63 src=r610<4>\n"},
        {881, 0x3, 4, 1,
         "k42 op885 w8 g0 dst=r610<4>.none src=r1,#0x00000007,r50<2>,r54,r55,r56,r80,r81 mask=3 "
         "size=4\n"},
    };
    for (const auto& k : cases) {
        Create(8, 1, 12);
        // Fresh registers from r610 in every case.
        layout.registersAfterPayload = 10;
        Message(k.opcode, k.mask, k.size, k.flag);
        const bool store = k.opcode == 852 || k.opcode == 875 || k.opcode == 881;
        EXPECT_EQ(Lower(store), kStatusOk) << k.opcode;
        EXPECT_EQ(Dump(), k.golden) << k.opcode << " mask " << k.mask;
        while (block->Begin() != block->End()) block->EraseInstruction(block->Begin());
        ReleaseComputeProgramTranslator(&translator);
    }
    // A surface in a register leaves the message as it is.
    Create(8, 1, 12);
    Kind42Instruction* m = nullptr;
    ASSERT_EQ(CreateKind42Instruction(&arena, 874, 8, 1, 1, 0, MakeCompilerPlatformRecord(12), 20,
                                      0x1, &m),
              kStatusOk);
    SetRegisterOperand(m->Source(1), 9);
    ASSERT_EQ(block->AppendInstruction(m), kStatusOk);
    EXPECT_EQ(Lower(false), kStatusFailed);
    EXPECT_NE(Dump().find("op874"), std::string::npos);
    while (block->Begin() != block->End()) block->EraseInstruction(block->Begin());
}

// The address and store part of IL 295 after the split of the result into
// X and Y (data registers x0, ...): G = (4 x channel, 0), F = D + G, then
// G = (32, 0) and six stores of one word each, F advancing by G between.
std::string MotionEstimationStores(uint32_t f, uint32_t g, uint32_t x0) {
    auto add = [&](uint32_t lowA, uint32_t highA) {
        return "k16 op377 w8 g0 all dst=r" + std::to_string(f) + ";r0 src=r" +
               std::to_string(lowA) + ",r" + std::to_string(g) + "\n" +
               "k16 op378 w8 g0 all dst=r" + std::to_string(f + 1) + " src=r" +
               std::to_string(highA) + ",r" + std::to_string(g + 1) + ";r0\n";
    };
    std::string out = "k16 op301 w8 g0 all dst=r" + std::to_string(g + 1) +
                      " src=#0x00000000\n"
                      "k0 op26 w8 g0 all dst=r" +
                      std::to_string(g) + "\nk16 op338 w8 g0 all dst=r" + std::to_string(g) +
                      " src=r" + std::to_string(g) + ",#0x00000002\n" + add(200, 201) +
                      "k16 op301 w8 g0 all dst=r" + std::to_string(g) + " src=#0x00000020\n";
    for (uint32_t k = 0; k < 6; ++k) {
        out += "k42 op820 w8 g0 all src=r1,#0x00000005,r" + std::to_string(f) + ",r" +
               std::to_string(x0 + k) + "\n";
        if (k < 5) out += add(f, f + 1);
    }
    return out;
}

// IL 295: the query (family 9: IR 871 and 892 on the message registers;
// family 10: IR 871-873 into fresh blocks, then IR 893 alone or refined by
// IR 894 as S0's y is zero or not), the result split into X and Y (six
// words on family 9, whose second word is doubled, seven on family 10) and
// six one-word stores to group storage at the destination's offsets plus
// 4 x the channel, 32 bytes apart.
TEST_F(Compute, MotionEstimationQueryAndStores) {
    EmitterLayoutRow row;
    row.valueF = 5;
    OptionFlags options;
    NativeCodeEmitter* native = EmitterOnRow(&options, &row);
    ASSERT_NE(native, nullptr);
    const std::string expected[2] = {
        "k40 op871 w8 g0 all dst=r9<3>;r8 src=r204.xxxx,r205.xxxx,r206.xxxx,r207.xxxx\n"
        "k43 op892 w8 g0 all dst=r9<6>,r0<5>.none "
        "src=r9<3>,r204.xxxx,r205.xxxx,r204.xxxx,r205.xxxx\n"
        "k2 op49 w8 g0 all dst=r600,r601,r602,r603,r604,r605 src=r9<6>\n"
        "k16 op338 w8 g0 all dst=r605 src=r605,#0x00000001\n" +
            MotionEstimationStores(608, 612, 600),
        "k40 op871 w8 g0 all dst=r616<3>;r624 src=r204,r205,r206,r207\n"
        "k40 op872 w8 g0 all dst=r620<2>;r624 src=r207\n"
        "k40 op873 w8 g0 all dst=r616<3> src=r616<3>,r204,r205,r204,r205\n"
        "k17 op325 w8 g0 dst=r624;r627 src=r205,#0x00000000\n"
        "k3 op51 w8 g0 src=#0x00000002,#0x00000001;r624\n"
        "k43 op893 w8 g0 all dst=r9<7>,r0<5> src=r616<3>,r620<2>\n"
        "k3 op52 w8 g0 src=#0x00000003\n"
        "k32 op0 w0 g0 src=#0x00000002\n"
        "k43 op893 w8 g0 all dst=r9<7>,r0<5> src=r616<3>,r620<2>\n"
        "k43 op894 w8 g0 all dst=r9<7>,r0<7> src=r616<3>,r9<7>\n"
        "k32 op0 w0 g0 src=#0x00000003\n"
        "k32 op0 w0 g0 src=#0x00000001\n"
        "k3 op53 w8 g0 src=#0x00000004\n"
        "k32 op0 w0 g0 src=#0x00000004\n"
        "k2 op49 w8 g0 all dst=r630,r631,r632,r633,r634,r635,r636 src=r9<7>\n" +
            MotionEstimationStores(638, 642, 630)};
    ILInstruction* i = Add(295);
    i->SetDestination(0, ILWithWriteMask(ILWithType(0, kILRegTemporary), 0xF));
    for (uint32_t k = 0; k < 3; ++k)
        i->SetSource(k, ILWithIndex(ILWithType(kILDefaultSource, kILRegTemporary), 1));
    for (uint32_t k = 3; k < 6; ++k) i->SetSourceLiteral(k, 0, 0x10 + k);
    layout.names.compute.messageRegisterA = 9;
    layout.names.compute.messageRegisterB = 8;
    emitter = native;
    for (uint32_t family : {9u, 10u}) {
        SCOPED_TRACE(family);
        Restart();
        Create(8, 1, family);
        ASSERT_EQ(Translate(0), kStatusOk);
        EXPECT_EQ(DumpIRList(stream), expected[family - 9]);
        for (auto* n = stream.Begin(); n != stream.End(); n = n->next) {
            const IRInstruction* x = n->instruction;
            if (x->kindId == 43) {
                const auto* m = static_cast<const Kind43Instruction*>(x);
                EXPECT_EQ(m->surfaceA, 0x13u);
                EXPECT_EQ(m->surfaceB, 0x14u);
                EXPECT_EQ(m->searchControl, 0x15u);
            } else if (x->kindId == 42) {
                const auto* m = static_cast<const Kind42Instruction*>(x);
                EXPECT_EQ(m->GetWordA(), 20u);
                EXPECT_EQ(m->GetWordB(), 4u);
                EXPECT_EQ(m->GetWordC(), 0x1u);
            }
        }
    }
    // Running out of memory is reported.
    {
        IRArena empty;
        IRInstructionStream failing(&empty);
        EXPECT_EQ(translator->TranslateInstruction(0, unit->Instructions(), &failing) & 5u,
                  kStatusOutOfMemory);
        EXPECT_EQ(failing.Count(), 0u);
    }
    // Two halves: nothing is emitted and the handler fails.
    Restart();
    Create(16, 2, 9);
    EXPECT_FALSE(StatusSucceeded(Translate(0)));
    EXPECT_EQ(stream.Count(), 0u);
    ReleaseComputeProgramTranslator(&translator);
    emitter = nullptr;
    ReleaseNativeCodeEmitterRef(&native);
}

}  // namespace
