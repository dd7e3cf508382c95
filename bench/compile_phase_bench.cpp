// Where the time of a compile goes: one vertex compile attempt (core
// families 9 and 10) and the fragment compile's SIMD8 and SIMD16 attempts
// (family 9) of a small, a typical and a large straight-line program, phase
// by phase in the order the compile drivers run them:
// translation (layout, payload, translator and IR program), the pass
// pipeline without register allocation, register allocation (the
// allocators of the pass table), native encoding (emission, jump
// resolution, dependency hints and compaction) and list scheduling. The
// counters are each phase's share of the attempt, the time per IL
// instruction (per_il) and the scheduling phase's time per IL instruction
// (scheduling_per_il).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "bench/compile_bench_programs.h"
#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_program.h"
#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/driver_views.h"
#include "compiler/backend/fragment_compile_driver.h"
#include "compiler/backend/ir_program.h"
#include "compiler/backend/native_program_view.h"
#include "compiler/backend/native_scheduler.h"
#include "compiler/backend/pass_table.h"
#include "compiler/backend/program_type.h"
#include "compiler/backend/vertex_compile_driver.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/emitter_subclasses.h"
#include "compiler/passes/built_pass_table.h"
#include "compiler/translate/il_translator.h"

namespace {

using Clock = std::chrono::steady_clock;
using compile_bench::Stage;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The built pass table with its two allocators timed.
double allocationSeconds = 0;
BackEndPassTable timedPasses;

using Allocator = CompilerStatus (*)(IRProgram*, const RegisterAllocatorArguments&, uint8_t*);

CompilerStatus Timed(Allocator allocator, IRProgram* ir,
                     const RegisterAllocatorArguments& arguments, uint8_t* recompile) {
    const Clock::time_point start = Clock::now();
    const CompilerStatus status = allocator(ir, arguments, recompile);
    allocationSeconds += Seconds(start, Clock::now());
    return status;
}

CompilerStatus TimedGeneralAllocator(IRProgram* ir, const RegisterAllocatorArguments& arguments,
                                     uint8_t* recompile) {
    return Timed(BuiltPassTable().generalAllocator, ir, arguments, recompile);
}

CompilerStatus TimedIntervalAllocator(IRProgram* ir, const RegisterAllocatorArguments& arguments,
                                      uint8_t* recompile) {
    return Timed(BuiltPassTable().intervalAllocator, ir, arguments, recompile);
}

struct Phases {
    double translation = 0, passes = 0, allocation = 0, encoding = 0, scheduling = 0;
    double Total() const { return translation + passes + allocation + encoding + scheduling; }
};

// One compile attempt of a driver, its steps timed one by one: layout,
// payload, translator and IR program; the pass pipeline (allocation timed
// apart by the pass table); emission, jump resolution and dependency hints;
// list scheduling; compaction. The output writes assemble their messages in
// the registers kept above the allocation budget.
template <typename Driver>
class Phased : public Driver {
  public:
    using Driver::Driver;

    bool Attempt(NativeCodeEmitter* emitter, BackEndProgram* program,
                 const CompileDriver::WidthRequest& request, uint32_t budget, Phases* phases) {
        const uint32_t* limits = this->limits;
        RegisterLayout* layout = nullptr;
        ILTranslator* translator = nullptr;
        IRProgram* ir = nullptr;
        const Clock::time_point t0 = Clock::now();
        bool ok =
            StatusSucceeded(this->CreateAttemptLayout(request, &layout)) &&
            StatusSucceeded(this->LayOutPayload(layout)) &&
            StatusSucceeded(this->CreateAttemptTranslator(request, layout, &translator)) &&
            StatusSucceeded(CreateIRProgram(program, translator, layout, &ir, this->platform));
        const Clock::time_point t1 = Clock::now();
        allocationSeconds = 0;
        if (ok) {
            ir->backendContext = const_cast<BackendContext*>(this->backendContext);
            uint8_t overBudget = 0, requested[4] = {};
            uint32_t registers = 0, flagRegisters = 0, pressure = 0;
            ok = StatusSucceeded(ir->RunPassPipeline(
                emitter->GetPassContextObject(), request.retryAllowed, 0, limits, budget,
                limits[kLimitSecondRegisterLimit], request.thirdFigure, &overBudget, requested,
                &registers, &flagRegisters, &pressure, request.programType, request.pipelineWidth));
        }
        const Clock::time_point t2 = Clock::now();
        BackEndProgramNativeView view(program);
        emitter->messageBlockBase =
            emitter->GeneralRegisterCount() - NativeCodeEmitter::kMessageBlockRegisters;
        ok = ok && StatusSucceeded(ir->EmitNativeCode(emitter)) &&
             StatusSucceeded(emitter->ResolveJumpsAndFinalize(0, &view)) &&
             StatusSucceeded(emitter->SetDependencyControlHints());
        const Clock::time_point t3 = Clock::now();
        ok = ok && StatusSucceeded(ScheduleNativeCode(emitter, &view, nullptr));
        const Clock::time_point t4 = Clock::now();
        ok = ok && (emitter->CodeSize() == 0 || StatusSucceeded(emitter->CompactCode()));
        const Clock::time_point t5 = Clock::now();
        ReleaseIRProgram(&ir);
        ILTranslator::Release(&translator);
        ReleaseRegisterLayout(&layout);
        phases->translation += Seconds(t0, t1);
        phases->passes += Seconds(t1, t2) - allocationSeconds;
        phases->allocation += allocationSeconds;
        phases->encoding += Seconds(t2, t3) + Seconds(t4, t5);
        phases->scheduling += Seconds(t3, t4);
        return ok;
    }
};

// The vertex driver's attempt.
class VertexPhaseDriver : public Phased<VertexCompileDriver9> {
  public:
    using Phased::Phased;

