// Replays the daemon's request fuzz corpus (seeds and inputs that once
// failed) against the daemon in this process.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fuzz_corpus.h"
#include "tests/tools/webcfg/daemon_harness.h"
#include "tests/tools/webcfg/fuzz/webcfg_fuzz_input.h"

namespace {

std::string RunRequest(const std::string& request) {
    return webcfg_fuzz::RunRequestInput(reinterpret_cast<const uint8_t*>(request.data()),
                                        request.size());
}

TEST(WebcfgFuzzCorpus, EveryRequestRunsCleanly) {
    EXPECT_GT(ReplayFuzzCorpus(PELO7_WEBCFG_FUZZ_CORPUS,
                               [](const uint8_t* data, size_t size) {
                                   EXPECT_EQ(webcfg_fuzz::RunRequestInput(data, size), "");
                               }),
              0u);
}

// The handler runs in this thread, on the module folder of its namespace:
// a colour request writes the display's file, and the next input starts
// from the folder as made.
TEST(WebcfgFuzzCorpus, RequestsReachTheModuleFolderAndLeaveNoTrace) {
    const std::string file = "/sys/module/zelk/control/VGA-1/brightness";
    ASSERT_EQ(RunRequest("GET /color?radio_display=VGA-1&sliderBrightR=255&sliderBrightG=0&"
                  "sliderBrightB=16 HTTP/1.0\r\n\r\n"),
              "");
    EXPECT_EQ(webcfg_test::readFile(file), "0x00FF0010");
    ASSERT_EQ(RunRequest("GET /main HTTP/1.0\r\n\r\n"), "");
    EXPECT_EQ(webcfg_test::readFile(file), "0x00FF8040\n");
}

}  // namespace
