// Register allocation: the matrix interference graph's bytes and build time
// at 1k, 8k and 64k registers beside a memset of the same bytes, and both
// allocators on generated straight-line programs of about 1k, 10k and 50k
// instructions at high pressure (budget 16), with their spill slot counts,
// beside a plain walk over every instruction.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "compiler/ir/register_layout.h"
#include "compiler/regalloc/colouring_register_allocator.h"
#include "compiler/regalloc/interval_register_allocator.h"
#include "compiler/regalloc/matrix_interference_graph.h"
#include "tests/compiler/regalloc/allocation_programs.h"

namespace {

using regalloc_test::GeneratedProgram;
using Kit = ir_kit::ProgramKit;

void BM_MatrixGraphBuild(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    std::mt19937 rng(1);
    std::vector<std::pair<uint32_t, uint32_t>> edges(size_t{n} * 8);
    for (auto& e : edges) e = {rng() % n, rng() % n};
    uint64_t bytes = 0;
    for (auto _ : state) {
        MatrixInterferenceGraph* g = nullptr;
        CreateMatrixInterferenceGraph(n, &g, MakeCompilerPlatformRecord(12));
        for (const auto& e : edges) g->AddInterference(e.first, e.second);
        bytes = g->MatrixBytes();
        benchmark::DoNotOptimize(g->edgeCount);
        ReleaseMatrixInterferenceGraph(&g);
    }
    state.counters["matrix_bytes"] = static_cast<double>(bytes);
    state.counters["bytes_per_register_squared"] = static_cast<double>(bytes) / (double(n) * n);
}
BENCHMARK(BM_MatrixGraphBuild)->Arg(1024)->Arg(8192)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_MemsetMatrixBytes(benchmark::State& state) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    const uint64_t words = n * ((n + 63) / 64 + (n + 4095) / 4096 + 1);
    for (auto _ : state) {
        void* block = calloc(words, 8);
        memset(block, 1, words * 8);
        benchmark::DoNotOptimize(block);
        free(block);
    }
}
BENCHMARK(BM_MemsetMatrixBytes)->Arg(1024)->Arg(8192)->Arg(65536)->Unit(benchmark::kMillisecond);

template <typename Allocator, typename Create, typename Release>
void RunAllocation(benchmark::State& state, Create create, Release release) {
    const uint32_t length = static_cast<uint32_t>(state.range(0));
    uint32_t spillSlots = 0, instructions = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Kit kit(2);
        GeneratedProgram p(&kit, 9, 24, length, false, 2);
        kit.Finish();
        kit.layout->VirtualRegisterCount() = p.registerEnd - 2;
        kit.layout->RunningRegisterCount() = 0;
        instructions = kit.Graph()->Block(0)->InstructionCount();
        RegisterLimits limits;
        Allocator* a = nullptr;
        create(&limits, kit.program, nullptr, &a, kit.platform);
        regalloc_test::RunOutputs outputs;
        const AllocationRunArguments args = outputs.Arguments(kit.program, 16, 16, 1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(a->Run(args));
        state.PauseTiming();
        spillSlots = kit.layout->spillSlotCount;
        release(&a);
        state.ResumeTiming();
    }
    state.counters["instructions"] = instructions;
    state.counters["spill_slots"] = spillSlots;
}

void BM_AllocatorA(benchmark::State& state) {
    RunAllocation<ColouringRegisterAllocator>(state, CreateColouringRegisterAllocator,
                                              ReleaseColouringRegisterAllocator);
}
BENCHMARK(BM_AllocatorA)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AllocatorB(benchmark::State& state) {
    RunAllocation<IntervalRegisterAllocator>(state, CreateIntervalRegisterAllocator,
                                             ReleaseIntervalRegisterAllocator);
}
BENCHMARK(BM_AllocatorB)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_InstructionWalk(benchmark::State& state) {
    Kit kit(2);
    GeneratedProgram p(&kit, 9, 24, static_cast<uint32_t>(state.range(0)), false, 2);
    IRBlock* b = kit.Graph()->Block(0);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (IRPosition n = b->Begin(); n != b->End(); n = n->next) sum += n->instruction->opcode;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_InstructionWalk)->Arg(1000)->Arg(10000)->Arg(50000);

}  // namespace

BENCHMARK_MAIN();
