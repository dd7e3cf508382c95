// Replays the converter's fuzz corpora (seeds and inputs that once failed).
#include <gtest/gtest.h>

#include "tests/support/fuzz_corpus.h"
#include "tests/tools/converter/fuzz/converter_fuzz_input.h"

namespace {

TEST(ConverterFuzzCorpus, EveryTextRunsCleanly) {
    EXPECT_GT(ReplayFuzzCorpus(PELO7_CONVERTER_FUZZ_DIR "/text_corpus",
                               [](const uint8_t* data, size_t size) {
                                   EXPECT_EQ(converter_fuzz::RunTextInput(data, size), "");
                               }),
              0u);
}

TEST(ConverterFuzzCorpus, EveryBitmapRunsCleanly) {
    EXPECT_GT(ReplayFuzzCorpus(PELO7_CONVERTER_FUZZ_DIR "/image_corpus",
                               [](const uint8_t* data, size_t size) {
                                   EXPECT_EQ(converter_fuzz::RunImageInput(data, size), "");
                               }),
              0u);
}

}  // namespace
