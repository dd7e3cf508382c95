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

// One instruction of a block: opcode, destination and two sources.
struct BlockInstruction {
    uint32_t opcode;
    uint32_t destination;
    uint32_t source0;
    uint32_t source1;
};

// An emitter of `family` holding the block of n instructions that `at`
// gives, ready to schedule; null when it cannot be built.
template <typename At>
NativeCodeEmitter* BuildBlock(OptionFlags* options, int32_t family, uint32_t n, At at) {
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
    for (uint32_t k = 0; k < n; ++k) {
        const BlockInstruction i = at(k);
        NativeInstructionWriter* w = emitter->RegionWriter();
        w->ResetToNop();
        w->SetOpcode(i.opcode);
        w->SetExecutionSize(ExecutionSizeCode(8));
        w->SetDestinationRegister(kFileGeneral, i.destination, 0, kTypeD);
        w->SetSourceRegister(0, kFileGeneral, i.source0, 0, kTypeD);
        w->SetSourceRegister(1, kFileGeneral, i.source1, 0, kTypeD);
        if (emitter->AppendInstruction(w->instruction) != kStatusOk) {
            ReleaseNativeCodeEmitterRef(&emitter);
            return nullptr;
        }
    }
    if (emitter->MarkBlockBoundary() != kStatusOk) ReleaseNativeCodeEmitterRef(&emitter);
    return emitter;
}

// Schedules the block of n instructions once per iteration (building it is
// not timed).
template <typename At>
void ScheduleBlocks(benchmark::State& state, int32_t family, uint32_t n, At at) {
    OptionFlags options;
    PlainProgramView program;
    program.options[15] = 1;  // scheduling on
    for (auto _ : state) {
        state.PauseTiming();
        NativeCodeEmitter* emitter = BuildBlock(&options, family, n, at);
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

void BM_ScheduleBlock(benchmark::State& state) {
    ScheduleBlocks(state, static_cast<int32_t>(state.range(0)), kInstructions, [](uint32_t k) {
        return BlockInstruction{k % 3 == 0 ? kOpMultiply : kOpAdd, 10 + k % 40,
                                10 + (k + 37) % 40, 1 + k % 7};
    });
}

// A block of n instructions on family 9: a dependence chain of multiplies
// on one register, whose latencies leave holes, between independent adds
// over 80 other registers, which fill them. The chain is issued first (it
// is the critical path), so every add looks for a hole far back in the
// issue order: a search that walks the order makes the time per
// instruction grow with the block.
void BM_ScheduleChainAndFill(benchmark::State& state) {
    ScheduleBlocks(state, 9, static_cast<uint32_t>(state.range(0)), [](uint32_t k) {
        return k % 2 == 0 ? BlockInstruction{kOpMultiply, 10, 10, 1}
                          : BlockInstruction{kOpAdd, 20 + (k / 2) % 80, 2, 3};
    });
}

}  // namespace

BENCHMARK(BM_ScheduleBlock)->Arg(9)->Arg(10)->Arg(11)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScheduleChainAndFill)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
