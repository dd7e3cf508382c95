// Checks of single declarations: samplers, images and atomic counters as
// variables and parameters, parameter qualifiers, geometry inputs, and the
// binding offsets that atomic counters receive.
#include <gtest/gtest.h>

#include <string>

#include "tests/glsl/glsl_test_support.h"

namespace declaration_checks_test {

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
     "atomic counter cannot be declared as a local temporary variable"},  // Fragment outputs are
                                                                          // neither matrices nor
                                                                          // structures.
    {4, "#version 330\nout mat4 m;\nvoid main() {}\n", 2,
     "'m' : fragment shader's output cannot be a matrix nor structure"},
    {4, "#version 330\nstruct S { vec4 a; };\nout S s;\nvoid main() {}\n", 2,
     "'s' : fragment shader's output cannot be a matrix nor structure"},
    {4, "#version 330\nout vec4 m[2];\nvoid main() { m[0] = vec4(1.0); m[1] = m[0]; }\n", 0, ""},
    {0, "#version 330\nout mat4 m;\nvoid main() { gl_Position = vec4(0.0); m = mat4(1.0); }\n", 0,
     ""},
    // Depth layouts belong to gl_FragDepth alone.
    {4, "#version 420\nlayout(depth_greater) out float d;\nvoid main() { d = 1.0; }\n", 2,
     "Depth layout qualifiers are available only on gl_FragDepth redeclaration"},
    {4,
     "#version 420\nlayout(depth_greater) out float gl_FragDepth;\n"
     "void main() { gl_FragDepth = 1.0; }\n",
     0, ""},
    // A gl_FragCoord layout redeclaration keeps the vec4 input.
    {4,
     "#version 150\n#extension GL_ARB_fragment_coord_conventions : enable\n"
     "layout(origin_upper_left) in vec3 gl_FragCoord;\nvoid main() {}\n",
     2, "gl_FragCoord must be in vec4"},
    {4,
     "#version 150\n#extension GL_ARB_fragment_coord_conventions : enable\n"
     "layout(origin_upper_left) in vec4 gl_FragCoord;\nvoid main() {}\n",
     0, ""},
    // Array initialisers need array objects, which 110 does not offer.
    {0,
     "#version 110\nuniform float b[2];\n"
     "void main() { float a[2] = b; gl_Position = vec4(a[0]); }\n",
     2, "'GL_3DL_array_objects' :  extension is disabled or not available"},
    {0,
     "#version 120\nuniform float b[2];\n"
     "void main() { float a[2] = b; gl_Position = vec4(a[0]); }\n",
     0, ""},
    // A subroutine function is declared with its body.
    {0,
     "#version 400\nsubroutine vec4 T();\nsubroutine(T) vec4 f();\n"
     "void main() { gl_Position = vec4(0.0); }\n",
     2, "function body required"},
    {0,
     "#version 400\nsubroutine vec4 T();\nsubroutine(T) vec4 f() { return vec4(1.0); }\n"
     "subroutine uniform T u;\nvoid main() { gl_Position = u(); }\n",
     0, ""},
};

