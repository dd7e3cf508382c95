// Whole-process time of tesk_converter writing a typical configuration into
// a 16 MiB image whose block lies at the end (the longest search), beside
// the time of only reading that image once, the floor of any search.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr std::size_t kImageBytes = 16u << 20;
constexpr std::size_t kBlockBytes = 528 + 150 * 1024;

const char kConfig[] =
    "PcfVersion,2.1\n"
    "ALL\\0\\Name,Panel\n"
    "ALL\\0\\General\\PortOrder,2\n"
    "ALL\\0\\General\\SplashScreen,1\n"
    "ALL\\0\\General\\SplashScreenX,120\n"
    "ALL\\0\\Port\\2\\General\\Edid,1\n"
    "ALL\\0\\Port\\2\\FPInfo\\Width,1024\n"
    "ALL\\0\\Port\\2\\FPInfo\\Height,768\n"
    "ALL\\0\\Port\\2\\Dvo\\DdcPin,5\n"
    "ALL\\0\\Port\\2\\Dtd\\1\\PixelClock,65000\n"
    "ALL\\0\\Port\\2\\Dtd\\1\\HorzActive,1024\n"
    "ALL\\0\\Port\\2\\Dtd\\1\\VertActive,768\n"
    "ALL\\0\\Port\\2\\Attr\\18,1\n";

struct Files {
    std::filesystem::path dir, config, image;
    Files() {
        dir = std::filesystem::temp_directory_path() / "pelo7_converter_bench";
        std::filesystem::create_directories(dir);
        config = dir / "config.txt";
        image = dir / "image.bin";
        std::ofstream(config, std::ios::binary) << kConfig;
        std::vector<char> bytes(kImageBytes, 0x11);
        char* block = bytes.data() + kImageBytes - kBlockBytes;
        std::memcpy(block, "KOBKOB", 7);
        std::memcpy(block + kBlockBytes - 8, "KOBKOB", 7);
        std::ofstream(image, std::ios::binary).write(bytes.data(), bytes.size());
    }
    ~Files() { std::filesystem::remove_all(dir); }
};

void BM_ConvertInto16MiBImage(benchmark::State& state) {
    Files files;
    std::string program = PELO7_CONVERTER, config = files.config, image = files.image;
    char* argv[] = {program.data(), config.data(), image.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start the converter");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the converter failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetBytesProcessed(state.iterations() * kImageBytes);
}
BENCHMARK(BM_ConvertInto16MiBImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadImageOnce(benchmark::State& state) {
    Files files;
    std::vector<char> chunk(64 * 1024);
    for (auto _ : state) {
        std::FILE* f = std::fopen(files.image.c_str(), "rb");
        while (std::fread(chunk.data(), 1, chunk.size(), f) == chunk.size()) {
        }
        std::fclose(f);
        benchmark::DoNotOptimize(chunk.data());
    }
    state.SetBytesProcessed(state.iterations() * kImageBytes);
}
BENCHMARK(BM_ReadImageOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