    bool Profile(Phases* phases) {
        if (!StatusSucceeded(CompileDriver::Run())) return false;
        emitterRowStorage = DriverEmitterRow(program, kProgramVertex);
        PlatformRecord record;
        memcpy(&record, &platform, sizeof(record));
        if (!StatusSucceeded(CreateVec4NativeCodeEmitter(&contextView, DriverThreadPayload(limits),
                                                         &programView, &emitterRowStorage, &emitter,
                                                         record)))
            return false;
        emitter->modeByte = 1;
        PrepareEmitter();
        WidthRequest request;
        request.programType = kProgramVertex;
        const bool ok = Attempt(
            emitter, program, request,
            limits[kLimitRegisterBudget] - NativeCodeEmitter::kMessageBlockRegisters, phases);
        emitter->SetCodeBuffer(nullptr);
        emitter->currentBlockBoundaries = nullptr;
        return ok;
    }
};

// The fragment driver's attempts at SIMD8 and SIMD16, the two widths its
// compile of these programs accepts, each as its width compile requests it.
class FragmentPhaseDriver : public Phased<FragmentCompileDriver9> {
  public:
    using Phased::Phased;

    bool Profile(Phases* phases) {
        if (!StatusSucceeded(Prepare()) || !StatusSucceeded(AnalyzeInputs())) return false;
        static constexpr uint32_t kPerHalf[2] = {8, 16};
        static constexpr uint32_t kPerValue[2] = {1, 2};
        bool ok = true;
        for (uint32_t width = kSimd8; ok && width <= kSimd16; ++width) {
            SelectWidth(width);
            WidthRequest request;
            request.widthPerHalf = kPerHalf[width];
            request.registersPerValue = kPerValue[width];
            request.programType = kProgramFragment;
            request.pipelineWidth = kPerHalf[width];
            request.thirdFigure = limits[kLimitWord5];
            ok = Attempt(emitter, program, request, limits[kLimitRegisterBudget], phases);
            emitter->Reset();
        }
        DetachEmitter();
        return ok;
    }
};

template <typename Driver, Stage kStage, typename Key, typename Make>
void RunPhases(benchmark::State& state, Make make) {
    const int n = static_cast<int>(state.range(0));
    compile_bench::Device device(static_cast<uint32_t>(state.range(1)));
    timedPasses = BuiltPassTable();
    timedPasses.generalAllocator = TimedGeneralAllocator;
    timedPasses.intervalAllocator = TimedIntervalAllocator;
    device.InstallPasses(&timedPasses);
    Key key{};
    Phases phases;
    for (auto _ : state) {
        state.PauseTiming();
        BackEndProgram* p = compile_bench::MakeProgram(device.optimizer, n, kStage);
        device.Optimize(p);
        state.ResumeTiming();
        {
            Driver driver = make(device, p, &key);
            if (!driver.Profile(&phases)) {
                state.SkipWithError("the compile failed");
                BackEndProgram::Release(&p);
                return;
            }
        }
        state.PauseTiming();
        BackEndProgram::Release(&p);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["per_il"] = benchmark::Counter(
        n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    const double total = phases.Total() > 0 ? phases.Total() : 1;
    state.counters["translation"] = phases.translation / total;
    state.counters["passes"] = phases.passes / total;
    state.counters["allocation"] = phases.allocation / total;
    state.counters["encoding"] = phases.encoding / total;
    state.counters["scheduling"] = phases.scheduling / total;
    // The list scheduler's time per IL instruction, in seconds.
    state.counters["scheduling_per_il"] =
        phases.scheduling / static_cast<double>(state.iterations() * static_cast<uint64_t>(n));
}

void BM_VertexCompilePhases(benchmark::State& state) {
    RunPhases<VertexPhaseDriver, Stage::kVertex, VertexDriverKey>(
        state, [](compile_bench::Device& device, BackEndProgram* p, const VertexDriverKey* key) {
            return VertexPhaseDriver(device.Context(), device.Limits(),
                                     static_cast<BackEndVertexProgram*>(p), key, device.Platform());
        });
}

void BM_FragmentCompilePhases(benchmark::State& state) {
    RunPhases<FragmentPhaseDriver, Stage::kFragment, FragmentTranslationKey>(
        state,
        [](compile_bench::Device& device, BackEndProgram* p, const FragmentTranslationKey* key) {
            return FragmentPhaseDriver(device.Context(), device.Limits(),
                                       static_cast<BackEndFragmentProgram*>(p), 0, key,
                                       device.Platform());
        });
}

}  // namespace

BENCHMARK(BM_VertexCompilePhases)->ArgsProduct({{16, 256, 512, 1024, 2048, 4096}, {9, 10}});
BENCHMARK(BM_FragmentCompilePhases)->ArgsProduct({{16, 256, 1024, 4096}, {9}});

BENCHMARK_MAIN();
