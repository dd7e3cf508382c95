// Replays the daemon's request-parser fuzz corpus, and requests that reach
// each of the parser target's checks.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fuzz_corpus.h"
#include "tests/tools/webcfg/fuzz/webcfg_parser_input.h"
#include "tools/webcfg/settings_requests.h"

namespace {

std::string RunParser(const std::string& input) {
    return webcfg_fuzz::RunParserInput(reinterpret_cast<const uint8_t*>(input.data()),
                                       input.size());
}

TEST(WebcfgParserCorpus, EveryInputRunsCleanly) {
    EXPECT_GT(ReplayFuzzCorpus(PELO7_WEBCFG_PARSER_CORPUS,
                               [](const uint8_t* data, size_t size) {
                                   EXPECT_EQ(webcfg_fuzz::RunParserInput(data, size), "");
                               }),
              0u);
}

// Fields: path, eight request values, listing, number text, scale.
std::string Fields(const std::vector<std::string>& fields) {
    std::string s;
    for (size_t i = 0; i < fields.size(); ++i) s += (i ? std::string(1, '\0') : "") + fields[i];
    return s;
}

TEST(WebcfgParserCorpus, RequestsThatReachEachCheckPass) {
    const std::string listing =
        "Screen 0: minimum 8 x 8, current 640 x 480, maximum 4096 x 4096\n"
        "A connected 640x480+0+0 0mm x 0mm\n   640x480       60.00*+\n   320x240  60.00\n"
        "B connected 640x480+0+0 0mm x 0mm\n   800x600       60.00\n";
    const std::vector<std::vector<std::string>> inputs = {
        // Assets in the folder, a link out of it, a link to a folder, escapes.
        {"/browser_inc/page.js"},
        {"/browser_inc/sub/style.css"},
        {"/browser_inc/out.js"},
        {"/browser_inc/up/secret"},
        {"/browser_inc/%2e%2e/secret"},
        {"/browser_inc/page.js%00.png"},
        // Two outputs, modes listed and not, a position, values with
        // spaces and options in them.
        {"/xr", "A", "B", "--left-of", "320x240", "800x600", "A", "B", "2", listing},
        {"/xr", "A", "B", "--rotate%20left", "1x1;reboot", "800x600", "A", "B", "1", listing},
        {"/xr", "--output", "A", "\x01", "\x01", "\x01", "\x01", "\x01", "\x01", listing},
        // Numbers and values.
        {"/", "crtc0", "", "", "", "", "", "", "", "", "42", "\x01"},
        {"/", "crtc1", "", "", "", "", "", "", "", "", "2.5", "\x08"},
        {"/", "..", "", "", "", "", "", "", "", "", "-1", "\x04"},
        {"/", "plane0", "", "", "", "", "", "", "", "", "1%0a2", "\x01"},
    };
    for (const auto& fields : inputs) {
        SCOPED_TRACE(fields[0] + (fields.size() > 1 ? " " + fields[1] : ""));
        EXPECT_EQ(RunParser(Fields(fields)), "");
    }
}

// What the xrandr check takes as the only safe arguments: fixed words and
// the listing's names, whatever else the request's values hold.
TEST(WebcfgParserCorpus, OnlyListedNamesReachTheXrandrCommand) {
    const std::string listing =
        "Screen 0: minimum 8 x 8, current 640 x 480, maximum 4096 x 4096\n"
        "A connected 640x480+0+0 0mm x 0mm\n   640x480       60.00*+\n   320x240  60.00\n"
        "B connected 640x480+0+0 0mm x 0mm\n   800x600       60.00\n";
    webcfg::XrandrRequest r{"A", "B", "--left-of", "320x240", "800x600", "A", "B", "2"};
    EXPECT_EQ(webcfg::buildXrandrCommand(r, listing).args,
              (std::vector<std::string>{"--output", "A", "--mode", "320x240", "--left-of", "B",
                                        "--output", "B", "--mode", "800x600", "--primary"}));
    r = {"A", "B", "--rotate left", "1x1;reboot", "800x600", "A", "B", "1"};
    EXPECT_EQ(webcfg::buildXrandrCommand(r, listing).args,
              (std::vector<std::string>{"--output", "A", "--auto", "--primary", "B", "--output",
                                        "B", "--mode", "800x600"}));
}

}  // namespace
