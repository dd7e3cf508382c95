// The geometry compile driver: the input primitive study, the dispatch
// mode choice, the emit analysis and the factory's family check.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/backend/back_end_geometry_program.h"
#include "compiler/backend/geometry_compile_driver.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_instruction_list.h"
#include "tests/compiler/backend/driver_device.h"

namespace {

using driver_test::TestDevice;

// One IL instruction of an emit-analysis walk: opcode and trailer word.
struct Op {
    uint32_t opcode;
    uint32_t trailer = 0;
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
    // Adds a code unit of the kind holding the instructions.
    void AddUnit(int32_t kind, const std::vector<Op>& ops, uint8_t flag = 1) {
        ILCodeUnit* unit = nullptr;
        ASSERT_EQ(ILCodeUnit::Create(kind, static_cast<int32_t>(units++), &unit), kStatusOk);
        unit->flagByte = flag;
        ILInstructionList* list = unit->Instructions();
        ASSERT_NE(list, nullptr);
        for (const Op& op : ops) {
            ILInstruction* record = nullptr;
            ASSERT_EQ(list->NewInstruction(&record), kStatusOk);
            record->MutableToken() = (record->Token() & ~0x1FFu) | op.opcode;
            record->SetTrailerWord(op.trailer);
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
        Fixture f;
        f.device.ClearCapability(88, 5);
        f.Set().geometryDispatchHints[1] = 1;
        f.Analyze(0);
        EXPECT_EQ(f.driver->dispatchMode, 2u);
        f.Set().geometryDispatchHints[0] = 1;
        f.Analyze(0);
        EXPECT_EQ(f.driver->dispatchMode, 2u);  // the hint alone does not lower the mode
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
        {2, 30, false, 0},  // below kind 7 the inputs are always pushed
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
    f.AddUnit(ILCodeUnit::kMainBody, {{224}, {303}, {229}}, 0);  // not flagged: not walked
    f.driver->AnalyzeEmits();
    EXPECT_EQ(f.driver->dynamicEmit, 0u);
    EXPECT_EQ(f.driver->emitCount, 2u);
    EXPECT_EQ(f.driver->cutUsed, 0u);
    EXPECT_EQ(f.driver->streamFlag, 0u);
}

TEST(GeometryDriver, ASecondFlaggedMainUnitIsDynamic) {
    Fixture f;
    f.AddUnit(ILCodeUnit::kMainBody, {{303}});
    f.AddUnit(ILCodeUnit::kMainBody, {{303}});
    f.driver->AnalyzeEmits();
    EXPECT_EQ(f.driver->dynamicEmit, 1u);
    EXPECT_EQ(f.driver->emitCount, 0u);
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

}  // namespace
