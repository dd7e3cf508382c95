// Keyword and operator gates, literals and the scanner's own errors.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "OpenGL/source/core/glsl/frontend/scanner_gates.h"
#include "OpenGL/source/core/glsl/frontend/token_codes.h"
#include "tests/glsl/glsl_test_support.h"

namespace {

struct GateCase {
    const char* version;  // the #version line, or "" for the default
    const char* text;     // scanned after the version line
    int token;            // the first token, 0 for the end of input
    const char* message;  // a log line contains it ("" for a clean log)
};

class KeywordGates : public ::testing::TestWithParam<GateCase> {};

TEST_P(KeywordGates, DecideTokenIdentifierOrReserved) {
    const GateCase& c = GetParam();
    GlslSession session(CompatApi(), DesktopExtensions());
    std::string log;
    const std::string source = std::string(c.version) + "\n" + c.text;
    const std::vector<CapturedToken> tokens = ScanTokens(session, source, 4, &log);
    const int first = tokens.empty() ? 0 : tokens[0].code;
    EXPECT_EQ(first, c.token) << c.version << " " << c.text << "\n" << log;
    if (c.message[0] == '\0') {
        EXPECT_EQ(log, "") << c.text;
    } else {
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
    }
}

const GateCase kGateCases[] = {
    // GL_ARB_fragment_coord_conventions is required in every version, so
    // "layout" is always a keyword on the desktop.
    {"#version 110", "layout", T_LAYOUT, ""},
    {"#version 140", "layout", T_LAYOUT, ""},
    {"#version 110", "packed", 0, "Reserved word."},
    {"#version 140", "layout(packed)", T_LAYOUT, ""},
    {"#version 120", "switch", T_IDENTIFIER, ""},
    {"#version 100", "switch", 0, "Reserved word."},
    {"", "switch", T_SWITCH, "symbol not available in current GLSL version"},
    {"#version 300 es", "double", T_DOUBLE, ""},
    {"#version 100", "double", 0, "Reserved word."},
    {"#version 150", "double", T_IDENTIFIER, ""},  // GL_ARB_gpu_shader_fp64 not enabled
    {"#version 150\n#extension GL_ARB_gpu_shader_fp64 : enable", "double", T_DOUBLE, ""},
    {"#version 130", "image2D", 0, "Reserved word."},
    {"#version 120", "image2D", T_IDENTIFIER, ""},
    {"#version 420", "image2D", T_IMAGE2D, ""},
    {"#version 100", "sample", T_IDENTIFIER, ""},
    {"#version 310 es", "sample", T_SAMPLE, ""},  // ES 3.x requires GL_ARB_gpu_shader5
    {"#version 400", "sample", T_SAMPLE, ""},
    {"#version 120", "%", T_IDENTIFIER, ""},
    {"", "%", T_PERCENT, "symbol not available in current GLSL version"},
    {"#version 130", "a % b", T_IDENTIFIER, ""},
    {"#version 120", "0x1Fu", T_IDENTIFIER, ""},
    {"#version 120\n#extension GL_EXT_gpu_shader4 : enable", "0x1Fu", T_UINT_CONSTANT, ""},
    {"#version 120", "31u", T_UINT_CONSTANT, ""},
    {"#version 120", "037u", T_UINT_CONSTANT, ""},
    {"#version 130", "019", 0, "Invalid Octal number."},
    {"#version 130", "08", 0, "Invalid Octal number."},
    {"#version 130", "09.5", T_FLOAT_CONSTANT, ""},
    {"#version 400", "1.0lf", T_DOUBLE_CONSTANT, ""},
    {"#version 130", "union", 0, "Reserved word."},
    {"", "superp", T_IDENTIFIER, "symbol not available in current GLSL version"},
    {"#version 130", "superp", 0, "Reserved word."},
    {"#version 130", "$", T_LESS, ""},  // the preprocessor hands over "<undefined>"
    {"#version 330", "true", T_BOOL_CONSTANT, ""},
    {"#version 330", "varying out", T_IDENTIFIER, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, KeywordGates, ::testing::ValuesIn(kGateCases));

TEST(Scanner, KeywordTableHasEveryRow) {
    EXPECT_EQ(KeywordRowCount(), 278);
}

TEST(Scanner, StartStatesAndTypeNames) {
    GlslSession session(CompatApi(), DesktopExtensions());
    std::string log;
    auto tokens =
        ScanTokens(session, "#version 330\nv.length v.float layout(location) location", 4, &log);
    ASSERT_EQ(tokens.size(), 11u) << log;
    EXPECT_EQ(tokens[1].code, T_DOT);
    EXPECT_EQ(tokens[2].code, T_FIELD_SELECTION);
    EXPECT_EQ(tokens[5].code, T_FIELD_SELECTION);  // "float" after a dot
    EXPECT_EQ(tokens[8].code, T_LOCATION);         // inside the layout list
    EXPECT_EQ(tokens[10].code, T_IDENTIFIER);      // after the list closed
    // With the extension enabled, "varying out" with one blank is one token.
    tokens = ScanTokens(session, "#extension GL_EXT_gpu_shader4 : enable\nvarying out", 4, &log);
    ASSERT_FALSE(tokens.empty()) << log;
    EXPECT_EQ(tokens[0].code, T_VARYING_OUT);
}

TEST(Scanner, UnknownCharacterFailsTheCompile) {
    GlslSession session(CompatApi(), DesktopExtensions());
    const GlslCompileOutput out = session.Compile({"void main() { int a; a = 1 $ 2; }"}, 4);
    EXPECT_NE(out.result, 0) << out.infoLog;
}

TEST(Scanner, NumbersIgnoreTheApplicationLocale) {
    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "C.UTF-8"};
    const char* chosen = nullptr;
    for (const char* name : locales) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr &&
            *std::localeconv()->decimal_point == ',') {
            chosen = name;
            break;
        }
    }
    GlslSession session(CompatApi(), DesktopExtensions());
    const GlslCompileOutput out = session.Compile(
        {"#version 130\nconst float h = 1.5;\nvoid main() { float x = h; }"}, 4, true);
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_EQ(out.result, 0) << out.infoLog;
    EXPECT_NE(out.tree.find("Constant 1.5"), std::string::npos) << out.tree;
    if (chosen == nullptr) GTEST_SKIP() << "no comma-decimal locale installed";
}

}  // namespace
