// The tessellation-evaluation compile driver: the payload layout against a
// table, the pull decision, the entry sizes, the families it exists for and
// real compiles through the translator.
#include <gtest/gtest.h>

#include "compiler/backend/back_end_tess_eval_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/backend/tess_eval_compile_driver.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/il/il_operand.h"
#include "compiler/ir/register_layout_types.h"
#include "tests/compiler/backend/driver_device.h"
#include "tests/compiler/backend/scripted_pipeline.h"

namespace tess_eval_driver_test {

namespace {

using driver_test::Runs;
using driver_test::Script;
using driver_test::TestDevice;

using ScriptedTessEvalDriver = driver_test::WithEmptyTranslator<TessEvalCompileDriver>;

struct Fixture {
    explicit Fixture(uint32_t family = 9, int32_t clientMode = 0) : device(family, clientMode) {
        Script().clear();
        Runs().clear();
        device.InstallPasses(driver_test::ScriptedPassTable());
        CreateBackEndTessEvalProgram(device.Optimizer(), 3, &program);
    }
    ~Fixture() {
        ReleaseRegisterLayout(&layout);
        delete driver;
        ReleaseBackEndTessEvalProgram(&program);
        Script().clear();
        Runs().clear();
    }
    ScriptedTessEvalDriver* Make() {
        delete driver;
        driver = new ScriptedTessEvalDriver(device.Context(), device.Limits(), program, &key,
                                            device.Platform());
        driver->referenceCount = 1;
        return driver;
    }
    // Lays out the payload the way one compile attempt does.
    TessEvalRegisterLayout& LayOut() {
        ScriptedTessEvalDriver* d = Make();
        const ILRegisterFileSet* set = program->GetRegisterFileSet();
        const TessEvalStageProperties* stage = program->GetStageProperties();
        const uint64_t a = stage->patchValues->GetCount();
        const uint64_t b = set->inputTable->GetCount();
        d->inputsPulled = (a + a % 2) + (b + b % 2) * d->inputControlPoints > 128 ? 1 : 0;
        ReleaseRegisterLayout(&layout);
        EXPECT_EQ(
            CreateTessEvalRegisterLayout(1, DeclaredTableSize(set->temporaries),
                                         DeclaredTableSize(set->inputTable) * d->inputControlPoints,
                                         DeclaredTableSize(set->outputTable),
                                         DeclaredTableSize(set->indexedTempArrays),
                                         DeclaredTableSize(stage->patchValues), &layout),
            kStatusOk);
        auto* eval = static_cast<TessEvalRegisterLayout*>(layout);
        EXPECT_EQ(d->LayOutTessEvalPayload(eval), kStatusOk);
        return *eval;
    }

