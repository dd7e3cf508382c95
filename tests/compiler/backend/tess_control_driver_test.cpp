// The tessellation-control compile driver: control-point counts, instance
// count, pull model, payload start register and input read length.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/backend/back_end_tess_control_program.h"
#include "compiler/backend/tess_control_compile_driver.h"
#include "tests/compiler/backend/driver_device.h"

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
