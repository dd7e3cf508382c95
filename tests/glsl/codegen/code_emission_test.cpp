// The code emission pass from source: a fragment shader goes through the
// back-end passes into IL, which runs on the IL interpreter.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <tuple>

#include "OpenGL/source/core/glsl/backend/back_end_passes.h"
#include "OpenGL/source/core/glsl/backend/p_traverser_codegen.h"
#include "OpenGL/source/core/glsl/codegen/operator_lowerer.h"
#include "OpenGL/source/core/glsl/compiler_pool.h"
#include "OpenGL/source/core/glsl/frontend/compile_entry.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"
#include "OpenGL/source/core/glsl/program/uniform_queries.h"
#include "tests/glsl/codegen/codegen_fixture.h"

namespace code_emission_test {

namespace {

using sim_il::Vec4;

const BuiltinOperationTables& Tables() {
    static BuiltinOperationTables* tables = [] {
        auto* t =
            static_cast<BuiltinOperationTables*>(operator new(sizeof(BuiltinOperationTables)));
        EXPECT_TRUE(InitBuiltinOperationTables(t));
        return t;
    }();
    return *tables;
}

// Runs the back-end passes of `stage` with `generator` for the emission.
int32_t RunPasses(CompiledStage* stage, Stage* registers, ShaderCodeGeneratorBase* generator,
                  CodegenSettings* settings = nullptr) {
    CompilerPool callerPool;
    CompilerPool* callerSlot = &callerPool;
    CompilerPool::Init(&callerPool, 0, 4096, 8);
    CompilerPool** previous = SetCompilerPoolSlot(&callerSlot);
    CompileContext context{nullptr, nullptr, const_cast<BuiltinOperationTables*>(&Tables())};
    context.codegenSettings = settings;
    CodeEmission emission(&context, &Tables(), generator);
    const int32_t result =
        RunBackEndPasses(BackEndPassSettings{}, stage->session->ir, registers->manager.get(),
                         &emission, &registers->programLog, &registers->verboseLog);
    SetCompilerPoolSlot(previous);
    CompilerPool::Destroy(&callerPool);
    return result;
}

// One fragment shader compiled to IL.
struct Emitted {
    CompiledStage stage;
    GeneratorStage generated;
    int32_t result = -1;

    // With `uniforms`, the program's uniform storage receives the
    // uniforms' placement and initial values.
    // `prepare` fills the stage's tables before the passes run, as the
    // earlier stages of a link do.
    // With `settings`, the generator reads them instead of the defaults.
    explicit Emitted(const std::string& source, int32_t stageIndex = 4,
                     UniformManager* uniforms = nullptr,
                     const std::function<void(Stage*)>& prepare = nullptr,
                     CodegenSettings* settings = nullptr)
        : stage(CompileStage(source, stageIndex)), generated(stageIndex) {
        if (prepare) prepare(&generated.stage);
        if (uniforms != nullptr) {
            generated.stage.setup.uniformStorage = uniforms;
            generated.stage.Make(stageIndex);
            generated.generator->DropReference();
            generated.generator = ShaderCodeGenerator::Create(
                generated.stage.manager.get(), &generated.log, &generated.log, stageIndex);
        }
        result = RunPasses(&stage, &generated.stage, generated.generator, settings);
        if (result == 0) generated.Finish();
    }

    // The IL operand of a named variable of the shader.
    ILOperandDesc Operand(const std::string& name) {
        ILOperandDesc d;
        std::vector<GlslSymbolNode*> symbols = FindSymbols(stage.root, name);
        EXPECT_FALSE(symbols.empty()) << name;
        if (!symbols.empty())
            generated.generator->GetStageResources()->TranslateRegister(symbols[0]->registerNumber,
                                                                        &d);
        return d;
    }
    // The register record of a named variable of the shader.
    const RegisterRecord* Record(const std::string& name) {
        std::vector<GlslSymbolNode*> symbols = FindSymbols(stage.root, name);
        EXPECT_FALSE(symbols.empty()) << name;
        if (symbols.empty()) return nullptr;
        return static_cast<const RegisterRecord*>(
            generated.m().LookupRegister(symbols[0]->registerNumber));
    }
    // Stores `v` in register `offset` of the constant-buffer operand `d`.
    void Store(const ILOperandDesc& d, uint32_t offset, const Vec4& v) {
        std::vector<Vec4>& buffer = generated.interpreter.constantBuffers[d.registerIndexWord];
        if (buffer.size() <= d.registerNumber + offset)
            buffer.resize(d.registerNumber + offset + 1);
        buffer[d.registerNumber + offset] = v;
    }
    void SetUniform(const std::string& name, const Vec4& v) { Store(Operand(name), 0, v); }
    Vec4 Output(const std::string& name) {
        return generated.interpreter.outputs[Operand(name).registerNumber];
    }
};

Vec4 F(float x, float y, float z, float w) {
    return {Bits(x), Bits(y), Bits(z), Bits(w)};
}

TEST(CodeEmission, ArithmeticSwizzlesAndConstructors) {
    Emitted e(
        "#version 130\nuniform vec4 u;\nuniform float k;\nout vec4 color;\n"
        "void main() {\n"
        "  vec4 x = u * 2.0 + vec4(k);\n"
        "  vec2 y = x.yx - 1.0;\n"
        "  color = vec4(y, dot(x.xyz, vec3(1.0)), max(k, 0.5));\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text
                           << e.generated.stage.verboseLog.text;
    e.SetUniform("u", F(1, 2, 3, 4));
    e.SetUniform("k", F(0.25f, 0, 0, 0));
    ASSERT_TRUE(e.generated.Run());
    // x = (2.25, 4.25, 6.25, 8.25)
    EXPECT_EQ(e.Output("color"), F(3.25f, 1.25f, 12.75f, 0.5f)) << e.generated.Listing();
}

TEST(CodeEmission, IfElseLoopsAndShortCircuits) {
    Emitted e(
        "#version 130\nuniform vec4 u;\nout vec4 color;\n"
        "void main() {\n"
        "  float s = 0.0;\n"
        "  int n = 0;\n"
        "  for (int i = 0; i < 6; i++) {\n"
        "    if (i == 4) break;\n"
        "    if (i == 1) continue;\n"
        "    s += u.x;\n"
        "    n++;\n"
        "  }\n"
        "  float t = 1.0;\n"
        "  do { t *= 2.0; } while (t < u.y);\n"
        "  bool b = s > 1.0 && t > 4.0;\n"
        "  if (b || u.z < 0.0) color = vec4(s, t, float(n), 1.0);\n"
        "  else color = vec4(-1.0);\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text
                           << e.generated.stage.verboseLog.text;
    e.SetUniform("u", F(0.5f, 10.0f, 1.0f, 0));
    ASSERT_TRUE(e.generated.Run());
    // i = 0, 2, 3 add: s = 1.5, n = 3; t: 2, 4, 8, 16.
    EXPECT_EQ(e.Output("color"), F(1.5f, 16.0f, 3.0f, 1.0f)) << e.generated.Listing();
}

TEST(CodeEmission, PostIncrementsTakeEffectAtTheStatementBoundary) {
    Emitted e(
        "#version 130\nuniform vec4 u;\nout vec4 color;\n"
        "void main() {\n"
        "  int i = 1;\n"
        "  int a = i++ + i++;\n"
        "  int b = i;\n"
        "  color = vec4(float(a), float(b), u.x, 0.0);\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    e.SetUniform("u", F(7, 0, 0, 0));
    ASSERT_TRUE(e.generated.Run());
    EXPECT_EQ(e.Output("color"), F(2.0f, 3.0f, 7.0f, 0.0f)) << e.generated.Listing();
    // One add of 2 for the two post-increments.
    const std::string listing = e.generated.Listing();
    EXPECT_NE(listing.find("l(0x2)"), std::string::npos) << listing;
}

TEST(CodeEmission, InlinedCallsWithOutParametersAndEarlyReturns) {
    Emitted e(
        "#version 130\nuniform vec4 u;\nout vec4 color;\n"
        "float twice(float v) { return v * 2.0; }\n"
        "float clampTo(float v, float hi) { if (v > hi) return hi; return v; }\n"
        "void split(vec2 v, out float a, inout float b) { a = v.x; b += v.y; }\n"
        "float firstAbove(float limit) {\n"
        "  for (int i = 0; i < 10; i++) { if (float(i) > limit) return float(i); }\n"
        "  return -1.0;\n"
        "}\n"
        "void main() {\n"
        "  float a; float b = 1.0;\n"
        "  split(vec2(u.x, u.y), a, b);\n"
        "  color = vec4(twice(a), clampTo(b, 3.0), firstAbove(u.z), twice(twice(u.w)));\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    for (const auto& [in, out] :
         {std::pair{F(1.5f, 5.0f, 2.5f, 0.25f), F(3.0f, 3.0f, 3.0f, 1.0f)},
          std::pair{F(-1.0f, 0.5f, 20.0f, 2.0f), F(-2.0f, 1.5f, -1.0f, 8.0f)}}) {
        e.SetUniform("u", in);
        ASSERT_TRUE(e.generated.Run());
        EXPECT_EQ(e.Output("color"), out) << e.generated.Listing();
    }
}

// A fragment shader's main body and the colour it gives: `o`, which the
// body sets, is written to gl_FragColor.
struct BodyCase {
    const char* body;
    Vec4 expected;
};

// Runs each body after `head` (the declarations, then "void main() {" and
// what every body starts with) with the int uniform `uniform` set to `value`.
void ExpectBodyColours(const std::string& head, std::span<const BodyCase> cases,
                       const std::string& uniform, uint32_t value) {
    for (const BodyCase& c : cases) {
        Emitted e(head + " " + c.body + " gl_FragColor = o; }\n");
        ASSERT_EQ(e.result, 0) << c.body << "\n" << e.generated.stage.verboseLog.text;
        e.SetUniform(uniform, {value, 0, 0, 0});
        ASSERT_TRUE(e.generated.Run()) << c.body;
        EXPECT_EQ(e.Output("gl_FragColor"), c.expected) << c.body << "\n" << e.generated.Listing();
    }
}

// The index of an out or inout argument is read once, before the call: the
// callee setting the index variable (or the array the index comes from) to
// something else leaves the copy in and the write back on the element the
// argument named. Here u is 1, and the functions move i and w[1] to 0. An
// int out parameter given a float argument writes it converted after the
// call, and before the call's value is assigned.
TEST(CodeEmission, OutArgumentsWriteBackToTheElementNamedAtTheCall) {
    const BodyCase cases[] = {
        {"vec4 v = vec4(0.0); set(i, v[i]); o = v;", F(0, 2, 0, 0)},
        {"vec4 v = vec4(0.0); put(i, v[i]); o = v;", F(0, 1, 0, 0)},
        {"float a[3] = float[](0.0, 0.0, 0.0); set(i, a[i]); o = vec4(a[0], a[1], a[2], i);",
         F(0, 2, 0, 0)},
        {"mat2 m = mat2(0.0); set(i, m[i][1]); o = vec4(m[0], m[1]);", F(0, 0, 0, 2)},
        {"mat2 m = mat2(0.0); set(i, m[0][i]); o = vec4(m[0], m[1]);", F(0, 2, 0, 0)},
        {"vec4 v[2] = vec4[](vec4(0.0), vec4(0.0)); set(i, v[i].y); o = v[1] + v[0] * 4.0;",
         F(0, 2, 0, 0)},
        {"vec4 v[2] = vec4[](vec4(0.0), vec4(0.0)); set(i, v[1][i]); o = v[1] + v[0] * 4.0;",
         F(0, 2, 0, 0)},
        {"mat2 m[2] = mat2[](mat2(0.0), mat2(0.0)); ivec2 n[2] = ivec2[](ivec2(0), ivec2(1));"
         " set(i, m[n[i].x][1][1]); o = vec4(m[1][0], m[1][1]) + vec4(m[0][0], m[0][1]) * 4.0;",
         F(0, 0, 0, 2)},
        {"vec4 v = vec4(0.0); int w[2] = int[](0, 1); move(i, w, v[w[i]]);"
         " o = v + vec4(w[0], w[1], 0, 0) * 4.0;",
         F(0, 3, 0, 0)},
        {"vec4 v = vec4(0.0); give(i, v[i]); o = v;", F(0, 4, 0, 0)},
        // Arguments are evaluated in order: a reads i before the increment.
        {"vec4 v = vec4(0.0); take(i, v[i++]); o = v + vec4(0, 0, 0, i);", F(0, 3, 0, 2)},
        {"float a, b, c; float d = three(a, b, c); o = vec4(a, b, c, d);", F(4, 5, 0.75f, 0.5f)},
        {"float a, b, c; a = three(a, b, c); o = vec4(a, b, c, 0.0);", F(0.5f, 5, 0.75f, 0)},
    };
    ExpectBodyColours(
        "#version 120\nuniform int u;\n"
        "void give(inout int i, out int x) { x = 4; i = 0; }\n"
        "void take(int a, out int x) { x = a * 3; }\n"
        "float three(out int x, out int y, out float z)"
        " { x = 4; y = 5; z = 0.75; return 0.5; }\n"
        "void set(inout int i, inout float f) { i = 0; f += 2.0; }\n"
        "void put(inout int i, out float f) { i = 0; f = 1.0; }\n"
        "void move(inout int i, inout int w[2], inout float f)"
        " { i = 0; w[1] = 0; f += 3.0; }\n"
        "void main() { int i = u; vec4 o;",
        cases, "u", 1);
}

// Structure arrays of one element read at a run-time index (0 here): each
// member holds one register for every element, which the index addresses
// even where that is a single register, through nested structures and
// member arrays too.
TEST(CodeEmission, SingleElementStructureArraysAtARunTimeIndex) {
    const BodyCase cases[] = {
        {"const S c[1] = S[1](S(vec4[1](vec4(0.0, 1.0, 0.5, 1.0))));"
         " S d = c[k]; o = d.v[k];",
         F(0, 1, 0.5f, 1)},
        {"const S c[1] = S[1](S(vec4[1](vec4(0.0, 1.0, 0.5, 1.0)))); o = c[k].v[k] * 2.0;",
         F(0, 2, 1, 2)},
        {"T t[1]; t[0].f = 2.0; t[0].g = vec2(3.0, 4.0); o = vec4(t[k].f, t[k].g, 1.0);",
         F(2, 3, 4, 1)},
        {"N n[1]; n[0].t.f = 5.0; n[0].t.g = vec2(6.0, 7.0); n[0].s.v[0] = vec4(8.0);"
         " o = vec4(n[k].t.g, n[k].t.f, n[k].s.v[0].x);",
         F(6, 7, 5, 8)},
    };
    ExpectBodyColours(
        "#version 120\nuniform int k;\n"
        "struct S { vec4 v[1]; };\nstruct T { float f; vec2 g; };\n"
        "struct N { T t; S s; };\n"
        "void main() { vec4 o;",
        cases, "k", 0);
}

// A constant array of structures stored in a variable: every element's
// members, those after the first and the member arrays included, get their
// own values, read at constant and run-time indices (k is 0).
TEST(CodeEmission, ConstantStructureArraysFillEveryMember) {
    const BodyCase cases[] = {
        {"S c[2] = S[2](S(vec4(5.0), 77, float[2](1.5, -4.125)),"
         " S(vec4(0.5), -3, float[2](2.0, 3.0)));"
         " o = vec4(c[0].b, c[0].c[1], c[1].b, c[1].c[k]);",
         F(77, -4.125f, -3, 2)},
        {"S c[2] = S[2](S(vec4(5.0), 77, float[2](1.5, -4.125)),"
         " S(vec4(0.5, 0.25, 0.75, 1.0), -3, float[2](2.0, 3.0)));"
         " o = vec4(c[k + 1].a.y, c[k].c[0], c[k + 1].b, c[1].c[k + 1]);",
         F(0.25f, 1.5f, -3, 3)},
        {"N n[2] = N[2](N(T(1.0, vec2(2.0, 3.0)), 9), N(T(5.0, vec2(6.0, 7.0)), -8));"
         " o = vec4(n[1].t.f, n[1].t.g.y, n[0].i, n[k + 1].i);",
         F(5, 7, 9, -8)},
    };
    ExpectBodyColours(
        "#version 120\nuniform int k;\n"
        "struct S { vec4 a; int b; float c[2]; };\nstruct T { float f; vec2 g; };\n"
        "struct N { T t; int i; };\n"
        "void main() { vec4 o;",
        cases, "k", 0);
}

TEST(CodeEmission, MatrixConstructorsAndConstants) {
    Emitted e(
        "#version 130\nuniform vec4 u;\nout vec4 color;\n"
        "void main() {\n"
        "  mat2 d = mat2(u.x);\n"
        "  mat2 m = mat2(u.x, u.y, u.z, u.w);\n"
        "  const mat2 k = mat2(1.0, 2.0, 3.0, 4.0);\n"
        "  mat2 c = k;\n"
        "  color = vec4(d[0][0] + d[1][0], m[1][0], c[1][1], m[0][1] + c[0][1]);\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    e.SetUniform("u", F(5, 6, 7, 8));
    ASSERT_TRUE(e.generated.Run());
    EXPECT_EQ(e.Output("color"), F(5.0f, 7.0f, 4.0f, 8.0f)) << e.generated.Listing();
}

// Host products of column-major matrices: m[c][r] is column c, row r.
struct HostMatrix {
    int columns, rows;
    float v[4][4] = {};
    static HostMatrix Make(int columns, int rows, float seed) {
        HostMatrix m{columns, rows};
        for (int c = 0; c < columns; ++c)
            for (int r = 0; r < rows; ++r) m.v[c][r] = seed + static_cast<float>(c * 4 + r);
        return m;
    }
};

TEST(CodeEmission, MatrixProductsMatchTheHost) {
    Emitted e(
        "#version 130\nuniform mat4 a;\nuniform mat4 b;\nuniform mat2x3 n;\nuniform vec4 v;\n"
        "out vec4 mv; out vec4 vm; out vec4 mmv; out vec4 nv; out vec4 inPlace;\n"
        "void main() {\n"
        "  mv = a * v;\n"
        "  vm = v * a;\n"
        "  mat4 p = a * b;\n"
        "  mmv = p * v;\n"
        "  nv = vec4(n * v.xy, 0.0);\n"
        "  vec4 w = v;\n"
        "  w = a * w;\n"
        "  mat4 q = b;\n"
        "  q = a * q;\n"
        "  inPlace = w - q[2];\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    const HostMatrix a = HostMatrix::Make(4, 4, 0.5f), b = HostMatrix::Make(4, 4, -7.0f);
    const HostMatrix n = HostMatrix::Make(2, 3, 2.0f);
    const float v[4] = {1.0f, -2.0f, 0.25f, 3.0f};
    auto upload = [&](const std::string& name, const HostMatrix& m) {
        const ILOperandDesc d = e.Operand(name);
        std::vector<Vec4>& buffer = e.generated.interpreter.constantBuffers[0];
        if (buffer.size() < d.registerNumber + 4) buffer.resize(d.registerNumber + 4);
        for (int c = 0; c < m.columns; ++c)
            buffer[d.registerNumber + static_cast<uint32_t>(c)] =
                F(m.v[c][0], m.v[c][1], m.v[c][2], m.v[c][3]);
    };
    upload("a", a);
    upload("b", b);
    upload("n", n);
    e.SetUniform("v", F(v[0], v[1], v[2], v[3]));
    ASSERT_TRUE(e.generated.Run());
    float mv[4] = {}, vm[4] = {}, nv[4] = {}, p[4][4] = {}, mmv[4] = {}, q2[4] = {};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            mv[r] += a.v[c][r] * v[c];
            vm[c] += v[r] * a.v[c][r];
        }
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) p[c][r] += a.v[k][r] * b.v[c][k];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) mmv[r] += p[c][r] * v[c];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) nv[r] += n.v[c][r] * v[c];
    for (int r = 0; r < 4; ++r) q2[r] = p[2][r];
    auto near = [](const Vec4& got, const float* want) {
        for (int i = 0; i < 4; ++i) {
            float g;
            std::memcpy(&g, &got[static_cast<size_t>(i)], 4);
            if (std::fabs(g - want[i]) > 1e-3f * (1.0f + std::fabs(want[i]))) return false;
        }
        return true;
    };
    const std::string listing = e.generated.Listing();
    EXPECT_TRUE(near(e.Output("mv"), mv)) << listing;
    EXPECT_TRUE(near(e.Output("vm"), vm)) << listing;
    EXPECT_TRUE(near(e.Output("mmv"), mmv)) << listing;
    EXPECT_TRUE(near(e.Output("nv"), nv)) << listing;
    float inPlace[4];
    for (int i = 0; i < 4; ++i) inPlace[i] = mv[i] - q2[i];
    EXPECT_TRUE(near(e.Output("inPlace"), inPlace)) << listing;
}

TEST(CodeEmission, MatrixArithmeticTransposeAndComparisons) {
    Emitted e(
        "#version 130\nuniform mat3 a;\nuniform mat3 b;\nuniform vec4 v;\n"
        "out vec4 sums; out vec4 flips; out vec4 tests; out vec4 rows;\n"
        "void main() {\n"
        "  mat3 s = a + b;\n"
        "  mat3 k = v.x * a - b / v.y;\n"
        "  mat3 c = matrixCompMult(a, b);\n"
        "  sums = vec4(s[1][2], k[2][0], c[0][1], (a * 2.0)[2][2]);\n"
        "  mat3 t = transpose(a);\n"
        "  t = transpose(t);\n"
        "  mat3 u = transpose(b);\n"
        "  flips = vec4(t[0][1], u[0][1], u[2][0], transpose(a)[1][0]);\n"
        "  mat3 q = a;\n"
        "  tests = vec4(float(q == a), float(q != a), float(a == b), float(a != b));\n"
        "  mat2x3 o = outerProduct(v.xyz, v.xy);\n"
        "  rows = vec4(dot(q[1], v.xyz), length(u[2]), o[1][2], o[0][1]);\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    float a[3][3], b[3][3];
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) {
            a[c][r] = 1.0f + static_cast<float>(c * 3 + r);
            b[c][r] = 0.5f - static_cast<float>(r * 2 + c);
        }
    auto upload = [&](const std::string& name, const float(*m)[3]) {
        const ILOperandDesc d = e.Operand(name);
        std::vector<Vec4>& buffer = e.generated.interpreter.constantBuffers[0];
        if (buffer.size() < d.registerNumber + 3) buffer.resize(d.registerNumber + 3);
        for (uint32_t c = 0; c < 3; ++c)
            buffer[d.registerNumber + c] = F(m[c][0], m[c][1], m[c][2], 0.0f);
    };
    upload("a", a);
    upload("b", b);
    e.SetUniform("v", F(2.0f, 4.0f, -1.0f, 0.0f));
    ASSERT_TRUE(e.generated.Run());
    const std::string listing = e.generated.Listing();
    EXPECT_EQ(e.Output("sums"), F(a[1][2] + b[1][2], 2.0f * a[2][0] - b[2][0] / 4.0f,
                                  a[0][1] * b[0][1], a[2][2] * 2.0f))
        << listing;
    EXPECT_EQ(e.Output("flips"), F(a[0][1], b[1][0], b[0][2], a[0][1])) << listing;
    EXPECT_EQ(e.Output("tests"), F(1.0f, 0.0f, 0.0f, 1.0f)) << listing;
    const float d = a[1][0] * 2.0f + a[1][1] * 4.0f - a[1][2];
    const float l = std::sqrt(b[0][2] * b[0][2] + b[1][2] * b[1][2] + b[2][2] * b[2][2]);
    EXPECT_EQ(e.Output("rows"), F(d, l, -1.0f * 4.0f, 4.0f * 2.0f)) << listing;
}

// IL instructions of one opcode in the listing of each body (between a
// head and a tail of source), against the counts of a regression table.
struct InstructionCount {
    const char* body;
    const char* opcode;
    size_t count;
};

void ExpectInstructionCounts(const std::string& head, const std::string& tail,
                             std::initializer_list<InstructionCount> cases) {
    for (const InstructionCount& c : cases) {
        Emitted e(head + c.body + tail);
        ASSERT_EQ(e.result, 0) << c.body << e.generated.stage.programLog.text;
        const std::string listing = e.generated.Listing();
        size_t n = 0;
        for (size_t at = listing.find(c.opcode); at != std::string::npos;
             at = listing.find(c.opcode, at + 1))
            n += at == 0 || listing[at - 1] == '\n';
        EXPECT_EQ(n, c.count) << c.body << " " << c.opcode << "\n" << listing;
    }
}

// IL instructions per matrix construct, kept as a regression table.
TEST(CodeEmission, MatrixProductInstructionCounts) {
    ExpectInstructionCounts(
        "#version 130\nuniform mat4 a;\nuniform mat4 b;\nuniform mat3 m;\n"
        "uniform vec4 v;\nout vec4 color;\nvoid main() { ",
        " }\n",
        {
            {"color = a * v;", "il38 ", 1},        // one multiply
            {"color = a * v;", "il35 ", 3},        // then multiply-adds
            {"color = v * a;", "il22 ", 4},        // one dot per column
            {"color = (a * b)[1];", "il35 ", 12},  // 16 products for 4 columns
            {"color = (a * b)[1];", "il38 ", 4},   // ...
            // Between the layouts a transpose moves registers; within one it
            // gathers each register from the elements.
            {"mat3 t = transpose(m); color = vec4(t[1], 0.0);", "il8 ", 0},
            {"mat3 t = transpose(m); t = transpose(t); color = vec4(t[1], 0.0);", "il8 ", 3},
        });
}

// Buffer loads and stores per access of a row-major double matrix of a
// storage block, kept as a regression table: an element is one load or
// store, a column one per row, a run-time column one store per column
// under a test.
TEST(CodeEmission, RowMajorDoubleBlockInstructionCounts) {
    ExpectInstructionCounts(
        "#version 430\nlayout(std430, row_major, binding = 0) buffer B { dmat3 y; };\n"
        "uniform dvec3 v;\nuniform int i;\nout vec4 o;\nvoid main() { o = vec4(0.0); ",
        " }\n",
        {
            {"o = vec4(float(y[2][1]));", "il309 ", 1},
            {"o = vec4(y[1], 0.0);", "il309 ", 3},
            {"o = vec4(y[i], 0.0);", "il309 ", 9},
            {"o = vec4(y * v, 0.0);", "il309 ", 9},
            {"y[1][2] = 1.0lf;", "il311 ", 1},
            {"y[1] = v;", "il311 ", 3},
            {"y[i][2] = 1.0lf;", "il311 ", 3},
            {"y[i][2] = 1.0lf;", "il227 ", 3},
            {"y = dmat3(v, v, v);", "il311 ", 9},
        });
}

// A one-texel texture whose red channel is `value` (alpha 1): sampling it
// tells which unit or slot was read.
sim_il::Texture OneTexel(uint32_t value) {
    sim_il::Texture t;
    t.width = t.height = 1;
    t.Resize();
    t.At(0, 0, 0) = F(static_cast<float>(value), 0, 0, 1);
    return t;
}

// A texture of width x height texels whose channels are (x, y, layer,
// level) as floats.
sim_il::Texture Gradient(uint32_t width, uint32_t height, float level, uint32_t layers = 1) {
    sim_il::Texture t;
    t.width = width;
    t.height = height;
    t.layers = layers;
    t.Resize();
    for (uint32_t l = 0; l < layers; ++l)
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                t.At(x, y, l) =
                    F(static_cast<float>(x), static_cast<float>(y), static_cast<float>(l), level);
    return t;
}

TEST(CodeEmission, SamplingWithWrapBorderAndLevels) {
    Emitted e(
        "#version 130\nuniform sampler2D s;\nuniform sampler2D b;\nuniform sampler2DArray a;\n"
        "uniform vec2 uv;\nout vec4 wrapped; out vec4 bordered; out vec4 lod; out vec4 biased;\n"
        "out vec4 layered; out vec4 offset;\n"
        "void main() {\n"
        "  wrapped = texture(s, uv);\n"
        "  bordered = texture(b, uv);\n"
        "  lod = textureLod(s, uv * 0.5, 1.0);\n"
        "  biased = texture(s, vec2(0.9, 0.9), 1.0);\n"
        "  layered = texture(a, vec3(0.3, 0.2, 2.0));\n"
        "  offset = textureOffset(s, vec2(0.0, 0.0), ivec2(1, 1));\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    sim_il::Interpreter& run = e.generated.interpreter;
    const uint32_t s = e.Operand("s").registerNumber, b = e.Operand("b").registerNumber,
                   a = e.Operand("a").registerNumber;
    run.textures[s] = Gradient(4, 2, 0.0f);
    run.textureLevels[s] = {Gradient(2, 1, 1.0f)};
    run.textures[b] = Gradient(4, 2, 0.0f);
    run.samplers[b].wrap[0] = sim_il::SamplerState::kClampToBorder;
    run.samplers[b].border = F(9, 9, 9, 9);
    run.textures[a] = Gradient(2, 2, 0.0f, 3);
    e.SetUniform("uv", F(1.3f, 0.6f, 0, 0));
    ASSERT_TRUE(e.generated.Run());
    const std::string listing = e.generated.Listing();
    EXPECT_EQ(e.Output("wrapped"), F(1, 1, 0, 0)) << listing;  // x: floor(5.2) mod 4
    EXPECT_EQ(e.Output("bordered"), F(9, 9, 9, 9)) << listing;
    EXPECT_EQ(e.Output("lod"), F(1, 0, 0, 1)) << listing;  // (0.65, 0.3) on the 2x1 level
    EXPECT_EQ(e.Output("biased"), F(1, 0, 0, 1)) << listing;
    EXPECT_EQ(e.Output("layered"), F(0, 0, 2, 0)) << listing;
    EXPECT_EQ(e.Output("offset"), F(1, 1, 0, 0)) << listing;
}

TEST(CodeEmission, GathersReadTheLinearFootprint) {
    // Texel (x, y) holds 10x + y in z. At (0.5, 0.5) of a 4x4 texture the
    // footprint is x 1-2, y 1-2, gathered as (i0, j1), (i1, j1), (i1, j0),
    // (i0, j0); textureGatherOffsets takes each component's (i0, j0) at
    // its own offset.
    Emitted e(
        "#version 400\nuniform sampler2D s;\nuniform vec2 uv;\n"
        "out vec4 blue; out vec4 red; out vec4 moved; out vec4 four;\n"
        "void main() {\n"
        "  blue = textureGather(s, uv, 2);\n"
        "  red = textureGather(s, uv);\n"
        "  moved = textureGatherOffset(s, uv, ivec2(1, 0));\n"
        "  four = textureGatherOffsets(s, uv, ivec2[4](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1),"
        " ivec2(-1, -1)), 2);\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    sim_il::Texture t;
    t.width = t.height = 4;
    t.Resize();
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            t.At(x, y, 0) = F(static_cast<float>(x), static_cast<float>(y),
                              static_cast<float>(10 * x + y), 100);
    e.generated.interpreter.textures[e.Operand("s").registerNumber] = t;
    e.SetUniform("uv", F(0.5f, 0.5f, 0, 0));
    ASSERT_TRUE(e.generated.Run());
    const std::string listing = e.generated.Listing();
    EXPECT_EQ(e.Output("blue"), F(12, 22, 21, 11)) << listing;
    EXPECT_EQ(e.Output("red"), F(1, 2, 2, 1)) << listing;
    EXPECT_EQ(e.Output("moved"), F(2, 3, 3, 2)) << listing;
    EXPECT_EQ(e.Output("four"), F(11, 21, 12, 0)) << listing;
}

// Sampler members of uniform structures: each flattened instance samples
// its own texture unit, in declaration order (s.t, then sa[0..2].t, then
// the two-element member arrays of ma[0] and ma[1]); an index of the
// structure array held in a register selects among the instances.
TEST(CodeEmission, SamplerMembersOfStructuresSampleTheirOwnUnits) {
    Emitted e(
        "#version 400\nstruct S { sampler2D t; vec2 o; };\nstruct M { sampler2D t[2]; };\n"
        "uniform S s;\nuniform S sa[3];\nuniform M ma[2];\nuniform int i;\n"
        "out vec4 plain; out vec4 element; out vec4 chosen; out vec4 member; out vec4 both;\n"
        "void main() {\n"
        "  plain = texture(s.t, s.o);\n"
        "  element = texture(sa[1].t, sa[0].o);\n"
        "  chosen = texture(sa[i].t, vec2(0.5));\n"
        "  member = texture(ma[1].t[0], vec2(0.5)) + texture(ma[0].t[1], vec2(0.5));\n"
        "  both = texture(ma[i - 1].t[i - 1], vec2(0.5));\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    sim_il::Interpreter& run = e.generated.interpreter;
    for (uint32_t unit = 0; unit < 8; ++unit) run.textures[unit] = OneTexel(unit);
    e.SetUniform("i", {2, 0, 0, 0});
    ASSERT_TRUE(e.generated.Run());
    const std::string listing = e.generated.Listing();
    EXPECT_EQ(e.Output("plain"), F(0, 0, 0, 1)) << listing;
    EXPECT_EQ(e.Output("element"), F(2, 0, 0, 1)) << listing;
    EXPECT_EQ(e.Output("chosen"), F(3, 0, 0, 1)) << listing;
    EXPECT_EQ(e.Output("member"), F(6 + 5, 0, 0, 2)) << listing;
    EXPECT_EQ(e.Output("both"), F(7, 0, 0, 1)) << listing;
}

// A sampler, image or counter passed to a function is the argument itself:
// an element chosen by a constant or at run time, a member of a structure
// array element, or a whole structure holding one, also passed on through
// a second call. Run-time indexes are read at the call: the callee writing
// the index variable, or an increment in the argument list, does not move
// the parameter to another element.
TEST(CodeEmission, OpaqueArgumentsKeepTheirElements) {
    struct Case {
        std::string source;
        Vec4 expected;
    };
    const std::string sampleThrough =
        "vec4 g(sampler2D s) { return texture(s, vec2(0.5)); }\n"
        "vec4 twice(sampler2D s, float k) { return g(s) * k; }\n";
    const std::string samplers = std::string("uniform sampler2D u[3];\n") + sampleThrough;
    const std::string members = "struct S { sampler2D t; vec2 o; };\nuniform S sa[3];\n" +
                                sampleThrough +
                                "vec4 f(S s) { return texture(s.t, s.o); }\n"
                                "vec4 on(S s) { return f(s) + g(s.t); }\n";
    const std::string memberArrays = "struct M { sampler2D t[2]; };\nuniform M ma[2];\n" +
                                     sampleThrough +
                                     "vec4 h(sampler2D s[2]) { return g(s[0]) + g(s[1]) * 10.0; }\n"
                                     "vec4 f(M m) { return g(m.t[1]); }\n";
    // A callee that writes the structure writes its own copy of the data.
    const std::string written =
        "struct S { sampler2D t; vec2 o; };\nuniform S sa[3];\n"
        "struct N { float k; S s; };\nuniform N na[2];\n" +
        sampleThrough +
        "vec4 f(S s) { s.o.x += 10.0; return texture(s.t, s.o) + vec4(s.o, 0.0, 0.0); }\n"
        "vec4 fn(N n) { n.k *= 2.0; return f(n.s) + vec4(n.k); }\n"
        "vec4 read(N n) { return g(n.s.t) + vec4(n.k); }\n";
    const std::string images =
        "layout(rgba8) readonly uniform image2D im[3];\n"
        "vec4 load(layout(rgba8) readonly image2D m) { return imageLoad(m, ivec2(0)); }\n"
        "vec4 pass(layout(rgba8) readonly image2D m) { return load(m); }\n";
    const Case cases[] = {
        {samplers + "void main() { o = g(u[1]) + g(u[2]) * 10.0; }", F(21, 0, 0, 11)},
        {samplers + "void main() { o = g(u[i]) + twice(u[i - 1], 10.0); }", F(12, 0, 0, 11)},
        {samplers + "int j;\nvec4 h(sampler2D s) { j = 0; return texture(s, vec2(0.5)); }\n"
                    "void main() { j = i; o = h(u[j]) + vec4(float(j)); }",
         F(2, 0, 0, 1)},
        {samplers + "void main() { int j = i - 1; o = g(u[j++]) + vec4(float(j)); }",
         F(3, 2, 2, 3)},
        {members + "void main() { o = g(sa[1].t) + twice(sa[i].t, 10.0); }", F(21, 0, 0, 11)},
        {members + "void main() { o = f(sa[1]) + on(sa[i]) * 10.0; }", F(41, 0, 0, 21)},
        {memberArrays + "void main() { o = f(ma[i - 1]) + h(ma[1].t) * 10.0; }", F(323, 0, 0, 111)},
        {memberArrays + "void main() { o = h(ma[i - 1].t) + g(ma[1].t[0]) * 100.0; }",
         F(232, 0, 0, 111)},
        {written + "void main() { o = f(sa[1]) + f(sa[i]) * 100.0 + vec4(sa[1].o, 0.0, 0.0); }",
         F(203211, 0, 0, 101)},
        {written + "void main() { o = fn(na[i - 1]) + g(sa[0].t); }", F(5013, 2000, 2000, 2002)},
        {written + "void main() { o = read(na[i - 1]); }", F(1001, 1000, 1000, 1001)},
        {images + "void main() { o = load(im[1]) + pass(im[i]) * 10.0; }", F(21, 0, 0, 11)},
    };
    for (const Case& c : cases) {
        Emitted e("#version 430\nuniform int i;\nout vec4 o;\n" + c.source + "\n");
        ASSERT_EQ(e.result, 0) << c.source << "\n" << e.generated.stage.verboseLog.text;
        sim_il::Interpreter& run = e.generated.interpreter;
        for (uint32_t unit = 0; unit < 8; ++unit)
            run.textures[unit] = run.images[unit] = OneTexel(unit);
        // Uniform word k holds 1000 k.
        std::vector<Vec4>& constants = run.constantBuffers[0];
        constants.resize(std::max<size_t>(constants.size(), 16));
        for (size_t k = 0; k < constants.size(); ++k)
            constants[k] = F(1000.0f * static_cast<float>(k), 0, 0, 0);
        if (c.source.find("[i") != std::string::npos || c.source.find("= i") != std::string::npos)
            e.SetUniform("i", {2, 0, 0, 0});
        ASSERT_TRUE(e.generated.Run()) << c.source;
        EXPECT_EQ(e.Output("o"), c.expected) << c.source << "\n" << e.generated.Listing();
    }
}

// Image members likewise take a binding-table slot per flattened instance:
// the image declared after the structure array reads a slot of its own.
TEST(CodeEmission, ImageMembersOfStructuresReadTheirOwnSlots) {
    Emitted e(
        "#version 430\nstruct S { layout(rgba8) readonly image2D im; vec2 o; };\n"
        "uniform S s;\nuniform S sa[2];\nlayout(rgba8) readonly uniform image2D other;\n"
        "out vec4 plain; out vec4 element; out vec4 after;\n"
        "void main() {\n"
        "  plain = imageLoad(s.im, ivec2(0));\n"
        "  element = imageLoad(sa[1].im, ivec2(0));\n"
        "  after = imageLoad(other, ivec2(0));\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    sim_il::Interpreter& run = e.generated.interpreter;
    for (uint32_t slot = 0; slot < 5; ++slot) run.images[slot] = OneTexel(slot);
    ASSERT_TRUE(e.generated.Run());
    const std::string listing = e.generated.Listing();
    EXPECT_EQ(e.Output("plain"), F(0, 0, 0, 1)) << listing;
    EXPECT_EQ(e.Output("element"), F(2, 0, 0, 1)) << listing;
    EXPECT_EQ(e.Output("after"), F(3, 0, 0, 1)) << listing;
}

TEST(CodeEmission, IntegerSamplersSampleNativelyByDefault) {
    // Without settings the driver's default (native integer sampling)
    // holds: texture() on an isampler2D is a plain sample.
    Emitted e(
        "#version 400\nuniform isampler2D s;\nuniform vec2 uv;\nout ivec4 o;\n"
        "void main() { o = texture(s, uv); }\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text
                           << e.generated.stage.programLog.text;
    sim_il::Texture t;
    t.width = t.height = 2;
    t.Resize();
    t.At(1, 0, 0) = {5, 6, 7, 8};
    e.generated.interpreter.textures[e.Operand("s").registerNumber] = t;
    e.SetUniform("uv", F(0.75f, 0.25f, 0, 0));
    ASSERT_TRUE(e.generated.Run());
    EXPECT_EQ(e.Output("o"), (Vec4{5, 6, 7, 8})) << e.generated.Listing();
}

// Integer samplers sampled in the shader: each wrap mode on x, with a
// level held in a register and a literal level 0, and a constant offset.
TEST(CodeEmission, IntegerSamplersEmulatedWithWrapModesAndBorder) {
    struct Case {
        int32_t wrap;
        float u;
        Vec4 texel;  // at y = 1
    };
    const Vec4 border{7, 8, 9, 10};
    auto texel = [](uint32_t x) { return Vec4{x, 1, 10 * x + 1, 100}; };
    const Case cases[] = {
        {0, -0.2f, texel(0)}, {0, 1.3f, texel(3)}, {1, 1.3f, texel(1)}, {1, -0.2f, texel(3)},
        {3, -0.2f, border},   {3, 0.6f, texel(2)}, {3, 1.1f, border},   {4, 1.3f, texel(2)},
        {4, -0.2f, texel(0)}, {4, 1.9f, texel(0)}, {4, 0.9f, texel(3)},
    };
    CodegenSettings settings;
    settings.glslIntTexSample = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.wrap) + " at " + std::to_string(c.u));
        Emitted e(
            "#version 130\nuniform isampler2D s;\nuniform vec2 uv;\nuniform float level;\n"
            "out ivec4 o; out ivec4 lit; out ivec4 moved;\n"
            "void main() {\n"
            "  o = textureLod(s, uv, level);\n"
            "  lit = textureLod(s, uv, 0.0);\n"
            "  moved = textureLodOffset(s, vec2(0.3, 0.3), 0.0, ivec2(2, 0));\n"
            "}\n",
            4, nullptr, nullptr, &settings);
        ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
        sim_il::Interpreter& run = e.generated.interpreter;
        sim_il::Texture t;
        t.width = t.height = 4;
        t.Resize();
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) t.At(x, y, 0) = {x, y, 10 * x + y, 100};
        const uint32_t sampler = e.Operand("s").registerNumber;
        run.textures[sampler] = t;
        // The sampler's parameter registers, block by block.
        const Vec4 blocks[9] = {
            {},
            F(4, 4, 1, 1),                             // size
            F(8, 8, 2, 2),                             // mirrored period
            {4, 4, 1, 1},                              // size as integers
            F(3, 3, 0, 0),                             // largest index
            {0, 0, 0, 0},                              // largest layer
            F(0, 0, -1000, 1000),                      // bias and clamps
            border,                                    // border colour
            {static_cast<uint32_t>(c.wrap), 0, 0, 0},  // wrap codes
        };
        const RegisterRecord* record = e.Record("s");
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->samplerElements.size(), 1u);
        const RegisterRecord::SamplerElement& element = record->samplerElements[0];
        StageProgramResources* resources = e.generated.generator->GetStageResources();
        for (size_t k = 0; k < element.registerNumbers.size(); ++k) {
            const uint32_t block = (element.registerNumbers[k] - 300) / 96;
            if (block == 0 || block > 8) continue;
            ILOperandDesc d;
            ASSERT_EQ(resources->TranslateRegister(element.registerIds[k], &d), 0);
            e.Store(d, 0, blocks[block]);
        }
        e.SetUniform("uv", F(c.u, 0.3f, 0, 0));
        e.SetUniform("level", F(0, 0, 0, 0));
        ASSERT_TRUE(e.generated.Run());
        const std::string listing = e.generated.Listing();
        EXPECT_EQ(e.Output("o"), c.texel) << listing;
        EXPECT_EQ(e.Output("lit"), c.texel) << listing;
        // x = floor(1.2) + 2 = 3 stays inside for every mode.
        EXPECT_EQ(e.Output("moved"), texel(3)) << listing;
        // The call is a texel fetch, not a sample.
        EXPECT_EQ(listing.find("il260"), std::string::npos) << listing;
    }
}

// IL instructions per construct, beyond those of the same shader writing a
// constant: a regression table of the generated code's size.
TEST(CodeEmission, InstructionCountsPerConstruct) {
    const std::string head =
        "#version 400\nuniform mat4 a;\nuniform mat4 b;\nuniform vec4 v;\nuniform vec4 w[4];\n"
        "uniform int i;\nuniform dvec2 d;\nuniform sampler2D t;\nout vec4 color;\n"
        "void main() { ";
    auto count = [&](const std::string& body) {
        Emitted e(head + body + " }\n");
        EXPECT_EQ(e.result, 0) << body << e.generated.stage.verboseLog.text;
        return e.generated.program.instructions.size();
    };
    const size_t baseline = count("color = vec4(0.0);");
    struct Case {
        const char* body;
        size_t count;
    } const cases[] = {
        {"color = v + v;", 0},
        // a multiply, three multiply-adds into a temporary (an output is
        // not read back), its move into the output
        {"color = a * v;", 4},
        // 16 products for 4 columns, each column's components moved into
        // the rows of the product, then column 1 moved out.
        {"color = (a * b)[1];", 35},
        {"color = w[i];", 1},        // the index into a temporary
        {"color = vec4(v[i]);", 6},  // copy, compare, four moves
        {"color = texture(t, v.xy);", 0},
        {"color = textureLod(t, v.xy, v.z);", 0},
        // add, multiply, two moves into the dvec4, two conversions and
        // their moves
        {"color = vec4(dvec4(d + d, d * d));", 7},
        {"color = vec4(normalize(v.xyz), 0.0);", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(count(c.body) - baseline, c.count) << c.body;
}

// An element of an integer sampler array chosen at run time, emulated:
// each element samples its own texture with its own parameters.
TEST(CodeEmission, EmulatedIntegerSamplingOfAnArrayElementChosenAtRunTime) {
    CodegenSettings settings;
    settings.glslIntTexSample = 0;
    Emitted e(
        "#version 400\nuniform isampler2D sa[2];\nuniform vec2 uv;\nuniform int i;\n"
        "out ivec4 o;\nvoid main() { o = textureLod(sa[i], uv, 0.0); }\n",
        4, nullptr, nullptr, &settings);
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    sim_il::Interpreter& run = e.generated.interpreter;
    const RegisterRecord* record = e.Record("sa");
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->samplerElements.size(), 2u);
    StageProgramResources* resources = e.generated.generator->GetStageResources();
    // Element k: a square texture of 2 + 2k texels whose texel (x, y) is
    // (k, x, y, 0), clamped to the edge.
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t n = 2 + 2 * k;
        const float f = static_cast<float>(n);
        sim_il::Texture t;
        t.width = t.height = n;
        t.Resize();
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) t.At(x, y, 0) = {k, x, y, 0};
        run.textures[e.Operand("sa").registerNumber + k] = t;
        const Vec4 blocks[9] = {
            {},
            F(f, f, 1, 1),
            F(2 * f, 2 * f, 2, 2),
            {n, n, 1, 1},
            F(f - 1, f - 1, 0, 0),
            {0, 0, 0, 0},
            F(0, 0, -1000, 1000),
            {9, 9, 9, 9},
            {0, 0, 0, 0},
        };
        const RegisterRecord::SamplerElement& element = record->samplerElements[k];
        for (size_t w = 0; w < element.registerNumbers.size(); ++w) {
            const uint32_t block = (element.registerNumbers[w] - 300) / 96;
            if (block == 0 || block > 8) continue;
            ILOperandDesc d;
            ASSERT_EQ(resources->TranslateRegister(element.registerIds[w], &d), 0);
            e.Store(d, 0, blocks[block]);
        }
    }
    e.SetUniform("uv", F(0.8f, 0.3f, 0, 0));
    // (0.8, 0.3) is texel (1, 0) of the first texture, (3, 1) of the second.
    const Vec4 expected[2] = {{0, 1, 0, 0}, {1, 3, 1, 0}};
    for (uint32_t i = 0; i < 2; ++i) {
        e.SetUniform("i", {i, 0, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        EXPECT_EQ(e.Output("o"), expected[i]) << i << "\n" << e.generated.Listing();
    }
}

// Every sampling form of the non-cube integer samplers becomes fetches
// under the emulation; gathers and cube samplers keep their instructions.
TEST(CodeEmission, EmulatedIntegerSamplingForms) {
    struct Case {
        const char* body;
        const char* kept;  // an instruction the call keeps, or null
    };
    const Case cases[] = {
        {"o = texture(s2, v.xy);", nullptr},
        {"o = textureProj(s2, v.xyz);", nullptr},
        {"o = texture(a, v.xyz);", nullptr},
        {"o = texture(l, v.x);", nullptr},
        {"o = texture(la, v.xy);", nullptr},
        {"o = textureGrad(s2, v.xy, v.zw, v.wz);", nullptr},
        {"o = texture(s2, v.xy, 1.5);", nullptr},
        {"o = textureLod(a, v.xyz, 2.0);", nullptr},
        {"o = textureLodOffset(s2, v.xy, 1.0, ivec2(1, -1));", nullptr},
        {"o = textureGradOffset(a, v.xyz, v.zw, v.wz, ivec2(1));", nullptr},
        {"o = texture(r, v.xy);", nullptr},
        {"o = ivec4(texture(u3, v.xyz));", nullptr},
        {"o = texture(sa[1], v.xy);", nullptr},
        {"o = texture(sa[int(v.w)], v.xy);", nullptr},
        {"o = texelFetch(s2, ivec2(1), 0);", nullptr},
        {"o = textureGather(s2, v.xy);", "il287 "},
        {"o = ivec4(texture(c, v.xyz));", "il260 "},
    };
    CodegenSettings settings;
    settings.glslIntTexSample = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Emitted e(std::string("#version 400\nuniform isampler2D s2; uniform isampler2DArray a;\n"
                              "uniform isampler1D l; uniform isampler1DArray la;\n"
                              "uniform isampler2DRect r; uniform usampler3D u3;\n"
                              "uniform isampler2D sa[2]; uniform isamplerCube c;\n"
                              "uniform vec4 v;\nout ivec4 o;\nvoid main() { ") +
                      c.body + " }\n",
                  4, nullptr, nullptr, &settings);
        ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
        const std::string listing = e.generated.Listing();
        if (c.kept != nullptr) {
            EXPECT_NE(listing.find(c.kept), std::string::npos) << listing;
            EXPECT_EQ(listing.find("il259 "), std::string::npos) << listing;
        } else {
            EXPECT_NE(listing.find("il259 "), std::string::npos) << listing;
            EXPECT_EQ(listing.find("il260 "), std::string::npos) << listing;
        }
    }
}

TEST(CodeEmission, EmulatedIntegerSamplingOutsideTheFragmentStageUsesLevelZero) {
    CodegenSettings settings;
    settings.glslIntTexSample = 0;
    Emitted e(
        "#version 400\nuniform isampler2D s;\nuniform vec4 v;\n"
        "void main() { gl_Position = vec4(texture(s, v.xy)); }\n",
        0, nullptr, nullptr, &settings);
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    const std::string listing = e.generated.Listing();
    EXPECT_NE(listing.find("il259 "), std::string::npos) << listing;
    EXPECT_EQ(listing.find("il55 "), std::string::npos) << listing;
    EXPECT_EQ(listing.find("il56 "), std::string::npos) << listing;
}

TEST(CodeEmission, EmulatedIntegerLevelQueryUsesDerivatives) {
    CodegenSettings settings;
    settings.glslIntTexSample = 0;
    for (const bool emulated : {true, false}) {
        settings.glslIntTexSample = emulated ? 0 : 1;
        Emitted e(
            "#version 400\nuniform isampler2D s;\nuniform vec2 uv;\nout vec2 q;\n"
            "void main() { q = textureQueryLod(s, uv); }\n",
            4, nullptr, nullptr, &settings);
        ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
        const std::string listing = e.generated.Listing();
        EXPECT_EQ(listing.find("il55 ") != std::string::npos, emulated) << listing;
        EXPECT_EQ(listing.find("il56 ") != std::string::npos, emulated) << listing;
        EXPECT_EQ(listing.find("il288 ") == std::string::npos, emulated) << listing;
    }
}

// Fragment outputs take their own registers: depth and sample mask do not
// land in a colour, a second-index output does not share its location's
// register but names its location's render target (the second source of
// that target's blend), and every register of an output array is declared.
TEST(CodeEmission, FragmentOutputsInTheirOwnRegisters) {
    struct Case {
        std::string source;
        const char* listing;
        std::vector<std::array<uint32_t, 4>> outputs;  // register, usage, value, mask
    };
    const Case cases[] = {
        {"#version 400\nuniform vec4 u;\nout vec4 c;\n"
         "void main() { c = u; gl_FragDepth = u.y; gl_SampleMask[0] = 3; }\n",
         "il1 out0.xyzw, cb0[0].xyzw\nil1 out8.__z_, cb0[0].yyyy\nil1 out9.x___, l(0x3)\n",
         {{0, 13, 0, 15}, {8, 3, 8, 4}, {9, 30, 9, 1}}},
        {"#version 400\nuniform vec4 u;\nlayout(location = 0, index = 1) out vec4 b;\n"
         "layout(location = 0, index = 0) out vec4 a;\nvoid main() { a = u; b = -u; }\n",
         "il1 out0.xyzw, cb0[0].xyzw\nil1 out1.xyzw, -cb0[0].xyzw\n",
         {{0, 13, 0, 15}, {1, 13, 0, 15}}},
        {"#version 400\nuniform vec4 u;\nout vec4 c[3];\nvoid main() { c[2] = u; }\n",
         "il1 out2.xyzw, cb0[0].xyzw\n",
         {{0, 13, 0, 15}, {1, 13, 1, 15}, {2, 13, 2, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Emitted e(c.source);
        ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
        EXPECT_NE(e.generated.Listing().find(c.listing), std::string::npos)
            << e.generated.Listing();
        const ShaderContainer& container = *e.generated.handle->container;
        EXPECT_EQ(GetEntryCount(&container.outputs), c.outputs.size());
        for (const auto& [reg, usage, value, mask] : c.outputs) {
            ASSERT_TRUE(HasEntry(&container.outputs, reg)) << reg;
            EXPECT_EQ(GetComponentMask(&container.outputs, reg), mask) << reg;
            const uint32_t first = static_cast<uint32_t>(__builtin_ctz(mask));
            EXPECT_EQ(GetComponentUsage(&container.outputs, reg, first), usage) << reg;
            EXPECT_EQ(GetComponentValue(&container.outputs, reg, first), value) << reg;
        }
    }
}

TEST(CodeEmission, SamplingIntoAMatrixColumn) {
    Emitted e(
        "#version 130\nuniform sampler2D s;\nuniform vec2 uv;\nout vec4 c;\n"
        "void main() { mat4 m = mat4(0.5); m[2] = texture(s, uv); c = m[2] + m[0]; }\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    e.generated.interpreter.textures[e.Operand("s").registerNumber] = Gradient(4, 2, 3.0f);
    e.SetUniform("uv", F(0.6f, 0.7f, 0, 0));
    ASSERT_TRUE(e.generated.Run());
    EXPECT_EQ(e.Output("c"), F(2.5f, 1, 0, 3)) << e.generated.Listing();
}

TEST(CodeEmission, GeometryStatementsAndStreams) {
    const std::string head =
        "#version 400\nlayout(points) in;\nlayout(points, max_vertices = 2) out;\nvoid main() { ";
    Emitted plain(head + "gl_Position = vec4(1.0); EmitVertex(); EndPrimitive(); }\n", 3);
    ASSERT_EQ(plain.result, 0) << plain.generated.stage.verboseLog.text;
    std::string listing = plain.generated.Listing();
    EXPECT_NE(listing.find("il303\nil301\n"), std::string::npos) << listing;
    Emitted streams(head + "EmitStreamVertex(1); EndStreamPrimitive(1); }\n", 3);
    ASSERT_EQ(streams.result, 0) << streams.generated.stage.verboseLog.text;
    // The stream statements carry the stream number.
    std::vector<std::pair<uint32_t, uint32_t>> statements;
    for (const ILInstruction* in : streams.generated.program.instructions)
        if (in->Opcode() == 304 || in->Opcode() == 302)
            statements.emplace_back(in->Opcode(), in->OpcodeArgument());
    EXPECT_EQ(statements, (std::vector<std::pair<uint32_t, uint32_t>>{{304, 1}, {302, 1}}))
        << streams.generated.Listing();
}

// A constant index into a swizzled destination writes the component its
// selector names, for locals, outputs, out arguments, matrix columns, array
// elements and compound assignments; a run-time index does the same.
TEST(CodeEmission, ConstantIndexesIntoSwizzledDestinations) {
    const struct {
        const char* body;
        Vec4 expected;
    } cases[] = {
        {"vec4 v = vec4(0.0); v.zw[1] = 5.0; o = v;", F(0, 0, 0, 5)},
        {"vec4 v = vec4(0.0); v.zw[0] = 5.0; o = v;", F(0, 0, 5, 0)},
        {"vec4 v = vec4(0.0); v.wzyx[1] = 5.0; v.wzyx[3] = 2.0; o = v;", F(2, 0, 5, 0)},
        {"vec4 v = vec4(0.0); v.yx[k] = 7.0; o = v;", F(7, 0, 0, 0)},
        {"vec3 t = vec3(1.0); t.zy[1] = 4.0; o = vec4(t, 0.0);", F(1, 4, 1, 0)},
        {"o = vec4(0.0); o.wx[0] = 3.0; o.zw[1] += 1.0;", F(0, 0, 0, 4)},
        {"vec4 a; f(a); o = a;", F(0, 0, 2, 0)},
        {"mat2 m = mat2(0.0); m[1].yx[0] = 6.0; o = vec4(m[0], m[1]);", F(0, 0, 0, 6)},
        {"mat2 m = mat2(1.0, 2.0, 3.0, 4.0); o = vec4(m[1].yx[0], m[0].yx[1], m[1].yx[1], 0.0);",
         F(4, 1, 3, 0)},
        {"mat3 m = mat3(0.0); m[2].zxy[2] = 5.0; o = vec4(m[2], m[1].x);", F(0, 5, 0, 0)},
        {"vec4 a[2]; a[0] = vec4(0.0); a[1] = vec4(0.0); a[1].wz[1] = 2.0; o = a[1];",
         F(0, 0, 2, 0)},
        {"ivec4 i = ivec4(0); i.wy[1] = 9; o = vec4(i);", F(0, 9, 0, 0)},
    };
    for (const auto& c : cases) {
        Emitted e(std::string("#version 330\nuniform int k;\nout vec4 o;\n"
                              "void f(out vec4 a) { a = vec4(0.0); a.yz[1] = 2.0; }\n"
                              "void main() { ") +
                  c.body + " }\n");
        ASSERT_EQ(e.result, 0) << c.body << "\n" << e.generated.stage.verboseLog.text;
        if (std::string(c.body).find("[k]") != std::string::npos) e.SetUniform("k", {1, 0, 0, 0});
        ASSERT_TRUE(e.generated.Run()) << c.body;
        EXPECT_EQ(e.Output("o"), c.expected) << c.body << "\n" << e.generated.Listing();
    }
}

// The members of an output block array lie element after element over the
// blocks: element e of block o of a member is element e + o x the member's
// array length, for constant indexes and whole-array assignments.
TEST(CodeEmission, ConstantBlockIndexesOfBlockArrayMembersFold) {
    Emitted e(
        "#version 430\nlayout(location = 1) out B { vec4 a; float f[3]; vec2 h[2]; } b[2];\n"
        "void main() {\n"
        "  b[0].f[0] = 1.0; b[0].f[1] = 2.0; b[0].f[2] = 3.0;\n"
        "  b[1].f = float[3](4.0, 5.0, 6.0);\n"
        "  b[0].h[0] = vec2(7.0); b[0].h[1] = vec2(8.0); b[1].h[0] = vec2(9.0);\n"
        "  b[1].h[1] = vec2(10.0);\n"
        "  b[0].a = vec4(11.0); b[1].a = vec4(12.0);\n"
        "  gl_Position = vec4(0.0);\n"
        "}\n",
        0);
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    ASSERT_TRUE(e.generated.Run());
    const std::string listing = e.generated.Listing();
    // Each value's register, found by its x.
    std::map<uint32_t, uint32_t> registerOf;
    for (const auto& [reg, value] : e.generated.interpreter.outputs) {
        const float x = sim_il::AsFloat(value[0]);
        if (x >= 1.0f && x <= 12.0f) registerOf[static_cast<uint32_t>(x)] = reg;
    }
    ASSERT_EQ(registerOf.size(), 12u) << listing;
    for (uint32_t i = 1; i < 6; ++i) EXPECT_EQ(registerOf[i + 1], registerOf[1] + i) << listing;
    for (uint32_t i = 1; i < 4; ++i) EXPECT_EQ(registerOf[i + 7], registerOf[7] + i) << listing;
    EXPECT_EQ(registerOf[12], registerOf[11] + 1) << listing;
    // An array of arrays in a block array: element (y, z) of block x is
    // element x x 6 + y x 3 + z, for constant indexes and for run-time
    // indexes at every level (k = 1 writes element 10, 13 in place of 11).
    Emitted nested(
        "#version 430\nout B { float g[2][3]; } b[3];\nuniform int k;\n"
        "void main() {\n"
        "  for (int x = 0; x < 3; ++x) for (int y = 0; y < 2; ++y) for (int z = 0; z < 3; ++z)\n"
        "    b[x].g[y][z] = float(1 + x * 6 + y * 3 + z);\n"
        "  b[2].g[1][2] = 20.0; b[k].g[k][k] = 30.0; gl_Position = vec4(0.0);\n"
        "}\n",
        0);
    ASSERT_EQ(nested.result, 0) << nested.generated.stage.verboseLog.text;
    nested.SetUniform("k", {1, 0, 0, 0});
    ASSERT_TRUE(nested.generated.Run());
    const std::string nestedListing = nested.generated.Listing();
    std::map<uint32_t, uint32_t> element;  // value -> register
    for (const auto& [reg, value] : nested.generated.interpreter.outputs) {
        const float x = sim_il::AsFloat(value[0]);
        if (x >= 1.0f && x <= 30.0f) element[static_cast<uint32_t>(x)] = reg;
    }
    ASSERT_EQ(element.size(), 18u) << nestedListing;
    EXPECT_EQ(element.count(11), 0u) << nestedListing;
    EXPECT_EQ(element.count(18), 0u) << nestedListing;
    EXPECT_EQ(element[30], element[1] + 10) << nestedListing;
    EXPECT_EQ(element[20], element[1] + 17) << nestedListing;
    for (uint32_t v = 2; v <= 17; ++v) {
        if (v != 11) EXPECT_EQ(element[v], element[1] + v - 1) << v << "\n" << nestedListing;
    }
}

// A per-vertex input that is an array of arrays: the vertex index stays the
// input's second index and the member's own indexes flatten to element
// y x 3 + z, constant or chosen at run time.
TEST(CodeEmission, PerVertexArraysOfArraysKeepTheirVertexIndex) {
    Emitted vertex(
        "#version 430\nout vec4 w[2][3];\n"
        "void main() { for (int y = 0; y < 2; ++y) for (int z = 0; z < 3; ++z)\n"
        "  w[y][z] = vec4(float(y * 3 + z)); gl_Position = vec4(0.0); }\n",
        0);
    ASSERT_EQ(vertex.result, 0) << vertex.generated.stage.verboseLog.text;
    Emitted e(
        "#version 430\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\n"
        "in vec4 w[][2][3];\nuniform int k;\nout vec4 o;\n"
        "void main() { o = w[1][1][k] + w[2][0][1] * 10.0; EmitVertex(); }\n",
        3, nullptr, [&](Stage* s) { s->varyings = vertex.generated.stage.outputVaryings; });
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    const uint32_t first = e.Operand("w").registerNumber;
    for (uint32_t v = 0; v < 3; ++v) {
        for (uint32_t element = 0; element < 6; ++element) {
            const float x = static_cast<float>(100 * v + element);
            e.generated.interpreter.vertexInputs[{v, first + element}] = F(x, x, x, x);
        }
    }
    e.SetUniform("k", {2, 0, 0, 0});
    ASSERT_TRUE(e.generated.Run());
    // Vertex 1's element 5 and ten times vertex 2's element 1.
    EXPECT_EQ(e.Output("o"), F(2115, 2115, 2115, 2115)) << e.generated.Listing();
}

TEST(CodeEmission, SamplingOutsideTheFragmentStageTakesLevelZero) {
    const std::string body =
        "#version 130\nuniform sampler2D s;\nuniform vec2 uv;\nout vec4 c;\n"
        "void main() { c = texture(s, uv); gl_Position = vec4(0.0); }\n";
    Emitted e(body, 0);
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    const std::string listing = e.generated.Listing();
    EXPECT_NE(listing.find("il266 "), std::string::npos) << listing;
    EXPECT_EQ(listing.find("il260 "), std::string::npos) << listing;
}

TEST(CodeEmission, TextureSizesMoveTheLayerCount) {
    Emitted e(
        "#version 130\nuniform sampler2D s;\nuniform sampler1DArray l;\nuniform sampler2DArray a;\n"
        "out vec4 plain; out vec4 layers; out vec4 arrays;\n"
        "void main() {\n"
        "  plain = vec4(vec2(textureSize(s, 0)), 0.0, 0.0);\n"
        "  layers = vec4(vec2(textureSize(l, 0)), 0.0, 0.0);\n"
        "  arrays = vec4(vec3(textureSize(a, 0)), 0.0);\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    sim_il::Interpreter& run = e.generated.interpreter;
    run.textures[e.Operand("s").registerNumber] = Gradient(4, 2, 0.0f);
    run.textures[e.Operand("l").registerNumber] = Gradient(8, 1, 0.0f, 5);
    // A size component that reads 0 comes back as 1.
    sim_il::Texture empty;
    empty.width = 3;
    empty.height = 0;
    empty.layers = 6;
    run.textures[e.Operand("a").registerNumber] = empty;
    ASSERT_TRUE(e.generated.Run());
    const std::string listing = e.generated.Listing();
    EXPECT_EQ(e.Output("plain"), F(4, 2, 0, 0)) << listing;
    EXPECT_EQ(e.Output("layers"), F(8, 5, 0, 0)) << listing;
    EXPECT_EQ(e.Output("arrays"), F(3, 1, 6, 0)) << listing;
}

TEST(CodeEmission, ShadowSamplingComparesTheReference) {
    Emitted e(
        "#version 130\nuniform sampler2DShadow s;\nuniform vec3 p;\nout vec4 c;\n"
        "void main() { c = vec4(texture(s, p)); }\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    sim_il::Texture depth;
    depth.width = depth.height = 1;
    depth.Resize();
    depth.At(0, 0, 0) = F(0.5f, 0, 0, 0);
    e.generated.interpreter.textures[e.Operand("s").registerNumber] = depth;
    for (const auto& [reference, passed] : {std::pair{0.25f, 1.0f}, std::pair{0.75f, 0.0f}}) {
        e.SetUniform("p", F(0.5f, 0.5f, reference, 0));
        ASSERT_TRUE(e.generated.Run());
        EXPECT_EQ(e.Output("c"), F(passed, passed, passed, passed)) << e.generated.Listing();
    }
}

// Every depth-comparison form takes its reference from the coordinate's
// component after the coordinate's own swizzle: the reference is placed in
// each component of `u` in turn (0.25 passes against depth 0.5, 0.75 fails),
// the coordinate's other components read 0.5, and a projective q reads 1.
// The forms the IL interpreter does not sample (explicit level, projective
// with a bias) are checked by the comparison's reference operand.
TEST(CodeEmission, ShadowReferenceFollowsTheCoordinateSwizzle) {
    struct Form {
        const char* sampler;
        const char* call;  // `C` stands for the coordinate
        bool modern;       // GLSL 1.30 (else 1.10)
        int32_t stage;
        uint32_t width;      // coordinate components
        uint32_t reference;  // the coordinate's component compared
        bool projective;
        bool cube;
        bool interpreted;
    };
    static const Form kForms[] = {
        {"sampler1DShadow", "shadow1D(s, C).x", false, 4, 3, 2, false, false, true},
        {"sampler2DShadow", "shadow2D(s, C).x", false, 4, 3, 2, false, false, true},
        {"sampler1DShadow", "shadow1D(s, C, 0.0).x", false, 4, 3, 2, false, false, true},
        {"sampler2DShadow", "shadow2D(s, C, 0.0).x", false, 4, 3, 2, false, false, true},
        {"sampler1DShadow", "shadow1DProj(s, C).x", false, 4, 4, 2, true, false, true},
        {"sampler2DShadow", "shadow2DProj(s, C).x", false, 4, 4, 2, true, false, true},
        {"sampler2DShadow", "shadow2DProj(s, C, 0.0).x", false, 4, 4, 2, true, false, false},
        {"sampler1DShadow", "shadow1DLod(s, C, 0.0).x", false, 0, 3, 2, false, false, false},
        {"sampler2DShadow", "shadow2DLod(s, C, 0.0).x", false, 0, 3, 2, false, false, false},
        {"sampler2DShadow", "shadow2DProjLod(s, C, 0.0).x", false, 0, 4, 2, true, false, false},
        {"sampler1DShadow", "texture(s, C)", true, 4, 3, 2, false, false, true},
        {"sampler2DShadow", "texture(s, C)", true, 4, 3, 2, false, false, true},
        {"sampler2DShadow", "texture(s, C, 0.0)", true, 4, 3, 2, false, false, true},
        {"sampler2DShadow", "textureProj(s, C)", true, 4, 4, 2, true, false, true},
        {"sampler2DShadow", "textureLod(s, C, 0.0)", true, 4, 3, 2, false, false, false},
        {"sampler1DShadow", "textureLod(s, C, 0.0)", true, 4, 3, 2, false, false, false},
        {"sampler2DShadow", "textureOffset(s, C, ivec2(0))", true, 4, 3, 2, false, false, true},
        {"samplerCubeShadow", "texture(s, C)", true, 4, 4, 3, false, true, true},
        {"sampler1DArrayShadow", "texture(s, C)", true, 4, 3, 2, false, false, true},
        {"sampler2DArrayShadow", "texture(s, C)", true, 4, 4, 3, false, false, true},
    };
    static const char kLetters[] = "xyzw";
    for (const Form& form : kForms) {
        for (uint32_t k = 0; k < 4; ++k) {
            // Component k of u lands in the reference position; a projective
            // q reads component m; the rest fill the other positions.
            const uint32_t m = (k + 1) % 4;
            std::string swizzle(form.width, ' ');
            swizzle[form.reference] = kLetters[k];
            if (form.projective) swizzle[3] = kLetters[m];
            uint32_t next = 0;
            for (char& letter : swizzle) {
                if (letter != ' ') continue;
                while (next == k || (form.projective && next == m)) ++next;
                letter = kLetters[next++];
            }
            std::string call = form.call;
            call.replace(call.find('C'), 1, "u." + swizzle);
            SCOPED_TRACE(call);
            // A 1.10 fragment shader writes gl_FragColor; the others an output.
            const bool fragColor = !form.modern && form.stage == 4;
            const std::string name = fragColor ? "gl_FragColor" : "c";
            std::string source = form.modern ? "#version 130\nout vec4 c;\n"
                                 : fragColor ? "#version 110\n"
                                             : "#version 110\nvarying vec4 c;\n";
            source += std::string("uniform ") + form.sampler +
                      " s;\nuniform vec4 u;\nvoid main() { " + name + " = vec4(" + call + ");" +
                      (form.stage == 0 ? " gl_Position = vec4(0.0);" : "") + " }\n";
            Emitted e(source, form.stage);
            ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
            if (!form.interpreted) {
                const std::string reference = ", cb0[0]." + std::string(4, kLetters[k]) + "\n";
                EXPECT_NE(e.generated.Listing().find(reference), std::string::npos)
                    << e.generated.Listing();
                continue;
            }
            sim_il::Texture depth;
            depth.width = depth.height = 1;
            depth.cube = form.cube;
            depth.Resize();
            for (sim_il::Vec4& texel : depth.texels) texel = F(0.5f, 0, 0, 0);
            e.generated.interpreter.textures[e.Operand("s").registerNumber] = depth;
            for (const auto& [reference, passed] :
                 {std::pair{0.25f, 1.0f}, std::pair{0.75f, 0.0f}}) {
                float u[4] = {0.5f, 0.5f, 0.5f, 0.5f};
                u[k] = reference;
                if (form.projective) u[m] = 1.0f;
                e.SetUniform("u", F(u[0], u[1], u[2], u[3]));
                ASSERT_TRUE(e.generated.Run());
                EXPECT_EQ(e.Output(name)[0], F(passed, 0, 0, 0)[0]) << e.generated.Listing();
            }
        }
    }
}

TEST(CodeEmission, ArraysAndStructuresMoveElementByElement) {
    Emitted e(
        "#version 130\nuniform vec4 u;\nout vec4 color; out vec4 tests;\n"
        "struct S { vec2 p; float q[2]; };\n"
        "void main() {\n"
        "  float a[3] = float[3](u.x, u.y, u.z);\n"
        "  float b[3];\n"
        "  b = a;\n"
        "  S s = S(vec2(u.w, 1.0), float[2](2.0, 3.0));\n"
        "  S t = s;\n"
        "  t.q[1] = b[0];\n"
        "  int i = int(u.w);\n"
        "  color = vec4(b[i], t.p.x + t.q[0], t.q[1], s.p.y);\n"
        "  S w = t;\n"
        "  tests = vec4(float(a == b), float(s == t), float(w == t), float(a != b));\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    e.SetUniform("u", F(5, 6, 7, 1));
    ASSERT_TRUE(e.generated.Run());
    const std::string listing = e.generated.Listing();
    EXPECT_EQ(e.Output("color"), F(6, 3, 5, 1)) << listing;
    EXPECT_EQ(e.Output("tests"), F(1, 0, 1, 0)) << listing;
}

TEST(CodeEmission, StructureArraysByMemberAndWhole) {
    Emitted e(
        "#version 140\nuniform vec4 u;\n"
        "struct S { float f; vec2 g; };\nout vec4 color; out vec4 more;\n"
        "void main() {\n"
        "  S s[2];\n"
        "  s[0].f = u.x; s[1].f = u.y; s[1].g = u.zw;\n"
        "  int i = int(u.w);\n"
        "  color = vec4(s[1].f, s[i].f, s[1].g);\n"
        "  S t[2] = s;\n"
        "  t[0].g.y = 9.0;\n"
        "  more = vec4(t[1].g.x, t[i].g.y, float(t == s), float(t[1] == s[1]));\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    e.SetUniform("u", F(3, 5, 2, 0));
    ASSERT_TRUE(e.generated.Run());
    const std::string listing = e.generated.Listing();
    EXPECT_EQ(e.Output("color"), F(5, 3, 2, 0)) << listing;
    EXPECT_EQ(e.Output("more"), F(2, 9, 0, 1)) << listing;
}

TEST(CodeEmission, IndexedIndicesAndBoolUniforms) {
    Emitted e(
        "#version 130\nuniform vec4 u;\nuniform bool flag;\nuniform bvec2 flags;\n"
        "out vec4 color;\n"
        "void main() {\n"
        "  float a[4] = float[4](10.0, 11.0, 12.0, 13.0);\n"
        "  int b[2] = int[2](3, 1);\n"
        "  int i = int(u.x);\n"
        "  color = vec4(a[b[i]], a[b[1 - i]], flag ? 1.0 : 2.0, float(flags.y == flag));\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    for (const auto& [in, out] :
         {std::pair{F(0, 0, 0, 0), F(13, 11, 2, 1)}, std::pair{F(1, 1, 0, 0), F(11, 13, 1, 0)}}) {
        e.SetUniform("u", in);
        const uint32_t set = in[1] != 0 ? 1u : 0u;
        e.SetUniform("flag", {set, 0, 0, 0});
        e.SetUniform("flags", {0, 0, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        EXPECT_EQ(e.Output("color"), out) << e.generated.Listing();
    }
}

TEST(CodeEmission, DynamicUniformElementsAndMatrixColumns) {
    Emitted e(
        "#version 130\nuniform vec4 first;\nuniform vec4 l[3];\nuniform mat3 m;\nuniform int i;\n"
        "out vec4 color; out vec4 column;\n"
        "void main() {\n"
        "  int k = i;\n"
        "  color = l[i] + l[k] + first;\n"
        "  column = vec4(m[i], m[k].y);\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    std::vector<Vec4>& buffer = e.generated.interpreter.constantBuffers[0];
    const uint32_t l = e.Operand("l").registerNumber, m = e.Operand("m").registerNumber;
    buffer.resize(std::max(l + 3, m + 3) + 1);
    for (uint32_t k = 0; k < 3; ++k) {
        buffer[l + k] = F(static_cast<float>(k), 10, 20, 30);
        buffer[m + k] = F(100 + static_cast<float>(k), 200 + static_cast<float>(k), 7, 0);
    }
    e.SetUniform("first", F(-1, -1, -1, -1));
    e.SetUniform("i", {2, 0, 0, 0});
    ASSERT_TRUE(e.generated.Run());
    const std::string listing = e.generated.Listing();
    EXPECT_EQ(e.Output("color"), F(3, 19, 39, 59)) << listing;
    EXPECT_EQ(e.Output("column"), F(102, 202, 7, 202)) << listing;
}

TEST(CodeEmission, DynamicVectorComponentsReadAndWrite) {
    // Components chosen at run time: reads select the component through the
    // predicate, writes go through a selection block over the channels.
    Emitted e(
        "#version 130\nuniform vec4 u;\nuniform int i;\nuniform mat3 m;\n"
        "out vec4 color; out vec4 more; out vec4 rows; out vec4 direct;\n"
        "void main() {\n"
        "  vec4 v = u.wzyx;\n"
        "  int k = i;\n"
        "  vec2 p[2]; p[0] = u.xy; p[1] = u.zw;\n"
        "  color = vec4(v[k], u[i], u.wzyx[k], p[k][1 - k]);\n"
        "  vec4 w = u; w[k] = 9.0; more = w;\n"
        "  mat3 t = m; t[k][k] = 50.0;\n"
        "  rows = vec4(t[1][k], m[k][2], t[k][k], t[1][1]);\n"
        "  direct = vec4(0.0); direct[k] = 4.0;\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    std::vector<Vec4>& buffer = e.generated.interpreter.constantBuffers[0];
    const uint32_t m = e.Operand("m").registerNumber;
    buffer.resize(std::max<size_t>(buffer.size(), m + 3));
    for (uint32_t c = 0; c < 3; ++c) {
        const float base = 10.0f * static_cast<float>(c);
        buffer[m + c] = F(base + 1, base + 2, base + 3, 0);
    }
    struct Case {
        uint32_t i;
        Vec4 color, more, rows, direct;
    };
    for (const Case& c :
         {Case{0, F(8, 5, 8, 6), F(9, 6, 7, 8), F(11, 3, 50, 12), F(4, 0, 0, 0)},
          Case{1, F(7, 6, 7, 7), F(5, 9, 7, 8), F(50, 13, 50, 50), F(0, 4, 0, 0)}}) {
        e.SetUniform("u", F(5, 6, 7, 8));
        e.SetUniform("i", {c.i, 0, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        const std::string listing = e.generated.Listing();
        EXPECT_EQ(e.Output("color"), c.color) << c.i << "\n" << listing;
        EXPECT_EQ(e.Output("more"), c.more) << c.i << "\n" << listing;
        EXPECT_EQ(e.Output("rows"), c.rows) << c.i << "\n" << listing;
        EXPECT_EQ(e.Output("direct"), c.direct) << c.i << "\n" << listing;
    }
}

TEST(CodeEmission, MatrixArrayElementsChosenAtRunTime) {
    Emitted e(
        "#version 130\nuniform mat3 b[3];\nuniform ivec2 ij;\nuniform vec3 v;\n"
        "out vec4 color; out vec4 col; out vec4 el; out vec4 wr;\n"
        "void main() {\n"
        "  int i = ij.x; int j = ij.y;\n"
        "  mat3 l[2]; l[0] = b[1]; l[1] = b[2];\n"
        "  color = vec4(b[i] * v, 0.0);\n"
        "  col = vec4(l[i][j], b[i][j].y);\n"
        "  el = vec4(l[1][i][j], b[i][1][j], l[i][j][j], 0.0);\n"
        "  l[i][j] = vec3(7.0);\n"
        "  wr = vec4(l[0][j].x, l[1][j].z, l[i][(j + 1) % 3].x, 0.0);\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    // Column c of b[k] holds 100k + 10c + row.
    auto b = [](int k, int c, int r) { return static_cast<float>(100 * k + 10 * c + r); };
    std::vector<Vec4>& buffer = e.generated.interpreter.constantBuffers[0];
    const uint32_t base = e.Operand("b").registerNumber;
    buffer.resize(std::max<size_t>(buffer.size(), base + 9));
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c)
            buffer[base + 3 * k + c] = F(b(k, c, 0), b(k, c, 1), b(k, c, 2), 0);
    const float v[3] = {1, 2, 3};
    e.SetUniform("v", F(v[0], v[1], v[2], 0));
    for (const auto& [i, j] : {std::pair{0, 2}, std::pair{1, 0}, std::pair{1, 1}}) {
        e.SetUniform("ij", {static_cast<uint32_t>(i), static_cast<uint32_t>(j), 0, 0});
        ASSERT_TRUE(e.generated.Run());
        const std::string listing = e.generated.Listing();
        float product[3] = {};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) product[r] += b(i, c, r) * v[c];
        EXPECT_EQ(e.Output("color"), F(product[0], product[1], product[2], 0)) << listing;
        EXPECT_EQ(e.Output("col"), F(b(i + 1, j, 0), b(i + 1, j, 1), b(i + 1, j, 2), b(i, j, 1)))
            << i << j << "\n"
            << listing;
        EXPECT_EQ(e.Output("el"), F(b(2, i, j), b(i, 1, j), b(i + 1, j, j), 0)) << i << j;
        EXPECT_EQ(e.Output("wr"),
                  F(i == 0 ? 7 : b(1, j, 0), i == 1 ? 7 : b(2, j, 2), b(i + 1, (j + 1) % 3, 0), 0))
            << i << j;
    }
}

TEST(CodeEmission, MembersOfUniformStructureArrays) {
    Emitted e(
        "#version 130\nstruct S { float m; vec2 n; };\nuniform S s[3];\nuniform int i;\n"
        "out vec4 color;\n"
        "void main() { int k = i; color = vec4(s[k].m, s[1].n, s[2].m); }\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    // Every constant register holds 10 x its number in x, plus 1 in y.
    std::vector<Vec4>& buffer = e.generated.interpreter.constantBuffers[0];
    buffer.resize(16);
    for (uint32_t r = 0; r < 16; ++r)
        buffer[r] = F(10.0f * static_cast<float>(r), 10.0f * static_cast<float>(r) + 1, 0, 0);
    e.SetUniform("i", {1, 0, 0, 0});
    ASSERT_TRUE(e.generated.Run());
    const Vec4 c = e.Output("color");
    float x, y, z, w;
    std::memcpy(&x, &c[0], 4);
    std::memcpy(&y, &c[1], 4);
    std::memcpy(&z, &c[2], 4);
    std::memcpy(&w, &c[3], 4);
    // Each member is an array of its own, one register per element: the
    // dynamic element 1 of m is the register before its constant element
    // 2, and n's element reads one register.
    const std::string listing = e.generated.Listing();
    EXPECT_EQ(w - x, 10.0f) << listing;
    EXPECT_EQ(z - y, 1.0f) << listing;
    EXPECT_NE(x, 10.0f * static_cast<float>(e.Operand("i").registerNumber)) << listing;
}

TEST(CodeEmission, ArrayMembersOfUniformStructureArrays) {
    // The member array of element k starts k member lengths into the
    // member's registers; constant and run-time indexes on either level, a
    // copied element and a component of an element all read there.
    Emitted e(
        "#version 130\nstruct S { vec2 a[3]; float f; };\nuniform S us[2];\nuniform ivec2 ij;\n"
        "out vec4 first; out vec4 both; out vec4 mixed; out vec4 copied;\n"
        "void main() {\n"
        "  int i = ij.x; int j = ij.y;\n"
        "  first = vec4(us[0].a[0], us[0].f, 0.0);\n"
        "  both = vec4(us[i].a[j], us[1].a[2]);\n"
        "  mixed = vec4(us[i].a[1], us[1].a[j]);\n"
        "  S c = us[i];\n"
        "  copied = vec4(c.a[j], c.f, us[i].a[j].y);\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    // Every constant register holds its number in x and 100 more in y.
    std::vector<Vec4>& buffer = e.generated.interpreter.constantBuffers[0];
    buffer.resize(32);
    auto reg = [](int r) { return F(static_cast<float>(r), static_cast<float>(100 + r), 0, 0); };
    for (int r = 0; r < 32; ++r) buffer[static_cast<size_t>(r)] = reg(r);
    e.SetUniform("ij", {0, 0, 0, 0});
    ASSERT_TRUE(e.generated.Run());
    float a = 0, f = 0;
    std::memcpy(&a, &e.Output("first")[0], 4);
    std::memcpy(&f, &e.Output("first")[2], 4);
    const int base = static_cast<int>(a), member = static_cast<int>(f);
    auto pair = [&](int k, int j) { return base + 3 * k + j; };
    for (const auto& [i, j] : {std::pair{0, 2}, std::pair{1, 0}, std::pair{1, 2}}) {
        e.SetUniform("ij", {static_cast<uint32_t>(i), static_cast<uint32_t>(j), 0, 0});
        ASSERT_TRUE(e.generated.Run());
        const std::string listing = e.generated.Listing();
        const auto two = [](int r, int s) {
            return F(static_cast<float>(r), static_cast<float>(100 + r), static_cast<float>(s),
                     static_cast<float>(100 + s));
        };
        EXPECT_EQ(e.Output("both"), two(pair(i, j), pair(1, 2))) << i << j << "\n" << listing;
        EXPECT_EQ(e.Output("mixed"), two(pair(i, 1), pair(1, j))) << i << j;
        EXPECT_EQ(e.Output("copied"),
                  F(static_cast<float>(pair(i, j)), static_cast<float>(100 + pair(i, j)),
                    static_cast<float>(member + i), static_cast<float>(100 + pair(i, j))))
            << i << j;
    }
    // The six member registers lie before the other member's two.
    EXPECT_EQ(member, base + 6);
}

TEST(CodeEmission, ArrayMembersOfLocalStructureArrays) {
    // Each element keeps its own member array: writes to one element leave
    // the other's alone, whole elements copy their arrays, and run-time
    // indexes on both levels meet.
    Emitted e(
        "#version 130\nuniform vec4 u;\nuniform ivec2 ij;\nout vec4 color; out vec4 more;\n"
        "struct S { vec2 p; float q[2]; };\n"
        "void main() {\n"
        "  int i = ij.x; int j = ij.y;\n"
        "  S t[2];\n"
        "  t[0].q[0] = 1.0; t[0].q[1] = 2.0; t[1].q[0] = 3.0; t[1].q[1] = 4.0;\n"
        "  t[0].p = u.xy; t[1].p = u.zw;\n"
        "  S s = t[i];\n"
        "  t[i].q[j] = 9.0;\n"
        "  color = vec4(t[0].q[0], t[0].q[1], t[1].q[0], t[1].q[1]);\n"
        "  more = vec4(s.q[j], s.p, t[1 - i].q[j]);\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    e.SetUniform("u", F(5, 6, 7, 8));
    struct Case {
        uint32_t i, j;
        Vec4 color, more;
    };
    for (const Case& c :
         {Case{0, 1, F(1, 9, 3, 4), F(2, 5, 6, 4)}, Case{1, 0, F(1, 2, 9, 4), F(3, 7, 8, 1)}}) {
        e.SetUniform("ij", {c.i, c.j, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        const std::string listing = e.generated.Listing();
        EXPECT_EQ(e.Output("color"), c.color) << c.i << c.j << "\n" << listing;
        EXPECT_EQ(e.Output("more"), c.more) << c.i << c.j << "\n" << listing;
    }
    // The same through a parameter bound to the caller's array.
    Emitted call(
        "#version 130\nuniform int k;\nout vec4 color;\n"
        "struct S { vec2 p; float q[2]; };\n"
        "vec4 f(S a[2], int i) { return vec4(a[0].p, a[1].p.y, a[i].q[1]); }\n"
        "void main() {\n"
        "  S t[2]; t[0].p = vec2(1.0, 2.0); t[1].p = vec2(3.0, 4.0);\n"
        "  t[0].q[1] = 5.0; t[1].q[1] = 6.0;\n"
        "  color = f(t, k);\n"
        "}\n");
    ASSERT_EQ(call.result, 0) << call.generated.stage.verboseLog.text;
    for (uint32_t k : {0u, 1u}) {
        call.SetUniform("k", {k, 0, 0, 0});
        ASSERT_TRUE(call.generated.Run());
        EXPECT_EQ(call.Output("color"), F(1, 2, 4, k == 0 ? 5 : 6)) << call.generated.Listing();
    }
}

TEST(CodeEmission, StructuresInLocalStructureArrays) {
    // A structure member, and a structure array member, of a local structure
    // array element are that element's own: its members under both indexes.
    Emitted e(
        "#version 130\nuniform ivec2 ij;\nout vec4 color; out vec4 more; out vec4 plain;\n"
        "struct I { float q[2]; float y; };\nstruct S { I n; I m[2]; };\n"
        "struct P { float x; float y; };\nstruct R { P n; float z; };\n"
        "void main() {\n"
        "  int i = ij.x; int j = ij.y;\n"
        "  R r[2]; r[0].n.x = 1.0; r[1].n.x = 2.0; r[0].n.y = 3.0; r[1].n.y = 4.0;\n"
        "  r[0].z = 5.0; r[1].z = 6.0;\n"
        "  plain = vec4(r[0].n.x, r[1].n.x, r[0].n.y, r[1].z);\n"
        "  S t[2];\n"
        "  for (int a = 0; a < 2; ++a) {\n"
        "    t[a].n.y = float(a); t[a].n.q[0] = float(10 + a); t[a].n.q[1] = float(20 + a);\n"
        "    for (int b = 0; b < 2; ++b) {\n"
        "      t[a].m[b].y = float(100 + 10 * a + b);\n"
        "      t[a].m[b].q[0] = float(200 + 10 * a + b);\n"
        "      t[a].m[b].q[1] = float(300 + 10 * a + b);\n"
        "    }\n"
        "  }\n"
        "  S s = t[i];\n"
        "  color = vec4(t[i].n.q[j], t[1 - i].n.y, t[i].m[j].y, t[j].m[i].q[1]);\n"
        "  more = vec4(s.n.q[j], s.m[j].q[0], s.m[1 - j].y, s.n.y);\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    struct Case {
        uint32_t i, j;
        Vec4 color, more;
    };
    for (const Case& c : {Case{0, 0, F(10, 1, 100, 300), F(10, 200, 101, 0)},
                          Case{0, 1, F(20, 1, 101, 310), F(20, 201, 100, 0)},
                          Case{1, 0, F(11, 0, 110, 301), F(11, 210, 111, 1)},
                          Case{1, 1, F(21, 0, 111, 311), F(21, 211, 110, 1)}}) {
        e.SetUniform("ij", {c.i, c.j, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        const std::string listing = e.generated.Listing();
        EXPECT_EQ(e.Output("plain"), F(1, 2, 3, 6)) << listing;
        EXPECT_EQ(e.Output("color"), c.color) << c.i << c.j << "\n" << listing;
        EXPECT_EQ(e.Output("more"), c.more) << c.i << c.j;
    }
}

TEST(CodeEmission, ParametersWrittenInPartsAreCopies) {
    // A callee that writes an element, a member of an element or a
    // component under a run-time index works on its own copy: the caller's
    // variable keeps its values, and the copy's elements stay apart.
    Emitted e(
        "#version 130\nuniform int k;\nout vec4 structs; out vec4 floats;\n"
        "struct S { vec2 p; float q; };\n"
        "vec4 f(S a[2], int i) {\n"
        "  a[1].p = vec2(7.0, 8.0); a[i].q = 9.0; a[1 - i].q++;\n"
        "  return vec4(a[0].p, a[0].q, a[1].q);\n"
        "}\n"
        "float g(float b[2], vec2 v, int i) { b[i] = 3.0; v[i] = 4.0; return b[0] + v.x; }\n"
        "void main() {\n"
        "  S t[2]; t[0].p = vec2(1.0, 2.0); t[1].p = vec2(3.0, 4.0); t[0].q = 5.0; t[1].q = 6.0;\n"
        "  float c[2] = float[2](10.0, 20.0); vec2 w = vec2(30.0, 40.0);\n"
        "  vec4 r = f(t, k);\n"
        "  structs = vec4(r.zw, t[0].q, t[1].p.x);\n"
        "  floats = vec4(g(c, w, k), c[0], c[1], w.x);\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    struct Case {
        uint32_t k;
        Vec4 structs, floats;
    };
    for (const Case& c :
         {Case{0, F(9, 7, 5, 3), F(7, 10, 20, 30)}, Case{1, F(6, 9, 5, 3), F(40, 10, 20, 30)}}) {
        e.SetUniform("k", {c.k, 0, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        const std::string listing = e.generated.Listing();
        EXPECT_EQ(e.Output("structs"), c.structs) << c.k << "\n" << listing;
        EXPECT_EQ(e.Output("floats"), c.floats) << c.k << "\n" << listing;
    }
}

TEST(CodeEmission, OutAndInoutArgumentsWriteBackThroughSwizzlesAndIndexes) {
    // The value written back lands in the argument's own components and
    // elements, and a variable written back that way no longer reads as
    // the constant it held.
    struct Case {
        const char* body;
        Vec4 expected;
    };
    const Case cases[] = {
        {"void h(inout vec2 v) { v.x += 1.0; }\n"
         "void main() { vec4 w = vec4(1.0, 2.0, 3.0, float(k)); h(w.wy); o = w; }",
         F(1, 2, 3, 2)},
        {"void h(inout vec2 v) { v.x += float(k); }\n"
         "void main() { vec4 w = vec4(1.0, 2.0, 3.0, 4.0); h(w.wy); o = w; }",
         F(1, 2, 3, 5)},
        {"void h(out vec2 v) { v = vec2(5.0, 6.0); }\n"
         "void main() { vec4 w = vec4(1.0, 2.0, 3.0, float(k)); h(w.wy); o = w; }",
         F(1, 6, 3, 5)},
        {"void h(inout float v) { v += float(k); }\n"
         "void main() { vec4 w = vec4(1.0, 2.0, 3.0, 4.0); h(w.z); o = w; }",
         F(1, 2, 4, 4)},
        {"void h(inout float v) { v += 1.0; }\n"
         "void main() { float a[2] = float[2](1.0, 2.0); h(a[k]); o = vec4(a[0], a[1], 0.0, 0.0); "
         "}",
         F(1, 3, 0, 0)},
        {"void h(out float x) { x = 2.0; }\n"
         "void main() { float a[3] = float[3](1.0, 1.0, 1.0); h(a[k]); o = vec4(a[0], a[1], a[2], "
         "0.0); }",
         F(1, 2, 1, 0)},
    };
    for (const Case& c : cases) {
        Emitted e(std::string("#version 130\nuniform int k;\nout vec4 o;\n") + c.body + "\n");
        ASSERT_EQ(e.result, 0) << c.body << "\n" << e.generated.stage.verboseLog.text;
        e.SetUniform("k", {1, 0, 0, 0});
        ASSERT_TRUE(e.generated.Run()) << c.body;
        EXPECT_EQ(e.Output("o"), c.expected) << c.body << "\n" << e.generated.Listing();
    }
}

TEST(CodeEmission, StructuresAndArraysThroughCalls) {
    Emitted e(
        "#version 130\nstruct S { vec4 a; float b; };\nuniform vec4 u;\nout vec4 c;\n"
        "S make(vec4 v) { S s; s.a = v; s.b = v.x; return s; }\n"
        "float sum(float a[3]) { return a[0] + a[1] + a[2]; }\n"
        "void scale(inout float a[3], S by) { for (int i = 0; i < 3; i++) a[i] *= by.b; }\n"
        "void main() {\n"
        "  S s = make(u);\n"
        "  float a[3] = float[3](u.x, u.y, u.z);\n"
        "  scale(a, s);\n"
        "  c = vec4(s.a.w * s.b, sum(a), a[2], 0.0);\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    e.SetUniform("u", F(2, 3, 4, 5));
    ASSERT_TRUE(e.generated.Run());
    EXPECT_EQ(e.Output("c"), F(10, 18, 8, 0)) << e.generated.Listing();
}

TEST(CodeEmission, AggregateConstantsAndConstructorsFromMatrices) {
    Emitted e(
        "#version 330\nuniform vec4 u;\nuniform mat2 m;\nout vec4 color; out vec4 more;\n"
        "struct S { float f; vec2 g; };\n"
        "void main() {\n"
        "  const float k[3] = float[3](1.0, 2.0, 4.0);\n"
        "  const S c = S(8.0, vec2(16.0, 32.0));\n"
        "  float a[3] = k;\n"
        "  S s = c;\n"
        "  vec2 v = u.xy;\n"
        "  v = vec2(v.y, v.x);\n"
        "  color = vec4(a[0] + a[1] + a[2], s.f, s.g.y, v.x);\n"
        "  more = vec4(m) + vec4(mat3(m)[2], float(mat3(u.z)));\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    e.SetUniform("u", F(3, 5, 2, 0));
    const ILOperandDesc d = e.Operand("m");
    std::vector<Vec4>& buffer = e.generated.interpreter.constantBuffers[0];
    if (buffer.size() < d.registerNumber + 2) buffer.resize(d.registerNumber + 2);
    buffer[d.registerNumber] = F(10, 20, 0, 0);
    buffer[d.registerNumber + 1] = F(30, 40, 0, 0);
    ASSERT_TRUE(e.generated.Run());
    const std::string listing = e.generated.Listing();
    EXPECT_EQ(e.Output("color"), F(7, 8, 32, 5)) << listing;
    // vec4(m) reads the columns in order; mat3(m)[2] is (0, 0, 1).
    EXPECT_EQ(e.Output("more"), F(10, 20, 31, 42)) << listing;
}

// Built-in state uniforms, hidden sampler uniforms and the program's own
// uniforms share the stage's default-block buffer without sharing a
// register: each value read is the one stored for that uniform.
TEST(CodeEmission, BuiltinHiddenAndProgramUniformsReadTheirOwnRegisters) {
    UniformManager program;
    Emitted e(
        "#version 120\n#extension GL_ARB_texture_rectangle : enable\n"
        "uniform vec4 u;\nuniform sampler2DRect r;\nuniform float k;\n"
        "void main() {\n"
        "  gl_FragColor = gl_ModelViewProjectionMatrix[1] + u * 2.0 + vec4(k)\n"
        "               + texture2DRect(r, vec2(3.0, 1.0));\n"
        "}\n",
        4, &program);
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text
                           << e.generated.stage.verboseLog.text;
    const ILOperandDesc mvp = e.Operand("gl_ModelViewProjectionMatrix");
    const ILOperandDesc u = e.Operand("u");
    const ILOperandDesc k = e.Operand("k");
    ASSERT_EQ(mvp.ilRegisterType, kILRegConstantBuffer);
    // Both managers give the stage's default block the same slot.
    EXPECT_EQ(static_cast<int32_t>(mvp.registerIndexWord),
              e.generated.stage.contextUniforms.GetStageBlockSlot(4, -1));
    EXPECT_EQ(u.registerIndexWord, mvp.registerIndexWord);
    // The rectangle sampler's hidden scale uniform.
    const RegisterRecord* record = e.Record("r");
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->samplerElements.size(), 1u);
    ASSERT_EQ(record->samplerElements[0].registerIds.size(), 1u);
    ILOperandDesc scale;
    ASSERT_EQ(e.generated.generator->GetStageResources()->TranslateRegister(
                  record->samplerElements[0].registerIds[0], &scale),
              0);
    ASSERT_EQ(scale.ilRegisterType, kILRegConstantBuffer);

    // Every register each uniform spans is its own.
    std::map<std::pair<uint32_t, uint32_t>, std::string> owners;
    auto claim = [&](const ILOperandDesc& d, uint32_t count, const std::string& name) {
        for (uint32_t i = 0; i < count; ++i) {
            const auto key = std::make_pair(d.registerIndexWord, d.registerNumber + i);
            const auto placed = owners.emplace(key, name);
            EXPECT_TRUE(placed.second) << name << " and " << placed.first->second << " share "
                                       << key.first << "[" << key.second << "]";
        }
    };
    claim(mvp, 4, "gl_ModelViewProjectionMatrix");
    claim(u, 1, "u");
    claim(k, 1, "k");
    claim(scale, 1, ":TI_RSF0");

    sim_il::Interpreter& run = e.generated.interpreter;
    for (uint32_t c = 0; c < 4; ++c) e.Store(mvp, c, F(100.0f * c, 0, 0, 1000));
    e.Store(u, 0, F(1, 2, 3, 4));
    e.Store(k, 0, F(0.5f, 0, 0, 0));
    // (3, 1) scaled by (1/4, 1/2) reads texel (1, 1) of the 2 x 2 texture;
    // unscaled, or scaled by another uniform's value, it wraps to (0, 0).
    e.Store(scale, 0, F(0.25f, 0.5f, 0, 0));
    sim_il::Texture t;
    t.width = t.height = 2;
    t.Resize();
    t.At(0, 0, 0) = F(0, 0, 0, 0);
    t.At(1, 0, 0) = F(0, 0, 0, 10000);
    t.At(0, 1, 0) = F(0, 0, 0, 20000);
    t.At(1, 1, 0) = F(0, 0, 0, 30000);
    run.textures[e.Operand("r").registerNumber] = t;
    ASSERT_TRUE(e.generated.Run());
    EXPECT_EQ(e.Output("gl_FragColor"), F(102.5f, 4.5f, 6.5f, 31008.5f)) << e.generated.Listing();
}

// The storage slot `offset` after the first of the uniform record `key`.
UniformStorageSlot UniformSlot(const UniformManager& program, const std::string& key,
                               int32_t offset) {
    for (const UniformRecord& r : program.uniforms)
        if (r.key == key) {
            const size_t at = static_cast<size_t>(r.firstSlot + offset);
            EXPECT_LT(at, program.slots.size()) << key;
            return at < program.slots.size() ? program.slots[at] : UniformStorageSlot{};
        }
    ADD_FAILURE() << key;
    return UniformStorageSlot{};
}

std::vector<uint32_t> SlotWords(const UniformStorageSlot& s, int n) {
    return std::vector<uint32_t>(s.current, s.current + n);
}

TEST(CodeEmission, UniformInitialisersFillTheUniformStorage) {
    UniformManager program;
    Emitted e(
        "#version 130\n"
        "uniform vec3 u[2] = vec3[2](vec3(1.0, 2.0, 3.0), vec3(4.0, 5.0, 6.0));\n"
        "uniform mat2 m = mat2(7.0, 8.0, 9.0, 10.0);\n"
        "uniform int i = -3;\n"
        "out vec4 color;\n"
        "void main() { color = vec4(u[1], float(i)) + vec4(m[1], 0.0, 0.0); }\n",
        4, &program);
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    auto slot = [&](const std::string& key, int32_t offset) {
        return UniformSlot(program, key, offset);
    };
    // One record and slot per array element, one slot per matrix column.
    EXPECT_EQ(SlotWords(slot("u", 0), 3), (std::vector<uint32_t>{Bits(1), Bits(2), Bits(3)}));
    EXPECT_EQ(SlotWords(slot("u", 1), 3), (std::vector<uint32_t>{Bits(4), Bits(5), Bits(6)}));
    EXPECT_EQ(SlotWords(slot("m", 0), 2), (std::vector<uint32_t>{Bits(7), Bits(8)}));
    EXPECT_EQ(SlotWords(slot("m", 1), 2), (std::vector<uint32_t>{Bits(9), Bits(10)}));
    EXPECT_EQ(slot("i", 0).current[0], static_cast<uint32_t>(-3));
    EXPECT_EQ(slot("i", 0).reset[0], static_cast<uint32_t>(-3));
}

// The initialiser of a structure array gives each element's members their
// own values: scalar, vector and matrix members, and member arrays.
TEST(CodeEmission, UniformStructureArrayInitialisersFillEachElement) {
    UniformManager program;
    Emitted e(
        "#version 120\n"
        "struct S { int i; float f; vec2 w; mat2 m; vec4 v[2]; };\n"
        "uniform S s[2] = S[2](S(9, 33.5, vec2(1.0, 2.0), mat2(3.0, 4.0, 5.0, 6.0),\n"
        "                        vec4[2](vec4(1, 2, 3, 4), vec4(9, 8, 7, 6))),\n"
        "                      S(7, 22.5, vec2(7.0, 8.0), mat2(10.0, 11.0, 12.0, 13.0),\n"
        "                        vec4[2](vec4(5, 6, 7, 8), vec4(3, 2, 1, 0))));\n"
        "void main() {\n"
        "  gl_FragColor = vec4(float(s[0].i + s[1].i), s[0].f + s[1].f, s[0].w + s[1].w) +\n"
        "                 s[0].v[1] + s[1].v[0] + vec4(s[0].m[1], s[1].m[0]);\n"
        "}\n",
        4, &program);
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    auto words = [&](const std::string& key, int32_t offset, int n) {
        return SlotWords(UniformSlot(program, key, offset), n);
    };
    using W = std::vector<uint32_t>;
    EXPECT_EQ(words("s[0].i", 0, 1), W{9u});
    EXPECT_EQ(words("s[1].i", 0, 1), W{7u});
    EXPECT_EQ(words("s[0].f", 0, 1), W{Bits(33.5f)});
    EXPECT_EQ(words("s[1].f", 0, 1), W{Bits(22.5f)});
    EXPECT_EQ(words("s[0].w", 0, 2), (W{Bits(1), Bits(2)}));
    EXPECT_EQ(words("s[1].w", 0, 2), (W{Bits(7), Bits(8)}));
    EXPECT_EQ(words("s[0].m", 1, 2), (W{Bits(5), Bits(6)}));
    EXPECT_EQ(words("s[1].m", 0, 2), (W{Bits(10), Bits(11)}));
    EXPECT_EQ(words("s[1].m", 1, 2), (W{Bits(12), Bits(13)}));
    EXPECT_EQ(words("s[0].v", 1, 4), (W{Bits(9), Bits(8), Bits(7), Bits(6)}));
    EXPECT_EQ(words("s[1].v", 0, 4), (W{Bits(5), Bits(6), Bits(7), Bits(8)}));
    EXPECT_EQ(words("s[1].v", 1, 4), (W{Bits(3), Bits(2), Bits(1), Bits(0)}));
}

// Each element of a uniform block array is a block of its own: its members
// are placed under the element's name, and a member selection on a constant
// element reads that element's member.
TEST(CodeEmission, UniformBlockArrayElementsHaveTheirOwnMembers) {
    UniformManager program;
    Emitted e(
        "#version 150\n"
        "uniform B { vec4 x; vec4 y; } b[2];\n"
        "uniform C { vec4 z; } c;\n"
        "out vec4 color; out vec4 other;\n"
        "void main() { color = b[1].x + b[0].y; other = b[1].y - c.z; }\n",
        4, &program);
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    ASSERT_EQ(program.blockCount, 3);
    std::map<std::string, int32_t> blocks;
    for (int32_t i = 0; i < program.blockCount; ++i) blocks[program.blocks[i].name] = i;
    EXPECT_EQ(blocks, (std::map<std::string, int32_t>{{"B[0]", 0}, {"B[1]", 1}, {"C", 2}}));
    // Member name -> (block index, byte offset in the block).
    std::map<std::string, std::pair<int32_t, int32_t>> members;
    for (const UniformRecord& r : program.uniforms) members[r.key] = {r.blockIndex, r.blockOffset};
    EXPECT_EQ(members, (std::map<std::string, std::pair<int32_t, int32_t>>{{"B[0].x", {0, 0}},
                                                                           {"B[0].y", {0, 16}},
                                                                           {"B[1].x", {1, 0}},
                                                                           {"B[1].y", {1, 16}},
                                                                           {"C.z", {2, 0}}}));
    // Fill every member the shader reads with a value of its own name.
    const std::map<std::string, Vec4> values = {{"B[0].x", F(100, 100, 100, 100)},
                                                {"B[0].y", F(1, 2, 3, 4)},
                                                {"B[1].x", F(10, 20, 30, 40)},
                                                {"B[1].y", F(5, 6, 7, 8)},
                                                {"C.z", F(1, 1, 2, 2)}};
    // Each member is read from its block's buffer in the stage, at the
    // register of its byte offset.
    const RegisterManager& registers = *e.generated.stage.manager;
    for (size_t i = 0; i < registers.uniforms.size(); ++i) {
        const RegisterRecord& r = registers.uniforms[i];
        if (r.uniformIndices.empty()) continue;
        const UniformRecord* placed =
            program.RecordByNumber(static_cast<int32_t>(r.uniformIndices[0]));
        ASSERT_NE(placed, nullptr);
        ILOperandDesc d;
        if (e.generated.generator->GetStageResources()->TranslateRegister(
                kFirstUniform + static_cast<uint32_t>(i), &d) != 0)
            continue;  // not read by the shader
        EXPECT_EQ(d.ilRegisterType, kILRegConstantBuffer) << placed->key;
        EXPECT_EQ(d.registerIndexWord,
                  static_cast<uint32_t>(program.GetStageBlockSlot(4, placed->blockIndex)))
            << placed->key;
        EXPECT_EQ(d.registerNumber, static_cast<uint32_t>(placed->blockOffset / 16)) << placed->key;
        std::vector<Vec4>& buffer = e.generated.interpreter.constantBuffers[d.registerIndexWord];
        if (buffer.size() <= d.registerNumber) buffer.resize(d.registerNumber + 1);
        buffer[d.registerNumber] = values.at(placed->key);
    }
    // Three blocks, three buffers besides the default block's.
    StageProgramResources* resources = e.generated.generator->GetStageResources();
    EXPECT_EQ(resources->BufferRegisterCount(0), 0u);
    for (uint32_t slot = 1; slot <= 3; ++slot) EXPECT_GT(resources->BufferRegisterCount(slot), 0u);
    ASSERT_TRUE(e.generated.Run());
    const std::string listing = e.generated.Listing();
    EXPECT_EQ(e.Output("color"), F(11, 22, 33, 44)) << listing;
    EXPECT_EQ(e.Output("other"), F(4, 5, 5, 6)) << listing;
}

// A member of a uniform block array is active when any element uses it,
// by a constant or a run-time index, and every element reads it from its
// own buffer: the program reports it once, as "U.m" of the first
// element's block, listed by each element's block, and each block is
// filled only from the offsets the program reports. The block is packed:
// a shared or std140 one lists every member, read or not.
TEST(CodeEmission, UniformBlockArrayMembersUsedThroughAnyElement) {
    struct Case {
        const char* body;
        std::set<std::string> members;  // the active members of each element
        // The value read, from member m of element e holding
        // 1000e + 10m + component (f is member 1, g member 2, the elements
        // of h members 3 and 4; of structure u[i], a is member 5 + 5i and
        // q[j].c[n] member 6 + 5i + 2j + n).
        std::function<Vec4(int32_t k)> expected;
    };
    // Member m of element e, or that plus member m2 of element e2.
    auto value = [](int32_t e, int32_t m, int32_t e2 = 0, int32_t m2 = 0) {
        auto at = [&](float c) {
            return 1000.0f * static_cast<float>(e) + 10.0f * static_cast<float>(m) + c +
                   (m2 != 0 ? 1000.0f * static_cast<float>(e2) + 10.0f * static_cast<float>(m2) + c
                            : 0.0f);
        };
        return F(at(0), at(1), at(2), at(3));
    };
    const Case cases[] = {
        {"o = w[1].g;", {"g"}, [&](int32_t) { return value(1, 2); }},
        {"o = w[0].f + w[1].g;", {"f", "g"}, [&](int32_t) { return value(0, 1, 1, 2); }},
        {"o = w[0].g + w[1].g;", {"g"}, [&](int32_t) { return value(0, 2, 1, 2); }},
        {"o = w[k].g;", {"g"}, [&](int32_t k) { return value(k, 2); }},
        {"o = w[k].f + w[1 - k].g;", {"f", "g"}, [&](int32_t k) { return value(k, 1, 1 - k, 2); }},
        {"o = w[k].h[1 - k];", {"h[0]"}, [&](int32_t k) { return value(k, 4 - k); }},
        {"o = w[1].h[k] + w[k].g;",
         {"g", "h[0]"},
         [&](int32_t k) { return value(1, 3 + k, k, 2); }},
        // Structure members: the chosen element's structure array is copied
        // whole, at its layout distances, and indexed in the copy.
        {"o = w[k].u[1].a + w[1 - k].g;", {"g"}, [&](int32_t k) { return value(k, 10, 1 - k, 2); }},
        {"P t[2] = w[1 - k].u;\n  o = t[0].q[1].c[1] + t[1].a;",
         {},
         [&](int32_t k) { return value(1 - k, 9, 1 - k, 10); }},
        {"o = w[k].u[1 - k].q[1].c[0];", {}, [&](int32_t k) { return value(k, 13 - 5 * k); }},
    };
    for (const Case& c : cases) {
        const std::string source =
            std::string(
                "#version 430\n"
                "struct Q { vec4 c[2]; };\nstruct P { vec4 a; Q q[2]; };\n"
                "layout(packed) uniform U { vec4 f; vec4 g; vec4 h[2]; P u[2]; } w[2];\n"
                "uniform int k;\nout vec4 o;\nvoid main() {\n  ") +
            c.body + "\n}\n";
        SCOPED_TRACE(source);
        UniformManager program;
        Emitted e(source, 4, &program);
        ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
        ASSERT_EQ(program.blockCount, 2);
        EXPECT_EQ(program.blocks[0].name, "U[0]");
        EXPECT_EQ(program.blocks[1].name, "U[1]");
        // One active uniform per member, named after the block without the
        // element, listed by both elements' blocks. The leaves of the
        // structure member u are left out of the comparison: a block
        // member that is a structure never starts inactive, so the program
        // reports all of its leaves whether read or not.
        const auto structureLeaf = [](const std::string& name) {
            return name.find(".u[") != std::string::npos;
        };
        const std::vector<const UniformRecord*> active = ActiveUniformResources(program);
        std::set<std::string> names, expectedNames, leaves;
        size_t compared = 0;
        for (const UniformRecord* r : active) {
            const std::string name = ReportedUniformName(*r);
            if (structureLeaf(name)) {
                leaves.insert(name);
                continue;
            }
            ++compared;
            if (r->blockIndex >= 0) names.insert(name);
        }
        for (const std::string& m : c.members) expectedNames.insert("U." + m);
        EXPECT_EQ(names, expectedNames);
        EXPECT_EQ(leaves,
                  (std::set<std::string>{"U.u[0].a", "U.u[0].q[0].c[0]", "U.u[0].q[1].c[0]",
                                         "U.u[1].a", "U.u[1].q[0].c[0]", "U.u[1].q[1].c[0]"}));
        const bool runTime = std::string(c.body).find('k') != std::string::npos;
        EXPECT_EQ(compared, expectedNames.size() + (runTime ? 1 : 0));
        for (uint32_t b = 0; b < 2; ++b) {
            int32_t count = -1;
            ASSERT_EQ(GetActiveUniformBlockiv(program, b, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &count,
                                              nullptr),
                      0);
            ASSERT_GE(count, static_cast<int32_t>(c.members.size())) << b;
            std::vector<int32_t> indices(static_cast<size_t>(count), -1);
            int32_t written = 0;
            ASSERT_EQ(GetActiveUniformBlockiv(program, b, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES,
                                              indices.data(), &written),
                      0);
            EXPECT_EQ(written, count);
            std::set<std::string> listed;
            for (int32_t index : indices) {
                ASSERT_GE(index, 0);
                ASSERT_LT(static_cast<size_t>(index), active.size());
                const std::string name = ReportedUniformName(*active[static_cast<size_t>(index)]);
                if (!structureLeaf(name)) listed.insert(name);
            }
            EXPECT_EQ(listed, expectedNames) << b;
            // Each element's buffer gets the members at their reported
            // offsets, the same in every element.
            const int32_t slot = program.GetStageBlockSlot(4, static_cast<int32_t>(b));
            ASSERT_GT(slot, 0) << b;
            std::vector<Vec4>& buffer =
                e.generated.interpreter.constantBuffers[static_cast<uint32_t>(slot)];
            for (int32_t listedIndex : indices) {
                const uint32_t index = static_cast<uint32_t>(listedIndex);
                auto get = [&](uint32_t property) {
                    int32_t v = -1;
                    EXPECT_EQ(GetActiveUniformsiv(program, 1, &index, property, &v), 0);
                    return v;
                };
                EXPECT_EQ(get(GL_UNIFORM_BLOCK_INDEX), 0);
                const std::string name = ReportedUniformName(*active[index]);
                // The member number of the name after "U.".
                const std::string m = name.substr(name.find('.') + 1);
                int32_t member = m == "f" ? 1 : m == "g" ? 2 : 3;
                if (m[0] == 'u') {
                    const int32_t i = m[2] - '0';
                    member = m.back() == 'a' ? 5 + 5 * i : 6 + 5 * i + 2 * (m[7] - '0');
                }
                const int32_t offset = get(GL_UNIFORM_OFFSET), size = get(GL_UNIFORM_SIZE);
                const int32_t stride = size > 1 ? get(GL_UNIFORM_ARRAY_STRIDE) : 0;
                ASSERT_EQ(offset % 16, 0) << name;
                ASSERT_EQ(stride % 16, 0) << name;
                for (int32_t n = 0; n < size; ++n) {
                    const size_t at = static_cast<size_t>((offset + n * stride) / 16);
                    if (buffer.size() <= at) buffer.resize(at + 1);
                    buffer[at] = value(static_cast<int32_t>(b), member + n);
                }
            }
        }
        for (int32_t k : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "k = " << k);
            if (runTime) e.SetUniform("k", {static_cast<uint32_t>(k), 0, 0, 0});
            ASSERT_TRUE(e.generated.Run());
            EXPECT_EQ(e.Output("o"), c.expected(k)) << e.generated.Listing();
        }
    }
}

// An array of arrays of uniform blocks: each element is a block of its
// own, named by both indexes and numbered with the last index counting
// fastest; a member is one active uniform, "U.m" of the first element's
// block, listed by every element's block; reads by constant and run-time
// indexes take the chosen element's buffer. The block is packed, so that
// only the members read are listed.
TEST(CodeEmission, UniformBlockArraysOfArraysNameAndReadEveryElement) {
    // Member m of element e holds 1000e + 10m + component (f is member 1,
    // g member 2, the elements of h members 3 and 4); element (a, b) is
    // e = 3a + b.
    auto value = [](int32_t e, int32_t m) {
        auto at = [&](float c) { return 1000.0f * static_cast<float>(e) + 10.0f * m + c; };
        return F(at(0), at(1), at(2), at(3));
    };
    auto sum = [](const Vec4& x, const Vec4& y) {
        Vec4 out;
        for (size_t c = 0; c < 4; ++c) out[c] = Bits(sim_il::AsFloat(x[c]) + sim_il::AsFloat(y[c]));
        return out;
    };
    const struct {
        const char* body;
        std::set<std::string> members;
        std::function<Vec4(int32_t k)> expected;
    } cases[] = {
        {"o = w[1][0].g + w[0][2].f;",
         {"U.f", "U.g"},
         [&](int32_t) { return sum(value(3, 2), value(2, 1)); }},
        {"o = w[k][2 - k].g;", {"U.g"}, [&](int32_t k) { return value(2 * k + 2, 2); }},
        {"o = w[1][k].h[1 - k] + w[k][1].f;",
         {"U.f", "U.h[0]"},
         [&](int32_t k) { return sum(value(3 + k, 4 - k), value(3 * k + 1, 1)); }},
        {"o = w[1 - k][k + 1].h[k];",
         {"U.h[0]"},
         [&](int32_t k) { return value(4 - 2 * k, 3 + k); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        UniformManager program;
        Emitted e(std::string("#version 430\n"
                              "layout(packed) uniform U { vec4 f; vec4 g; vec4 h[2]; } w[2][3];\n"
                              "uniform int k;\nout vec4 o;\nvoid main() { ") +
                      c.body + " }\n",
                  4, &program);
        ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
        ASSERT_EQ(program.blockCount, 6);
        const std::vector<const UniformRecord*> active = ActiveUniformResources(program);
        std::set<std::string> members;
        for (const UniformRecord* r : active)
            if (r->blockIndex >= 0) members.insert(ReportedUniformName(*r));
        EXPECT_EQ(members, c.members);
        EXPECT_GE(GetUniformIndex(program, "U.f"), c.members.count("U.f") != 0 ? 0 : -1);
        EXPECT_EQ(GetUniformIndex(program, "U[1][0].g"), -1);
        for (int32_t b = 0; b < 6; ++b) {
            const std::string name =
                "U[" + std::to_string(b / 3) + "][" + std::to_string(b % 3) + "]";
            SCOPED_TRACE(name);
            EXPECT_EQ(program.blocks[b].name, name);
            EXPECT_EQ(GetUniformBlockIndex(program, name.c_str()), b);
            int32_t indices[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
            int32_t written = 0;
            ASSERT_EQ(
                GetActiveUniformBlockiv(program, static_cast<uint32_t>(b),
                                        GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, indices, &written),
                0);
            std::set<std::string> listed;
            for (int32_t n = 0; n < written; ++n) {
                ASSERT_GE(indices[n], 0);
                ASSERT_LT(static_cast<size_t>(indices[n]), active.size());
                listed.insert(ReportedUniformName(*active[static_cast<size_t>(indices[n])]));
            }
            EXPECT_EQ(listed, c.members);
            // The block's buffer holds its members at their reported offsets.
            const int32_t slot = program.GetStageBlockSlot(4, b);
            ASSERT_GT(slot, 0);
            std::vector<Vec4>& buffer =
                e.generated.interpreter.constantBuffers[static_cast<uint32_t>(slot)];
            for (int32_t n = 0; n < written; ++n) {
                const uint32_t index = static_cast<uint32_t>(indices[n]);
                auto get = [&](uint32_t property) {
                    int32_t v = -1;
                    EXPECT_EQ(GetActiveUniformsiv(program, 1, &index, property, &v), 0);
                    return v;
                };
                const std::string member = ReportedUniformName(*active[index]);
                const int32_t m = member == "U.f" ? 1 : member == "U.g" ? 2 : 3;
                const int32_t offset = get(GL_UNIFORM_OFFSET), size = get(GL_UNIFORM_SIZE);
                const int32_t stride = size > 1 ? get(GL_UNIFORM_ARRAY_STRIDE) : 0;
                for (int32_t x = 0; x < size; ++x) {
                    const size_t at = static_cast<size_t>((offset + x * stride) / 16);
                    if (buffer.size() <= at) buffer.resize(at + 1);
                    buffer[at] = value(b, m + x);
                }
            }
        }
        EXPECT_EQ(GetUniformBlockIndex(program, "U[2][0]"), -1);
        EXPECT_EQ(GetUniformBlockIndex(program, "U[1]"), -1);
        for (int32_t k : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "k = " << k);
            if (std::strchr(c.body, 'k') != nullptr)
                e.SetUniform("k", {static_cast<uint32_t>(k), 0, 0, 0});
            ASSERT_TRUE(e.generated.Run());
            EXPECT_EQ(e.Output("o"), c.expected(k)) << e.generated.Listing();
        }
    }
}

// The queries about a block array's members by name: one active uniform
// per member, in the first element's block, which every element's block
// lists.
TEST(CodeEmission, UniformBlockArrayMembersQueriedByBlockQualifiedName) {
    UniformManager program;
    Emitted e(
        "#version 430\n"
        "layout(std140) uniform U { vec4 f; vec4 g; vec4 h[2]; } w[2];\n"
        "uniform vec4 p;\nout vec4 o;\n"
        "void main() { o = w[1].f + w[0].g + w[1].h[1] + p; }\n",
        4, &program);
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    ASSERT_EQ(program.blockCount, 2);
    ASSERT_EQ(program.blocks[1].name, "U[1]");
    const struct {
        const char* query;
        const char* reported;  // null: no uniform
        int32_t block;
    } cases[] = {
        {"U.f", "U.f", 0},
        {"U.g", "U.g", 0},
        {"U.h", "U.h[0]", 0},
        {"U.h[0]", "U.h[0]", 0},
        {"U.h[1]", "U.h[0]", 0},
        {"p", "p", -1},
        {"U.x", nullptr, 0},
        {"U[2].g", nullptr, 0},
        {"w.g", nullptr, 0},
        {"U", nullptr, 0},
        // The element's index is no part of a member's name.
        {"U[1].g", nullptr, 0},
        {"U[0].g", nullptr, 0},
        {"U[1].h[1]", nullptr, 0},
        {"w[1].g", nullptr, 0},
    };
    std::set<int32_t> members;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const int32_t index = GetUniformIndex(program, c.query);
        if (c.reported == nullptr) {
            EXPECT_EQ(index, -1);
            continue;
        }
        ASSERT_GE(index, 0);
        char name[32] = {};
        int32_t length = 0;
        ASSERT_EQ(GetActiveUniformName(program, static_cast<uint32_t>(index), sizeof(name), &length,
                                       name),
                  0);
        EXPECT_STREQ(name, c.reported);
        EXPECT_EQ(length, static_cast<int32_t>(std::strlen(c.reported)));
        const uint32_t u = static_cast<uint32_t>(index);
        int32_t block = -2;
        ASSERT_EQ(GetActiveUniformsiv(program, 1, &u, GL_UNIFORM_BLOCK_INDEX, &block), 0);
        EXPECT_EQ(block, c.block);
        if (c.block >= 0) members.insert(index);
    }
    EXPECT_EQ(members.size(), 3u);
    EXPECT_EQ(ActiveUniformResources(program).size(), 4u);
    for (uint32_t b = 0; b < 2; ++b) {
        int32_t indices[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        int32_t written = 0;
        ASSERT_EQ(GetActiveUniformBlockiv(program, b, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES,
                                          indices, &written),
                  0);
        EXPECT_EQ(std::set<int32_t>(indices, indices + written), members) << b;
        EXPECT_EQ(written, 3) << b;
    }
}

// Members packed into one register of their block are read from their
// own components of it.
TEST(CodeEmission, UniformBlockMembersReadTheirComponentsOfARegister) {
    UniformManager program;
    Emitted e(
        "#version 150\n"
        "layout(std140) uniform U { float a; float b; vec2 c; };\n"
        "out vec4 o;\n"
        "void main() { o = vec4(b, c, a); }\n",
        4, &program);
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    const int32_t slot = program.GetStageBlockSlot(4, 0);
    ASSERT_GT(slot, 0);
    // Member -> its component of register 0.
    const std::map<std::string, uint32_t> components = {{"a", 0}, {"b", 1}, {"c", 2}};
    const RegisterManager& registers = e.generated.m();
    for (size_t i = 0; i < registers.uniforms.size(); ++i) {
        const RegisterRecord& r = registers.uniforms[i];
        ILOperandDesc d;
        ASSERT_EQ(e.generated.generator->GetStageResources()->TranslateRegister(
                      kFirstUniform + static_cast<uint32_t>(i), &d),
                  0);
        EXPECT_EQ(d.ilRegisterType, kILRegConstantBuffer) << r.name;
        EXPECT_EQ(d.registerIndexWord, static_cast<uint32_t>(slot)) << r.name;
        EXPECT_EQ(d.registerNumber, 0u) << r.name;
        EXPECT_EQ(d.componentOffset, components.at(r.name)) << r.name;
    }
    e.generated.interpreter.constantBuffers[static_cast<uint32_t>(slot)] = {F(1, 2, 3, 4)};
    ASSERT_TRUE(e.generated.Run());
    EXPECT_EQ(e.Output("o"), F(2, 3, 4, 1)) << e.generated.Listing();
}

// Matrix members of named blocks read the words their layout places them
// at: in std140 uniform blocks and std430 and std140 storage blocks, column-
// major by default, row-major when a layout says so on the member, on the
// block or at global scope (and column-major again on a member of a
// row-major block); read by constant and by run-time column and element,
// against the host's view of the block's words. Double matrices too, whose
// reported offset, matrix stride and layout are where the words lie; their
// storage blocks are written by whole matrix, column, swizzled column and
// element, and nothing else of the block changes.
TEST(CodeEmission, BlockMatricesReadTheirLayoutsWords) {
    struct Case {
        const char* global;   // a default layout statement, or ""
        const char* storage;  // "uniform" or "buffer"
        const char* block;    // the block's layout qualifiers
        const char* member;   // the member's layout, or ""
        int32_t columns, rows;
        bool rowMajor;  // what the case must read
        bool doubles = false;
    };
    const Case cases[] = {
        {"", "uniform", "std140", "", 3, 3, false},
        {"", "uniform", "std140", "layout(column_major) ", 3, 3, false},
        {"", "uniform", "std140", "", 2, 2, false},
        {"", "uniform", "std140", "", 4, 4, false},
        {"", "uniform", "std140", "", 2, 3, false},
        {"", "uniform", "std140", "", 3, 2, false},
        {"", "uniform", "std140", "layout(row_major) ", 3, 3, true},
        {"", "uniform", "std140", "layout(row_major) ", 2, 3, true},
        {"", "uniform", "std140", "layout(row_major) ", 3, 2, true},
        {"", "uniform", "std140, row_major", "", 4, 4, true},
        {"", "uniform", "std140, row_major", "", 2, 2, true},
        {"", "uniform", "std140, row_major", "layout(column_major) ", 2, 3, false},
        {"layout(row_major) uniform;\n", "uniform", "std140", "", 3, 2, true},
        {"layout(row_major) uniform;\n", "uniform", "std140", "", 3, 3, true},
        {"", "buffer", "std430", "", 2, 2, false},
        {"", "buffer", "std430", "", 3, 3, false},
        {"", "buffer", "std430", "", 4, 4, false},
        {"", "buffer", "std430", "", 2, 3, false},
        {"", "buffer", "std430", "", 3, 2, false},
        {"", "buffer", "std140", "", 3, 2, false},
        {"", "buffer", "std430", "layout(row_major) ", 3, 2, true},
        {"", "buffer", "std430", "layout(row_major) ", 2, 3, true},
        {"", "buffer", "std430, row_major", "", 2, 2, true},
        {"", "buffer", "std430, row_major", "", 4, 4, true},
        {"", "buffer", "std430, row_major", "layout(column_major) ", 3, 3, false},
        {"layout(row_major) buffer;\n", "buffer", "std430", "", 3, 3, true},
        {"layout(row_major) buffer;\n", "buffer", "std140", "", 2, 3, true},
        {"", "uniform", "std140", "layout(row_major) ", 2, 2, true, true},
        {"", "uniform", "std140", "layout(row_major) ", 3, 3, true, true},
        {"", "uniform", "std140", "layout(row_major) ", 4, 4, true, true},
        {"", "uniform", "std140", "layout(row_major) ", 2, 3, true, true},
        {"", "uniform", "std140", "layout(row_major) ", 3, 2, true, true},
        {"", "uniform", "std140, row_major", "", 3, 3, true, true},
        {"", "uniform", "std140, row_major", "layout(column_major) ", 3, 2, false, true},
        {"layout(row_major) uniform;\n", "uniform", "std140", "", 2, 3, true, true},
        {"", "uniform", "std140", "", 3, 3, false, true},
        {"", "uniform", "std140", "", 2, 3, false, true},
        {"", "buffer", "std430", "layout(row_major) ", 2, 2, true, true},
        {"", "buffer", "std430", "layout(row_major) ", 3, 3, true, true},
        {"", "buffer", "std430", "layout(row_major) ", 4, 4, true, true},
        {"", "buffer", "std430", "layout(row_major) ", 2, 3, true, true},
        {"", "buffer", "std430", "layout(row_major) ", 3, 2, true, true},
        {"", "buffer", "std430, row_major", "", 4, 4, true, true},
        {"", "buffer", "std430, row_major", "layout(column_major) ", 2, 3, false, true},
        {"layout(row_major) buffer;\n", "buffer", "std140", "", 3, 2, true, true},
        {"", "buffer", "std430", "", 3, 3, false, true},
        {"", "buffer", "std430", "", 3, 2, false, true},
    };
    for (const Case& c : cases) {
        const int32_t C = c.columns, R = c.rows;
        const std::string d = c.doubles ? "d" : "";
        const std::string type = d + (C == R ? "mat" + std::to_string(C)
                                             : "mat" + std::to_string(C) + "x" + std::to_string(R));
        // A vector of `n` components padded to four.
        auto pad = [](const std::string& v, int32_t n) {
            std::string text = "vec4(" + v;
            for (int32_t k = n; k < 4; ++k) text += ", 0.0";
            return text + ")";
        };
        const std::string head = std::string("#version 430\n") + c.global + "layout(" + c.block +
                                 ", binding = 0) " + c.storage + " U { float f; " + c.member +
                                 type + " y; };\nuniform int i; uniform int j;\n";
        SCOPED_TRACE(head);
        // Columns and elements by constant and run-time indexes.
        std::string reads = head +
                            "out vec4 o0; out vec4 o1; out vec4 o2; out vec4 o3;\n"
                            "out vec4 el; out vec4 dcol; out vec4 del;\n"
                            "void main() {\n";
        for (int32_t k = 0; k < C; ++k)
            reads +=
                "  o" + std::to_string(k) + " = " + pad("y[" + std::to_string(k) + "]", R) + ";\n";
        reads += "  el = vec4(y[" + std::to_string(C - 1) + "][" + std::to_string(R - 1) +
                 "], y[0][1], y[1][0], f);\n  dcol = " + pad("y[i]", R) +
                 ";\n  del = vec4(y[i][j], y[1][j], y[i][" + std::to_string(R - 1) +
                 "], 0.0);\n}\n";
        // Products with a vector on either side.
        const float w[4] = {1, -2, 0.5f, 3}, u[4] = {2, 1, -1, 0.5f};
        auto vector = [&](const float* v, int32_t n) {
            std::string text = d + "vec" + std::to_string(n) + "(";
            for (int32_t k = 0; k < n; ++k) text += (k ? ", " : "") + std::to_string(v[k]);
            return text + ")";
        };
        // Whole-matrix operations: a sum, a transpose, a copy into a local
        // and a product of matrices.
        const std::string last = std::to_string(C - 1);
        const std::string products =
            head +
            "out vec4 mv; out vec4 vm; out vec4 sum; out vec4 tc; out vec4 cpy; out vec4 mm;\n"
            "void main() {\n  mv = " +
            pad("y * " + vector(w, C), R) + ";\n  vm = " + pad(vector(u, R) + " * y", C) +
            ";\n  sum = " + pad("(y * 2.0 + y)[" + last + "]", R) +
            ";\n  tc = " + pad("transpose(y)[" + std::to_string(R - 1) + "]", C) + ";\n  " + type +
            " t = y;\n  cpy = " + pad("t[1]", R) + ";\n  mm = " + pad("(transpose(y) * y)[1]", C) +
            ";\n}\n";
        // Writes of the whole matrix, a column, a swizzled column and
        // elements, by constant and run-time indexes.
        const std::string writes = head +
                                   "out vec4 o;\nvoid main() {\n"
                                   "  y = y + y;\n  y[0] = y[0] * 3.0;\n  y[i][j] = -1.0;\n"
                                   "  y[" +
                                   last + "].y = 5.0;\n  y[i].x = 9.0;\n  y[1][j] = y[0][0];\n" +
                                   "  o = vec4(f);\n}\n";
        // The block's words: f at 0, y from byte 16 (its alignment is 16
        // unless a std430 vector of two floats sets it to 8, or one of
        // three or four doubles to 32), element (column k, row r) at value
        // 10k + r + 1.
        const bool std430 = std::string(c.block).find("std430") != std::string::npos;
        const int32_t vectorLength = c.rowMajor ? C : R;
        const uint32_t size = c.doubles ? 8 : 4;
        const uint32_t stride =
            c.doubles ? (vectorLength == 2 ? 16 : 32) : (std430 && vectorLength == 2 ? 8 : 16);
        const uint32_t base = stride;
        auto value = [](int32_t k, int32_t r) { return static_cast<float>(10 * k + r + 1); };
        auto at = [&](int32_t k, int32_t r) {
            return base + (c.rowMajor ? r * stride + size * k : k * stride + size * r);
        };
        // Element (k, r) into the words.
        auto put = [&](std::vector<uint32_t>* words, int32_t k, int32_t r, float x) {
            if (!c.doubles) {
                (*words)[at(k, r) / 4] = Bits(x);
                return;
            }
            uint64_t bits;
            const double wide = x;
            std::memcpy(&bits, &wide, 8);
            (*words)[at(k, r) / 4] = static_cast<uint32_t>(bits);
            (*words)[at(k, r) / 4 + 1] = static_cast<uint32_t>(bits >> 32);
        };
        std::vector<uint32_t> words(64);
        words[0] = Bits(0.5f);
        for (int32_t k = 0; k < C; ++k)
            for (int32_t r = 0; r < R; ++r) put(&words, k, r, value(k, r));
        const bool uniform = std::string(c.storage) == "uniform";
        // Compiles `source` and gives it the block's words, checking that
        // the program reports y where they are.
        auto compile = [&](const std::string& source, UniformManager* program) {
            auto e = std::make_unique<Emitted>(source, 4, uniform ? program : nullptr);
            if (e->result != 0) return e;
            int32_t offset = -1, matrixStride = -1, rowMajor = -1;
            if (uniform) {
                const int32_t slot = program->GetStageBlockSlot(4, 0);
                EXPECT_GT(slot, 0);
                std::vector<Vec4> registers(16);
                for (uint32_t n = 0; n < 16; ++n)
                    registers[n] = {words[4 * n], words[4 * n + 1], words[4 * n + 2],
                                    words[4 * n + 3]};
                e->generated.interpreter.constantBuffers[static_cast<uint32_t>(slot)] = registers;
                const std::vector<const UniformRecord*> active = ActiveUniformResources(*program);
                uint32_t index = 0;
                while (index < active.size() && ReportedUniformName(*active[index]) != "y") ++index;
                EXPECT_LT(index, active.size());
                if (index < active.size()) {
                    GetActiveUniformsiv(*program, 1, &index, GL_UNIFORM_OFFSET, &offset);
                    GetActiveUniformsiv(*program, 1, &index, GL_UNIFORM_MATRIX_STRIDE,
                                        &matrixStride);
                    GetActiveUniformsiv(*program, 1, &index, GL_UNIFORM_IS_ROW_MAJOR, &rowMajor);
                }
            } else {
                e->generated.interpreter.memory[{19, 0}] = words;
                const BufferBlockTable& table = e->generated.stage.storageBlocks;
                const std::vector<BufferVariableEntry>& variables = table.blocks.at(0).members;
                for (uint32_t index = 0; index < variables.size(); ++index) {
                    if (variables[index].name != "y") continue;
                    offset = variables[index].offset;
                    matrixStride = GetBufferVariableMatrixStride(table, index);
                    rowMajor = variables[index].rowMajor;
                }
            }
            EXPECT_EQ(offset, static_cast<int32_t>(base));
            EXPECT_EQ(matrixStride, static_cast<int32_t>(stride));
            EXPECT_EQ(rowMajor, c.rowMajor ? 1 : 0);
            return e;
        };
        auto column = [&](int32_t k) {
            float v[4] = {0, 0, 0, 0};
            for (int32_t r = 0; r < R; ++r) v[r] = value(k, r);
            return F(v[0], v[1], v[2], v[3]);
        };
        const std::vector<std::pair<int32_t, int32_t>> indexes = {{0, 1}, {C - 1, R - 1}, {1, 0}};
        {
            SCOPED_TRACE(reads);
            UniformManager program;
            std::unique_ptr<Emitted> e = compile(reads, &program);
            ASSERT_EQ(e->result, 0) << e->generated.stage.programLog.text;
            for (const auto& [ci, ri] : indexes) {
                SCOPED_TRACE(testing::Message() << "i = " << ci << ", j = " << ri);
                e->SetUniform("i", {static_cast<uint32_t>(ci), 0, 0, 0});
                e->SetUniform("j", {static_cast<uint32_t>(ri), 0, 0, 0});
                ASSERT_TRUE(e->generated.Run());
                const std::string listing = e->generated.Listing();
                for (int32_t k = 0; k < C; ++k)
                    EXPECT_EQ(e->Output("o" + std::to_string(k)), column(k)) << "y[" << k << "]\n"
                                                                             << listing;
                EXPECT_EQ(e->Output("el"), F(value(C - 1, R - 1), value(0, 1), value(1, 0), 0.5f))
                    << listing;
                EXPECT_EQ(e->Output("dcol"), column(ci)) << listing;
                EXPECT_EQ(e->Output("del"), F(value(ci, ri), value(1, ri), value(ci, R - 1), 0))
                    << listing;
            }
        }
        if (!uniform) {
            SCOPED_TRACE(writes);
            std::unique_ptr<Emitted> e = compile(writes, nullptr);
            ASSERT_EQ(e->result, 0) << e->generated.stage.programLog.text;
            for (const auto& [ci, ri] : indexes) {
                SCOPED_TRACE(testing::Message() << "i = " << ci << ", j = " << ri);
                e->generated.interpreter.memory[{19, 0}] = words;
                e->SetUniform("i", {static_cast<uint32_t>(ci), 0, 0, 0});
                e->SetUniform("j", {static_cast<uint32_t>(ri), 0, 0, 0});
                ASSERT_TRUE(e->generated.Run());
                float m[4][4] = {};
                for (int32_t k = 0; k < C; ++k)
                    for (int32_t r = 0; r < R; ++r) m[k][r] = 2 * value(k, r);
                for (int32_t r = 0; r < R; ++r) m[0][r] *= 3;
                m[ci][ri] = -1;
                m[C - 1][1] = 5;
                m[ci][0] = 9;
                m[1][ri] = m[0][0];
                std::vector<uint32_t> expected = words;
                for (int32_t k = 0; k < C; ++k)
                    for (int32_t r = 0; r < R; ++r) put(&expected, k, r, m[k][r]);
                const std::vector<uint32_t>& stored = e->generated.interpreter.memory[{19, 0}];
                EXPECT_EQ(stored, expected) << e->generated.Listing();
            }
        }
        SCOPED_TRACE(products);
        UniformManager program;
        std::unique_ptr<Emitted> e = compile(products, &program);
        ASSERT_EQ(e->result, 0) << e->generated.stage.programLog.text;
        ASSERT_TRUE(e->generated.Run());
        float mv[4] = {0, 0, 0, 0}, vm[4] = {0, 0, 0, 0};
        for (int32_t k = 0; k < C; ++k)
            for (int32_t r = 0; r < R; ++r) {
                mv[r] += value(k, r) * w[k];
                vm[k] += u[r] * value(k, r);
            }
        const std::string listing = e->generated.Listing();
        EXPECT_EQ(e->Output("mv"), F(mv[0], mv[1], mv[2], mv[3])) << listing;
        EXPECT_EQ(e->Output("vm"), F(vm[0], vm[1], vm[2], vm[3])) << listing;
        float sum[4] = {0, 0, 0, 0}, tc[4] = {0, 0, 0, 0}, mm[4] = {0, 0, 0, 0};
        for (int32_t r = 0; r < R; ++r) sum[r] = 3 * value(C - 1, r);
        for (int32_t k = 0; k < C; ++k) {
            tc[k] = value(k, R - 1);
            for (int32_t r = 0; r < R; ++r) mm[k] += value(k, r) * value(1, r);
        }
        EXPECT_EQ(e->Output("sum"), F(sum[0], sum[1], sum[2], sum[3])) << listing;
        EXPECT_EQ(e->Output("tc"), F(tc[0], tc[1], tc[2], tc[3])) << listing;
        EXPECT_EQ(e->Output("cpy"), column(1)) << listing;
        EXPECT_EQ(e->Output("mm"), F(mm[0], mm[1], mm[2], mm[3])) << listing;
    }
}

namespace {

// A matrix whose element (column k, row r) holds first + 10k + r, at the
// offset, matrix stride and layout a program reports for it.
struct ReportedMatrix {
    const char* name;
    int32_t columns, rows;
    float first;
    int32_t offset, stride, rowMajor;  // what the layout asks
};

void PutReportedMatrix(std::vector<uint32_t>* words, const ReportedMatrix& m, int32_t offset,
                       int32_t stride, int32_t rowMajor) {
    EXPECT_EQ(offset, m.offset) << m.name;
    EXPECT_EQ(stride, m.stride) << m.name;
    EXPECT_EQ(rowMajor, m.rowMajor) << m.name;
    for (int32_t k = 0; k < m.columns; ++k)
        for (int32_t r = 0; r < m.rows; ++r) {
            const int32_t at = offset + (rowMajor != 0 ? r * stride + 4 * k : k * stride + 4 * r);
            ASSERT_GE(at, 0) << m.name;
            ASSERT_LT(static_cast<size_t>(at / 4), words->size()) << m.name;
            (*words)[static_cast<size_t>(at / 4)] = Bits(m.first + 10.0f * k + r);
        }
}

}  // namespace

// The offsets, matrix strides, row-major flags and array strides the
// program reports for the members of a uniform block and of a storage block
// are the ones the shader reads: a buffer filled from the reported values alone gives the
// shader every element where the host put it.
TEST(CodeEmission, ReportedBlockLayoutIsWhatTheShaderReads) {
    const std::string body =
        " { float f; mat3x2 a; layout(row_major) mat2x3 b; mat3 m; float s[3]; };\n"
        "out vec4 o0; out vec4 o1; out vec4 o2; out vec4 o3; out vec4 o4;\n"
        "void main() {\n"
        "  o0 = vec4(a[0], a[1]); o1 = vec4(a[2], f, s[2]);\n"
        "  o2 = vec4(b[0], 0.0); o3 = vec4(b[1], 0.0); o4 = vec4(m[2], 0.0);\n"
        "}\n";
    // std140: every column or row 16 bytes; std430: vectors of two
    // components 8. The array s after them: std140 elements 16 bytes
    // apart from byte 160, std430 4 apart from byte 112.
    const ReportedMatrix uniformMembers[] = {
        {"a", 3, 2, 100, 16, 16, 0}, {"b", 2, 3, 200, 64, 16, 1}, {"m", 3, 3, 300, 112, 16, 0}};
    const ReportedMatrix storageMembers[] = {
        {"a", 3, 2, 100, 8, 8, 0}, {"b", 2, 3, 200, 32, 8, 1}, {"m", 3, 3, 300, 64, 16, 0}};
    for (const bool uniform : {true, false}) {
        SCOPED_TRACE(uniform ? "uniform block" : "storage block");
        UniformManager program;
        Emitted e(
            std::string("#version 430\n") +
                (uniform ? "layout(std140) uniform U" : "layout(std430, binding = 0) buffer B") +
                body,
            4, uniform ? &program : nullptr);
        ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
        std::vector<uint32_t> words(64);
        words[0] = Bits(0.5f);
        if (uniform) {
            const std::vector<const UniformRecord*> active = ActiveUniformResources(program);
            for (const ReportedMatrix& m : uniformMembers) {
                uint32_t index = 0;
                while (index < active.size() && ReportedUniformName(*active[index]) != m.name)
                    ++index;
                ASSERT_LT(index, active.size()) << m.name;
                int32_t offset = -1, stride = -1, rowMajor = -1;
                ASSERT_EQ(GetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset), 0);
                ASSERT_EQ(
                    GetActiveUniformsiv(program, 1, &index, GL_UNIFORM_MATRIX_STRIDE, &stride), 0);
                ASSERT_EQ(
                    GetActiveUniformsiv(program, 1, &index, GL_UNIFORM_IS_ROW_MAJOR, &rowMajor), 0);
                PutReportedMatrix(&words, m, offset, stride, rowMajor);
            }
            uint32_t index = 0;
            while (index < active.size() && ReportedUniformName(*active[index]) != "s[0]") ++index;
            ASSERT_LT(index, active.size());
            int32_t offset = -1, stride = -1;
            ASSERT_EQ(GetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset), 0);
            ASSERT_EQ(GetActiveUniformsiv(program, 1, &index, GL_UNIFORM_ARRAY_STRIDE, &stride), 0);
            EXPECT_EQ(offset, 160);
            EXPECT_EQ(stride, 16);
            if (offset >= 0 && stride >= 0 && (offset + 2 * stride) / 4 < 64)
                words[static_cast<size_t>((offset + 2 * stride) / 4)] = Bits(7.0f);
            const int32_t slot = program.GetStageBlockSlot(4, 0);
            ASSERT_GT(slot, 0);
            std::vector<Vec4> registers(16);
            for (uint32_t n = 0; n < 16; ++n)
                registers[n] = {words[4 * n], words[4 * n + 1], words[4 * n + 2], words[4 * n + 3]};
            e.generated.interpreter.constantBuffers[static_cast<uint32_t>(slot)] = registers;
        } else {
            const BufferBlockTable& table = e.generated.stage.storageBlocks;
            ASSERT_EQ(table.blocks.size(), 1u);
            const std::vector<BufferVariableEntry>& variables = table.blocks[0].members;
            for (const ReportedMatrix& m : storageMembers) {
                uint32_t index = 0;
                while (index < variables.size() && variables[index].name != m.name) ++index;
                ASSERT_LT(index, variables.size()) << m.name;
                PutReportedMatrix(&words, m, variables[index].offset,
                                  GetBufferVariableMatrixStride(table, index),
                                  variables[index].rowMajor);
            }
            uint32_t index = 0;
            while (index < variables.size() && variables[index].name != "s[0]") ++index;
            ASSERT_LT(index, variables.size());
            EXPECT_EQ(variables[index].offset, 112);
            EXPECT_EQ(variables[index].arrayStride, 4);
            const int32_t at = variables[index].offset + 2 * variables[index].arrayStride;
            if (at >= 0 && at / 4 < 64) words[static_cast<size_t>(at / 4)] = Bits(7.0f);
            e.generated.interpreter.memory[{19, 0}] = words;
        }
        ASSERT_TRUE(e.generated.Run());
        const std::string listing = e.generated.Listing();
        EXPECT_EQ(e.Output("o0"), F(100, 101, 110, 111)) << listing;
        EXPECT_EQ(e.Output("o1"), F(120, 121, 0.5f, 7)) << listing;
        EXPECT_EQ(e.Output("o2"), F(200, 201, 202, 0)) << listing;
        EXPECT_EQ(e.Output("o3"), F(210, 211, 212, 0)) << listing;
        EXPECT_EQ(e.Output("o4"), F(320, 321, 322, 0)) << listing;
    }
}

// The top-level array strides a storage block reports for its buffer
// variables follow the block's layout, for an array of structures, of vec3
// and of float at the top level of a std430 block and of a std140 one: a
// buffer filled at the reported offsets and strides alone gives the shader
// every element where the host put it.
TEST(CodeEmission, ReportedTopLevelArrayStridesAreWhatTheShaderReads) {
    struct Member {
        const char* name;
        int32_t topLevelSize, std430Stride, std140Stride;
        float first;  // element k holds first + k
    };
    const Member members[] = {{"p[0].x", 2, 8, 16, 100},
                              {"p[0].z", 2, 8, 16, 200},
                              {"v[0]", 3, 16, 16, 300},
                              {"s[0]", 4, 4, 16, 400}};
    for (const char* layout : {"std430", "std140"}) {
        SCOPED_TRACE(layout);
        const bool std430 = std::string(layout) == "std430";
        Emitted e(std::string("#version 430\nstruct P { float x; float z; };\nlayout(") + layout +
                  ", binding = 0) buffer B { float f; P p[2]; vec3 v[3]; float s[4]; };\n"
                  "uniform int i;\nout vec4 o0; out vec4 o1;\n"
                  "void main() {\n"
                  "  o0 = vec4(p[1].x, p[i].z, v[2].x, s[3]);\n"
                  "  o1 = vec4(v[i].x, s[i + 2], p[1].z, f);\n"
                  "}\n");
        ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
        const std::vector<BufferVariableEntry>& variables =
            e.generated.stage.storageBlocks.blocks.at(0).members;
        std::vector<uint32_t> words(64);
        words[0] = Bits(0.5f);
        for (const Member& m : members) {
            auto at = std::find_if(variables.begin(), variables.end(),
                                   [&](const BufferVariableEntry& v) { return v.name == m.name; });
            ASSERT_NE(at, variables.end()) << m.name;
            EXPECT_EQ(at->topLevelElementCount, m.topLevelSize) << m.name;
            EXPECT_EQ(at->topLevelStride, std430 ? m.std430Stride : m.std140Stride) << m.name;
            for (int32_t k = 0; k < m.topLevelSize; ++k) {
                const int32_t byte = at->offset + k * at->topLevelStride;
                ASSERT_GE(byte, 0) << m.name;
                ASSERT_LT(byte / 4, 64) << m.name;
                words[static_cast<size_t>(byte / 4)] = Bits(m.first + static_cast<float>(k));
            }
        }
        e.generated.interpreter.memory[{19, 0}] = words;
        for (uint32_t k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            e.SetUniform("i", {k, 0, 0, 0});
            ASSERT_TRUE(e.generated.Run());
            const float f = static_cast<float>(k);
            EXPECT_EQ(e.Output("o0"), F(101, 200 + f, 302, 403)) << e.generated.Listing();
            EXPECT_EQ(e.Output("o1"), F(300 + f, 402 + f, 201, 0.5f)) << e.generated.Listing();
        }
    }
}

// The arrays inside an array of structures, read where their listed names'
// offsets, array strides and top-level strides put them: a buffer filled
// from those alone gives the shader each element.
TEST(CodeEmission, ListedNamesOfNestedArraysLocateEveryElement) {
    Emitted e(
        "#version 430\nstruct Q { float w[2]; };\nstruct P { float x; Q q[3]; };\n"
        "layout(std430, binding = 0) buffer B { float f; P p[2]; float g[2][3]; };\n"
        "uniform int i;\nuniform int j;\nout vec4 o0;\nout vec4 o1;\n"
        "void main() {\n"
        "  o0 = vec4(p[i].x, p[i].q[j].w[1], p[1].q[2].w[i], f);\n"
        "  o1 = vec4(g[1][2], g[i][j], g[i][1], g[1][j]);\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    const std::vector<BufferVariableEntry>& variables =
        e.generated.stage.storageBlocks.blocks.at(0).members;
    std::vector<uint32_t> words(64);
    words[0] = Bits(0.5f);
    // Element b of the array named `name` in p[a] holds first + 10a + b; q's
    // element n is listed as its own name and adds 100n.
    auto fill = [&](const std::string& name, float first) {
        auto at = std::find_if(variables.begin(), variables.end(),
                               [&](const BufferVariableEntry& v) { return v.name == name; });
        ASSERT_NE(at, variables.end()) << name;
        for (int32_t a = 0; a < at->topLevelElementCount; ++a) {
            for (int32_t b = 0; b < at->elementCount; ++b) {
                const int32_t byte = at->offset + a * at->topLevelStride + b * at->arrayStride;
                ASSERT_GE(byte, 0) << name;
                ASSERT_LT(byte / 4, 64) << name;
                words[static_cast<size_t>(byte / 4)] = Bits(first + 10.0f * a + b);
            }
        }
    };
    fill("p[0].x", 1000);
    for (int32_t n = 0; n < 3; ++n)
        fill("p[0].q[" + std::to_string(n) + "].w[0]", 2000 + 100.0f * n);
    fill("g[0][0]", 3000);
    e.generated.interpreter.memory[{19, 0}] = words;
    for (uint32_t i = 0; i < 2; ++i) {
        for (uint32_t j = 0; j < 3; ++j) {
            SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
            e.SetUniform("i", {i, 0, 0, 0});
            e.SetUniform("j", {j, 0, 0, 0});
            ASSERT_TRUE(e.generated.Run());
            const float a = static_cast<float>(i), b = static_cast<float>(j);
            EXPECT_EQ(e.Output("o0"), F(1000 + 10 * a, 2001 + 10 * a + 100 * b, 2210 + a, 0.5f))
                << e.generated.Listing();
            EXPECT_EQ(e.Output("o1"), F(3012, 3000 + 10 * a + b, 3001 + 10 * a, 3010 + b))
                << e.generated.Listing();
        }
    }
}

// Arrays of arrays in a storage block, of floats, vectors and structures and
// inside a structure array, in a std430 block and a std140 one: every
// element, by constant and run-time index at each level, is read and
// written where the listed names' offsets and strides put it.
TEST(CodeEmission, ArraysOfArraysInStorageBlocksReachEveryElement) {
    // Listed element (top-level element a, element b) of the name holds
    // first + 10a + b, its component c a quarter more each.
    struct Listed {
        std::string name;
        float first;
        int32_t components;
    };
    const std::vector<Listed> listed = {
        {"g[0][0]", 1000, 1},      {"v[0][0]", 2000, 3},   {"s[0][0].x", 3000, 1},
        {"s[0][1].x", 3100, 1},    {"s[0][2].x", 3200, 1}, {"s[0][0].y", 4000, 2},
        {"s[0][1].y", 4100, 2},    {"s[0][2].y", 4200, 2}, {"p[0].h[0][0]", 5000, 1},
        {"p[0].h[1][0]", 5100, 1}, {"w[0][0]", 6000, 1}};
    auto value = [](float first, int32_t a, int32_t b, int32_t c) {
        return first + 10.0f * a + b + 0.25f * c;
    };
    for (const char* layout : {"std430", "std140"}) {
        SCOPED_TRACE(layout);
        Emitted e(std::string("#version 430\nstruct S { float x; vec2 y; };\n"
                              "struct P { float a; float h[2][3]; };\nlayout(") +
                  layout +
                  ", binding = 0) buffer B { float g[2][3]; vec3 v[2][3]; S s[2][3]; P p[2];"
                  " float w[2][3]; };\n"
                  "uniform int i;\nuniform int j;\n"
                  "out vec4 o0; out vec4 o1; out vec4 o2; out vec4 o3; out vec4 o4;\n"
                  "void main() {\n"
                  "  float t[3] = g[i];\n"
                  "  vec3 r[3] = v[1];\n"
                  "  o0 = vec4(g[1][2], g[i][j], g[i][1], g[1][j]);\n"
                  "  o1 = vec4(v[1][0].y, v[i][j].z, v[i][2].x, s[1][2].x);\n"
                  "  o2 = vec4(s[i][j].x, s[i][j].y.y, p[1].h[1][2], p[i].h[i][j]);\n"
                  "  o3 = vec4(s[1][j].y, p[i].h[1][0], w[i][j]);\n"
                  "  w[0][1] = 60.0;\n"
                  "  w[i][j] = 50.0;\n"
                  "  s[i][j].y = vec2(80.0, 81.0);\n"
                  "  p[i].h[1][j] = 70.0;\n"
                  "  p[1 - i].h[0] = float[3](90.0, 91.0, 92.0);\n"
                  "  o4 = vec4(t[0], t[2], r[i].y, r[j].z);\n"
                  "}\n");
        ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
        const std::vector<BufferVariableEntry>& variables =
            e.generated.stage.storageBlocks.blocks.at(0).members;
        // The word of component c of element (a, b) of a listed name.
        auto word = [&](const std::string& name, int32_t a, int32_t b, int32_t c) -> size_t {
            auto at = std::find_if(variables.begin(), variables.end(),
                                   [&](const BufferVariableEntry& v) { return v.name == name; });
            EXPECT_NE(at, variables.end()) << name;
            if (at == variables.end()) return 255;
            const int32_t byte = at->offset + a * at->topLevelStride + b * at->arrayStride + 4 * c;
            EXPECT_GE(byte, 0) << name;
            EXPECT_LT(byte / 4, 255) << name;
            // Out of range, the last word, which the block does not reach.
            return byte >= 0 && byte / 4 < 255 ? static_cast<size_t>(byte / 4) : 255;
        };
        auto count = [&](const std::string& name) {
            auto at = std::find_if(variables.begin(), variables.end(),
                                   [&](const BufferVariableEntry& v) { return v.name == name; });
            return at != variables.end()
                       ? std::make_pair(at->topLevelElementCount, at->elementCount)
                       : std::make_pair(0, 0);
        };
        for (const Listed& l : listed) {
            EXPECT_EQ(count(l.name), std::make_pair(2, l.name[0] == 's' ? 1 : 3)) << l.name;
        }
        for (uint32_t i = 0; i < 2; ++i) {
            for (uint32_t j = 0; j < 3; ++j) {
                SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
                std::vector<uint32_t> words(256);
                for (const Listed& l : listed) {
                    const std::pair<int32_t, int32_t> n = count(l.name);
                    for (int32_t a = 0; a < n.first; ++a)
                        for (int32_t b = 0; b < n.second; ++b)
                            for (int32_t c = 0; c < l.components; ++c)
                                words[word(l.name, a, b, c)] = Bits(value(l.first, a, b, c));
                }
                e.generated.interpreter.memory[{19, 0}] = words;
                e.SetUniform("i", {i, 0, 0, 0});
                e.SetUniform("j", {j, 0, 0, 0});
                ASSERT_TRUE(e.generated.Run());
                const std::string listing = e.generated.Listing();
                const int32_t a = static_cast<int32_t>(i), b = static_cast<int32_t>(j);
                const std::string s = "s[0][" + std::to_string(b) + "]";
                EXPECT_EQ(e.Output("o0"), F(value(1000, 1, 2, 0), value(1000, a, b, 0),
                                            value(1000, a, 1, 0), value(1000, 1, b, 0)))
                    << listing;
                EXPECT_EQ(e.Output("o1"), F(value(2000, 1, 0, 1), value(2000, a, b, 2),
                                            value(2000, a, 2, 0), value(3200, 1, 0, 0)))
                    << listing;
                EXPECT_EQ(e.Output("o2"),
                          F(value(3000 + 100.0f * b, a, 0, 0), value(4000 + 100.0f * b, a, 0, 1),
                            value(5100, 1, 2, 0), value(5000 + 100.0f * a, a, b, 0)))
                    << listing;
                EXPECT_EQ(e.Output("o3"),
                          F(value(4000 + 100.0f * b, 1, 0, 0), value(4000 + 100.0f * b, 1, 0, 1),
                            value(5100, a, 0, 0), value(6000, a, b, 0)))
                    << listing;
                EXPECT_EQ(e.Output("o4"), F(value(1000, a, 0, 0), value(1000, a, 2, 0),
                                            value(2000, 1, a, 1), value(2000, 1, b, 2)))
                    << listing;
                // The stores land on their own words and nowhere else.
                std::vector<uint32_t> expected = words;
                expected[word("w[0][0]", 0, 1, 0)] = Bits(60.0f);
                expected[word("w[0][0]", a, b, 0)] = Bits(50.0f);
                expected[word(s + ".y", a, 0, 0)] = Bits(80.0f);
                expected[word(s + ".y", a, 0, 1)] = Bits(81.0f);
                expected[word("p[0].h[1][0]", a, b, 0)] = Bits(70.0f);
                for (int32_t k = 0; k < 3; ++k)
                    expected[word("p[0].h[0][0]", 1 - a, k, 0)] = Bits(90.0f + k);
                const std::vector<uint32_t>& stored = e.generated.interpreter.memory[{19, 0}];
                ASSERT_GE(stored.size(), expected.size());
                for (size_t k = 0; k < expected.size(); ++k)
                    EXPECT_EQ(stored[k], expected[k]) << "word " << k << "\n" << listing;
            }
        }
    }
}

// Arrays of arrays outside storage blocks take the same two indexes: a
// local one, a default-block uniform, a named uniform block's member and
// members of a named uniform block's and a local structure array, read by
// constant and run-time index at each level, whole inner arrays and
// structure elements copied, and the locals written through both indexes.
TEST(CodeEmission, ArraysOfArraysOfLocalsAndUniformsReachEveryElement) {
    UniformManager program;
    Emitted e(
        "#version 430\n"
        "uniform int i;\nuniform int j;\nuniform float u[2][3];\n"
        "struct P { float a; float h[2][3]; };\n"
        "layout(std140) uniform U { float f; float k[2][3]; P p[2]; } ub;\n"
        "struct Q { vec4 c; float d; };\nstruct R { Q q[2][2]; };\n"
        "layout(std140) uniform V { R r[2]; } vb;\n"
        "out vec4 o0; out vec4 o1; out vec4 o2; out vec4 o3; out vec4 o4; out vec4 o5;\n"
        "out vec4 o6; out vec4 o7;\n"
        "void main() {\n"
        "  float l[2][3];\n"
        "  for (int a = 0; a < 2; ++a)\n"
        "    for (int b = 0; b < 3; ++b) l[a][b] = float(10 * a + b);\n"
        "  l[i][j] += 100.0;\n"
        "  l[0][1] += 200.0;\n"
        "  o0 = vec4(l[1][2], l[i][j], l[i][1], l[0][j]);\n"
        "  o1 = vec4(u[1][2], u[i][j], u[i][1], u[1][j]);\n"
        "  o2 = vec4(ub.k[1][2], ub.k[i][j], ub.k[i][1], ub.f);\n"
        "  float t[3] = l[i];\n"
        "  float q[3] = u[1];\n"
        "  float r[3] = ub.k[i];\n"
        "  o3 = vec4(t[j], q[j], r[j], r[2]);\n"
        "  float h[3] = ub.p[i].h[1];\n"
        "  o4 = vec4(ub.p[1].h[1][2], ub.p[i].h[i][j], ub.p[i].a, h[j]);\n"
        "  o5 = vec4(vb.r[i].q[1][i].d, vb.r[1].q[i][j & 1].d, vb.r[i].q[j & 1][1].c.yw);\n"
        "  P lp[2];\n"
        "  for (int m = 0; m < 2; ++m) {\n"
        "    lp[m].a = float(m);\n"
        "    for (int a = 0; a < 2; ++a)\n"
        "      for (int b = 0; b < 3; ++b) lp[m].h[a][b] = float(100 * m + 10 * a + b);\n"
        "  }\n"
        "  lp[i].h[1][j] += 1000.0;\n"
        "  o6 = vec4(lp[1].h[1][2], lp[i].h[i][j], lp[i].h[0][j], lp[i].a);\n"
        "  P x = lp[i];\n"
        "  P y = ub.p[i];\n"
        "  o7 = vec4(x.h[1][j], x.h[0][2], y.h[1][j], y.h[i][0]);\n"
        "}\n",
        4, &program);
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    // Element (a, b) of u holds 1000 + 10a + b, of ub.k 2000 + 10a + b; in
    // std140 each float of k takes a register of its own after f's.
    const int32_t slot = program.GetStageBlockSlot(4, 0);
    ASSERT_GT(slot, 0);
    std::vector<Vec4> registers(21);
    registers[0] = F(0.5f, 0, 0, 0);
    for (int32_t a = 0; a < 2; ++a)
        for (int32_t b = 0; b < 3; ++b) {
            const uint32_t n = static_cast<uint32_t>(3 * a + b);
            e.Store(e.Operand("u"), n, F(1000.0f + 10 * a + b, 0, 0, 0));
            registers[1 + n] = F(2000.0f + 10 * a + b, 0, 0, 0);
            for (int32_t m = 0; m < 2; ++m)
                registers[8 + 7 * m + n] = F(3000.0f + 100 * m + 10 * a + b, 0, 0, 0);
        }
    for (int32_t m = 0; m < 2; ++m) registers[7 + 7 * m] = F(4000.0f + m, 0, 0, 0);
    e.generated.interpreter.constantBuffers[static_cast<uint32_t>(slot)] = registers;
    // vb.r[m].q[a][b] takes two registers from 8m + 2(2a + b): c holds
    // 5000 + 100m + 10a + b and a quarter more a component, d 6000 + 100m
    // + 10a + b.
    const int32_t second = program.GetStageBlockSlot(4, 1);
    ASSERT_GT(second, 0);
    std::vector<Vec4> nested(16);
    for (int32_t m = 0; m < 2; ++m)
        for (int32_t a = 0; a < 2; ++a)
            for (int32_t b = 0; b < 2; ++b) {
                const float c = 5000.0f + 100 * m + 10 * a + b;
                nested[8 * m + 2 * (2 * a + b)] = F(c, c + 0.25f, c + 0.5f, c + 0.75f);
                nested[8 * m + 2 * (2 * a + b) + 1] = F(c + 1000, 0, 0, 0);
            }
    e.generated.interpreter.constantBuffers[static_cast<uint32_t>(second)] = nested;
    for (uint32_t i = 0; i < 2; ++i) {
        for (uint32_t j = 0; j < 3; ++j) {
            SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
            e.SetUniform("i", {i, 0, 0, 0});
            e.SetUniform("j", {j, 0, 0, 0});
            ASSERT_TRUE(e.generated.Run());
            const std::string listing = e.generated.Listing();
            const float a = static_cast<float>(i), b = static_cast<float>(j);
            // The local's element: its value with the additions made to it.
            auto l = [&](int32_t x, int32_t y) {
                return 10.0f * x + y +
                       (x == static_cast<int32_t>(i) && y == static_cast<int32_t>(j) ? 100.0f
                                                                                     : 0.0f) +
                       (x == 0 && y == 1 ? 200.0f : 0.0f);
            };
            const int32_t x = static_cast<int32_t>(i), y = static_cast<int32_t>(j);
            EXPECT_EQ(e.Output("o0"), F(l(1, 2), l(x, y), l(x, 1), l(0, y))) << listing;
            EXPECT_EQ(e.Output("o1"), F(1012, 1000 + 10 * a + b, 1001 + 10 * a, 1010 + b))
                << listing;
            EXPECT_EQ(e.Output("o2"), F(2012, 2000 + 10 * a + b, 2001 + 10 * a, 0.5f)) << listing;
            EXPECT_EQ(e.Output("o3"), F(l(x, y), 1010 + b, 2000 + 10 * a + b, 2002 + 10 * a))
                << listing;
            EXPECT_EQ(e.Output("o4"), F(3112, 3000 + 110 * a + b, 4000 + a, 3010 + 100 * a + b))
                << listing;
            const float odd = static_cast<float>(j & 1);
            EXPECT_EQ(e.Output("o5"),
                      F(6010 + 101 * a, 6100 + 10 * a + odd, 5001.25f + 100 * a + 10 * odd,
                        5001.75f + 100 * a + 10 * odd))
                << listing;
            // lp[i].h[1][j] has 1000 added.
            EXPECT_EQ(e.Output("o6"), F(112 + (i == 1 && j == 2 ? 1000 : 0),
                                        110 * a + b + (i == 1 ? 1000 : 0), 100 * a + b, a))
                << listing;
            EXPECT_EQ(e.Output("o7"),
                      F(100 * a + 1010 + b, 100 * a + 2, 3010 + 100 * a + b, 3000 + 110 * a))
                << listing;
        }
    }
}

// Arrays of arrays in uniform blocks, as members of an instanced block, of
// a structure array in it and of an anonymous block, are one active uniform
// per innermost array ("U.k[1][0]" of float k[2][3], three elements): a
// buffer filled from the listed offsets and array strides alone gives the
// shader every element, by constant and run-time indexes.
TEST(CodeEmission, UniformBlockArraysOfArraysAreListedByTheirInnermostArrays) {
    UniformManager program;
    Emitted e(
        "#version 430\n"
        "struct P { float a; vec2 h[3][2]; };\n"
        "layout(std140) uniform U { float f; float k[2][3]; P p[2]; } ub;\n"
        "layout(std140) uniform V { vec3 m[3][2]; mat2 q[2][2]; };\n"
        "uniform int i;\nuniform int j;\nout vec4 o0; out vec4 o1; out vec4 o2; out vec4 o3;\n"
        "void main() {\n"
        "  o0 = vec4(ub.k[i][j], ub.k[1][2], ub.f, ub.p[i].a);\n"
        "  o1 = vec4(ub.p[i].h[j][1], ub.p[1].h[2][i]);\n"
        "  o2 = vec4(m[j][i], m[2][1].z);\n"
        "  o3 = vec4(q[i][j & 1][1], q[1][1][0]);\n"
        "}\n",
        4, &program);
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    // Element x of a listed name holds first + x, its component c (of
    // column n of a matrix) a quarter more each (n times the components).
    struct Listed {
        int32_t block;
        int32_t size;
        int32_t components;
        float first;
        int32_t columns = 1;
    };
    std::map<std::string, Listed> listed = {
        {"U.f", {0, 1, 1, 100}},        {"U.k[0][0]", {0, 3, 1, 1000}},
        {"U.k[1][0]", {0, 3, 1, 1100}}, {"U.p[0].a", {0, 1, 1, 2000}},
        {"U.p[1].a", {0, 1, 1, 2100}},
    };
    for (int32_t a = 0; a < 2; ++a)
        for (int32_t b = 0; b < 3; ++b)
            listed["U.p[" + std::to_string(a) + "].h[" + std::to_string(b) + "][0]"] = {
                0, 2, 2, 3000.0f + 100 * a + 10 * b};
    for (int32_t b = 0; b < 3; ++b)
        listed["m[" + std::to_string(b) + "][0]"] = {1, 2, 3, 5000.0f + 10 * b};
    for (int32_t a = 0; a < 2; ++a)
        listed["q[" + std::to_string(a) + "][0]"] = {1, 2, 2, 6000.0f + 100 * a, 2};
    const std::vector<const UniformRecord*> active = ActiveUniformResources(program);
    std::map<std::string, int32_t> found;
    for (size_t n = 0; n < active.size(); ++n) {
        if (active[n]->blockIndex < 0) continue;
        const std::string name = ReportedUniformName(*active[n]);
        EXPECT_EQ(listed.count(name), 1u) << name;
        found[name] = static_cast<int32_t>(n);
    }
    EXPECT_EQ(found.size(), listed.size());
    for (const int32_t b : {0, 1}) {
        const int32_t slot = program.GetStageBlockSlot(4, b);
        ASSERT_GT(slot, 0);
        e.generated.interpreter.constantBuffers[static_cast<uint32_t>(slot)].clear();
    }
    for (const auto& [name, l] : listed) {
        SCOPED_TRACE(name);
        ASSERT_EQ(found.count(name), 1u);
        const uint32_t index = static_cast<uint32_t>(found[name]);
        EXPECT_EQ(GetUniformIndex(program, name.c_str()), found[name]);
        auto get = [&](uint32_t property) {
            int32_t v = -1;
            EXPECT_EQ(GetActiveUniformsiv(program, 1, &index, property, &v), 0);
            return v;
        };
        EXPECT_EQ(get(GL_UNIFORM_BLOCK_INDEX), l.block);
        ASSERT_EQ(get(GL_UNIFORM_SIZE), l.size);
        const int32_t offset = get(GL_UNIFORM_OFFSET);
        const int32_t stride = get(GL_UNIFORM_ARRAY_STRIDE);
        const int32_t columnStride = l.columns > 1 ? get(GL_UNIFORM_MATRIX_STRIDE) : 0;
        ASSERT_GE(offset, 0);
        std::vector<Vec4>& buffer =
            e.generated.interpreter
                .constantBuffers[static_cast<uint32_t>(program.GetStageBlockSlot(4, l.block))];
        for (int32_t x = 0; x < l.size; ++x) {
            for (int32_t n = 0; n < l.columns; ++n) {
                for (int32_t c = 0; c < l.components; ++c) {
                    const int32_t byte = offset + x * stride + n * columnStride + 4 * c;
                    const size_t at = static_cast<size_t>(byte / 16);
                    if (buffer.size() <= at) buffer.resize(at + 1);
                    buffer[at][static_cast<size_t>(byte % 16 / 4)] =
                        Bits(l.first + x + 0.25f * (n * l.components + c));
                }
            }
        }
    }
    // An innermost array's element names find it; other forms do not.
    const struct {
        const char* query;
        const char* listed;  // null: no uniform
    } forms[] = {
        {"U.k[1]", "U.k[1][0]"},
        {"U.k[1][2]", "U.k[1][0]"},
        {"U.p[1].h[2]", "U.p[1].h[2][0]"},
        {"m[2][1]", "m[2][0]"},
        {"U.k", nullptr},
        {"U.k[2][0]", nullptr},
        {"ub.k[0][0]", nullptr},
        {"m", nullptr},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.query);
        EXPECT_EQ(GetUniformIndex(program, form.query),
                  form.listed != nullptr ? found.at(form.listed) : -1);
    }
    for (uint32_t i = 0; i < 2; ++i) {
        for (uint32_t j = 0; j < 3; ++j) {
            SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
            e.SetUniform("i", {i, 0, 0, 0});
            e.SetUniform("j", {j, 0, 0, 0});
            ASSERT_TRUE(e.generated.Run());
            const std::string listing = e.generated.Listing();
            const float a = static_cast<float>(i), b = static_cast<float>(j);
            EXPECT_EQ(e.Output("o0"), F(1000 + 100 * a + b, 1102, 100, 2000 + 100 * a)) << listing;
            EXPECT_EQ(e.Output("o1"), F(3001 + 100 * a + 10 * b, 3001.25f + 100 * a + 10 * b,
                                        3120 + a, 3120.25f + a))
                << listing;
            EXPECT_EQ(e.Output("o2"),
                      F(5000 + 10 * b + a, 5000.25f + 10 * b + a, 5000.5f + 10 * b + a, 5021.5f))
                << listing;
            const float odd = static_cast<float>(j & 1);
            EXPECT_EQ(e.Output("o3"),
                      F(6000.5f + 100 * a + odd, 6000.75f + 100 * a + odd, 6101, 6101.25f))
                << listing;
        }
    }
}

// Matrices reached through an instance name, an array element or a
// structure member of a block read their layout's words as plain members
// do: column-major and row-major arrays, a structure's matrix, by constant
// and run-time element and column.
TEST(CodeEmission, BlockMatrixArraysAndStructureMembersReadTheirLayoutsWords) {
    UniformManager program;
    Emitted e(
        "#version 430\n"
        "struct S { float g; mat2x3 m; };\n"
        "layout(std140) uniform U { mat3x2 a[2]; layout(row_major) mat2 b[2]; S s; } u;\n"
        "layout(std430, binding = 0) buffer B { layout(row_major) mat3 c[2]; };\n"
        "uniform int i;\n"
        "out vec4 o0; out vec4 o1; out vec4 o2; out vec4 o3; out vec4 o4;\n"
        "void main() {\n"
        "  o0 = vec4(u.a[i][2], u.a[1][i]);\n"
        "  o1 = vec4(u.b[i][1], u.b[0][i]);\n"
        "  o2 = vec4(u.s.m[i], u.s.g);\n"
        "  o3 = vec4(c[i][1], c[1][i].z);\n"
        "  o4 = vec4(u.a[i] * vec3(1.0, 2.0, 3.0), u.b[1] * vec2(1.0, -1.0));\n"
        "}\n",
        4, &program);
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    // Element (array element n, column k, row r) of matrix `base` holds
    // base + 100n + 10k + r. std140: a's columns 16 bytes apart, 48 a
    // matrix; b's rows from byte 96, 16 apart, 32 a matrix; s.g at 160 and
    // s.m's columns from 176. std430: c's rows 16 apart, 48 a matrix.
    auto value = [](float base, int32_t n, int32_t k, int32_t r) {
        return base + 100.0f * n + 10.0f * k + r;
    };
    std::vector<uint32_t> uniform(64), storage(24);
    for (int32_t n = 0; n < 2; ++n)
        for (int32_t k = 0; k < 3; ++k)
            for (int32_t r = 0; r < 3; ++r) {
                if (r < 2) uniform[(48 * n + 16 * k + 4 * r) / 4] = Bits(value(1000, n, k, r));
                if (k < 2 && r < 2)
                    uniform[(96 + 32 * n + 16 * r + 4 * k) / 4] = Bits(value(2000, n, k, r));
                storage[(48 * n + 16 * r + 4 * k) / 4] = Bits(value(4000, n, k, r));
            }
    uniform[160 / 4] = Bits(0.25f);
    for (int32_t k = 0; k < 2; ++k)
        for (int32_t r = 0; r < 3; ++r)
            uniform[(176 + 16 * k + 4 * r) / 4] = Bits(value(3000, 0, k, r));
    const int32_t slot = program.GetStageBlockSlot(4, 0);
    ASSERT_GT(slot, 0);
    std::vector<Vec4> registers(16);
    for (uint32_t n = 0; n < 16; ++n)
        registers[n] = {uniform[4 * n], uniform[4 * n + 1], uniform[4 * n + 2], uniform[4 * n + 3]};
    e.generated.interpreter.constantBuffers[static_cast<uint32_t>(slot)] = registers;
    e.generated.interpreter.memory[{19, 0}] = storage;
    for (int32_t i : {0, 1}) {
        SCOPED_TRACE(i);
        e.SetUniform("i", {static_cast<uint32_t>(i), 0, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        const std::string listing = e.generated.Listing();
        auto a = [&](int32_t n, int32_t k, int32_t r) { return value(1000, n, k, r); };
        auto b = [&](int32_t n, int32_t k, int32_t r) { return value(2000, n, k, r); };
        auto c = [&](int32_t n, int32_t k, int32_t r) { return value(4000, n, k, r); };
        EXPECT_EQ(e.Output("o0"), F(a(i, 2, 0), a(i, 2, 1), a(1, i, 0), a(1, i, 1))) << listing;
        EXPECT_EQ(e.Output("o1"), F(b(i, 1, 0), b(i, 1, 1), b(0, i, 0), b(0, i, 1))) << listing;
        EXPECT_EQ(e.Output("o2"),
                  F(value(3000, 0, i, 0), value(3000, 0, i, 1), value(3000, 0, i, 2), 0.25f))
            << listing;
        EXPECT_EQ(e.Output("o3"), F(c(i, 1, 0), c(i, 1, 1), c(i, 1, 2), c(1, i, 2))) << listing;
        const float ax = a(i, 0, 0) + 2 * a(i, 1, 0) + 3 * a(i, 2, 0);
        const float ay = a(i, 0, 1) + 2 * a(i, 1, 1) + 3 * a(i, 2, 1);
        EXPECT_EQ(e.Output("o4"), F(ax, ay, b(1, 0, 0) - b(1, 1, 0), b(1, 0, 1) - b(1, 1, 1)))
            << listing;
    }
}

TEST(CodeEmission, AtomicCountersAndBufferVariables) {
    // Counters of binding 0 share one binding-table slot (after the stage's
    // block), binding 1 takes the next; buffer members are addressed at
    // their byte offsets, array elements by the block's stride.
    Emitted e(
        "#version 430\n"
        "layout(binding = 0) uniform atomic_uint c0;\n"
        "layout(binding = 0, offset = 4) uniform atomic_uint c1;\n"
        "layout(binding = 1) uniform atomic_uint c2;\n"
        "layout(std430, binding = 0) buffer B { uint a; uint arr[4]; } b;\n"
        "uniform int i;\n"
        "out uvec4 o;\n"
        "void main() {\n"
        "  uint x = atomicCounterIncrement(c0);\n"
        "  uint y = atomicCounterDecrement(c1);\n"
        "  uint z = atomicCounter(c2);\n"
        "  uint w = atomicAdd(b.arr[i], 5u);\n"
        "  b.a = b.arr[i] + atomicExchange(b.a, 7u);\n"
        "  o = uvec4(x, y, z, w);\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    for (uint32_t i : {0u, 3u}) {
        auto& memory = e.generated.interpreter.memory;
        auto at = [&](uint32_t type, uint32_t n) -> std::vector<uint32_t>& {
            return memory[{type, n}];
        };
        memory[{19, 0}] = {100, 10, 11, 12, 13};
        memory[{19, 1}] = {20, 30};
        memory[{19, 2}] = {40};
        e.SetUniform("i", {i, 0, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        const std::string listing = e.generated.Listing();
        EXPECT_EQ(e.Output("o"), (Vec4{20, 29, 40, 10 + i})) << i << "\n" << listing;
        EXPECT_EQ(at(19, 1), (std::vector<uint32_t>{21, 29})) << listing;
        EXPECT_EQ(at(19, 2), (std::vector<uint32_t>{40})) << listing;
        std::vector<uint32_t> block = {100 + 15 + i, 10, 11, 12, 13};
        block[1 + i] += 5;
        EXPECT_EQ(at(19, 0), block) << i << "\n" << listing;
    }
}

// A counter passed to a function is incremented where the argument lives:
// at its own offset in its binding's buffer, an array element by its
// constant or run-time index, also through a second call.
TEST(CodeEmission, CounterArgumentsKeepTheirOffsets) {
    struct Case {
        const char* declarations;
        const char* calls;
        Vec4 expected;
        std::vector<uint32_t> memory;
    };
    const Case cases[] = {
        {"layout(binding = 0) uniform atomic_uint c0;\n"
         "layout(binding = 0, offset = 4) uniform atomic_uint c1;\n",
         "uint x = bump(c1); uint y = via(c0);",
         {20, 10, 0, 0},
         {11, 21, 30}},
        {"layout(binding = 0) uniform atomic_uint c[3];\n",
         "uint x = bump(c[1]); uint y = via(c[i]);",
         {20, 30, 0, 0},
         {10, 21, 31}},
    };
    for (const Case& c : cases) {
        const std::string source =
            std::string("#version 430\nuniform int i;\nout uvec4 o;\n") + c.declarations +
            "uint bump(atomic_uint a) { return atomicCounterIncrement(a); }\n"
            "uint via(atomic_uint a) { return bump(a); }\n"
            "void main() { " +
            c.calls + " o = uvec4(x, y, 0u, 0u); }\n";
        Emitted e(source);
        ASSERT_EQ(e.result, 0) << source << e.generated.stage.verboseLog.text;
        auto& memory = e.generated.interpreter.memory;
        memory[{19, 0}] = {10, 20, 30};
        if (std::strstr(c.calls, "[i]") != nullptr) e.SetUniform("i", {2, 0, 0, 0});
        ASSERT_TRUE(e.generated.Run()) << source;
        const std::string listing = e.generated.Listing();
        EXPECT_EQ(e.Output("o"), c.expected) << source << listing;
        EXPECT_EQ((memory[{19, 0}]), c.memory) << source << listing;
    }
}

TEST(CodeEmission, BufferMembersAtTheirLayoutOffsets) {
    // std430 and std140 members under run-time indexes read the words their
    // layout places them at: array strides, matrix columns and members of
    // structure array elements.
    Emitted e(
        "#version 430\n"
        "struct S { float f; vec3 g; };\n"
        "layout(std430, binding = 0) buffer B { uint a; uint arr[4]; mat2 m; vec3 v3[2]; S s[2]; }"
        " b;\n"
        "layout(std140, binding = 1) buffer C { float c[3]; };\n"
        "uniform int i;\n"
        "out vec4 o;\n"
        "out vec4 p;\n"
        "void main() {\n"
        "  o = vec4(float(b.arr[i + 1]), b.m[i][1], b.v3[i].z, b.s[i].g.y);\n"
        "  p = vec4(c[i + 1], b.s[1 - i].f, 0.0, 0.0);\n"
        "  b.s[i].g.x = 50.0;\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    // Word w of block B holds 1000 + w (as uint for arr, as float elsewhere);
    // word w of C holds w as a float.
    for (uint32_t i : {0u, 1u}) {
        auto& memory = e.generated.interpreter.memory;
        std::vector<uint32_t> words(40);
        for (uint32_t w = 0; w < 40; ++w)
            words[w] = w >= 1 && w <= 4 ? 1000 + w : Bits(1000.0f + w);
        memory[{19, 0}] = words;
        std::vector<uint32_t> c(12);
        for (uint32_t w = 0; w < 12; ++w) c[w] = Bits(static_cast<float>(w));
        memory[{19, 1}] = c;
        e.SetUniform("i", {i, 0, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        const std::string listing = e.generated.Listing();
        const float k = static_cast<float>(i);
        // arr at words 1-4; m's columns at words 6 and 8; v3 at 12 and 16;
        // s[k].f at 20 + 8k, s[k].g at 24 + 8k; C's c[k] at 4k.
        EXPECT_EQ(e.Output("o"), F(1002 + k, 1007 + 2 * k, 1014 + 4 * k, 1025 + 8 * k)) << i << "\n"
                                                                                        << listing;
        EXPECT_EQ(e.Output("p"), F(4 + 4 * k, 1028 - 8 * k, 0, 0)) << i << "\n" << listing;
        EXPECT_EQ(memory[std::make_pair(19u, 0u)][24 + 8 * i], Bits(50.0f)) << i;
    }
}

TEST(CodeEmission, ArraysSizedByTheBufferStepByTheirElementStride) {
    // The last member of a storage block declared without a size: its
    // elements lie one array stride apart, as a sized array's do, under
    // run-time indexes, for loads and stores.
    Emitted e(
        "#version 430\n"
        "layout(std430, binding = 0) buffer B { float a; vec3 v[]; } b;\n"
        "layout(std140, binding = 1) buffer C { float c; float d[]; };\n"
        "layout(std430, binding = 2) buffer D { mat2 m[]; };\n"
        "uniform int i;\n"
        "out vec4 o;\n"
        "void main() {\n"
        "  o = vec4(b.v[i].z, d[i + 1], m[i][1].y, 0.0);\n"
        "  b.v[i + 1].x = 50.0;\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    // Word w of B holds 1000 + w, of C w and of D 2000 + w, as floats.
    for (uint32_t i : {0u, 1u}) {
        auto& memory = e.generated.interpreter.memory;
        std::vector<uint32_t> b(16), c(16), d(16);
        for (uint32_t w = 0; w < 16; ++w) {
            b[w] = Bits(1000.0f + w);
            c[w] = Bits(static_cast<float>(w));
            d[w] = Bits(2000.0f + w);
        }
        memory[{19, 0}] = b;
        memory[{19, 1}] = c;
        memory[{19, 2}] = d;
        e.SetUniform("i", {i, 0, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        const std::string listing = e.generated.Listing();
        const float k = static_cast<float>(i);
        // v[k] at word 4 + 4k (std430 vec3); d[k] at 4 + 4k (std140 float
        // array); m[k]'s columns at 4k and 4k + 2 (std430 mat2).
        EXPECT_EQ(e.Output("o"), F(1006 + 4 * k, 8 + 4 * k, 2003 + 4 * k, 0)) << i << "\n"
                                                                              << listing;
        EXPECT_EQ(memory[std::make_pair(19u, 0u)][8 + 4 * i], Bits(50.0f)) << i << "\n" << listing;
    }
}

TEST(CodeEmission, StructureArraysSizedByTheBufferStepByTheirStride) {
    // The unsized last member of a storage block, an array of structures:
    // element k lies k structure strides on, under constant and run-time
    // indexes, for loads and stores, in both layouts.
    for (const char* layout : {"std430", "std140"}) {
        SCOPED_TRACE(layout);
        Emitted e(std::string("#version 430\nlayout(local_size_x = 1) in;\n"
                              "struct S { vec2 a; float b; };\nlayout(") +
                      layout +
                      ", binding = 0) buffer B { vec4 r; float x; S s[]; };\n"
                      "uniform int i;\n"
                      "void main() {\n"
                      "  r = vec4(s[i].b, s[1].a.y, s[i + 1].a.x, s[2].b);\n"
                      "  s[i + 1].b = 7.5;\n"
                      "}\n",
                  5);
        ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
        // r at word 0, x at 4; the structure (a at +0, b at +2) is aligned
        // to 8 bytes and 16 bytes long in std430, to 16 and 16 in std140:
        // element k at word 6 + 4k or 8 + 4k.
        const uint32_t first = std::string(layout) == "std430" ? 6 : 8;
        for (uint32_t i : {0u, 1u}) {
            auto& memory = e.generated.interpreter.memory;
            std::vector<uint32_t> words(32);
            for (uint32_t w = 0; w < 32; ++w) words[w] = Bits(static_cast<float>(w));
            memory[{19, 0}] = words;
            e.SetUniform("i", {i, 0, 0, 0});
            ASSERT_TRUE(e.generated.Run());
            auto at = [&](uint32_t element, uint32_t word) {
                return static_cast<float>(first + 4 * element + word);
            };
            std::vector<uint32_t> expected = words;
            expected[0] = Bits(at(i, 2));
            expected[1] = Bits(at(1, 1));
            expected[2] = Bits(at(i + 1, 0));
            expected[3] = Bits(at(2, 2));
            expected[first + 4 * (i + 1) + 2] = Bits(7.5f);
            EXPECT_EQ(memory[std::make_pair(19u, 0u)], expected) << i << "\n"
                                                                 << e.generated.Listing();
        }
    }
}

TEST(CodeEmission, ArrayMembersOfBufferStructureArrays) {
    // An array member of a structure array element in a storage block: the
    // member's own index steps by its array stride, the element's by the
    // structure's, both constant or under run-time indexes, for loads and
    // stores.
    Emitted e(
        "#version 430\nlayout(local_size_x = 1) in;\n"
        "struct S { float a[2]; vec3 b[2]; float c; };\n"
        "layout(std430, binding = 0) buffer Out { vec4 r; S s[2]; };\n"
        "uniform ivec2 ij;\n"
        "void main() {\n"
        "  int i = ij.x; int j = ij.y;\n"
        "  r = vec4(s[i].a[j], s[1].b[j].z, s[i].c, s[0].a[1]);\n"
        "  s[i].b[j] = vec3(7.0, 8.0, 9.0);\n"
        "  s[1 - i].a[j] = 6.5;\n"
        "}\n",
        5);
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    // std430: r at word 0; element k at 4 + 16k: a at +0 and +1, b at +4
    // and +8, c at +12.
    for (const auto& [i, j] : {std::pair{0u, 1u}, std::pair{1u, 0u}, std::pair{1u, 1u}}) {
        auto& memory = e.generated.interpreter.memory;
        std::vector<uint32_t> words(36);
        for (uint32_t w = 0; w < 36; ++w) words[w] = Bits(static_cast<float>(w));
        memory[{19, 0}] = words;
        e.SetUniform("ij", {i, j, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        const std::string listing = e.generated.Listing();
        std::vector<uint32_t> expected = words;
        expected[0] = Bits(static_cast<float>(4 + 16 * i + j));
        expected[1] = Bits(static_cast<float>(20 + 4 + 4 * j + 2));
        expected[2] = Bits(static_cast<float>(4 + 16 * i + 12));
        expected[3] = Bits(5.0f);
        for (uint32_t c = 0; c < 3; ++c) expected[8 + 16 * i + 4 * j + c] = Bits(7.0f + c);
        expected[4 + 16 * (1 - i) + j] = Bits(6.5f);
        EXPECT_EQ(memory[std::make_pair(19u, 0u)], expected) << i << j << "\n" << listing;
    }
}

TEST(CodeEmission, StorageBlockArraysChosenAtRunTime) {
    // A block of a block array under a run-time index: the blocks take
    // consecutive binding slots and loads, stores and atomics address the
    // chosen one relative to the index.
    Emitted e(
        "#version 430\n"
        "layout(std430, binding = 0) buffer B { uint a; uint arr[4]; } b[3];\n"
        "uniform int i;\nout uvec4 o;\n"
        "void main() {\n"
        "  o = uvec4(b[i].a, b[i].arr[1], atomicAdd(b[i].arr[2], 1u), b[1].a);\n"
        "  b[i].a = 7u;\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    for (uint32_t i : {0u, 2u}) {
        auto& memory = e.generated.interpreter.memory;
        for (uint32_t block = 0; block < 3; ++block) {
            const uint32_t base = 100 * (block + 1);
            memory[{19, block}] = {base, base + 1, base + 2, base + 3, base + 4};
        }
        e.SetUniform("i", {i, 0, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        const std::string listing = e.generated.Listing();
        const uint32_t base = 100 * (i + 1);
        EXPECT_EQ(e.Output("o"), (Vec4{base, base + 2, base + 3, 200})) << i << "\n" << listing;
        for (uint32_t block = 0; block < 3; ++block) {
            const uint32_t was = 100 * (block + 1);
            std::vector<uint32_t> expected = {was, was + 1, was + 2, was + 3, was + 4};
            if (block == i) {
                expected[0] = 7;
                expected[3] += 1;
            }
            EXPECT_EQ(memory[std::make_pair(19u, block)], expected) << i << " " << block;
        }
    }
}

// An array of arrays of storage blocks: each element is a block named by
// both indexes ("B[1][2]"), bound at its place in the flattened array and
// found by its name; members read and written through constant or run-time
// indexes reach the chosen element's buffer.
TEST(CodeEmission, StorageBlockArraysOfArraysAreNamedAndBoundByBothIndexes) {
    Emitted e(
        "#version 430\n"
        "layout(std430, binding = 1) buffer B { uint a; uint arr[2]; } b[2][3];\n"
        "uniform int i;\nuniform int j;\nout uvec4 o;\n"
        "void main() {\n"
        "  o = uvec4(b[i][j].a, b[i][1].arr[1], b[1][j].arr[0], b[1][2].a);\n"
        "  b[i][j].arr[1] = 7u;\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    const BufferBlockTable& table = e.generated.stage.storageBlocks;
    ASSERT_EQ(table.blocks.size(), 6u);
    for (int32_t k = 0; k < 6; ++k) {
        const std::string name = "B[" + std::to_string(k / 3) + "][" + std::to_string(k % 3) + "]";
        SCOPED_TRACE(name);
        EXPECT_EQ(table.blocks[static_cast<size_t>(k)].name, name);
        EXPECT_EQ(table.blocks[static_cast<size_t>(k)].binding, 1 + k);
        EXPECT_EQ(FindStorageBlock(table, name), k);
    }
    const struct {
        const char* name;
        int32_t block;
    } forms[] = {{"B[1]", 3},  {"B[0]", 0},     {"B", -1},
                 {"B[4]", -1}, {"B[2][0]", -1}, {"b[0][0]", -1}};
    for (const auto& form : forms)
        EXPECT_EQ(FindStorageBlock(table, form.name), form.block) << form.name;
    // The members are named after the block without the element.
    EXPECT_EQ(FindBufferVariable(table, "B.a"), 0);
    EXPECT_EQ(FindBufferVariable(table, "B.arr"), 1);
    EXPECT_EQ(FindBufferVariable(table, "B[1][0].a"), -1);
    for (uint32_t i = 0; i < 2; ++i) {
        for (uint32_t j = 0; j < 3; ++j) {
            SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
            auto& memory = e.generated.interpreter.memory;
            for (uint32_t block = 0; block < 6; ++block) {
                const uint32_t base = 100 * (block + 1);
                memory[{19, block}] = {base, base + 1, base + 2};
            }
            e.SetUniform("i", {i, 0, 0, 0});
            e.SetUniform("j", {j, 0, 0, 0});
            ASSERT_TRUE(e.generated.Run());
            auto base = [](uint32_t a, uint32_t b) { return 100 * (3 * a + b + 1); };
            EXPECT_EQ(e.Output("o"), (Vec4{base(i, j), base(i, 1) + 2, base(1, j) + 1, base(1, 2)}))
                << e.generated.Listing();
            for (uint32_t block = 0; block < 6; ++block) {
                const uint32_t was = 100 * (block + 1);
                const std::vector<uint32_t> expected = {was, was + 1,
                                                        block == 3 * i + j ? 7u : was + 2};
                EXPECT_EQ(memory[std::make_pair(19u, block)], expected) << block;
            }
        }
    }
}

// Opaque arrays of arrays in the default block are a uniform per innermost
// array, as GL names them ("t[1][0]", two elements): samplers, images and
// atomic counters. A declared binding counts on over the flattened
// elements (a counter's offset does), and t[i][j], im[i][j] and c[i][j]
// reach their own element's texture, image and counter.
TEST(CodeEmission, OpaqueArraysOfArraysAreAUniformPerInnermostArray) {
    UniformManager program;
    Emitted e(
        "#version 430\n"
        "layout(binding = 3) uniform sampler2D t[2][2];\n"
        "layout(rgba32f, binding = 1) uniform image2D im[2][2];\n"
        "layout(binding = 0, offset = 8) uniform atomic_uint c[2][3];\n"
        "uniform vec2 uv;\nuniform int i;\nuniform int j;\n"
        "out vec4 o0; out vec4 o1; out uvec4 o2;\n"
        "void main() {\n"
        "  o0 = vec4(texture(t[i][j], uv).x, texture(t[1][0], uv).x, texture(t[0][1], uv).x, "
        "0.0);\n"
        "  o1 = vec4(imageLoad(im[i][j], ivec2(0)).x, imageLoad(im[1][1], ivec2(0)).x, 0.0, 0.0);\n"
        "  o2 = uvec4(atomicCounter(c[i][j]), atomicCounter(c[1][2]), 0u, 0u);\n"
        "}\n",
        4, &program);
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    const struct {
        const char* name;
        int32_t size;
        int32_t binding;  // declared unit of the first element; a counter's buffer
        int32_t offset;   // -1: none
    } rows[] = {
        {"t[0][0]", 2, 3, -1},  {"t[1][0]", 2, 5, -1}, {"im[0][0]", 2, 1, -1},
        {"im[1][0]", 2, 3, -1}, {"c[0][0]", 3, 0, 8},  {"c[1][0]", 3, 0, 20},
    };
    const std::vector<const UniformRecord*> active = ActiveUniformResources(program);
    std::set<std::string> names;
    for (const UniformRecord* r : active) names.insert(ReportedUniformName(*r));
    for (const char* gone : {"t[0]", "im[0]", "c[0]"}) EXPECT_EQ(names.count(gone), 0u) << gone;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int32_t index = GetUniformIndex(program, row.name);
        ASSERT_GE(index, 0);
        ASSERT_LT(static_cast<size_t>(index), active.size());
        const UniformRecord& r = *active[static_cast<size_t>(index)];
        EXPECT_EQ(ReportedUniformName(r), row.name);
        const uint32_t at = static_cast<uint32_t>(index);
        int32_t size = -1, offset = -1;
        EXPECT_EQ(GetActiveUniformsiv(program, 1, &at, GL_UNIFORM_SIZE, &size), 0);
        EXPECT_EQ(size, row.size);
        EXPECT_EQ(r.atomicBinding, row.binding);
        if (row.offset >= 0) {
            EXPECT_EQ(GetActiveUniformsiv(program, 1, &at, GL_UNIFORM_OFFSET, &offset), 0);
            EXPECT_EQ(offset, row.offset);
        }
    }
    // A sampler's or image's second element is the location after its first.
    for (const char* name : {"t[1]", "im[1]"}) {
        const std::string first = std::string(name) + "[0]", second = std::string(name) + "[1]";
        const int32_t location = program.GetUniformLocation(first);
        ASSERT_GE(location, 0) << name;
        EXPECT_EQ(program.GetUniformLocation(second), location + 1) << name;
    }
    // Texture and image k (flattened) hold 10k + 1 and 10k + 2, counter k
    // 100 + k.
    sim_il::Interpreter& run = e.generated.interpreter;
    const uint32_t unit = e.Operand("t").registerNumber;
    const uint32_t image = e.Operand("im").registerNumber;
    for (uint32_t k = 0; k < 4; ++k) {
        sim_il::Texture texture;
        texture.width = texture.height = 1;
        texture.Resize();
        texture.At(0, 0, 0) = F(10.0f * k + 1, 0, 0, 0);
        run.textures[unit + k] = texture;
        texture.At(0, 0, 0) = F(10.0f * k + 2, 0, 0, 0);
        run.images[image + k] = texture;
    }
    std::vector<uint32_t> counters(8);
    for (uint32_t k = 0; k < 6; ++k) counters[2 + k] = 100 + k;
    run.memory[{19, 0}] = counters;
    e.SetUniform("uv", F(0.5f, 0.5f, 0, 0));
    for (uint32_t i = 0; i < 2; ++i) {
        for (uint32_t j = 0; j < 2; ++j) {
            SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
            e.SetUniform("i", {i, 0, 0, 0});
            e.SetUniform("j", {j, 0, 0, 0});
            ASSERT_TRUE(e.generated.Run());
            const float k = static_cast<float>(2 * i + j);
            EXPECT_EQ(e.Output("o0"), F(10 * k + 1, 21, 11, 0)) << e.generated.Listing();
            EXPECT_EQ(e.Output("o1"), F(10 * k + 2, 32, 0, 0)) << e.generated.Listing();
            EXPECT_EQ(e.Output("o2"), (Vec4{100 + 3 * i + j, 105, 0, 0})) << e.generated.Listing();
        }
    }
}

TEST(CodeEmission, ImageLoadsStoresAndAtomics) {
    // Images take binding-table slots after the counters; a one-component
    // format reads alpha as one, an integer image's atomics work on x.
    Emitted e(
        "#version 430\n"
        "layout(binding = 0) uniform atomic_uint c;\n"
        "layout(r32f, binding = 0) uniform image2D a;\n"
        "layout(rgba32f, binding = 1) uniform image2D b;\n"
        "layout(r32i, binding = 2) uniform iimage2D n;\n"
        "uniform ivec2 p;\n"
        "out vec4 o;\n"
        "out ivec4 q;\n"
        "void main() {\n"
        "  o = imageLoad(a, p) + vec4(atomicCounter(c));\n"
        "  imageStore(b, p + ivec2(1, 0), vec4(1.0, 2.0, 3.0, 4.0));\n"
        "  int old = imageAtomicAdd(n, p, 5);\n"
        "  int swapped = imageAtomicCompSwap(n, ivec2(0, 0), 9, 11);\n"
        "  q = ivec4(old, swapped, imageLoad(n, p).x, 0);\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    const uint32_t slotA = e.Operand("a").registerNumber;
    const uint32_t slotB = e.Operand("b").registerNumber;
    const uint32_t slotN = e.Operand("n").registerNumber;
    EXPECT_EQ(slotA, 1u);  // after the counter's slot
    EXPECT_EQ(slotB, 2u);
    EXPECT_EQ(slotN, 3u);
    auto image = [](uint32_t w, uint32_t h) {
        sim_il::Texture t;
        t.width = w;
        t.height = h;
        t.Resize();
        return t;
    };
    sim_il::Interpreter& run = e.generated.interpreter;
    run.memory[{19, 0}] = {2};
    run.images[slotA] = image(2, 2);
    run.images[slotA].At(1, 1, 0) = F(0.5f, 0, 0, 0);
    run.images[slotB] = image(3, 2);
    run.images[slotN] = image(2, 2);
    run.images[slotN].At(1, 1, 0) = {7, 0, 0, 0};
    run.images[slotN].At(0, 0, 0) = {9, 0, 0, 0};
    std::vector<Vec4>& buffer = run.constantBuffers[0];
    const uint32_t p = e.Operand("p").registerNumber;
    if (buffer.size() <= p) buffer.resize(p + 1);
    buffer[p] = {1, 1, 0, 0};
    ASSERT_TRUE(e.generated.Run());
    const std::string listing = e.generated.Listing();
    EXPECT_EQ(e.Output("o"), F(2.5f, 2, 2, 3)) << listing;
    EXPECT_EQ(run.images[slotB].At(2, 1, 0), F(1, 2, 3, 4)) << listing;
    EXPECT_EQ(e.Output("q"), (Vec4{7, 9, 12, 0})) << listing;
    EXPECT_EQ(run.images[slotN].At(0, 0, 0)[0], 11u) << listing;
}

TEST(CodeEmission, PatchRegistersOfTessellationStages) {
    // The control stage writes patch outputs and tessellation levels, the
    // evaluation stage reads them as patch inputs; the levels are declared
    // with their usages, one component each.
    Emitted control(
        "#version 400\nlayout(vertices = 3) out;\npatch out vec4 extra;\n"
        "void main() {\n"
        "  extra = gl_in[1].gl_Position;\n"
        "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position * 2.0;\n"
        "  gl_TessLevelOuter[0] = 2.0;\n"
        "  gl_TessLevelInner[0] = 4.0;\n"
        "}\n",
        1);
    ASSERT_EQ(control.result, 0) << control.generated.stage.verboseLog.text;
    sim_il::Interpreter& tcs = control.generated.interpreter;
    const ILOperandDesc extra = control.Operand("extra");
    const ILOperandDesc outer = control.Operand("gl_TessLevelOuter");
    const ILOperandDesc inner = control.Operand("gl_TessLevelInner");
    for (const ILOperandDesc* d : {&extra, &outer, &inner})
        EXPECT_EQ(d->ilRegisterType, kILRegPatchOutput);
    // Each invocation writes its own vertex's output from its own input.
    tcs.vertexInputs[{1, 0}] = F(1, 2, 3, 4);
    tcs.vertexInputs[{2, 0}] = F(5, 6, 7, 8);
    tcs.invocationId = 2;
    ASSERT_TRUE(control.generated.Run());
    EXPECT_EQ(tcs.outputs[0], F(10, 12, 14, 16))  // gl_Position, the only output
        << control.generated.Listing();
    EXPECT_EQ(tcs.patchOutputs[extra.registerNumber], F(1, 2, 3, 4));
    EXPECT_EQ(tcs.patchOutputs[outer.registerNumber][0], Bits(2));
    EXPECT_EQ(tcs.patchOutputs[inner.registerNumber][0], Bits(4));
    const ShaderContainer& c = *control.generated.handle->container;
    EXPECT_EQ(GetComponentMask(&c.patchOutputs, extra.registerNumber), 0xFu);
    EXPECT_EQ(GetComponentMask(&c.patchOutputs, outer.registerNumber), 0x1u);
    EXPECT_EQ(GetComponentUsage(&c.patchOutputs, outer.registerNumber, 0), 31u);
    EXPECT_EQ(GetComponentUsage(&c.patchOutputs, inner.registerNumber, 0), 35u);
    EXPECT_EQ(GetComponentUsage(&c.patchOutputs, extra.registerNumber, 0), 0u);

    Emitted evaluation(
        "#version 400\nlayout(triangles) in;\npatch in vec4 extra;\n"
        "void main() { gl_Position = extra * 2.0 + vec4(gl_TessLevelOuter[0]); }\n",
        2, nullptr, [&](Stage* s) { s->patchInputs = control.generated.stage.patchOutputs; });
    ASSERT_EQ(evaluation.result, 0) << evaluation.generated.stage.verboseLog.text;
    sim_il::Interpreter& tes = evaluation.generated.interpreter;
    const ILOperandDesc in = evaluation.Operand("extra");
    EXPECT_EQ(in.ilRegisterType, kILRegPatchInput);
    tes.patchInputs[in.registerNumber] = F(1, 2, 3, 4);
    tes.patchInputs[evaluation.Operand("gl_TessLevelOuter").registerNumber] = F(10, 0, 0, 0);
    ASSERT_TRUE(evaluation.generated.Run());
    EXPECT_EQ(tes.outputs[evaluation.Operand("gl_Position").registerNumber], F(12, 14, 16, 18))
        << evaluation.generated.Listing();
}

TEST(CodeEmission, InvocationIdReadsTheInvocationRegister) {
    // gl_InvocationID in a control shader, as a value and as an index of
    // a uniform array, is the invocation's own id, not an input.
    Emitted e(
        "#version 400\nlayout(vertices = 3) out;\nuniform vec4 u[3];\n"
        "void main() {\n"
        "  int k = gl_InvocationID;\n"
        "  gl_out[gl_InvocationID].gl_Position = u[gl_InvocationID] + vec4(float(k));\n"
        "}\n",
        1);
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    std::vector<Vec4>& buffer = e.generated.interpreter.constantBuffers[0];
    const uint32_t u = e.Operand("u").registerNumber;
    buffer.resize(std::max<size_t>(buffer.size(), u + 3));
    for (uint32_t i = 0; i < 3; ++i) buffer[u + i] = F(10.0f * i, 0, 0, 1);
    sim_il::Interpreter& tcs = e.generated.interpreter;
    for (uint32_t id : {1u, 2u}) {
        tcs.invocationId = id;
        tcs.inputs[0] = {7, 7, 7, 7};  // what reading an input instead would see
        ASSERT_TRUE(e.generated.Run());
        const float k = static_cast<float>(id);
        EXPECT_EQ(tcs.outputs[0], F(10.0f * k + k, k, k, 1 + k)) << e.generated.Listing();
    }
}

TEST(CodeEmission, OwnOutputVertexReadsTheRegisterItWrites) {
    // gl_out's element gl_InvocationID (here of two user outputs) read back
    // in a control shader is the invocation's own output register, which
    // holds what it wrote (GL), not the patch's copy of a vertex;
    // gl_in[gl_InvocationID] stays the input vertex of that number.
    Emitted e(
        "#version 400\nlayout(vertices = 3) out;\nout vec4 v[];\nout vec4 w[];\n"
        "void main() {\n"
        "  v[gl_InvocationID] = gl_in[gl_InvocationID].gl_Position + vec4(1.0);\n"
        "  w[gl_InvocationID] = v[gl_InvocationID] * 2.0;\n"
        "  v[gl_InvocationID].y = w[gl_InvocationID].x - 0.5;\n"
        "}\n",
        1);
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    sim_il::Interpreter& tcs = e.generated.interpreter;
    const uint32_t v = e.Operand("v").registerNumber;
    const uint32_t w = e.Operand("w").registerNumber;
    for (uint32_t id : {0u, 2u}) {
        tcs.invocationId = id;
        tcs.vertexInputs.clear();
        tcs.vertexInputs[{id, 0}] = F(1.0f + id, 2, 3, 4);
        // What the patch holds of the invocation's vertex before its writes
        // reach it.
        tcs.vertexOutputs[{id, v}] = tcs.vertexOutputs[{id, w}] = F(0, 0, 0, 0);
        ASSERT_TRUE(e.generated.Run()) << e.generated.Listing();
        const float x = 2.0f * (2.0f + id);
        EXPECT_EQ(tcs.outputs[w], F(x, 6, 8, 10)) << e.generated.Listing();
        EXPECT_EQ(tcs.outputs[v], F(2.0f + id, x - 0.5f, 4, 5)) << e.generated.Listing();
    }
}

TEST(CodeEmission, PatchOutputElementsChosenAtRunTime) {
    // A patch output element under a run-time index is written case by
    // case; gl_PatchVerticesIn reads the patch's vertex count.
    Emitted e(
        "#version 400\nlayout(vertices = 3) out;\nuniform int k;\n"
        "void main() { gl_TessLevelOuter[k] = float(gl_PatchVerticesIn); }\n",
        1);
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    const uint32_t outer = e.Operand("gl_TessLevelOuter").registerNumber;
    for (uint32_t k : {0u, 3u}) {
        sim_il::Interpreter& tcs = e.generated.interpreter;
        tcs.patchOutputs.clear();
        tcs.patchVertexCount = 5;
        e.SetUniform("k", {k, 0, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        for (uint32_t element = 0; element < 4; ++element)
            EXPECT_EQ(tcs.patchOutputs[outer + element][0], element == k ? Bits(5) : 0u)
                << k << " " << element << "\n"
                << e.generated.Listing();
    }
}

TEST(CodeEmission, SharedVariablesInComputeShaders) {
    Emitted e(
        "#version 430\n"
        "layout(local_size_x = 1) in;\n"
        "shared uint s[4];\n"
        "shared vec2 v;\n"
        "layout(std430, binding = 0) buffer Out { uvec4 r; vec2 f; };\n"
        "uniform int i;\n"
        "void main() {\n"
        "  s[i] = 3u;\n"
        "  v = vec2(1.5, 2.5);\n"
        "  uint old = atomicAdd(s[i], 4u);\n"
        "  uint cmp = atomicCompSwap(s[1], 0u, 9u);\n"
        "  r = uvec4(old, s[i], cmp, s[1]);\n"
        "  f = v.yx;\n"
        "}\n",
        5);
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    for (uint32_t i : {0u, 2u}) {
        auto& memory = e.generated.interpreter.memory;
        auto at = [&](uint32_t type, uint32_t n) -> std::vector<uint32_t>& {
            return memory[{type, n}];
        };
        memory[{20, 0}] = {0, 0, 0, 0};
        memory[{20, 1}] = {0, 0};
        memory[{19, 0}] = std::vector<uint32_t>(6, 0);
        e.SetUniform("i", {i, 0, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        const std::string listing = e.generated.Listing();
        EXPECT_EQ(at(19, 0), (std::vector<uint32_t>{3, 7, 0, 9, Bits(2.5f), Bits(1.5f)}))
            << i << "\n"
            << listing;
    }  // Each shared variable is declared with its size in bytes.
    const ShaderContainer& c = *e.generated.handle->container;
    for (const auto& [block, bytes] : {std::pair{0u, 16u}, std::pair{1u, 8u}}) {
        const DeclWordPair* pair = c.computePairs.WordPairRecord(block);
        ASSERT_NE(pair, nullptr) << block;
        EXPECT_EQ(pair->valueA, bytes) << block;
        EXPECT_EQ(pair->valueB, 4u) << block;
    }
}

TEST(CodeEmission, ReadFragmentOutputsAreWrittenBack) {
    Emitted e(
        "#version 130\nuniform vec4 u;\nout vec4 color;\n"
        "void main() {\n"
        "  color = u;\n"
        "  color.x += 1.0;\n"
        "  if (u.y > 5.0) return;\n"
        "  color.y = color.x * 2.0;\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    for (const auto& [in, out] :
         {std::pair{F(1, 2, 3, 4), F(2, 4, 3, 4)}, std::pair{F(1, 6, 3, 4), F(2, 6, 3, 4)}}) {
        e.SetUniform("u", in);
        ASSERT_TRUE(e.generated.Run());
        // The shader works on a copy; its one output register receives it
        // at the return and at the end.
        const std::map<uint32_t, Vec4>& outputs = e.generated.interpreter.outputs;
        ASSERT_EQ(outputs.size(), 1u) << e.generated.Listing();
        EXPECT_EQ(outputs.begin()->second, out) << e.generated.Listing();
    }
}

}  // namespace

namespace {

// A generator that writes each call it receives as one line.
class RecordingGenerator : public ShaderCodeGeneratorBase {
  public:
    explicit RecordingGenerator(int32_t stage = 4)
        : ShaderCodeGeneratorBase(nullptr, nullptr, stage) {}
    std::string log;

    static std::string Name(const CodegenValue* v) {
        if (v == nullptr) return "-";
        std::string text;
        if (v->registerId == 0) {
            char word[16];
            std::snprintf(word, sizeof word, "#%x", v->immediate.words[0]);
            text = word;
        } else {
            text = v->name.empty() ? "r" + std::to_string(v->registerId & 0xFFFF) : v->name;
        }
        if (v->columnIndex != nullptr) text += "[" + Name(v->columnIndex) + "]";
        if (v->elementIndex != nullptr) text += "{" + Name(v->elementIndex) + "}";
        return text;
    }
    static std::string Source(const CodegenValue* v) {
        if (v == nullptr) return "-";
        std::string text = Name(v);
        if (v->registerId != 0 && v->componentCount > 1) {
            text += ".";
            for (uint32_t c = 0; c < v->componentCount && c < 4; ++c)
                text += "xyzw"[v->selectors[c] & 3];
        }
        return text;
    }
    static std::string Result(const CodegenValue* v) {
        if (v == nullptr) return "-";
        std::string text = Name(v);
        if (!(v->enables[0] && !v->enables[1])) {
            text += ".";
            for (int c = 0; c < 4; ++c)
                if (v->enables[c]) text += "xyzw"[c];
        }
        return text;
    }
    int32_t Line(const std::string& text) {
        log += text + "\n";
        return 0;
    }

    StageProgramResources* GetStageResources() override { return nullptr; }
    int32_t GetRegisterDescriptor(const CodegenValue*, RegisterDescriptor*) override { return 0; }
    int32_t EmitUnaryOperation(int32_t code, CodegenValue* r, CodegenValue* a) override {
        return Line("unary " + std::to_string(code) + " " + Result(r) + " <- " + Source(a));
    }
    int32_t EmitBinaryOperation(int32_t code, CodegenValue* r, CodegenValue* a,
                                CodegenValue* b) override {
        return Line("binary " + std::to_string(code) + " " + Result(r) + " <- " + Source(a) + ", " +
                    Source(b));
    }
    int32_t EmitTernaryOperation(int32_t code, CodegenValue* r, CodegenValue* a, CodegenValue* b,
                                 CodegenValue* c) override {
        return Line("ternary " + std::to_string(code) + " " + Result(r) + " <- " + Source(a) +
                    ", " + Source(b) + ", " + Source(c));
    }
    int32_t EmitControlFlow(int32_t code) override {
        return Line("control " + std::to_string(code));
    }
    int32_t EmitFragmentShaderOrdering(int32_t code, CodegenValue*) override {
        return Line("ordering " + std::to_string(code));
    }
    int32_t EmitBuiltinCall(int32_t code, CodegenValue* r, CodegenValueList* args) override {
        std::string text = "builtin " + std::to_string(code) + " " + Result(r) + " <-";
        for (const CodegenValue& a : *args) text += " " + Source(&a);
        return Line(text);
    }
    int32_t EmitSampling(int32_t code, const void* call, CodegenValue* r,
                         CodegenValueList* args) override {
        std::string text = "sampling " + std::to_string(code) + " " + Result(r) + " <-";
        for (const CodegenValue& a : *args) text += " " + Source(&a);
        const auto* info = static_cast<const SamplingCallInfo*>(call);
        if (info != nullptr && info->offsetsOperand != nullptr) text += " offsets";
        return Line(text);
    }
    int32_t EmitImageOperation(int32_t, CodegenValue*, CodegenValueList*) override { return 3; }
    int32_t EmitAtomicCounterOperation(int32_t, CodegenValue*, CodegenValue*) override { return 3; }
    int32_t EmitAtomicMemoryOperation(int32_t, CodegenValue*, CodegenValueList*) override {
        return 3;
    }
    int32_t EmitBarrier(int32_t code) override { return Line("barrier " + std::to_string(code)); }
    int32_t BeginShader(const CompileContext*) override { return 0; }
    int32_t FillKernelRecord(KernelRecord*, const CompileContext*, uint8_t, uint64_t) override {
        return 0;
    }
    ShaderContainerHandle* FinishShader(int32_t) override { return nullptr; }
    int32_t NormalizeBooleanArgument(int32_t, CodegenValue*, const CodegenValue&) override {
        return 0;
    }
    bool IsBooleanInputArgument(const CodegenValue&) override { return false; }
    int32_t SetGeometryLayout(const ShaderIR*) override { return 0; }
    int32_t SetFragmentLayout(uint8_t, uint8_t) override { return 0; }
    int32_t SetTessControlLayout(const CompileContext*, const ShaderIR*) override { return 0; }
    int32_t SetTessEvalLayout(const CompileContext*, const ShaderIR*) override { return 0; }
    int32_t SetComputeLayout(const CompileContext*, const ShaderIR*) override { return 0; }
    int32_t SetContainerOption(uint8_t, const ShaderIR*) override { return 0; }
};

std::string CallLogOf(const std::string& source, int32_t stageIndex,
                      UniformManager* uniforms = nullptr) {
    CompiledStage stage = CompileStage(source, stageIndex);
    Stage registers(stageIndex);
    if (uniforms != nullptr) {
        registers.setup.uniformStorage = uniforms;
        registers.Make(stageIndex);
    }
    RecordingGenerator recorder(stageIndex);
    EXPECT_EQ(RunPasses(&stage, &registers, &recorder), 0) << registers.verboseLog.text;
    // The zero initialisation of the locals comes first; keep what follows.
    const std::string& log = recorder.log;
    size_t start = 0;
    while (log.compare(start, 10, "unary 25 r") == 0 &&
           log.find(" <- #0", start) < log.find('\n', start))
        start = log.find('\n', start) + 1;
    return log.substr(start);
}

std::string CallLog(const std::string& body) {
    return CallLogOf(
        "#version 130\nuniform float u;\nout vec4 color;\nvoid main() {\n" + body + "}\n", 4);
}

// Memory running out while the pass is made or while it emits fails the
// stage with the resource message; nothing escapes and nothing leaks.
TEST(CodeEmission, RunningOutOfMemoryFailsTheStage) {
    struct Exhausted : RecordingGenerator {
        int32_t calls = 0;
        int32_t failAt = 0;
        int32_t BeginShader(const CompileContext*) override {
            if (failAt == 0) throw std::bad_alloc();
            return 0;
        }
        int32_t EmitUnaryOperation(int32_t code, CodegenValue* r, CodegenValue* a) override {
            if (++calls == failAt) throw std::bad_alloc();
            return RecordingGenerator::EmitUnaryOperation(code, r, a);
        }
    };
    for (int32_t failAt : {0, 1, 3}) {
        CompiledStage stage = CompileStage(
            "#version 130\nuniform vec4 u;\nout vec4 color;\n"
            "void main() { vec4 v = u; v.x = 2.0; color = v; }\n",
            4);
        Stage registers(4);
        registers.programLog.withCategory = registers.programLog.withLocation = true;
        Exhausted generator;
        generator.failAt = failAt;
        EXPECT_EQ(RunPasses(&stage, &registers, &generator), 5) << failAt;
        EXPECT_EQ(registers.programLog.text,
                  "[Traverser] (OpenGL/source/core/glsl/p_traverser_allocate: 0) Out of resource "
                  "error.\n")
            << failAt;
    }
}

TEST(CodeEmissionCallLog, IfElse) {
    EXPECT_EQ(CallLog("float x; if (u > 1.0) x = 2.0; else x = u;\ncolor = vec4(x);\n"),
              "binary 38 temp <- u, #3f800000\n"
              "binary 46 - <- temp, #0\n"
              "unary 25 x <- #40000000\n"
              "control 73\n"
              "unary 25 x <- u\n"
              "control 75\n"
              "unary 25 color.xyzw <- x\n");
}

TEST(CodeEmissionCallLog, LoopWithContinueAndDoWhile) {
    EXPECT_EQ(
        CallLog("float s = 0.0;\nfor (int i = 0; i < 3; i++) { if (i == 1) continue; s += u; }\n"
                "do { s *= 2.0; } while (s < 8.0);\ncolor = vec4(s);\n"),
        "unary 25 s <- #0\n"
        "unary 25 i <- #0\n"
        "control 80\n"
        "binary 50 temp <- i, #3\n"
        "binary 71 - <- temp, #0\n"
        "binary 37 temp <- i, #1\n"
        "binary 46 - <- temp, #0\n"
        "binary 34 i <- i, #1\n"
        "control 72\n"
        "control 75\n"
        "binary 34 s <- s, u\n"
        "binary 34 i <- i, #1\n"
        "control 74\n"
        "control 80\n"
        "binary 52 s <- s, #40000000\n"
        "binary 50 temp <- s, #41000000\n"
        "binary 40 - <- temp, #0\n"
        "control 70\n"
        "control 75\n"
        "control 74\n"
        "unary 25 color.xyzw <- s\n");
}

TEST(CodeEmissionCallLog, ShortCircuitsAndPostIncrements) {
    EXPECT_EQ(CallLog("int i = 0;\nbool b = u > 0.0 && i++ == 0;\nbool c = b || u < 1.0;\n"
                      "color = vec4(float(i), float(c), 0.0, 0.0);\n"),
              "unary 25 i <- #0\n"
              "binary 38 temp <- u, #0\n"
              "binary 45 - <- temp, #0\n"
              "binary 37 temp <- i, #0\n"
              "binary 34 i <- i, #1\n"
              "unary 25 b <- temp\n"
              "control 73\n"
              "unary 25 b <- temp\n"
              "control 75\n"
              "binary 40 - <- b, #0\n"
              "binary 50 temp <- u, #3f800000\n"
              "unary 25 c <- temp\n"
              "control 73\n"
              "unary 25 c <- b\n"
              "control 75\n"
              "unary 14 temp <- i\n"
              "unary 3 temp <- c\n"
              "unary 25 color <- temp\n"
              "unary 25 color.y <- temp\n"
              "unary 25 color.z <- #0\n"
              "unary 25 color.w <- #0\n");
}

TEST(CodeEmissionCallLog, InlinedReturns) {
    EXPECT_EQ(CallLogOf("#version 130\nuniform float u;\nout vec4 color;\n"
                        "float pick(float v) {\n"
                        "  for (int i = 0; i < 2; i++) { if (v > 1.0) return 2.0; }\n"
                        "  return v;\n"
                        "}\n"
                        "void main() { color = vec4(pick(u)); }\n",
                        4),
              // The body sits in a one-trip loop with its return flag
              // cleared; a return stores the value, sets the flag and
              // breaks; the loop around it passes the exit on.
              "unary 25 temp <- #0\n"
              "control 81\n"
              "unary 25 i <- #0\n"
              "control 80\n"
              "binary 50 temp <- i, #2\n"
              "binary 71 - <- temp, #0\n"
              "binary 38 temp <- v, #3f800000\n"
              "binary 46 - <- temp, #0\n"
              "unary 25 temp <- #40000000\n"
              "unary 25 temp <- #1\n"
              "control 70\n"
              "control 75\n"
              "binary 34 i <- i, #1\n"
              "control 74\n"
              "binary 45 - <- temp, #0\n"
              "control 70\n"
              "control 75\n"
              "unary 25 temp <- v\n"
              "unary 25 temp <- #1\n"
              "control 70\n"
              "control 70\n"
              "control 82\n"
              "unary 25 color.xyzw <- temp\n");
}

TEST(CodeEmissionCallLog, ArrayCopiesAndCompares) {
    EXPECT_EQ(CallLog("float a[2] = float[2](u, 2.0);\nfloat b[2] = a;\n"
                      "color = vec4(float(a == b));\n"),
              "unary 25 temp <- u\n"
              "unary 25 a{#0} <- temp\n"
              "unary 25 a{#1} <- #40000000\n"
              "unary 25 b{#0} <- a{#0}\n"
              "unary 25 b{#1} <- a{#1}\n"
              // The result starts true; each element compare is and-ed in.
              "unary 25 temp <- #1\n"
              "binary 37 temp <- a{#0}, b{#0}\n"
              "binary 47 temp <- temp, temp\n"
              "binary 37 temp <- a{#1}, b{#1}\n"
              "binary 47 temp <- temp, temp\n"
              "unary 3 temp <- temp\n"
              "unary 25 color.xyzw <- temp\n");
}

TEST(CodeEmissionCallLog, ConstructorsReadIsolatedArguments) {
    EXPECT_EQ(CallLog("vec2 v = vec2(u, 1.0);\nv = vec2(v.y, v.x);\nmat2 m = mat2(v, v);\n"
                      "color = vec4(m[1], v);\n"),
              "unary 25 temp <- u\n"
              "unary 25 v <- temp\n"
              "unary 25 v.y <- #3f800000\n"
              // The swap reads copies, not the components it overwrites.
              "unary 25 temp <- v[#1]\n"
              "unary 25 temp <- v[#0]\n"
              "unary 25 v <- temp\n"
              "unary 25 v.y <- temp\n"
              "unary 25 temp.xy <- v.xy\n"
              "unary 25 temp.xy <- v.xy\n"
              "unary 25 m[#0].xy <- temp[#0]\n"
              "unary 25 m[#0].xy <- temp[#1]\n"
              "unary 25 m[#1].xy <- temp[#0]\n"
              "unary 25 m[#1].xy <- temp[#1]\n"
              "unary 25 temp.xy <- m[#1].xy\n"
              "unary 25 temp.xy <- v.xy\n"
              "unary 25 color.xy <- temp.xy\n"
              "unary 25 color.zw <- temp.xy\n");
}

TEST(CodeEmissionCallLog, FtransformAndGatherOffsets) {
    EXPECT_EQ(CallLogOf("#version 120\nvoid main() { gl_Position = ftransform(); }\n", 0),
              "binary 52 gl_Position.xyzw <- gl_ModelViewProjectionMatrix.xyzw, gl_Vertex.xyzw\n");
    // Double matrix attributes are copied into their working registers
    // first, one move per array element, each element selected.
    const std::string attributes =
        "#version 410\nin dmat2 a[3];\nout vec4 c;\n"
        "void main() { c = vec4(float(a[1][0].x)); }\n";
    EXPECT_EQ(CallLogOf(attributes, 0),
              "unary 25 a{#0}.xy <- a{#0}.xy\n"
              "unary 25 a{#1}.xy <- a{#1}.xy\n"
              "unary 25 a{#2}.xy <- a{#2}.xy\n"
              "unary 23 temp <- a[#0]{#1}\n"
              "unary 25 c.xyzw <- temp\n");
    {
        // The real generator expands those moves (an element is a matrix,
        // copied column by column) and the shader reads its element.
        Emitted e(attributes, 0);
        ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
        // A dmat2 input takes a register a column: a[1][0] = (2.5, -1.0) is
        // register 2, low words first.
        e.generated.interpreter.inputs[e.Operand("a").registerNumber + 2] = {0u, 0x40040000u, 0u,
                                                                             0xBFF00000u};
        ASSERT_TRUE(e.generated.Run());
        EXPECT_EQ(e.Output("c"), F(2.5f, 2.5f, 2.5f, 2.5f)) << e.generated.Listing();
    }
    // The constant offsets go in the call's descriptor, not as an operand.
    EXPECT_EQ(CallLogOf("#version 400\nuniform sampler2D s;\nuniform vec2 p;\nout vec4 color;\n"
                        "void main() { color = textureGatherOffsets(s, p, ivec2[4](ivec2(0), "
                        "ivec2(1, 0), ivec2(0, 1), ivec2(1))); }\n",
                        4),
              "sampling 204 color.xyzw <- s p.xy offsets\n");
}

TEST(CodeEmissionCallLog, SubroutineCallsAndBodies) {
    // After main, one body per call site: the implementation's wrapper
    // calls the function in place and returns.
    auto body = [](int number) {
        return "builtin 256 temp.xyzw <- #" + std::to_string(number) +
               "\n"
               "unary 25 c.xyzw <- c.xyzw\n"
               "unary 25 temp <- #0\n"
               "control 81\n"
               "unary 25 k <- #40000000\n"
               "unary 25 temp.xyzw <- c.xyzw\n"
               "unary 25 temp <- #1\n"
               "control 70\n"
               "control 70\n"
               "control 82\n"
               "unary 25 temp.xyzw <- temp.xyzw\n"
               "control 84\n";
    };
    UniformManager program;
    EXPECT_EQ(CallLogOf("#version 400\nsubroutine vec4 colorType(vec4 c, out float k);\n"
                        "subroutine(colorType) vec4 red(vec4 c, out float k) { k = 2.0; "
                        "return c; }\n"
                        "subroutine uniform colorType pick;\nuniform vec4 u;\nout vec4 color;\n"
                        "void main() { float k; color = pick(u, k) + pick(u.wzyx, k) * k; }\n",
                        4, &program),
              // Arguments go into the shared parameters, the call names
              // uniform 0, element 0 and its call number; the out argument
              // and the shared return value are read back at once.
              "unary 25 c.xyzw <- u.xyzw\n"
              "builtin 255 temp.xyzw <- #0 #0 #0\n"
              "unary 25 k <- k\n"
              "unary 25 temp.xyzw <- temp.xyzw\n"
              "unary 25 c.xyzw <- u.wzyx\n"
              "builtin 255 temp.xyzw <- #0 #0 #1\n"
              "unary 25 k <- k\n"
              "unary 25 temp.xyzw <- temp.xyzw\n"
              "binary 52 temp.xyzw <- temp.xyzw, k\n"
              "binary 34 color.xyzw <- temp.xyzw, temp.xyzw\n" +
                  body(0) + body(1));
}

// The bodies of several implementations follow main in the order of their
// definitions (not in that of their nodes' addresses).
TEST(CodeEmissionCallLog, SubroutineBodiesFollowTheDefinitionOrder) {
    const std::string implementations[] = {
        "subroutine(colorType) vec4 red(vec4 c) { return c; }\n",
        "subroutine(colorType) vec4 blue(vec4 c) { return c.wzyx; }\n",
        "subroutine(colorType) vec4 green(vec4 c) { return c.yyyy; }\n",
    };
    auto source = [&](const std::array<int, 3>& order) {
        std::string s = "#version 400\nsubroutine vec4 colorType(vec4 c);\n";
        for (int i : order) s += implementations[i];
        return s +
               "subroutine uniform colorType pick;\nuniform vec4 u;\nout vec4 color;\n"
               "void main() { color = pick(u); }\n";
    };
    // The one line of each body telling the implementations apart.
    const char* const returned[] = {"unary 25 temp.xyzw <- c.xyzw\n",
                                    "unary 25 temp.xyzw <- c.wzyx\n",
                                    "unary 25 temp.xyzw <- c.yyyy\n"};
    const std::array<int, 3> orders[] = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}};
    for (const std::array<int, 3>& order : orders) {
        SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) +
                     std::to_string(order[2]));
        UniformManager program;
        const std::string log = CallLogOf(source(order), 4, &program);
        size_t at = 0;
        for (int i : order) {
            const size_t found = log.find(returned[i], at);
            ASSERT_NE(found, std::string::npos) << log;
            at = found + 1;
        }
    }
}

}  // namespace

TEST(CodeEmissionCallLog, ArgumentsBoundUnlessTheCalleeReachesThem) {
    // A parameter the callee only reads stands for its argument; one whose
    // argument the callee itself changes is copied in.
    struct Case {
        std::string source;
        bool copied;
        float expected;
    } cases[] = {
        {"float f(float a) { return a * 2.0; }\nvoid main() { color = vec4(f(u)); }\n", false, 6},
        {"void h(float a) { color = vec4(a); }\nvoid main() { float g = u; h(g); }\n", false, 3},
        {"float g;\nvoid h(float a) { g = 2.0; color = vec4(a); }\n"
         "void main() { g = u; h(g); }\n",
         true, 3},
        {"float g;\nvoid k() { g = 5.0; }\nvoid h(float a) { k(); color = vec4(a); }\n"
         "void main() { g = u; h(g); }\n",
         true, 3},
    };
    for (const Case& c : cases) {
        const std::string source =
            std::string("#version 130\nuniform float u;\nout vec4 color;\n") + c.source;
        const std::string log = CallLogOf(source, 4);
        EXPECT_EQ(log.find("unary 25 a <- ") != std::string::npos, c.copied) << c.source << log;
        Emitted e(source);
        ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
        e.SetUniform("u", F(3, 3, 3, 3));
        ASSERT_TRUE(e.generated.Run());
        EXPECT_EQ(e.Output("color")[0], Bits(c.expected)) << c.source << e.generated.Listing();
    }
}

TEST(CodeEmission, ConstantFoldsWaitForTheOutermostOfManyNestedLoops) {
    // The literal of v reaches only the first pass of the innermost loop:
    // the fold of its use waits until the outermost loop ends, however deep.
    for (int depth : {1, 255, 256, 300}) {
        std::string body = "float v = 1.0; float y = 0.0;\n";
        for (int k = 1; k < depth; ++k)
            body += "for (int i" + std::to_string(k) + " = 0; i" + std::to_string(k) + " < 1; i" +
                    std::to_string(k) + "++) {\n";
        body += "for (int j = 0; j < 2; j++) { y += v; v = 2.0; }\n";
        for (int k = 1; k < depth; ++k) body += "}\n";
        Emitted e("#version 130\nuniform vec4 u;\nout vec4 color;\nvoid main() {\n" + body +
                  "color = vec4(y, u.yzw);\n}\n");
        ASSERT_EQ(e.result, 0) << depth << e.generated.stage.verboseLog.text;
        e.SetUniform("u", F(0, 0, 0, 0));
        ASSERT_TRUE(e.generated.Run());
        EXPECT_EQ(e.Output("color"), F(3, 0, 0, 0)) << depth;
    }
}

TEST(CodeEmission, ConstantCandidatesHoldOnlyOnTheirOwnPath) {
    // A literal assigned to a local is folded into later reads only where
    // no other path reaches them: not past a case label, not into the other
    // arm of ?:, not into a shadowing declaration, not into another
    // function's variable.
    struct Run {
        float ux;
        uint32_t i;
        Vec4 expected;
    };
    struct Case {
        const char* body;
        std::vector<Run> runs;
    } cases[] = {
        {"float x = 1.0; float y = 0.0;\n"
         "switch (i) { case 0: x = 2.0; case 1: y = x; break; default: y = x + 5.0; }\n"
         "color = vec4(y);\n",
         {{0, 0, F(2, 2, 2, 2)}, {0, 1, F(1, 1, 1, 1)}, {0, 2, F(6, 6, 6, 6)}}},
        {"float x = 1.0; float y = u.x > 0.0 ? (x = 2.0) : x;\ncolor = vec4(y, x, 0.0, 0.0);\n",
         {{1, 0, F(2, 2, 0, 0)}, {-1, 0, F(1, 1, 0, 0)}}},
        {"float x = 1.0; float a;\n{ float x = 2.0; a = x; }\ncolor = vec4(u.x + x, a, 0.0, "
         "0.0);\n",
         {{10, 0, F(11, 2, 0, 0)}}},
        {"color = vec4(f(), g(u.y), 0.0, 0.0);\n", {{10, 0, F(3, 14, 0, 0)}}},
    };
    for (const Case& c : cases) {
        Emitted e(std::string("#version 130\nuniform vec4 u;\nuniform int i;\nout vec4 color;\n"
                              "float f() { float x = 3.0; return x; }\n"
                              "float g(float x) { return u.x + x; }\n"
                              "void main() {\n") +
                  c.body + "}\n");
        ASSERT_EQ(e.result, 0) << c.body << e.generated.stage.verboseLog.text;
        for (const Run& r : c.runs) {
            e.SetUniform("u", F(r.ux, 4, 0, 0));
            if (std::string(c.body).find("(i)") != std::string::npos)
                e.SetUniform("i", {r.i, 0, 0, 0});
            ASSERT_TRUE(e.generated.Run());
            EXPECT_EQ(e.Output("color"), r.expected)
                << c.body << " u.x " << r.ux << " i " << r.i << "\n"
                << e.generated.Listing();
        }
    }
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

uint64_t DoubleBits(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return bits;
}

// Doubles in registers, two per register, low word first.
std::vector<Vec4> DoubleRegisters(const std::vector<double>& v) {
    std::vector<Vec4> registers((v.size() + 1) / 2);
    for (size_t r = 0; r < registers.size(); ++r) {
        for (size_t k = 0; k < 2 && 2 * r + k < v.size(); ++k) {
            const uint64_t bits = DoubleBits(v[2 * r + k]);
            registers[r][2 * k] = static_cast<uint32_t>(bits);
            registers[r][2 * k + 1] = static_cast<uint32_t>(bits >> 32);
        }
    }
    return registers;
}

// Stores doubles in the input registers of `name` from register `offset`
// on, two per register: doubles 2 and 3 in the register after. A double
// packed at component 2 of its register starts there; the other channels
// keep their values.
void StoreDoubleInputs(Emitted& e, const char* name, uint32_t offset,
                       std::initializer_list<double> values) {
    const ILOperandDesc d = e.Operand(name);
    const uint32_t first = d.registerNumber + offset;
    uint32_t channel = d.componentOffset & 3;
    for (const double v : values) {
        const uint64_t bits = DoubleBits(v);
        Vec4& r = e.generated.interpreter.inputs[first + channel / 4];
        r[channel % 4] = static_cast<uint32_t>(bits);
        r[channel % 4 + 1] = static_cast<uint32_t>(bits >> 32);
        channel += 2;
    }
}

// Stores the doubles of `name`, two per register, low word first.
void StoreDoubles(Emitted& e, const char* name, std::initializer_list<double> values) {
    const ILOperandDesc d = e.Operand(name);
    const std::vector<Vec4> registers = DoubleRegisters(values);
    for (size_t r = 0; r < registers.size(); ++r)
        e.Store(d, static_cast<uint32_t>(r), registers[r]);
}

// One named output's double, in its words `at` (low) and `at + 1`.
double OutputDouble(Emitted& e, const char* output, uint32_t at) {
    const Vec4 o = e.Output(output);
    const uint64_t bits = uint64_t{o[at]} | (uint64_t{o[at + 1]} << 32);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// An expected double of a run: what it is, the value, where it is.
struct DoubleCheck {
    const char* what;
    double want;
    const char* output;
    uint32_t at;
};

void ExpectDoubles(Emitted& e, std::initializer_list<DoubleCheck> checks,
                   const std::function<bool(double, double)>& matches) {
    for (const DoubleCheck& c : checks) {
        const double got = OutputDouble(e, c.output, c.at);
        EXPECT_TRUE(matches(got, c.want)) << c.what << ": " << got << " for " << c.want;
    }
}

// The maximum and minimum of zeros of either sign may be either zero (the
// host's fmax and fmin leave it open too, and differ between inlined,
// folded and library forms); every other value is matched bit for bit.
bool SameUpToSignOfZero(double got, double want) {
    if (std::isnan(want)) return std::isnan(got);
    return want == 0 ? got == 0 : DoubleBits(got) == DoubleBits(want);
}

// Doubles of one register (scalars and dvec2): sums, differences,
// products, negation, abs, minimum and maximum, comparisons and the float
// conversions on an edge corpus, bit for bit against host arithmetic.
TEST(CodeEmission, DoublesOfOneRegisterMatchHostArithmetic) {
    Emitted e(
        "#version 400\nuniform double a, b;\nuniform dvec2 v, w;\n"
        "out uvec4 sum; out uvec4 product; out uvec4 other; out uvec4 extremes;\n"
        "out uvec4 magnitudes;\n"
        "out vec4 tests; out vec4 narrowed; out uvec4 widened;\n"
        "void main() {\n"
        "  dvec2 s = v + w; dvec2 p = v * w;\n"
        "  sum = uvec4(unpackDouble2x32(s.x), unpackDouble2x32(s.y));\n"
        "  product = uvec4(unpackDouble2x32(p.y), unpackDouble2x32(a * b));\n"
        "  other = uvec4(unpackDouble2x32(a - b), unpackDouble2x32(-a));\n"
        "  extremes = uvec4(unpackDouble2x32(max(a, b)), unpackDouble2x32(min(a, b)));\n"
        "  magnitudes = uvec4(unpackDouble2x32(abs(a)), unpackDouble2x32(abs(v).y));\n"
        "  tests = vec4(a < b ? 1.0 : 0.0, a >= b ? 1.0 : 0.0, a != b ? 1.0 : 0.0,\n"
        "               v == w ? 1.0 : 0.0);\n"
        "  vec4 n = vec4(float(a), float(v.y), vec2(w));\n"
        "  narrowed = n;\n"
        "  widened = uvec4(unpackDouble2x32(double(n.x)), unpackDouble2x32(b));\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    const double tiny = std::numeric_limits<double>::denorm_min();
    const std::pair<double, double> corpus[] = {
        {1.5, -2.25},     {0.0, -0.0},    {kInf, -kInf},    {kInf, 1.0},  {kNaN, 1.0},
        {tiny, 3 * tiny}, {1e308, 1e308}, {1e-300, 1e-300}, {-7.0, -7.0}, {0x1p-1022, -0x1p-1023},
    };
    auto words = [](double x, double y) {
        const uint64_t p = DoubleBits(x), q = DoubleBits(y);
        return Vec4{static_cast<uint32_t>(p), static_cast<uint32_t>(p >> 32),
                    static_cast<uint32_t>(q), static_cast<uint32_t>(q >> 32)};
    };
    auto bit = [](bool t) { return t ? 0x3F800000u : 0u; };
    for (const auto& [x, y] : corpus) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        StoreDoubles(e, "a", {x});
        StoreDoubles(e, "b", {y});
        StoreDoubles(e, "v", {x, y});
        StoreDoubles(e, "w", {y, x});
        ASSERT_TRUE(e.generated.Run());
        const std::string listing = e.generated.Listing();
        EXPECT_EQ(e.Output("sum"), words(x + y, y + x)) << listing;
        EXPECT_EQ(e.Output("product"), words(y * x, x * y)) << listing;
        EXPECT_EQ(e.Output("other"), words(x - y, -x)) << listing;
        ExpectDoubles(
            e, {{"max", std::fmax(x, y), "extremes", 0}, {"min", std::fmin(x, y), "extremes", 2}},
            SameUpToSignOfZero);
        EXPECT_EQ(e.Output("magnitudes"), words(std::fabs(x), std::fabs(y))) << listing;
        EXPECT_EQ(e.Output("tests"),
                  (Vec4{bit(x < y), bit(x >= y), bit(x != y), bit(x == y && y == x)}))
            << listing;
        auto fl = [](double d) { return Bits(static_cast<float>(d)); };
        EXPECT_EQ(e.Output("narrowed"), (Vec4{fl(x), fl(y), fl(y), fl(x)})) << listing;
        EXPECT_EQ(e.Output("widened"), words(static_cast<double>(static_cast<float>(x)), y))
            << listing;
    }
}

// dvec3 and dvec4 values span two registers: sums, differences, products,
// negation, moves, component-wise comparisons, the conversions to floats
// and the conversions from floats, integers (exact, the most negative one
// and the largest unsigned one included) and booleans go register by
// register (a pair where
// both doubles of a source lie in one register), each value read back
// from either register.
TEST(CodeEmission, DoublesOverTwoRegistersGoRegisterByRegister) {
    struct Case {
        const char* body;
        double first, second;  // o's two doubles
    };
    const Case cases[] = {
        {"dvec3 r = x * y; o = uvec4(unpackDouble2x32(r.z), unpackDouble2x32(r.x));", 18, 4},
        {"dvec3 r = x + y.zyx; o = uvec4(unpackDouble2x32(r.z), unpackDouble2x32(r.y));", 7, 7},
        {"dvec4 r = dvec4(x, 1.0lf) - dvec4(y.xz, y.yy);\n"
         "o = uvec4(unpackDouble2x32(r.w), unpackDouble2x32(r.z));",
         -4, -2},
        {"dvec3 r = -x; r.z = x.x * y.y; o = uvec4(unpackDouble2x32(r.z), unpackDouble2x32(r.y));",
         5, -2},
        {"dvec3 r = x; o = uvec4(unpackDouble2x32(r.z), unpackDouble2x32(r.x));", 3, 1},
        // Literals unpack to their words and pack from them.
        {"o = uvec4(unpackDouble2x32(2.5lf), unpackDouble2x32(packDouble2x32(uvec2(0u, "
         "0x40100000u))));",
         2.5, 4.0},
        // A source in the result's registers is read before any step writes.
        {"dvec3 r = x; r = -r.zxy; o = uvec4(unpackDouble2x32(r.y), unpackDouble2x32(r.z));", -1,
         -2},
        {"dvec3 r = x; r = r.yzx * r; o = uvec4(unpackDouble2x32(r.z), unpackDouble2x32(r.x));", 3,
         2},
        {"dvec3 r = dvec3(f); o = uvec4(unpackDouble2x32(r.z), unpackDouble2x32(r.x));", 0.5, 0.5},
        {"dvec3 r = x * 2.0lf; o = uvec4(unpackDouble2x32(r.z), unpackDouble2x32(r.y));", 6, 4},
        {"double r = x.z + y.x; o = uvec4(unpackDouble2x32(r), unpackDouble2x32(x.y));", 7, 2},
        {"bvec3 t = greaterThan(x, dvec3(0.0, 5.0, 2.0));\n"
         "o = uvec4(unpackDouble2x32(double(t.y)), unpackDouble2x32(double(t.z)));",
         0, 1},
        {"bvec3 t = lessThan(x.zyx, y); o = uvec4(unpackDouble2x32(double(t.x && t.z)),\n"
         "unpackDouble2x32(double(x.z < 2.5lf)));",
         1, 0},
        {"vec3 t = vec3(x * y); o = uvec4(unpackDouble2x32(double(t.z)),\n"
         "unpackDouble2x32(double(t.y)));",
         18, 10},
        {"dvec3 r = dvec3(i); o = uvec4(unpackDouble2x32(r.z), unpackDouble2x32(r.y));",
         -2147483648.0, 305419896.0},
        {"dvec3 r = dvec3(u); o = uvec4(unpackDouble2x32(r.z), unpackDouble2x32(r.x));",
         4294967295.0, 0.0},
        {"dvec2 r = dvec2(bvec2(i.x != 0, i.y == 0)); double t = double(u.y);\n"
         "o = uvec4(unpackDouble2x32(r.x + r.y), unpackDouble2x32(t));",
         1.0, 65535.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Emitted e(std::string("#version 400\nuniform dvec3 x, y;\nuniform float f;\n"
                              "uniform ivec3 i;\nuniform uvec3 u;\nout uvec4 o;\nvoid main() { ") +
                  c.body + " }\n");
        ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
        if (!FindSymbols(e.stage.root, "x").empty()) StoreDoubles(e, "x", {1, 2, 3});
        if (!FindSymbols(e.stage.root, "y").empty()) StoreDoubles(e, "y", {4, 5, 6});
        if (!FindSymbols(e.stage.root, "f").empty()) e.SetUniform("f", F(0.5f, 0, 0, 0));
        if (!FindSymbols(e.stage.root, "i").empty())
            e.SetUniform("i", {7, 0x12345678u, 0x80000000u, 0});
        if (!FindSymbols(e.stage.root, "u").empty())
            e.SetUniform("u", {0, 0xFFFFu, 0xFFFFFFFFu, 0});
        ASSERT_TRUE(e.generated.Run());
        const uint64_t p = DoubleBits(c.first), q = DoubleBits(c.second);
        EXPECT_EQ(e.Output("o"), (Vec4{static_cast<uint32_t>(p), static_cast<uint32_t>(p >> 32),
                                       static_cast<uint32_t>(q), static_cast<uint32_t>(q >> 32)}))
            << e.generated.Listing();
    }
}

// Columns of double matrices and elements of double vector arrays read
// from the registers that hold them: a column of a default-block double
// uniform takes two registers, so doubles 2 and 3 of a column or element
// lie in the register after its first.
TEST(CodeEmission, DoubleMatrixColumnsAndArrayElementsReadTheirRegisters) {
    struct Case {
        const char* body;
        double first, second;  // o's two doubles
    };
    const Case cases[] = {
        {"dvec2 c = m2[1]; o = uvec4(unpackDouble2x32(c.y), unpackDouble2x32(c.x));", 4, 3},
        {"o = uvec4(unpackDouble2x32(m2[1].x), unpackDouble2x32(m2[0][1]));", 3, 2},
        {"dvec3 c = m3[2]; o = uvec4(unpackDouble2x32(c.z), unpackDouble2x32(c.x));", 29, 27},
        {"o = uvec4(unpackDouble2x32(m3[1].z), unpackDouble2x32(m3[2][1]));", 26, 28},
        {"double s = m3[1].y + m3[2].z; o = uvec4(unpackDouble2x32(s), unpackDouble2x32(m3[0].x));",
         25 + 29, 21},
        {"o = uvec4(unpackDouble2x32(a3[1].z), unpackDouble2x32(a3[1].x));", 16, 14},
        {"dvec3 e = a3[1]; o = uvec4(unpackDouble2x32(e.z), unpackDouble2x32(e.y));", 16, 15},
        {"o = uvec4(unpackDouble2x32(a4[1].w), unpackDouble2x32(a4[0].z));", 48, 43},
        {"dvec4 e = a4[1] + a4[0]; o = uvec4(unpackDouble2x32(e.w), unpackDouble2x32(e.z));",
         48 + 44, 47 + 43},
        // Locals: an element's doubles 2 and 3 are not the next element's.
        {"dvec3 l[2]; l[0] = a3[0]; l[1] = a3[1];\n"
         "o = uvec4(unpackDouble2x32(l[0].z), unpackDouble2x32(l[1].x));",
         13, 14},
        {"dvec4 l[2]; l[1] = a4[0]; l[0] = a4[1]; l[1].w = l[0].z;\n"
         "o = uvec4(unpackDouble2x32(l[1].w), unpackDouble2x32(l[0].w));",
         47, 48},
        {"double l[3]; l[0] = m3[0].x; l[1] = m3[1].z; l[2] = l[0] + l[1];\n"
         "o = uvec4(unpackDouble2x32(l[2]), unpackDouble2x32(l[1]));",
         21 + 26, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Only the uniforms the body reads, so that each case stands alone.
        const std::string body = c.body;
        std::string source = "#version 400\n";
        for (const char* u : {"dmat2 m2", "dmat3 m3", "dvec3 a3[2]", "dvec4 a4[2]"}) {
            const std::string decl = u;
            const std::string name = decl.substr(6, 2);
            if (body.find(name) != std::string::npos) source += "uniform " + decl + ";\n";
        }
        Emitted e(source + "out uvec4 o;\nvoid main() { " + body + " }\n");
        EXPECT_EQ(e.result, 0) << e.generated.stage.programLog.text;
        if (e.result != 0) continue;
        // Two registers a column (an element): doubles 0 and 1, then 2 and 3.
        if (!FindSymbols(e.stage.root, "m2").empty()) StoreDoubles(e, "m2", {1, 2, 0, 0, 3, 4});
        if (!FindSymbols(e.stage.root, "m3").empty())
            StoreDoubles(e, "m3", {21, 22, 23, 0, 24, 25, 26, 0, 27, 28, 29});
        if (!FindSymbols(e.stage.root, "a3").empty())
            StoreDoubles(e, "a3", {11, 12, 13, 0, 14, 15, 16});
        if (!FindSymbols(e.stage.root, "a4").empty())
            StoreDoubles(e, "a4", {41, 42, 43, 44, 45, 46, 47, 48});
        ASSERT_TRUE(e.generated.Run());
        const uint64_t p = DoubleBits(c.first), q = DoubleBits(c.second);
        EXPECT_EQ(e.Output("o"), (Vec4{static_cast<uint32_t>(p), static_cast<uint32_t>(p >> 32),
                                       static_cast<uint32_t>(q), static_cast<uint32_t>(q >> 32)}))
            << e.generated.Listing();
    }
}

// The rounding built-ins of doubles bit for bit against the host on an
// edge corpus (signed zeros, denormals, tiny and huge values, halves,
// 2^52 and above, infinities, NaN), for a scalar and for each register of a
// dvec3. fract is x - floor(x) and modf's fraction x - trunc(x), as the
// expansions define them; round takes halves away from zero.
TEST(CodeEmission, DoubleRoundingMatchesHostRounding) {
    Emitted e(
        "#version 400\nuniform double a;\nuniform dvec3 x;\n"
        "out uvec4 o0; out uvec4 o1; out uvec4 o2; out uvec4 o3;\n"
        "out uvec4 o4; out uvec4 o5; out uvec4 o6;\n"
        "void main() {\n"
        "  double whole;\n"
        "  double part = modf(a, whole);\n"
        "  o0 = uvec4(unpackDouble2x32(trunc(a)), unpackDouble2x32(floor(a)));\n"
        "  o1 = uvec4(unpackDouble2x32(ceil(a)), unpackDouble2x32(round(a)));\n"
        "  o2 = uvec4(unpackDouble2x32(roundEven(a)), unpackDouble2x32(fract(a)));\n"
        "  o3 = uvec4(unpackDouble2x32(part), unpackDouble2x32(whole));\n"
        "  dvec3 f = floor(x); dvec3 r = roundEven(x); dvec3 c = ceil(x.zyx);\n"
        "  dvec3 n = round(x); dvec3 t = trunc(x); dvec3 p = fract(x);\n"
        "  o4 = uvec4(unpackDouble2x32(f.z), unpackDouble2x32(r.y));\n"
        "  o5 = uvec4(unpackDouble2x32(c.x), unpackDouble2x32(n.y));\n"
        "  o6 = uvec4(unpackDouble2x32(t.z), unpackDouble2x32(p.y));\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    const double corpus[] = {0.0,
                             -0.0,
                             0x1p-1074,
                             -0x1p-1074,
                             -0x1.8p-1030,
                             1e-300,
                             -1e-300,
                             0x1p-54,
                             -0x1p-54,
                             0.3,
                             -0.7,
                             0.5,
                             -0.5,
                             0.49999999999999994,
                             -0.49999999999999994,
                             1.0,
                             1.5,
                             2.5,
                             -2.5,
                             3.5,
                             2.75,
                             -2.0,
                             123456789.5,
                             -1048576.75,
                             0x1p51 + 0.5,
                             -(0x1p51 + 1.5),
                             0x1p52 - 0.5,
                             0x1p52,
                             0x1p52 + 1,
                             -0x1p53,
                             1e300,
                             -1e300,
                             kInf,
                             -kInf,
                             kNaN};
    auto same = [](double got, double want) {
        return std::isnan(want) ? std::isnan(got) : DoubleBits(got) == DoubleBits(want);
    };
    for (const double v : corpus) {
        SCOPED_TRACE(v);
        StoreDoubles(e, "a", {v});
        StoreDoubles(e, "x", {v, -v, v});
        ASSERT_TRUE(e.generated.Run());
        ExpectDoubles(e,
                      {
                          {"trunc", std::trunc(v), "o0", 0},
                          {"floor", std::floor(v), "o0", 2},
                          {"ceil", std::ceil(v), "o1", 0},
                          {"round", std::round(v), "o1", 2},
                          {"roundEven", std::nearbyint(v), "o2", 0},
                          {"fract", v - std::floor(v), "o2", 2},
                          {"modf fraction", v - std::trunc(v), "o3", 0},
                          {"modf whole part", std::trunc(v), "o3", 2},
                          {"floor, second register", std::floor(v), "o4", 0},
                          {"roundEven, second double", std::nearbyint(-v), "o4", 2},
                          {"ceil, swizzled", std::ceil(v), "o5", 0},
                          {"round, second double", std::round(-v), "o5", 2},
                          {"trunc, second register", std::trunc(v), "o6", 0},
                          {"fract, second double", -v - std::floor(-v), "o6", 2},
                      },
                      same);
    }
}

// inversesqrt and sqrt of doubles against the host, within two units in
// the last place, on an edge corpus: inversesqrt of +-0 is +inf and of
// +inf 0, so sqrt of zeros and +inf is exact; negative arguments and NaN
// give NaN; denormals and the extremes of the range are refined as well.
TEST(CodeEmission, DoubleSquareRootsMatchHostSquareRoots) {
    Emitted e(
        "#version 400\nuniform double a;\nuniform dvec3 x;\n"
        "out uvec4 o0; out uvec4 o1; out uvec4 o2;\n"
        "void main() {\n"
        "  dvec3 r = inversesqrt(x); dvec3 q = sqrt(x.zyx);\n"
        "  o0 = uvec4(unpackDouble2x32(inversesqrt(a)), unpackDouble2x32(sqrt(a)));\n"
        "  o1 = uvec4(unpackDouble2x32(r.z), unpackDouble2x32(r.y));\n"
        "  o2 = uvec4(unpackDouble2x32(q.x), unpackDouble2x32(q.y));\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    const double corpus[] = {0.0,  -0.0, 0x1p-1074, 0x1.8p-1030, 1e-300,   0.25,     0.5,
                             2.0,  3.0,  4.0,       123456.789,  1e300,    0x1p1023, kMax,
                             kInf, -1.0, -kInf,     kNaN,        0x1p-1022};
    auto close = [](double got, double want) {
        if (std::isnan(want)) return std::isnan(got);
        if (std::isinf(want) || want == 0) return DoubleBits(got) == DoubleBits(want);
        return std::fabs(got - want) <= std::fabs(want) * 0x1p-51;
    };
    auto reciprocalRoot = [](double v) {
        if (v == 0) return kInf;
        return static_cast<double>(1.0L / std::sqrt(static_cast<long double>(v)));
    };
    for (const double v : corpus) {
        SCOPED_TRACE(v);
        StoreDoubles(e, "a", {v});
        StoreDoubles(e, "x", {v, 4 * v, v});
        ASSERT_TRUE(e.generated.Run());
        ExpectDoubles(e,
                      {
                          {"inversesqrt", reciprocalRoot(v), "o0", 0},
                          {"sqrt", std::sqrt(v), "o0", 2},
                          {"inversesqrt, second register", reciprocalRoot(v), "o1", 0},
                          {"inversesqrt, second double", reciprocalRoot(4 * v), "o1", 2},
                          {"sqrt, swizzled", std::sqrt(v), "o2", 0},
                          {"sqrt, second double", std::sqrt(4 * v), "o2", 2},
                      },
                      close);
    }
}

// dot, length, distance and normalize of doubles against the host: the
// dot product sums in component order (exact against the same sums), the
// square roots within two units in the last place; the length of a zero
// vector and the distance of a point to itself are 0.
TEST(CodeEmission, DoubleGeometricBuiltinsMatchHost) {
    Emitted e(
        "#version 400\nuniform dvec3 p, q;\nuniform dvec2 u;\n"
        "out uvec4 o0; out uvec4 o1; out uvec4 o2; out uvec4 o3; out uvec4 o4;\n"
        "void main() {\n"
        "  dvec3 n = normalize(q);\n"
        "  o0 = uvec4(unpackDouble2x32(dot(p, q)), unpackDouble2x32(length(p)));\n"
        "  o1 = uvec4(unpackDouble2x32(distance(p, q)), unpackDouble2x32(distance(p, p)));\n"
        "  o2 = uvec4(unpackDouble2x32(length(p - p)), unpackDouble2x32(n.z));\n"
        "  o3 = uvec4(unpackDouble2x32(dot(u, u.yx)), unpackDouble2x32(length(u)));\n"
        "  o4 = uvec4(unpackDouble2x32(n.x), unpackDouble2x32(dot(p.zy, q.xz)));\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    const std::array<double, 3> vectors[] = {
        {1.0, 2.0, 2.0}, {-3.5, 0.25, 1e10}, {1e-160, -2e-160, 3e-160}, {1e150, 1e150, -1e150}};
    auto close = [](double got, double want) {
        if (std::isnan(want)) return std::isnan(got);
        if (std::isinf(want) || want == 0) return DoubleBits(got) == DoubleBits(want);
        return std::fabs(got - want) <= std::fabs(want) * 0x1p-51;
    };
    auto exact = [](double got, double want) { return DoubleBits(got) == DoubleBits(want); };
    for (size_t i = 0; i < 4; ++i) {
        const std::array<double, 3>& a = vectors[i];
        const std::array<double, 3>& b = vectors[(i + 1) % 4];
        SCOPED_TRACE(i);
        StoreDoubles(e, "p", {a[0], a[1], a[2]});
        StoreDoubles(e, "q", {b[0], b[1], b[2]});
        StoreDoubles(e, "u", {a[2], b[0]});
        ASSERT_TRUE(e.generated.Run());
        auto dot = [](const std::array<double, 3>& x, const std::array<double, 3>& y, size_t n) {
            double sum = x[0] * y[0];
            for (size_t c = 1; c < n; ++c) sum += x[c] * y[c];
            return sum;
        };
        const std::array<double, 3> d = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
        const std::array<double, 3> uu = {a[2], b[0], 0}, uv = {b[0], a[2], 0};
        const double nq = 1.0 / std::sqrt(dot(b, b, 3));
        ExpectDoubles(e, {{"dot", dot(a, b, 3), "o0", 0}, {"dot of two", dot(uu, uv, 2), "o3", 0}},
                      exact);
        ExpectDoubles(e,
                      {{"length", std::sqrt(dot(a, a, 3)), "o0", 2},
                       {"distance", std::sqrt(dot(d, d, 3)), "o1", 0},
                       {"distance to itself", 0.0, "o1", 2},
                       {"length of zero", 0.0, "o2", 0},
                       {"normalize z", b[2] * nq, "o2", 2},
                       {"normalize x", b[0] * nq, "o4", 0},
                       {"length of two", std::sqrt(dot(uu, uu, 2)), "o3", 2}},
                      close);
        const std::array<double, 3> pz = {a[2], a[1], 0}, qx = {b[0], b[2], 0};
        ExpectDoubles(e, {{"dot of swizzles", dot(pz, qx, 2), "o4", 2}}, exact);
    }
}

// The component-wise double built-ins composed of double operations,
// against the host: min and max (with literals too), sign, step, fma
// (two roundings), clamp, mix with a double and with a boolean selector,
// mod and smoothstep, and isnan and isinf, for scalars and across the two
// registers of a dvec3.
TEST(CodeEmission, DoubleComponentWiseBuiltinsMatchHost) {
    Emitted e(
        "#version 400\nuniform double a, b, c;\nuniform dvec3 x, y;\n"
        "out uvec4 o0; out uvec4 o1; out uvec4 o2; out uvec4 o3; out uvec4 o4;\n"
        "out uvec4 o5; out uvec4 o6; out uvec4 o7;\n"
        "void main() {\n"
        "  dvec3 m = max(x, y); dvec3 s = sign(x); dvec3 k = mod(x, y);\n"
        "  dvec3 w = mix(x, y, bvec3(true, false, true)); dvec3 z = smoothstep(a, b, x);\n"
        "  bvec3 nan = isnan(x); bvec3 inf = isinf(y);\n"
        "  o0 = uvec4(unpackDouble2x32(m.z), unpackDouble2x32(min(a, -1.5lf)));\n"
        "  o1 = uvec4(unpackDouble2x32(clamp(x, 0.0lf, 1.0lf).z), unpackDouble2x32(step(b, a)));\n"
        "  o2 = uvec4(unpackDouble2x32(fma(a, b, c)), unpackDouble2x32(clamp(a, b, c)));\n"
        "  o3 = uvec4(unpackDouble2x32(mix(a, b, c)), unpackDouble2x32(mod(a, b)));\n"
        "  o4 = uvec4(unpackDouble2x32(smoothstep(b, c, a)), unpackDouble2x32(z.z));\n"
        "  o5 = uvec4(unpackDouble2x32(s.z), unpackDouble2x32(k.z));\n"
        "  o6 = uvec4(unpackDouble2x32(w.z), unpackDouble2x32(w.y));\n"
        "  o7 = uvec4(nan.z ? 1u : 0u, nan.y ? 1u : 0u, inf.z ? 1u : 0u, isinf(a) ? 1u : 0u);\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    const std::array<double, 3> rows[] = {{0.75, 0.25, 2.0},  {-2.5, 1.0, 3.0},
                                          {7.25, -2.0, 0.5},  {-0.0, 0.0, 1.0},
                                          {kInf, 2.0, -kInf}, {kNaN, -3.0, 1e300}};
    auto same = [](double got, double want) {
        return std::isnan(want) ? std::isnan(got) : DoubleBits(got) == DoubleBits(want);
    };
    auto close = [](double got, double want) {
        if (std::isnan(want)) return std::isnan(got);
        if (std::isinf(want) || want == 0) return DoubleBits(got) == DoubleBits(want);
        return std::fabs(got - want) <= std::fabs(want) * 0x1p-50;
    };
    auto sign = [](double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; };
    auto smooth = [](double e0, double e1, double v) {
        const double t = std::fmin(std::fmax((v - e0) / (e1 - e0), 0.0), 1.0);
        return t * (t * (3.0 - 2.0 * t));
    };
    auto mod = [](double v, double m) { return v - m * std::floor(v / m); };
    for (const auto& [va, vb, vc] : rows) {
        SCOPED_TRACE(std::to_string(va) + " " + std::to_string(vb) + " " + std::to_string(vc));
        StoreDoubles(e, "a", {va});
        StoreDoubles(e, "b", {vb});
        StoreDoubles(e, "c", {vc});
        StoreDoubles(e, "x", {vb, vc, va});
        StoreDoubles(e, "y", {vc, va, vb});
        ASSERT_TRUE(e.generated.Run());
        ExpectDoubles(e,
                      {{"min", std::fmin(va, -1.5), "o0", 2},

                       {"step", va < vb ? 0.0 : 1.0, "o1", 2},
                       {"fma", va * vb + vc, "o2", 0},

                       {"sign, second register", sign(va), "o5", 0},
                       {"mix by booleans, second register", vb, "o6", 0},
                       {"mix by booleans, false", vc, "o6", 2}},
                      same);
        ExpectDoubles(
            e,
            {{"max, second register", std::fmax(va, vb), "o0", 0},
             {"clamp", std::fmin(std::fmax(va, vb), vc), "o2", 2},
             {"clamp to 0..1, second register", std::fmin(std::fmax(va, 0.0), 1.0), "o1", 0}},
            SameUpToSignOfZero);
        ExpectDoubles(e,
                      {{"mix", va * (1.0 - vc) + vb * vc, "o3", 0},
                       {"mod", mod(va, vb), "o3", 2},
                       {"smoothstep", smooth(vb, vc, va), "o4", 0},
                       {"mod, second register", mod(va, vb), "o5", 2},
                       {"smoothstep, second register", smooth(va, vb, va), "o4", 2}},
                      close);
        EXPECT_EQ(e.Output("o7"), (Vec4{std::isnan(va) ? 1u : 0u, std::isnan(vc) ? 1u : 0u,
                                        std::isinf(vb) ? 1u : 0u, std::isinf(va) ? 1u : 0u}));
    }
}

// Whole-value comparisons of dvec3 and dvec4 values (over two registers)
// are all (==) or any (!=) of the component-wise ones; NaN compares
// unequal. Subtracting a double literal subtracts its value.
TEST(CodeEmission, DoubleWholeValueComparisonsAndLiteralDifferences) {
    Emitted e(
        "#version 400\nuniform dvec3 x, y;\nuniform dvec4 p, q;\nuniform double a;\n"
        "out uvec4 o; out uvec4 d;\n"
        "void main() {\n"
        "  dvec3 r = x - 2.0lf;\n"
        "  o = uvec4(x == y ? 1u : 0u, x != y ? 1u : 0u, p == q ? 1u : 0u, p != q ? 1u : 0u);\n"
        "  d = uvec4(unpackDouble2x32(a - 1.5lf), unpackDouble2x32(r.z));\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    const struct {
        std::array<double, 4> first, second;
    } cases[] = {
        {{1, 2, 3, 4}, {1, 2, 3, 4}},       {{1, 2, 3, 4}, {1, 2, 5, 4}},
        {{1, 2, 3, 4}, {0, 2, 3, 4}},       {{1, 2, 3, 4}, {1, 2, 3, -4}},
        {{kNaN, 2, 3, 4}, {kNaN, 2, 3, 4}}, {{0.0, 2, -0.0, 4}, {-0.0, 2, 0.0, 4}},
    };
    for (const auto& c : cases) {
        const auto& f = c.first;
        const auto& g = c.second;
        SCOPED_TRACE(std::to_string(f[0]) + " " + std::to_string(g[2]) + " " +
                     std::to_string(g[3]));
        StoreDoubles(e, "x", {f[0], f[1], f[2]});
        StoreDoubles(e, "y", {g[0], g[1], g[2]});
        StoreDoubles(e, "p", {f[0], f[1], f[2], f[3]});
        StoreDoubles(e, "q", {g[0], g[1], g[2], g[3]});
        StoreDoubles(e, "a", {f[2]});
        ASSERT_TRUE(e.generated.Run());
        const bool equal3 = f[0] == g[0] && f[1] == g[1] && f[2] == g[2];
        const bool equal4 = equal3 && f[3] == g[3];
        EXPECT_EQ(e.Output("o"), (Vec4{equal3, !equal3, equal4, !equal4}));
        ExpectDoubles(e, {{"a - 1.5", f[2] - 1.5, "d", 0}, {"x.z - 2", f[2] - 2.0, "d", 2}},
                      [](double got, double want) { return DoubleBits(got) == DoubleBits(want); });
    }
}

// frexp and ldexp of doubles: the mantissa keeps the sign and takes the
// exponent of 0.5, the exponent is the field less 1022 (0 for zeros);
// ldexp is x times 2^e as the host's ldexp gives it, also where 2^e alone
// leaves the double range. For scalars and across a dvec3's registers.
TEST(CodeEmission, DoubleFrexpAndLdexp) {
    Emitted e(
        "#version 400\nuniform double a;\nuniform dvec3 x;\nuniform int k;\n"
        "uniform ivec3 n;\nout uvec4 o0; out uvec4 o1; out uvec4 o2; out ivec4 o3;\n"
        "void main() {\n"
        "  int ea; ivec3 ex;\n"
        "  double m = frexp(a, ea); dvec3 mx = frexp(x, ex); dvec3 l = ldexp(x, n);\n"
        "  o0 = uvec4(unpackDouble2x32(m), unpackDouble2x32(mx.z));\n"
        "  o1 = uvec4(unpackDouble2x32(ldexp(a, k)), unpackDouble2x32(l.z));\n"
        "  o2 = uvec4(unpackDouble2x32(l.y), unpackDouble2x32(mx.y));\n"
        "  o3 = ivec4(ea, ex.z, ex.y, 0);\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    const struct {
        double value;
        int32_t power;
    } cases[] = {{8.0, 3},   {-0.75, -2},  {0.0, 5},    {-0.0, 1},    {1.5, 3},
                 {1e300, 0}, {1.0, -1023}, {1.0, 1024}, {3.0, -1022}, {-6.5, 20}};
    auto frexpOf = [](double v, int32_t* exponent) {
        if (v == 0) {
            *exponent = 0;
            return v;
        }
        int ex = 0;
        const double m = std::frexp(v, &ex);
        *exponent = ex;
        return m;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " " + std::to_string(c.power));
        const double other = -2.0 * c.value;
        StoreDoubles(e, "a", {c.value});
        StoreDoubles(e, "x", {other, other, c.value});
        e.SetUniform("k", {static_cast<uint32_t>(c.power), 0, 0, 0});
        e.SetUniform("n", {0, 1, static_cast<uint32_t>(c.power), 0});
        ASSERT_TRUE(e.generated.Run());
        int32_t exponent = 0, otherExponent = 0;
        const double mantissa = frexpOf(c.value, &exponent);
        const double otherMantissa = frexpOf(other, &otherExponent);
        ExpectDoubles(e,
                      {{"frexp", mantissa, "o0", 0},
                       {"frexp, second register", mantissa, "o0", 2},
                       {"ldexp", std::ldexp(c.value, c.power), "o1", 0},
                       {"ldexp, second register", std::ldexp(c.value, c.power), "o1", 2},
                       {"ldexp, second double", other * 2.0, "o2", 0},
                       {"frexp, second double", otherMantissa, "o2", 2}},
                      [](double got, double want) { return DoubleBits(got) == DoubleBits(want); });
        EXPECT_EQ(e.Output("o3"),
                  (Vec4{static_cast<uint32_t>(exponent), static_cast<uint32_t>(exponent),
                        static_cast<uint32_t>(otherExponent), 0}));
    }
}

// faceforward, reflect and refract of doubles against the host: N where
// dot(Nref, I) < 0 and -N otherwise (a zero dot included), I - 2 dot(N, I)
// N, and 0.0 for refract past the critical angle.
TEST(CodeEmission, DoubleReflectionsMatchHost) {
    Emitted e(
        "#version 400\nuniform double a, b, c;\nuniform dvec3 x, y, z;\n"
        "out uvec4 o0; out uvec4 o1; out uvec4 o2; out uvec4 o3;\n"
        "void main() {\n"
        "  dvec3 r = reflect(x, y); dvec3 f = faceforward(x, y, z); dvec3 t = refract(x, y, a);\n"
        "  o0 = uvec4(unpackDouble2x32(r.x), unpackDouble2x32(r.z));\n"
        "  o1 = uvec4(unpackDouble2x32(f.y), unpackDouble2x32(faceforward(a, b, c)));\n"
        "  o2 = uvec4(unpackDouble2x32(t.x), unpackDouble2x32(t.z));\n"
        "  o3 = uvec4(unpackDouble2x32(reflect(a, b)), unpackDouble2x32(refract(b, c, a)));\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    using D3 = std::array<double, 3>;
    const struct {
        D3 incident, normal, reference;
        double eta;
    } cases[] = {
        {{0.6, -0.8, 0.0}, {0.0, 1.0, 0.0}, {1.0, 2.0, 3.0}, 0.75},
        {{1.0, 2.0, -3.0}, {0.6, 0.0, 0.8}, {-1.0, 0.0, 0.0}, 1.5},
        {{0.8, -0.6, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 5.0}, 2.0},
        {{-0.25, 0.5, 7.0}, {0.0, 0.0, -1.0}, {0.0, -1.0, 0.0}, 1.0},
    };
    auto dot = [](const D3& p, const D3& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
    auto refract = [](double d, double eta, double i, double n) {
        const double k = 1.0 - eta * eta * (1.0 - d * d);
        return k < 0 ? 0.0 : eta * i - (eta * d + std::sqrt(k)) * n;
    };
    auto close = [](double got, double want) {
        if (want == 0) return DoubleBits(got) == DoubleBits(want);
        return std::fabs(got - want) <= std::fabs(want) * 0x1p-48;
    };
    for (const auto& c : cases) {
        const D3 &i = c.incident, &n = c.normal, &nr = c.reference;
        SCOPED_TRACE(std::to_string(i[0]) + " " + std::to_string(c.eta));
        StoreDoubles(e, "x", {i[0], i[1], i[2]});
        StoreDoubles(e, "y", {n[0], n[1], n[2]});
        StoreDoubles(e, "z", {nr[0], nr[1], nr[2]});
        StoreDoubles(e, "a", {c.eta});
        StoreDoubles(e, "b", {i[1]});
        StoreDoubles(e, "c", {n[1]});
        ASSERT_TRUE(e.generated.Run());
        const double d = dot(n, i), dr = dot(nr, n);
        const double ds = i[1] * n[1];
        ExpectDoubles(e,
                      {{"reflect x", i[0] - 2.0 * d * n[0], "o0", 0},
                       {"reflect z", i[2] - 2.0 * d * n[2], "o0", 2},
                       {"faceforward y", dr < 0 ? i[1] : -i[1], "o1", 0},
                       {"faceforward scalar", ds < 0 ? c.eta : -c.eta, "o1", 2},
                       {"refract x", refract(d, c.eta, i[0], n[0]), "o2", 0},
                       {"refract z", refract(d, c.eta, i[2], n[2]), "o2", 2},
                       {"reflect scalar", c.eta - 2.0 * (i[1] * c.eta) * i[1], "o3", 0},
                       {"refract scalar", refract(ds, c.eta, i[1], n[1]), "o3", 2}},
                      close);
    }
}

// Soft division of doubles against host division: within one unit in the
// last place for finite quotients, exact for the special cases (zero and
// infinite divisors and dividends, NaN, divisors of 2^1022 and above).
TEST(CodeEmission, SoftDoubleDivisionMatchesHostDivision) {
    Emitted e(
        "#version 400\nuniform double a, b;\nuniform dvec3 x, y;\n"
        "out uvec4 q; out uvec4 r;\n"
        "void main() {\n"
        "  dvec3 v = x / y;\n"
        "  q = uvec4(unpackDouble2x32(a / b), unpackDouble2x32(v.z));\n"
        "  r = uvec4(unpackDouble2x32(v.x), unpackDouble2x32(v.y));\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    const double big = std::numeric_limits<double>::max();
    const std::pair<double, double> corpus[] = {
        {1.0, 3.0},   {-7.25, 0.1},    {1e300, 1e-5}, {2.0, 0x1p1023},    {3.0, -0x1.8p1023},
        {big, big},   {1.0, 0x1p1022}, {5.0, kInf},   {-5.0, kInf},       {5.0, -kInf},
        {kInf, kInf}, {kInf, 2.0},     {1.0, 0.0},    {-1.0, 0.0},        {0.0, 0.0},
        {kNaN, 2.0},  {2.0, kNaN},     {0.0, 5.0},    {123456789.0, 3.0}, {0x1p-1000, 0x1p20},
    };
    auto value = [](uint32_t low, uint32_t high) {
        const uint64_t bits = uint64_t{low} | (uint64_t{high} << 32);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    };
    auto close = [](double got, double want) {
        if (std::isnan(want)) return std::isnan(got);
        if (std::isinf(want) || want == 0) return DoubleBits(got) == DoubleBits(want);
        return std::fabs(got - want) <= std::fabs(want) * 0x1p-52;
    };
    for (const auto& [n, d] : corpus) {
        SCOPED_TRACE(std::to_string(n) + " / " + std::to_string(d));
        StoreDoubles(e, "a", {n});
        StoreDoubles(e, "b", {d});
        StoreDoubles(e, "x", {n, -n, 2 * n});
        StoreDoubles(e, "y", {d, d, d});
        ASSERT_TRUE(e.generated.Run());
        const Vec4 q = e.Output("q"), r = e.Output("r");
        const double got[4] = {value(q[0], q[1]), value(r[0], r[1]), value(r[2], r[3]),
                               value(q[2], q[3])};
        const double want[4] = {n / d, n / d, -n / d, (2 * n) / d};
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(close(got[i], want[i])) << i << ": " << got[i] << " for " << want[i];
    }
}

// Doubles to integers truncate toward zero; signed magnitudes of 2^31 and
// above (and NaN) give 0x80000000, unsigned ones of 2^32 and above give 0
// and a negative double converts as its magnitude; nonzero doubles (NaN
// too) are true.
TEST(CodeEmission, DoublesConvertToIntegersAndBooleans) {
    Emitted e(
        "#version 400\nuniform double a;\nuniform dvec2 v;\n"
        "out ivec4 si; out uvec4 su;\n"
        "void main() {\n"
        "  si = ivec4(int(a), ivec2(v), bool(a) ? 1 : 0);\n"
        "  su = uvec4(uint(a), uvec2(v), bvec2(v).y ? 1u : 0u);\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    struct Case {
        double x;
        uint32_t signedValue, unsignedValue;  // of x; -x is checked too
    };
    const Case cases[] = {
        {0.0, 0, 0},
        {-2.9, 0xFFFFFFFEu, 2},
        {0.99, 0, 0},
        {1048576.75, 1048576, 1048576},
        {2097153.5, 2097153, 2097153},
        {2147483647.0, 0x7FFFFFFF, 0x7FFFFFFF},
        {2147483648.0, 0x80000000u, 0x80000000u},
        {-2147483648.0, 0x80000000u, 0x80000000u},
        {4294967295.0, 0x80000000u, 0xFFFFFFFFu},
        {4294967296.0, 0x80000000u, 0},
        {1e-300, 0, 0},
        {kInf, 0x80000000u, 0},
        {kNaN, 0x80000000u, 0},
    };
    auto negated = [](uint32_t v, double x) {
        // -x as a signed integer: the overflow value stays.
        return v == 0x80000000u && std::fabs(x) >= 2147483648.0 ? v : 0u - v;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        StoreDoubles(e, "a", {c.x});
        StoreDoubles(e, "v", {c.x, -c.x});
        ASSERT_TRUE(e.generated.Run());
        const std::string listing = e.generated.Listing();
        const uint32_t truth = c.x != 0 || std::isnan(c.x) ? 1u : 0u;
        EXPECT_EQ(e.Output("si"),
                  (Vec4{c.signedValue, c.signedValue,
                        std::isnan(c.x) ? c.signedValue : negated(c.signedValue, c.x), truth}))
            << listing;
        EXPECT_EQ(e.Output("su"), (Vec4{c.unsignedValue, c.unsignedValue, c.unsignedValue, truth}))
            << listing;
    }
}

}  // namespace

namespace {

const std::array<double, 4> kIndexedX = {1.5, -2.25, 3.0, 1e300};
const std::array<double, 3> kIndexedY = {-0.5, 7.0, -kInf};

bool SameBits(double got, double want) {
    return DoubleBits(got) == DoubleBits(want);
}

// Emits a shader of the uniforms dvec4 x, dvec3 y, int i and uint u (the
// outputs and main following them) and runs it with i from 0 to 3 and
// u = i % 3, checking each run with `expect(e, i, u)`.
void RunOverDynamicIndexes(const std::string& rest,
                           const std::function<void(Emitted&, uint32_t, uint32_t)>& expect) {
    Emitted e(
        ("#version 400\nuniform dvec4 x;\nuniform dvec3 y;\nuniform int i;\nuniform uint u;\n" +
         rest)
            .c_str());
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    StoreDoubles(e, "x", {kIndexedX[0], kIndexedX[1], kIndexedX[2], kIndexedX[3]});
    StoreDoubles(e, "y", {kIndexedY[0], kIndexedY[1], kIndexedY[2]});
    for (uint32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        e.SetUniform("i", {k, 0, 0, 0});
        e.SetUniform("u", {k % 3, 0, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        expect(e, k, k % 3);
    }
}

}  // namespace

// A component of a double vector chosen by a dynamic index, read as an
// operand of a move, an operation and a built-in, by int and uint indexes,
// from a uniform and from a local.
TEST(CodeEmission, DoubleComponentsReadByDynamicIndexes) {
    RunOverDynamicIndexes(
        "out uvec4 o0; out uvec4 o1;\n"
        "void main() {\n"
        "  dvec3 v = y * 2.0lf; double w = x[i];\n"
        "  o0 = uvec4(unpackDouble2x32(w), unpackDouble2x32(v[u] - x[i]));\n"
        "  o1 = uvec4(unpackDouble2x32(abs(y[u])), unpackDouble2x32(x[3 - i]));\n"
        "}\n",
        [](Emitted& e, uint32_t k, uint32_t j) {
            ExpectDoubles(e,
                          {{"x[i]", kIndexedX[k], "o0", 0},
                           {"v[u] - x[i]", kIndexedY[j] * 2.0 - kIndexedX[k], "o0", 2},
                           {"abs(y[u])", std::fabs(kIndexedY[j]), "o1", 0},
                           {"x[3 - i]", kIndexedX[3 - k], "o1", 2}},
                          SameBits);
        });
}

// Writes through a dynamic index to a component of a double vector, from
// an operation, a compound assignment and a built-in: only the component
// the index names changes.
TEST(CodeEmission, DoubleComponentsWrittenByDynamicIndexes) {
    RunOverDynamicIndexes(
        "out uvec4 o0; out uvec4 o1; out uvec4 o2; out uvec4 o3;\n"
        "void main() {\n"
        "  dvec4 v = x; v[i] = -x[3 - i];\n"
        "  dvec3 t = y; t[u] += 1.0lf;\n"
        "  dvec2 q = dvec2(0.5lf); q[u & 1u] = abs(y[u]);\n"
        "  o0 = uvec4(unpackDouble2x32(v.x), unpackDouble2x32(v.y));\n"
        "  o1 = uvec4(unpackDouble2x32(v.z), unpackDouble2x32(v.w));\n"
        "  o2 = uvec4(unpackDouble2x32(t.x), unpackDouble2x32(t.y));\n"
        "  o3 = uvec4(unpackDouble2x32(t.z), unpackDouble2x32(q[1]));\n"
        "}\n",
        [](Emitted& e, uint32_t k, uint32_t j) {
            std::array<double, 4> v = kIndexedX;
            v[k] = -kIndexedX[3 - k];
            std::array<double, 3> t = kIndexedY;
            t[j] += 1.0;
            const double q1 = (j & 1) != 0 ? std::fabs(kIndexedY[j]) : 0.5;
            ExpectDoubles(e,
                          {{"v.x", v[0], "o0", 0},
                           {"v.y", v[1], "o0", 2},
                           {"v.z", v[2], "o1", 0},
                           {"v.w", v[3], "o1", 2},
                           {"t.x", t[0], "o2", 0},
                           {"t.y", t[1], "o2", 2},
                           {"t.z", t[2], "o3", 0},
                           {"q[1]", q1, "o3", 2}},
                          SameBits);
        });
}

namespace {

using DoubleHostMatrix = std::array<std::array<double, 4>, 4>;  // [column][row]

// Double matrices of the matrix tests: element (c, r) is `base + c * 4 + r`
// scaled to a value with a fraction, so products and quotients round.
DoubleHostMatrix HostOf(double base) {
    DoubleHostMatrix m{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) m[c][r] = (base + c * 4 + r) * 0.375 - 1.25;
    return m;
}

// A diagonally dominant matrix, well conditioned for determinant and
// inverse.
DoubleHostMatrix Conditioned() {
    DoubleHostMatrix m{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            m[c][r] = (c == r ? 4.0 : 0.0) + 0.25 * ((c * 3 + r * 5) % 7) - 0.75;
    return m;
}

// The determinant and inverse of the leading n x n block, in long double.
long double HostDeterminant(const DoubleHostMatrix& m, int n) {
    long double a[4][4];
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) a[r][c] = m[c][r];
    long double det = 1;
    for (int k = 0; k < n; ++k) {
        det *= a[k][k];
        for (int r = k + 1; r < n; ++r) {
            const long double f = a[r][k] / a[k][k];
            for (int c = k; c < n; ++c) a[r][c] -= f * a[k][c];
        }
    }
    return det;
}

// Element (c, r) of the inverse: the cofactor of (r, c) over the
// determinant.
double HostInverse(const DoubleHostMatrix& m, int n, int c, int r) {
    DoubleHostMatrix minor{};
    for (int i = 0, mc = 0; i < n; ++i) {
        if (i == r) continue;
        for (int j = 0, mr = 0; j < n; ++j) {
            if (j == c) continue;
            minor[mc][mr++] = m[i][j];
        }
        ++mc;
    }
    const long double cofactor = ((r + c) % 2 == 0 ? 1 : -1) * HostDeterminant(minor, n - 1);
    return static_cast<double>(cofactor / HostDeterminant(m, n));
}

// Stores the leading `columns` x `rows` block of m: a column takes two
// registers.
// Stores a double matrix uniform (two registers a column) from register
// `first` of `name`, where element `first / (2 * columns)` of an array
// starts.
void StoreDoubleMatrix(Emitted& e, const char* name, int columns, int rows,
                       const DoubleHostMatrix& m, uint32_t first = 0) {
    std::vector<double> doubles;
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < 4; ++r) doubles.push_back(r < rows ? m[c][r] : 0.0);
    const ILOperandDesc d = e.Operand(name);
    const std::vector<Vec4> registers = DoubleRegisters(doubles);
    for (size_t k = 0; k < registers.size(); ++k)
        e.Store(d, first + static_cast<uint32_t>(k), registers[k]);
}

// Row r of m * v over n columns, summed in column order as the
// multiply-add chain does.
double HostRowTimes(const DoubleHostMatrix& m, const std::array<double, 4>& v, int r, int n) {
    double sum = m[0][r] * v[0];
    for (int k = 1; k < n; ++k) sum = sum + m[k][r] * v[k];
    return sum;
}

// v . column c of m over n rows, in component order from a zero sum.
double HostColumnDot(const std::array<double, 4>& v, const DoubleHostMatrix& m, int c, int n) {
    double sum = 0.0;
    for (int k = 0; k < n; ++k) sum = sum + v[k] * m[c][k];
    return sum;
}

}  // namespace

// Whole double matrices: component-wise arithmetic, scalar forms, the
// products of a matrix with a vector, a vector with a matrix and two
// matrices (a result that is also an operand included), transpose,
// outerProduct, matrixCompMult, negation, comparisons and column writes of
// locals, and arrays of double matrices (uniforms, locals, whole-array
// copies, function arguments), against host arithmetic bit for bit.
TEST(CodeEmission, DoubleMatricesMatchHostArithmetic) {
    const DoubleHostMatrix a = HostOf(1), b = HostOf(30), n = HostOf(60), g = Conditioned();
    const std::array<double, 4> v = {1.5, -2.25, 3.125, 0.3};
    const double s = 0.7;
    struct Case {
        const char* body;  // sets doubles p and q
        double p, q;
        // Soft division, determinant and inverse: within `ulps` units in the
        // last place of the larger of the value and 1.
        int ulps = 0;
        const char* functions = "";  // defined before main
    };
    DoubleHostMatrix ab{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) ab[c][r] = HostRowTimes(a, b[c], r, 4);
    DoubleHostMatrix ab3{};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) ab3[c][r] = HostRowTimes(a, b[c], r, 3);
    double abb = HostRowTimes(ab3, b[1], 2, 3);
    const Case cases[] = {
        {"dmat3 r = a3; p = r[2].z; q = r[0].y;", a[2][2], a[0][1]},
        {"p = a3[2].z; q = (a3 + b3)[0].y;", a[2][2], a[0][1] + b[0][1]},
        {"p = determinant(g2); q = determinant(g3);", static_cast<double>(HostDeterminant(g, 2)),
         static_cast<double>(HostDeterminant(g, 3)), 16},
        {"p = determinant(g4); q = inverse(g3)[1].y;", static_cast<double>(HostDeterminant(g, 4)),
         HostInverse(g, 3, 1, 1), 16},
        {"dmat4 r = inverse(g4); p = r[2].y; q = inverse(g2)[1].x;", HostInverse(g, 4, 2, 1),
         HostInverse(g, 2, 1, 0), 16},
        {"dmat3 r = a3 + b3; p = r[2].z; q = r[0].y;", a[2][2] + b[2][2], a[0][1] + b[0][1]},
        {"dmat4 r = a4 - b4; p = r[3].w; q = r[1].x;", a[3][3] - b[3][3], a[1][0] - b[1][0]},
        {"dmat2 r = a2 / b2; p = r[1].y; q = r[0].x;", a[1][1] / b[1][1], a[0][0] / b[0][0], 1},
        {"dmat3 r = matrixCompMult(a3, b3); p = r[1].z; q = r[2].x;", a[1][2] * b[1][2],
         a[2][0] * b[2][0]},
        {"dmat3 r = a3 * s; p = r[2].y; q = r[0].z;", a[2][1] * s, a[0][2] * s},
        {"dmat4 r = s - a4; p = r[3].z; q = r[0].w;", s - a[3][2], s - a[0][3]},
        {"dmat2 r = 2.0lf * a2; p = r[1].x; q = r[0].y;", 2.0 * a[1][0], 2.0 * a[0][1]},
        {"dmat3 r = -a3; p = r[1].y; q = r[2].z;", -a[1][1], -a[2][2]},
        {"dvec3 r = a3 * v3; p = r.z; q = r.x;", HostRowTimes(a, v, 2, 3),
         HostRowTimes(a, v, 0, 3)},
        {"dvec4 r = a4 * v4; p = r.w; q = r.y;", HostRowTimes(a, v, 3, 4),
         HostRowTimes(a, v, 1, 4)},
        {"dvec2 r = a2 * v4.xy; p = r.y; q = r.x;", HostRowTimes(a, v, 1, 2),
         HostRowTimes(a, v, 0, 2)},
        {"dvec3 r = v3 * a3; p = r.y; q = r.z;", HostColumnDot(v, a, 1, 3),
         HostColumnDot(v, a, 2, 3)},
        {"dvec4 r = v4 * a4; p = r.w; q = r.x;", HostColumnDot(v, a, 3, 4),
         HostColumnDot(v, a, 0, 4)},
        {"dmat4 r = a4 * b4; p = r[3].z; q = r[1].w;", ab[3][2], ab[1][3]},
        {"dmat3 r = a3 * b3; r = r * b3; p = r[1].z; q = r[0].x;", abb,
         HostRowTimes(ab3, b[0], 0, 3)},
        {"dvec3 r = n23 * v4.xy; p = r.z; q = r.y;", HostRowTimes(n, v, 2, 2),
         HostRowTimes(n, v, 1, 2)},
        {"dmat3x2 r = transpose(n23); p = r[2].y; q = r[1].x;", n[1][2], n[0][1]},
        {"dmat4 r = transpose(a4); p = r[0].w; q = r[3].y;", a[3][0], a[1][3]},
        {"dmat3 r = outerProduct(v3, v4.wzy); p = r[1].z; q = r[2].x;", v[2] * v[2], v[0] * v[1]},
        // Between float and double matrices (float locals keep a row per
        // register here): whole, a column and an element.
        {"mat3 f = mat3(a3); p = double(f[1].z); q = double(f[2].x);",
         static_cast<double>(static_cast<float>(a[1][2])),
         static_cast<double>(static_cast<float>(a[2][0]))},
        {"dmat3 r = dmat3(mat3(a3) * 2.0); p = r[1].z; q = r[0].y;",
         static_cast<double>(static_cast<float>(a[1][2]) * 2.0f),
         static_cast<double>(static_cast<float>(a[0][1]) * 2.0f)},
        {"mat3 f = mat3(a3); f[1] = vec3(b3[1]); f[2].y = float(b3[0].z);\n"
         "dvec3 c = dvec3(f[1]); p = c.z; q = double(f[2].y);",
         static_cast<double>(static_cast<float>(b[1][2])),
         static_cast<double>(static_cast<float>(b[0][2]))},
        // Products of -0.0 alone sum to +0.0 from the zero the sum starts at.
        {"p = dot(-v3 * 0.0lf, v3); q = dot(v3, v3);", 0.0, HostColumnDot(v, {{v}}, 0, 3)},
        {"dmat3 r = a3; r[1] = v3; r[2].y = s; p = r[1].z; q = r[2].y + r[0].x;", v[2],
         s + a[0][0]},
        {"dmat3 r = a3; p = double(r == a3); q = double(r != b3) * s;", 1.0, s},
        {"dmat3 r = a3; r[2].z = s; p = double(r == a3); q = double(r != a3) * s;", 0.0, s},
        // Arrays of double matrices (elements a, b, n in turn): an array
        // initialised from a uniform array, a whole-array assignment, direct
        // reads, shapes with more rows than columns and the reverse, and
        // elements chosen by a loop's index.
        {"dmat2 r[3] = xm2; p = r[2][1].y; q = r[0][0].x;", n[1][1], a[0][0]},
        {"dmat3 r[2]; r = xm3; r[0][1] = r[1][2]; p = r[0][1].z; q = r[1][0].y;", b[2][2], b[0][1]},
        {"p = xm4[1][3].w; q = (xm4[0] * xm4[1])[1].w;", b[3][3], ab[1][3]},
        {"dmat2x3 r[2] = xr23; p = r[1][1].z; q = r[0][0].z + r[1][0].y;", b[1][2],
         a[0][2] + b[0][1]},
        {"dmat3x2 r[2] = xr32; p = r[1][2].y; q = r[0][1].x;", b[2][1], a[1][0]},
        {"dmat2 r[3]; for (int i = 0; i < 3; ++i) r[i] = xm2[2 - i]; p = r[0][1].x; "
         "q = r[2][0].y;",
         n[1][0], a[0][1]},
        // Arrays of double matrices as in, out and inout arguments.
        {"p = latter(xm3)[2].z; q = latter(xm3)[0].x;", b[2][2], b[0][0], 0,
         "dmat3 latter(dmat3 m[2]) { return m[1]; }\n"},
        {"dmat2 r[3]; fill(r); p = r[2][1].y; q = r[1][0].x;", n[1][1], b[0][0], 0,
         "void fill(out dmat2 m[3]) { m = xm2; }\n"},
        {"dmat2x3 r[2] = xr23; exchange(r); p = r[0][1].z; q = r[1][0].y;", b[1][2], a[0][1], 0,
         "void exchange(inout dmat2x3 m[2]) { dmat2x3 t = m[0]; m[0] = m[1]; m[1] = t; }\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Only the uniforms the body reads, so that each case stands alone.
        const std::string body = std::string(c.body) + c.functions;
        std::string source = "#version 400\n";
        for (const char* u : {"dmat2 a2", "dmat2 b2", "dmat3 a3", "dmat3 b3", "dmat4 a4",
                              "dmat4 b4", "dmat2x3 n23", "dmat2 g2", "dmat3 g3", "dmat4 g4",
                              "dvec3 v3", "dvec4 v4", "double s", "dmat2 xm2[3]", "dmat3 xm3[2]",
                              "dmat4 xm4[2]", "dmat2x3 xr23[2]", "dmat3x2 xr32[2]"}) {
            const std::string decl = u;
            const std::string name =
                decl.substr(decl.find(' ') + 1, decl.find('[') - decl.find(' ') - 1);
            if (body.find(name) != std::string::npos) source += "uniform " + decl + ";\n";
        }
        Emitted e(source + "out uvec4 o;\n" + c.functions + "void main() { double p, q; " + c.body +
                  " o = uvec4(unpackDouble2x32(p), unpackDouble2x32(q)); }\n");
        EXPECT_EQ(e.result, 0) << e.generated.stage.programLog.text << e.generated.Listing();
        if (e.result != 0) continue;
        const std::tuple<const char*, int, int, const DoubleHostMatrix*> matrices[] = {
            {"a2", 2, 2, &a}, {"b2", 2, 2, &b}, {"a3", 3, 3, &a},  {"b3", 3, 3, &b},
            {"a4", 4, 4, &a}, {"b4", 4, 4, &b}, {"n23", 2, 3, &n}, {"g2", 2, 2, &g},
            {"g3", 3, 3, &g}, {"g4", 4, 4, &g}};
        for (const auto& [name, columns, rows, m] : matrices)
            if (body.find(name) != std::string::npos) StoreDoubleMatrix(e, name, columns, rows, *m);
        // Uniform arrays: element k is a, b, n in turn, 2 x columns
        // registers apart.
        const std::tuple<const char*, int, int, int> arrays[] = {{"xm2", 2, 2, 3},
                                                                 {"xm3", 3, 3, 2},
                                                                 {"xm4", 4, 4, 2},
                                                                 {"xr23", 2, 3, 2},
                                                                 {"xr32", 3, 2, 2}};
        for (const auto& [name, columns, rows, elements] : arrays) {
            if (body.find(name) == std::string::npos) continue;
            const DoubleHostMatrix* values[] = {&a, &b, &n};
            for (int k = 0; k < elements; ++k)
                StoreDoubleMatrix(e, name, columns, rows, *values[k],
                                  static_cast<uint32_t>(2 * columns * k));
        }
        if (body.find("v3") != std::string::npos) StoreDoubles(e, "v3", {v[0], v[1], v[2]});
        if (body.find("v4") != std::string::npos) StoreDoubles(e, "v4", {v[0], v[1], v[2], v[3]});
        if (body.find(" s") != std::string::npos) StoreDoubles(e, "s", {s});
        ASSERT_TRUE(e.generated.Run());
        ExpectDoubles(e, {{"p", c.p, "o", 0}, {"q", c.q, "o", 2}}, [&](double got, double want) {
            return c.ulps == 0
                       ? SameBits(got, want)
                       : std::fabs(got - want) <= std::max(std::fabs(want), 1.0) * 0x1p-52 * c.ulps;
        });
    }
}

// IL instructions per double matrix construct, kept as a regression table:
// a double register holds two doubles, so each operation on a dvec4 column
// is two instructions (il60 multiplies, il59 adds).
TEST(CodeEmission, DoubleMatrixInstructionCounts) {
    ExpectInstructionCounts(
        "#version 400\nuniform dmat4 a4, b4;\nuniform dvec4 v4;\nuniform double s;\n"
        "out uvec4 o;\nvoid main() { double p; ",
        " o = uvec4(unpackDouble2x32(p), 0u, 0u); }\n",
        {
            {"dmat4 r = a4 * b4; p = r[3].z;", "il60 ", 32},  // 16 products a column
            {"dmat4 r = a4 * b4; p = r[3].z;", "il59 ", 24},  // 12 sums a column
            {"dvec4 r = a4 * v4; p = r.w;", "il60 ", 8},
            {"dvec4 r = a4 * v4; p = r.w;", "il59 ", 6},
            {"dvec4 r = v4 * a4; p = r.w;", "il60 ", 16},  // one dot a column
            {"dvec4 r = v4 * a4; p = r.w;", "il59 ", 16},  // ... summed from zero
            {"dmat4 r = a4 + b4; p = r[2].y;", "il59 ", 8},
            {"dmat4 r = a4 * s; p = r[2].y;", "il60 ", 8},
            {"dmat3 r = outerProduct(v4.xyz, v4.wzy); p = r[2].y;", "il60 ", 6},
        });
}

// Columns of double matrices and elements of dvec3 and dvec4 arrays chosen
// at run time, read and written, by int and uint indexes: both registers
// of a column or element are reached from the index, and a dynamic row
// within a column selects its double.
TEST(CodeEmission, DoubleColumnsAndElementsChosenAtRunTime) {
    Emitted e(
        "#version 400\nuniform dmat4 m;\nuniform dmat3 t;\nuniform dvec3 y3[3];\n"
        "uniform dvec4 y4[2];\nuniform int i;\nuniform uint u;\n"
        "out uvec4 o0; out uvec4 o1; out uvec4 o2; out uvec4 o3; out uvec4 o4; out uvec4 o5;\n"
        "out uvec4 o6; out uvec4 o7;\n"
        "void main() {\n"
        "  dvec4 c = m[i];\n"
        "  o0 = uvec4(unpackDouble2x32(c.w), unpackDouble2x32(m[i].y));\n"
        "  o1 = uvec4(unpackDouble2x32(m[1][i]), unpackDouble2x32(t[u][i & 1]));\n"
        "  o2 = uvec4(unpackDouble2x32(y3[u].z), unpackDouble2x32(y4[i & 1].w + y3[u].x));\n"
        "  dvec4 p = m * m[i];\n"
        "  o3 = uvec4(unpackDouble2x32(p.w), unpackDouble2x32(p.x));\n"
        "  dmat4 r = m; r[i] = r[3 - i] * 2.0lf;\n"
        "  o4 = uvec4(unpackDouble2x32(r[1].z), unpackDouble2x32(r[2].w));\n"
        "  dvec3 l[3]; l[0] = y3[0]; l[1] = y3[1]; l[2] = y3[2]; l[u] = -l[u].zxy;\n"
        "  o5 = uvec4(unpackDouble2x32(l[1].z), unpackDouble2x32(l[2].x));\n"
        "  dmat3 w = t; w[u][i & 1] = 0.5lf; w[2 - u].z = w[u].y;\n"
        "  o6 = uvec4(unpackDouble2x32(w[1].y), unpackDouble2x32(w[0].z));\n"
        "  o7 = uvec4(unpackDouble2x32(l[u][2 - u]), unpackDouble2x32(distance(l[u], y3[2 - "
        "u])));\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    const DoubleHostMatrix a = HostOf(1), b = HostOf(40);
    const double y3[3][3] = {{1.5, -2.25, 3.0}, {0.125, 7.0, -4.5}, {9.0, 1e300, -0.0}};
    const double y4[2][4] = {{1.0, 2.0, 3.0, 4.0}, {-5.5, 6.25, -7.0, 8.5}};
    StoreDoubleMatrix(e, "m", 4, 4, a);
    StoreDoubleMatrix(e, "t", 3, 3, b);
    StoreDoubles(e, "y3",
                 {y3[0][0], y3[0][1], y3[0][2], 0, y3[1][0], y3[1][1], y3[1][2], 0, y3[2][0],
                  y3[2][1], y3[2][2]});
    StoreDoubles(e, "y4",
                 {y4[0][0], y4[0][1], y4[0][2], y4[0][3], y4[1][0], y4[1][1], y4[1][2], y4[1][3]});
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t j = k % 3, h = k & 1;
        SCOPED_TRACE(k);
        e.SetUniform("i", {k, 0, 0, 0});
        e.SetUniform("u", {j, 0, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        DoubleHostMatrix r = a;
        for (int q = 0; q < 4; ++q) r[k][q] = a[3 - k][q] * 2.0;
        double l[3][3];
        std::memcpy(l, y3, sizeof l);
        const double turned[3] = {-y3[j][2], -y3[j][0], -y3[j][1]};
        for (int q = 0; q < 3; ++q) l[j][q] = turned[q];
        DoubleHostMatrix w = b;
        w[j][h] = 0.5;
        w[2 - j][2] = w[j][1];
        double squares = 0.0;
        for (int q = 0; q < 3; ++q) {
            const double d = l[j][q] - y3[2 - j][q];
            squares = squares + d * d;
        }
        ExpectDoubles(e,
                      {{"m[i].w", a[k][3], "o0", 0},
                       {"m[i].y", a[k][1], "o0", 2},
                       {"m[1][i]", a[1][k], "o1", 0},
                       {"t[u][i & 1]", b[j][h], "o1", 2},
                       {"y3[u].z", y3[j][2], "o2", 0},
                       {"y4[i & 1].w + y3[u].x", y4[h][3] + y3[j][0], "o2", 2},
                       {"(m * m[i]).w", HostRowTimes(a, a[k], 3, 4), "o3", 0},
                       {"(m * m[i]).x", HostRowTimes(a, a[k], 0, 4), "o3", 2},
                       {"r[1].z", r[1][2], "o4", 0},
                       {"r[2].w", r[2][3], "o4", 2},
                       {"l[1].z", l[1][2], "o5", 0},
                       {"l[2].x", l[2][0], "o5", 2},
                       {"w[1].y", w[1][1], "o6", 0},
                       {"w[0].z", w[0][2], "o6", 2},
                       {"l[u][2 - u]", l[j][2 - j], "o7", 0}},
                      SameBits);
        const double got = OutputDouble(e, "o7", 2), want = std::sqrt(squares);
        EXPECT_TRUE(std::isinf(want) ? got == want : std::fabs(got - want) <= want * 0x1p-50)
            << "distance: " << got << " for " << want;
    }
}

// Double stage inputs and outputs: a vertex input's double vector or
// matrix column over two registers is read from both, and double outputs
// are written register by register.
TEST(CodeEmission, DoubleStageInputsAndOutputs) {
    Emitted e(
        "#version 410\nin double s;\nin dvec2 q;\nin dvec3 p;\nin dvec4 r;\nin dmat2 m;\n"
        "in dmat3 n;\nflat out dvec3 t;\nflat out double d;\nflat out dvec4 w;\n"
        "out uvec4 o0; out uvec4 o1; out uvec4 o2; out uvec4 o3;\n"
        "void main() {\n"
        "  o0 = uvec4(unpackDouble2x32(s + q.y), unpackDouble2x32(p.z));\n"
        "  o1 = uvec4(unpackDouble2x32(r.w - r.x), unpackDouble2x32(m[1].y));\n"
        "  o2 = uvec4(unpackDouble2x32(n[2].z), unpackDouble2x32((n * p).y));\n"
        "  t = p.zyx * s; d = m[0].y; w = dvec4(n[1], r.z);\n"
        "  o3 = uvec4(unpackDouble2x32(n[1].x), 0u, 0u);\n"
        "  gl_Position = vec4(0.0);\n"
        "}\n",
        0);
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    auto put = [&](const char* name, uint32_t offset, std::initializer_list<double> values) {
        StoreDoubleInputs(e, name, offset, values);
    };
    const double s = 0.75, q[2] = {2.5, -3.25}, p[3] = {1.5, -2.0, 4.125};
    const double r[4] = {8.0, -1.5, 0.3, 1e300};
    const double m[2][2] = {{1.0, 2.0}, {3.0, 4.5}};
    const double n[3][3] = {{0.5, 1.5, 2.5}, {-3.0, 4.0, 5.0}, {6.0, -7.0, 8.25}};
    put("s", 0, {s});
    put("q", 0, {q[0], q[1]});
    put("p", 0, {p[0], p[1], p[2]});
    put("r", 0, {r[0], r[1], r[2], r[3]});
    // A dmat2 input takes a register a column; each column of a dmat3 two.
    put("m", 0, {m[0][0], m[0][1]});
    put("m", 1, {m[1][0], m[1][1]});
    for (uint32_t c = 0; c < 3; ++c) put("n", 2 * c, {n[c][0], n[c][1], n[c][2]});
    ASSERT_TRUE(e.generated.Run());
    const double ny = n[0][1] * p[0] + n[1][1] * p[1] + n[2][1] * p[2];
    ExpectDoubles(e,
                  {{"s + q.y", s + q[1], "o0", 0},
                   {"p.z", p[2], "o0", 2},
                   {"r.w - r.x", r[3] - r[0], "o1", 0},
                   {"m[1].y", m[1][1], "o1", 2},
                   {"n[2].z", n[2][2], "o2", 0},
                   {"(n * p).y", ny, "o2", 2},
                   {"n[1].x", n[1][0], "o3", 0}},
                  SameBits);
    auto output = [&](const char* name, uint32_t offset, uint32_t at) {
        const Vec4 o = e.generated.interpreter.outputs[e.Operand(name).registerNumber + offset];
        const uint64_t bits = uint64_t{o[at]} | (uint64_t{o[at + 1]} << 32);
        double x;
        std::memcpy(&x, &bits, 8);
        return x;
    };
    EXPECT_TRUE(SameBits(output("t", 0, 0), p[2] * s));
    EXPECT_TRUE(SameBits(output("t", 0, 2), p[1] * s));
    EXPECT_TRUE(SameBits(output("t", 1, 0), p[0] * s));
    EXPECT_TRUE(SameBits(output("d", 0, 0), m[0][1]));
    EXPECT_TRUE(SameBits(output("w", 0, 2), n[1][1]));
    EXPECT_TRUE(SameBits(output("w", 1, 0), n[1][2]));
    EXPECT_TRUE(SameBits(output("w", 1, 2), r[2]));
}

// Vertex inputs that are arrays of double matrices: their working copies
// are made element by element and column by column, each input register
// copied once, and elements, columns and rows read back as the host
// placed them (a column of two rows takes one register, of three or four
// two), under constant indexes and an element index held in a uniform.
TEST(CodeEmission, DoubleMatrixInputArrays) {
    const DoubleHostMatrix elements[] = {HostOf(1), HostOf(30), HostOf(60)};
    struct Case {
        const char* type;
        int columns, rows, count;
    };
    for (const Case& c :
         {Case{"dmat3", 3, 3, 2}, Case{"dmat4", 4, 4, 2}, Case{"dmat2x3", 2, 3, 2},
          Case{"dmat3x2", 3, 2, 2}, Case{"dmat4x3", 4, 3, 2}, Case{"dmat2x4", 2, 4, 3}}) {
        SCOPED_TRACE(c.type);
        const int last = c.count - 1, column = c.columns - 1, row = c.rows - 1;
        Emitted e("#version 410\nin " + std::string(c.type) + " a[" + std::to_string(c.count) +
                      "];\nuniform int k;\nout uvec4 o0; out uvec4 o1;\nvoid main() {\n"
                      "  o0 = uvec4(unpackDouble2x32(a[" +
                      std::to_string(last) + "][" + std::to_string(column) + "][" +
                      std::to_string(row) +
                      "]), unpackDouble2x32(a[0][1].y));\n"
                      "  o1 = uvec4(unpackDouble2x32(a[1][0].x + a[0][0].y),\n"
                      "             unpackDouble2x32(a[k][" +
                      std::to_string(column) + "][" + std::to_string(row) +
                      "]));\n"
                      "  gl_Position = vec4(0.0);\n}\n",
                  0);
        ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
        const uint32_t perColumn = c.rows > 2 ? 2 : 1;
        const uint32_t registers = perColumn * c.columns * c.count;
        for (uint32_t k = 0; k < static_cast<uint32_t>(c.count); ++k)
            for (uint32_t j = 0; j < static_cast<uint32_t>(c.columns); ++j) {
                std::vector<double> column(elements[k][j].begin(), elements[k][j].begin() + c.rows);
                const std::vector<Vec4> words = DoubleRegisters(column);
                for (uint32_t w = 0; w < perColumn; ++w)
                    e.generated.interpreter.inputs[e.Operand("a").registerNumber +
                                                   (k * c.columns + j) * perColumn + w] = words[w];
            }
        const std::string listing = e.generated.Listing();
        for (uint32_t k = 0; k < registers; ++k) {
            const std::string from = ", in" + std::to_string(k) + ".";
            size_t copies = 0;
            for (size_t at = listing.find(from); at != std::string::npos;
                 at = listing.find(from, at + 1)) {
                const size_t line = listing.rfind('\n', at) + 1;
                copies += listing.compare(line, 4, "il1 ") == 0 && listing.find('[', line) < at;
            }
            EXPECT_EQ(copies, 1u) << "input register " << k << "\n" << listing;
        }
        e.SetUniform("k", {static_cast<uint32_t>(last), 0, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        ExpectDoubles(
            e,
            {{"last element, column and row", elements[last][column][row], "o0", 0},
             {"a[0][1].y", elements[0][1][1], "o0", 2},
             {"a[1][0].x + a[0][0].y", elements[1][0][0] + elements[0][0][1], "o1", 0},
             {"the last element through a uniform index", elements[last][column][row], "o1", 2}},
            SameBits);
    }
}

// Doubles of named blocks at their layouts' offsets: a scalar, a dvec3
// aligned to 32 bytes, the columns of a dmat3 32 bytes apart (storage
// block) and an array of doubles whose stride std140 rounds to 16 bytes and
// std430 keeps at 8, read from a uniform block and from a storage block
// (which is written too).
TEST(CodeEmission, DoubleBlockMembersAtTheirLayoutOffsets) {
    UniformManager program;
    Emitted e(
        "#version 430\n"
        "layout(std140) uniform U { double a; dvec3 x; double z[2]; dvec2 v; dvec3 w[2]; };\n"
        "layout(std430, binding = 0) buffer S { double sa; dvec3 sx; dmat3 sy; double sz[2];\n"
        "  dmat2 sm; };\n"
        "uniform int i;\n"
        "out uvec4 o0; out uvec4 o1; out uvec4 o2; out uvec4 o3; out uvec4 o4; out uvec4 o5;\n"
        "void main() {\n"
        "  o0 = uvec4(unpackDouble2x32(a + x.z), unpackDouble2x32(x.x));\n"
        "  o1 = uvec4(unpackDouble2x32(z[1] - v.y), unpackDouble2x32(z[i & 1]));\n"
        "  o2 = uvec4(unpackDouble2x32(sa * sx.z), unpackDouble2x32(sy[1].z));\n"
        "  o3 = uvec4(unpackDouble2x32(sz[i & 1]), unpackDouble2x32((sy * x).z));\n"
        "  o4 = uvec4(unpackDouble2x32(sy[i].y), unpackDouble2x32(x.y));\n"
        "  sz[1] = a; sx = -x;\n"
        "  o5 = uvec4(unpackDouble2x32(sx.x), unpackDouble2x32(w[i & 1].z + sm[1].y));\n"
        "}\n",
        4, &program);
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    const int32_t slot = program.GetStageBlockSlot(4, 0);
    ASSERT_GT(slot, 0);
    // Doubles at byte offsets of a block: the std140 block in constant
    // registers of 16 bytes, the storage block in words.
    std::vector<uint32_t> uniform(64), storage(64);
    auto put = [](std::vector<uint32_t>* words, uint32_t offset, double x) {
        const uint64_t bits = DoubleBits(x);
        (*words)[offset / 4] = static_cast<uint32_t>(bits);
        (*words)[offset / 4 + 1] = static_cast<uint32_t>(bits >> 32);
    };
    const double a = 0.75, x[3] = {1.5, -2.0, 4.125}, z[2] = {3.5, -9.25}, v[2] = {0.5, 6.0};
    const double y[3][3] = {{0.5, 1.5, 2.5}, {-3.0, 4.0, 5.0}, {6.0, -7.0, 8.25}};
    for (std::vector<uint32_t>* words : {&uniform, &storage}) {
        put(words, 0, a);
        for (uint32_t k = 0; k < 3; ++k) put(words, 32 + 8 * k, x[k]);
    }
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t r = 0; r < 3; ++r) put(&storage, 64 + 32 * c + 8 * r, y[c][r]);
    for (uint32_t k = 0; k < 2; ++k) {
        put(&uniform, 64 + 16 * k, z[k]);
        put(&storage, 160 + 8 * k, z[k]);
        put(&uniform, 96 + 8 * k, v[k]);
        // std140 dvec3 elements 32 bytes apart; std430 dmat2 columns 16.
        for (uint32_t c = 0; c < 3; ++c) put(&uniform, 128 + 32 * k + 8 * c, y[k][c]);
        for (uint32_t r = 0; r < 2; ++r) put(&storage, 176 + 16 * k + 8 * r, y[2][k + r]);
    }
    std::vector<Vec4> registers(16);
    for (uint32_t r = 0; r < 16; ++r)
        registers[r] = {uniform[4 * r], uniform[4 * r + 1], uniform[4 * r + 2], uniform[4 * r + 3]};
    e.generated.interpreter.constantBuffers[static_cast<uint32_t>(slot)] = registers;
    for (uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        e.generated.interpreter.memory[{19, 0}] = storage;
        e.SetUniform("i", {k, 0, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        const double yx = y[0][2] * x[0] + y[1][2] * x[1] + y[2][2] * x[2];
        ExpectDoubles(e,
                      {{"a + x.z", a + x[2], "o0", 0},
                       {"x.x", x[0], "o0", 2},
                       {"z[1] - v.y", z[1] - v[1], "o1", 0},
                       {"z[i & 1]", z[k & 1], "o1", 2},
                       {"sa * sx.z", a * x[2], "o2", 0},
                       {"sy[1].z", y[1][2], "o2", 2},
                       {"sz[i & 1]", z[k & 1], "o3", 0},
                       {"(sy * x).z", yx, "o3", 2},
                       {"sy[i].y", y[k][1], "o4", 0},
                       {"x.y", x[1], "o4", 2},
                       {"sx.x", -x[0], "o5", 0},
                       {"w[i & 1].z + sm[1].y", y[k & 1][2] + y[2][2], "o5", 2}},
                      SameBits);
        std::vector<uint32_t>& written = e.generated.interpreter.memory[{19, 0}];
        const uint64_t stored = uint64_t{written[42]} | (uint64_t{written[43]} << 32);
        EXPECT_EQ(stored, DoubleBits(a)) << "sz[1]";
        const uint64_t third = uint64_t{written[12]} | (uint64_t{written[13]} << 32);
        EXPECT_EQ(third, DoubleBits(-x[2])) << "sx.z";
    }
}

namespace {

// The edge corpus of the double operators: signed zeros, the smallest and
// other denormals, the smallest normal, tiny, ordinary, huge and the largest
// values of both signs, infinities and NaN.
constexpr double kDoubleEdgeCorpus[] = {
    0.0, -0.0, 0x1p-1074, -0x1p-1074, -0x1.8p-1030, 0x1p-1022, 1e-300, -1e-300, 1.5,  -2.25,
    0.1, 3.0,  1e300,     -1e308,     kMax,         -kMax,     kInf,   -kInf,   kNaN,
};

}  // namespace

// Every pair of the edge corpus through the double operators, as scalars
// and in both registers of a dvec4, against host IEEE arithmetic: sums,
// differences, products, negation, minimum and maximum bit for bit, the
// comparisons exactly, quotients bit for bit where the host's is zero,
// infinite or NaN and within one unit in the last place elsewhere (denormal
// quotients within the smallest denormal).
TEST(CodeEmission, DoubleOperatorsMatchHostOnTheEdgeCorpus) {
    Emitted e(
        "#version 400\nuniform double a, b;\nuniform dvec4 x, y;\n"
        "out uvec4 o0; out uvec4 o1; out uvec4 o2; out uvec4 o3; out uvec4 o4; out uvec4 o5;\n"
        "out uvec4 o6;\n"
        "void main() {\n"
        "  dvec4 s = x + y; dvec4 d = x - y; dvec4 p = x * y; dvec4 q = x / y;\n"
        "  o0 = uvec4(unpackDouble2x32(a + b), unpackDouble2x32(s.w));\n"
        "  o1 = uvec4(unpackDouble2x32(a - b), unpackDouble2x32(d.z));\n"
        "  o2 = uvec4(unpackDouble2x32(a * b), unpackDouble2x32(p.w));\n"
        "  o3 = uvec4(unpackDouble2x32(a / b), unpackDouble2x32(q.z));\n"
        "  o4 = uvec4(unpackDouble2x32(min(a, b)), unpackDouble2x32(max(x, y).w));\n"
        "  o5 = uvec4(unpackDouble2x32(-a), unpackDouble2x32((-x).z));\n"
        "  bvec4 lt = lessThan(x, y); bvec4 ge = greaterThanEqual(x, y);\n"
        "  o6 = uvec4(uint(a < b) | uint(a <= b) << 1 | uint(a > b) << 2 | uint(a >= b) << 3 |\n"
        "             uint(a == b) << 4 | uint(a != b) << 5,\n"
        "             uint(lt.w) | uint(lessThanEqual(x, y).w) << 1 | uint(greaterThan(x, y).z) << "
        "2 |\n"
        "             uint(ge.z) << 3 | uint(equal(x, y).w) << 4 |\n"
        "             uint(notEqual(x, y).z) << 5,\n"
        "             0u, 0u);\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    auto quotient = [](double got, double want) {
        if (std::isnan(want)) return std::isnan(got);
        if (std::isinf(want) || want == 0) return DoubleBits(got) == DoubleBits(want);
        if (std::fabs(want) < 0x1p-1022) return std::fabs(got - want) <= 0x1p-1074;
        return std::fabs(got - want) <= std::fabs(want) * 0x1p-52;
    };
    auto same = [](double got, double want) {
        return std::isnan(want) ? std::isnan(got) : DoubleBits(got) == DoubleBits(want);
    };
    // Either zero is the minimum and the maximum of two signed zeros.
    auto extreme = [&](double got, double want) { return want == 0 ? got == 0 : same(got, want); };
    auto compares = [](double x, double y) {
        return uint32_t{x < y} | uint32_t{x <= y} << 1 | uint32_t{x > y} << 2 |
               uint32_t{x >= y} << 3 | uint32_t{x == y} << 4 | uint32_t{x != y} << 5;
    };
    for (const double x : kDoubleEdgeCorpus) {
        for (const double y : kDoubleEdgeCorpus) {
            char trace[64];
            std::snprintf(trace, sizeof trace, "%a, %a", x, y);
            SCOPED_TRACE(trace);
            StoreDoubles(e, "a", {x});
            StoreDoubles(e, "b", {y});
            // Doubles 2 and 3 lie in the second register.
            StoreDoubles(e, "x", {0.0, 0.0, x, x});
            StoreDoubles(e, "y", {1.0, 1.0, y, y});
            ASSERT_TRUE(e.generated.Run());
            ExpectDoubles(e,
                          {{"a + b", x + y, "o0", 0},
                           {"(x + y).w", x + y, "o0", 2},
                           {"a - b", x - y, "o1", 0},
                           {"(x - y).z", x - y, "o1", 2},
                           {"a * b", x * y, "o2", 0},
                           {"(x * y).w", x * y, "o2", 2},
                           {"-a", -x, "o5", 0},
                           {"(-x).z", -x, "o5", 2}},
                          same);
            ExpectDoubles(e, {{"a / b", x / y, "o3", 0}, {"(x / y).z", x / y, "o3", 2}}, quotient);
            ExpectDoubles(e,
                          {{"min(a, b)", std::fmin(x, y), "o4", 0},
                           {"max(x, y).w", std::fmax(x, y), "o4", 2}},
                          extreme);
            const Vec4 tests = e.Output("o6");
            EXPECT_EQ(tests[0], compares(x, y)) << "scalar comparisons";
            EXPECT_EQ(tests[1], compares(x, y)) << "component-wise comparisons";
        }
    }
}

// Double outputs of the vertex stage and inputs of the fragment stage: a
// column or element of three or four doubles takes two slots, one of one or
// two doubles a slot: a dvec3, a double, a dmat3, an array of doubles and an
// array of double matrices (written whole, by element and by component, read
// back and copied into a local array).
TEST(CodeEmission, DoubleVaryingsTakeTwoSlotsAWideColumn) {
    Emitted vertex(
        "#version 400\nuniform double s;\n"
        "flat out dvec3 q; flat out double w; flat out dmat3 n; flat out double a[2];\n"
        "flat out dmat2x3 mb[2];\n"
        "void main() {\n"
        "  q = dvec3(s); w = s; n = dmat3(s); n[1].x = -s; a[0] = s; a[1] = -s;\n"
        "  mb = dmat2x3[2](dmat2x3(-s), dmat2x3(s)); mb[1][0].y = 3.0lf * s;\n"
        "  mb[0] = mb[1]; mb[0][1].z = -s;\n"
        "  gl_Position = vec4(0.0);\n"
        "}\n",
        0);
    ASSERT_EQ(vertex.result, 0) << vertex.generated.stage.programLog.text;
    StoreDoubles(vertex, "s", {2.5});
    ASSERT_TRUE(vertex.generated.Run());
    auto written = [&](const char* name, uint32_t slot, uint32_t at) {
        const Vec4 o =
            vertex.generated.interpreter.outputs[vertex.Operand(name).registerNumber + slot];
        return (uint64_t{o[at + 1]} << 32) | o[at];
    };
    EXPECT_EQ(written("n", 5, 0), DoubleBits(2.5)) << "n[2].z";
    EXPECT_EQ(written("n", 2, 0), DoubleBits(-2.5)) << "n[1].x";
    EXPECT_EQ(written("n", 2, 2), DoubleBits(2.5)) << "n[1].y";
    EXPECT_EQ(written("n", 3, 0), DoubleBits(0.0)) << "n[1].z";
    EXPECT_EQ(written("n", 4, 2), DoubleBits(0.0)) << "n[2].y";
    EXPECT_EQ(written("a", 0, 0), DoubleBits(2.5)) << "a[0]";
    EXPECT_EQ(written("a", 1, 0), DoubleBits(-2.5)) << "a[1]";
    EXPECT_EQ(written("q", 1, 0), DoubleBits(2.5)) << "q.z";
    // Element e, column c of a double matrix array from slot 2 * (e *
    // columns + c): doubles 0 and 1, then 2 and 3.
    EXPECT_EQ(written("mb", 0, 0), DoubleBits(2.5)) << "mb[0][0].x";
    EXPECT_EQ(written("mb", 0, 2), DoubleBits(7.5)) << "mb[0][0].y";
    EXPECT_EQ(written("mb", 3, 0), DoubleBits(-2.5)) << "mb[0][1].z";
    EXPECT_EQ(written("mb", 4, 2), DoubleBits(7.5)) << "mb[1][0].y";
    EXPECT_EQ(written("mb", 6, 2), DoubleBits(2.5)) << "mb[1][1].y";
    EXPECT_EQ(written("mb", 7, 0), DoubleBits(0.0)) << "mb[1][1].z";
    Emitted e(
        "#version 400\nflat in dvec3 q; flat in double w; flat in dmat3 n;\n"
        "flat in dmat2x3 mb[2];\n"
        "out uvec4 o0; out uvec4 o1; out uvec4 o2; out uvec4 o3;\n"
        "void main() {\n"
        "  o0 = uvec4(unpackDouble2x32(q.z + w), unpackDouble2x32(q.x));\n"
        "  o1 = uvec4(unpackDouble2x32(n[2].z), unpackDouble2x32((n * q).y));\n"
        "  dmat2x3 c[2] = mb;\n"
        "  o2 = uvec4(unpackDouble2x32(mb[1][0].y), unpackDouble2x32(c[0][1].z));\n"
        "  o3 = uvec4(unpackDouble2x32((mb[0] * dvec2(2.0lf, 0.5lf)).z),\n"
        "             unpackDouble2x32(c[1][1].y));\n"
        "}\n",
        4, nullptr, [&](Stage* s) { s->varyings = vertex.generated.stage.outputVaryings; });
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    auto put = [&](const char* name, uint32_t offset, std::initializer_list<double> values) {
        StoreDoubleInputs(e, name, offset, values);
    };
    const double q[3] = {1.5, -2.0, 4.125}, w = 0.75;
    const double n[3][3] = {{0.5, 1.5, 2.5}, {-3.0, 4.0, 5.0}, {6.0, -7.0, 8.25}};
    put("q", 0, {q[0], q[1], q[2]});
    put("w", 0, {w});
    for (uint32_t c = 0; c < 3; ++c) put("n", 2 * c, {n[c][0], n[c][1], n[c][2]});
    const double mb[2][2][3] = {{{0.5, 1.0, 1.5}, {2.0, 2.5, 3.0}},
                                {{-0.5, -1.0, -1.5}, {-2.0, -2.5, -3.0}}};
    for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t c = 0; c < 2; ++c)
            put("mb", 2 * (2 * k + c), {mb[k][c][0], mb[k][c][1], mb[k][c][2]});
    ASSERT_TRUE(e.generated.Run());
    const double ny = n[0][1] * q[0] + n[1][1] * q[1] + n[2][1] * q[2];
    ExpectDoubles(e,
                  {{"q.z + w", q[2] + w, "o0", 0},
                   {"q.x", q[0], "o0", 2},
                   {"n[2].z", n[2][2], "o1", 0},
                   {"(n * q).y", ny, "o1", 2},
                   {"mb[1][0].y", mb[1][0][1], "o2", 0},
                   {"c[0][1].z", mb[0][1][2], "o2", 2},
                   {"(mb[0] * v).z", mb[0][0][2] * 2.0 + mb[0][1][2] * 0.5, "o3", 0},
                   {"c[1][1].y", mb[1][1][1], "o3", 2}},
                  SameBits);
}

// Three array levels in a storage block, the start of a compute body with
// the indexes i, j and k, and the word of each element: word n of the
// block starts as n.
struct NestedBufferArrays {
    explicit NestedBufferArrays(const char* layout)
        : packed(std::string(layout) == "std430"),
          sStep(packed ? 7 : 28),
          tAt(packed ? 1 : 4),
          tStep(packed ? 3 : 12),
          vStep(packed ? 1 : 4),
          wAt(packed ? 2 : 8),
          declarations(std::string("#version 430\nlayout(local_size_x = 1) in;\n"
                                   "struct T { float v[2]; float w; };\n"
                                   "struct S { float c; T t[2]; };\nlayout(") +
                       layout +
                       ", binding = 0) buffer Out { vec4 r; S s[2]; };\n"
                       "uniform ivec3 ijk;\n"
                       "void main() {\n"
                       "  int i = ijk.x; int j = ijk.y; int k = ijk.z;\n") {}
    // std430: T is 3 words (v at +0 and +1, w at +2), S 7 (c at +0, t at
    // +1). std140: array elements and structures take 4-word steps: T is
    // 12 words (v at +0 and +4, w at +8), S 28 (t at +4).
    uint32_t V(uint32_t i, uint32_t j, uint32_t k) const {
        return 4 + sStep * i + tAt + tStep * j + vStep * k;
    }
    uint32_t W(uint32_t i, uint32_t j) const { return 4 + sStep * i + tAt + tStep * j + wAt; }
    uint32_t C(uint32_t i) const { return 4 + sStep * i; }
    const bool packed;
    const uint32_t sStep, tAt, tStep, vStep, wAt;
    const std::string declarations;
};

using NestedBufferWords = std::function<void(const NestedBufferArrays&, std::vector<uint32_t>*,
                                             uint32_t, uint32_t, uint32_t)>;

// Runs the body in both layouts for a few i, j and k and compares the
// whole block with what `expect` makes of the starting words.
void ExpectNestedBufferArrays(const char* body, const NestedBufferWords& expect) {
    for (const char* layout : {"std430", "std140"}) {
        SCOPED_TRACE(layout);
        const NestedBufferArrays b(layout);
        Emitted e(b.declarations + body + "}\n", 5);
        ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
        for (const auto& [i, j, k] : {std::tuple{0u, 1u, 1u}, std::tuple{1u, 0u, 1u},
                                      std::tuple{1u, 1u, 0u}, std::tuple{0u, 0u, 0u}}) {
            auto& memory = e.generated.interpreter.memory;
            std::vector<uint32_t> words(64);
            for (uint32_t n = 0; n < 64; ++n) words[n] = Bits(static_cast<float>(n));
            memory[{19, 0}] = words;
            e.SetUniform("ijk", {i, j, k, 0});
            ASSERT_TRUE(e.generated.Run());
            std::vector<uint32_t> expected = words;
            expect(b, &expected, i, j, k);
            EXPECT_EQ(memory[std::make_pair(19u, 0u)], expected) << i << j << k << "\n"
                                                                 << e.generated.Listing();
        }
    }
}

TEST(CodeEmission, ArraysInStructureArraysInsideStructureArraysOfBuffers) {
    // Each index steps by its own level's stride, under constant and
    // run-time indexes, for loads and stores.
    ExpectNestedBufferArrays(
        "  r = vec4(s[i].t[j].v[k], s[1].t[1].v[1], s[i].t[j].w, s[1].c);\n"
        "  s[1 - i].t[j].v[k] = 6.5;\n"
        "  s[i].t[1 - j].w = 7.5;\n",
        [](const NestedBufferArrays& b, std::vector<uint32_t>* expected, uint32_t i, uint32_t j,
           uint32_t k) {
            (*expected)[0] = Bits(static_cast<float>(b.V(i, j, k)));
            (*expected)[1] = Bits(static_cast<float>(b.V(1, 1, 1)));
            (*expected)[2] = Bits(static_cast<float>(b.W(i, j)));
            (*expected)[3] = Bits(static_cast<float>(b.C(1)));
            (*expected)[b.V(1 - i, j, k)] = Bits(6.5f);
            (*expected)[b.W(i, 1 - j)] = Bits(7.5f);
        });
}

TEST(CodeEmission, WholeStructureArraysCopiedOutOfBuffers) {
    // Whole arrays of structures holding structure arrays copied out of a
    // storage block into locals, then read back at every level.
    ExpectNestedBufferArrays(
        "  S a[2] = s;\n  T t2[2] = s[1 - i].t;\n  S c = s[j];\n"
        "  r = vec4(a[i].t[j].v[k] + 100.0 * a[1].t[0].w,\n"
        "           t2[j].v[k] + 100.0 * t2[1].w, c.t[k].v[i] + 100.0 * c.c,\n"
        "           a[j].c + 100.0 * a[k].t[1 - j].v[1 - i]);\n",
        [](const NestedBufferArrays& b, std::vector<uint32_t>* expected, uint32_t i, uint32_t j,
           uint32_t k) {
            auto f = [](uint32_t x) { return static_cast<float>(x); };
            (*expected)[0] = Bits(f(b.V(i, j, k)) + 100 * f(b.W(1, 0)));
            (*expected)[1] = Bits(f(b.V(1 - i, j, k)) + 100 * f(b.W(1 - i, 1)));
            (*expected)[2] = Bits(f(b.V(j, k, i)) + 100 * f(b.C(j)));
            (*expected)[3] = Bits(f(b.C(j)) + 100 * f(b.V(k, 1 - j, 1 - i)));
        });
}

TEST(CodeEmission, PackedOutputArrayElementsByConstantAndRunTimeIndexes) {
    // Clip distances share registers, four to a register: an element is a
    // component of its register, written and read under constant and
    // run-time indexes.
    Emitted e(
        "#version 130\nout float gl_ClipDistance[6];\nuniform int i;\nuniform vec4 u;\n"
        "void main() {\n"
        "  for (int k = 0; k < 6; ++k) gl_ClipDistance[k] = float(k) + 0.5;\n"
        "  gl_ClipDistance[i] = u.x;\n"
        "  gl_ClipDistance[4] = u.y;\n"
        "  gl_Position = vec4(gl_ClipDistance[i + 1], gl_ClipDistance[5], gl_ClipDistance[2], "
        "1.0);\n"
        "}\n",
        0);
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    const uint32_t first = e.Operand("gl_ClipDistance").registerNumber;
    const uint32_t position = e.Operand("gl_Position").registerNumber;
    for (const uint32_t i : {0u, 1u, 3u, 4u}) {
        e.SetUniform("i", {i, 0, 0, 0});
        e.SetUniform("u", F(-1.0f, -2.0f, 0.0f, 0.0f));
        ASSERT_TRUE(e.generated.Run());
        float clip[8] = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 0.0f, 0.0f};
        clip[i] = -1.0f;
        clip[4] = -2.0f;
        const auto& outputs = e.generated.interpreter.outputs;
        const std::string listing = e.generated.Listing();
        EXPECT_EQ(outputs.at(first), F(clip[0], clip[1], clip[2], clip[3])) << i << "\n" << listing;
        EXPECT_EQ(outputs.at(first + 1)[0], Bits(clip[4])) << i << "\n" << listing;
        EXPECT_EQ(outputs.at(first + 1)[1], Bits(clip[5])) << i << "\n" << listing;
        EXPECT_EQ(outputs.at(position), F(clip[i + 1], clip[5], clip[2], 1.0f)) << i << "\n"
                                                                                << listing;
    }
}

TEST(CodeEmission, DoublesInStorageBuffersAtTheirLayoutOffsets) {
    // std430: r at byte 0, the doubles of a at 16 + 8k, the dvec2s of b at
    // 48 + 16k; loads, a whole store and a store of a constructor.
    Emitted e(
        "#version 430\nlayout(local_size_x = 1) in;\n"
        "layout(std430, binding = 0) buffer Out { dvec2 r; double a[3]; dvec2 b[2]; };\n"
        "uniform int i;\n"
        "void main() { r = dvec2(a[i], a[2]) + b[i]; b[1 - i] = dvec2(a[1], 5.0lf); }\n",
        5);
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    const double a[3] = {1.5, 2.25, -3.0};
    const double b[2][2] = {{10, 20}, {30, 40}};
    auto put = [](std::vector<uint32_t>* words, uint32_t at, double d) {
        const uint64_t bits = DoubleBits(d);
        (*words)[at] = static_cast<uint32_t>(bits);
        (*words)[at + 1] = static_cast<uint32_t>(bits >> 32);
    };
    for (const uint32_t i : {0u, 1u}) {
        std::vector<uint32_t> words(20, 0);
        for (uint32_t k = 0; k < 3; ++k) put(&words, 4 + 2 * k, a[k]);
        for (uint32_t k = 0; k < 2; ++k)
            for (uint32_t c = 0; c < 2; ++c) put(&words, 12 + 4 * k + 2 * c, b[k][c]);
        auto& memory = e.generated.interpreter.memory;
        memory[{19, 0}] = words;
        e.SetUniform("i", {i, 0, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        std::vector<uint32_t> expected = words;
        put(&expected, 0, a[i] + b[i][0]);
        put(&expected, 2, a[2] + b[i][1]);
        put(&expected, 12 + 4 * (1 - i), a[1]);
        put(&expected, 14 + 4 * (1 - i), 5.0);
        EXPECT_EQ(memory[std::make_pair(19u, 0u)], expected) << i << "\n" << e.generated.Listing();
    }
}

TEST(CodeEmission, MatricesOfStorageBuffersByColumnAndRow) {
    // std140 matrices in a storage block, column- and row-major, read and
    // written through constant and run-time column and component indexes:
    // column j of the column-major one at 16 + 16j, element (j, k) of the
    // row-major one at 64 + 16k + 4j.
    Emitted e(
        "#version 430\nlayout(local_size_x = 1) in;\n"
        "layout(std140, binding = 0) buffer B { vec4 pad; mat3 c; layout(row_major) mat3 rm; "
        "vec4 o; };\n"
        "uniform ivec2 jk;\n"
        "void main() {\n"
        "  int j = jk.x; int k = jk.y;\n"
        "  o = vec4(c[j][k], rm[j][k], c[1][2], rm[1][2]);\n"
        "  c[k][j] = 7.0;\n"
        "  rm[k][j] = 8.0;\n"
        "  rm[2] = vec3(1.0, 2.0, 3.0);\n"
        "  c[j] = vec3(4.0, 5.0, 6.0);\n"
        "}\n",
        5);
    ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
    auto column = [](uint32_t j, uint32_t k) { return 4 + 4 * j + k; };
    auto row = [](uint32_t j, uint32_t k) { return 16 + 4 * k + j; };
    for (const auto& [j, k] : {std::pair{0u, 1u}, std::pair{2u, 0u}, std::pair{1u, 2u}}) {
        std::vector<uint32_t> words(32);
        for (uint32_t n = 0; n < 32; ++n) words[n] = Bits(static_cast<float>(n));
        auto& memory = e.generated.interpreter.memory;
        memory[{19, 0}] = words;
        e.SetUniform("jk", {j, k, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        std::vector<uint32_t> expected = words;
        expected[28] = Bits(static_cast<float>(column(j, k)));
        expected[29] = Bits(static_cast<float>(row(j, k)));
        expected[30] = Bits(static_cast<float>(column(1, 2)));
        expected[31] = Bits(static_cast<float>(row(1, 2)));
        expected[column(k, j)] = Bits(7.0f);
        expected[row(k, j)] = Bits(8.0f);
        for (uint32_t r = 0; r < 3; ++r) expected[row(2, r)] = Bits(1.0f + static_cast<float>(r));
        for (uint32_t r = 0; r < 3; ++r)
            expected[column(j, r)] = Bits(4.0f + static_cast<float>(r));
        EXPECT_EQ(memory[std::make_pair(19u, 0u)], expected) << j << k << "\n"
                                                             << e.generated.Listing();
    }
}

// Runs `e`, compiled from the one statement `text`, on the words `words`
// of the memory `area` (the first storage block unless said) with the
// uniforms i, j and k it indexes by; the area after it.
std::vector<uint32_t> RunIndexedStore(Emitted* e, const std::string& text,
                                      const std::vector<uint32_t>& words, uint32_t i, uint32_t j,
                                      uint32_t k, std::pair<uint32_t, uint32_t> area = {19, 0}) {
    auto& memory = e->generated.interpreter.memory;
    memory[area] = words;
    for (const auto& [name, value] : {std::pair{"i", i}, std::pair{"j", j}, std::pair{"k", k}})
        if (text.find(std::string(name) + "]") != std::string::npos)
            e->SetUniform(name, {value, 0, 0, 0});
    EXPECT_TRUE(e->generated.Run());
    return memory[area];
}

// A store through a component index of a storage-block member writes that
// one word: vector components and matrix elements by constant and run-time
// indexes, plain and compound assignments, in both layouts; every other
// word of the block keeps its value.
TEST(CodeEmission, StoresThroughComponentIndexesWriteOneWord) {
    // The statement, with `N` standing for the vector's last component, and
    // the word it changes (from the member's first) given the indexes i, j
    // and k, with the member's column stride.
    struct Statement {
        const char* text;
        char member;  // 'v' the vector, 'm' the column-major matrix, 'r' the row-major one
        std::function<uint32_t(uint32_t i, uint32_t j, uint32_t k, uint32_t n, uint32_t stride)>
            word;
        float value;  // written, or added when `add`
        bool add;
    };
    auto vi = [](uint32_t i, uint32_t, uint32_t, uint32_t, uint32_t) { return i; };
    auto vlast = [](uint32_t, uint32_t, uint32_t, uint32_t n, uint32_t) { return n - 1; };
    auto v1 = [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 1u; };
    // Element (column j, row k) of a matrix; a negative index is the
    // run-time one.
    auto element = [](bool rowMajor, int32_t j, int32_t k) {
        return [=](uint32_t, uint32_t rj, uint32_t rk, uint32_t, uint32_t stride) {
            const uint32_t cj = j < 0 ? rj : static_cast<uint32_t>(j);
            const uint32_t ck = k < 0 ? rk : static_cast<uint32_t>(k);
            return rowMajor ? ck * stride / 4 + cj : cj * stride / 4 + ck;
        };
    };
    auto column = [&](int32_t j, int32_t k) { return element(false, j, k); };
    auto row = [&](int32_t j, int32_t k) { return element(true, j, k); };
    const Statement statements[] = {
        {"v[i] = 5.0;", 'v', vi, 5.0f, false},
        {"v[N] = 6.0;", 'v', vlast, 6.0f, false},
        {"v[1] = 6.0;", 'v', v1, 6.0f, false},
        {"v[i] += 2.0;", 'v', vi, 2.0f, true},
        {"v[N] += 2.0;", 'v', vlast, 2.0f, true},
        {"v.y = 6.0;", 'v', v1, 6.0f, false},
        {"m[j][k] = 7.0;", 'm', column(-1, -1), 7.0f, false},
        {"m[1][0] = 7.0;", 'm', column(1, 0), 7.0f, false},
        {"m[0][1] = 7.0;", 'm', column(0, 1), 7.0f, false},
        {"m[j][1] = 7.0;", 'm', column(-1, 1), 7.0f, false},
        {"m[1][k] = 7.0;", 'm', column(1, -1), 7.0f, false},
        {"m[j][k] += 3.0;", 'm', column(-1, -1), 3.0f, true},
        {"m[j].y = 7.0;", 'm', column(-1, 1), 7.0f, false},
        {"r[j][k] = 8.0;", 'r', row(-1, -1), 8.0f, false},
        {"r[1][0] = 8.0;", 'r', row(1, 0), 8.0f, false},
        {"r[j][1] = 8.0;", 'r', row(-1, 1), 8.0f, false},
        {"r[0][k] += 3.0;", 'r', row(0, -1), 3.0f, true},
        {"r[j].y = 8.0;", 'r', row(-1, 1), 8.0f, false},
        {"r[1].x += 3.0;", 'r', row(1, 0), 3.0f, true},
    };
    for (const char* layout : {"std430", "std140"}) {
        const bool std430 = std::string(layout) == "std430";
        for (uint32_t n = 2; n <= 4; ++n) {
            // f at 0; the vector at its alignment; the matrices after it,
            // their columns (rows) 8 bytes apart in std430 and 16 in std140.
            const uint32_t vector = n == 2 ? 8 : 16;
            const uint32_t stride = std430 ? 8 : 16;
            const uint32_t matrix = (vector + 4 * n + stride - 1) / stride * stride;
            const uint32_t rowMajor = matrix + 2 * stride;
            for (const Statement& s : statements) {
                std::string text = s.text;
                if (size_t at = text.find('N'); at != std::string::npos)
                    text[at] = static_cast<char>('0' + n - 1);
                const std::string source =
                    std::string("#version 430\nlayout(local_size_x = 1) in;\nlayout(") + layout +
                    ", binding = 0) buffer U { float f; vec" + std::to_string(n) +
                    " v; mat2 m; layout(row_major) mat2 r; };\n"
                    "uniform int i; uniform int j; uniform int k;\n"
                    "void main() { " +
                    text + " }\n";
                SCOPED_TRACE(source);
                Emitted e(source, 5);
                ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
                const uint32_t offsets[] = {vector, matrix, rowMajor};
                const uint32_t first = offsets[std::string("vmr").find(s.member)] / 4;
                // The vector's index takes every component, the matrices'
                // every element.
                std::vector<std::array<uint32_t, 3>> runs;
                for (uint32_t c = 0; c < (s.member == 'v' ? n : 4); ++c)
                    runs.push_back(s.member == 'v' ? std::array{c, 0u, 0u}
                                                   : std::array{0u, c >> 1, c & 1});
                for (const auto& [i, j, k] : runs) {
                    std::vector<uint32_t> words(32);
                    for (uint32_t w = 0; w < 32; ++w)
                        words[w] = Bits(100.0f + static_cast<float>(w));
                    std::vector<uint32_t> expected = words;
                    const uint32_t at = first + s.word(i, j, k, n, stride);
                    expected[at] =
                        Bits(s.add ? 100.0f + static_cast<float>(at) + s.value : s.value);
                    EXPECT_EQ(RunIndexedStore(&e, text, words, i, j, k), expected)
                        << "i = " << i << ", j = " << j << ", k = " << k << "\n"
                        << e.generated.Listing();
                }
            }
        }
    }
}

// A shared variable's component is one word of the shared area: vector
// components, matrix elements and components of array elements, stored and
// read by constant and run-time indexes, with plain and compound
// assignments; an index into an array of vectors steps by the element.
// Every word of the area is checked after each statement.
TEST(CodeEmission, SharedComponentIndexesAddressOneWord) {
    using Word = std::function<uint32_t(uint32_t i, uint32_t j, uint32_t k, uint32_t n)>;
    const Word vi = [](uint32_t i, uint32_t, uint32_t, uint32_t) { return i; };
    const Word vlast = [](uint32_t, uint32_t, uint32_t, uint32_t n) { return n - 1; };
    const Word v1 = [](uint32_t, uint32_t, uint32_t, uint32_t) { return 1u; };
    // Column j, row k of a mat2: columns two words apart; a negative index
    // is the run-time one.
    auto m = [](int32_t j, int32_t k) -> Word {
        return [=](uint32_t, uint32_t rj, uint32_t rk, uint32_t) {
            return 2 * (j < 0 ? rj : static_cast<uint32_t>(j)) +
                   (k < 0 ? rk : static_cast<uint32_t>(k));
        };
    };
    // Component k of element i of a vec4 array.
    auto e4 = [](int32_t i, int32_t k) -> Word {
        return [=](uint32_t ri, uint32_t, uint32_t rk, uint32_t) {
            return 4 * (i < 0 ? ri : static_cast<uint32_t>(i)) +
                   (k < 0 ? rk : static_cast<uint32_t>(k));
        };
    };
    // The declaration (`V` the vector of 2 to 4 components) and statement
    // (`N` the vector's last component); the first word the statement
    // writes, or reads into r, given the indexes i, j and k and the
    // vector's size n; `count` words from there take value, value + 1, ...
    struct Case {
        const char* declaration;
        const char* text;
        Word word;
        float value;  // written, or added when `add`
        bool add;
        bool read;       // r = the word; the area keeps its values
        uint32_t count;  // words written
        uint32_t words;  // of the shared area (0: n)
    };
    const Case cases[] = {
        {"V a;", "a[i] = 5.0;", vi, 5.0f, false, false, 1, 0},
        {"V a;", "a[N] = 6.0;", vlast, 6.0f, false, false, 1, 0},
        {"V a;", "a[i] += 2.0;", vi, 2.0f, true, false, 1, 0},
        {"V a;", "a[1] += 2.0;", v1, 2.0f, true, false, 1, 0},
        {"V a;", "a.y = 6.0;", v1, 6.0f, false, false, 1, 0},
        {"V a;", "r = a[i];", vi, 0.0f, false, true, 1, 0},
        {"V a;", "r = a[N];", vlast, 0.0f, false, true, 1, 0},
        {"mat2 a;", "a[j][k] = 7.0;", m(-1, -1), 7.0f, false, false, 1, 4},
        {"mat2 a;", "a[1][0] = 7.0;", m(1, 0), 7.0f, false, false, 1, 4},
        {"mat2 a;", "a[j][1] += 3.0;", m(-1, 1), 3.0f, true, false, 1, 4},
        {"mat2 a;", "a[1][k] = 7.0;", m(1, -1), 7.0f, false, false, 1, 4},
        {"mat2 a;", "a[j].y = 7.0;", m(-1, 1), 7.0f, false, false, 1, 4},
        {"mat2 a;", "a[j] = vec2(7.0, 8.0);", m(-1, 0), 7.0f, false, false, 2, 4},
        {"mat2 a;", "r = a[j][k];", m(-1, -1), 0.0f, false, true, 1, 4},
        {"vec4 a[4];", "a[i] = vec4(5.0, 6.0, 7.0, 8.0);", e4(-1, 0), 5.0f, false, false, 4, 16},
        {"vec4 a[4];", "a[i][k] = 7.0;", e4(-1, -1), 7.0f, false, false, 1, 16},
        {"vec4 a[4];", "a[2][k] += 3.0;", e4(2, -1), 3.0f, true, false, 1, 16},
        {"vec4 a[4];", "a[i].y = 7.0;", e4(-1, 1), 7.0f, false, false, 1, 16},
        {"vec4 a[4];", "a[i][3] = 7.0;", e4(-1, 3), 7.0f, false, false, 1, 16},
        {"vec4 a[4];", "r = a[i][k];", e4(-1, -1), 0.0f, false, true, 1, 16},
    };
    for (const Case& c : cases) {
        const bool vector = std::string(c.declaration) == "V a;";
        for (uint32_t n = vector ? 2 : 4; n <= 4; ++n) {
            std::string declaration = c.declaration;
            if (vector) declaration = "vec" + std::to_string(n) + " a;";
            std::string text = c.text;
            if (size_t at = text.find('N'); at != std::string::npos)
                text[at] = static_cast<char>('0' + n - 1);
            const std::string source = "#version 430\nlayout(local_size_x = 1) in;\nshared " +
                                       declaration +
                                       "\nlayout(std430, binding = 0) buffer Out { float r; };\n"
                                       "uniform int i; uniform int j; uniform int k;\n"
                                       "void main() { " +
                                       text + " }\n";
            SCOPED_TRACE(source);
            Emitted e(source, 5);
            ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
            const uint32_t size = c.words != 0 ? c.words : n;
            // The indexes run over every word: i over the vector's
            // components, j and k over the matrix's columns and rows, i and
            // k over the array's elements and components.
            for (uint32_t run = 0; run < size; ++run) {
                const uint32_t i = size == 16 ? run >> 2 : run, j = run >> 1,
                               k = size == 16 ? run & 3 : run & 1;
                std::vector<uint32_t> words(size);
                for (uint32_t w = 0; w < size; ++w) words[w] = Bits(100.0f + static_cast<float>(w));
                std::vector<uint32_t> expected = words;
                const uint32_t at = c.word(i, j, k, n);
                ASSERT_LE(at + c.count, size);
                auto& memory = e.generated.interpreter.memory;
                memory[{19, 0}] = {0};
                if (!c.read)
                    for (uint32_t w = 0; w < c.count; ++w)
                        expected[at + w] = Bits(c.add ? 100.0f + static_cast<float>(at) + c.value
                                                      : c.value + static_cast<float>(w));
                EXPECT_EQ(RunIndexedStore(&e, text, words, i, j, k, {20, 0}), expected)
                    << "i = " << i << ", j = " << j << ", k = " << k << "\n"
                    << e.generated.Listing();
                if (c.read) {
                    EXPECT_EQ(memory[std::make_pair(19u, 0u)],
                              std::vector<uint32_t>{Bits(100.0f + static_cast<float>(at))})
                        << "i = " << i << ", j = " << j << ", k = " << k << "\n"
                        << e.generated.Listing();
                }
            }
        }
    }
}

// Doubles of storage-block vectors and matrix columns written through a
// run-time component index: the chosen double changes, every other word of
// the block keeps its value.
TEST(CodeEmission, DoubleStoresThroughRunTimeComponentIndexesWriteOneDouble) {
    // The block in doubles: f at 0, v at 4, m's columns at 8 and 10, w at 12
    // (the same in both layouts).
    struct Statement {
        const char* text;
        uint32_t first;  // the member's first double
        uint32_t count;  // doubles the index chooses among
        bool matrix;     // indexed m[j][k]: the double 2j + k
        double value;    // written, or added when `add`
        bool add;
    };
    const Statement statements[] = {
        {"v[i] = 5.0lf;", 4, 4, false, 5.0, false},
        {"v[i] += 2.0lf;", 4, 4, false, 2.0, true},
        {"w[i] = 5.0lf;", 12, 3, false, 5.0, false},
        {"m[j][k] = 7.0lf;", 8, 4, true, 7.0, false},
        {"m[1][k] += 2.0lf;", 10, 2, false, 2.0, true},
    };
    for (const char* layout : {"std430", "std140"}) {
        for (const Statement& s : statements) {
            const std::string source =
                std::string("#version 430\nlayout(local_size_x = 1) in;\nlayout(") + layout +
                ", binding = 0) buffer U { double f; dvec4 v; dmat2 m; dvec3 w; };\n"
                "uniform int i; uniform int j; uniform int k;\n"
                "void main() { " +
                s.text + " }\n";
            SCOPED_TRACE(source);
            Emitted e(source, 5);
            ASSERT_EQ(e.result, 0) << e.generated.stage.verboseLog.text;
            const std::string text = s.text;
            for (uint32_t c = 0; c < s.count; ++c) {
                // Double q holds 100 + q.
                std::vector<uint32_t> words(32);
                auto put = [](std::vector<uint32_t>* to, uint32_t q, double d) {
                    const uint64_t bits = DoubleBits(d);
                    (*to)[2 * q] = static_cast<uint32_t>(bits);
                    (*to)[2 * q + 1] = static_cast<uint32_t>(bits >> 32);
                };
                for (uint32_t q = 0; q < 16; ++q) put(&words, q, 100.0 + q);
                const uint32_t i = c, j = s.matrix ? c >> 1 : 0, k = s.matrix ? c & 1 : c;
                std::vector<uint32_t> expected = words;
                const uint32_t at = s.first + c;
                put(&expected, at, s.add ? 100.0 + at + s.value : s.value);
                EXPECT_EQ(RunIndexedStore(&e, text, words, i, j, k), expected)
                    << "i = " << i << ", j = " << j << ", k = " << k << "\n"
                    << e.generated.Listing();
            }
        }
    }
}

// A matrix scaled into a local of the other register layout keeps every
// element: a mat2x3 uniform (a column per register) into a local (a row per
// register) has three rows of two.
TEST(CodeEmission, ScaledNonSquareMatricesKeepEveryElementAcrossLayouts) {
    for (const char* type : {"mat2x3", "mat3x2"}) {
        SCOPED_TRACE(type);
        const bool twoByThree = std::string(type) == "mat2x3";
        Emitted e(std::string("#version 430\nuniform ") + type +
                  " y;\nout vec4 o;\nout vec4 p;\n"
                  "void main() { o = vec4((y * 2.0 + y)[1], 0.0" +
                  (twoByThree ? "" : ", 0.0") + "); " + type + " t = 2.0 * y; p = vec4(t[1], 0.0" +
                  (twoByThree ? "" : ", 0.0") + "); }\n");
        ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
        // Column k holds 10k + r + 1 in row r.
        const int32_t columns = twoByThree ? 2 : 3, rows = twoByThree ? 3 : 2;
        for (int32_t k = 0; k < columns; ++k)
            e.Store(e.Operand("y"), static_cast<uint32_t>(k),
                    F(10.0f * k + 1, 10.0f * k + 2, rows > 2 ? 10.0f * k + 3 : 0, 0));
        ASSERT_TRUE(e.generated.Run());
        const std::string listing = e.generated.Listing();
        EXPECT_EQ(e.Output("o"), F(33, 36, rows > 2 ? 39 : 0, 0)) << listing;
        EXPECT_EQ(e.Output("p"), F(22, 24, rows > 2 ? 26 : 0, 0)) << listing;
    }
}

// Row-major double matrices in an array and in an array of structures of a
// std430 storage block, chosen at run time, read and written where their
// offsets and the block's row stride place them; and the same words as the
// column-major matrices of their transposes.
TEST(CodeEmission, RowMajorDoubleMatricesOfArraysAndStructures) {
    const char* sources[] = {
        "#version 430\nstruct S { double a; dmat2x3 m; };\n"
        "layout(std430, row_major, binding = 0) buffer B { float f; dmat2x3 m[2]; S s[2]; };\n"
        "uniform int i; uniform int j;\nout vec4 o0; out vec4 o1;\n"
        "void main() {\n"
        "  o0 = vec4(m[i][1], s[i].a);\n"
        "  o1 = vec4(s[i].m[0][2], s[1].m[1][j], m[1][i].z, 0.0);\n"
        "  m[i][0][j] = 7.0; s[i].m[1] = dvec3(1.0, 2.0, 3.0);\n"
        "}\n",
        "#version 430\nstruct S { double a; dmat3x2 m; };\n"
        "layout(std430, binding = 0) buffer B { float f; dmat3x2 m[2]; S s[2]; };\n"
        "uniform int i; uniform int j;\nout vec4 o0; out vec4 o1;\n"
        "void main() {\n"
        "  o0 = vec4(m[i][0][1], m[i][1][1], m[i][2][1], s[i].a);\n"
        "  o1 = vec4(s[i].m[2][0], s[1].m[j][1], m[1][2][i], 0.0);\n"
        "  m[i][j][0] = 7.0; s[i].m[0][1] = 1.0; s[i].m[1][1] = 2.0; s[i].m[2][1] = 3.0;\n"
        "}\n",
    };
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        Emitted e(source);
        ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
        // Rows of two doubles 16 bytes apart: m[n] at 16 + 48n, s[n] at
        // 112 + 64n with its matrix 16 bytes on; element (column k, row r) of
        // a matrix at n + 16r + 8k holds 100 * (matrix + 1) + 10k + r.
        const uint32_t matrices[4] = {16, 64, 128, 192};
        auto at = [&](uint32_t n, int32_t k, int32_t r) { return matrices[n] + 16 * r + 8 * k; };
        auto value = [](uint32_t n, int32_t k, int32_t r) { return 100.0 * (n + 1) + 10 * k + r; };
        std::vector<uint32_t> words(64);
        auto put = [](std::vector<uint32_t>* w, uint32_t offset, double x) {
            const uint64_t bits = DoubleBits(x);
            (*w)[offset / 4] = static_cast<uint32_t>(bits);
            (*w)[offset / 4 + 1] = static_cast<uint32_t>(bits >> 32);
        };
        words[0] = Bits(0.5f);
        for (uint32_t n = 0; n < 4; ++n)
            for (int32_t k = 0; k < 2; ++k)
                for (int32_t r = 0; r < 3; ++r) put(&words, at(n, k, r), value(n, k, r));
        put(&words, 112, -1.5);
        put(&words, 176, -2.5);
        for (const auto& [i, j] : {std::pair{0, 2}, std::pair{1, 0}, std::pair{1, 1}}) {
            SCOPED_TRACE(testing::Message() << "i = " << i << ", j = " << j);
            e.generated.interpreter.memory[{19, 0}] = words;
            e.SetUniform("i", {static_cast<uint32_t>(i), 0, 0, 0});
            e.SetUniform("j", {static_cast<uint32_t>(j), 0, 0, 0});
            ASSERT_TRUE(e.generated.Run());
            const std::string listing = e.generated.Listing();
            const uint32_t u = static_cast<uint32_t>(i);
            auto f = [](double x) { return static_cast<float>(x); };
            EXPECT_EQ(e.Output("o0"), F(f(value(u, 1, 0)), f(value(u, 1, 1)), f(value(u, 1, 2)),
                                        i == 0 ? -1.5f : -2.5f))
                << listing;
            EXPECT_EQ(e.Output("o1"),
                      F(f(value(2 + u, 0, 2)), f(value(3, 1, j)), f(value(1, u, 2)), 0))
                << listing;
            std::vector<uint32_t> expected = words;
            put(&expected, at(u, 0, j), 7.0);
            for (int32_t r = 0; r < 3; ++r) put(&expected, at(2 + u, 1, r), 1.0 + r);
            const std::vector<uint32_t>& stored = e.generated.interpreter.memory[{19, 0}];
            EXPECT_EQ(stored, expected) << listing;
        }
    }
}

// Row-major double matrices of a storage block through function arguments,
// out parameters, compound assignments, increments, structure copies,
// matrix and vector products and built-ins, against the host: the whole
// block's words after each body.
TEST(CodeEmission, RowMajorDoubleMatrixOperationsMatchTheHost) {
    // The block's values, [column][row].
    struct Block {
        double y[3][3], z[3][3], r[2][2][3], a[2], m[2][3][3];
    };
    Block start = {};
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t r = 0; r < 3; ++r) {
            start.y[k][r] = 1 + k + 3 * r + (k == r ? 4 : 0);
            start.z[k][r] = 2 * k - r + 1;
            for (int32_t n = 0; n < 2; ++n) {
                start.m[n][k][r] = 1000 * (n + 1) + 10 * k + r;
                if (k < 2) start.r[n][k][r] = 100 * (n + 1) + 10 * k + r;
            }
        }
    start.a[0] = 0.5;
    start.a[1] = -0.25;
    // Row-major words: y at 32, z at 128 (rows 32 bytes apart), r at 224
    // and 272 (rows 16 apart), s[n] at 320 + 128n with m 32 bytes on.
    auto words = [](const Block& b) {
        std::vector<uint32_t> w(144);
        w[0] = Bits(0.5f);
        auto put = [&](uint32_t offset, double x) {
            const uint64_t bits = DoubleBits(x);
            w[offset / 4] = static_cast<uint32_t>(bits);
            w[offset / 4 + 1] = static_cast<uint32_t>(bits >> 32);
        };
        for (uint32_t k = 0; k < 3; ++k)
            for (uint32_t r = 0; r < 3; ++r) {
                put(32 + 32 * r + 8 * k, b.y[k][r]);
                put(128 + 32 * r + 8 * k, b.z[k][r]);
                for (uint32_t n = 0; n < 2; ++n) {
                    put(352 + 128 * n + 32 * r + 8 * k, b.m[n][k][r]);
                    if (k < 2) put(224 + 48 * n + 16 * r + 8 * k, b.r[n][k][r]);
                }
            }
        for (uint32_t n = 0; n < 2; ++n) put(320 + 128 * n, b.a[n]);
        return w;
    };
    auto det = [](const double(*m)[3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[2][1] * m[1][2]) -
               m[1][0] * (m[0][1] * m[2][2] - m[2][1] * m[0][2]) +
               m[2][0] * (m[0][1] * m[1][2] - m[1][1] * m[0][2]);
    };
    struct Case {
        const char* body;
        std::function<void(Block*, double*)> host;  // the block and o
    };
    const Case cases[] = {
        {"z = transpose(y);",
         [](Block* b, double*) {
             for (int32_t k = 0; k < 3; ++k)
                 for (int32_t r = 0; r < 3; ++r) b->z[k][r] = b->y[r][k];
         }},
        {"g(z);",
         [](Block* b, double*) {
             for (int32_t k = 0; k < 3; ++k)
                 for (int32_t r = 0; r < 3; ++r) b->z[k][r] = k == r ? 2 : 0;
         }},
        {"z[i] += dvec3(1.0, 2.0, 3.0);",
         [](Block* b, double*) {
             for (int32_t r = 0; r < 3; ++r) b->z[1][r] += 1 + r;
         }},
        {"y++;",
         [](Block* b, double*) {
             for (auto& column : b->y)
                 for (double& x : column) x += 1;
         }},
        {"s[0] = s[1];",
         [](Block* b, double*) {
             b->a[0] = b->a[1];
             std::memcpy(b->m[0], b->m[1], sizeof b->m[0]);
         }},
        {"r[i] = r[1 - i];",
         [](Block* b, double*) { std::memcpy(b->r[1], b->r[0], sizeof b->r[0]); }},
        {"z = outerProduct(y[0], y[i]);",
         [](Block* b, double*) {
             for (int32_t k = 0; k < 3; ++k)
                 for (int32_t r = 0; r < 3; ++r) b->z[k][r] = b->y[0][r] * b->y[1][k];
         }},
        {"z = matrixCompMult(y, z) - z * y;",
         [](Block* b, double*) {
             double p[3][3] = {};
             for (int32_t k = 0; k < 3; ++k)
                 for (int32_t r = 0; r < 3; ++r)
                     for (int32_t n = 0; n < 3; ++n) p[k][r] += b->z[n][r] * b->y[k][n];
             for (int32_t k = 0; k < 3; ++k)
                 for (int32_t r = 0; r < 3; ++r) b->z[k][r] = b->y[k][r] * b->z[k][r] - p[k][r];
         }},
        {"o = vec4(float(h(y)), float(determinant(y)), float(y == z), float(y != transpose(y)));",
         [&](Block* b, double* o) {
             o[0] = b->y[1][2];
             o[1] = det(b->y);
             o[2] = 0;
             o[3] = 1;
         }},
        {"o = vec4(float(dot(y[0], z[i])), float((y * z)[i][2]), float((z * y[i]).x),\n"
         "         float((y[2] * z).y));",
         [](Block* b, double* o) {
             o[0] = o[1] = o[2] = o[3] = 0;
             for (int32_t n = 0; n < 3; ++n) {
                 o[0] += b->y[0][n] * b->z[1][n];
                 o[1] += b->y[n][2] * b->z[1][n];
                 o[2] += b->z[n][0] * b->y[1][n];
                 o[3] += b->y[2][n] * b->z[1][n];
             }
         }},
    };
    for (const Case& c : cases) {
        const std::string source = std::string(
                                       "#version 430\nstruct S { double a; dmat3 m; };\n"
                                       "layout(std430, row_major, binding = 0) buffer B {\n"
                                       "  float f; dmat3 y; dmat3 z; dmat2x3 r[2]; S s[2]; };\n"
                                       "uniform int i;\nout vec4 o;\n"
                                       "double h(dmat3 m) { return m[1][2]; }\n"
                                       "void g(out dmat3 m) { m = dmat3(2.0); }\n"
                                       "void main() {\n  o = vec4(i - 1);\n  ") +
                                   c.body + "\n}\n";
        SCOPED_TRACE(source);
        Emitted e(source);
        ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
        e.generated.interpreter.memory[{19, 0}] = words(start);
        e.SetUniform("i", {1, 0, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        Block expected = start;
        double o[4] = {0, 0, 0, 0};
        c.host(&expected, o);
        const std::string listing = e.generated.Listing();
        const std::vector<uint32_t>& stored = e.generated.interpreter.memory[{19, 0}];
        EXPECT_EQ(stored, words(expected)) << listing;
        EXPECT_EQ(e.Output("o"), F(static_cast<float>(o[0]), static_cast<float>(o[1]),
                                   static_cast<float>(o[2]), static_cast<float>(o[3])))
            << listing;
    }
}

// An array member of an array of structures in a storage block, read and
// written with constant and run-time indexes at both levels, against the
// host: doubles in vectors of two and three, and floats as the control,
// under std430 and std140.
TEST(CodeEmission, ArraysInsideArraysOfStructuresOfStorageBlocks) {
    struct Case {
        const char* layout;
        const char* scalar;  // "double" or "float"
        int32_t n;           // components of a vector of m
        // Bytes: s[0] from the block's start, from one s to the next, a
        // and m within an s, from one vector of m to the next.
        uint32_t s, sStride, a, m, mStride;
    };
    const Case cases[] = {
        {"std430", "double", 2, 16, 64, 0, 16, 16},  {"std140", "double", 2, 16, 64, 0, 16, 16},
        {"std430", "double", 3, 32, 128, 0, 32, 32}, {"std140", "double", 3, 32, 128, 0, 32, 32},
        {"std430", "float", 2, 8, 32, 0, 8, 8},      {"std140", "float", 2, 16, 64, 0, 16, 16},
    };
    for (const Case& c : cases) {
        const bool doubles = std::strcmp(c.scalar, "double") == 0;
        const std::string vector = std::string(doubles ? "dvec" : "vec") + std::to_string(c.n);
        auto make = [&](const char* first, const char* second, const char* third) {
            return vector + "(" + first + ", " + second +
                   (c.n == 3 ? std::string(", ") + third : "") + ")";
        };
        const std::string last = std::to_string(c.n - 1);
        const std::string source =
            std::string("#version 430\nstruct S { ") + c.scalar + " a; " + vector + " m[3]; };\n" +
            "layout(" + c.layout + ", binding = 0) buffer B { float f; S s[2]; };\n" +
            "uniform int i; uniform int j;\nout vec4 o0; out vec4 o1;\n"
            "void main() {\n"
            "  o0 = vec4(s[1].m[2].xy, s[i].m[j].xy);\n"
            "  o1 = vec4(s[1].m[j].y, s[i].m[2].x, float(s[i].a), float(s[i].m[j][" +
            last + "]));\n  s[0].m[1] = " + make("7.0", "8.0", "6.0") +
            ";\n  s[i].m[j] = " + make("-1.0", "-2.0", "-3.0") +
            ";\n  s[1].m[j].y = 9.0;\n  s[i].m[2].x = 5.0;\n"
            "  s[1 - i].m[2 - j] += " +
            vector + "(0.5);\n  s[i].a = 4.0;\n}\n";
        SCOPED_TRACE(source);
        Emitted e(source);
        EXPECT_EQ(e.result, 0) << e.generated.stage.programLog.text;
        if (e.result != 0) continue;
        // The host's block: a[s] and m[s][vector][component].
        struct Block {
            double a[2], m[2][3][3];
        };
        Block start = {};
        for (int32_t s = 0; s < 2; ++s) {
            start.a[s] = -1.5 - s;
            for (int32_t k = 0; k < 3; ++k)
                for (int32_t r = 0; r < c.n; ++r) start.m[s][k][r] = 100 * (s + 1) + 10 * k + r;
        }
        auto words = [&](const Block& b) {
            std::vector<uint32_t> w((c.s + 2 * c.sStride) / 4);
            w[0] = Bits(0.5f);
            auto put = [&](uint32_t offset, double x) {
                if (!doubles) {
                    w[offset / 4] = Bits(static_cast<float>(x));
                    return;
                }
                const uint64_t bits = DoubleBits(x);
                w[offset / 4] = static_cast<uint32_t>(bits);
                w[offset / 4 + 1] = static_cast<uint32_t>(bits >> 32);
            };
            const uint32_t size = doubles ? 8 : 4;
            for (uint32_t s = 0; s < 2; ++s) {
                put(c.s + c.sStride * s + c.a, b.a[s]);
                for (uint32_t k = 0; k < 3; ++k)
                    for (uint32_t r = 0; r < static_cast<uint32_t>(c.n); ++r)
                        put(c.s + c.sStride * s + c.m + c.mStride * k + size * r, b.m[s][k][r]);
            }
            return w;
        };
        for (const auto& [i, j] : {std::pair{0, 0}, std::pair{1, 2}, std::pair{1, 0},
                                   std::pair{0, 2}, std::pair{1, 1}}) {
            SCOPED_TRACE(testing::Message() << "i = " << i << ", j = " << j);
            e.generated.interpreter.memory[{19, 0}] = words(start);
            e.SetUniform("i", {static_cast<uint32_t>(i), 0, 0, 0});
            e.SetUniform("j", {static_cast<uint32_t>(j), 0, 0, 0});
            ASSERT_TRUE(e.generated.Run());
            const std::string listing = e.generated.Listing();
            Block b = start;
            auto f = [](double x) { return static_cast<float>(x); };
            EXPECT_EQ(e.Output("o0"),
                      F(f(b.m[1][2][0]), f(b.m[1][2][1]), f(b.m[i][j][0]), f(b.m[i][j][1])))
                << listing;
            EXPECT_EQ(e.Output("o1"),
                      F(f(b.m[1][j][1]), f(b.m[i][2][0]), f(b.a[i]), f(b.m[i][j][c.n - 1])))
                << listing;
            const double written[3][3] = {{7, 8, 6}, {-1, -2, -3}};
            for (int32_t r = 0; r < c.n; ++r) b.m[0][1][r] = written[0][r];
            for (int32_t r = 0; r < c.n; ++r) b.m[i][j][r] = written[1][r];
            b.m[1][j][1] = 9;
            b.m[i][2][0] = 5;
            for (int32_t r = 0; r < c.n; ++r) b.m[1 - i][2 - j][r] += 0.5;
            b.a[i] = 4;
            const std::vector<uint32_t>& stored = e.generated.interpreter.memory[{19, 0}];
            EXPECT_EQ(stored, words(b)) << listing;
        }
    }
}

// Arrays inside arrays of structures of a uniform block, read with constant
// and run-time indexes at every level: the block is filled only from the
// offsets, array strides, matrix strides and row-major flags the program
// reports, every component with a value of its own, and each read must give
// the component its name says: the reported name with every index written
// out, '#' and the component counted down the columns; 'i', 'j' and 'k' in
// it stand for the uniforms' values.
TEST(CodeEmission, ArraysInsideArraysOfStructuresOfUniformBlocks) {
    struct Read {
        const char* expression;  // a float
        const char* component;
    };
    struct Case {
        const char* declarations;
        const char* prelude;
        std::vector<Read> reads;
    };
    const Case cases[] = {
        {"struct Q { vec4 y; };\nstruct P { float a; Q q[3]; vec2 v[2]; };\n"
         "layout(std140) uniform U { P u[2]; };\n"
         "float h(P x) { return x.q[k].y.z + x.v[1].y; }\n"
         "float g(vec2 v[2]) { return v[j].x; }\n",
         "Q all[3] = u[i].q;\n  vec2 two[2] = u[1 - i].v;\n  ",
         {{"u[1].q[1].y.x", "u[1].q[1].y#0"},
          {"u[k].v[j].y", "u[k].v[j]#1"},
          {"u[1].q[k].y.z", "u[1].q[k].y#2"},
          {"u[i].q[j].y.w", "u[i].q[j].y#3"},
          {"u[i].q[2].y[k]", "u[i].q[2].y#k"},
          {"u[0].v[1].x", "u[0].v[1]#0"},
          {"u[i].v[1][j]", "u[i].v[1]#j"},
          {"u[i].a", "u[i].a#0"},
          {"u[1].q[j].y.y", "u[1].q[j].y#1"},
          {"u[i].q[0].y.x", "u[i].q[0].y#0"},
          {"u[j].v[0].y", "u[j].v[0]#1"},
          {"u[1].a", "u[1].a#0"},
          {"h(u[i])", "u[i].q[k].y#2&u[i].v[1]#1"},
          {"g(u[1 - i].v)", "u[!].v[j]#0"},
          {"all[k].y.w", "u[i].q[k].y#3"},
          {"all[2].y.y", "u[i].q[2].y#1"},
          {"two[j].y", "u[!].v[j]#1"}}},
        // Nested structures, matrices and scalar arrays through an
        // instance name, whole values copied into locals on the way.
        {"struct R { float b; vec3 c[2]; };\n"
         "struct Q { mat2x3 m; float f[2]; R r[2]; };\n"
         "struct P { float a; Q q[2]; layout(row_major) mat3x2 n[2]; };\n"
         "layout(std140) uniform U { vec3 g; P u[2]; } w;\n",
         "Q t = w.u[i].q[j];\n  P p = w.u[1 - i];\n  vec3 c = w.u[i].q[k].r[j].c[1];\n"
         "  P a[2] = w.u;\n  R b[2] = w.u[k].q[1 - i].r;\n  ",
         {{"w.u[i].q[j].m[k].z", "U.u[i].q[j].m#3k+2"},
          {"w.u[1].q[0].m[1][j]", "U.u[1].q[0].m#3+j"},
          {"w.u[i].q[j].f[k]", "U.u[i].q[j].f[k]#0"},
          {"w.u[i].n[j][2].y", "U.u[i].n[j]#5"},
          {"w.u[1].n[k][i].y", "U.u[1].n[k]#2i+1"},
          {"w.u[i].q[k].r[j].c[1].z", "U.u[i].q[k].r[j].c[1]#2"},
          {"w.u[1].q[1].r[k].b", "U.u[1].q[1].r[k].b#0"},
          {"w.u[j].q[i].r[1].c[k].x", "U.u[j].q[i].r[1].c[k]#0"},
          {"t.m[1].y", "U.u[i].q[j].m#4"},
          {"t.f[1]", "U.u[i].q[j].f[1]#0"},
          {"t.r[k].c[0].z", "U.u[i].q[j].r[k].c[0]#2"},
          {"t.r[1].b", "U.u[i].q[j].r[1].b#0"},
          {"p.q[k].m[0].x", "U.u[!].q[k].m#0"},
          {"p.n[1][1].y", "U.u[!].n[1]#3"},
          {"p.q[1].r[0].c[j].y", "U.u[!].q[1].r[0].c[j]#1"},
          {"c.x + w.g.y", "U.u[i].q[k].r[j].c[1]#0&U.g#1"},
          // Whole arrays three structure levels deep.
          {"a[i].q[j].r[k].c[1].z", "U.u[i].q[j].r[k].c[1]#2"},
          {"a[j].q[k].m[i].y + a[1].n[k][1].x", "U.u[j].q[k].m#3i+1&U.u[1].n[k]#2"},
          {"a[k].q[i].f[j] + a[i].a", "U.u[k].q[i].f[j]#0&U.u[i].a#0"},
          {"b[j].c[i].x + b[1].b", "U.u[k].q[!].r[j].c[i]#0&U.u[k].q[!].r[1].b#0"}}},
        // The elements of a block array, each a block of its own.
        {"struct Q { float b; vec2 c[2]; };\nstruct P { vec3 a; Q q[2]; };\n"
         "layout(std140) uniform U { float g; P u[2]; } w[2];\n",
         "",
         {{"w[1].u[i].q[j].c[k].y", "U[1].u[i].q[j].c[k]#1"},
          {"w[0].u[i].q[j].c[k].x", "U[0].u[i].q[j].c[k]#0"},
          {"w[1].u[1].q[k].b", "U[1].u[1].q[k].b#0"},
          {"w[0].u[j].a.z + w[0].g", "U[0].u[j].a#2&U[0].g#0"},
          // An element chosen at run time.
          {"w[1 - i].g + w[k].g", "U[!].g#0&U[k].g#0"}}},
        // Whole arrays of structures holding structure arrays, copied out
        // of a block array's element and read back at every level.
        {"struct Q { float b; vec2 c[2]; };\nstruct P { vec3 a; Q q[2]; };\n"
         "layout(std140) uniform U { float g; P u[2]; } w[2];\n",
         "P t2[2] = w[0].u;\n  Q t3[2] = w[1].u[i].q;\n  P t4[2] = w[1].u;\n"
         "  P t5[2];\n  t5[0] = w[0].u[0];\n  t5[1] = w[0].u[1];\n  ",
         {{"t2[i].q[j].c[k].y", "U[0].u[i].q[j].c[k]#1"},
          {"t2[1].q[0].c[1].x", "U[0].u[1].q[0].c[1]#0"},
          {"t2[j].q[k].b", "U[0].u[j].q[k].b#0"},
          {"t2[k].a.z", "U[0].u[k].a#2"},
          {"t2[0].q[1].c[0].y", "U[0].u[0].q[1].c[0]#1"},
          {"t3[j].c[k].x", "U[1].u[i].q[j].c[k]#0"},
          {"t3[1].b", "U[1].u[i].q[1].b#0"},
          {"t4[i].q[k].c[j].y", "U[1].u[i].q[k].c[j]#1"},
          // Whole arrays compared element by element.
          {"w[0].u == t5 && t5 == t2 && w[1].u != t5 ? t4[j].a.y : 0.0", "U[1].u[j].a#1"}}},
        // The same through a block without an instance name.
        {"struct Q { float b; vec2 c[2]; };\nstruct P { vec3 a; Q q[2]; };\n"
         "layout(std140) uniform U { P u[2]; float g; };\n"
         "float h(P x[2]) { return x[k].q[j].c[i].y + x[1].q[0].b; }\n",
         "P t2[2] = u;\n  Q t3[2] = u[k].q;\n  ",
         {{"t2[i].q[j].c[k].y", "u[i].q[j].c[k]#1"},
          {"t2[1].q[1].c[0].x", "u[1].q[1].c[0]#0"},
          {"t2[j].q[i].b + g", "u[j].q[i].b#0&g#0"},
          {"t2[i].a.x", "u[i].a#0"},
          {"t3[i].c[j].y", "u[k].q[i].c[j]#1"},
          {"t3[0].b", "u[k].q[0].b#0"},
          {"h(u)", "u[k].q[j].c[i]#1&u[1].q[0].b#0"}}},
        // Doubles: vectors of three take 32 bytes, matrix columns 16.
        {"struct P { float a; dvec3 d[2]; dmat2 m[2]; double s[3]; };\n"
         "layout(std140) uniform U { P u[2]; };\n",
         "",
         {{"float(u[i].d[j].z)", "u[i].d[j]#2"},
          {"float(u[1].d[k].x)", "u[1].d[k]#0"},
          {"float(u[i].m[j][k].y)", "u[i].m[j]#2k+1"},
          {"float(u[0].m[1][1].x)", "u[0].m[1]#2"},
          {"float(u[i].s[k])", "u[i].s[k]#0"},
          {"float(u[1].s[2])", "u[1].s[2]#0"},
          {"float(u[j].d[1][k])", "u[j].d[1]#k"},
          {"u[i].a", "u[i].a#0"}}},
    };
    struct Shape {
        int32_t type, columns, rows;
        bool doubles;
    };
    const Shape shapes[] = {
        {GL_FLOAT, 1, 1, false},        {GL_FLOAT_VEC2, 1, 2, false},
        {GL_FLOAT_VEC3, 1, 3, false},   {GL_FLOAT_VEC4, 1, 4, false},
        {GL_FLOAT_MAT2x3, 2, 3, false}, {GL_FLOAT_MAT3x2, 3, 2, false},
        {GL_DOUBLE, 1, 1, true},        {GL_DOUBLE_VEC3, 1, 3, true},
        {GL_DOUBLE_MAT2, 2, 2, true},
    };
    for (const Case& c : cases) {
        std::string source = std::string("#version 430\n") +
                             "uniform int i; uniform int j; uniform int k;\n" + c.declarations;
        const size_t outputs = (c.reads.size() + 3) / 4;
        for (size_t n = 0; n < outputs; ++n) source += "out vec4 o" + std::to_string(n) + ";\n";
        source += std::string("void main() {\n  ") + c.prelude;
        for (size_t n = 0; n < outputs; ++n) {
            source += "o" + std::to_string(n) + " = vec4(";
            for (size_t r = 4 * n; r < 4 * n + 4; ++r)
                source += std::string(r != 4 * n ? ", " : "") +
                          (r < c.reads.size() ? c.reads[r].expression : "0.0");
            source += ");\n  ";
        }
        source += "\n}\n";
        SCOPED_TRACE(source);
        UniformManager program;
        Emitted e(source, 4, &program);
        EXPECT_EQ(e.result, 0) << e.generated.stage.programLog.text;
        if (e.result != 0) continue;
        // Every component of every active member of the blocks, at its
        // reported place, holds the next of 1, 2, 3, ...
        std::map<std::string, double> values;
        std::map<int32_t, std::vector<uint32_t>> blocks;  // by block index
        // Each block's members by the indices it lists, named after the
        // block element ("U[1].g" for "U.g" listed by block "U[1]").
        const std::vector<const UniformRecord*> active = ActiveUniformResources(program);
        std::vector<std::pair<int32_t, uint32_t>> listed;  // block, active uniform index
        for (int32_t b = 0; b < UniformManager::kBlockCount; ++b) {
            if (program.blocks[b].active != 1) continue;
            int32_t count = 0;
            ASSERT_EQ(GetActiveUniformBlockiv(program, static_cast<uint32_t>(b),
                                              GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &count, nullptr),
                      0);
            std::vector<int32_t> indices(static_cast<size_t>(count), -1);
            ASSERT_EQ(GetActiveUniformBlockiv(program, static_cast<uint32_t>(b),
                                              GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES,
                                              indices.data(), nullptr),
                      0);
            for (int32_t index : indices) {
                ASSERT_GE(index, 0);
                ASSERT_LT(static_cast<size_t>(index), active.size());
                listed.emplace_back(b, static_cast<uint32_t>(index));
            }
        }
        for (const auto& [block, index] : listed) {
            auto get = [&, index = index](uint32_t property) {
                int32_t value = -1;
                EXPECT_EQ(GetActiveUniformsiv(program, 1, &index, property, &value), 0);
                return value;
            };
            std::vector<uint32_t>& words = blocks[block];
            words.resize(1024);
            const std::string reported = ReportedUniformName(*active[index]);
            const std::string& blockName = program.blocks[block].name;
            std::string name = blockName.find('[') == std::string::npos
                                   ? reported
                                   : blockName + reported.substr(reported.find('.'));
            const int32_t type = get(GL_UNIFORM_TYPE), size = get(GL_UNIFORM_SIZE);
            const int32_t offset = get(GL_UNIFORM_OFFSET),
                          arrayStride = get(GL_UNIFORM_ARRAY_STRIDE);
            const int32_t matrixStride = get(GL_UNIFORM_MATRIX_STRIDE);
            const int32_t rowMajor = get(GL_UNIFORM_IS_ROW_MAJOR);
            const Shape* shape = nullptr;
            for (const Shape& s : shapes)
                if (s.type == type) shape = &s;
            ASSERT_NE(shape, nullptr) << name << " of type " << type;
            const bool array = name.size() > 3 && name.compare(name.size() - 3, 3, "[0]") == 0;
            if (array) name.resize(name.size() - 3);
            const int32_t bytes = shape->doubles ? 8 : 4;
            for (int32_t n = 0; n < size; ++n)
                for (int32_t col = 0; col < shape->columns; ++col)
                    for (int32_t row = 0; row < shape->rows; ++row) {
                        const std::string key = name +
                                                (array ? "[" + std::to_string(n) + "]" : "") + "#" +
                                                std::to_string(col * shape->rows + row);
                        const int32_t at = offset + n * arrayStride +
                                           (rowMajor != 0 ? row * matrixStride + col * bytes
                                                          : col * matrixStride + row * bytes);
                        ASSERT_GE(at, 0) << key;
                        ASSERT_LT(static_cast<size_t>(at / 4 + 1), words.size()) << key;
                        const double x = static_cast<double>(values.size() + 1);
                        values[key] = x;
                        if (shape->doubles) {
                            const uint64_t bits = DoubleBits(x);
                            words[static_cast<size_t>(at / 4)] = static_cast<uint32_t>(bits);
                            words[static_cast<size_t>(at / 4) + 1] =
                                static_cast<uint32_t>(bits >> 32);
                        } else {
                            words[static_cast<size_t>(at / 4)] = Bits(static_cast<float>(x));
                        }
                    }
        }
        for (const auto& [block, words] : blocks) {
            const int32_t slot = program.GetStageBlockSlot(4, block);
            ASSERT_GT(slot, 0) << block;
            std::vector<Vec4> registers(words.size() / 4);
            for (size_t n = 0; n < registers.size(); ++n)
                registers[n] = {words[4 * n], words[4 * n + 1], words[4 * n + 2], words[4 * n + 3]};
            e.generated.interpreter.constantBuffers[static_cast<uint32_t>(slot)] = registers;
        }
        for (const auto& [i, j, k] : {std::tuple{0, 0, 0}, std::tuple{1, 1, 1}, std::tuple{1, 0, 1},
                                      std::tuple{0, 1, 0}, std::tuple{1, 1, 0}}) {
            SCOPED_TRACE(testing::Message() << "i = " << i << ", j = " << j << ", k = " << k);
            const std::pair<const char*, int32_t> uniforms[] = {{"i", i}, {"j", j}, {"k", k}};
            for (const auto& [name, value] : uniforms)
                if (std::regex_search(source,
                                      std::regex(std::string("\\[[^\\]]*\\b") + name + "\\b")))
                    e.SetUniform(name, {static_cast<uint32_t>(value), 0, 0, 0});
            ASSERT_TRUE(e.generated.Run());
            // The components a reading names, '&' between two that it
            // adds: the values of its indexes put in ('!' for 1 - i), and
            // after '#' a sum of terms like 2, k or 3k.
            auto value = [&](char x) { return x == 'i' ? i : x == 'j' ? j : x == 'k' ? k : 1 - i; };
            auto expected = [&](const std::string& names) {
                double sum = 0;
                std::stringstream all(names);
                for (std::string name; std::getline(all, name, '&');) {
                    const size_t hash = name.find('#');
                    std::string key;
                    for (size_t n = 0; n < hash; ++n) {
                        const char x = name[n];
                        const bool index = n > 0 && name[n - 1] == '[' &&
                                           (x == 'i' || x == 'j' || x == 'k' || x == '!');
                        key += index ? std::to_string(value(x)) : std::string(1, x);
                    }
                    int32_t component = 0;
                    std::stringstream terms(name.substr(hash + 1));
                    for (std::string term; std::getline(terms, term, '+');) {
                        const bool named = std::isalpha(term.back()) != 0;
                        const std::string factor = named ? term.substr(0, term.size() - 1) : term;
                        const int32_t f = factor.empty() ? 1 : std::stoi(factor);
                        component += named ? f * value(term.back()) : f;
                    }
                    key += "#" + std::to_string(component);
                    EXPECT_EQ(values.count(key), 1u) << key;
                    sum += values.count(key) != 0 ? values[key] : 0;
                }
                return static_cast<float>(sum);
            };
            const std::string listing = e.generated.Listing();
            for (size_t n = 0; n < outputs; ++n) {
                float x[4] = {0, 0, 0, 0};
                for (size_t r = 4 * n; r < 4 * n + 4 && r < c.reads.size(); ++r)
                    x[r - 4 * n] = expected(c.reads[r].component);
                EXPECT_EQ(e.Output("o" + std::to_string(n)), F(x[0], x[1], x[2], x[3]))
                    << "o" << n << "\n"
                    << listing;
            }
        }
    }
}

using Doubles = std::map<uint32_t, double>;  // by byte offset

// A body run on a storage block of doubles with the uniforms i, j and k,
// and what the host makes of the block and of o.
struct BlockDoublesCase {
    const char* declarations;
    const char* body;
    uint32_t size;  // bytes of the block
    std::function<void(Doubles*, uint32_t, uint32_t, uint32_t, double*)> host;
};

// Runs each body for a few i, j and k on a block whose every 8 bytes after
// the float at 0 start as a double of their offset + 0.25, and compares o
// and the whole block with the host's.
void ExpectBlockDoublesMatchTheHost(const std::vector<BlockDoublesCase>& cases) {
    auto words = [](const Doubles& m, uint32_t size) {
        std::vector<uint32_t> w(size / 4);
        w[0] = Bits(0.5f);
        for (const auto& [offset, x] : m) {
            const uint64_t bits = DoubleBits(x);
            w[offset / 4] = static_cast<uint32_t>(bits);
            w[offset / 4 + 1] = static_cast<uint32_t>(bits >> 32);
        }
        return w;
    };
    auto uses = [](const char* body, const std::string& name) {
        return std::regex_search(body, std::regex("\\b" + name + "\\b"));
    };
    for (const BlockDoublesCase& c : cases) {
        const std::string source = std::string("#version 430\n") + c.declarations +
                                   "uniform int i; uniform int j; uniform int k;\nout vec4 o;\n"
                                   "void main() {\n  " +
                                   c.body + "\n}\n";
        SCOPED_TRACE(source);
        Emitted e(source);
        EXPECT_EQ(e.result, 0) << e.generated.stage.programLog.text;
        if (e.result != 0) continue;
        Doubles start;
        for (uint32_t offset = 8; offset < c.size; offset += 8) start[offset] = offset + 0.25;
        for (const auto& [i, j, k] : {std::tuple{0u, 0u, 0u}, std::tuple{1u, 1u, 1u},
                                      std::tuple{1u, 0u, 1u}, std::tuple{0u, 1u, 0u}}) {
            SCOPED_TRACE(testing::Message() << "i = " << i << ", j = " << j << ", k = " << k);
            e.generated.interpreter.memory[{19, 0}] = words(start, c.size);
            const std::pair<const char*, uint32_t> uniforms[] = {{"i", i}, {"j", j}, {"k", k}};
            for (const auto& [name, value] : uniforms)
                if (uses(c.body, name)) e.SetUniform(name, {value, 0, 0, 0});
            ASSERT_TRUE(e.generated.Run());
            const std::string listing = e.generated.Listing();
            Doubles expected = start;
            double o[4] = {0, 0, 0, 0};
            c.host(&expected, i, j, k, o);
            if (uses(c.body, "o")) {
                EXPECT_EQ(e.Output("o"), F(static_cast<float>(o[0]), static_cast<float>(o[1]),
                                           static_cast<float>(o[2]), static_cast<float>(o[3])))
                    << listing;
            }
            const std::vector<uint32_t>& stored = e.generated.interpreter.memory[{19, 0}];
            EXPECT_EQ(stored, words(expected, c.size)) << listing;
        }
    }
}

// Double arrays deeper in arrays of structures of a storage block: a
// structure array inside a structure array, matrix arrays and scalar
// arrays, against the host.
TEST(CodeEmission, DoubleArraysNestedInArraysOfStructures) {
    ExpectBlockDoublesMatchTheHost({
        // T: b at 0, m[r] at 16 + 16r, 64 bytes; S: a at 0, t[q] at 16 + 64q,
        // 144 bytes; s[n] at 16 + 144n.
        {"struct T { double b; dvec2 m[3]; };\nstruct S { double a; T t[2]; };\n"
         "layout(std430, binding = 0) buffer B { float f; S s[2]; };\n",
         "o = vec4(float(s[i].t[j].m[k].y), float(s[1].t[0].m[2].x), float(s[i].t[1].b),\n"
         "         float(s[j].a));\n"
         "s[i].t[j].m[k] = dvec2(s[1 - i].t[j].b, -1.0);\n  s[1].t[j].m[2].y = 9.0;",
         304,
         [](Doubles* m, uint32_t i, uint32_t j, uint32_t k, double* o) {
             auto t = [](uint32_t n, uint32_t q) { return 16 + 144 * n + 16 + 64 * q; };
             o[0] = (*m)[t(i, j) + 16 + 16 * k + 8];
             o[1] = (*m)[t(1, 0) + 16 + 32];
             o[2] = (*m)[t(i, 1)];
             o[3] = (*m)[16 + 144 * j];
             (*m)[t(i, j) + 16 + 16 * k] = (*m)[t(1 - i, j)];
             (*m)[t(i, j) + 16 + 16 * k + 8] = -1;
             (*m)[t(1, j) + 16 + 32 + 8] = 9;
         }},
        // S: a at 0, m[q] at 16 + 32q with columns 16 bytes apart, 80 bytes;
        // s[n] at 16 + 80n.
        {"struct S { double a; dmat2 m[2]; };\n"
         "layout(std430, binding = 0) buffer B { float f; S s[2]; };\n",
         "o = vec4(float(s[i].m[j][k].y), float(s[1].m[1][0].x), float(s[i].m[j][1][k]), 0.0);\n"
         "s[i].m[j][k] = dvec2(5.0, 6.0);\n  s[1].m[j][1].x = 7.0;\n  s[0].m[k][1] += "
         "s[1].m[j][0];",
         176,
         [](Doubles* m, uint32_t i, uint32_t j, uint32_t k, double* o) {
             auto at = [](uint32_t n, uint32_t q, uint32_t c, uint32_t r) {
                 return 16 + 80 * n + 16 + 32 * q + 16 * c + 8 * r;
             };
             o[0] = (*m)[at(i, j, k, 1)];
             o[1] = (*m)[at(1, 1, 0, 0)];
             o[2] = (*m)[at(i, j, 1, k)];
             o[3] = 0;
             (*m)[at(i, j, k, 0)] = 5;
             (*m)[at(i, j, k, 1)] = 6;
             (*m)[at(1, j, 1, 0)] = 7;
             for (uint32_t r = 0; r < 2; ++r) (*m)[at(0, k, 1, r)] += (*m)[at(1, j, 0, r)];
         }},
        // std430: S is a, m[r] at 8 + 8r, 32 bytes, s[n] at 8 + 32n; std140:
        // m[r] at 16 + 16r, 64 bytes, s[n] at 16 + 64n.
        {"struct S { double a; double m[3]; };\n"
         "layout(std430, binding = 0) buffer B { float f; S s[2]; };\n",
         "o = vec4(float(s[i].m[j]), float(s[1].m[2]), float(s[k].a), 0.0);\n"
         "s[i].m[j] = 5.0;\n  s[1 - i].m[2] += 1.0;",
         72,
         [](Doubles* m, uint32_t i, uint32_t j, uint32_t k, double* o) {
             auto at = [](uint32_t n, uint32_t r) { return 8 + 32 * n + 8 + 8 * r; };
             o[0] = (*m)[at(i, j)];
             o[1] = (*m)[at(1, 2)];
             o[2] = (*m)[8 + 32 * k];
             o[3] = 0;
             (*m)[at(i, j)] = 5;
             (*m)[at(1 - i, 2)] += 1;
         }},
        {"struct S { double a; double m[3]; };\n"
         "layout(std140, binding = 0) buffer B { float f; S s[2]; };\n",
         "o = vec4(float(s[i].m[j]), float(s[1].m[2]), float(s[k].a), 0.0);\n"
         "s[i].m[j] = 5.0;\n  s[1 - i].m[2] += 1.0;",
         144,
         [](Doubles* m, uint32_t i, uint32_t j, uint32_t k, double* o) {
             auto at = [](uint32_t n, uint32_t r) { return 16 + 64 * n + 16 + 16 * r; };
             o[0] = (*m)[at(i, j)];
             o[1] = (*m)[at(1, 2)];
             o[2] = (*m)[16 + 64 * k];
             o[3] = 0;
             (*m)[at(i, j)] = 5;
             (*m)[at(1 - i, 2)] += 1;
         }},
    });
}

// Whole double matrices of a storage block chosen by a run-time index, or
// members of an array of structures, through operators, compound
// assignments, increments and built-ins: every column is computed and
// stored, also when the result is one of the operands.
TEST(CodeEmission, WholeDoubleMatricesOfBlockArraysMatchTheHost) {
    using Mat = std::array<std::array<double, 2>, 2>;  // [column][row]
    // m[q] at 16 + 32q, s[n].m at 96 + 48n; columns 16 bytes apart.
    auto load = [](const Doubles& d, uint32_t base) {
        Mat x;
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t r = 0; r < 2; ++r) x[c][r] = d.at(base + 16 * c + 8 * r);
        return x;
    };
    auto store = [](Doubles* d, uint32_t base, const Mat& x) {
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t r = 0; r < 2; ++r) (*d)[base + 16 * c + 8 * r] = x[c][r];
    };
    auto m = [](uint32_t q) { return 16 + 32 * q; };
    auto s = [](uint32_t n) { return 96 + 48 * n; };
    auto each = [](const Mat& x, const Mat& y, double (*f)(double, double)) {
        Mat z;
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t r = 0; r < 2; ++r) z[c][r] = f(x[c][r], y[c][r]);
        return z;
    };
    auto product = [](const Mat& x, const Mat& y) {
        Mat z;
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t r = 0; r < 2; ++r) z[c][r] = x[0][r] * y[c][0] + x[1][r] * y[c][1];
        return z;
    };
    auto add = [](double x, double y) { return x + y; };
    const Mat two = {{{2, 0}, {0, 2}}};
    const char* declarations =
        "struct S { double a; dmat2 m; };\n"
        "layout(std430, binding = 0) buffer B { float f; dmat2 m[2]; S s[2]; };\n";
    using Host = std::function<void(Doubles*, uint32_t, uint32_t, uint32_t, double*)>;
    auto row = [&](const char* body, Host host) {
        return BlockDoublesCase{declarations, body, 192, std::move(host)};
    };
    ExpectBlockDoublesMatchTheHost({
        row("m[k] += m[j];",
            [=](Doubles* d, uint32_t, uint32_t j, uint32_t k, double*) {
                store(d, m(k), each(load(*d, m(k)), load(*d, m(j)), add));
            }),
        row("m[k] = m[j] - m[k];",
            [=](Doubles* d, uint32_t, uint32_t j, uint32_t k, double*) {
                store(d, m(k), each(load(*d, m(j)), load(*d, m(k)), [](double x, double y) {
                          return x - y;
                      }));
            }),
        row("m[k]++;",
            [=](Doubles* d, uint32_t, uint32_t, uint32_t k, double*) {
                store(d, m(k), each(load(*d, m(k)), Mat{}, [](double x, double) { return x + 1; }));
            }),
        row("m[k] = -m[j];",
            [=](Doubles* d, uint32_t, uint32_t j, uint32_t k, double*) {
                store(d, m(k), each(load(*d, m(j)), Mat{}, [](double x, double) { return -x; }));
            }),
        row("m[k] *= 2.0;", [=](Doubles* d, uint32_t, uint32_t, uint32_t k,
                                double*) { store(d, m(k), product(load(*d, m(k)), two)); }),
        row("m[k] = m[k] * m[j];",
            [=](Doubles* d, uint32_t, uint32_t j, uint32_t k, double*) {
                store(d, m(k), product(load(*d, m(k)), load(*d, m(j))));
            }),
        row("m[k] = transpose(m[j]);",
            [=](Doubles* d, uint32_t, uint32_t j, uint32_t k, double*) {
                const Mat x = load(*d, m(j));
                store(d, m(k), Mat{{{x[0][0], x[1][0]}, {x[0][1], x[1][1]}}});
            }),
        row("m[k] = matrixCompMult(m[j], m[k]);",
            [=](Doubles* d, uint32_t, uint32_t j, uint32_t k, double*) {
                store(d, m(k), each(load(*d, m(j)), load(*d, m(k)), [](double x, double y) {
                          return x * y;
                      }));
            }),
        row("o = vec4(float(determinant(m[j])), float((m[j] * dvec2(1.0, 2.0)).y),\n"
            "         float(m[k] == m[j]), float(s[k].m[1][j]));",
            [=](Doubles* d, uint32_t, uint32_t j, uint32_t k, double* o) {
                const Mat x = load(*d, m(j));
                o[0] = x[0][0] * x[1][1] - x[1][0] * x[0][1];
                o[1] = x[0][1] + 2 * x[1][1];
                o[2] = j == k ? 1 : 0;
                o[3] = load(*d, s(k))[1][j];
            }),
        row("s[k].m += s[j].m;",
            [=](Doubles* d, uint32_t, uint32_t j, uint32_t k, double*) {
                store(d, s(k), each(load(*d, s(k)), load(*d, s(j)), add));
            }),
        row("s[i].m = s[j].m * m[k];",
            [=](Doubles* d, uint32_t i, uint32_t j, uint32_t k, double*) {
                store(d, s(i), product(load(*d, s(j)), load(*d, m(k))));
            }),
        // The matrices alone in their block.
        {"layout(std430, binding = 0) buffer B { float f; dmat2 m[2]; };\n", "m[k] = m[j] - m[k];",
         80,
         [=](Doubles* d, uint32_t, uint32_t j, uint32_t k, double*) {
             store(d, m(k),
                   each(load(*d, m(j)), load(*d, m(k)), [](double x, double y) { return x - y; }));
         }},
        {"layout(std430, binding = 0) buffer B { float f; dmat2 m[2]; };\n",
         "m[k] = m[j] * 2.0 - m[k] * m[k];", 80,
         [=](Doubles* d, uint32_t, uint32_t j, uint32_t k, double*) {
             const Mat q = load(*d, m(k));
             store(d, m(k),
                   each(product(load(*d, m(j)), two), product(q, q),
                        [](double x, double y) { return x - y; }));
         }},
    });
}

// Built-ins and products of a double matrix of a uniform array chosen by a
// run-time index take every column of it.
TEST(CodeEmission, DoubleMatricesOfUniformArraysChosenAtRunTime) {
    Emitted e(
        "#version 430\nuniform dmat2 u[2];\nuniform int j;\nuniform int k;\nout vec4 o;\n"
        "void main() {\n"
        "  dmat2 t = transpose(u[j]);\n  dmat2 p = matrixCompMult(u[j], u[k]);\n"
        "  o = vec4(float(t[0][1]), float(p[1][1]), float(determinant(u[j])),\n"
        "           float((u[k] * u[j])[1][0]));\n"
        "}\n");
    ASSERT_EQ(e.result, 0) << e.generated.stage.programLog.text;
    // u[q][c][r] = 10q + 3c + r + 1.
    auto u = [](uint32_t q, uint32_t c, uint32_t r) { return 10.0 * q + 3 * c + r + 1; };
    // Two registers a column.
    StoreDoubles(e, "u",
                 {u(0, 0, 0), u(0, 0, 1), 0, 0, u(0, 1, 0), u(0, 1, 1), 0, 0, u(1, 0, 0),
                  u(1, 0, 1), 0, 0, u(1, 1, 0), u(1, 1, 1)});
    for (const auto& [j, k] : {std::pair{0u, 1u}, std::pair{1u, 0u}, std::pair{1u, 1u}}) {
        SCOPED_TRACE(testing::Message() << "j = " << j << ", k = " << k);
        e.SetUniform("j", {j, 0, 0, 0});
        e.SetUniform("k", {k, 0, 0, 0});
        ASSERT_TRUE(e.generated.Run());
        const double product = u(k, 0, 0) * u(j, 1, 0) + u(k, 1, 0) * u(j, 1, 1);
        EXPECT_EQ(e.Output("o"),
                  F(static_cast<float>(u(j, 1, 0)), static_cast<float>(u(j, 1, 1) * u(k, 1, 1)),
                    static_cast<float>(u(j, 0, 0) * u(j, 1, 1) - u(j, 1, 0) * u(j, 0, 1)),
                    static_cast<float>(product)))
            << e.generated.Listing();
    }
}

}  // namespace code_emission_test
