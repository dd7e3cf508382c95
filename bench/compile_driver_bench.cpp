// Compile time of the vertex, tessellation-evaluation and geometry compile
// drivers (core families 9 and 10) and of the fragment and compute compile
// drivers (families 9 to 12), IL in and native code out,
// for a small, a typical and a large straight-line program, beside the
// optimiser's run over the same program (the step every compile entry takes
// first). Figures per IL instruction; the native instruction count is a
// counter. The compiles run the device's passes and register allocation.
#include <benchmark/benchmark.h>

#include <cstdint>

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
    state.counters["native"] = static_cast<double>(native);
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

BENCHMARK(BM_OptimizerRunBaseline9)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_VertexCompile9)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_OptimizerRunBaseline10)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_VertexCompile10)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_FragmentCompile)->ArgsProduct({{16, 256, 4096}, {9, 10, 11, 12}});
BENCHMARK(BM_ComputeOptimizerRunBaseline)->ArgsProduct({{16, 256, 4096}, {9, 10, 11, 12}});
BENCHMARK(BM_ComputeCompile)->ArgsProduct({{16, 256, 4096}, {9, 10, 11, 12}});

BENCHMARK(BM_TessEvalCompile)->ArgsProduct({{16, 256, 4096}, {9, 10}});
BENCHMARK(BM_GeometryCompile)->ArgsProduct({{16, 256, 4096}, {9, 10}});

BENCHMARK_MAIN();
