// The native list scheduler alone on one block of 10,000 instructions per
// core family: adds and multiplies in interleaved dependence chains over 40
// registers, so every instruction has both producers and independent work
// near it; and on family 9, blocks of 1,000 to 16,000 instructions whose
// independent work fills holes far back in the issue order. Figures per
// scheduled instruction.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "compiler/backend/native_scheduler.h"
#include "compiler/ir/chunked_buffer.h"
#include "compiler/native/emitter_interfaces.h"
#include "compiler/native/native_code_emitter.h"
#include "compiler/native/native_instruction.h"
#include "compiler/native/native_instruction_writer.h"
#include "tests/compiler/native/native_test_support.h"

namespace {

constexpr uint32_t kInstructions = 10000;

// An emitter holding the block, ready to schedule; null when it cannot be
// built.
NativeCodeEmitter* BuildBlock(OptionFlags* options, int32_t family) {
    NativeCodeEmitter* emitter = nullptr;
    if (CreateNativeCodeEmitter(options, DefaultThreadPayload(family), &emitter,
                                PlatformOfFamily(family, family <= 10 ? 13 : 16)) != kStatusOk)
        return nullptr;
    ChunkedBuffer* buffer = nullptr;
    CreateChunkedBuffer(nullptr, 0, &buffer);
    emitter->SetCodeBuffer(buffer);
    ReleaseChunkedBufferRef(&buffer);
    emitter->currentBlockBoundaries = &emitter->blockBoundaries[0];
    emitter->currentBlockBoundaries->Free();
    for (uint32_t k = 0; k < kInstructions; ++k) {
        NativeInstructionWriter* w = emitter->RegionWriter();
        w->ResetToNop();
        w->SetOpcode(k % 3 == 0 ? kOpMultiply : kOpAdd);
        w->SetExecutionSize(ExecutionSizeCode(8));
        w->SetDestinationRegister(kFileGeneral, 10 + k % 40, 0, kTypeD);
        w->SetSourceRegister(0, kFileGeneral, 10 + (k + 37) % 40, 0, kTypeD);
        w->SetSourceRegister(1, kFileGeneral, 1 + k % 7, 0, kTypeD);
        if (emitter->AppendInstruction(w->instruction) != kStatusOk) {
            ReleaseNativeCodeEmitterRef(&emitter);
            return nullptr;
        }
    }
    if (emitter->MarkBlockBoundary() != kStatusOk) ReleaseNativeCodeEmitterRef(&emitter);
    return emitter;
}

// A block of n instructions: a dependence chain of multiplies on one
// register, whose latencies leave holes, between independent adds over 80
// other registers, which fill them. The chain is issued first (it is the
// critical path), so every add looks for a hole far back in the issue
// order: a search that walks the order makes the time per instruction grow
// with the block.
NativeCodeEmitter* BuildChainAndFill(OptionFlags* options, uint32_t n) {
    NativeCodeEmitter* emitter = nullptr;
    if (CreateNativeCodeEmitter(options, DefaultThreadPayload(9), &emitter, PlatformOfFamily(9, 13)) !=
        kStatusOk)
        return nullptr;
    ChunkedBuffer* buffer = nullptr;
    CreateChunkedBuffer(nullptr, 0, &buffer);
    emitter->SetCodeBuffer(buffer);
    ReleaseChunkedBufferRef(&buffer);
    emitter->currentBlockBoundaries = &emitter->blockBoundaries[0];
    emitter->currentBlockBoundaries->Free();
    for (uint32_t k = 0; k < n; ++k) {
        NativeInstructionWriter* w = emitter->RegionWriter();
        w->ResetToNop();
        const bool chain = k % 2 == 0;
        w->SetOpcode(chain ? kOpMultiply : kOpAdd);
        w->SetExecutionSize(ExecutionSizeCode(8));
        w->SetDestinationRegister(kFileGeneral, chain ? 10 : 20 + (k / 2) % 80, 0, kTypeD);
        w->SetSourceRegister(0, kFileGeneral, chain ? 10 : 2, 0, kTypeD);
        w->SetSourceRegister(1, kFileGeneral, chain ? 1 : 3, 0, kTypeD);
        if (emitter->AppendInstruction(w->instruction) != kStatusOk) {
            ReleaseNativeCodeEmitterRef(&emitter);
            return nullptr;
        }
    }
    if (emitter->MarkBlockBoundary() != kStatusOk) ReleaseNativeCodeEmitterRef(&emitter);
    return emitter;
}

void BM_ScheduleChainAndFill(benchmark::State& state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    OptionFlags options;
    PlainProgramView program;
    program.options[15] = 1;  // scheduling on
    for (auto _ : state) {
        state.PauseTiming();
        NativeCodeEmitter* emitter = BuildChainAndFill(&options, n);
        state.ResumeTiming();
        if (emitter == nullptr || ScheduleNativeCode(emitter, &program, nullptr) != kStatusOk) {
            state.SkipWithError("the block could not be scheduled");
            ReleaseNativeCodeEmitterRef(&emitter);
            return;
        }
        state.PauseTiming();
        ReleaseNativeCodeEmitterRef(&emitter);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["per_instruction"] = benchmark::Counter(
        n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScheduleChainAndFill)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

void BM_ScheduleBlock(benchmark::State& state) {
    const int32_t family = static_cast<int32_t>(state.range(0));
    OptionFlags options;
    PlainProgramView program;
    program.options[15] = 1;  // scheduling on
    for (auto _ : state) {
        state.PauseTiming();
        NativeCodeEmitter* emitter = BuildBlock(&options, family);
        state.ResumeTiming();
        if (emitter == nullptr || ScheduleNativeCode(emitter, &program, nullptr) != kStatusOk) {
            state.SkipWithError("the block could not be scheduled");
            ReleaseNativeCodeEmitterRef(&emitter);
            return;
        }
        state.PauseTiming();
        ReleaseNativeCodeEmitterRef(&emitter);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kInstructions);
    state.counters["per_instruction"] = benchmark::Counter(
        kInstructions, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_ScheduleBlock)->Arg(9)->Arg(10)->Arg(11)->Arg(12)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
