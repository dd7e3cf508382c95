// Shaders of user code parse into the expected trees; syntax errors give
// one line; the parser's limits hold.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/glsl/glsl_test_support.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct GoldenCase {
    const char* file;
    bool es;
};

class GoldenTrees : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTrees, MatchTheirDumps) {
    const std::string dir = PELO7_GLSL_GOLDEN_DIR;
    const std::string file = GetParam().file;
    GlslSession session(GetParam().es ? EsApi() : CompatApi(), DesktopExtensions());
    const GlslCompileOutput out =
        session.Compile({ReadFile(dir + "/" + file)}, StageOfFileName(file), true);
    ASSERT_EQ(out.result, 0) << out.infoLog;
    EXPECT_EQ(out.infoLog + out.tree, ReadFile(dir + "/" + file + ".tree"));
}

INSTANTIATE_TEST_SUITE_P(Shaders, GoldenTrees,
                         ::testing::Values(GoldenCase{"functions.vert", false},
                                           GoldenCase{"control.frag", false},
                                           GoldenCase{"switch.frag", true},
                                           GoldenCase{"structs.vert", false},
                                           GoldenCase{"subroutines.frag", false},
                                           GoldenCase{"calls.frag", false}));

struct ErrorCase {
    const char* source;
    const char* line;  // a whole line of the log
};

class ParserErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParserErrors, GiveTheirLine) {
    GlslSession session(CompatApi(), DesktopExtensions());
    const GlslCompileOutput out = session.Compile({GetParam().source}, 4);
    EXPECT_NE(out.result, 0);
    EXPECT_NE(("\n" + out.infoLog).find("\n" + std::string(GetParam().line) + "\n"),
              std::string::npos)
        << out.infoLog;
}

const ErrorCase kErrorCases[] = {
    {"void main() {\n\n foo bar; }", "ERROR: 0:3: 'bar' : syntax error syntax error"},
    {"void main() { int a = 1 }", "ERROR: 0:1: '}' : syntax error syntax error"},
    {"void main() {", "ERROR: 0:1: 'pre-mature EOF' : syntax error syntax error"},
    {"void main() { break; }",
     "ERROR: 0:1: '' : break statement only allowed in loops and inside 'switch' statement "},
    {"void main() { return 1; }", "ERROR: 0:1: 'return' : void function cannot return a value "},
    {"int f() { return 1; } int f() { return 2; } void main() {}",
     "ERROR: 0:1: 'f' : function already has a body "},
    {"void main(int a) {}", "ERROR: 0:1: 'main' : function cannot take any parameter(s) "},
    {"int f(); float f(); void main() {}",
     "ERROR: 0:1: 'float' : overloaded functions must have the same return type "},
    {"void f(int a, void) {} void main() {}",
     "ERROR: 0:1: 'void' : cannot be an argument type except for '(void)' "},
    {"uniform float x; uniform float x; void main() {}", "ERROR: 0:1: 'x' : redefinition "},
    {"void main() { switch (1) { case 1: break; case 1: break; } }",
     "ERROR: 0:1: 'case' : Duplicated label statement "},
    {"void main() { switch (1) { case 1: } }",
     "ERROR: 0:1: 'switch' : Label with no statements following. "},
    {"void main() { int a[2]; int b = a[-1]; }",
     "ERROR: 0:1: '' : [ direct index out of range '-1'"},
    {"void main() { vec2 v; v.xx = vec2(1.0); }",
     "ERROR: 0:1: 'assign' :  l-value of swizzle cannot have duplicate components "},
    {"uniform float u; void main() { u = 1.0; }",
     "ERROR: 0:1: 'assign' :  l-value required \"u\" (can't modify a uniform)"},
    {"void main() { vec3 a; vec2 b; bool c = a == b; }",
     "ERROR: 0:1: '==' :  wrong operand types  no operation '==' exists that takes a left-hand "
     "operand of type '3-component vector of float' and a right operand of type '2-component "
     "vector of float' (or there is no acceptable conversion)"},
    {"const float c; void main() {}",
     "ERROR: 0:1: 'c' : variables with qualifier 'const' must be initialized "},
    {"void main() { float x = y; float z = 1.0; }", "ERROR: 0:1: 'y' : undeclared identifier "},
    {"precision highp bool; void main() {}",
     "ERROR: 0:1: 'bool' :  precision statement not allowed for type  "},
    {"void main() { continue; }", "ERROR: 0:1: '' : continue statement only allowed in loops "},
    {"float big[65536][65536]; void main() {}",
     "ERROR: 0:1: 'big' : declaration exceeds an implementation limit "},
};

INSTANTIATE_TEST_SUITE_P(Table, ParserErrors, ::testing::ValuesIn(kErrorCases));

TEST(Parser, OneSyntaxErrorOnlyAndSemanticErrorsAllReported) {
    GlslSession session(CompatApi(), DesktopExtensions());
    GlslCompileOutput out = session.Compile({"void main() { a b c; d e f; }"}, 4);
    EXPECT_EQ(CountLines(out.infoLog, "syntax error"), 1) << out.infoLog;
    out = session.Compile({"void main() { int a; a = 1.0 + true; break; continue; }"}, 4);
    EXPECT_EQ(CountLines(out.infoLog, "ERROR:"), 4) << out.infoLog;
}

