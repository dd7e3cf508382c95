// The generated-program caches on a hit: finding a 228-byte texture-
// environment key and a 32-byte vertex key among 256 cached entries, beside
// memcmp of the same 228 bytes (the byte comparison every hit ends in).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "gl/arb/fixed_function/fixed_function_program_cache.h"

namespace {

template <typename Cache>
struct Filled {
    Filled() {
        cache.capacity = 1024;
        for (uint32_t i = 0; i < 256; ++i) {
            typename Cache::Key key{};
            key.words[0] = i * 0x9E3779B9u;
            key.words[sizeof(key.words) / 4 - 1] = i;
            // The entries' programs are never used: the cache is emptied
            // before they would be destroyed.
            cache.Insert(nullptr, key, new ArbFragmentProgram(0, nullptr));
            if (i == 100) probe = key;
        }
    }
    Cache cache;
    typename Cache::Key probe{};
};

template <typename Cache>
void CacheHit(benchmark::State& state) {
    static Filled<Cache>* filled = new Filled<Cache>();
    for (auto _ : state) {
        ArbProgram* program = filled->cache.Find(filled->probe);
        benchmark::DoNotOptimize(program);
    }
}
BENCHMARK_TEMPLATE(CacheHit, TextureEnvironmentProgramCache);
BENCHMARK_TEMPLATE(CacheHit, FixedFunctionVertexProgramCache);

void Memcmp228(benchmark::State& state) {
    uint8_t a[228], b[228];
    std::memset(a, 7, sizeof a);
    std::memset(b, 7, sizeof b);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(std::memcmp(a, b, sizeof a));
    }
}
BENCHMARK(Memcmp228);

}  // namespace

BENCHMARK_MAIN();
