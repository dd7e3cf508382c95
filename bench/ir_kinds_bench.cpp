// IR instruction kinds: folding (Simplify) and native encoding throughput over
// a generated stream of 10,000 mixed kind-16 and kind-8 ALU instructions,
// beside a plain 16-byte store loop per instruction (the floor of appending
// code).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "compiler/ir/constant_value_map.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/native/native_code_emitter.h"

namespace {

constexpr uint32_t kCount = 10000;

class NoOptions : public NativeBackendContextView {
  public:
    const uint8_t* CompileOptionFlags() const override { return flags; }
    uint8_t flags[64] = {};
};

struct Stream {
    Stream() {
        arena.Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount);
        const CompilerPlatformRecord platform = MakeCompilerPlatformRecord(12);
        static const uint32_t kKind16[] = {341, 342, 344, 334, 336, 338, 339, 340, 345, 363, 252,
                                           253, 306, 373, 382, 390};
        static const uint32_t kKind8[] = {165, 166, 159, 168, 132, 180};
        for (uint32_t n = 0; n < kCount; ++n) {
            IRInstruction* i = nullptr;
            if (n % 4 == 3) {
                CreateKind8Instruction(&arena, kKind8[n % 6], 8, 1, 0, &i, platform);
            } else {
                CreateKind16Instruction(&arena, kKind16[n % 16], 16, 2, 0, &i, platform);
            }
            for (uint32_t s = 0; s < i->sourceCount; ++s) {
                i->Source(s).value = 10 + 2 * s;
                i->Source(s).channel = kIdentitySwizzle;
                if (i->Source(s).registerCount == 0) i->Source(s).registerCount = 1;
            }
            i->Destination(0).value = 40;
            i->Destination(0).channel = kFullWriteMask;
            if (i->extraSourceCount != 0) i->ExtraSource(0).value = 0;
            instructions.push_back(i);
        }
    }
    ~Stream() {
        for (IRInstruction*& i : instructions) ReleaseInstructionReference(&i);
    }
    IRArena arena;
    std::vector<IRInstruction*> instructions;
};

void BM_FoldKnownSources(benchmark::State& state) {
    Stream stream;
    ConstantValueMap* map = nullptr;
    CreateConstantValueMap(&map);
    for (uint32_t r = 10; r < 16; ++r) {
        map->InsertValue(r, 0x40000000);
        for (uint32_t c = 0; c < 4; ++c) SetComponentValue(map, r, c, 0x40000000);
    }
    SimplifyContext context;
    for (auto _ : state) {
        for (IRInstruction* i : stream.instructions) {
            IRInstruction* out = nullptr;
            benchmark::DoNotOptimize(i->Simplify(&out, nullptr, map, &context));
            if (out != nullptr) ReleaseInstructionReference(&out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
    ReleaseConstantValueMap(&map);
}
BENCHMARK(BM_FoldKnownSources);

void BM_Encode(benchmark::State& state) {
    Stream stream;
    NoOptions options;
    PlatformRecord platform{};
    platform.words[2] = platform.words[3] = 12;
    NativeCodeEmitter* emitter = nullptr;
    CreateNativeCodeEmitter(&options, DefaultThreadPayload(12), &emitter, platform);
    for (auto _ : state) {
        ChunkedBuffer* buffer = nullptr;
        CreateChunkedBuffer(nullptr, 0, &buffer);
        emitter->SetCodeBuffer(buffer);
        ReleaseChunkedBufferRef(&buffer);
        for (IRInstruction* i : stream.instructions) benchmark::DoNotOptimize(i->Encode(emitter));
    }
    state.SetItemsProcessed(state.iterations() * kCount);
    ReleaseNativeCodeEmitterRef(&emitter);
}
BENCHMARK(BM_Encode);

void BM_StoreBaseline(benchmark::State& state) {
    std::vector<uint8_t> code(16 * kCount);
    uint8_t instruction[16] = {0x40};
    for (auto _ : state) {
        for (uint32_t n = 0; n < kCount; ++n) {
            instruction[4] = static_cast<uint8_t>(n);
            memcpy(code.data() + 16 * n, instruction, 16);
        }
        benchmark::DoNotOptimize(code.data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StoreBaseline);

}  // namespace

BENCHMARK_MAIN();
