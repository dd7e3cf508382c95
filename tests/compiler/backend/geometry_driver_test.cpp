// The geometry compile driver: the input primitive study, the dispatch
// mode choice, the emit analysis and the factory's family check.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compiler/backend/back_end_geometry_program.h"
#include "compiler/backend/compiled_kernel.h"
#include "compiler/backend/geometry_compile_driver.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/il/il_operand.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/register_layout_types.h"
#include "tests/compiler/backend/backend_test_support.h"
#include "tests/compiler/backend/driver_device.h"

namespace geometry_driver_test {

namespace {

using driver_test::TestDevice;

// One IL instruction of an emit-analysis walk: opcode and trailer word.
struct Op {
    uint32_t opcode;
    uint32_t trailer = 0;
    uint32_t target = 0;  // the called unit of a call
};

struct Fixture {
    explicit Fixture(uint32_t family = 9) : device(family), program(device.NewGeometry()) {
        limits.assign(device.Limits(), device.Limits() + 51);
        driver = new GeometryCompileDriver(device.Context(), limits.data(), program, nullptr,
                                           device.Platform());
        driver->referenceCount = 1;
    }
    ~Fixture() { delete driver; }
    GeometryStageProperties& Stage() { return *program->GetStageProperties(); }
    ILRegisterFileSet& Set() { return *program->GetRegisterFileSet(); }
    // Adds a code unit of the kind holding the instructions, by default one
    // the call-tree walk reached.
    void AddUnit(int32_t kind, const std::vector<Op>& ops, uint8_t reached = 1,
                 uint8_t unselected = 0) {
        ILCodeUnit* unit = nullptr;
        ASSERT_EQ(ILCodeUnit::Create(kind, static_cast<int32_t>(units++), &unit), kStatusOk);
        unit->visited = reached;
        unit->flagB = unselected;
        ILInstructionList* list = unit->Instructions();
        ASSERT_NE(list, nullptr);
        for (const Op& op : ops) {
            ILInstruction* record = nullptr;
            ASSERT_EQ(list->NewInstruction(&record), kStatusOk);
            record->MutableToken() = (record->Token() & ~0x1FFu) | op.opcode;
            record->SetTrailerWord(op.trailer);
            // The emit and cut opcodes carry their stream as the opcode
            // argument.
            if (op.opcode >= 301 && op.opcode <= 306) record->SetOpcodeArgument(op.trailer);
            record->SetTargetNumber(op.target);
        }
        EXPECT_EQ(program->AddCodeUnit(unit), kStatusOk);
        ILCodeUnit::Release(&unit);
    }
    void Analyze(uint32_t inputKind) {
        Stage().inputPrimitive = inputKind;
        driver->ComputeInputVertexCount();
        driver->ChooseDispatchMode();
    }

