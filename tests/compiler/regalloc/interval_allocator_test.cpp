// Allocator B on straight-line programs: intervals, the checker on every
// allocation, equal outputs before and after, spilling through eviction.
#include <gtest/gtest.h>

#include "compiler/ir/register_layout.h"
#include "compiler/passes/dataflow/interference_graph.h"
#include "compiler/regalloc/interval_register_allocator.h"
#include "compiler/regalloc/register_file_state.h"
#include "tests/compiler/regalloc/allocation_checker.h"

namespace regalloc_test {
namespace {

struct Result {
    CompilerStatus status = 0;
    uint32_t registerCount = 0;
    uint8_t overBudget = 0;
};

Result RunAllocatorB(Kit& kit, uint32_t virtualEnd, uint32_t budget, uint8_t spill) {
    kit.layout->VirtualRegisterCount() = virtualEnd - kit.layout->fixedRegisterCount;
    kit.layout->RunningRegisterCount() = 0;
    RegisterLimits limits;
    IntervalRegisterAllocator* a = nullptr;
    EXPECT_EQ(CreateIntervalRegisterAllocator(&limits, kit.program, nullptr, &a, kit.platform),
              kStatusOk);
    Result r;
    uint32_t flags = 0, pressure = 0;
    AllocationRunArguments args;
    args.spillPermission = spill;
    args.registerBudget = budget;
    args.granule = budget;  // the pipeline passes its register limit here
    args.flagRegisterCount = 2;
    args.useDefTable = kit.program->useDefTable;
    args.registerCount = &r.registerCount;
    args.flagRegisterCountOut = &flags;
    args.registerPressure = &pressure;
    args.overBudget = &r.overBudget;
    r.status = a->Run(args);
    ReleaseIntervalRegisterAllocator(&a);
    return r;
}

uint32_t MaxRegister(IRProgram* program) {
    uint32_t top = 0;
    IRBlock* b = program->Function(0)->graph->Block(0);
    for (IRPosition n = b->Begin(); n != b->End(); n = n->next) {
        IRInstruction* i = n->instruction;
        for (uint32_t d = 0; d < i->destinationCount; ++d)
            if (i->Destination(d).registerCount != 0)
                top = std::max(top, i->Destination(d).value + i->Destination(d).registerCount);
        for (uint32_t s = 0; s < i->sourceCount; ++s)
            if (i->Source(s).registerCount != 0 && !i->Source(s).IsImmediate())
                top = std::max(top, i->Source(s).value + i->Source(s).registerCount);
    }
    return top;
}

TEST(IntervalAllocator, IntervalsAndStrictOverlap) {
    IntervalInterferenceGraph* g = nullptr;
    ASSERT_EQ(CreateIntervalInterferenceGraph(4, &g, MakeCompilerPlatformRecord(12)), kStatusOk);
    g->starts[0] = 2, g->ends[0] = 5;
    g->starts[1] = 5, g->ends[1] = 7;
    EXPECT_TRUE(InterferesStrictly(g, 2, 2));
    EXPECT_FALSE(InterferesStrictly(g, 0, 1));
    EXPECT_TRUE(g->Interferes(0, 1));
    InterferenceGraph* base = g;
    ReleaseInterferenceGraph(&base);
}

TEST(IntervalAllocator, GeneratedProgramsKeepOutputsWithoutSpilling) {
    for (uint32_t seed = 0; seed < 40; ++seed) {
        Kit kit(2);
        GeneratedProgram p(&kit, 300 + seed, 3 + seed % 6, 10 + seed % 20, false, 2);
        kit.Finish();
        RemoveDeadCode(kit.program, p.registerEnd);
        const auto expected = ir_kit::OutputsForSeeds(kit.program, 2);
        const auto before = RecordOperands(kit.program);
        const LivenessModel liveness(kit.program);
        const Result r = RunAllocatorB(kit, p.registerEnd, 32, 0);
        ASSERT_EQ(r.status, kStatusOk) << seed;
        ASSERT_EQ(r.overBudget, 0) << seed;
        ASSERT_TRUE(CheckAllocation(before, liveness, 32)) << "seed " << seed;
        ASSERT_EQ(ir_kit::OutputsForSeeds(kit.program, 2), expected) << "seed " << seed;
    }
}

TEST(IntervalAllocator, EvictionSpillsAndKeepsOutputs) {
    for (uint32_t seed = 0; seed < 30; ++seed) {
        Kit kit(2);
        GeneratedProgram p(&kit, 500 + seed, 10 + seed % 6, 20 + seed % 10, false, 2);
        kit.Finish();
        RemoveDeadCode(kit.program, p.registerEnd);
        const auto expected = ir_kit::OutputsForSeeds(kit.program, 2);
        const Result r = RunAllocatorB(kit, p.registerEnd, 8, 1);
        ASSERT_EQ(r.status, kStatusOk) << seed;
        ASSERT_LE(MaxRegister(kit.program), 8u) << seed;
        ASSERT_GT(kit.layout->spillSlotCount, 0u) << seed;
        ASSERT_EQ(ir_kit::OutputsForSeeds(kit.program, 2), expected) << "seed " << seed;
    }
}

TEST(IntervalAllocator, WithoutSpillPermissionTheBudgetIsReported) {
    Kit kit(2);
    GeneratedProgram p(&kit, 77, 14, 10, false, 2);
    kit.Finish();
    RemoveDeadCode(kit.program, p.registerEnd);
    const auto expected = ir_kit::OutputsForSeeds(kit.program, 2);
    const Result r = RunAllocatorB(kit, p.registerEnd, 8, 0);
    EXPECT_EQ(r.status, kStatusOk);
    EXPECT_EQ(r.overBudget, 1);
    EXPECT_EQ(ir_kit::OutputsForSeeds(kit.program, 2), expected);
}

}  // namespace
}  // namespace regalloc_test
