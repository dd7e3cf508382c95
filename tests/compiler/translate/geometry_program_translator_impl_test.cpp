// The concrete geometry translator: the factory, the counting and control
// data choices, the vertices per input primitive, the output scan and the
// routing of the emit and cut instructions.
#include "compiler/translate/program/geometry_program_translator_impl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/backend/back_end_geometry_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/il/il_operand.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/header_field_instruction.h"
#include "compiler/native/register_array_instructions.h"
#include "compiler/native/return_buffer_instruction.h"
#include "tests/compiler/translate/program_translator_test_support.h"
#include "tests/support/ir_dump.h"

namespace {

// Records the calls of the emission slots instead of emitting.
class Recording : public GeometryProgramTranslatorImpl {
  public:
    using GeometryProgramTranslatorImpl::GeometryProgramTranslatorImpl;
    CompilerStatus EmitVertex(const ILInstruction* il, IRInstructionStream*) override {
        calls.push_back("vertex " + std::to_string(il->Opcode()));
        return failVertex ? kStatusFailed : kStatusOk;
    }
    CompilerStatus EndPrimitive(const ILInstruction* il, IRInstructionStream*) override {
        calls.push_back("end " + std::to_string(il->Opcode()));
        return kStatusOk;
    }
    CompilerStatus EmitPrologue(IRInstructionStream*) override {
        calls.push_back("prologue");
        return kStatusOk;
    }
    CompilerStatus EmitEpilogue(IRInstructionStream*) override {
        calls.push_back("epilogue");
        return kStatusOk;
    }
    std::vector<std::string> calls;
    bool failVertex = false;
};

struct Options {
    uint8_t scan = 0;
    uint32_t counting = 0, stream = 0, cut = 0, maximum = 0, wide = 1;
};

struct GeometryImpl : ::testing::Test {
    GeometryImpl() : layout(1, 0, 0, 0, 0), stream(&arena) {
        arena.Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount);
        layout.fixedRegisterCount = 200;
        optimizer.clientMode = 0;
        program = new BackEndGeometryProgram(&optimizer, 2);
        EXPECT_EQ(program->Initialize(), kStatusOk);
        ILRegisterFileSet* set = program->GetRegisterFileSet();
        if (set->outputTable == nullptr) {
            EXPECT_EQ(CreateOutputTable(32, &set->outputTable), kStatusOk);
        }
    }
    ~GeometryImpl() override {
        Release();
        BackEndProgram* held = program;
        BackEndProgram::Release(&held);
    }
    void Release() {
        GeometryProgramTranslatorImpl* held = translator;
        translator = nullptr;
        ReleaseGeometryProgramTranslator(&held);
    }
    GeometryStageProperties& Stage() { return *program->GetStageProperties(); }
    // The factory's steps on a recording translator.
    CompilerStatus Make(const Options& o) {
        Release();
        auto* t = new Recording(nullptr, o.wide != 0 ? 8 : 4, program, limits, &clip, &layout,
                                MakeCompilerPlatformRecord(9), o.scan, o.counting, o.stream, o.cut,
                                o.maximum, o.wide, 0);
        GeometryProgramTranslatorImpl* out = nullptr;
        const CompilerStatus status = FinishTranslatorFactory<GeometryProgramTranslatorImpl>(
            t, &out, ReleaseGeometryProgramTranslator);
        translator = out;
        return status;
    }
    Recording* Rec() { return static_cast<Recording*>(translator); }
    void DeclareOutput(uint32_t r, uint32_t usage, uint32_t mask = 0xF) {
        program->DeclareOutput(r, usage, 0, mask);
    }

    ILOptimizer optimizer{2};
    IRArena arena;
    RegisterLayout layout;
    IRInstructionStream stream;
    BackEndGeometryProgram* program;
    uint32_t limits[4] = {8, 0, 0, 0};
    GeometryClipKey clip;
    GeometryProgramTranslatorImpl* translator = nullptr;
};

TEST_F(GeometryImpl, FactoryServesFamiliesNineAndTenOnly) {
    GeometryProgramTranslatorImpl* t = reinterpret_cast<GeometryProgramTranslatorImpl*>(1);
    EXPECT_EQ(
        CreateGeometryProgramTranslator(nullptr, 8, program, limits, &clip, &layout,
                                        MakeCompilerPlatformRecord(11), 0, 0, 0, 0, 4, 1, 0, &t),
        kStatusFailed);
    EXPECT_EQ(t, nullptr);
    for (uint32_t family : {9u, 10u}) {
        ASSERT_EQ(CreateGeometryProgramTranslator(nullptr, 8, program, limits, &clip, &layout,
                                                  MakeCompilerPlatformRecord(family), 0, 0, 0, 0, 4,
                                                  1, 2, &t),
                  kStatusOk)
            << family;
        EXPECT_EQ(t->GetProgramKind(), 1u);
        EXPECT_EQ(t->GetProgramValueF(), 2u);
        EXPECT_NE(t->vec4, nullptr);
        ReleaseGeometryProgramTranslator(&t);
        EXPECT_EQ(t, nullptr);
    }
}

TEST_F(GeometryImpl, ControlDataModeAndUnits) {
    const struct {
        uint32_t stream, cut, outputKind, maximum, mode, units;
    } cases[] = {
        {0, 1, 4, 200, 1, 1},                          // cut bits: (200 + 255) >> 8
        {1, 0, 0, 200, 2, 2},                          // stream numbers on points: (200 + 127) >> 7
        {1, 0, 0, 129, 2, 2},  {1, 1, 10, 200, 1, 1},  // stream word 1 on triangles: cut bits
        {1, 0, 10, 200, 0, 0}, {0, 1, 0, 200, 0, 0},   // points have no cut bits
        {0, 0, 4, 200, 0, 0},  {0, 1, 4, 256, 1, 1},  {0, 1, 4, 257, 1, 2},
    };
    for (const auto& c : cases) {
        Stage().outputTopology = c.outputKind;
        ASSERT_EQ(Make({0, 0, c.stream, c.cut, c.maximum}), kStatusOk);
        EXPECT_EQ(translator->GetControlDataMode(), c.mode)
            << c.stream << " " << c.cut << " " << c.outputKind;
        EXPECT_EQ(translator->GetControlDataUnits(), c.units) << c.maximum;
        EXPECT_EQ(translator->staticCounting, 1);
        EXPECT_EQ(translator->vertexWriteOffset, c.units);
    }
    // Dynamic counting takes the stage's maximum instead of the driver's.
    Stage().outputTopology = 4;
    Stage().outputVertexLimit = 300;
    ASSERT_EQ(Make({0, 1, 0, 1, 10}), kStatusOk);
    EXPECT_EQ(translator->maximumVertices, 300u);
    EXPECT_EQ(translator->GetControlDataUnits(), 2u);
    EXPECT_EQ(translator->dynamicCounting, 1);
    EXPECT_EQ(translator->dynamicCountingFlag, 1);
    EXPECT_EQ(translator->dynamicControlData, 1);
}