    TestDevice device;
    BackEndGeometryProgram* program;
    std::vector<uint32_t> limits;
    GeometryCompileDriver* driver = nullptr;
    uint32_t units = 0;
};

TEST(GeometryDriver, InputVertexCountFollowsThePrimitiveKind) {
    struct Case {
        uint32_t kind, vertices;
        uint8_t strip;
    };
    const Case cases[] = {{0, 1, 0},  {1, 2, 1},          {2, 3, 1},  {3, 4, 0},  {4, 6, 0},
                          {5, 4, 1},  {6, 3, 1},          {7, 1, 0},  {8, 2, 0},  {9, 3, 0},
                          {10, 4, 0}, {11, 5, 0},         {12, 6, 0}, {13, 7, 0}, {38, 32, 0},
                          {39, 1, 0}, {0xFFFFFFFFu, 1, 0}};
    for (const Case& c : cases) {
        Fixture f;
        f.Stage().inputPrimitive = c.kind;
        f.driver->ComputeInputVertexCount();
        EXPECT_EQ(f.driver->GetInputVertexCount(), c.vertices) << c.kind;
        EXPECT_EQ(f.driver->GetStripFlag(), c.strip) << c.kind;
        EXPECT_EQ(f.driver->GetInputAnalysisDone(), 1) << c.kind;
    }
}

TEST(GeometryDriver, DispatchModeChoice) {
    {
        Fixture f;
        f.Analyze(2);
        EXPECT_EQ(f.driver->dispatchMode, 1u);
        EXPECT_EQ(f.driver->GetDispatchModeCode(), 2u);
        EXPECT_EQ(f.driver->JoinShape().channels, 8u);
        f.device.ClearCapability(38, 2);
        EXPECT_FALSE(f.driver->JoinShape().switchThreads);
    }
    {
        Fixture f;  // triangles with adjacency under the four-channel capability
        f.device.SetCapability(36, 2);
        f.Analyze(4);
        EXPECT_EQ(f.driver->GetInputVertexCount(), 6u);
        EXPECT_EQ(f.driver->dispatchMode, 0u);
        EXPECT_EQ(f.driver->GetDispatchModeCode(), 0u);
        f.device.SetCapability(38, 2);
        const GeometryJoinShape shape = f.driver->JoinShape();
        EXPECT_EQ(shape.channels, 4u);
        EXPECT_EQ(shape.inputKind, 4u);
        EXPECT_TRUE(shape.switchThreads);
    }
    {
        Fixture f;  // several invocations dispatch two instances
        f.Stage().invocationCount = 2;
        f.Analyze(2);
        EXPECT_EQ(f.driver->dispatchMode, 2u);
        EXPECT_EQ(f.driver->GetDispatchModeCode(), 1u);
    }
    {
        Fixture f;  // more than 16 vertices
        f.Analyze(38);
        EXPECT_EQ(f.driver->dispatchMode, 0u);
    }
    {
        Fixture f;  // the invocation id, then the primitive id as well
        f.device.ClearCapability(88, 5);
        f.Set().allowsType27 = 1;
        f.Analyze(0);
        EXPECT_EQ(f.driver->dispatchMode, 2u);
        f.Set().allowsType10 = 1;
        f.Analyze(0);
        EXPECT_EQ(f.driver->dispatchMode, 2u);  // the primitive id alone does not lower the mode
        f.device.SetCapability(88, 5);
        f.Analyze(0);
        EXPECT_EQ(f.driver->dispatchMode, 0u);
    }
}

TEST(GeometryDriver, PatchInputsArePulledWhenTheyDoNotFitThePayload) {
    struct Case {
        uint32_t kind, inputs;
        bool wideCapability;
        uint32_t pulled;
    };
    const Case cases[] = {
        {13, 5, false, 1},  // 7 vertices x 5 inputs doubled = 70
        {13, 4, false, 0},  // 7 x 8 = 56
        {13, 0, true, 1},   // more than 4 vertices with the capability
        {10, 9, true, 1},   // 4 vertices are counted even with it: 4 x 18 = 72
        {10, 8, true, 0},   // 4 x 16 = 64
        // Below kind 7, eight channels of two triangles: 3 x 26 = 78 pushed
        // registers and the 48 kept beside them fit the 128 of the file; 27
        // inputs (28, even) do not and are read through the handles.
        {2, 26, false, 0},
        {2, 27, false, 1},
    };
    for (const Case& c : cases) {
        Fixture f;
        if (c.wideCapability) f.device.SetCapability(36, 1);
        for (uint32_t i = 0; i < c.inputs; ++i) f.program->DeclareInput(i, 0, 0xF);
        f.Analyze(c.kind);
        EXPECT_EQ(f.driver->AreInputsPulled(), c.pulled) << c.kind << " " << c.inputs;
    }
}

TEST(GeometryDriver, StraightEmitsAreCountedOnOneStream) {
    Fixture f;
    f.Stage().outputTopology = 12;
    f.AddUnit(ILCodeUnit::kMainBody, {{304, 1}, {304, 1}, {303}, {301}});
    f.driver->AnalyzeEmits();
    EXPECT_EQ(f.driver->dynamicEmit, 0u);
    EXPECT_EQ(f.driver->emitCount, 3u);
    EXPECT_EQ(f.driver->cutUsed, 1u);
    EXPECT_EQ(f.driver->GetStreamNumber(), 1u);
    EXPECT_EQ(f.driver->streamFlag, 1u);
}

TEST(GeometryDriver, DynamicEmitClearsTheEmitCount) {
    const std::vector<std::vector<Op>> bodies = {
        {{224}, {303}, {229}},  // emit inside an if block
        {{233}, {303}, {234}},  // emit inside a loop
        {{304, 1}, {304, 2}},   // several streams
        {{242}, {303}, {243}},  // emit inside a subroutine
    };
    for (const auto& body : bodies) {
        Fixture f;
        f.AddUnit(ILCodeUnit::kMainBody, body);
        f.driver->AnalyzeEmits();
        EXPECT_EQ(f.driver->dynamicEmit, 1u) << body.size();
        EXPECT_EQ(f.driver->emitCount, 0u);
    }
    Fixture f;  // an emit after the block has closed stays static
    f.AddUnit(ILCodeUnit::kMainBody, {{224}, {229}, {303}, {303}});
    f.AddUnit(ILCodeUnit::kMainBody, {{224}, {303}, {229}}, 0);         // not reached: not walked
    f.AddUnit(ILCodeUnit::kFunctionBody, {{224}, {303}, {229}}, 1, 1);  // unselected body
    f.driver->AnalyzeEmits();
    EXPECT_EQ(f.driver->dynamicEmit, 0u);
    EXPECT_EQ(f.driver->emitCount, 2u);
    EXPECT_EQ(f.driver->cutUsed, 0u);
    EXPECT_EQ(f.driver->streamFlag, 0u);
}

TEST(GeometryDriver, ASecondReachedMainUnitIsDynamic) {
    Fixture f;
    f.AddUnit(ILCodeUnit::kMainBody, {{303}});
    f.AddUnit(ILCodeUnit::kMainBody, {{303}});
    f.driver->AnalyzeEmits();
    EXPECT_EQ(f.driver->dynamicEmit, 1u);
    EXPECT_EQ(f.driver->emitCount, 0u);
}

// The units walked are the ones the optimiser's call walk reaches, as it
// marks them before a compile: an emit under an if in the main body is
// counted at run time, a subroutine nobody calls is not looked at.
TEST(GeometryDriver, TheCallWalkChoosesTheUnitsWalked) {
    struct Case {
        const char* name;
        std::vector<Op> main, subroutine;
        uint32_t dynamic, count;
    };
    const Case cases[] = {
        {"emit under an if", {{224}, {303}, {229}}, {}, 1, 0},
        {"uncalled subroutine", {{303}, {303}}, {{224}, {303}, {229}}, 0, 2},
        {"called subroutine", {{303}, {240, 0, 1}}, {{303}}, 1, 0},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.AddUnit(ILCodeUnit::kMainBody, c.main, 0);
        f.AddUnit(ILCodeUnit::kSubroutine, c.subroutine, 0);  // id 1
        ASSERT_EQ(f.device.Optimizer()->BuildCallGraph(f.program), kStatusOk) << c.name;
        f.driver->AnalyzeEmits();
        EXPECT_EQ(f.driver->dynamicEmit, c.dynamic) << c.name;
        EXPECT_EQ(f.driver->emitCount, c.count) << c.name;
    }
}

TEST(GeometryDriver, BindingTableCoversTheStreamOutputBuffers) {
    Fixture f;
    f.device.SetRowWord(1, kRowRangeBFirst, 40);
    f.device.SetRowWord(1, kRowRangeBLast, 43);
    auto* capture = new CaptureDescription();
    capture->referenceCount = 1;
    capture->bindingCount = 3;
    capture->bufferEnable[0] = capture->bufferEnable[2] = 1;
    f.program->SetCaptureDescription(capture);
    EXPECT_EQ(f.driver->ComputeBindingTableSize(), 43u);
    capture->bindingCount = 1;  // the buffers in use count when more
    EXPECT_EQ(f.driver->ComputeBindingTableSize(), 42u);
}

TEST(GeometryDriver, FactoryRefusesOtherFamiliesAndRunsNeedAProgram) {
    for (uint32_t family : {11u, 12u}) {
        TestDevice device(family);
        CompileDriver* out = reinterpret_cast<CompileDriver*>(&device);
        EXPECT_EQ(CreateGeometryCompileDriver(device.Context(), device.Limits(), nullptr,
                                              device.NewGeometry(), nullptr, nullptr,
                                              device.Platform(), nullptr, &out),
                  kStatusGeometryFamilyRefused);
        EXPECT_EQ(out, nullptr);
    }
    TestDevice device(10);
    CompileDriver* out = nullptr;
    const CompilerStatus status =
        CreateGeometryCompileDriver(device.Context(), device.Limits(), nullptr, nullptr, nullptr,
                                    nullptr, device.Platform(), nullptr, &out);
    EXPECT_EQ(status & 1u, 0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(GeometryCompileDriver(device.Context(), device.Limits(), nullptr, nullptr,
                                    device.Platform())
                  .Run(),
              kStatusFailed);
}

// The payload layout of one pass of a driver whose analysis is already
// set (dispatch mode, vertex count, pulled inputs).
struct LayoutCase {
    explicit LayoutCase(Fixture& f) : f(f) {}
    ~LayoutCase() { ReleaseRegisterLayout(&base); }
    GeometryRegisterLayout& Lay(uint32_t secondPass) {
        const ILRegisterFileSet& set = f.Set();
        auto size = [](const ILIndexRange* t) {
            return t != nullptr && t->GetCount() != 0 ? t->highest + 1 : 0u;
        };
        ReleaseRegisterLayout(&base);
        GeometryCompileDriver& d = *f.driver;
        EXPECT_EQ(CreateGeometryRegisterLayout(d.dispatchMode == 0 ? 2 : 1, size(set.temporaries),
                                               size(set.inputTable), d.GetInputVertexCount(),
                                               size(set.outputTable), 0, d.dispatchMode,
                                               d.inputsPulled, &base),
                  kStatusOk);
        d.secondPass = secondPass;
        auto* layout = static_cast<GeometryRegisterLayout*>(base);
        EXPECT_EQ(d.LayOutGeometryPayload(layout), kStatusOk);
        return *layout;
    }
    Fixture& f;
    RegisterLayout* base = nullptr;
};

TEST(GeometryPayload, FourChannelVerticesPadToWholeRegisters) {
    Fixture f;
    for (uint32_t i = 0; i < 3; ++i) f.program->DeclareInput(i, 0, 0xF);
    f.program->DeclareOutput(0, 1, 0, 0xF);
    f.device.SetCapability(36, 2);
    f.Analyze(2);
    f.driver->dispatchMode = 0;  // four channels: two halves per register
    LayoutCase c(f);
    GeometryRegisterLayout& layout = c.Lay(0);
    // The header takes two steps; the vertices start at 2, four registers
    // each (three inputs padded to even).
    EXPECT_EQ(layout.headerRegister, 0u);
    EXPECT_EQ(f.driver->GetPayloadStartRegister(), 1u);
    for (uint32_t v = 0; v < 3; ++v)
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(layout.inputRegisterLocations[3 * v + i], 2 + 4 * v + i) << v << " " << i;
    EXPECT_EQ(f.driver->GetInputReadLength(), 2u);  // 12 / 3 = 4, halved
    EXPECT_EQ(f.driver->GetOutputEntrySize(), 2u);  // (1 + 2 + 1) / 2
    EXPECT_EQ(f.driver->GetExtraOutputCount(), 1u);
    EXPECT_EQ(layout.names.registersPerComponent, 2u);
}

// The translator reads each pushed constant from the register its pair was
// placed in: one register a pair with two channels, a unit a slot with four.
TEST(GeometryPayload, TheTranslatorNamesThePushedConstants) {
    struct Case {
        uint32_t dispatchMode;
        uint32_t registers[4];  // of constants 0, 1, 4 and 5
    };
    for (const Case c : {Case{1, {1, 1, 2, 2}}, Case{0, {2, 3, 4, 5}}}) {
        SCOPED_TRACE(testing::Message() << "dispatch mode " << c.dispatchMode);
        Fixture f;
        f.program->DeclareInput(0, 0, 0xF);
        f.program->DeclareOutput(0, 1, 0, 0xF);
        for (uint32_t k : {1u, 4u}) f.program->DeclareRegisterType7(k);
        f.device.SetCapability(36, 2);
        f.Analyze(2);
        f.driver->dispatchMode = c.dispatchMode;
        LayoutCase lay(f);
        GeometryRegisterLayout& layout = lay.Lay(0);
        const TranslatorRegisterNames::Vec4& v = layout.names.vec4;
        const uint32_t slots[4] = {0, 1, 4, 5};
        EXPECT_EQ(driver_test::Vec4AddressRegistersApart(v), "");
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(v.constantRegisters[slots[i]], c.registers[i]) << "constant " << slots[i];
            EXPECT_EQ(layout.inputLocations[slots[i]], c.registers[i]) << "constant " << slots[i];
        }
        for (uint32_t k : {2u, 3u, 6u})
            EXPECT_EQ(v.constantRegisters[k], kTranslatorUnassigned) << "constant " << k;
    }
}

// Three enabled planes (key mask 0x13) take two registers of equations
// after the header (and the primitive id): one step each with eight
// channels, two with four, where a hardware register is two steps; the
// inputs follow them.
TEST(GeometryPayload, PlaneRegistersAreWholeRegistersInEveryMode) {
    struct Case {
        uint32_t dispatchMode;
        uint32_t planes[2];   // the two plane registers
        uint32_t firstInput;  // vertex 0's input 0
    };
    for (const Case c : {Case{1, {1, 2}, 3}, Case{0, {2, 4}, 6}}) {
        SCOPED_TRACE(testing::Message() << "dispatch mode " << c.dispatchMode);
        Fixture f;
        f.program->DeclareInput(0, 0, 0xF);
        f.program->DeclareOutput(0, 1, 0, 0xF);
        f.Analyze(2);
        GeometryDriverKey key{};
        key.overrideMask = 0x13;
        f.driver->key = &key;
        f.driver->dispatchMode = c.dispatchMode;
        LayoutCase lay(f);
        GeometryRegisterLayout& layout = lay.Lay(0);
        for (uint32_t i = 0; i < 2; ++i)
            EXPECT_EQ(layout.names.userPlaneConstants[i], c.planes[i]) << "plane register " << i;
        EXPECT_EQ(layout.inputRegisterLocations[0], c.firstInput);
        EXPECT_EQ(f.driver->payloadItemCount, 2u);
    }
}

TEST(GeometryPayload, TheSecondPassReadsTrianglesRotated) {
    Fixture f;
    f.program->DeclareInput(0, 0, 0xF);
    f.program->DeclareInput(1, 0, 0xF);
    f.program->DeclareOutput(0, 1, 0, 0xF);
    f.Analyze(2);
    ASSERT_EQ(f.driver->dispatchMode, 1u);
    LayoutCase c(f);
    const uint32_t* locations = c.Lay(0).inputRegisterLocations;
    const std::vector<uint32_t> firstPass(locations, locations + 6);
    // Vertex v's inputs i sit at 1 + 2v + i.
    for (uint32_t v = 0; v < 3; ++v)
        for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(firstPass[2 * v + i], 1 + 2 * v + i);
    GeometryRegisterLayout& second = c.Lay(1);
    // Vertex 0 reads what was delivered for vertex 2, 1 that of 0, 2 that of 1.
    const uint32_t from[3] = {2, 0, 1};
    for (uint32_t v = 0; v < 3; ++v)
        for (uint32_t i = 0; i < 2; ++i)
            EXPECT_EQ(second.inputRegisterLocations[2 * v + i], firstPass[2 * from[v] + i]) << v;
    EXPECT_EQ(f.driver->GetInputReadLength(), 1u);  // 6 / 3 = 2, halved
}

TEST(GeometryPayload, BlocksAfterThePayload) {
    Fixture f;
    f.program->DeclareInput(0, 0, 0xF);
    f.program->DeclareOutput(0, 1, 0, 0xF);
    f.program->DeclareOutput(1, 5, 0, 0xF);
    f.program->DeclareTemporaries(2);
    f.Set().outputUsage20Or22 = 1;  // the header takes four words
    f.Analyze(0);                   // points: one vertex
    LayoutCase c(f);
    GeometryRegisterLayout& layout = c.Lay(0);
    const TranslatorRegisterNames& names = layout.names;
    // Payload: header 0, the one input at 1 padded to 2 registers.
    EXPECT_EQ(layout.inputRegisterLocations[0], 1u);
    EXPECT_EQ(f.driver->GetOutputEntrySize(), 3u);  // (2 + 4 + 1) / 2
    const uint32_t after = layout.fixedRegisterCount;
    EXPECT_EQ(names.headerRegister, after);
    const uint32_t run = after + 1;
    EXPECT_EQ(names.geometry.vertexCount, run);
    EXPECT_EQ(names.geometry.address, run + 4);
    EXPECT_EQ(names.vertexHeaderRegisters[0], run + 6);
    EXPECT_EQ(names.geometry.controlData[0], run + 7);
    EXPECT_EQ(names.geometry.controlData[15], run + 22);
    EXPECT_EQ(names.vertexHeaderRegisters[1], run + 23);
    EXPECT_EQ(layout.temporaryLocations[0], run + 24);
    EXPECT_EQ(layout.temporaryLocations[1], run + 25);
    EXPECT_EQ(layout.outputRegisterLocations[0], run + 26);
    EXPECT_EQ(layout.outputRegisterLocations[1], run + 27);
    EXPECT_EQ(names.vec4.indirectBase, run + 28);
    // The slot rows, then 87 registers of fixed tail.
    const uint32_t tail = run + 29 + layout.outputSlotCount * Vec4RegisterLayout::kSlotTables;
    EXPECT_EQ(layout.table51[0], tail);
    EXPECT_EQ(layout.table32[0], tail + 51);
    EXPECT_EQ(layout.registers[3], tail + 86);
    EXPECT_EQ(names.clipDistanceRegisters[1], tail + 86);
    // Unread names are never left to read as register 0.
    EXPECT_LT(names.geometry.secondScratch, layout.PayloadRegisterLimit());
    EXPECT_EQ(names.geometry.readHeader, kTranslatorUnassigned);  // inputs pushed
}

// Geometry programs compiled through the real translator and passes: an
// output written and emitted once, then the primitive ended.
// With twoInstances the program may read the invocation id (two instances a
// thread) and writes no position (client mode 2 lets it).
BackEndGeometryProgram* EmitOnceProgram(TestDevice& device, bool twoInstances = false) {
    BackEndGeometryProgram* program = device.NewGeometry();
    program->GetRegisterFileSet()->allowsType27 = twoInstances ? 1 : 0;
    program->SetInputPrimitive(2);
    program->SetOutputTopology(2);
    program->SetOutputVertexLimit(3);
    program->DeclareInput(0, 1, 0xF);
    program->DeclareOutput(0, twoInstances ? 5 : 1, 0, 0xF);
    program->DeclareTemporary(0);
    driver_test::AppendSteps(
        program, {{1, {kILRegTemporary, 0, 0xF}, {{kILRegTemporary, 0, kILIdentitySwizzle}}},
                  {1, {kILRegOutput, 0, 0xF}, {{kILRegTemporary, 0, kILIdentitySwizzle}}}});
    backend_test::Instruction emit(303);
    program->InsertILInstruction(emit);
    backend_test::Instruction cut(301);
    program->InsertILInstruction(cut);
    return program;
}

CompileDriver* CompileEmitOnce(TestDevice& device, uint32_t* status, bool twoInstances = false) {
    BackEndGeometryProgram* program = EmitOnceProgram(device, twoInstances);
    *status = driver_test::RunOptimizer(program);
    if ((*status & 1) == 0) return nullptr;
    GeometryDriverKey key{};
    CompileDriver* driver = nullptr;
    *status = CreateGeometryDriver(device.Context(), device.Limits(), program, nullptr,
                                   device.Platform(), &key, &driver);
    return driver;
}

TEST(GeometryDriver, RealTranslatorCompilesBothVariants) {
    for (uint32_t family : {9u, 10u}) {
        for (int32_t clientMode : {0, 2}) {
            TestDevice device(family, clientMode);
            uint32_t status = 0;
            CompileDriver* driver = CompileEmitOnce(device, &status);
            ASSERT_EQ(status, kStatusOk) << family << " " << clientMode;
            ASSERT_NE(driver, nullptr);
            auto* geometry = static_cast<GeometryCompileDriver*>(driver);
            const uint32_t size = driver->GetCodeBuffer()->TotalLength();
            EXPECT_GT(size, 0u);
            EXPECT_EQ(size % 8, 0u);
            const uint32_t offset = geometry->GetVariantOffset(1);
            if (clientMode == 2) {
                // Only the first variant.
                EXPECT_EQ(offset, 0u);
            } else {
                // The second variant padded to the kernel alignment, then
                // the first.
                const uint32_t alignment = device.Limits()[kLimitKernelAlignment];
                ASSERT_NE(alignment, 0u);
                EXPECT_GT(offset, 0u);
                EXPECT_LT(offset, size);
                EXPECT_EQ(offset % alignment, 0u);
                EXPECT_TRUE(driver->hasSplit);
                EXPECT_EQ(driver->partOffset[1], offset);
            }
            EXPECT_EQ(geometry->dispatchMode, 1u);
            EXPECT_EQ(driver->dispatchMode, 2u);  // the kernel's code for mode 1
            EXPECT_GT(geometry->GetTranslatorFigure3(0), 0u);
            ReleaseGeometryCompileDriver(&driver);
        }
    }
}

// The compile entry's kernel: part B, the code the hardware runs, is the
// driver's first variant in every client mode; part A is the second
// variant before it, empty in client mode 2, where the driver compiles the
// first alone and reports no split.
TEST(GeometryDriver, CompiledKernelPartBIsTheFirstVariant) {
    for (uint32_t family : {9u, 10u}) {
        for (int32_t clientMode : {0, 2}) {
            SCOPED_TRACE(testing::Message() << "family " << family << ", mode " << clientMode);
            TestDevice device(family, clientMode);
            uint32_t status = 0;
            CompileDriver* driver = CompileEmitOnce(device, &status);
            ASSERT_EQ(status, kStatusOk);
            const uint32_t offset =
                static_cast<GeometryCompileDriver*>(driver)->GetVariantOffset(1);
            const uint8_t* code = driver->GetCodeBuffer()->Flatten();
            const std::vector<uint8_t> first(code + offset,
                                             code + driver->GetCodeBuffer()->TotalLength());
            ReleaseGeometryCompileDriver(&driver);

            const GeometryCompileKey key{0, 0};
            GeometryCompiledKernel* kernel = nullptr;
            ASSERT_EQ(EmitOnceProgram(device)->Compile(1, nullptr, &key, &kernel), kStatusOk);
            ASSERT_NE(kernel, nullptr);
            EXPECT_EQ(kernel->splitPresent, clientMode == 2 ? 0u : 1u);
            EXPECT_EQ(kernel->partASize, offset);
            EXPECT_EQ(kernel->codePartB, kernel->codePartA + offset);
            ASSERT_FALSE(first.empty());
            ASSERT_NE(kernel->codePartB, nullptr);
            EXPECT_EQ(
                std::vector<uint8_t>(kernel->codePartB, kernel->codePartB + kernel->partBSize),
                first);
            ReleaseGeometryCompiledKernel(&kernel);
        }
    }
}

// In client mode 2 with the capability, triangles dispatched two instances
// a thread compile twice and are joined behind the seven-instruction
// prologue that picks the pass.
TEST(GeometryDriver, TwoPassFormJoinsBothPasses) {
    for (uint32_t family : {9u, 10u}) {
        TestDevice device(family, 2);
        device.SetCapability(0, 4);
        uint32_t status = 0;
        CompileDriver* driver = CompileEmitOnce(device, &status, true);
        ASSERT_EQ(status, kStatusOk) << family;
        auto* geometry = static_cast<GeometryCompileDriver*>(driver);
        EXPECT_EQ(geometry->dispatchMode, 2u);
        EXPECT_EQ(geometry->GetVariantOffset(1), 0u);
        ChunkedBuffer* code = driver->GetCodeBuffer();
        ASSERT_GT(code->TotalLength(), 7u * 16);
        const uint8_t* bytes = code->Flatten();
        EXPECT_EQ(bytes[0] & 0x7Fu, 0x05u);
        EXPECT_EQ(bytes[5 * 16] & 0x7Fu, 0x40u);
        EXPECT_EQ(bytes[6 * 16] & 0x7Fu, 0x25u);
        ReleaseGeometryCompileDriver(&driver);
    }
}

}  // namespace

}  // namespace geometry_driver_test
