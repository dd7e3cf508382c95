// Replays every input of the program-binary fuzz corpus (seeds and inputs
// that once failed).
#include <gtest/gtest.h>

#include "tests/glsl/fuzz/program_binary_fuzz_input.h"
#include "tests/support/fuzz_corpus.h"

namespace {

TEST(ProgramBinaryFuzzCorpus, EveryInputRunsCleanly) {
    size_t accepted = 0;
    const size_t inputs =
        ReplayFuzzCorpus(PELO7_PROGRAM_BINARY_FUZZ_CORPUS, [&](const uint8_t* data, size_t size) {
            if (RunProgramBinaryFuzzInput(data, size) == 0) {
                ++accepted;
            }
        });
    EXPECT_GT(inputs, 0u);
    // The seeds are whole binaries: mutations of them reach every reader.
    EXPECT_GE(accepted, 4u);
}

}  // namespace