TEST_F(GeometryImpl, StreamFlagOfDynamicCounting) {
    const struct {
        uint32_t maximum, stream, cut, wide;
        uint8_t flag;
    } cases[] = {
        {100, 1, 0, 1, 1}, {100, 0, 1, 1, 0}, {63, 1, 0, 1, 0},
        {128, 0, 1, 1, 1}, {128, 1, 0, 1, 1}, {128, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Stage().outputVertexLimit = c.maximum;
        ASSERT_EQ(Make({0, 1, c.stream, c.cut, 0, c.wide}), kStatusOk);
        EXPECT_EQ(translator->streamFlag, c.flag) << c.maximum << " " << c.stream << " " << c.cut;
    }
    Stage().outputVertexLimit = 128;
    ASSERT_EQ(Make({0, 0, 1, 0, 128}), kStatusOk);
    EXPECT_EQ(translator->streamFlag, 0);  // static counting never sets it
}

TEST_F(GeometryImpl, StaticCutPatternAndSingleOutput) {
    Stage().staticCutPattern = 1;
    Stage().outputTopology = 4;
    Stage().outputVertexLimit = 64;
    DeclareOutput(0, 5);
    ASSERT_EQ(Make({0, 1, 0, 1, 64}), kStatusOk);
    EXPECT_EQ(translator->staticControlData[0], 0x24924924u);
    EXPECT_EQ(translator->staticControlData[1], 0x49249249u);
    EXPECT_EQ(translator->staticControlData[2], 0x92492492u);
    EXPECT_EQ(translator->staticControlData[63], 0x24924924u);
    EXPECT_EQ(translator->dynamicControlData, 0);
    // One declared output without the scan: single-register writes, the
    // offset counted in 4-component slots.
    EXPECT_EQ(translator->singleOutput, 1);
    EXPECT_EQ(translator->vertexWriteOffset, 2u);
    DeclareOutput(1, 5);
    ASSERT_EQ(Make({0, 0, 0, 1, 64}), kStatusOk);
    EXPECT_EQ(translator->singleOutput, 0);
    EXPECT_EQ(translator->vertexWriteOffset, 1u);
}

TEST_F(GeometryImpl, VerticesPerInputPrimitive) {
    const struct {
        uint32_t kind, count;
    } cases[] = {{0, 1}, {7, 1},  {1, 2},  {8, 2}, {2, 3},  {6, 3},  {9, 3},   {3, 4},
                 {5, 4}, {10, 4}, {11, 5}, {4, 6}, {12, 6}, {13, 7}, {20, 14}, {38, 32}};
    ASSERT_EQ(Make({}), kStatusOk);
    for (const auto& c : cases) {
        Stage().inputPrimitive = c.kind;
        uint32_t count = 0;
        EXPECT_EQ(translator->GetVerticesPerInputPrimitive(&count), kStatusOk) << c.kind;
        EXPECT_EQ(count, c.count) << c.kind;
        EXPECT_EQ(translator->GetStageValue(), c.count) << c.kind;
    }
    Stage().inputPrimitive = 39;
    uint32_t count = 77;
    EXPECT_EQ(translator->GetVerticesPerInputPrimitive(&count), kStatusFailed);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(translator->GetStageValue(), 0u);
}

TEST_F(GeometryImpl, OutputScan) {
    DeclareOutput(0, 1);
    DeclareOutput(1, 20, 0x3);
    DeclareOutput(2, 22, 0x1);
    DeclareOutput(3, 23, 0x1);
    DeclareOutput(4, 24, 0x1);
    ASSERT_EQ(Make({1}), kStatusOk);
    EXPECT_EQ(translator->positionFound, 1);
    EXPECT_EQ(translator->geometryPositionRegister, 0u);
    ASSERT_EQ(translator->clipRegisterCount, 2u);
    EXPECT_EQ(translator->clipRegisters[0], 1u);
    EXPECT_EQ(translator->clipMasks[0], 0x3u);
    EXPECT_EQ(translator->clipRegisters[1], 2u);
    EXPECT_EQ(translator->clipMasks[1], 0x1u);
    EXPECT_EQ(translator->headerYEnabled, 1);
    EXPECT_EQ(translator->headerYRegister, 3u);
    EXPECT_EQ(translator->headerZEnabled, 1);
    EXPECT_EQ(translator->headerZRegister, 4u);
    EXPECT_EQ(translator->singleOutput, 0);  // the scan writes whole vertices
    // A third clip-distance register fails the factory.
    DeclareOutput(5, 20, 0x1);
    EXPECT_EQ(Make({1}), kStatusFailed);
    EXPECT_EQ(translator, nullptr);
}

TEST_F(GeometryImpl, APositionIsRequiredUnlessTheClientFlagIsSet) {
    DeclareOutput(0, 5);
    DeclareOutput(1, 8, 0x4);
    EXPECT_EQ(Make({1}), kStatusFailed);
    // Client mode 2 with the stage's client option byte 0: no position
    // needed, and the point size is found.
    optimizer.clientMode = 2;
    ASSERT_EQ(Make({1}), kStatusOk);
    EXPECT_EQ(translator->clientFlag, 1);
    EXPECT_EQ(translator->geometryPointSizeRegister, 1);
    EXPECT_EQ(translator->geometryPointSizeComponent, 2);
    Stage().clientOptionByte = 1;
    EXPECT_EQ(Make({1}), kStatusFailed);
}

TEST_F(GeometryImpl, EndLabelOnlyWithDynamicCountingAndTheCutAtTheMaximum) {
    ASSERT_EQ(Make({0, 1}), kStatusOk);
    translator->labels.nextLabel = 5;
    translator->HookGeometryA();
    EXPECT_EQ(translator->GetGeometryValue(), 5u);
    EXPECT_EQ(translator->labels.nextLabel, 6u);
    ASSERT_EQ(Make({0, 0}), kStatusOk);
    translator->labels.nextLabel = 5;
    translator->HookGeometryA();
    EXPECT_EQ(translator->GetGeometryValue(), 0u);
    EXPECT_EQ(translator->labels.nextLabel, 5u);
    // The vertex-limit override of client mode 2 keeps vertices past the
    // maximum.
    optimizer.clientMode = 2;
    program->GetRegisterFileSet()->vertexLimitOverride = 1;
    ASSERT_EQ(Make({0, 1}), kStatusOk);
    EXPECT_EQ(translator->cutAtMaximum, 0);
    translator->HookGeometryA();
    EXPECT_EQ(translator->GetGeometryValue(), 0u);
}

struct GeometryTranslation : GeometryImpl {
    GeometryTranslation() {
        EXPECT_EQ(ILCodeUnit::Create(ILCodeUnit::kMainBody, 0, &unit), kStatusOk);
        for (uint32_t opcode : {306u, 301u, 304u}) {
            ILInstruction* i = nullptr;
            EXPECT_EQ(unit->Instructions()->NewInstruction(&i), kStatusOk);
            i->SetToken(opcode);
        }
        EXPECT_EQ(program->AddCodeUnit(unit), kStatusOk);
    }
    ~GeometryTranslation() override { ILCodeUnit::Release(&unit); }
    ILCodeUnit* unit = nullptr;
};

TEST_F(GeometryTranslation, EmitAndCutInstructionsAreRouted) {
    Stage().outputVertexLimit = 4;
    ASSERT_EQ(Make({}), kStatusOk);
    ASSERT_EQ(translator->TranslateProgram(unit, &stream), kStatusOk);
    EXPECT_EQ(Rec()->calls, (std::vector<std::string>{"prologue", "vertex 306", "end 306",
                                                      "end 301", "vertex 304", "epilogue"}));
    // A failing emit stops the instruction before its cut.
    ASSERT_EQ(Make({}), kStatusOk);
    Rec()->failVertex = true;
    EXPECT_EQ(translator->TranslateProgram(unit, &stream), kStatusFailed);
    EXPECT_EQ(Rec()->calls, (std::vector<std::string>{"prologue", "vertex 306"}));
}

TEST_F(GeometryTranslation, BodyGatedByTheMaximumAndTheEpilogueByItsFlag) {
    // Maximum 0: prologue and epilogue only.
    ASSERT_EQ(Make({}), kStatusOk);
    ASSERT_EQ(translator->TranslateProgram(unit, &stream), kStatusOk);
    EXPECT_EQ(Rec()->calls, (std::vector<std::string>{"prologue", "epilogue"}));
    // A maximum below the gate word translates no instruction either.
    Stage().outputVertexLimit = 4;
    ASSERT_EQ(Make({}), kStatusOk);
    translator->gateWord = 5;
    ASSERT_EQ(translator->TranslateProgram(unit, &stream), kStatusOk);
    EXPECT_EQ(Rec()->calls, (std::vector<std::string>{"prologue", "epilogue"}));
    // An epilogue already emitted after the last vertex is not repeated.
    ASSERT_EQ(Make({}), kStatusOk);
    translator->epilogueDone = 1;
    ASSERT_EQ(translator->TranslateProgram(unit, &stream), kStatusOk);
    EXPECT_EQ(Rec()->calls.back(), "vertex 304");
}

}  // namespace

