// CreateSurfaceLayout for common shapes, beside the cost of allocating and
// freeing the layout record alone.
#include <benchmark/benchmark.h>

#include "os/hardware_info.h"
#include "os/surface_layout.h"

namespace {

void PublishFamily(int coreFamily) {
    FeatureTable features{};
    WorkaroundTable workarounds{};
    PlatformRecord platform{};
    platform.words[0] = coreFamily == 11 ? 16 : coreFamily == 10 ? 14 : coreFamily == 9 ? 13 : 18;
    platform.words[2] = platform.words[3] = static_cast<uint32_t>(coreFamily);
    PmqInitGlobalContext(&features, &workarounds, 1, platform);
}

SurfaceLayoutParams Shape(int shape) {
    SurfaceLayoutParams p{};
    p.format = 8;  // 32 bits per element
    p.flagsA = SurfaceFlag(17);
    p.flagsB = SurfaceFlag(24);  // Y tiling
    switch (shape) {
        case 0:  // 2D mip chain 1024 x 1024
            p.resourceType = 2;
            p.width = p.height = 1024;
            p.highestMipLevel = 10;
            break;
        case 1:  // cube map 256 x 256 with mips
            p.resourceType = 4;
            p.width = p.height = 256;
            p.highestMipLevel = 8;
            break;
        default:  // 3D 64 x 64 x 64 with mips
            p.resourceType = 3;
            p.width = p.height = p.depth = 64;
            p.highestMipLevel = 6;
            break;
    }
    return p;
}

void BM_CreateSurfaceLayout(benchmark::State& state) {
    PublishFamily(static_cast<int>(state.range(1)));
    const SurfaceLayoutParams params = Shape(static_cast<int>(state.range(0)));
    SurfaceLayout* probe = CreateSurfaceLayout(&params);
    if (!probe) {
        state.SkipWithError("layout refused");
        return;
    }
    DestroySurfaceLayout(probe);
    for (auto _ : state) {
        SurfaceLayout* layout = CreateSurfaceLayout(&params);
        benchmark::DoNotOptimize(layout);
        DestroySurfaceLayout(layout);
    }
    state.SetLabel(state.range(0) == 0 ? "2D 1024 mips" : state.range(0) == 1 ? "cube" : "3D 64");
}
BENCHMARK(BM_CreateSurfaceLayout)
    ->ArgNames({"shape", "family"})
    ->ArgsProduct({{0, 1, 2}, {9, 11, 12}});

void BM_AllocateRecordBaseline(benchmark::State& state) {
    for (auto _ : state) {
        SurfaceLayout* layout = new SurfaceLayout{};
        benchmark::DoNotOptimize(layout);
        delete layout;
    }
}
BENCHMARK(BM_AllocateRecordBaseline);

}  // namespace

BENCHMARK_MAIN();
