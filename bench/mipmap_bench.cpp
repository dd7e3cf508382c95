// Software mipmap generation of a 1024 x 1024 RGBA8 chain, linear (token
// 317) and sRGB (token 330), beside a plain integer box loop over the same
// bytes. Each benchmark reports texels written per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gl/texture/codecs/software_mipmaps.h"
#include "gl/texture/codecs/texel_kernels.h"

namespace {

constexpr int32_t kSize = 1024;

struct Chain {
    std::vector<std::vector<uint32_t>> levels;
    Chain() {
        for (int32_t size = kSize; size >= 1; size /= 2) {
            levels.emplace_back(static_cast<size_t>(size) * size);
        }
        uint32_t seed = 12345;
        for (uint32_t& t : levels[0]) {
            seed = seed * 1103515245u + 12345u;
            t = seed;
        }
    }
};

int64_t ChainTexels() {
    int64_t texels = 0;
    for (int32_t size = kSize / 2; size >= 1; size /= 2) texels += int64_t{size} * size;
    return texels;
}

void RunKernels(benchmark::State& state, int32_t token) {
    Chain chain;
    const TexelKernels kernels = TexelKernelsForToken(token);
    const MipConversion conversion{kernels.unpack, kernels.pack, MipmapFilterForToken(token),
                                   false};
    const uint64_t zero = 0;
    for (auto _ : state) {
        int32_t size = kSize;
        for (size_t i = 1; i < chain.levels.size(); ++i, size /= 2) {
            const MipLevelView source{reinterpret_cast<uint8_t*>(chain.levels[i - 1].data()),
                                      static_cast<uint32_t>(size * 4), &zero};
            const MipLevelView destination{reinterpret_cast<uint8_t*>(chain.levels[i].data()),
                                           static_cast<uint32_t>(size / 2 * 4), &zero};
            GenerateMipLevelFromAbove(kMipKind2D, source, size, size, 1, destination, 4,
                                      conversion);
        }
        benchmark::DoNotOptimize(chain.levels.back().data());
    }
    state.SetItemsProcessed(state.iterations() * ChainTexels());
}

void BM_MipmapChainLinear(benchmark::State& state) {
    RunKernels(state, 317);
}
void BM_MipmapChainSrgb(benchmark::State& state) {
    RunKernels(state, 330);
}

// The baseline: per byte, the rounded mean of the four bytes above.
void BM_PlainBoxLoop(benchmark::State& state) {
    Chain chain;
    for (auto _ : state) {
        int32_t size = kSize;
        for (size_t i = 1; i < chain.levels.size(); ++i, size /= 2) {
            const auto* src = reinterpret_cast<const uint8_t*>(chain.levels[i - 1].data());
            auto* dst = reinterpret_cast<uint8_t*>(chain.levels[i].data());
            const int32_t half = size / 2;
            const size_t pitch = static_cast<size_t>(size) * 4;
            for (int32_t y = 0; y < half; ++y) {
                for (int32_t x = 0; x < half; ++x) {
                    const uint8_t* a = src + 2 * y * pitch + 8 * x;
                    for (int c = 0; c < 4; ++c) {
                        dst[(static_cast<size_t>(y) * half + x) * 4 + c] = static_cast<uint8_t>(
                            (a[c] + a[4 + c] + a[pitch + c] + a[pitch + 4 + c] + 2) / 4);
                    }
                }
            }
        }
        benchmark::DoNotOptimize(chain.levels.back().data());
    }
    state.SetItemsProcessed(state.iterations() * ChainTexels());
}

BENCHMARK(BM_MipmapChainLinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MipmapChainSrgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBoxLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
