// Replays every input of the GLSL fuzz corpus (seeds and inputs that once failed).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/glsl/fuzz/glsl_fuzz_input.h"

namespace {

TEST(GlslFuzzCorpus, EveryInputRunsCleanly) {
    const std::filesystem::path corpus = PELO7_GLSL_FUZZ_CORPUS;
    size_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        RunGlslFuzzInput(data.data(), data.size());
        ++inputs;
    }
    EXPECT_GT(inputs, 0u);
}

}  // namespace