namespace {

// The prologue on a layout whose registers are named.
struct GeometryPrologue : GeometryImpl {
    GeometryPrologue() {
        TranslatorRegisterNames& n = layout.names;
        n.geometry.payload[0] = 1;
        n.geometry.payload[1] = 2;
        n.geometry.readHeader = 4;
        n.geometry.secondHeader = 6;
        n.geometry.vertexCount = 8;
        n.geometry.defaultOutput = 9;
        n.geometry.cutMask = 10;
        for (uint32_t i = 0; i < 16; ++i) n.geometry.controlData[i] = 20 + i;
        n.geometry.readResponse = 11;
        n.geometry.address = 12;
        n.headerRegister = 14;
        n.vertexHeaderRegisters[0] = 16;
        n.vertexHeaderRegisters[1] = 17;
        n.vec4.type10Register = 18;
        n.vec4.indirectBase = 19;
        for (uint32_t r = 0; r < 32; ++r) outputs[r] = 50 + r;
        n.ilOutputRegisters = outputs;
        n.ilOutputCount = 32;
        for (uint32_t r = 0; r < 12; ++r) inputs[r] = 100 + r;
        n.ilInputRegisters = inputs;
        n.ilInputCount = 12;
        for (uint32_t k = 0; k < 34; ++k) n.outputSlots[k] = 150 + k;
        n.outputSlotCount = 34;
        n.clipDistanceRegisters[0] = 40;
        n.clipDistanceRegisters[1] = 41;
    }
    std::string Prologue(const Options& o) {
        EXPECT_EQ(Make(o), kStatusOk);
        GeometryProgramTranslatorImpl plain(nullptr, o.wide != 0 ? 8 : 4, program, limits, &clip,
                                            &layout, MakeCompilerPlatformRecord(9), o.scan,
                                            o.counting, o.stream, o.cut, o.maximum, o.wide, 0);
        plain.referenceCount = 1;
        plain.SetOption(TranslatorOption::kTriangleReorder, reorderOption);
        EXPECT_EQ(plain.Initialize(), kStatusOk);
        const CompilerStatus status = plain.EmitPrologue(&stream);
        EXPECT_EQ(status, kStatusOk);
        const std::string dump = DumpIRList(stream);
        while (stream.Count() != 0) {
            IRInstruction* i = stream.Unlink(stream.Begin());
            ReleaseInstructionReference(&i);
        }
        return dump;
    }
    static size_t Count(const std::string& dump, const std::string& what) {
        size_t n = 0;
        for (size_t at = dump.find(what); at != std::string::npos; at = dump.find(what, at + 1))
            ++n;
        return n;
    }
    uint32_t outputs[32];
    uint32_t inputs[12];
    bool reorderOption = false;
};

TEST_F(GeometryPrologue, NarrowDispatchPairsThePayloadBeforeItsHeaderField) {
    DeclareOutput(0, 1);
    const std::string narrow = Prologue({0, 0, 0, 0, 4, 0});
    EXPECT_NE(narrow.find("k1 op47 w4 g0 dst=r1<2> src=r1,r2\nk14 op1013 w4 g0 all dst=r1<2>"),
              std::string::npos)
        << narrow;
    EXPECT_NE(narrow.find("k1 op47 w4 g0 dst=r14<2> src=r14,r15"), std::string::npos) << narrow;
    const std::string wide = Prologue({0, 0, 0, 0, 4, 1});
    EXPECT_EQ(wide.find("op47"), std::string::npos) << wide;
    // The output default and the write header from the dispatch header.
    EXPECT_NE(wide.find("dst=r9 src=#0x"), std::string::npos) << wide;
    EXPECT_NE(wide.find("dst=r50 src=#0x"), std::string::npos) << wide;
    EXPECT_NE(wide.find("k0 op18 w8 g0 all dst=r14 src=r1"), std::string::npos) << wide;
    // Static counting never writes the vertex count register.
    EXPECT_EQ(wide.find("dst=r8"), std::string::npos) << wide;
}

// The sampler and scratch messages take the indirect base as their header:
// it holds the dispatch header whether or not the invocation id is read.
TEST_F(GeometryPrologue, TheIndirectBaseStartsAsACopyOfTheDispatchHeader) {
    DeclareOutput(0, 1);
    for (const uint8_t type27 : {0, 1}) {
        program->GetRegisterFileSet()->allowsType27 = type27;
        const std::string wide = Prologue({0, 0, 0, 0, 4, 1});
        EXPECT_EQ(Count(wide, "k0 op18 w8 g0 all dst=r19 src=r1\n"), 1u) << wide;
        const std::string narrow = Prologue({0, 0, 0, 0, 4, 0});
        EXPECT_NE(narrow.find("k1 op47 w4 g0 dst=r19<2> src=r19,r20\n"
                              "k0 op18 w8 g0 all dst=r19 src=r1\n"),
                  std::string::npos)
            << narrow;
    }
}

TEST_F(GeometryPrologue, RunTimeControlDataStartsAtZero) {
    DeclareOutput(0, 1);
    Stage().outputTopology = 4;
    Stage().outputVertexLimit = 100;
    const std::string dump = Prologue({0, 1, 0, 1, 0, 1});
    // One unit of cut bits: two registers, loaded with 1 and 2, then added
    // to the complements of 0 and 1 (which leaves 0), and joined.
    EXPECT_NE(dump.find("dst=r20 src=#0x00000001"), std::string::npos) << dump;
    EXPECT_NE(dump.find("dst=r20 src=r20,#0xffffffff"), std::string::npos) << dump;
    EXPECT_NE(dump.find("dst=r21 src=#0x00000002"), std::string::npos) << dump;
    EXPECT_NE(dump.find("dst=r21 src=r21,#0xfffffffe"), std::string::npos) << dump;
    EXPECT_NE(dump.find("k1 op47 w8 g0 dst=r20<2> src=r20,r21"), std::string::npos) << dump;
    EXPECT_NE(dump.find("dst=r10.x src=#0x08040201"), std::string::npos) << dump;
    EXPECT_NE(dump.find("dst=r10.y src=#0x80402010"), std::string::npos) << dump;
    // Dynamic counting: w = the vertex write offset (one unit, in slots for
    // this single-output program), x and z 0.
    EXPECT_NE(dump.find("dst=r8.w src=#0x00000002"), std::string::npos) << dump;
    EXPECT_NE(dump.find("dst=r8.xz src=#0x00000000"), std::string::npos) << dump;
}

TEST_F(GeometryPrologue, RotatedTrianglesAreReorderedInOneBlock) {
    optimizer.clientMode = 2;
    reorderOption = true;
    DeclareOutput(0, 1);
    program->DeclareInput(0, 5, 0xF);
    program->DeclareInput(1, 5, 0xF);
    Stage().inputPrimitive = 2;
    const std::string dump = Prologue({0, 0, 0, 0, 4, 1});
    // Per input: vertex 2 to A, 1 to 2, 0 to 1, A to 0; inputs of vertex v
    // at 100 + 2 v + o.
    const std::string moves[8] = {"dst=r11 src=r104",  "dst=r104 src=r102", "dst=r102 src=r100",
                                  "dst=r100 src=r11",  "dst=r11 src=r105",  "dst=r105 src=r103",
                                  "dst=r103 src=r101", "dst=r101 src=r11"};
    size_t at = 0;
    for (const std::string& m : moves) {
        at = dump.find("k0 op18 w8 g0 " + m, at);
        ASSERT_NE(at, std::string::npos) << m << "\n" << dump;
    }
    EXPECT_EQ(Count(dump, "k0 op18 w8 g0 dst="), 8u) << dump;
    // The type-10 value is needed by the rotation test.
    EXPECT_NE(dump.find("op132 w8 g0 dst=r18 src=r2.xxxx"), std::string::npos) << dump;
    // Without the capability nothing is reordered.
    reorderOption = false;
    EXPECT_EQ(Prologue({0, 0, 0, 0, 4, 1}).find("src=r104"), std::string::npos);
}

}  // namespace

