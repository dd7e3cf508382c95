// Replays every input of the ARB fuzz corpus (seeds and inputs that once
// failed).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/gl/arb/fuzz/arb_fuzz_input.h"

namespace {

TEST(ArbFuzzCorpus, EveryInputRunsCleanly) {
    const std::filesystem::path corpus = PELO7_ARB_FUZZ_CORPUS;
    size_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
        EXPECT_EQ(RunArbFuzzInput(data.data(), data.size()), "") << entry.path().filename();
        ++inputs;
    }
    EXPECT_GT(inputs, 0u);
}

}  // namespace
