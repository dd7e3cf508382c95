// Internal operations: a fragment variant hit (the fast check against the
// current variant) and a miss (a full ordered lookup among the variants of
// a kernel), beside a memcmp of the 272-byte key.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>

#include "gl/meta/variants/variant_key.h"

namespace {

struct KeyLess {
    bool operator()(const VariantKey& a, const VariantKey& b) const {
        return VariantKeyOrdersBefore(a, b);
    }
};

// A key with swizzles on three units and the compile-state block filled.
VariantKey SampleKey(uint8_t colourMode) {
    VariantKey key{};
    key.bytes[0] = colourMode;
    const int32_t swap[4] = {0x1904, 0x1903, 0x1905, 0x1906};
    for (uint32_t unit = 0; unit < 3; ++unit) SetSamplerSwizzleKey(&key, unit, swap);
    for (uint32_t i = kVariantKeyCompileState; i < sizeof(key.bytes); ++i)
        key.bytes[i] = static_cast<uint8_t>(i);
    return key;
}

void VariantHit(benchmark::State& state) {
    const VariantKey current = SampleKey(3);
    VariantKey key = current;
    for (auto _ : state) {
        benchmark::DoNotOptimize(key);
        benchmark::DoNotOptimize(SameVariantKeyForSamplers(key, current, 3));
    }
}

void VariantMiss(benchmark::State& state) {
    std::map<VariantKey, int, KeyLess> variants;
    for (int i = 0; i < 8; ++i) {
        VariantKey k = SampleKey(3);
        k.bytes[kVariantKeySwizzles + 2 * 3] = static_cast<uint8_t>(i);
        k.bytes[kVariantKeySwizzles + 2 * 3 + 1] = 0x10;
        variants.emplace(k, i);
    }
    VariantKey key = SampleKey(2);  // a colour mode no variant has
    for (auto _ : state) {
        benchmark::DoNotOptimize(key);
        benchmark::DoNotOptimize(variants.find(key));
    }
}

void KeyMemcmp(benchmark::State& state) {
    const VariantKey a = SampleKey(3);
    VariantKey b = a;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(std::memcmp(&a, &b, sizeof(a)));
    }
}

BENCHMARK(VariantHit);
BENCHMARK(VariantMiss);
BENCHMARK(KeyMemcmp);

}  // namespace

BENCHMARK_MAIN();
