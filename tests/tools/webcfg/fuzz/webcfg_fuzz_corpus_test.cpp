// Replays the daemon's request fuzz corpus (seeds and inputs that once
// failed) against the daemon in this process.
#include <gtest/gtest.h>

#include "tests/support/fuzz_corpus.h"
#include "tests/tools/webcfg/fuzz/webcfg_fuzz_input.h"

namespace {

TEST(WebcfgFuzzCorpus, EveryRequestRunsCleanly) {
    EXPECT_GT(ReplayFuzzCorpus(PELO7_WEBCFG_FUZZ_CORPUS,
                               [](const uint8_t* data, size_t size) {
                                   EXPECT_EQ(webcfg_fuzz::RunRequestInput(data, size), "");
                               }),
              0u);
}

}  // namespace