namespace {

// The epilogue is recorded instead of emitted.
class EpilogueRecording : public GeometryProgramTranslatorImpl {
  public:
    using GeometryProgramTranslatorImpl::GeometryProgramTranslatorImpl;
    CompilerStatus EmitEpilogue(IRInstructionStream*) override {
        ++epilogues;
        return kStatusOk;
    }
    uint32_t epilogues = 0;
};

struct GeometryEmission : GeometryPrologue {
    EpilogueRecording* Emitter(const Options& o) {
        Release();
        auto* t = new EpilogueRecording(nullptr, o.wide != 0 ? 8 : 4, program, limits, &clip,
                                        &layout, MakeCompilerPlatformRecord(9), o.scan, o.counting,
                                        o.stream, o.cut, o.maximum, o.wide, 0);
        GeometryProgramTranslatorImpl* out = nullptr;
        EXPECT_EQ(FinishTranslatorFactory<GeometryProgramTranslatorImpl>(
                      t, &out, ReleaseGeometryProgramTranslator),
                  kStatusOk);
        translator = out;
        return t;
    }
    ILInstruction* Instruction(uint32_t opcode, uint32_t trailer = 0) {
        if (unit == nullptr) {
            EXPECT_EQ(ILCodeUnit::Create(ILCodeUnit::kSubroutine, 9, &unit), kStatusOk);
        }
        ILInstruction* i = nullptr;
        EXPECT_EQ(unit->Instructions()->NewInstruction(&i), kStatusOk);
        i->SetToken(opcode);
        i->SetTrailerWord(trailer);
        // The emit and cut opcodes carry their stream as the opcode argument.
        if (opcode >= 301 && opcode <= 306) i->SetOpcodeArgument(trailer);
        return i;
    }
    std::vector<Kind13Instruction*> Writes() {
        std::vector<Kind13Instruction*> out;
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
            if (n->instruction->opcode == kIROpcodeEntryWrite)
                out.push_back(static_cast<Kind13Instruction*>(n->instruction));
        return out;
    }
    ~GeometryEmission() override {
        while (stream.Count() != 0) {
            IRInstruction* i = stream.Unlink(stream.Begin());
            ReleaseInstructionReference(&i);
        }
        ILCodeUnit::Release(&unit);
    }
    ILCodeUnit* unit = nullptr;
};

TEST_F(GeometryEmission, TwentyOutputsTakeTwoWrites) {
    DeclareOutput(0, 1);
    for (uint32_t r = 1; r < 20; ++r) DeclareOutput(r, 5);
    program->GetRegisterFileSet()->clipDistancesInHeader = 1;
    Stage().outputVertexLimit = 8;
    EpilogueRecording* t = Emitter({1, 0, 0, 0, 8});
    const uint32_t start = t->vertexWriteOffset;
    ASSERT_EQ(t->EmitVertex(Instruction(303), &stream), kStatusOk);
    const std::vector<Kind13Instruction*> writes = Writes();
    ASSERT_EQ(writes.size(), 2u);
    // Header, vertex header, position, two clip-distance registers and
    // outputs 0-9; then the header and outputs 10-19.
    EXPECT_EQ(writes[0]->sourceCount, 15u);
    EXPECT_EQ(writes[0]->message.messageOffset, start);
    EXPECT_EQ(writes[1]->sourceCount, 11u);
    EXPECT_EQ(writes[1]->message.messageOffset, start + 7);
    EXPECT_EQ(t->vertexWriteOffset, start + 12);
    EXPECT_EQ(t->GetOutputVertexSize(), 24u);
    EXPECT_EQ(t->emittedVertices, 1u);
    EXPECT_EQ(writes[0]->message.endOfThread, 0);
}

TEST_F(GeometryEmission, TheLastPossibleVertexEndsTheProgramOnce) {
    DeclareOutput(0, 1);
    DeclareOutput(1, 5);
    Stage().outputVertexLimit = 4;
    EpilogueRecording* t = Emitter({1, 0, 0, 0, 4});
    for (uint32_t v = 0; v < 3; ++v) ASSERT_EQ(t->EmitVertex(Instruction(303), &stream), kStatusOk);
    EXPECT_EQ(t->epilogues, 0u);
    ASSERT_EQ(t->EmitVertex(Instruction(303), &stream), kStatusOk);
    EXPECT_EQ(t->epilogues, 1u);
    EXPECT_EQ(t->epilogueDone, 1);
    // Emits past the maximum write nothing and count nothing.
    const size_t writes = Writes().size();
    ASSERT_EQ(t->EmitVertex(Instruction(303), &stream), kStatusOk);
    EXPECT_EQ(Writes().size(), writes);
    EXPECT_EQ(t->emittedVertices, 4u);
    EXPECT_EQ(t->epilogues, 1u);
}

TEST_F(GeometryEmission, StaticCutBitsAndStreamNumbers) {
    DeclareOutput(0, 1);
    DeclareOutput(1, 5);
    Stage().outputTopology = 4;
    Stage().outputVertexLimit = 40;
    EpilogueRecording* t = Emitter({1, 0, 0, 1, 40});
    ASSERT_EQ(t->GetControlDataMode(), 1u);
    // An end before any vertex sets no bit.
    ASSERT_EQ(t->EndPrimitive(Instruction(301), &stream), kStatusOk);
    EXPECT_EQ(t->staticControlData[0], 0u);
    for (uint32_t v = 0; v < 3; ++v) ASSERT_EQ(t->EmitVertex(Instruction(303), &stream), kStatusOk);
    ASSERT_EQ(t->EndPrimitive(Instruction(301), &stream), kStatusOk);
    EXPECT_EQ(t->staticControlData[0], 1u << 2);
    // Stream numbers: number 3 after the 17th vertex lands in word 1.
    Stage().outputTopology = 0;
    EpilogueRecording* s = Emitter({1, 0, 1, 0, 40});
    ASSERT_EQ(s->GetControlDataMode(), 2u);
    for (uint32_t v = 0; v < 16; ++v)
        ASSERT_EQ(s->EmitVertex(Instruction(304, 0), &stream), kStatusOk);
    ASSERT_EQ(s->EmitVertex(Instruction(304, 3), &stream), kStatusOk);
    EXPECT_EQ(s->staticControlData[0], 0u);
    EXPECT_EQ(s->staticControlData[1], 3u);
    ASSERT_EQ(s->EndPrimitive(Instruction(302, 1), &stream), kStatusOk);
    EXPECT_EQ(s->staticControlData[1], 3u | 1u);
}

TEST_F(GeometryEmission, DynamicCountingCountsInTheRegister) {
    DeclareOutput(0, 1);
    DeclareOutput(1, 5);
    Stage().outputTopology = 4;
    Stage().outputVertexLimit = 16;
    EpilogueRecording* t = Emitter({1, 1, 0, 1, 0});
    t->HookGeometryA();
    ASSERT_EQ(t->EmitVertex(Instruction(303), &stream), kStatusOk);
    const std::string dump = DumpIRList(stream);
    // The write's offset per slot from w of the count register, then the
    // count and offset advanced, then the jump at the maximum.
    EXPECT_NE(dump.find("op1014"), std::string::npos) << dump;
    EXPECT_NE(dump.find("op152 w8 g0 dst=r8.x src=r8,#0x00000001"), std::string::npos) << dump;
    EXPECT_NE(dump.find("op168 w8 g0 dst=r8.w src=r8,#0x00000002"), std::string::npos) << dump;
    EXPECT_NE(dump.find("#0x00000010"), std::string::npos) << dump;
    EXPECT_NE(dump.find("op62"), std::string::npos) << dump;
    ASSERT_EQ(Writes().size(), 1u);
    EXPECT_EQ(Writes()[0]->message.slotOffset, 1);
    // A cut is a run-time update guarded by a non-zero count.
    ASSERT_EQ(t->EndPrimitive(Instruction(301), &stream), kStatusOk);
    EXPECT_NE(DumpIRList(stream).find("op1029"), std::string::npos) << DumpIRList(stream);
}

}  // namespace

