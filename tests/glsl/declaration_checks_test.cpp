// Checks of single declarations: samplers, images and atomic counters as
// variables and parameters, parameter qualifiers, geometry inputs, and the
// binding offsets that atomic counters receive.
#include <gtest/gtest.h>

#include <string>

#include "tests/glsl/glsl_test_support.h"

namespace {

struct DeclarationCase {
    int32_t stage;
    const char* source;
    int result;
    const char* logText;  // a text the log must hold, or "" for an empty log
};

class DeclarationChecks : public ::testing::TestWithParam<DeclarationCase> {};

TEST_P(DeclarationChecks, ReportTheirMessage) {
    const DeclarationCase& c = GetParam();
    GlslSession session(CompatApi(), DesktopExtensions());
    const GlslCompileOutput out = session.Compile({c.source}, c.stage);
    EXPECT_EQ(out.result, c.result) << c.source << "\n" << out.infoLog;
    if (c.logText[0] == '\0') {
        EXPECT_EQ(out.infoLog, "") << c.source;
    } else {
        EXPECT_NE(out.infoLog.find(c.logText), std::string::npos) << c.source << "\n"
                                                                  << out.infoLog;
    }
}

const DeclarationCase kCases[] = {
    {4, "#version 420\nlayout(rgba8) uniform iimage2D i;\nvoid main() {}\n", 2,
     "image layout format qualifier does not match the image type"},
    {4, "#version 420\nlayout(r32i) uniform iimage2D i;\nvoid main() {}\n", 0, ""},
    {4, "#version 420\nlayout(rgba8_snorm) uniform image2D i;\nvoid main() {}\n", 0, ""},
    {4, "#version 420\nreadonly uniform image2D i;\nvoid main() {}\n", 2,
     "'readonly' : image without layout format qualifier cannot have readonly qualifier"},
    {4, "#version 420\nvoid main() { image2D i; }\n", 2,
     "image cannot be declared as a local temporary variable"},
    {4, "#version 420\nvoid f(image2D i) {}\nvoid main() {}\n", 0, ""},
    {4, "#version 420\nvoid f(layout(binding = 1) image2D i) {}\nvoid main() {}\n", 2,
     "'binding' : binding layout qualifier is not applicable for function parameters"},
    {4, "#version 420\nvoid f(atomic_uint a) {}\nvoid main() {}\n", 0, ""},
    {4, "#version 330\nin sampler2D s;\nvoid main() {}\n", 2,
     "'sampler2D' : samplers must be uniform"},
    {4, "#version 330\nuniform sampler2D s;\nvoid main() {}\n", 0, ""},
    // Samplers in structures: a uniform of one may hold them, nothing else.
    {4, "#version 400\nstruct S { sampler2D t; vec2 o; };\nvoid main() {}\n", 0, ""},
    {4,
     "#version 400\nstruct S { sampler2D t; vec2 o; };\nuniform S s;\nuniform S sa[2];\n"
     "void main() {}\n",
     0, ""},
    {4, "#version 400\nstruct S { sampler2D t; vec2 o; };\nout S v;\nvoid main() {}\n", 2,
     "samplers must be uniform"},
    {4, "#version 400\nstruct S { sampler2D t; vec2 o; };\nvoid main() { S l; }\n", 2,
     "samplers must be uniform"},
    {4, "#version 400\nstruct S { sampler2D t; };\nstruct T { S n; };\nin T v;\nvoid main() {}\n",
     2, "samplers must be uniform"},
    {4, "#version 400\nstruct S { sampler2D t; vec2 o; };\nuniform B { S m; };\nvoid main() {}\n",
     2, "samplers cannot be a part of uniform block members"},
    {4,
     "#version 400\nstruct S { sampler2D t; vec2 o; };\nuniform B { S m; } b;\n"
     "void main() {}\n",
     2, "samplers cannot be a part of uniform block members"},
    {4, "#version 400\nuniform B { sampler2D t; } b[2];\nvoid main() {}\n", 2,
     "samplers cannot be a part of uniform block members"},
    {4, "#version 400\nuniform B { sampler2D t; };\nvoid main() {}\n", 2,
     "samplers cannot be a part of uniform block members"},
    {4, "#version 330\nvoid f(out sampler2D s) {}\nvoid main() {}\n", 2,
     "'sampler2D' : samplers cannot be output parameters"},
    {4, "#version 330\nvoid f(uniform float x) {}\nvoid main() {}\n", 2,
     "'uniform' : qualifier not allowed on function parameter"},
    {3, "#version 150\nlayout(triangles) in;\nin vec4 v;\nvoid main() {}\n", 2,
     "'v' : geometry shader input varying variable   must be declared as an array"},
    {3, "#version 150\nlayout(triangles) in;\nin vec4 v[];\nvoid main() {}\n", 0, ""},
    {4,
     "#version 420\nlayout(binding = 0) uniform atomic_uint a;\n"
     "layout(binding = 0) uniform atomic_uint b;\n"
     "layout(binding = 0, offset = 0) uniform atomic_uint c;\nvoid main() {}\n",
     2, "ERROR: 0:4: 'offset' : layout offset not unique for the specified binding"},
    // Each element of an array of arrays holds its own offset.
    {4,
     "#version 430\nlayout(binding = 1) uniform atomic_uint e[2][2];\n"
     "layout(binding = 1, offset = 12) uniform atomic_uint f;\nvoid main() {}\n",
     2, "ERROR: 0:3: 'offset' : layout offset not unique for the specified binding"},
    {4, "#version 420\nuniform atomic_uint d;\nvoid main() {}\n", 2,
     "global atomic counter uniform variable must have layout binding qualifier"},
    {4, "#version 420\nvoid main() { layout(binding = 0) atomic_uint d; }\n", 2,
     "atomic counter cannot be declared as a local temporary variable"},
};

INSTANTIATE_TEST_SUITE_P(Table, DeclarationChecks, ::testing::ValuesIn(kCases));

int32_t OffsetOf(const GlslSession& session, const char* name) {
    for (GlslSymbol* symbol : session.ir->globalSymbols) {
        GlslVariable* variable = symbol->AsVariable();
        if (variable != nullptr && *variable->name == name) return variable->type.layoutOffset;
    }
    return -1;
}

TEST(AtomicCounters, TakeTheNextFreeOffsetOfTheirBinding) {
    GlslSession session(CompatApi(), DesktopExtensions());
    const GlslCompileOutput out =
        session.Compile({"#version 430\n"
                         "layout(binding = 0) uniform atomic_uint a;\n"
                         "layout(binding = 0) uniform atomic_uint b;\n"
                         "layout(binding = 1) uniform atomic_uint e[3];\n"
                         "layout(binding = 1) uniform atomic_uint f;\n"
                         "layout(binding = 1, offset = 32) uniform atomic_uint g;\n"
                         "layout(binding = 2) uniform atomic_uint h[2][3];\n"
                         "layout(binding = 2) uniform atomic_uint k;\n"
                         "void main() {}\n"},
                        4);
    ASSERT_EQ(out.result, 0) << out.infoLog;
    EXPECT_EQ(OffsetOf(session, "a"), 0);
    EXPECT_EQ(OffsetOf(session, "b"), 4);
    EXPECT_EQ(OffsetOf(session, "e"), 0);
    EXPECT_EQ(OffsetOf(session, "f"), 12);
    EXPECT_EQ(OffsetOf(session, "g"), 32);
    EXPECT_EQ(OffsetOf(session, "h"), 0);
    EXPECT_EQ(OffsetOf(session, "k"), 24);
    // The maps are emptied with the parse: the next compile starts at 0.
    ASSERT_EQ(session
                  .Compile({"#version 420\nlayout(binding = 0) uniform atomic_uint a;\n"
                            "void main() {}\n"},
                           4)
                  .result,
              0);
    EXPECT_EQ(OffsetOf(session, "a"), 0);
}

TEST(ImageVariables, WithoutFormatBecomeWriteonly) {
    GlslSession session(CompatApi(), DesktopExtensions());
    ASSERT_EQ(session.Compile({"#version 420\nuniform image2D w;\nvoid main() {}\n"}, 4).result, 0);
    const GlslVariable* w = nullptr;
    for (GlslSymbol* symbol : session.ir->globalSymbols) {
        if (symbol->AsVariable() != nullptr && *symbol->name == "w") w = symbol->AsVariable();
    }
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->type.memoryQualifiers & 16, 16);
}

}  // namespace
