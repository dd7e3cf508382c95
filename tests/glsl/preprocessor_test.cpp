// The preprocessor's messages, macros, conditionals, directives and
// predefined macros, through the compile entry.
#include <gtest/gtest.h>

#include <string>

#include "tests/glsl/glsl_test_support.h"

namespace {

constexpr const char* kMain = "\nvoid main() {}\n";

struct MessageCase {
    const char* source;
    const char* message;  // a line of the log contains it
    bool compiles;
};

class PreprocessorMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(PreprocessorMessages, ReportsTheirText) {
    const MessageCase& c = GetParam();
    GlslSession session(CompatApi(), DesktopExtensions());
    const GlslCompileOutput out = session.Compile({std::string(c.source) + kMain}, 4);
    if (c.message[0] == '\0') {
        EXPECT_EQ(CountLines(out.infoLog, "ERROR"), 0) << out.infoLog;
    } else {
        EXPECT_EQ(CountLines(out.infoLog, c.message), 1) << out.infoLog;
    }
    EXPECT_EQ(out.result == 0, c.compiles) << out.infoLog;
}

const MessageCase kMessageCases[] = {
    {"#define A 1\n#define A 2", "Macro Redefined A", false},
    {"#define A 1\n#define A 1", "", true},
    {"#define A(x) x+1\n#define A(y) y+1", "Macro Redefined A", false},
    {"#if UNDEFINED_NAME\n#endif", "incorrect preprocessor directive", false},
    {"#if 1", "#endif missing!! Compilation stopped", false},
    {"#else", "#else mismatch", false},
    {"#endif", "#endif mismatch", false},
    {"#elif 1", "#elif mismatch", false},
    {"#if 0\n#else\n#else\n#endif", "#else after a #else", false},
    {"#error boom  here", "boom here", false},
    {"#include x", "Invalid Directive include", false},
    {"int a; #define X 1", "preprocessor command must not be precededby any other statement",
     false},
    {"#version 330\n#version 330", "after #version always only other token are allowed", false},
    {"#version 310", "GLSL ES version 310 requires specifying ES profile", false},
    {"#version 300 core", "incorrect profile token for GLSL 300", false},
    {"#version 100 es", "Incorrect GLSL version for token es: 100", false},
    {"#version 200", "Incorrect GLSL version: 200", false},
    {"#version 330core", "#version", false},
    {"#extension GL_FOO : require", "'GL_FOO' is not supported", false},
    {"#extension GL_FOO : enable", "WARNING: 0:1: '#extension' :  'GL_FOO' is not supported", true},
    {"#extension all : enable", "'all' cannot have 'require' or 'enable' behavior", false},
    {"#extension GL_ARB_gpu_shader5 : off", "behavior 'off' is not supported", false},
    {"#extension GL_ARB_gpu_shader5", "':' missing after extension name", false},
    {"#extension", "extension name not specified", false},
    {"#pragma", "#pragma", false},
    {"#pragma optimize(on", "optimize pragma syntax is incorrect", false},
    {"#pragma debug[off)", "\"(\" expected after 'debug' keyword", false},
    {"#undef", "#undef", false},
    {"#line x", "#line", false},
    {"#define F(a) a\nint q = F(1,2);", "Too many args in Macro  F", false},
    {"#define F(a,b) a\nint q = F(1);", "Too few args in Macro F", false},
    {"#define F(a) a\nint q = F(1", "EOF in Macro  F", false},
    {"#define C(a,b) a ## ## b\nint C(x,y);", "missing parameter between ## and ##", false},
    {"#if 1/0\n#endif", "division by zero in preprocessor expression", false},
    {"#if 1%0\n#endif", "modulo by zero in preprocessor expression", false},
    {"#if (-2147483647-1)/-1\n#endif", "division by zero in preprocessor expression", false},
    {"#if 1 +\n#endif", "incorrect preprocessor directive", false},
    {"#define X 1 \\\n + 2\n#if X != 3\n#error wrong\n#endif", "", true},
    {"int q = 2147483648;", "ERROR___INTEGER_CONST_OVERFLOW", false},
    {"uint q = 4294967296u;", "ERROR___UNSIGNED_INTEGER_CONST_OVERFLOW", false},
    {"float q = 1.5e;", "ERROR___ERROR_IN_EXPONENT", false},
    {"#  \n# 1 2", "unexpected tokens following preprocessor directive", false},
};

INSTANTIATE_TEST_SUITE_P(Table, PreprocessorMessages, ::testing::ValuesIn(kMessageCases));

struct TextCase {
    const char* source;
    const char* expected;  // the preprocessed text contains it
};

class PreprocessedText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PreprocessedText, ExpandsTo) {
    const TextCase& c = GetParam();
    GlslSession session(CompatApi(), DesktopExtensions());
    std::string text, log;
    session.Preprocess({c.source}, 4, &text, &log);
    EXPECT_NE(text.find(c.expected), std::string::npos) << text << log;
}