    TestDevice device;
    BackEndTessEvalProgram* program = nullptr;
    TessEvalDriverKey key{};
    ScriptedTessEvalDriver* driver = nullptr;
    RegisterLayout* layout = nullptr;
};

TEST(TessEvalPayload, LayoutOfPayloadAndFixedBlocks) {
    Fixture f;
    f.key.overrideMask = 0x07;  // three clip-plane items: two registers
    f.program->SetPatchVertexCount(3);
    f.program->DeclareRegisterType7(1);
    f.program->DeclarePatchInput(0, 5, 0xF);
    for (uint32_t r : {0u, 1u, 2u}) f.program->DeclarePatchValue(r, 5, 0xF);
    for (uint32_t r : {0u, 1u, 2u}) f.program->DeclareInput(r, 5, 0xF);
    f.program->DeclareTemporaries(2);
    f.program->DeclareOutput(0, 1, 0, 0xF);
    TessEvalRegisterLayout& l = f.LayOut();
    ScriptedTessEvalDriver* d = f.driver;
    // Header 0-1; items 2-3; constants (0,1) at 4; patch values (0,1) at 5
    // and (2,3) at 6; per-vertex pairs (0,1) and 2 for each of the three points
    // at 7-12.
    EXPECT_EQ(l.headerRegister, 0u);
    EXPECT_EQ(l.evalRegisters[1], 1u);
    EXPECT_EQ(d->GetPayloadStartRegister(), 2u);
    EXPECT_EQ(l.names.userPlaneConstants[0], 2u);
    EXPECT_EQ(l.names.userPlaneConstants[1], 3u);
    EXPECT_EQ(d->payloadItemMask, 2u);
    EXPECT_EQ(d->payloadItemCount, 2u);
    EXPECT_EQ(d->inputPairCount, 1u);
    EXPECT_EQ(l.names.vec4.constantRegisters[1], 4u);
    // One register per pair, by pair; the translator reads patch value k
    // from that of pair k / 2.
    EXPECT_EQ(l.patchTable[0], 5u);
    EXPECT_EQ(l.patchTable[1], 6u);
    ASSERT_NE(l.names.vec4.type13Registers, nullptr);
    ASSERT_GE(l.names.vec4.type13Count, 2u);
    EXPECT_EQ(l.names.vec4.type13Registers[0], 5u);
    EXPECT_EQ(l.names.vec4.type13Registers[1], 6u);
    // Likewise by pair and control point: the translator reads input r of
    // point v from entry v x 2 + r / 2 (two pairs a point).
    for (uint32_t entry = 0; entry < 6; ++entry)
        EXPECT_EQ(l.inputRegisterLocations[entry], 7u + entry) << entry;
    EXPECT_EQ(l.fixedRegisterCount, 13u);
    // Patch values (2 pairs) plus two pairs per control point.
    EXPECT_EQ(d->GetInputReadLength(), 2u + 2u * 3u);
    EXPECT_EQ(d->GetExtraOutputCount(), 1u);
    // After the payload: fixed 5, temporaries, outputs, the six fixed
    // registers, the slot arrays and the 88 registers of the common blocks.
    const uint32_t after = 13 + l.codeUnitBlockCount;
    EXPECT_EQ(l.evalRegisters[4], after);
    EXPECT_EQ(l.evalRegisters[5], kUnassignedRegister);  // neither pulled nor indexable
    EXPECT_EQ(l.temporaryLocations[0], after + 1);
    EXPECT_EQ(l.temporaryLocations[1], after + 2);
    EXPECT_EQ(l.outputRegisterLocations[0], after + 3);
    EXPECT_EQ(l.evalRegisters[7], after + 4);
    EXPECT_EQ(l.moreRegisters[0], after + 9);
    EXPECT_EQ(l.slotTables[0][0], after + 10);
    EXPECT_EQ(l.slotTables[7][0], after + 17);
    EXPECT_EQ(l.slotTables[0][33], after + 10 + 33 * 8);
    const uint32_t blocks = after + 10 + 34 * 8;
    EXPECT_EQ(l.table51[0], blocks);
    EXPECT_EQ(l.table32[0], blocks + 51);
    EXPECT_EQ(l.lastVec4Register, blocks + 87);
    // The staging columns past the 32-register block come last.
    EXPECT_EQ(l.stagingTail[0], blocks + 88);
    EXPECT_EQ(l.PayloadRegisterLimit(), blocks + 88 + 8 * (Vec4RegisterLayout::kStagingColumns - 4));
    // What the translator reads by name.
    EXPECT_EQ(l.names.tessEval.payload[0], 0u);
    EXPECT_EQ(l.names.tessEval.payload[1], 1u);
    // The tessellation coordinate is read from the copy of the dispatch
    // payload.
    EXPECT_EQ(l.names.tessEval.payloadCopy, after);
    EXPECT_EQ(l.names.vec4.type18Register, after);
    EXPECT_EQ(l.names.headerRegister, after + 4);
    EXPECT_EQ(l.names.outputSlots[0], after + 10);
    EXPECT_EQ(l.names.vec4.staging[1], blocks + 51 + 8);
    EXPECT_EQ(l.names.vec4.temporaryRegisters[1], after + 2);
    EXPECT_EQ(driver_test::Vec4AddressRegistersApart(l.names.vec4), "");
}

TEST(TessEvalPayload, WithoutPatchInputsThePatchValuesAreExtraOutputs) {
    Fixture f;
    f.program->SetPatchVertexCount(1);
    for (uint32_t r : {0u, 1u, 2u}) f.program->DeclarePatchValue(r, 5, 0xF);
    f.program->DeclareInput(0, 5, 0xF);
    TessEvalRegisterLayout& l = f.LayOut();
    EXPECT_EQ(f.driver->GetExtraOutputCount(), 1u + 2u);
    EXPECT_EQ(f.driver->GetInputReadLength(), 1u);
    EXPECT_EQ(l.patchTable[0], 0u);  // not placed (the table is zero-filled)
    EXPECT_EQ(l.inputRegisterLocations[0], 2u);
    EXPECT_EQ(f.driver->payloadItemMask, 0u);  // no clip-plane items
}

TEST(TessEvalPayload, PullDecisionAndIndexedBlocks) {
    // 4 patch values + 20 per-vertex inputs x 6 points = 124 registers are
    // pushed; 21 inputs (22 rounded) exceed 128.
    for (uint32_t inputs : {20u, 21u}) {
        Fixture f;
        f.program->SetPatchVertexCount(6);
        for (uint32_t r = 0; r < 4; ++r) f.program->DeclarePatchValue(r, 5, 0xF);
        for (uint32_t r = 0; r < inputs; ++r) f.program->DeclareInput(r, 5, 0xF);
        TessEvalRegisterLayout& l = f.LayOut();
        const bool pulled = inputs == 21;
        EXPECT_EQ(f.driver->inputsPulled, pulled ? 1 : 0) << inputs;
        // Pulled inputs take no payload registers but get the read header
        // and response.
        EXPECT_EQ(l.fixedRegisterCount, pulled ? 2u : 2u + 10u * 6u) << inputs;
        EXPECT_EQ(l.evalRegisters[6] != kUnassignedRegister, pulled) << inputs;
        EXPECT_EQ(l.names.tessEval.readHeader == kUnassignedRegister, !pulled) << inputs;
    }
    // An indexable patch-input table also gets the read registers; sparse
    // indexed per-vertex inputs and indexed outputs get their index maps.
    Fixture f;
    f.program->SetPatchVertexCount(1);
    f.program->DeclarePatchInput(0, 5, 0xF);
    f.program->DeclarePatchInput(1, 5, 0xF);
    f.program->MarkPatchInputsIndexed(0, 1);
    f.program->DeclareInput(0, 5, 0xF);
    f.program->DeclareInput(2, 5, 0xF);
    f.program->DeclareIndexedInputRange(0, 2);
    f.program->DeclareOutput(0, 1, 0, 0xF);
    f.program->DeclareIndexedOutputRange(0, 0);
    TessEvalRegisterLayout& l = f.LayOut();
    ASSERT_TRUE(f.program->GetStageProperties()->patchInputs->IsIndexable());
    EXPECT_EQ(f.driver->inputsPulled, 0);
    EXPECT_NE(l.names.tessEval.readHeader, kUnassignedRegister);
    EXPECT_NE(l.names.tessEval.readResponse, kUnassignedRegister);
    EXPECT_NE(l.names.inputIndexMapRegisters[1], kUnassignedRegister);
    EXPECT_NE(l.names.outputIndexMapRegisters[1], kUnassignedRegister);
}

TEST(TessEvalPayload, OutputEntrySizeAndControlPointOverride) {
    for (const bool marker : {false, true}) {
        Fixture f;
        for (uint32_t o = 0; o < 7; ++o) f.program->DeclareOutput(o, 5, o, 0xF);
        f.program->GetRegisterFileSet()->outputUsage20Or22 = marker ? 1 : 0;
        f.LayOut();
        EXPECT_EQ(f.driver->GetOutputEntrySize(), marker ? 6u : 5u);
    }
    // The key's count replaces the program's only in client mode 2.
    for (const int32_t mode : {0, 2}) {
        Fixture f(9, mode);
        f.program->SetPatchVertexCount(3);
        f.key.countAndFlag = 0x40 | 5;
        EXPECT_EQ(f.Make()->inputControlPoints, mode == 2 ? 5u : 3u);
    }
}

TEST(TessEvalDriver, RunsTheScriptedAttemptAndRecordsTheCount) {
    Fixture f;
    f.program->SetPatchVertexCount(1);
    f.program->DeclareOutput(0, 1, 0, 0xF);
    Script() = {{140, 140, 1, 0}};  // over budget, no retry asked
    ScriptedTessEvalDriver* d = f.Make();
    ASSERT_EQ(d->Run(), kStatusOk);
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_EQ(Runs()[0].programType, 4u);
    EXPECT_EQ(d->allocatedRegisterCount, 140u);
    EXPECT_EQ(d->GetScratchSize(), 0u);
    EXPECT_EQ(GetTessEvalKernelFlag(), 1u);
}

TEST(TessEvalDriver, FamiliesAndMissingProgram) {
    for (uint32_t family : {11u, 12u}) {
        Fixture f(family);
        CompileDriver* out = reinterpret_cast<CompileDriver*>(1);
        EXPECT_EQ(CreateTessEvalCompileDriver(f.device.Context(), f.device.Limits(), f.program,
                                              &f.key, &out, f.device.Platform()),
                  kStatusOutOfMemory);
        EXPECT_EQ(out, nullptr);
    }
    Fixture f(10);
    TessEvalCompileDriver driver(f.device.Context(), f.device.Limits(), nullptr, &f.key,
                                 f.device.Platform());
    EXPECT_EQ(driver.Run(), kStatusOutOfMemory);
    auto* layout = new TessEvalRegisterLayout(1, 0, 0, 0, 0, 0);
    layout->referenceCount = 1;
    ASSERT_EQ(layout->Init(), kStatusOk);
    EXPECT_EQ(driver.LayOutTessEvalPayload(layout), kStatusOutOfMemory);
    RegisterLayout* held = layout;
    ReleaseRegisterLayout(&held);
}

}  // namespace

namespace {

using driver_test::ILStep;

// Programs compiled through the real translator and pass pipeline.
TEST(TessEvalDriver, RealTranslatorEmitsNativeCode) {
    const struct {
        const char* name;
        std::vector<ILStep> steps;
    } cases[] = {
        {"temporary to output",
         {{1, {kILRegTemporary, 0, 0xF}, {{kILRegOutput, 0, kILIdentitySwizzle}}},
          {1, {kILRegOutput, 1, 0xF}, {{kILRegTemporary, 0, kILIdentitySwizzle}}}}},
    };
    for (uint32_t family : {9u, 10u})
        for (const auto& c : cases) {
            TestDevice device(family);
            BackEndTessEvalProgram* program = nullptr;
            ASSERT_EQ(CreateBackEndTessEvalProgram(device.Optimizer(), 3, &program), kStatusOk);
            program->SetPatchVertexCount(3);
            program->DeclareOutput(0, 1, 0, 0xF);
            program->DeclareOutput(1, 5, 0, 0xF);
            program->DeclareTemporary(0);
            driver_test::AppendSteps(program, c.steps);
            ASSERT_EQ(driver_test::RunOptimizer(program), kStatusOk) << c.name;
            TessEvalDriverKey key{};
            CompileDriver* driver = nullptr;
            ASSERT_EQ(CreateTessEvalDriver(device.Context(), device.Limits(), program, &key,
                                           &driver, device.Platform()),
                      kStatusOk)
                << c.name << " " << family;
            ASSERT_NE(driver, nullptr);
            EXPECT_GT(driver->GetCodeBuffer()->TotalLength(), 0u) << c.name << " " << family;
            EXPECT_EQ(driver->GetCodeBuffer()->TotalLength() % 8, 0u);
            EXPECT_EQ(driver->GetOutputEntrySize(), 2u);
            ReleaseTessEvalCompileDriver(&driver);
            ReleaseBackEndTessEvalProgram(&program);
        }
}

}  // namespace

}  // namespace tess_eval_driver_test
