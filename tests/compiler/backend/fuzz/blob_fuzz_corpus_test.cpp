// Replays every input of the blob fuzz corpus (seeds and inputs that once
// failed).
#include <gtest/gtest.h>

#include "tests/compiler/backend/fuzz/blob_fuzz_input.h"
#include "tests/support/fuzz_corpus.h"

namespace {

TEST(BlobFuzzCorpus, EveryInputRunsCleanly) {
    EXPECT_GT(ReplayFuzzCorpus(PELO7_BLOB_FUZZ_CORPUS, RunBlobFuzzInput), 0u);
}

}  // namespace
