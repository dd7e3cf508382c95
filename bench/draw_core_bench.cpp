// Client-index upload of the draw core: the copy that also finds the index
// range, for 16- and 32-bit indices, beside memcpy of the same bytes. The
// ratio of the two rows of one size is the figure to read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gl/draw/index_range_copy.h"

namespace {

template <typename T>
std::vector<T> MakeIndices(size_t count) {
    std::vector<T> indices(count);
    uint32_t state = 12345;
    for (T& index : indices) {
        state = state * 1664525u + 1013904223u;
        index = static_cast<T>(state >> 8);
    }
    return indices;
}

// Source and destination of one row in one block, the destination 64 bytes
// past a 4 KiB boundary from the source: separately allocated vectors of
// 8 KiB and more come back page-aligned at page-multiple distances, where
// every store aliases the load of the same page offset and the copy runs at
// a fraction of its speed.
template <typename T>
struct CopyBuffers {
    explicit CopyBuffers(size_t count) : count(count) {
        const size_t bytes = count * sizeof(T);
        span = (bytes + 4095) / 4096 * 4096 + 64;
        block.resize((span + bytes) / sizeof(T) + 1);
        const std::vector<T> indices = MakeIndices<T>(count);
        std::memcpy(source(), indices.data(), bytes);
        std::memset(destination(), 0, bytes);
    }
    T* source() { return block.data(); }
    T* destination() { return block.data() + span / sizeof(T); }
    size_t count;
    size_t span;
    std::vector<T> block;
};

// kRestart: the copy that leaves the restart index out of the range.
template <typename T, GLenum kType, bool kRestart = false>
void UploadWithRange(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    CopyBuffers<T> buffers(count);
    const auto restartIndex = static_cast<uint32_t>(static_cast<T>(~T{0}));
    for (auto _ : state) {
        IndexRange range =
            CopyIndicesWithRange(buffers.destination(), buffers.source(),
                                 static_cast<uint32_t>(count), kType, kRestart, restartIndex);
        benchmark::DoNotOptimize(range);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count * sizeof(T)));
}

template <typename T>
void Memcpy(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    CopyBuffers<T> buffers(count);
    for (auto _ : state) {
        std::memcpy(buffers.destination(), buffers.source(), count * sizeof(T));
        benchmark::DoNotOptimize(buffers.destination());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count * sizeof(T)));
}

#define PELO7_INDEX_SIZES ->Arg(3)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20)

BENCHMARK(UploadWithRange<uint16_t, GL_UNSIGNED_SHORT>) PELO7_INDEX_SIZES;
BENCHMARK(UploadWithRange<uint16_t, GL_UNSIGNED_SHORT, true>) PELO7_INDEX_SIZES;
BENCHMARK(Memcpy<uint16_t>) PELO7_INDEX_SIZES;
BENCHMARK(UploadWithRange<uint32_t, GL_UNSIGNED_INT>) PELO7_INDEX_SIZES;
BENCHMARK(UploadWithRange<uint32_t, GL_UNSIGNED_INT, true>) PELO7_INDEX_SIZES;
BENCHMARK(Memcpy<uint32_t>) PELO7_INDEX_SIZES;

}  // namespace

BENCHMARK_MAIN();