namespace {

struct GeometryEpilogue : GeometryEmission {
    GeometryProgramTranslatorImpl* Plain(const Options& o) {
        Release();
        GeometryProgramTranslatorImpl* out = nullptr;
        EXPECT_EQ(CreateGeometryProgramTranslator(nullptr, o.wide != 0 ? 8 : 4, program, limits,
                                                  &clip, &layout, MakeCompilerPlatformRecord(9),
                                                  o.scan, o.counting, o.stream, o.cut, o.maximum,
                                                  o.wide, inputMode, &out),
                  kStatusOk);
        translator = out;
        return out;
    }
    template <typename T>
    std::vector<T*> Of(uint32_t opcode) {
        std::vector<T*> out;
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
            if (n->instruction->opcode == opcode) out.push_back(static_cast<T*>(n->instruction));
        return out;
    }
    uint32_t inputMode = 0;
};

TEST_F(GeometryEpilogue, WithoutControlDataAHeaderOnlyWriteEndsTheThread) {
    DeclareOutput(0, 1);
    DeclareOutput(1, 5);
    Stage().outputVertexLimit = 8;
    // Control data of no units (a maximum of 0) ends the thread the same way.
    for (const uint32_t maximum : {8u, 0u}) {
        Stage().outputTopology = 4;
        GeometryProgramTranslatorImpl* t = Plain({1, 0, 0, maximum == 0 ? 1u : 0u, maximum});
        t->emittedVertices = 3;
        ASSERT_EQ(t->EmitEpilogue(&stream), kStatusOk);
        const std::vector<Kind13Instruction*> writes = Of<Kind13Instruction>(kIROpcodeEntryWrite);
        ASSERT_EQ(writes.size(), 1u) << maximum;
        EXPECT_EQ(writes[0]->sourceCount, 1u);
        EXPECT_EQ(writes[0]->message.endOfThread, 1);
        const std::vector<Kind14Instruction*> fields =
            Of<Kind14Instruction>(kIROpcodeHeaderImmediate);
        ASSERT_FALSE(fields.empty());
        EXPECT_EQ(fields.back()->field.dwordIndex, 2u);
        EXPECT_EQ(fields.back()->field.value, 3u | (3u << 16));
        while (stream.Count() != 0) {
            IRInstruction* i = stream.Unlink(stream.Begin());
            ReleaseInstructionReference(&i);
        }
    }
}

TEST_F(GeometryEpilogue, StaticCutBitsShareLoadsOfEqualWords) {
    DeclareOutput(0, 1);
    DeclareOutput(1, 5);
    Stage().outputTopology = 4;
    Stage().outputVertexLimit = 100;
    GeometryProgramTranslatorImpl* t = Plain({1, 0, 0, 1, 100});
    ASSERT_EQ(t->GetControlDataUnits(), 1u);
    t->staticControlData[0] = 4;
    ASSERT_EQ(t->EmitEpilogue(&stream), kStatusOk);
    const std::string dump = DumpIRList(stream);
    EXPECT_NE(dump.find("op118 w8 g0 dst=r150.x src=#0x00000004"), std::string::npos) << dump;
    EXPECT_NE(dump.find("op118 w8 g0 dst=r150.yzw src=#0x00000000"), std::string::npos) << dump;
    EXPECT_NE(dump.find("op118 w8 g0 dst=r151 src=#0x00000000"), std::string::npos) << dump;
    const std::vector<Kind13Instruction*> writes = Of<Kind13Instruction>(kIROpcodeEntryWrite);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]->sourceCount, 3u);
    EXPECT_EQ(writes[0]->message.messageOffset, 0u);
    EXPECT_EQ(writes[0]->message.endOfThread, 1);
}

