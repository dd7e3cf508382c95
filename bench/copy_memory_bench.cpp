// CopyMemory against the C library's memcpy, sizes 8 B to 64 MiB, with
// aligned and misaligned buffers. After the usual benchmark output a table
// shows both rates per case and their ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dri/copy_memory.h"

namespace {

// Both routines are called directly, as the driver calls them, so that the
// inline small-copy check of CopyMemory is measured where it belongs.
enum class Routine { CopyMemory, Memcpy };

struct Buffers {
    uint8_t* src = nullptr;
    uint8_t* dst = nullptr;
    size_t capacity = 0;

    void Reserve(size_t n) {
        if (n <= capacity) return;
        std::free(src);
        std::free(dst);
        capacity = n;
        src = static_cast<uint8_t*>(std::aligned_alloc(64, capacity));
        dst = static_cast<uint8_t*>(std::aligned_alloc(64, capacity));
        std::memset(src, 0x5A, capacity);
        std::memset(dst, 0, capacity);
    }
};

Buffers g_buffers;

template <Routine routine>
void RunCopy(benchmark::State& state, size_t size, size_t dstOffset, size_t srcOffset) {
    g_buffers.Reserve(((size + 64 + 4095) / 4096) * 4096);
    uint8_t* dst = g_buffers.dst + dstOffset;
    const uint8_t* src = g_buffers.src + srcOffset;
    for (auto _ : state) {
        if constexpr (routine == Routine::CopyMemory) {
            CopyMemory(dst, src, size);
        } else {
            std::memcpy(dst, src, size);
        }
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

struct Result {
    double copyMemoryNs = 0;
    double memcpyNs = 0;
};

// Collects per-iteration times while printing as the console reporter does.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, Result> results;
    std::vector<std::string> order;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.iterations == 0) continue;
            std::string name = run.benchmark_name();
            double ns = run.GetAdjustedRealTime();
            bool isCopyMemory = name.rfind("CopyMemory/", 0) == 0;
            std::string key = name.substr(name.find('/') + 1);
            if (results.find(key) == results.end()) order.push_back(key);
            (isCopyMemory ? results[key].copyMemoryNs : results[key].memcpyNs) = ns;
        }
    }
};

std::string SizeText(size_t size) {
    if (size >= (1u << 20)) return std::to_string(size >> 20) + "MiB";
    if (size >= 1024) return std::to_string(size >> 10) + "KiB";
    return std::to_string(size) + "B";
}

}  // namespace

int main(int argc, char** argv) {
    const size_t sizes[] = {8,    15,    16,    64,     127,      128,      256,       1024,
                            4096, 16384, 65536, 262144, 1u << 20, 4u << 20, 16u << 20, 64u << 20};
    struct Alignment {
        const char* name;
        size_t dst;
        size_t src;
    };
    const Alignment alignments[] = {
        {"aligned", 0, 0}, {"dst+3,src+7", 3, 7}, {"dst+0,src+4", 0, 4}};
    for (size_t size : sizes) {
        for (const Alignment& a : alignments) {
            std::string suffix = SizeText(size) + "/" + a.name;
            // Interleaved so both run under the same machine conditions.
            benchmark::RegisterBenchmark(
                ("CopyMemory/" + suffix).c_str(),
                [=](benchmark::State& s) { RunCopy<Routine::CopyMemory>(s, size, a.dst, a.src); });
            benchmark::RegisterBenchmark(("memcpy/" + suffix).c_str(), [=](benchmark::State& s) {
                RunCopy<Routine::Memcpy>(s, size, a.dst, a.src);
            });
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-24s %14s %14s %14s %14s %8s\n", "case", "CopyMemory ns", "memcpy ns",
                "CopyMemory GB/s", "memcpy GB/s", "ratio");
    for (const std::string& key : reporter.order) {
        const Result& r = reporter.results[key];
        if (r.copyMemoryNs <= 0 || r.memcpyNs <= 0) continue;
        size_t size = 0;
        for (size_t s : sizes) {
            if (key.rfind(SizeText(s) + "/", 0) == 0) size = s;
        }
        std::printf("%-24s %14.2f %14.2f %15.2f %14.2f %8.2f\n", key.c_str(), r.copyMemoryNs,
                    r.memcpyNs, size / r.copyMemoryNs, size / r.memcpyNs,
                    r.copyMemoryNs / r.memcpyNs);
    }
    std::printf("ratio = CopyMemory time / memcpy time (below 1: CopyMemory faster)\n");
    return 0;
}
