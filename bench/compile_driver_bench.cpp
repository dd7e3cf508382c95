// Compile time of the vertex compile driver (core families 9 and 10) and of
// the fragment and compute compile drivers (families 9 to 12), IL in and
// native code out,
// for a small, a typical and a large straight-line program, beside the
// optimiser's run over the same program (the step every compile entry takes
// first). Figures per IL instruction; the native instruction count is a
// counter. The compiles run the device's passes and register allocation.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/compile_driver.h"
#include "compiler/backend/device_limits.h"
#include "compiler/backend/stage_compile_drivers.h"
#include "compiler/il/il_instruction.h"
#include "compiler/ilopt/il_optimizer.h"

namespace {

ILOperand Dest(uint32_t type, uint32_t r) {
    return ILWithWriteMask(ILWithType(ILWithIndex(kILDefaultDestination, r), type), 0xF);
}
ILOperand Src(uint32_t type, uint32_t r) {
    return ILWithSwizzle(ILWithType(ILWithIndex(kILDefaultSource, r), type), kILIdentitySwizzle);
}

struct Device {
    explicit Device(uint32_t family) {
        platform.platform = family == 9 || family == 10 ? 13 : 16;
        platform.coreFamily = family;
        const uint8_t bytes[3] = {};
        CreateILOptimizer(0, platform, bytes, DefaultResourceLayoutTable(), 0, &optimizer);
    }
    ~Device() { ReleaseILOptimizer(&optimizer); }
    BackEndPlatformRecord platform;
    ILOptimizer* optimizer = nullptr;
};

// kFragmentDispatchAny: its header's view of the layout rows clashes with the
// optimiser's, so the bench names the value itself.
constexpr uint32_t kAnyDispatchWidth = 0;

enum class Stage { kVertex, kFragment, kCompute };

// n instructions of moves, adds and multiplies over 8 temporaries; vertex
// and fragment programs read two inputs and write one output.
BackEndProgram* MakeProgram(ILOptimizer* optimizer, int n, Stage stage) {
    BackEndProgram* p = nullptr;
    const bool io = stage != Stage::kCompute;
    if (stage == Stage::kVertex) {
        BackEndVertexProgram* v = nullptr;
        CreateBackEndVertexProgram(optimizer, 3, &v);
        v->DeclareInput(0, 0, 0xF);
        v->DeclareInput(1, 0, 0xF);
        v->DeclareOutput(0, 0, 0, 0xF);
        p = v;
    } else if (stage == Stage::kFragment) {
        BackEndFragmentProgram* f = nullptr;
        CreateBackEndFragmentProgram(optimizer, 3, &f);
        f->DeclareInputInterpolated(0, 5, 0, 0xF, 3);
        f->DeclareInputInterpolated(1, 5, 1, 0xF, 3);
        f->DeclareOutput(0, 13, 0, 0xF);
        p = f;
    } else {
        BackEndComputeProgram* c = nullptr;
        CreateBackEndComputeProgram(optimizer, 3, &c);
        c->SetWorkGroupSize(64, 1, 1);
        p = c;
    }
    p->DeclareTemporaries(8);
    const uint32_t source = io ? kILRegInput : kILRegTemporary;
    const uint32_t target = io ? kILRegOutput : kILRegTemporary;
    ILInstruction in;
    in.Init();
    auto op = [&](uint32_t opcode, ILOperand d, ILOperand a, ILOperand b) {
        in.Reset();
        in.SetToken(opcode);
        in.SetDestination(0, d);
        in.SetSource(0, a);
        if (b != 0) in.SetSource(1, b);
        p->InsertILInstruction(in);
    };
    op(1, Dest(kILRegTemporary, 0), Src(source, io ? 0 : 2), 0);
    op(1, Dest(kILRegTemporary, 1), Src(source, io ? 1 : 3), 0);
    for (int k = 2; k < n - 1; ++k) {
        const uint32_t r = static_cast<uint32_t>(k % 8);
        op(k % 2 ? 38 : 12, Dest(kILRegTemporary, r), Src(kILRegTemporary, (r + 7) % 8),
           Src(kILRegTemporary, (r + 6) % 8));
    }
    op(1, Dest(target, io ? 0 : 4), Src(kILRegTemporary, static_cast<uint32_t>((n - 2) % 8)), 0);
    in.Reset();
    in.SetToken(450);  // end of the program
    p->InsertILInstruction(in);
    in.Destroy();
    return p;
}

void Run(benchmark::State& state, uint32_t family, Stage stage, bool compile) {
    Device device(family);
    const int n = static_cast<int>(state.range(0));
    const uint32_t* limits = device.optimizer->GetDeviceLimits()->StagePart();
    VertexDriverKey key{};
    FragmentTranslationKey fragmentKey{};
    uint64_t native = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BackEndProgram* p = MakeProgram(device.optimizer, n, stage);
        state.ResumeTiming();
        device.optimizer->Run(p);
        if (compile) {
            CompileDriver* driver = nullptr;
            const uint8_t computeKey[1] = {};
            if (stage == Stage::kVertex)
                CreateVertexCompileDriver9(device.optimizer->GetBackendContext(), p, limits, &key,
                                           &driver, device.platform);
            else if (stage == Stage::kFragment)
                CreateFragmentCompileDriver(device.optimizer->GetBackendContext(), limits,
                                            static_cast<BackEndFragmentProgram*>(p), 0,
                                            kAnyDispatchWidth, &fragmentKey, device.platform,
                                            &driver);
            else
                CreateComputeCompileDriver(device.optimizer->GetBackendContext(), limits,
                                           static_cast<BackEndComputeProgram*>(p), computeKey,
                                           &driver, device.platform);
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

void BM_OptimizerRunBaseline9(benchmark::State& s) { Run(s, 9, Stage::kVertex, false); }
void BM_VertexCompile9(benchmark::State& s) { Run(s, 9, Stage::kVertex, true); }
void BM_OptimizerRunBaseline10(benchmark::State& s) { Run(s, 10, Stage::kVertex, false); }
void BM_VertexCompile10(benchmark::State& s) { Run(s, 10, Stage::kVertex, true); }
void BM_FragmentCompile(benchmark::State& s) {
    Run(s, static_cast<uint32_t>(s.range(1)), Stage::kFragment, true);
}
void BM_ComputeOptimizerRunBaseline(benchmark::State& s) {
    Run(s, static_cast<uint32_t>(s.range(1)), Stage::kCompute, false);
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
BENCHMARK(BM_ComputeOptimizerRunBaseline)
    ->ArgsProduct({{16, 256, 4096}, {9, 10, 11, 12}});
BENCHMARK(BM_ComputeCompile)->ArgsProduct({{16, 256, 4096}, {9, 10, 11, 12}});

BENCHMARK_MAIN();