TEST_F(GeometryEpilogue, AnInputOfAVertexIsReadFromItsEntry) {
    DeclareOutput(0, 1);
    const uint32_t handles[3] = {60, 61, 62};
    layout.names.geometry.inputHandles = handles;
    layout.names.geometry.inputHandleCount = 3;
    // The body reads source s from its staging register s (140 + s here),
    // not from the output staging list.
    layout.names.vec4.stagingColumnCount = 4;
    for (uint32_t c = 0; c < 4; ++c) layout.names.vec4.staging[c] = 140 + c;
    inputMode = 2;
    GeometryProgramTranslatorImpl* t = Plain({1, 0, 0, 0, 4});
    ILInstruction* il = Instruction(1);
    const ILOperand source = ILWithType(ILWithIndex(kILDefaultSource, 3), kILRegInput);
    il->SetSource(0, kILDefaultSource);
    il->SetSource(1, ILWithBit(source, kILSrcSecondOffset, true));
    il->SetSourceSecondOffset(1, 1);
    ASSERT_EQ(t->LowerInstructionD(0, il, 1, 0xF, &stream), kStatusOk);
    const std::vector<Kind15Instruction*> selects = Of<Kind15Instruction>(1017);
    ASSERT_EQ(selects.size(), 1u) << DumpIRList(stream);
    EXPECT_EQ(selects[0]->position, 1u);
    const std::vector<Kind13Instruction*> reads = Of<Kind13Instruction>(kIROpcodeEntryRead);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0]->message.messageOffset, 5u);
    EXPECT_NE(DumpIRList(stream).find("k0 op18 w8 g0 dst=r141 src=r11"), std::string::npos)
        << DumpIRList(stream);
}

}  // namespace

namespace {

// A whole main function: prologue, two emitted vertices with a cut, and the
// control-data write that ends the thread as the last instruction.
TEST_F(GeometryEpilogue, AMainFunctionEndsWithTheThreadsLastWrite) {
    DeclareOutput(0, 1);
    DeclareOutput(1, 5);
    Stage().outputTopology = 4;
    Stage().outputVertexLimit = 8;
    GeometryProgramTranslatorImpl* t = Plain({1, 0, 0, 1, 8});
    ILCodeUnit* main = nullptr;
    ASSERT_EQ(ILCodeUnit::Create(ILCodeUnit::kMainBody, 0, &main), kStatusOk);
    for (uint32_t opcode : {303u, 305u}) {
        ILInstruction* i = nullptr;
        ASSERT_EQ(main->Instructions()->NewInstruction(&i), kStatusOk);
        i->SetToken(opcode);
    }
    ASSERT_EQ(program->AddCodeUnit(main), kStatusOk);
    ASSERT_EQ(t->TranslateProgram(main, &stream), kStatusOk) << DumpIRList(stream);
    const std::vector<Kind13Instruction*> writes = Of<Kind13Instruction>(kIROpcodeEntryWrite);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0]->message.endOfThread, 0);
    EXPECT_EQ(writes[1]->message.endOfThread, 0);
    EXPECT_EQ(writes[2]->message.endOfThread, 1);
    EXPECT_EQ(static_cast<IRInstruction*>(writes[2]), stream.End()->previous->instruction);
    // Each write's payload is a range of its own after the laid-out
    // registers, never the dispatch header at register 0.
    uint32_t end = 200;
    for (Kind13Instruction* w : writes) {
        const IROperand& payload = w->Destination(w->destinationCount - 1u);
        EXPECT_EQ(payload.value, end) << DumpIRList(stream);
        end = payload.value + payload.registerCount;
    }
    EXPECT_EQ(layout.PayloadRegisterLimit(), end);
    // The cut after the second vertex.
    EXPECT_EQ(t->staticControlData[0], 1u << 1);
    EXPECT_EQ(t->emittedVertices, 2u);
    ILCodeUnit::Release(&main);
}

}  // namespace

namespace {

// Shader-chosen indices of an input read stay inside the input entries: the
// vertex index (address plus constant) below the three input vertices of a
// triangle (not the one register their handles take), the register offset
// at most the slot of the highest declared input (2 + 5).
TEST_F(GeometryEpilogue, RelativeInputReadsStayInsideTheEntries) {
    DeclareOutput(0, 1);
    for (uint32_t r = 0; r <= 5; ++r) program->DeclareInput(r, 5, 0xF);
    Stage().inputPrimitive = 2;
    const uint32_t handles[1] = {60};
    layout.names.geometry.inputHandles = handles;
    layout.names.geometry.inputHandleCount = 1;
    layout.names.vec4.address[8] = 13;
    inputMode = 2;
    struct Case {
        uint32_t vertexConstant;
        const char* vertexClamp;
    };
    const Case cases[] = {
        {1, "k8 op192 w8 g0 all dst=r13.z src=r13.zzzz,#0x00000001"},
        {5, "k8 op192 w8 g0 all dst=r13.z src=r13.zzzz,#0x00000000"},
    };
    for (const Case& c : cases) {
        GeometryProgramTranslatorImpl* t = Plain({1, 0, 0, 0, 4});
        ASSERT_EQ(t->EmitInputVertexRead(0, true, 0x01, 3, true, 0x02, c.vertexConstant, &stream),
                  kStatusOk);
        const std::string dump = DumpIRList(stream);
        const size_t clamp = dump.find(c.vertexClamp);
        EXPECT_NE(clamp, std::string::npos) << dump;
        EXPECT_LT(clamp, dump.find("op1018")) << dump;
        const size_t add = dump.find("k8 op168 w8 g0 dst=r11.x src=r11.yxxx,#0x00000003");
        const size_t registerClamp =
            dump.find("k8 op192 w8 g0 all dst=r11.x src=r11.xxxx,#0x00000007");
        EXPECT_NE(add, std::string::npos) << dump;
        EXPECT_NE(registerClamp, std::string::npos) << dump;
        EXPECT_LT(add, registerClamp);
        EXPECT_LT(registerClamp, dump.find("op1014")) << dump;
        while (stream.Count() != 0) {
            IRInstruction* i = stream.Unlink(stream.Begin());
            ReleaseInstructionReference(&i);
        }
    }
}

}  // namespace

