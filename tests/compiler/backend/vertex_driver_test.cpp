// The vertex compile driver: the payload layout of AssignRegisters against a
// table, the entry sizes, the attempts and the families it exists for.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/vertex_compile_driver.h"
#include "compiler/ilopt/backend_context.h"
#include "compiler/ir/register_layout_types.h"
#include "tests/compiler/backend/driver_device.h"
#include "tests/compiler/backend/real_compiles.h"
#include "tests/compiler/backend/scripted_pipeline.h"

namespace vertex_driver_test {

namespace {

using driver_test::Runs;
using driver_test::Script;
using driver_test::TestDevice;

using ScriptedVertexDriver = driver_test::WithEmptyTranslator<VertexCompileDriver9>;

struct Fixture {
    explicit Fixture(uint32_t family = 9) : device(family), program(device.NewVertex()) {
        Script().clear();
        Runs().clear();
        device.InstallPasses(driver_test::ScriptedPassTable());
        key = {};
    }
    ~Fixture() {
        delete driver;
        Script().clear();
        Runs().clear();
    }
    ScriptedVertexDriver* Make() {
        delete driver;
        driver = new ScriptedVertexDriver(device.Context(), device.Limits(), program, &key,
                                          device.Platform());
        driver->referenceCount = 1;
        return driver;
    }
    RegisterLayout* Layout() {
        const ILRegisterFileSet* set = program->GetRegisterFileSet();
        auto size = [](const ILIndexRange* t) {
            return t != nullptr && t->GetCount() != 0 ? t->highest + 1 : 0u;
        };
        RegisterLayout* layout = nullptr;
        CreateVertexRegisterLayout(1, size(set->temporaries), size(set->inputTable),
                                   size(set->outputTable), size(set->indexedTempArrays), &layout);
        return layout;
    }

