// Text and number handling of the web daemon: escaping, number reading, the
// key phrase and the page templates.
#include <gtest/gtest.h>

#include <sstream>

#include "tools/webcfg/html_text.h"
#include "tools/webcfg/key_phrase.h"
#include "tools/webcfg/number_text.h"
#include "tools/webcfg/page_template.h"

namespace webcfg {
namespace {

TEST(WebcfgText, HtmlEscapeReplacesTheFiveSpecials) {
    EXPECT_EQ(html_escape("a&b<c>d'e\"f"), "a&amp;b&lt;c&gt;d&#39;e&quot;f");
    EXPECT_EQ(html_escape("HDMI-1 1920x1080"), "HDMI-1 1920x1080");
}

TEST(WebcfgText, JsEscapeCannotCloseStringOrScript) {
    const std::string s = js_escape("a'b\"c\\d</script>\n");
    EXPECT_EQ(s, "a\\x27b\\x22c\\x5Cd\\x3C\\x2Fscript\\x3E\\x0A");
    EXPECT_EQ(js_escape("VGA-1"), "VGA-1");
}

TEST(WebcfgText, StrtolongReadsWholeUnsignedNumbers) {
    struct Case {
        std::optional<std::string> text;
        unsigned long want;
    } cases[] = {
        {std::nullopt, 7}, {"", 7},      {"0x00FF8040", 0xFF8040},
        {"0x1", 1},        {"010", 8},   {"384", 384},
        {"12 ", 7},        {"12abc", 7}, {"-1", 7},
        {" 5", 7},         {"0x", 7},    {"99999999999999999999", 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strtolong(c.text, 7), c.want) << c.text.value_or("<none>");
}

TEST(WebcfgText, StrtoindexScalesAndRejects) {
    struct Case {
        std::optional<std::string> text;
        int scale;
        long want;
    } cases[] = {
        {"255", 1, 255},       {"0", 1, 0},
        {"256", 1, 256},       {"1.5", 1, -1},
        {"12x", 1, -1},        {"-3", 1, -1},
        {std::nullopt, 1, -1}, {"", 32, -1},
        {"1.5", 32, 48},       {"2.5", 32, 80},
        {"1.25", 256, 320},    {"0.999", 256, 255},
        {"-0.5", 32, -1},      {"nan", 32, -1},
        {"inf", 256, -1},      {"1e300", 256, -1},
        {"1e-300", 256, 0},    {"3.0abc", 32, -1},
        {"7", 0, 7},           {"99999999999999999999", 1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strtoindex(c.text, c.scale), c.want)
            << c.text.value_or("<none>") << " scale " << c.scale;
}

TEST(WebcfgText, KeyMatchesExactBytesOnly) {
    EXPECT_TRUE(keyMatches("Open Sesame", "Open Sesame"));
    for (const char* other : {"Open sesame", "Open Sesam", "Open Sesame!", "", "Xpen Sesame"})
        EXPECT_FALSE(keyMatches("Open Sesame", other)) << other;
    EXPECT_FALSE(keyMatches("Open Sesame", nullptr));
}

struct StartCase {
    std::vector<const char*> argv;
    std::string input;
    bool usage;
    std::optional<std::string> key;
    std::string output;
};

TEST(WebcfgText, KeyPhraseFromCommandLineOrPrompt) {
    const std::string prompt = "Please enter a security key (or just press enter for no key)\n";
    const std::string warning =
        "Security warning:\n\tNo key provided. Any user can connect to the daemon\n";
    const StartCase cases[] = {
        {{"webcfg", "--no-key"}, "", false, std::nullopt, ""},
        {{"webcfg", "my key"}, "", false, "my key", ""},
        {{"webcfg"}, "typed key\n", false, "typed key", prompt},
        {{"webcfg"}, "\n", false, std::nullopt, prompt + warning},
        {{"webcfg"}, "", false, std::nullopt, prompt + warning},
        {{"webcfg", "a", "b"},
         "",
         true,
         std::nullopt,
         "Only 1 argument expected. Syntax:\n  webcfg <optional key phrase>\n     or\n"
         "  webcfg --no-key\n"},
    };
    for (const StartCase& c : cases) {
        std::istringstream in(c.input);
        std::ostringstream out;
        const StartOptions o =
            settleKeyPhrase(static_cast<int>(c.argv.size()), c.argv.data(), in, out);
        EXPECT_EQ(o.usage, c.usage);
        EXPECT_EQ(o.key, c.key);
        EXPECT_EQ(out.str(), c.output);
    }
}

TEST(WebcfgText, TemplateFillsNumberedPoints) {
    EXPECT_EQ(fillTemplate("a{{2}}b{{1}}c{{1}}", {"X", "YY"}), "aYYbXcX");
    // Markers out of range or malformed stay as they are.
    EXPECT_EQ(fillTemplate("{{3}}{{x}}{{", {"X"}), "{{3}}{{x}}{{");
}

}  // namespace
}  // namespace webcfg