namespace {

// With the vertex-limit override there is no jump at the maximum: a vertex
// is written, counted and given its stream number only while the run-time
// count is below the maximum, and the thread goes on to its epilogue.
TEST_F(GeometryEmission, DynamicCountingWithoutTheJumpSkipsVerticesPastTheMaximum) {
    DeclareOutput(0, 1);
    DeclareOutput(1, 5);
    Stage().outputTopology = 0;
    Stage().outputVertexLimit = 16;
    optimizer.clientMode = 2;
    program->GetRegisterFileSet()->vertexLimitOverride = 1;
    EpilogueRecording* t = Emitter({1, 1, 1, 0, 0});
    ASSERT_EQ(t->cutAtMaximum, 0);
    ASSERT_EQ(t->GetControlDataMode(), 2u);
    ASSERT_EQ(t->EmitVertex(Instruction(304, 1), &stream), kStatusOk);
    std::vector<IRInstruction*> all;
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
        all.push_back(n->instruction);
    const std::string dump = DumpIRList(stream);
    ASSERT_GE(all.size(), 4u) << dump;
    // The guard opens the vertex: count x below 16.
    ASSERT_EQ(all[0]->opcode, 158u) << dump;
    EXPECT_EQ(static_cast<Kind9Instruction*>(all[0])->GetRelation(), 4u);
    EXPECT_EQ(all[0]->Source(0).value, 8u);
    EXPECT_NE(dump.find("#0x00000010"), std::string::npos) << dump;
    size_t write = 0, count = 0, update = 0, close = 0;
    for (size_t k = 0; k < all.size(); ++k) {
        if (all[k]->opcode == kIROpcodeEntryWrite && write == 0) write = k;
        if (all[k]->opcode == 152) count = k;
        if (all[k]->opcode == 1030) update = k;
    }
    close = all.size() - 1;
    EXPECT_GT(write, 0u) << dump;
    EXPECT_GT(count, write) << dump;
    EXPECT_GT(update, count) << dump;
    EXPECT_GT(close, update) << dump;
    EXPECT_EQ(dump.find("op62"), std::string::npos) << dump;
    EXPECT_EQ(t->epilogues, 0u);
}

}  // namespace

namespace {

using FailingCopy = FailingStagingCopy<GeometryProgramTranslatorImpl>;

// Running out of memory in any step with work to do is what the step
// answers, for static and dynamic counting, narrow and wide dispatch.
TEST_F(GeometryEpilogue, FailuresAreReportedNotMasked) {
    DeclareOutput(0, 1);
    DeclareOutput(1, 5);
    DeclareOutput(2, 8, 0x1);
    for (uint32_t r = 0; r < 3; ++r) program->DeclareInput(r, 5, 0xF);
    const uint32_t handles[3] = {60, 61, 62};
    layout.names.geometry.inputHandles = handles;
    layout.names.geometry.inputHandleCount = 3;
    layout.names.firstCallRegister = 90;
    layout.names.callRegisterCount = 1;
    Stage().outputTopology = 4;
    Stage().outputVertexLimit = 8;
    Stage().invocationCount = 2;
    IRArena empty;
    IRInstructionStream failing(&empty);
    for (const uint32_t counting : {0u, 1u}) {
        for (const uint32_t wide : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "counting " << counting << " wide " << wide);
            inputMode = 1;
            GeometryProgramTranslatorImpl* t = Plain({1, counting, 0, 1, 8, wide});
            ASSERT_NE(t, nullptr);
            ILInstruction* emit = Instruction(303);
            ILInstruction* cut = Instruction(301);
            t->emittedVertices = 2;
            uint32_t offset = 3;
            uint8_t perSlot = 1;
            const std::vector<std::pair<const char*, CompilerStatus>> results = {
                {"prologue", t->EmitPrologue(&failing)},
                {"epilogue", t->EmitEpilogue(&failing)},
                {"vertex", t->EmitVertex(emit, &failing)},
                {"output vertex", t->EmitOutputVertex(&failing)},
                {"single vertex", t->EmitSingleOutputVertex(&failing)},
                {"control data", t->WriteControlData(true, &failing)},
                {"release", t->ReleaseInputVertices(&failing)},
                {"read", t->EmitInputVertexRead(0, true, 0, 3, true, 0, 1, &failing)},
                {"select", t->SelectInputVertex(false, false, 0xE4, 1, &failing)},
                {"write", t->EmitOutputWrite(3, 0, true, 0, true, &failing)},
                {"single write", t->EmitSingleOutputWrite(true, &failing)},
                {"per slot", t->SetupPerSlotOffsets(false, &offset, &perSlot, 0, &failing)},
                {"count header", t->WriteVertexCountToHeader(&failing)},
                {"write header", t->EmitWriteHeader(&failing)},
                {"read header", t->EmitReadHeader(&failing)},
                {"second header", t->EmitSecondHeader(&failing)},
                {"jump", t->EmitJump(3, true, &failing)},
                {"vertex header", t->ClearVertexHeader(&failing)},
            };
            for (const auto& [name, status] : results)
                EXPECT_EQ(status & 5u, kStatusOutOfMemory) << name;
            if (counting == 1) {
                const std::vector<std::pair<const char*, CompilerStatus>> dynamic = {
                    {"end primitive", t->EndPrimitive(cut, &failing)},
                    {"cut bit", t->SetCutBit(&failing)},
                    {"stream", t->SetStreamNumber(1, &failing)},
                    {"count", t->CountVertex(&failing)},
                    {"advance", t->AdvanceVertexOffset(2, &failing)},
                    {"limit", t->CheckVertexLimit(&failing)},
                    {"entry field", t->EmitEntryFieldToCount(&failing)},
                };
                for (const auto& [name, status] : dynamic)
                    EXPECT_EQ(status & 5u, kStatusOutOfMemory) << name;
            }
            EXPECT_EQ(failing.Count(), 0u);
        }
    }

    // A copy failing anywhere in an emitted vertex ends it with its status.
    Release();
    auto* f = new FailingCopy(nullptr, 8, program, limits, &clip, &layout,
                              MakeCompilerPlatformRecord(9), 1, 0, 0, 1, 8, 1, 0);
    ASSERT_EQ(FinishTranslatorFactory<GeometryProgramTranslatorImpl>(
                  f, &translator, ReleaseGeometryProgramTranslator),
              kStatusOk);
    ASSERT_EQ(f->EmitVertex(Instruction(303), &stream), kStatusOk);
    const uint32_t copies = f->calls;
    ASSERT_GE(copies, 3u);
    for (uint32_t k = 0; k < copies; ++k) {
        f->calls = 0;
        f->failAt = k;
        EXPECT_EQ(f->EmitVertex(Instruction(303), &stream), kStatusOutOfMemory) << k;
    }
}

}  // namespace