// The same checks in OpenGL ES shaders.
const DeclarationCase kEsCases[] = {
    // ES 3.00 refuses every function of a built-in function's name.
    {4,
     "#version 300 es\nprecision mediump float;\nfloat sin(float x) { return x; }\n"
     "void main() {}\n",
     2, "'sin' : built-in redefinition is not allowed"},
    {4,
     "#version 300 es\nprecision mediump float;\nfloat sin(vec2 x, vec2 y) { return x.x; }\n"
     "void main() {}\n",
     2, "'sin' : built-in redefinition is not allowed"},
    {4,
     "#version 300 es\nprecision mediump float;\nfloat mysin(float x) { return x; }\n"
     "out vec4 c;\nvoid main() { c = vec4(mysin(1.0)); }\n",
     0, ""},
    // ES 1.00 refuses a function that matches a built-in's signature.
    {4,
     "#version 100\nprecision mediump float;\nfloat sin(float x) { return x; }\n"
     "void main() { gl_FragColor = vec4(sin(1.0)); }\n",
     2, "'sin' : built-in redefinition is not allowed"},
    {4,
     "#version 100\nprecision mediump float;\nfloat sin(vec2 x, vec2 y) { return x.x; }\n"
     "void main() { gl_FragColor = vec4(sin(vec2(1.0), vec2(0.0))); }\n",
     0, ""},
    // Return types take the declaration checks: precision only on the
    // types that have one.
    {4,
     "#version 300 es\nprecision mediump float;\nlowp bool f() { return true; }\n"
     "void main() {}\n",
     2, "'bool' :  precision statement not allowed for type"},
    {4,
     "#version 300 es\nprecision mediump float;\nlowp float f() { return 1.0; }\n"
     "out vec4 c;\nvoid main() { c = vec4(f()); }\n",
     0, ""},
    // Default precision statements: float, int and the samplers take one;
    // ES 3.10 adds the images and atomic counters. A vector, bool or
    // another type is refused, named by its basic type.
    {4,
     "#version 300 es\nprecision highp int;\nprecision lowp sampler2D;\n"
     "precision mediump float;\nuniform sampler2D s;\nout vec4 c;\n"
     "void main() { c = texture(s, vec2(0.0)); }\n",
     0, ""},
    {4, "#version 310 es\nprecision highp image2D;\nprecision highp atomic_uint;\nvoid main() {}\n",
     0, ""},
    {4, "#version 100\nprecision mediump vec4;\nvoid main() {}\n", 2,
     "'float' :  precision statement not allowed for type"},
    {4, "#version 300 es\nprecision mediump ivec2;\nvoid main() {}\n", 2,
     "'int' :  precision statement not allowed for type"},
    {4, "#version 300 es\nprecision lowp bool;\nvoid main() {}\n", 2,
     "'bool' :  precision statement not allowed for type"},
    // Every name of an invariant list is checked and marked.
    {0,
     "#version 300 es\nout vec4 v;\ninvariant gl_Position, v, w;\n"
     "void main() { gl_Position = vec4(0.0); v = vec4(1.0); }\n",
     2, "'w' : undeclared identifier specified for redeclaration"},
    {0,
     "#version 300 es\nout vec4 v;\ninvariant gl_Position, v;\n"
     "void main() { gl_Position = vec4(0.0); v = vec4(1.0); }\n",
     0, ""},
};

class EsDeclarationChecks : public ::testing::TestWithParam<DeclarationCase> {};

TEST_P(EsDeclarationChecks, ReportTheirMessage) {
    const DeclarationCase& c = GetParam();
    GlslSession session(EsApi(), DesktopExtensions());
    const GlslCompileOutput out = session.Compile({c.source}, c.stage);
    EXPECT_EQ(out.result, c.result) << c.source << "\n" << out.infoLog;
    if (c.logText[0] == '\0') {
        EXPECT_EQ(out.infoLog, "") << c.source;
    } else {
        EXPECT_NE(out.infoLog.find(c.logText), std::string::npos) << c.source << "\n"
                                                                  << out.infoLog;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EsDeclarationChecks, ::testing::ValuesIn(kEsCases));

// "precise" with an unknown name is reported once.
TEST(PreciseDeclarations, AnUndeclaredNameIsReportedOnce) {
    GlslSession session(CompatApi(), DesktopExtensions());
    const GlslCompileOutput out = session.Compile(
        {"#version 400\nvoid main() { gl_Position = vec4(0.0); }\nprecise foo;\n"}, 0);
    EXPECT_EQ(out.result, 2);
    EXPECT_EQ(CountLines(out.infoLog, "undeclared identifier specified for redeclaration"), 1)
        << out.infoLog;
}

INSTANTIATE_TEST_SUITE_P(Table, DeclarationChecks, ::testing::ValuesIn(kCases));

// An array declarator takes the sampler check before the array qualifier
// checks: an arrayed sampler attribute, alone or first of a list, reports
// that samplers must be uniform before refusing the attribute array.
TEST(ArrayDeclarators, TheSamplerCheckComesBeforeTheArrayChecks) {
    struct Case {
        bool es;
        const char* source;
        const char* first;
    };
    const Case cases[] = {
        {false,
         "#version 110\nattribute sampler2D s[2];\nvoid main() { gl_Position = vec4(0.0); }\n",
         "samplers must be uniform"},
        {false,
         "#version 110\nattribute sampler2D s[2], t;\nvoid main() { gl_Position = vec4(0.0); }\n",
         "samplers must be uniform"},
    };
    for (const Case& c : cases) {
        GlslSession session(c.es ? EsApi() : CompatApi(), DesktopExtensions());
        const GlslCompileOutput out = session.Compile({c.source}, 0);
        EXPECT_EQ(out.result, 2) << c.source;
        const size_t first = out.infoLog.find(c.first);
        const size_t arrays = out.infoLog.find("cannot declare arrays of this qualifier");
        ASSERT_NE(first, std::string::npos) << c.source << "\n" << out.infoLog;
        ASSERT_NE(arrays, std::string::npos) << c.source << "\n" << out.infoLog;
        EXPECT_LT(first, arrays) << out.infoLog;
        EXPECT_EQ(out.infoLog.rfind("ERROR", first), 0u) << out.infoLog;
    }
}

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

}  // namespace declaration_checks_test
