// The whole pass pipeline with the built pass table, allocation included:
// generated programs compute the same stored values after the pipeline, and
// every register operand is a hardware register within the budget.
#include <gtest/gtest.h>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/compile_options.h"
#include "compiler/passes/built_pass_table.h"
#include "tests/compiler/regalloc/allocation_checker.h"

namespace regalloc_test {
namespace {

// The highest register (plus one) that any regular operand names.
uint32_t RegisterEnd(IRProgram* program) {
    uint32_t end = 0;
    for (const OperandRecord& r : RecordOperands(program)) end = std::max(end, r.value + 1);
    return end;
}

constexpr uint32_t kUnwritten = 0xFFFFFFFFu;

struct PipelineRun {
    CompilerStatus status = 0;
    uint8_t recompile = 0;
    // What the allocator reports through the pipeline's out words.
    uint32_t registerCount = kUnwritten;
    uint32_t flagRegisterCount = kUnwritten;
    uint32_t pressure = kUnwritten;
};

PipelineRun RunPipeline(Kit& kit, uint32_t registerEnd, uint32_t budget, uint32_t granule,
                        bool regions) {
    BackEndProgram* program = new BackEndProgram(nullptr, 2, kProgramFragment);
    program->referenceCount = 1;
    for (uint32_t flag : {kEnableInstructionCombining, kEnableOperandFolding,
                          kEnableDefinitionSinking, kEnableCopyPropagation})
        program->GetCompileOptions()[flag] = 1;
    program->GetCompileOptions()[kEnableRegionAnalysis] = regions;
    kit.layout->registersAfterPayload = registerEnd - kit.layout->fixedRegisterCount;
    kit.program->program = program;
    kit.program->passes = &BuiltPassTable();
    EXPECT_EQ(kit.Graph()->Init(), kStatusOk);
    PipelineRun run;
    uint8_t retry[4] = {};
    run.status = kit.program->RunPassPipeline(
        nullptr, 1, 0, nullptr, budget, granule, 2, &run.recompile, retry, &run.registerCount,
        &run.flagRegisterCount, &run.pressure, kProgramFragment, 40);
    kit.program->program = nullptr;
    BackEndProgram::Release(&program);
    return run;
}

TEST(PipelineAllocation, GeneratedProgramsKeepTheirValuesAndFitTheBudget) {
    // Straight-line programs with region analysis go to allocator B, the
    // others to allocator A. The second limit is the allocators' granule,
    // which is allocator B's register limit: the spilling case gives it
    // eight, as two are payload and a scratch write needs its message
    // block beside the value it stores.
    struct Case {
        uint32_t width, length;
        bool diamond, regions;
        uint32_t budget, granule;
    };
    uint32_t seed = 1;
    for (const Case c : {Case{4, 12, false, true, 128, 4}, Case{4, 12, true, false, 128, 4},
                         Case{40, 30, false, true, 128, 8}, Case{40, 30, true, false, 128, 4},
                         Case{12, 20, false, false, 32, 4}, Case{40, 30, false, true, 64, 64},
                         Case{40, 30, true, false, 64, 64}}) {
        const bool intervals = c.regions && !c.diamond;
        for (uint32_t round = 0; round < 4; ++round, ++seed) {
            Kit kit(2);
            // Translated programs reach the pipeline without use-def
            // records: the single assignment makes them.
            kit.program->useDefTable->SetEnabled(false);
            GeneratedProgram generated(&kit, seed, c.width, c.length, c.diamond, 2, true);
            kit.Finish();
            const auto expected = ir_kit::OutputsForSeeds(kit.program, 2);
            const PipelineRun run =
                RunPipeline(kit, generated.registerEnd, c.budget, c.granule, c.regions);
            ASSERT_EQ(run.status, kStatusOk) << seed;
            EXPECT_EQ(ir_kit::OutputsForSeeds(kit.program, 2), expected) << seed;
            const uint32_t end = RegisterEnd(kit.program);
            EXPECT_LE(end, c.budget) << seed;

            // The allocator's figures reach the pipeline's caller: a register
            // count in granules that covers every register used, the flag
            // register count it was given, and allocator A's pressure.
            EXPECT_GE(run.registerCount, end) << seed;
            EXPECT_LE(run.registerCount, c.budget) << seed;
            EXPECT_EQ(run.registerCount % c.granule, 0u) << seed;
            EXPECT_EQ(run.flagRegisterCount, 2u) << seed;
            if (intervals) {
                EXPECT_EQ(run.pressure, kUnwritten) << seed;
            } else {
                EXPECT_GE(run.pressure, kit.layout->fixedRegisterCount) << seed;
                EXPECT_LE(run.pressure, run.registerCount) << seed;
            }
            // A granule of the whole budget gives allocator B the budget.
            if (intervals && c.granule == c.budget) {
                EXPECT_EQ(run.registerCount, c.budget) << seed;
                EXPECT_EQ(run.recompile, 0) << seed;
            }
        }
    }
}

}  // namespace
}  // namespace regalloc_test