namespace {

// Control data lives in at most 16 registers (8 units, 64 static words):
// 2,048 vertices of cut bits or 1,024 of stream numbers fit, one more
// vertex's worth is refused by the factory.
TEST_F(GeometryImpl, ControlDataPastSixteenRegistersIsRefused) {
    const struct {
        uint32_t stream, cut, outputKind, maximum;
        CompilerStatus status;
    } cases[] = {
        {0, 1, 4, 2048, kStatusOk},     {0, 1, 4, 2049, kStatusFailed}, {1, 0, 0, 1024, kStatusOk},
        {1, 0, 0, 1025, kStatusFailed}, {0, 0, 4, 5000, kStatusOk},  // no control data
    };
    for (const auto& c : cases) {
        Stage().outputTopology = c.outputKind;
        for (const uint32_t counting : {0u, 1u}) {
            Stage().outputVertexLimit = c.maximum;
            EXPECT_EQ(Make({0, counting, c.stream, c.cut, c.maximum}), c.status)
                << c.maximum << " counting " << counting;
            EXPECT_EQ(translator != nullptr, c.status == kStatusOk);
        }
    }
}

}  // namespace

namespace {

// Triangles with adjacency delivered rotated: new vertex k takes old vertex
// 4, 5, 0, 1, 2, 3. Running the prologue's moves shows each input register
// ends up holding its new vertex's value.
TEST_F(GeometryPrologue, RotatedTrianglesWithAdjacencyTakeOldVerticesFourFiveFirst) {
    optimizer.clientMode = 2;
    reorderOption = true;
    DeclareOutput(0, 1);
    program->DeclareInput(0, 5, 0xF);
    Stage().inputPrimitive = 4;
    const std::string dump = Prologue({0, 0, 0, 0, 4, 1});
    std::map<uint32_t, uint32_t> value;
    for (uint32_t v = 0; v < 6; ++v) value[100 + v] = v;
    std::istringstream lines(dump);
    std::string line;
    uint32_t moves = 0;
    while (std::getline(lines, line)) {
        uint32_t dst = 0, src = 0;
        char tail = 0;
        if (std::sscanf(line.c_str(), "k0 op18 w8 g0 dst=r%u src=r%u%c", &dst, &src, &tail) != 2)
            continue;
        value[dst] = value.count(src) != 0 ? value[src] : 1000 + src;
        ++moves;
    }
    const uint32_t old[6] = {4, 5, 0, 1, 2, 3};
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(value[100 + k], old[k]) << k << "\n" << dump;
    EXPECT_GE(moves, 6u) << dump;
}

}  // namespace

namespace {

// Static counting with the vertex-limit override: reaching the maximum does
// not end the thread, and emits past it write and count nothing.
TEST_F(GeometryEmission, StaticCountingWithTheOverrideSkipsVerticesPastTheMaximum) {
    DeclareOutput(0, 1);
    DeclareOutput(1, 5);
    Stage().outputVertexLimit = 2;
    optimizer.clientMode = 2;
    program->GetRegisterFileSet()->vertexLimitOverride = 1;
    EpilogueRecording* t = Emitter({1, 0, 0, 0, 2});
    for (uint32_t v = 0; v < 2; ++v) ASSERT_EQ(t->EmitVertex(Instruction(303), &stream), kStatusOk);
    const size_t writes = Writes().size();
    ASSERT_GT(writes, 0u);
    const uint32_t offset = t->vertexWriteOffset;
    ASSERT_EQ(t->EmitVertex(Instruction(303), &stream), kStatusOk);
    EXPECT_EQ(Writes().size(), writes);
    EXPECT_EQ(t->vertexWriteOffset, offset);
    EXPECT_EQ(t->emittedVertices, 2u);
    EXPECT_EQ(t->epilogues, 0u);
}

}  // namespace

namespace {

// Run-time control data (dynamic counting, cut bits, 300 vertices: two
// units) is split into four staging registers and ends the thread in one
// write of the header and those registers at offset 0.
TEST_F(GeometryEpilogue, RunTimeControlDataEndsTheThread) {
    DeclareOutput(0, 1);
    DeclareOutput(1, 5);
    Stage().outputTopology = 4;
    Stage().outputVertexLimit = 300;
    GeometryProgramTranslatorImpl* t = Plain({1, 1, 0, 1, 10});
    ASSERT_EQ(t->GetControlDataUnits(), 2u);
    ASSERT_EQ(t->EmitEpilogue(&stream), kStatusOk);
    const std::string dump = DumpIRList(stream);
    EXPECT_NE(dump.find("k2 op49 w8 g0 dst=r150,r151,r152,r153 src=r20<4>"), std::string::npos)
        << dump;
    const std::vector<Kind13Instruction*> writes = Of<Kind13Instruction>(kIROpcodeEntryWrite);
    ASSERT_EQ(writes.size(), 1u) << dump;
    EXPECT_EQ(writes[0]->sourceCount, 5u);
    EXPECT_EQ(writes[0]->message.messageOffset, 0u);
    EXPECT_EQ(writes[0]->message.endOfThread, 1);
    for (uint32_t k = 1; k < 5; ++k) EXPECT_EQ(writes[0]->Source(k).value, 149u + k);
}

// Pulled inputs of a program with two instances: the release message, the
// guard on the instance, a release read of every input vertex, the second
// message.
TEST_F(GeometryEpilogue, PulledInputsOfInstancedProgramsAreReleasedOnce) {
    DeclareOutput(0, 1);
    const uint32_t handles[3] = {60, 61, 62};
    layout.names.geometry.inputHandles = handles;
    layout.names.geometry.inputHandleCount = 3;
    Stage().invocationCount = 2;
    inputMode = 1;
    GeometryProgramTranslatorImpl* t = Plain({1, 0, 0, 0, 4});
    ASSERT_EQ(t->ReleaseInputVertices(&stream), kStatusOk);
    std::vector<uint32_t> opcodes;
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
        if (n->instruction->kindId != 32) opcodes.push_back(n->instruction->opcode);
    const std::string dump = DumpIRList(stream);
    ASSERT_GE(opcodes.size(), 6u) << dump;
    EXPECT_EQ(opcodes[0], 1011u) << dump;
    EXPECT_EQ(Of<Kind13Instruction>(kIROpcodeEntryRead).size(), 3u) << dump;
    EXPECT_EQ(Of<Kind15Instruction>(1017).size(), 3u) << dump;
    EXPECT_EQ(Of<Kind13Instruction>(1012).size(), 1u) << dump;
    for (Kind13Instruction* r : Of<Kind13Instruction>(kIROpcodeEntryRead))
        EXPECT_EQ(r->message.sideEffect, 1) << dump;
}

}  // namespace