    TestDevice device;
    BackEndVertexProgram* program;
    VertexDriverKey key;
    ScriptedVertexDriver* driver = nullptr;
};

VertexRegisterLayout& AsVertex(RegisterLayout* layout) {
    return *static_cast<VertexRegisterLayout*>(layout);
}

TEST(VertexPayload, AssignRegistersLayout) {
    Fixture f;
    f.device.SetCapability(34, 6);
    f.key.flags = 1;           // one special input register
    f.key.overrideMask = 0x7;  // three mask bits: two registers
    f.program->DeclareRegisterType7(1);
    f.program->DeclareRegisterType7(2);
    f.program->DeclareInput(0, 0, 0xF);
    f.program->DeclareInput(2, 0, 0xF);
    f.program->DeclareInput(5, 0, 0xF);
    f.program->DeclareTemporaries(2);
    f.program->DeclareOutput(0, 0, 0, 0xF);
    f.program->DeclareOutput(1, 5, 0, 0xF);
    ScriptedVertexDriver* d = f.Make();
    RegisterLayout* layout = f.Layout();
    ASSERT_EQ(d->AssignRegisters(layout), kStatusOk);
    const VertexPayloadPlacement& p = AsVertex(layout).placement;
    EXPECT_EQ(driver_test::Vec4AddressRegistersApart(layout->names.vec4), "");
    // Register: header 0; special input 1; mask 2-3; constant pairs (0,1)
    // and (2,3) at 4 and 5; inputs 6, 7, 8; one padding register (odd count).
    EXPECT_EQ(layout->headerRegister, 0u);
    EXPECT_EQ(d->GetDispatchStartRegister(), 1u);
    EXPECT_EQ(p.specialInputs[0], 1u);
    EXPECT_EQ(p.specialInputs[2], 2u);
    EXPECT_EQ(p.specialInputs[3], 3u);
    EXPECT_EQ(d->payloadItemMask, 3u);
    EXPECT_EQ(d->payloadItemCount, 3u);
    EXPECT_EQ(p.constantMap[0], 4u);
    EXPECT_EQ(p.constantMap[1], 4u);
    EXPECT_EQ(p.constantMap[2], 5u);
    EXPECT_EQ(p.constantMap[3], 5u);
    EXPECT_EQ(d->inputPairCount, 2u);
    EXPECT_EQ(layout->inputRegisterLocations[0], 6u);
    EXPECT_EQ(layout->inputRegisterLocations[2], 7u);
    EXPECT_EQ(layout->inputRegisterLocations[5], 8u);
    EXPECT_EQ(layout->GetFirstInputRegister(), 6u);
    EXPECT_EQ(layout->fixedRegisterCount, 10u);
    ASSERT_NE(layout->payloadInputRecords, nullptr);
    const auto* pair = static_cast<PayloadInputRecord*>(layout->payloadInputRecords->records[0]);
    EXPECT_EQ(pair->firstInput, -1);  // constant 0 is not declared
    EXPECT_EQ(pair->secondInput, 1);
    ASSERT_NE(layout->firstRecords, nullptr);
    EXPECT_EQ(layout->firstRecords->count, 3u);
    // The shader-input markers name the same registers: one operand per
    // input (every declared component) and per constant pair.
    const TranslatorRegisterNames& names = layout->names;
    ASSERT_EQ(names.inputRegisterCount, 3u);
    ASSERT_EQ(layout->inputSlots.size(), 3u);
    const int32_t inputOf[3] = {0, 2, 5};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(names.inputRegisterList[i], 6u + i);
        EXPECT_EQ(layout->inputSlots[i].registers[0], inputOf[i]);
        EXPECT_EQ(layout->inputSlots[i].registers[1], -1);
        EXPECT_EQ(layout->inputSlots[i].components[0], 4u);
    }
    ASSERT_EQ(names.constantRegisterCount, 2u);
    ASSERT_EQ(layout->constantSlots.size(), 2u);
    EXPECT_EQ(names.constantRegisterList[0], 4u);
    EXPECT_EQ(names.constantRegisterList[1], 5u);
    EXPECT_EQ(layout->constantSlots[0].slots[0], -1);
    EXPECT_EQ(layout->constantSlots[0].slots[1], 1);
    EXPECT_EQ(layout->constantSlots[1].slots[0], 2);
    EXPECT_EQ(layout->constantSlots[1].slots[1], -1);
    // After the payload: the code-unit block, temporaries, outputs, fixed blocks.
    const uint32_t after = 10 + layout->codeUnitBlockCount;
    EXPECT_EQ(AsVertex(layout).temporaryLocations[0], after);
    EXPECT_EQ(AsVertex(layout).temporaryLocations[1], after + 1);
    EXPECT_EQ(layout->outputRegisterLocations[0], after + 2);
    EXPECT_EQ(layout->outputRegisterLocations[1], after + 3);
    EXPECT_EQ(p.fixedSlots[0], after + 4);
    EXPECT_EQ(p.fixedSlots[6], after + 10);
    EXPECT_EQ(p.attributeRows[0], after + 11);
    EXPECT_EQ(p.attributeRows[33], after + 11 + 33 * 8);
    const uint32_t rows = after + 11 + 34 * 8;
    EXPECT_EQ(p.rowsOf8[0], rows);
    EXPECT_EQ(p.singles[0], rows + 32);
    EXPECT_EQ(p.pairRowsOf8[1], rows + 35 + 8);
    EXPECT_EQ(p.block32, rows + 51);
    EXPECT_EQ(p.lastSingles[1], rows + 84);
    // The staging columns past the 32-register block come last.
    EXPECT_EQ(AsVertex(layout).stagingTail[0], rows + 85);
    EXPECT_EQ(layout->registersAfterPayload + layout->fixedRegisterCount, rows + 85 + 8 * (Vec4RegisterLayout::kStagingColumns - 4));
    ReleaseRegisterLayout(&layout);
}

TEST(VertexPayload, EntrySizes) {
    const struct {
        uint32_t inputs, outputs;
        bool marker;
        uint32_t readLength, entrySize;
    } cases[] = {
        {0, 0, false, 1, 1},  // no inputs: two registers, read length 1
        {3, 1, false, 2, 2},  // odd inputs pad to even; entry never below the read length
        {4, 6, false, 2, 4},
        {4, 6, true, 2, 5},
    };
    for (const auto& c : cases) {
        Fixture f;
        for (uint32_t i = 0; i < c.inputs; ++i) f.program->DeclareInput(i, 0, 0xF);
        for (uint32_t o = 0; o < c.outputs; ++o) f.program->DeclareOutput(o, 5, o, 0xF);
        f.program->GetRegisterFileSet()->outputUsage20Or22 = c.marker ? 1 : 0;
        ScriptedVertexDriver* d = f.Make();
        RegisterLayout* layout = f.Layout();
        ASSERT_EQ(d->AssignRegisters(layout), kStatusOk);
        EXPECT_EQ(d->GetInputReadLength(), c.readLength) << c.inputs;
        EXPECT_EQ(d->GetOutputEntrySize(), c.entrySize) << c.outputs;
        if (c.inputs == 0) {
            EXPECT_EQ(layout->fixedRegisterCount, 1u + 2u);
        }
        ReleaseRegisterLayout(&layout);
    }
}

TEST(VertexDriver, CompilesAndKeepsAnOverBudgetAttempt) {
    Fixture f;
    f.program->DeclareInput(0, 0, 0xF);
    f.program->DeclareOutput(0, 5, 0, 0xF);
    Script() = {{140, 140, 1, 0}};  // over budget, no retry asked
    ScriptedVertexDriver* d = f.Make();
    ASSERT_EQ(d->Run(), kStatusOk);
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_EQ(Runs()[0].programType, 0u);
    EXPECT_EQ(d->allocatedRegisterCount, 140u);
    EXPECT_EQ(d->GetScratchSize(), 0u);
}

TEST(VertexDriver, FamiliesAndMissingProgram) {
    // Families 9 to 12 have vertex drivers; the next family has no
    // instruction writers, so neither it nor a family outside the range
    // gets one.
    for (uint32_t family : {8u, 13u, kNextCoreFamily}) {
        TestDevice device(12);
        BackEndPlatformRecord platform = device.Platform();
        platform.coreFamily = family;
        VertexDriverKey key{};
        CompileDriver* out = nullptr;
        EXPECT_EQ(CreateVertexCompileDriver9(device.Context(), device.NewVertex(), device.Limits(),
                                             &key, &out, platform),
                  kStatusOutOfMemory)
            << family;
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(CreateVertexCompileDriver(device.Context(), device.NewVertex(), device.Limits(),
                                            &key, &out, platform),
                  kStatusOutOfMemory)
            << family;
        EXPECT_EQ(out, nullptr);
    }
    TestDevice device(10);
    VertexDriverKey key{};
    VertexCompileDriver9 driver(device.Context(), device.Limits(), nullptr, &key,
                                device.Platform());
    EXPECT_EQ(driver.Run(), kStatusFailed);
}

}  // namespace

namespace {

TEST(VertexDriver, RealTranslatorEmitsNativeCode) {
    for (uint32_t family : {9u, 10u}) {
        TestDevice device(family);
        uint32_t status = 0;
        CompileDriver* driver = driver_test::CompileVertexMove(device, &status);
        ASSERT_EQ(status, kStatusOk) << family;
        ASSERT_NE(driver, nullptr);
        EXPECT_GT(driver->GetCodeBuffer()->TotalLength(), 0u);
        // Whole instructions: 16 bytes, or 8 once compacted.
        EXPECT_EQ(driver->GetCodeBuffer()->TotalLength() % 8, 0u);
        EXPECT_EQ(driver->GetInputReadLength(), 1u);
        ReleaseVertexCompileDriver(&driver);
    }
}

}  // namespace

}  // namespace vertex_driver_test