const TextCase kTextCases[] = {
    {"#define CAT(a,b) a##b\n#define ID(x) x\nint CAT(fo,o) = ID(CAT(1,2));", "int foo = 12 ;"},
    {"#define CAT(a,b) a##b\nCAT(f, 0) 0", "f0 0"},
    {"#define F (x)\nF", "( x )"},
    {"#define G(x) [x]\nG (1) G", "[ 1 ] G"},
    {"#define A B\n#define B A\nA", "A"},
    {"#define SQ(x) ((x)*(x))\n#define TWO 2\nSQ(SQ(TWO))",
     "( ( ( ( 2 ) * ( 2 ) ) ) * ( ( ( 2 ) * ( 2 ) ) ) )"},
    {"#define E\nE x E", "x"},
    {"#if 1 + 2 * 3 == 7 && -1 >> 1 == -1 && 1 << 33 == 2\nyes\n#else\nno\n#endif", "yes"},
    {"#define M 1\n#undef M\n#if defined(M) || defined M\nbad\n#else\ngood\n#endif", "good"},
    {"#ifdef GL_FRAGMENT_PRECISION_HIGH\nhigh\n#endif", "high"},
    {"#ifdef GL_ARB_gpu_shader5\next\n#endif", "ext"},
    {"#if __VERSION__ == 110 && defined(GL_compatibility_profile)\ndefault\n#endif", "default"},
    {"#version 330\n#if __VERSION__ == 330 && defined(GL_core_profile)\ncore\n#endif", "core"},
    {"#version 150 compatibility\n#if __VERSION__ == 150\nc150\n#endif", "c150"},
    {"\n\n\n\nint x = __LINE__;", "int x = 5 ;"},
    {"a  /* c */b // d\nc", "a b"},
    {"1.5f 0x1Fu 017 08 .5 1e3 2.0lf", "1.5f 0x1Fu 017 08 .5 1e3 2.0lf"},
    {"a+=b a+ =b", "a += b a + = b"},
};

INSTANTIATE_TEST_SUITE_P(Table, PreprocessedText, ::testing::ValuesIn(kTextCases));

TEST(Preprocessor, StringsNumberTokensAndFileExpands) {
    GlslSession session(CompatApi(), DesktopExtensions());
    const GlslCompileOutput out =
        session.Compile({"void main() {", "\n", "\nint x = __FILE__; y = 1; }"}, 4);
    EXPECT_NE(out.infoLog.find("ERROR: 2:2: 'y' : undeclared identifier"), std::string::npos)
        << out.infoLog;
    // A macro defined in one string is seen in the next; an identifier runs
    // on across the boundary.
    const GlslCompileOutput joined =
        session.Compile({"#define T float\nvoid main() { T va", "lue = 1.0; }"}, 4);
    EXPECT_EQ(joined.result, 0) << joined.infoLog;
}

TEST(Preprocessor, LineDirectiveAndSaturation) {
    GlslSession session(CompatApi(), DesktopExtensions());
    GlslCompileOutput out = session.Compile({"#line 10 2\nvoid main() { x = 1; }"}, 4);
    EXPECT_NE(out.infoLog.find("ERROR: 2:11: 'x' : undeclared identifier"), std::string::npos)
        << out.infoLog;
    out = session.Compile({"#line 70000 99999\nvoid main() { x = 1; }"}, 4);
    EXPECT_NE(out.infoLog.find("ERROR: 32767:65535: 'x'"), std::string::npos) << out.infoLog;
}

TEST(Preprocessor, NestingLimits) {
    GlslSession session(CompatApi(), DesktopExtensions());
    std::string ifs;
    for (int i = 0; i < 64; ++i) ifs += "#if 1\n";
    for (int i = 0; i < 64; ++i) ifs += "#endif\n";
    EXPECT_EQ(session.Compile({ifs + kMain}, 4).result, 0);
    std::string deep;
    for (int i = 0; i < 65; ++i) deep += "#if 1\n";
    for (int i = 0; i < 65; ++i) deep += "#endif\n";
    EXPECT_EQ(
        CountLines(session.Compile({deep + kMain}, 4).infoLog, "max #if nesting depth exceeded"),
        1);
    const std::string parens =
        "#if " + std::string(300, '(') + "1" + std::string(300, ')') + "\n#endif";
    EXPECT_NE(session.Compile({parens + kMain}, 4).infoLog.find("#if expression nesting too deep"),
              std::string::npos);
    std::string calls = "#define F(x) x\nint q = ";
    for (int i = 0; i < 200; ++i) calls += "F(";
    calls += "1" + std::string(200, ')') + ";";
    const GlslCompileOutput out = session.Compile({calls + kMain}, 4);
    EXPECT_NE(out.infoLog.find("macro expansion too deep"), std::string::npos);
    EXPECT_NE(out.result, 0);
}

TEST(Preprocessor, EsForbidsGlMacrosAndDefinesGlEs) {
    GlslSession session(EsApi(), {});
    GlslCompileOutput out = session.Compile({"#define GL_X 1\nvoid main() {}"}, 0);
    EXPECT_NE(out.infoLog.find("Defining macros starting with GL is forbidden."),
              std::string::npos);
    std::string text, log;
    session.Preprocess({"#if defined(GL_ES) && __VERSION__ == 100\nes\n#endif"}, 0, &text, &log);
    EXPECT_NE(text.find("es"), std::string::npos) << text << log;
}

TEST(Preprocessor, PragmasSetSwitchesOfTheDefinition) {
    GlslSession session(CompatApi(), DesktopExtensions());
    const GlslCompileOutput out =
        session.Compile({"#pragma optimize(off)\n#pragma debug(on)\nvoid main() {}"}, 4);
    ASSERT_EQ(out.result, 0) << out.infoLog;
    GlslAggregateNode* root = session.ir->root->AsAggregate();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->op, EOpFunctionDefinition);
    EXPECT_EQ(root->optimize, 0);
    EXPECT_EQ(root->debug, 1);
}

}  // namespace
