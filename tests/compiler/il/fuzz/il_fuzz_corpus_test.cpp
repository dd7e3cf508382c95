// Replays every input of the fuzz corpus (seeds and inputs that once failed).
#include <gtest/gtest.h>

#include "tests/compiler/il/fuzz/il_fuzz_input.h"
#include "tests/support/fuzz_corpus.h"

namespace {

TEST(ILFuzzCorpus, EveryInputRunsCleanly) {
    EXPECT_GT(ReplayFuzzCorpus(PELO7_IL_FUZZ_CORPUS, RunILFuzzInput), 0u);
}

}  // namespace
