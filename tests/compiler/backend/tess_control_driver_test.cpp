// The tessellation-control compile driver: control-point counts, instance
// count, pull model, payload start register and input read length.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "compiler/backend/back_end_tess_control_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/backend/tess_control_compile_driver.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/register_layout_types.h"
#include "tests/compiler/backend/driver_device.h"
#include "tests/compiler/backend/scripted_pipeline.h"

namespace tess_control_driver_test {

namespace {

using driver_test::TestDevice;

struct Fixture {
    explicit Fixture(int32_t clientMode = 0)
        : device(9, clientMode), program(device.NewTessControl()) {
        limits.assign(device.Limits(), device.Limits() + 51);
    }
    ~Fixture() { delete driver; }
    TessControlStageRecord& Stage() { return *program->GetStageRecord(); }
    void Inputs(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) program->BackEndProgram::DeclareInput(i, 0, 0xF);
    }
    TessControlCompileDriver* Make() {
        delete driver;
        driver = new TessControlCompileDriver(device.Context(), program, limits.data(), &key,
                                              device.Platform());
        driver->referenceCount = 1;
        driver->PreparePayloadParameters();
        return driver;
    }

    TestDevice device;
    BackEndTessControlProgram* program;
    std::vector<uint32_t> limits;
    TessControlDriverKey key{};
    TessControlCompileDriver* driver = nullptr;
};

TEST(TessControlDriver, PulledInputsTakeOneHandleRegisterPerEightControlPoints) {
    struct Case {
        uint32_t points, start;
    };
    for (const Case c : {Case{1, 2}, Case{8, 2}, Case{9, 3}, Case{16, 3}, Case{17, 4}, Case{24, 4},
                         Case{25, 5}, Case{32, 5}}) {
        Fixture f;
        f.Stage().patchValueA = c.points;
        f.Stage().pullFlag = 1;
        TessControlCompileDriver* d = f.Make();
        EXPECT_EQ(d->IsPullModel(), 1) << c.points;
        EXPECT_EQ(d->GetPayloadStartRegister(), c.start) << c.points;
        EXPECT_EQ(d->GetInputReadLength(), 1u);
        EXPECT_EQ(d->GetPayloadRegisterCount(), c.start);
    }
}

TEST(TessControlDriver, InputsArePushedUpTo128Slots) {
    struct Case {
        uint32_t points, inputs;
        uint8_t pull;
    };
    // Three inputs round up to four slots per control point.
    for (const Case c : {Case{32, 3, 0}, Case{33, 3, 1}, Case{64, 2, 0}, Case{65, 1, 1}}) {
        Fixture f;
        f.Stage().patchValueA = c.points;
        f.Inputs(c.inputs);
        TessControlCompileDriver* d = f.Make();
        EXPECT_EQ(d->IsPullModel(), c.pull) << c.points << " x " << c.inputs;
        if (c.pull == 0) {
            const uint32_t readLength = (c.inputs + 1) / 2;
            EXPECT_EQ(d->GetPayloadStartRegister(), 1u);
            EXPECT_EQ(d->GetInputReadLength(), readLength);
            EXPECT_EQ(d->GetPayloadRegisterCount(), 1 + c.points * readLength);
        }
    }
}

TEST(TessControlDriver, InstanceCount) {
    {
        Fixture f;  // no control-point phase: one instance
        f.Stage().patchValueB = 8;
        f.Stage().instanceTotalMax = 5;
        TessControlCompileDriver* d = f.Make();
        EXPECT_EQ(d->IsSingleInstance(), 1);
        EXPECT_EQ(d->GetInstanceCount(), 1u);
    }
    struct Case {
        uint32_t outputs, phaseInstances, instances;
    };
    for (const Case c : {Case{8, 3, 4}, Case{3, 1, 2}, Case{2, 20, 16}, Case{40, 20, 20}}) {
        Fixture f;
        f.Stage().opcode360Seen = 1;  // keeps the program from single-instance mode
        f.Stage().patchValueB = c.outputs;
        f.Stage().instanceTotalMax = c.phaseInstances;
        TessControlCompileDriver* d = f.Make();
        EXPECT_EQ(d->IsSingleInstance(), 0);
        EXPECT_EQ(d->GetInstanceCount(), c.instances) << c.outputs << " " << c.phaseInstances;
        EXPECT_EQ(d->IsPullModel(), 0);
    }
    Fixture f;  // the capability pulls the inputs of several instances
    f.device.SetCapability(39, 0);
    f.Stage().opcode360Seen = 1;
    f.Stage().patchValueB = 4;
    EXPECT_EQ(f.Make()->IsPullModel(), 1);
}

TEST(TessControlDriver, ClientMode2KeyOverridesTheControlPointCounts) {
    Fixture f(2);
    f.Stage().patchValueA = 3;
    f.Stage().patchValueB = 4;
    f.key.bits = static_cast<uint16_t>((5u << 4) | 8u);
    TessControlCompileDriver* d = f.Make();
    EXPECT_EQ(d->GetInputControlPointCount(), 5u);
    EXPECT_EQ(d->GetOutputControlPointCount(), 5u);
    Fixture g;  // outside client mode 2 the key is not read
    g.Stage().patchValueA = 3;
    g.Stage().patchValueB = 4;
    g.key.bits = f.key.bits;
    d = g.Make();
    EXPECT_EQ(d->GetInputControlPointCount(), 3u);
    EXPECT_EQ(d->GetOutputControlPointCount(), 4u);
}

TEST(TessControlDriver, ConstantPairsAndPatchOutputs) {
    Fixture f;
    f.Stage().patchValueA = 2;
    f.Inputs(1);
    for (uint32_t c : {5u, 6u, 7u, 11u}) f.program->BackEndProgram::DeclareRegisterType7(c);
    f.program->DeclarePatchOutput(5, 0, 0xF);
    TessControlCompileDriver* d = f.Make();
    EXPECT_EQ(d->inputPairCount, 3u);  // (4, 5), (6, 7), (10, 11)
    ASSERT_NE(d->inputSlots, nullptr);
    for (uint32_t c : {4u, 5u, 6u, 7u, 10u, 11u}) EXPECT_TRUE(d->inputSlots->Contains(c)) << c;
    EXPECT_FALSE(d->inputSlots->Contains(8));
    EXPECT_EQ(d->GetExtraOutputCount(), 1u);
    EXPECT_EQ(d->GetPayloadRegisterCount(), 3u + 1u + 2u * 1u);
    EXPECT_EQ(d->GetPatchOutputPairCount(), 3u);
}

TEST(TessControlDriver, NoInputsStillReadOneRegister) {
    Fixture f;
    f.Stage().patchValueA = 4;
    TessControlCompileDriver* d = f.Make();
    EXPECT_EQ(d->IsPullModel(), 0);
    EXPECT_EQ(d->GetInputReadLength(), 1u);
    EXPECT_EQ(d->GetPayloadRegisterCount(), 1u);  // the header only
    EXPECT_EQ(d->GetPatchOutputPairCount(), 0u);
}

// A control-point phase with the given temporaries and outputs, laid out.
struct ControlPointLayout {
    ControlPointLayout(Fixture& f, uint32_t temporaries, uint32_t outputs) {
        EXPECT_EQ(CreateTessControlPhase1(f.device.Optimizer(), 3, f.program, &phase), kStatusOk);
        f.Stage().phase1 = phase;
        if (temporaries != 0) phase->DeclareTemporaries(temporaries);
        for (uint32_t o = 0; o < outputs; ++o) phase->DeclareOutput(o, 0, 0, 0xF);
    }
    TessControlPayloadPlacement& Run(Fixture& f, uint32_t indexedTemporaries = 0) {
        TessControlCompileDriver* d = f.Make();
        layout =
            std::make_unique<TessControlRegisterLayout>(1, 8, 64, 8, 0, 0, 0, indexedTemporaries);
        EXPECT_EQ(layout->Init(), kStatusOk);
        EXPECT_EQ(d->LayoutControlPointPayload(layout.get(), phase), kStatusOk);
        return layout->placement;
    }
    BackEndTessControlPhase1* phase = nullptr;
    std::unique_ptr<TessControlRegisterLayout> layout;
};

TEST(TessControlDriver, ControlPointLayoutOfPushedInputs) {
    Fixture f;
    f.Stage().patchValueA = 2;
    for (uint32_t i : {0u, 1u, 3u}) f.program->BackEndProgram::DeclareInput(i, 0, 0xF);
    for (uint32_t c : {5u, 94u}) f.program->BackEndProgram::DeclareRegisterType7(c);
    ControlPointLayout cp(f, 2, 1);
    const TessControlPayloadPlacement& p = cp.Run(f);
    const TessControlRegisterLayout& l = *cp.layout;
    EXPECT_EQ(l.headerRegister, 0u);
    // Pair (4, 5) with only 5 used: both map to one register.
    EXPECT_EQ(p.constantMap[4], 1u);
    EXPECT_EQ(p.constantMap[5], 1u);
    EXPECT_TRUE(p.usedConstants.TestBit(4));
    EXPECT_EQ(p.constantMap[6], kUnassignedRegister);
    EXPECT_EQ(p.constantMap[95], 2u);
    EXPECT_EQ(p.inputMap, (LayoutTable{3, 4, 5, 6}));
    const uint32_t n = l.fixedRegisterCount;
    ASSERT_GE(n, 7u);
    using F = TessControlPayloadPlacement;
    EXPECT_EQ(p.fixed[F::kA], n);
    EXPECT_EQ(p.fixed[F::kB], kUnassignedRegister);
    EXPECT_EQ(p.fixed[F::kC], n + 1);
    EXPECT_EQ(p.fixed[F::kD], n + 2);
    EXPECT_EQ(p.fixed[F::kE], kUnassignedRegister);
    EXPECT_EQ(p.fixed[F::kJ], n + 5);
    EXPECT_EQ(l.slotTables[0][0], n + 6);
    EXPECT_EQ(l.slotTables[7][0], n + 13);
    EXPECT_EQ(l.slotTables[0][1], n + 14);
    const uint32_t b = n + 6 + 34 * 8;
    EXPECT_EQ(p.block32A[3][7], b + 31);
    EXPECT_EQ(p.tripleRegisters[2], b + 34);
    EXPECT_EQ(p.block16[1][0], b + 43);
    EXPECT_EQ(p.block32B[31], b + 82);
    EXPECT_EQ(p.fixed[F::kK], b + 83);
    EXPECT_EQ(p.temporaryMap, (LayoutTable{b + 84, b + 85}));
    EXPECT_EQ(p.outputMap, (LayoutTable{b + 86}));
    EXPECT_EQ(p.tailRegisters[3], b + 90);
    // The staging columns past the 32-register block come last.
    EXPECT_EQ(l.stagingTail[0], b + 91);
    EXPECT_EQ(l.registersAfterPayload, b + 91 + 8 * (Vec4RegisterLayout::kStagingColumns - 4) - n);
    EXPECT_EQ(f.driver->GetOutputEntrySize(), 1u);
}

TEST(TessControlDriver, ControlPointLayoutHandleRegisters) {
    struct Case {
        uint32_t points, handles;
    };
    for (const Case c : {Case{1, 1}, Case{8, 1}, Case{9, 2}, Case{32, 4}}) {
        Fixture f;
        f.Stage().patchValueA = c.points;
        f.Stage().pullFlag = 1;
        f.Inputs(2);
        ControlPointLayout cp(f, 0, 0);
        const TessControlPayloadPlacement& p = cp.Run(f);
        EXPECT_EQ(p.inputHandleRegisterCount, c.handles) << c.points;
        for (uint32_t i = 0; i < c.handles; ++i) EXPECT_EQ(p.inputHandleRegisters[i], 1 + i);
        for (uint32_t reg : p.inputMap) EXPECT_EQ(reg, kUnassignedRegister);
        EXPECT_EQ(p.fixed[TessControlPayloadPlacement::kB],
                  p.fixed[TessControlPayloadPlacement::kA] + 1);
    }
}

TEST(TessControlDriver, ControlPointLayoutIndexedTemporaries) {
    Fixture f;
    f.Stage().patchValueA = 1;
    ControlPointLayout cp(f, 0, 0);
    cp.phase->DeclareIndexedTempArray(0, 0);
    cp.phase->DeclareIndexedTempArray(1, 5);
    cp.phase->DeclareIndexedTempArray(2, 3);
    ILIndexedTempTable* arrays = cp.phase->GetRegisterFileSet()->indexedTempArrays;
    arrays->SetTempArrayByte(0, 3);  // register-resident
    arrays->SetTempArrayByte(2, 3);
    cp.Run(f, 3);
    const TessControlRegisterLayout& l = *cp.layout;
    const uint32_t tail0 = cp.layout->placement.tailRegisters[0];
    // Array 0 (size 0) still takes a register; array 2 follows it.
    EXPECT_EQ(l.indexedTemporaryRegisters[0], tail0 - 4);
    EXPECT_EQ(l.indexedTemporaryRegisters[2], tail0 - 3);
    EXPECT_EQ(l.indexedTemporaryRegisters[1], kUnassignedRegister);
    EXPECT_EQ(l.indexedTemporaryOffsets[1], 0u);
    EXPECT_EQ(l.indexedTemporarySizes[1], 5u);
    EXPECT_EQ(l.scratchAreaSizes[RegisterLayout::kScratchAreaIndexedTemporaries], 5u);
}

TEST(TessControlDriver, PhaseLayoutCountsHalfRegisters) {
    Fixture f;
    f.Stage().patchValueA = 2;
    for (uint32_t i : {0u, 1u, 3u}) f.program->BackEndProgram::DeclareInput(i, 0, 0xF);
    f.program->BackEndProgram::DeclareRegisterType7(5);
    BackEndTessControlPhase23* phase = nullptr;
    ASSERT_EQ(CreateTessControlPhase23(f.device.Optimizer(), 3, f.program, 2, &phase), kStatusOk);
    ASSERT_TRUE(f.Stage().phase2List->SetCount(1));  // the program releases it
    f.Stage().phase2List->entries[0] = phase;
    phase->DeclareTemporaries(1);
    phase->DeclareOutput(0, 0, 0, 0xF);
    TessControlCompileDriver* d = f.Make();
    TessControlRegisterLayout layout(2, 8, 64, 8, 0, 0, 0, 0);
    ASSERT_EQ(layout.Init(), kStatusOk);
    ASSERT_EQ(d->LayoutPhasePayload(&layout, phase), kStatusOk);
    const TessControlPayloadPlacement& p = layout.placement;
    EXPECT_EQ(layout.headerRegister, 0u);
    // Pair (4, 5) with only 5 used: two consecutive units.
    EXPECT_EQ(p.constantMap[4], 2u);
    EXPECT_EQ(p.constantMap[5], 3u);
    // Three inputs per control point, padded by one unit each: 4 5 - 6 (7),
    // 8 9 - 10 (11).
    EXPECT_EQ(p.inputMap,
              (LayoutTable{4, 5, kUnassignedRegister, 6, 8, 9, kUnassignedRegister, 10}));
    const uint32_t n = layout.fixedRegisterCount;
    ASSERT_EQ(n % 2, 0u);
    using F = TessControlPayloadPlacement;
    EXPECT_EQ(p.fixed[F::kA], n);
    EXPECT_EQ(p.fixed[F::kC], n + 2);
    EXPECT_EQ(p.fixed[F::kL], n + 4);
    EXPECT_EQ(p.fixed[F::kD], kUnassignedRegister);
    EXPECT_EQ(p.fixed[F::kF], n + 6);
    EXPECT_EQ(p.fixed[F::kG], n + 8);
    EXPECT_EQ(p.fixed[F::kH], n + 10);
    EXPECT_EQ(p.fixed[F::kI], n + 11);
    EXPECT_EQ(p.fixed[F::kJ], n + 12);
    EXPECT_EQ(layout.slotTables[0][0], n + 14);
    const uint32_t b = n + 14 + 34 * 8;
    EXPECT_EQ(p.fixed[F::kK], b + 83);
    EXPECT_EQ(p.temporaryMap, (LayoutTable{b + 84}));
    EXPECT_EQ(p.outputMap, (LayoutTable{b + 85}));
    EXPECT_EQ(p.tailRegisters[0], b + 86);
    EXPECT_EQ(d->GetOutputEntrySize(), 0u);  // untouched by a phase layout
}

// The translators read each pushed constant from where the layout placed
// its pair: one register for both slots in the control-point phase, a
// half-register unit per slot in a fork or join phase.
TEST(TessControlDriver, TheTranslatorNamesThePushedConstants) {
    struct Case {
        bool controlPoint;
        uint32_t registers[4];  // of constants 4, 5, 94 and 95
    };
    for (const Case c : {Case{true, {1, 1, 2, 2}}, Case{false, {2, 3, 4, 5}}}) {
        SCOPED_TRACE(c.controlPoint ? "control-point phase" : "fork phase");
        Fixture f;
        f.Stage().patchValueA = 2;
        f.Inputs(1);
        for (uint32_t k : {5u, 94u}) f.program->BackEndProgram::DeclareRegisterType7(k);
        std::unique_ptr<TessControlRegisterLayout> layout;
        if (c.controlPoint) {
            ControlPointLayout cp(f, 0, 1);
            cp.Run(f);
            layout = std::move(cp.layout);
        } else {
            BackEndTessControlPhase23* phase = nullptr;
            ASSERT_EQ(CreateTessControlPhase23(f.device.Optimizer(), 3, f.program, 2, &phase),
                      kStatusOk);
            ASSERT_TRUE(f.Stage().phase2List->SetCount(1));
            f.Stage().phase2List->entries[0] = phase;
            phase->DeclareOutput(0, 0, 0, 0xF);
            TessControlCompileDriver* d = f.Make();
            layout = std::make_unique<TessControlRegisterLayout>(2, 8, 64, 8, 0, 0, 0, 0);
            ASSERT_EQ(layout->Init(), kStatusOk);
            ASSERT_EQ(d->LayoutPhasePayload(layout.get(), phase), kStatusOk);
        }
        const TranslatorRegisterNames::Vec4& v = layout->names.vec4;
        const uint32_t slots[4] = {4, 5, 94, 95};
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(v.constantRegisters[slots[i]], c.registers[i]) << "constant " << slots[i];
        for (uint32_t k : {0u, 6u, 93u})
            EXPECT_EQ(v.constantRegisters[k], kTranslatorUnassigned) << "constant " << k;
    }
}

// Client mode 2: the control-point phase's patch constants take registers
// after the indexed bases, and the translators find them there.
TEST(TessControlDriver, ClientMode2PatchConstantsFollowTheOutputs) {
    Fixture f(2);
    f.Stage().patchValueA = 1;
    ControlPointLayout cp(f, 1, 1);
    ILOutputTable* constants = cp.phase->Record()->controlPointOutputs;
    ASSERT_NE(constants, nullptr);
    for (uint32_t r : {0u, 2u}) constants->Add(r);
    TessControlCompileDriver* d = f.Make();
    TessControlRegisterLayout layout(1, 8, 64, 8, 3, 0, 0, 0);
    ASSERT_EQ(layout.Init(), kStatusOk);
    ASSERT_EQ(d->LayoutControlPointPayload(&layout, cp.phase), kStatusOk);
    const TessControlPayloadPlacement& p = layout.placement;
    const uint32_t output = p.outputMap[0];
    EXPECT_EQ(layout.secondTable, (LayoutTable{output + 1, kUnassignedRegister, output + 2}));
    EXPECT_EQ(p.tailRegisters[0], output + 3);
    const TranslatorRegisterNames::Vec4& v = layout.names.vec4;
    ASSERT_EQ(v.type30Count, 3u);
    EXPECT_EQ(driver_test::Vec4AddressRegistersApart(v), "");
    EXPECT_EQ(v.type30Registers[2], output + 2);
    EXPECT_EQ(layout.names.ilOutputRegisters[0], output);
}

// The pass pipeline's budgets: the control-point phase gets the limits'
// registers, a fork phase twice as many half-register units less four, each
// less the instrumentation's share; a fork phase's count is halved.
TEST(TessControlDriver, PhaseBudgetsAndRegisterCounts) {
    using Scripted = driver_test::WithEmptyTranslator<TessControlCompileDriver>;
    for (const int32_t mode : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        Fixture f;
        f.device.InstallPasses(driver_test::ScriptedPassTable());
        driver_test::Script() = {{40, 40, 0, 0}, {70, 70, 0, 0}};
        driver_test::Runs().clear();
        ASSERT_EQ(f.program->BeginPhase1(), kStatusOk);
        BackEndTessControlPhase23* fork = nullptr;
        ASSERT_EQ(CreateTessControlPhase23(f.device.Optimizer(), 3, f.program, 2, &fork),
                  kStatusOk);
        ASSERT_TRUE(f.Stage().phase2List->SetCount(1));
        f.Stage().phase2List->entries[0] = fork;
        f.program->SetCompileMode(mode);
        Scripted driver(f.device.Context(), f.program, f.limits.data(), &f.key,
                        f.device.Platform());
        driver.referenceCount = 1;
        ASSERT_EQ(driver.Run() & 1u, 1u);
        const std::vector<driver_test::PipelineRun>& runs = driver_test::Runs();
        ASSERT_EQ(runs.size(), 2u);
        const uint32_t budget = f.limits[kLimitRegisterBudget];
        const uint32_t second = f.limits[kLimitSecondRegisterLimit];
        EXPECT_EQ(runs[0].programType, 3u);
        EXPECT_EQ(runs[0].width, 8u);
        EXPECT_EQ(runs[0].budget, mode == 0 ? budget : budget - 5);
        EXPECT_EQ(runs[0].secondLimit, second);
        EXPECT_EQ(runs[1].width, 4u);
        EXPECT_EQ(runs[1].budget, mode == 0 ? 2 * budget - 4 : 2 * budget - 14);
        EXPECT_EQ(runs[1].secondLimit, 2 * second);
        EXPECT_EQ(driver.allocatedRegisterCount, 40u);  // 70 units are 35 registers
        driver_test::Script().clear();
        driver_test::Runs().clear();
    }
}

TEST(TessControlDriver, FactoryWithoutAProgramFailsWithoutADriver) {
    TestDevice device(9);
    CompileDriver* out = reinterpret_cast<CompileDriver*>(&device);
    const CompilerStatus status = CreateTessControlCompileDriver(
        device.Context(), nullptr, device.Limits(), nullptr, &out, device.Platform());
    EXPECT_EQ(status & 1u, 0u);
    EXPECT_NE(status & kStatusOutOfMemory, 0u);
    EXPECT_EQ(out, nullptr);
}

}  // namespace

}  // namespace tess_control_driver_test