TEST(Parser, EsReportsMissingDefinitionsDesktopDoesNot) {
    const std::string source = "#version 100\nvoid f();\nvoid main() { f(); }";
    GlslSession es(EsApi(), {});
    GlslCompileOutput out = es.Compile({source}, 0);
    EXPECT_EQ(out.result, 2);
    EXPECT_NE(out.infoLog.find("'f' : missing definition"), std::string::npos) << out.infoLog;
    GlslSession desktop(CompatApi(), DesktopExtensions());
    out = desktop.Compile({source}, 0);
    EXPECT_EQ(out.result, 0) << out.infoLog;
}

TEST(Parser, NestingLimitEndsWithMemoryExhausted) {
    GlslSession session(CompatApi(), DesktopExtensions());
    const std::string deep = "void main() { float x = " + std::string(12000, '(') + "1.0" +
                             std::string(12000, ')') + "; }";
    const GlslCompileOutput out = session.Compile({deep}, 4);
    EXPECT_NE(out.result, 0);
    EXPECT_EQ(CountLines(out.infoLog, "memory exhausted"), 1) << out.infoLog.substr(0, 300);
    const std::string fine =
        "void main() { float x = " + std::string(150, '(') + "1.0" + std::string(150, ')') + "; }";
    EXPECT_EQ(session.Compile({fine}, 4).result, 0);
}

TEST(Parser, LongSumsCompile) {
    GlslSession session(CompatApi(), DesktopExtensions());
    std::string sum = "uniform float u; void main() { float x = u";
    for (int i = 0; i < 10000; ++i) sum += " + u";
    sum += "; }";
    const GlslCompileOutput out = session.Compile({sum}, 4);
    EXPECT_EQ(out.result, 0) << out.infoLog.substr(0, 300);
}

TEST(Parser, TokenTooLongForTheScannerIsAnError) {
    GlslSession session(CompatApi(), DesktopExtensions());
    const std::string source = "void main() { float " + std::string(9000, 'a') + " = 1.0; }";
    const GlslCompileOutput out = session.Compile({source}, 4);
    EXPECT_NE(out.result, 0);
    EXPECT_NE(out.infoLog.find("token too long"), std::string::npos) << out.infoLog.substr(0, 300);
}

TEST(Parser, VersionGatesAndDefaultPrecisions) {
    GlslSession es(EsApi(), {});
    // An ES fragment shader has no default float precision; int has one.
    GlslCompileOutput out = es.Compile({"#version 100\nvoid main() { float x; int i; }"}, 4);
    EXPECT_EQ(CountLines(out.infoLog, "The type is missing precision qualifier"), 1) << out.infoLog;
    out = es.Compile({"#version 100\nvoid main() { float x; }"}, 0);
    EXPECT_EQ(CountLines(out.infoLog, "missing precision"), 0) << out.infoLog;
    out = es.Compile({"#version 330\nvoid main() {}"}, 0);
    EXPECT_NE(out.infoLog.find("version number '330' not supported by current context"),
              std::string::npos);
    GlslSession desktop(CompatApi(), DesktopExtensions());
    out = desktop.Compile({"#version 130\nint gl_Foo; void main() {}"}, 0);
    EXPECT_EQ(out.result, 0) << out.infoLog;
    out = desktop.Compile({"#version 110\nint gl_Foo; void main() {}"}, 0);
    EXPECT_NE(out.infoLog.find("reserved built-in name"), std::string::npos);
    out = desktop.Compile({"int a__b; void main() {}"}, 0);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.warnings, 0);
    EXPECT_NE(out.infoLog.find("Two consecutive underscores are reserved for future use."),
              std::string::npos);
}

// Subroutine types and definitions are checked against each other.
TEST(Parser, SubroutineSignatureChecks) {
    const std::string head = "#version 400\nsubroutine vec4 colorType(vec4 c);\n";
    const struct {
        std::string source;
        const char* line;
    } cases[] = {
        {head + "subroutine(colorType) float bad(vec4 c) { return 1.0; }\n",
         "'' : function return type must match subroutine type's return type"},
        {head + "subroutine(colorType) float bad(vec4 c) { return 1.0; }\n",
         "'float' : subroutine definitions must have the same return type as the types they are "
         "declared with"},
        {head + "subroutine(colorType) vec4 bad(float x) { return vec4(x); }\n",
         "'' : subroutine definitions must match the signature of the types they are declared "
         "with"},
        {head + "subroutine(colorType) vec4 bad(out vec4 c) { return c; }\n",
         "'out' : subroutine definitions must have the same parameter qualifiers as the types "
         "they are declared with"},
        {head + "struct S { float f; };\nsubroutine(S) vec4 bad(vec4 c) { return c; }\n",
         "'' : subroutine type expected in subroutine type list"},
        {head + "subroutine vec4 other(float x);\n"
                "subroutine(colorType, other) vec4 bad(vec4 c) { return c; }\n",
         "'' : all types in subroutine type list must have the same signature"},
        {head + "subroutine sampler2D pickSampler();\n",
         "'sampler2D' : subroutine functions cannot return samplers"},
        {head + "subroutine vec4 colorType2(vec4 c) { return c; }\n",
         "'' : no body allowed in declaration"},
    };
    for (const auto& c : cases) {
        GlslSession session(CompatApi(), DesktopExtensions());
        const GlslCompileOutput out = session.Compile({c.source + "void main() {}\n"}, 4);
        EXPECT_EQ(out.result, 2) << c.source;
        EXPECT_NE(out.infoLog.find(c.line), std::string::npos) << c.source << out.infoLog;
    }
}

}  // namespace
