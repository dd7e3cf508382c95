// Token-stream throughput of the IL: encode, decode and hash of a generated
// program of 10,000 instructions, beside memcpy of the same bytes. Every case
// reports bytes_per_second over the stream's length.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "compiler/il/il_instruction.h"

namespace {

constexpr int kInstructions = 10000;

struct Program {
    Program() {
        records.resize(kInstructions);
        for (int k = 0; k < kInstructions; ++k) {
            ILInstruction& r = records[k];
            r.Init();
            const uint32_t reg = static_cast<uint32_t>(k % 64);
            switch (k % 5) {
                case 0:  // move
                    r.SetToken(1);
                    r.SetDestination(0, 0x3C100000000ull | reg);
                    r.SetSource(0, 0x390100000000ull | (reg + 1));
                    break;
                case 1:  // add with a four-literal immediate
                    r.SetToken(12);
                    r.SetDestination(0, 0x3C100000000ull | reg);
                    r.SetSource(0, 0x390100000000ull | reg);
                    r.SetSource(1, 0x390900000004ull);
                    for (uint32_t c = 0; c < 4; ++c) r.SetSourceLiteral(1, c, 0x3F800000 + c);
                    break;
                case 2:  // predicated multiply-add with a relative input
                    r.SetToken(35 | 1u << 15);
                    r.SetPredicate(0x000800000000ull);
                    r.SetDestination(0, 0x3C100000000ull | reg);
                    r.SetSource(0, 0x2390200000000ull | reg);
                    r.SetSourceRelativeIndex(0, 0x4000100000000ull);
                    r.SetSourceRelativeIndexOffset(0, k);
                    r.SetSource(1, 0x390600000000ull | 1ull << 50);
                    r.SetSourceOffset(1, 3);
                    r.SetSource(2, 0x390100000000ull | reg);
                    break;
                case 3:  // compare and select
                    r.SetToken(4 | 4u << 9);
                    r.SetDestination(0, 0x3C100000000ull | reg);
                    for (uint32_t s = 0; s < 4; ++s) r.SetSource(s, 0x390100000000ull | s);
                    break;
                default:  // flow control
                    r.SetToken(236 | 1u << 12);
                    r.SetSource(0, 0x000100000000ull | reg);
                    break;
            }
            r.SetId(k);
            r.ComputeEncodedSize();
            bytes += r.GetEncodedSize();
        }
        stream.resize(bytes);
        EncodeAll();
    }
    ~Program() {
        for (ILInstruction& r : records) r.Destroy();
    }
    void EncodeAll() {
        uint8_t* out = stream.data();
        size_t left = stream.size();
        for (ILInstruction& r : records) {
            uint32_t written = 0;
            r.Encode(out, static_cast<uint32_t>(left), &written);
            out += written;
            left -= written;
        }
    }
    std::vector<ILInstruction> records;
    std::vector<uint8_t> stream;
    size_t bytes = 0;
};

Program& TheProgram() {
    static Program program;
    return program;
}

void BM_Memcpy(benchmark::State& state) {
    Program& p = TheProgram();
    std::vector<uint8_t> copy(p.bytes);
    for (auto _ : state) {
        memcpy(copy.data(), p.stream.data(), p.bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.bytes));
}

void BM_Encode(benchmark::State& state) {
    Program& p = TheProgram();
    for (auto _ : state) {
        p.EncodeAll();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.bytes));
}

void BM_Decode(benchmark::State& state) {
    Program& p = TheProgram();
    ILInstruction scratch;
    scratch.Init();
    for (auto _ : state) {
        uint32_t offset = 0;
        while (offset < p.bytes) {
            uint32_t consumed = 0;
            if (scratch.Decode(p.stream.data() + offset, static_cast<uint32_t>(p.bytes - offset),
                               &consumed) != kStatusOk)
                break;
            offset += consumed;
        }
        benchmark::DoNotOptimize(offset);
    }
    scratch.Destroy();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.bytes));
}

void BM_Hash(benchmark::State& state) {
    Program& p = TheProgram();
    for (auto _ : state) {
        uint64_t h = 0;
        for (const ILInstruction& r : p.records) h ^= r.Hash();
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.bytes));
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_Encode);
BENCHMARK(BM_Decode);
BENCHMARK(BM_Hash);

}  // namespace

BENCHMARK_MAIN();
