// Native code emitter: instruction append beside a plain 16-byte store loop,
// jump resolution and compaction of a generated kernel with nested control
// flow, label lookups, and the scaling of nop insertion and the far-while
// rewrite at 1k, 10k and 100k instructions.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <cstring>
#include <vector>

#include "compiler/native/control_flow_encoding.h"
#include "compiler/native/native_code_emitter.h"

namespace {

class NoOptions : public NativeBackendContextView {
  public:
    const uint8_t* CompileOptionFlags() const override { return flags; }
    uint8_t flags[64] = {};
};

PlatformRecord Platform(int32_t family) {
    PlatformRecord platform{};
    platform.words[0] = 13;
    platform.words[2] = platform.words[3] = static_cast<uint32_t>(family);
    return platform;
}

struct Kernel {
    explicit Kernel(int32_t family) {
        CreateNativeCodeEmitter(&options, DefaultThreadPayload(family), &emitter, Platform(family));
        Fresh();
    }
    ~Kernel() { ReleaseNativeCodeEmitterRef(&emitter); }
    void Fresh() {
        ChunkedBuffer* buffer = nullptr;
        CreateChunkedBuffer(nullptr, 0, &buffer);
        emitter->SetCodeBuffer(buffer);
        ReleaseChunkedBufferRef(&buffer);
    }
    void Add(uint32_t reg) {
        NativeInstructionWriter* w = emitter->RegionWriter();
        w->ResetToNop();
        w->SetOpcode(kOpAdd);
        w->SetExecutionSize(3);
        w->SetDestinationRegister(kFileGeneral, reg, 0, kTypeD);
        w->SetSourceRegister(0, kFileGeneral, reg, 0, kTypeD);
        w->SetSourceImmediate(1, 1, kTypeD);
        emitter->AppendInstruction(w->instruction);
    }
    void Flow(uint32_t op, uint32_t a, uint32_t b = 0) {
        ControlFlowRecord r;
        r.irOpcode = op;
        r.labels[0] = a;
        r.labels[1] = b;
        EncodeControlFlow(emitter, r);
    }
    // Loops of 100 instructions, each holding an if/else, until n instructions.
    void Build(uint32_t n) {
        uint32_t label = 1;
        while (emitter->CodeSize() / 16 + 12 < n) {
            const uint32_t top = label++, end = label++, elseLabel = label++, endif = label++,
                           after = label++;
            emitter->PlaceLabel(top);
            for (int i = 0; i < 40; ++i) Add(20);
            Flow(kIrIf, elseLabel, endif);
            for (int i = 0; i < 20; ++i) Add(21);
            Flow(kIrElse, endif);
            emitter->PlaceLabel(elseLabel);
            for (int i = 0; i < 20; ++i) Add(22);
            emitter->PlaceLabel(endif);
            Flow(kIrEndIf, after);
            emitter->PlaceLabel(after);
            Flow(kIrBreakIf, end, end);
            for (int i = 0; i < 14; ++i) Add(23);
            emitter->PlaceLabel(end);
            Flow(kIrLoopEnd, top);
            if (label > 0x7000) label = 1;  // translator label numbers stay below 0x8000
        }
    }
    std::vector<uint8_t> Code() const {
        const uint8_t* code = emitter->GetCodeBuffer()->Flatten();
        return std::vector<uint8_t>(code, code + emitter->CodeSize());
    }
    void Restore(const std::vector<uint8_t>& code) {
        ChunkedBuffer* buffer = emitter->GetCodeBuffer();
        buffer->Clear();
        memcpy(buffer->Reserve(static_cast<uint32_t>(code.size())), code.data(), code.size());
    }

