// Compile time of the vertex, tessellation-evaluation and geometry compile
// drivers (core families 9 and 10) and of the fragment and compute compile
// drivers (families 9 to 12), IL in and native code out,
// for straight-line programs of 16 to 4,096 instructions, beside the
// optimiser's run over the same program (the step every compile entry takes
// first). The counter per_il is the time per IL instruction (flat when the
// compile is linear in the program); native is the native instruction
// count. A compile whose native size does not grow with its program fails:
// its code was swept away as dead and its time says nothing. The compiles
// run the device's passes and register allocation.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <tuple>

#include "bench/compile_bench_programs.h"
#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_geometry_program.h"
#include "compiler/backend/back_end_program.h"
#include "compiler/backend/back_end_tess_eval_program.h"
#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/compile_driver.h"
#include "compiler/backend/stage_compile_drivers.h"

namespace {

using compile_bench::Device;
using compile_bench::MakeProgram;
using compile_bench::Stage;

// kFragmentDispatchAny: its header's view of the layout rows clashes with the
// optimiser's, so the bench names the value itself.
constexpr uint32_t kAnyDispatchWidth = 0;

// The native size of each compile by stage, family and program size.
std::map<std::tuple<Stage, uint32_t, int>, uint64_t>& NativeSizes() {
    static std::map<std::tuple<Stage, uint32_t, int>, uint64_t> sizes;
    return sizes;
}

// Whether the native size keeps order with the sizes of the same stage and
// family compiled before: larger programs, more native code.
bool GrowsWithTheProgram(Stage stage, uint32_t family, int n, uint64_t native) {
    for (const auto& [k, size] : NativeSizes()) {
        if (std::get<0>(k) != stage || std::get<1>(k) != family) continue;
        const int m = std::get<2>(k);
        if ((m < n && size >= native) || (m > n && size <= native)) return false;
    }
    NativeSizes()[{stage, family, n}] = native;
    return true;
}

void Run(benchmark::State& state, uint32_t family, Stage stage, bool compile) {
    Device device(family);
    const int n = static_cast<int>(state.range(0));
    const uint32_t* limits = device.Limits();
    VertexDriverKey key{};
    FragmentTranslationKey fragmentKey{};
    TessEvalDriverKey evalKey{};
    GeometryDriverKey geometryKey{};
    uint64_t native = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BackEndProgram* p = MakeProgram(device.optimizer, n, stage);
        state.ResumeTiming();
        device.Optimize(p);
        if (compile) {
            CompileDriver* driver = nullptr;
            const uint8_t computeKey[1] = {};
            if (stage == Stage::kVertex)
                CreateVertexCompileDriver9(device.Context(), p, limits, &key, &driver,
                                           device.Platform());
            else if (stage == Stage::kTessEval)
                CreateTessEvalCompileDriver(device.Context(), limits, p, &evalKey, &driver,
                                            device.Platform());
            else if (stage == Stage::kGeometry)
                CreateGeometryCompileDriver(device.Context(), limits, nullptr,
                                            static_cast<BackEndGeometryProgram*>(p), nullptr,
                                            nullptr, device.Platform(), &geometryKey, &driver);
            else if (stage == Stage::kFragment)
                CreateFragmentCompileDriver(
                    device.Context(), limits, static_cast<BackEndFragmentProgram*>(p), 0,
                    kAnyDispatchWidth, &fragmentKey, device.Platform(), &driver);
            else
                CreateComputeCompileDriver(device.Context(), limits,
                                           static_cast<BackEndComputeProgram*>(p), computeKey,
                                           &driver, device.Platform());
            if (driver == nullptr) {
                state.SkipWithError("the compile failed");
                BackEndProgram::Release(&p);
                return;
            }
            native = driver->GetCodeBuffer()->TotalLength() / 16;
            ReleaseCompileDriver(&driver);
        }
        state.PauseTiming();
        BackEndProgram::Release(&p);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["per_il"] = benchmark::Counter(
        n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["native"] = static_cast<double>(native);
    if (compile && !GrowsWithTheProgram(stage, family, n, native))
        state.SkipWithError("the native size does not grow with the program");
}

void BM_OptimizerRunBaseline9(benchmark::State& s) {
    Run(s, 9, Stage::kVertex, false);
}
void BM_VertexCompile9(benchmark::State& s) {
    Run(s, 9, Stage::kVertex, true);
}
void BM_OptimizerRunBaseline10(benchmark::State& s) {
    Run(s, 10, Stage::kVertex, false);
}
void BM_VertexCompile10(benchmark::State& s) {
    Run(s, 10, Stage::kVertex, true);
}
void BM_FragmentCompile(benchmark::State& s) {
    Run(s, static_cast<uint32_t>(s.range(1)), Stage::kFragment, true);
}
void BM_ComputeOptimizerRunBaseline(benchmark::State& s) {
    Run(s, static_cast<uint32_t>(s.range(1)), Stage::kCompute, false);
}
void BM_TessEvalCompile(benchmark::State& s) {
    Run(s, static_cast<uint32_t>(s.range(1)), Stage::kTessEval, true);
}
void BM_GeometryCompile(benchmark::State& s) {
    Run(s, static_cast<uint32_t>(s.range(1)), Stage::kGeometry, true);
}
void BM_ComputeCompile(benchmark::State& s) {
    Run(s, static_cast<uint32_t>(s.range(1)), Stage::kCompute, true);
}

}  // namespace

#define SIZES 16, 256, 512, 1024, 2048, 4096
BENCHMARK(BM_OptimizerRunBaseline9)->ArgsProduct({{SIZES}});
BENCHMARK(BM_VertexCompile9)->ArgsProduct({{SIZES}});
BENCHMARK(BM_OptimizerRunBaseline10)->ArgsProduct({{SIZES}});
BENCHMARK(BM_VertexCompile10)->ArgsProduct({{SIZES}});
BENCHMARK(BM_FragmentCompile)->ArgsProduct({{SIZES}, {9, 10, 11, 12}});
BENCHMARK(BM_ComputeOptimizerRunBaseline)->ArgsProduct({{SIZES}, {9, 10, 11, 12}});
BENCHMARK(BM_ComputeCompile)->ArgsProduct({{SIZES}, {9, 10, 11, 12}});

BENCHMARK(BM_TessEvalCompile)->ArgsProduct({{SIZES}, {9, 10}});
BENCHMARK(BM_GeometryCompile)->ArgsProduct({{SIZES}, {9, 10}});

BENCHMARK_MAIN();
