// Generated programs through pelo7-glsl-fuzz's checks (compiled for every
// family and run on the IL and EU interpreters) per second, beside their
// compile alone (front end and code generator) and their generation alone.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "sim/glsl/glsl_fuzz_oracle.h"
#include "tests/fuzz/glsl_generator.h"

namespace {

using glsl_fuzz::FuzzStage;

// The seeds cycle through the same 32 programs in every row (seeds 1 to
// 32, which compile without a crash).
constexpr uint64_t kSeeds = 32;

FuzzStage StageOf(const benchmark::State& state) {
    return state.range(0) == 0   ? FuzzStage::kCompute
           : state.range(0) == 1 ? FuzzStage::kFragment
                                 : FuzzStage::kVertex;
}

void BM_Generate(benchmark::State& state) {
    uint64_t seed = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(glsl_fuzz::Generate(1 + seed++ % kSeeds, StageOf(state)));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CompileOnly(benchmark::State& state) {
    uint64_t seed = 0;
    for (auto _ : state) {
        const glsl_fuzz::GeneratedProgram p =
            glsl_fuzz::Generate(1 + seed++ % kSeeds, StageOf(state));
        benchmark::DoNotOptimize(glsl_fuzz::CompileProgramOnly(p));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CompileAndRun(benchmark::State& state) {
    uint64_t seed = 0, kernels = 0;
    for (auto _ : state) {
        const glsl_fuzz::GeneratedProgram p =
            glsl_fuzz::Generate(1 + seed++ % kSeeds, StageOf(state));
        glsl_fuzz::CheckStats stats;
        benchmark::DoNotOptimize(glsl_fuzz::CheckProgram(p, {9, 10, 11, 12}, &stats));
        kernels += stats.kernels;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["kernels_per_program"] =
        static_cast<double>(kernels) / static_cast<double>(state.iterations());
}

// Argument 0: compute programs, 1: fragment programs, 2: vertex programs.
BENCHMARK(BM_Generate)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompileOnly)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileAndRun)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