    NoOptions options;
    NativeCodeEmitter* emitter = nullptr;
};

void BM_AppendInstruction(benchmark::State& state) {
    Kernel k(11);
    for (auto _ : state) {
        state.PauseTiming();
        k.Fresh();
        state.ResumeTiming();
        for (int i = 0; i < 100000; ++i)
            k.emitter->AppendInstruction(k.emitter->RegionWriter()->instruction);
        benchmark::DoNotOptimize(k.emitter->CodeSize());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_AppendInstruction)->Unit(benchmark::kMicrosecond);

void BM_PlainStore16(benchmark::State& state) {
    std::vector<uint8_t> out(100000 * 16);
    uint8_t instruction[16] = {0x7e};
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) {
            instruction[15] = static_cast<uint8_t>(i);
            memcpy(out.data() + 16 * i, instruction, 16);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_PlainStore16)->Unit(benchmark::kMicrosecond);

void BM_ResolveJumps(benchmark::State& state) {
    Kernel k(static_cast<int32_t>(state.range(1)));
    k.Build(static_cast<uint32_t>(state.range(0)));
    const std::vector<uint8_t> code = k.Code();
    for (auto _ : state) {
        state.PauseTiming();
        k.Restore(code);
        state.ResumeTiming();
        benchmark::DoNotOptimize(k.emitter->ResolveJumpsAndFinalize(0, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ResolveJumps)->Args({100000, 9})->Args({100000, 11})->Unit(benchmark::kMillisecond);

void BM_CompactCode(benchmark::State& state) {
    Kernel k(static_cast<int32_t>(state.range(1)));
    k.Build(static_cast<uint32_t>(state.range(0)));
    k.emitter->ResolveJumpsAndFinalize(0, nullptr);
    const std::vector<uint8_t> code = k.Code();
    for (auto _ : state) {
        state.PauseTiming();
        k.Restore(code);
        state.ResumeTiming();
        benchmark::DoNotOptimize(k.emitter->CompactCode());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CompactCode)->Args({100000, 9})->Args({100000, 11})->Unit(benchmark::kMillisecond);

void BM_LabelLookup(benchmark::State& state) {
    Kernel k(11);
    for (uint32_t id = 1; id <= 4096; ++id) k.emitter->AddLabelAt(id, id * 16);
    uint32_t id = 1;
    for (auto _ : state) {
        int32_t d;
        benchmark::DoNotOptimize(k.emitter->LookupLabel(id, 0, kOpIf, &d));
        id = id % 4096 + 1;
    }
}
BENCHMARK(BM_LabelLookup);

// One nop inserted in the middle of code of n instructions (linear in n).
void BM_InsertNop(benchmark::State& state) {
    Kernel k(9);
    k.Build(static_cast<uint32_t>(state.range(0)));
    k.emitter->ResolveJumpsAndFinalize(0, nullptr);
    const std::vector<uint8_t> code = k.Code();
    for (auto _ : state) {
        state.PauseTiming();
        k.Restore(code);
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            k.emitter->InsertNopAt(static_cast<uint32_t>(code.size() / 32 * 16)));
    }
}
BENCHMARK(BM_InsertNop)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The far-while rewrite of a while at the end of code of n instructions.
void BM_RewriteFarWhile(benchmark::State& state) {
    Kernel k(9);
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    k.emitter->PlaceLabel(1);
    for (uint32_t i = 0; i + 1 < n; ++i) k.Add(20);
    k.Flow(kIrLoopEnd, 1);
    const std::vector<uint8_t> code = k.Code();
    const uint32_t labels = k.emitter->labelIds.count;
    for (auto _ : state) {
        state.PauseTiming();
        k.Restore(code);
        k.emitter->labelIds.count = k.emitter->labelPositions.count = labels;
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            k.emitter->RewriteFarWhile(static_cast<uint32_t>(code.size() - 16)));
    }
}
BENCHMARK(BM_RewriteFarWhile)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The far-if rewrite of an if/else whose two parts hold n instructions (the
// whole code is copied once per rewrite: linear in n).
void BM_RewriteFarIf(benchmark::State& state) {
    Kernel k(9);
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    k.Flow(kIrIf, 1, 2);
    for (uint32_t i = 0; i < n / 2; ++i) k.Add(20);
    k.Flow(kIrElse, 2);
    k.emitter->PlaceLabel(1);
    for (uint32_t i = 0; i < n / 2; ++i) k.Add(21);
    k.emitter->PlaceLabel(2);
    k.Flow(kIrEndIf, 3);
    k.emitter->PlaceLabel(3);
    k.Add(22);
    const std::vector<uint8_t> code = k.Code();
    const uint32_t labels = k.emitter->labelIds.count;
    const std::vector<uint32_t> positions(k.emitter->labelPositions.data,
                                          k.emitter->labelPositions.data + labels);
    for (auto _ : state) {
        state.PauseTiming();
        k.Restore(code);
        // Drop the rewrite's labels and put the others back.
        for (uint32_t i = k.emitter->labelIds.count; i-- > labels;) {
            uint32_t ignored;
            k.emitter->labelMap.Remove(k.emitter->labelIds.data[i], &ignored);
        }
        k.emitter->labelIds.count = k.emitter->labelPositions.count = labels;
        std::copy(positions.begin(), positions.end(), k.emitter->labelPositions.data);
        state.ResumeTiming();
        if (k.emitter->RewriteFarIf(0, 0) != 1) state.SkipWithError("rewrite failed");
    }
}
BENCHMARK(BM_RewriteFarIf)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(60000)->Arg(100000)->Unit(benchmark::kMicrosecond);

class InstrumentedProgram : public NativeProgramView {
  public:
    uint32_t GetProgramType() const override { return 3; }
    uint32_t GetInstrumentationMode() const override { return 1; }
    uint8_t* GetCompileOptions() override { return options; }
    uint32_t GetEntryCount() const override { return 0; }
    bool GetEntryValue(uint32_t, uint32_t*) const override { return false; }
    uint8_t options[32] = {};
};

class Stream : public IRInstruction {
  public:
    Stream() : IRInstruction(nullptr, 8, 8, 0) {}
};

// Output-section values remapped onto final code of n instructions laid out
// in reverse order (linear through the instruction index).
void BM_RemapValues(benchmark::State& state) {
    Kernel k(11);
    InstrumentedProgram program;
    KernelOutputSections* sections = nullptr;
    CreateKernelOutputSections(k.emitter, &program, &sections);
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    Stream stream;
    for (uint32_t i = 0; i < n; ++i) {
        sections->MarkInstructionStart();
        k.Add(20 + i % 64);
        stream.streamNumber = static_cast<int32_t>(i);
        sections->RecordInstructionValues(stream);
    }
    sections->CloseSection(0, 1);
    const std::vector<uint8_t> code = k.Code();
    std::vector<uint8_t> reversed(code.size());
    for (uint32_t i = 0; i < n; ++i) memcpy(&reversed[16 * i], &code[16 * (n - 1 - i)], 16);
    ChunkedBuffer final;
    memcpy(final.Reserve(static_cast<uint32_t>(reversed.size())), reversed.data(), reversed.size());
    ChunkedBuffer saved;
    sections->CopyContents(&sections->Entry(0)->values, &saved);
    for (auto _ : state) {
        state.PauseTiming();
        sections->CopyContents(&saved, &sections->Entry(0)->values);
        state.ResumeTiming();
        benchmark::DoNotOptimize(sections->RemapValues(&final));
    }
    ReleaseKernelOutputSectionsRef(&sections);
}
BENCHMARK(BM_RemapValues)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
