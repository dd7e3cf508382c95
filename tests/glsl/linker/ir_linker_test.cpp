// The IR linker over shaders compiled by the real front end: the link
// messages and statuses, the layout merges, the global resolution and the
// assembled stage tree.
#include "OpenGL/source/core/glsl/linker/ir_linker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/compiler_pool.h"
#include "OpenGL/source/core/glsl/linker/tree_services.h"
#include "tests/glsl/glsl_test_support.h"

namespace {

constexpr int kVS = 0, kTCS = 1, kTES = 2, kGS = 3, kFS = 4, kCS = 5;

struct Shader {
    int stage;
    std::string source;
};

// Compiles every shader into its own ShaderIR and links them.
class Linker {
  public:
    explicit Linker(ContextApiInfo api = CompatApi())
        : session_(std::make_unique<GlslSession>(api, DesktopExtensions())) {}
    ~Linker() {
        for (ShaderIR* ir : compiled_) ShaderIR::Destroy(ir);
        for (ShaderIR*& out : outputs) ShaderIR::Destroy(out);
    }

    int32_t Link(const std::vector<Shader>& shaders, bool passThroughControl = false,
                 ShaderIR* seed = nullptr) {
        std::vector<ShaderIR*> lists[kLinkStageCount];
        for (const Shader& s : shaders) {
            ShaderIR* ir = ShaderIR::Create();
            compiled_.push_back(ir);
            InfoLog shaderLog, compilerLog;
            int32_t warnings = 0;
            const CompileContext context{&session_->host, session_->compiler, nullptr};
            EXPECT_EQ(CompileGlslShader(context, {s.source}, s.stage, ir, &shaderLog, &compilerLog,
                                        &warnings),
                      0)
                << s.source << shaderLog.text << compilerLog.text;
            lists[s.stage].push_back(ir);
        }
        for (int s = 0; s < kLinkStageCount; ++s) {
            if (!lists[s].empty()) {
                outputs[s] = ShaderIR::Create();
                if (seed != nullptr && s == kGS) {
                    outputs[s]->gsInputPrimitive = seed->gsInputPrimitive;
                    outputs[s]->gsOutputPrimitive = seed->gsOutputPrimitive;
                    outputs[s]->gsMaxVertices = seed->gsMaxVertices;
                    outputs[s]->gsInvocations = seed->gsInvocations;
                }
            }
        }
        return LinkProgram(session_->compiler, settings, lists, outputs, passThroughControl, &log,
                           &verbose);
    }

    // Destroys the shaders' own trees: the linked outputs must not need them.
    void DestroyCompiled() {
        for (ShaderIR* ir : compiled_) ShaderIR::Destroy(ir);
        compiled_.clear();
    }

    LinkSettings settings;
    InfoLog log, verbose;
    ShaderIR* outputs[kLinkStageCount] = {};

  private:
    std::unique_ptr<GlslSession> session_;
    std::vector<ShaderIR*> compiled_;
};

const char kFragment[] = "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
const char kVertex[] = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";

std::string Entry(const std::string& text) {
    return text + "\n";
}

TEST(IrLinker, NoShaderAtAllIsOneEntryWithBothSentences) {
    Linker l;
    EXPECT_EQ(l.Link({}), kLinkError);
    EXPECT_EQ(l.log.text, Entry("No shaders passed to LinkProgram().LinkProgram() requires at "
                                "least one vertex, geometry or fragment shader."));
}

// A geometry shader whose input block array has four vertices (it reads
// i[1]), and one that leaves the array unsized and reads it at `index`.
const char kFourVertexInput[] =
    "#version 150\nlayout(lines_adjacency) in;\nlayout(points, max_vertices = 1) out;\n"
    "in B { vec4 a; } i[4];\nvec4 f() { return i[1].a; }\n";

std::string UnsizedInputMain(const char* index) {
    return std::string(
               "#version 150\nin B { vec4 a; } i[];\nvec4 f();\nvoid main() { "
               "gl_Position = i[") +
           index + "].a + f(); EmitVertex(); }\n";
}

// A vertex shader whose output block sizes its member f at 3 and calls g.
const char kSizedMemberVertex[] =
    "#version 150\nout B { float f[3]; } o;\nvoid g();\n"
    "void main() { g(); o.f[0] = 0.0; gl_Position = vec4(0.0); }\n";

TEST(IrLinker, EveryResolutionAndInterfaceMessage) {
    const struct {
        const char* what;
        std::vector<Shader> shaders;
        std::string message;
        ContextApiInfo api;
    } cases[] = {
        {"no main",
         {{kVS, "#version 330\nvoid f() {}\n"}},
         "ERROR: Definition for \"void main()\" not found.",
         CompatApi()},
        {"one function defined twice",
         {{kVS, "#version 330\nvoid f() {}\nvoid main() { f(); }\n"},
          {kVS, "#version 330\nvoid f() {}\n"}},
         "ERROR: Duplicate function definitions for \"f\"; prototype: \"f()\" found.",
         CompatApi()},
        {"a global and a function of one name",
         {{kVS, "#version 330\nuniform float f;\nvoid main() { gl_Position = vec4(f); }\n"},
          {kVS, "#version 330\nvoid f() {}\n"}},
         "ERROR: Global variable and User function defined with same name: \"f\"",
         CompatApi()},
        {"globals that disagree",
         {{kVS, "#version 330\nuniform float a;\nvoid main() { gl_Position = vec4(a); }\n"},
          {kVS, "#version 330\nuniform int a;\nvoid g() { int b = a; }\n"}},
         "ERROR: Global variable definitions for \"a\" do not match.",
         CompatApi()},
        {"array sizes that disagree",
         {{kVS, "#version 330\nuniform float a[3];\nvoid main() { gl_Position = vec4(a[0]); }\n"},
          {kVS, "#version 330\nuniform float a[4];\nvoid g() { float b = a[1]; }\n"}},
         "ERROR: Global array size for \"a\" do not match.",
         CompatApi()},
        // An array one shader leaves unsized must hold every constant index
        // it is used with, in whichever order the shaders come.
        {"an index past the size another shader gave",
         {{kVS, "#version 330\nuniform float a[3];\nvoid main() { gl_Position = vec4(a[0]); }\n"},
          {kVS, "#version 330\nuniform float a[];\nvoid g() { float b = a[3]; }\n"}},
         "ERROR: Global array size for \"a\" do not match.",
         CompatApi()},
        {"the unsized declaration first",
         {{kVS, "#version 330\nuniform float a[];\nvoid main() { gl_Position = vec4(a[5]); }\n"},
          {kVS, "#version 330\nuniform float a[4];\nvoid g() { float b = a[1]; }\n"}},
         "ERROR: Global array size for \"a\" do not match.",
         CompatApi()},
        {"the outer index of an array of arrays",
         {{kVS,
           "#version 430\nout vec4 c[3][2];\nvoid main() { c[0][0] = vec4(0.0); "
           "gl_Position = vec4(0.0); }\n"},
          {kVS, "#version 430\nout vec4 c[][2];\nvoid g() { c[3][1] = vec4(1.0); }\n"}},
         "ERROR: Global array size for \"c\" do not match.",
         CompatApi()},
        // A geometry input block array's per-vertex dimension: left unsized,
        // it takes another shader's size, else the input primitive's
        // vertex count, and every constant index must lie inside it.
        {"a geometry input block indexed past another shader's size",
         {{kVS, kVertex}, {kGS, kFourVertexInput}, {kGS, UnsizedInputMain("4")}},
         "ERROR: Global array size for \"_I;B;a\" do not match.",
         CompatApi()},
        {"the unsized geometry input block first",
         {{kVS, kVertex},
          {kGS, "#version 150\nin B { vec4 a; } i[];\nvec4 f() { return i[4].a; }\n"},
          {kGS,
           "#version 150\nlayout(lines_adjacency) in;\nlayout(points, max_vertices = 1) out;\n"
           "in B { vec4 a; } i[4];\nvec4 f();\n"
           "void main() { gl_Position = i[3].a + f(); EmitVertex(); }\n"}},
         "ERROR: Global array size for \"_I;B;a\" do not match.",
         CompatApi()},
        {"a geometry input indexed past its input primitive's vertices",
         {{kVS, kVertex},
          {kGS,
           "#version 150\nlayout(lines) in;\nlayout(points, max_vertices = 1) out;\n"
           "in B { vec4 a; } i[];\nvec4 f() { return i[1].a; }\n"},
          {kGS,
           "#version 150\nin B { vec4 a; } i[];\nvec4 f();\n"
           "void main() { gl_Position = i[2].a + f(); EmitVertex(); }\n"}},
         "ERROR: Global array size for \"_I;B;a\" do not match.",
         CompatApi()},
        // A block member one shader of a stage leaves unsized takes the
        // size another shader gives it, and must hold every constant index.
        {"a block member indexed past another shader's size",
         {{kVS, kSizedMemberVertex},
          {kVS, "#version 150\nout B { float f[]; } o;\nvoid g() { o.f[3] = 1.0; }\n"}},
         "ERROR: Global array size for \"_O;B;f\" do not match.",
         CompatApi()},
        {"the unsized block member first",
         {{kVS, "#version 150\nout B { float f[]; };\nvoid g() { f[5] = 1.0; }\n"},
          {kVS,
           "#version 150\nout B { float f[4]; };\nvoid g();\n"
           "void main() { g(); f[0] = 0.0; gl_Position = vec4(0.0); }\n"}},
         "ERROR: Global array size for \"_O;B;f\" do not match.",
         CompatApi()},
        // Sized 3 and 2: the blocks' component counts differ.
        {"block members of two sizes",
         {{kVS, kSizedMemberVertex},
          {kVS, "#version 150\nout B { float f[2]; } o;\nvoid g() { o.f[1] = 1.0; }\n"}},
         "ERROR: Global variable definitions for \"B;_OUT\" do not match.",
         CompatApi()},
        {"geometry input arrays of two sizes",
         {{kVS, kVertex},
          {kGS,
           "#version 150\nlayout(points, max_vertices = 1) out;\nin vec4 v[3];\n"
           "void main() { gl_Position = v[0]; EmitVertex(); }\n"},
          {kGS, "#version 150\nin vec4 v[4];\nvec4 f() { return v[1]; }\n"}},
         "ERROR: Global array size for \"v\" do not match.",
         CompatApi()},
        // Blocks of one name must agree between stages: the members, their
        // order, and a matrix member's layout (declared or the block's).
        {"output and input blocks with their members in other orders",
         {{kVS,
           "#version 150\nout B { vec4 a; vec4 b; } o;\nvoid main() { gl_Position = "
           "vec4(0.0); }\n"},
          {kFS, "#version 150\nin B { vec4 b; vec4 a; } i;\nvoid main() {}\n"}},
         "Block \"B\" has different definition across different shaders.",
         CompatApi()},
        {"an input block with a member the output block lacks",
         {{kVS, "#version 150\nout B { vec4 a; } o;\nvoid main() { gl_Position = vec4(0.0); }\n"},
          {kFS, "#version 150\nin B { vec4 a; vec4 b; } i;\nvoid main() {}\n"}},
         "Block \"B\" has different definition across different shaders.",
         CompatApi()},
        {"a vertex output block and a geometry input block array that differ",
         {{kVS,
           "#version 150\nout B { vec4 a; float f; } o;\nvoid main() { gl_Position = "
           "vec4(0.0); }\n"},
          {kGS,
           "#version 150\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\n"
           "in B { vec4 a; int f; } i[];\nvoid main() {}\n"}},
         "Block \"B\" has different definition across different shaders.",
         CompatApi()},
        {"uniform block matrices of other layouts",
         {{kVS,
           "#version 150\nuniform U { layout(column_major) mat4 m; } u;\n"
           "void main() { gl_Position = vec4(0.0); }\n"},
          {kFS, "#version 150\nuniform U { layout(row_major) mat4 m; } v;\nvoid main() {}\n"}},
         "Block \"U\" has different definition across different shaders.",
         CompatApi()},
        {"a block's row_major against a member's default",
         {{kVS,
           "#version 150\nlayout(row_major) uniform U { mat3 m; } u;\n"
           "void main() { gl_Position = vec4(0.0); }\n"},
          {kFS, "#version 150\nuniform U { mat3 m; } v;\nvoid main() {}\n"}},
         "Block \"U\" has different definition across different shaders.",
         CompatApi()},
        {"two inputs at one location",
         {{kFS,
           "#version 330\nlayout(location = 0) in vec4 a;\nlayout(location = 0) in vec4 b;\n"
           "out vec4 v;\nvoid main() { v = a + b; }\n"}},
         "",
         CompatApi()},
        {"one located global in two shaders of a stage",
         {{kFS,
           "#version 330\nlayout(location = 1) in vec4 a;\nout vec4 v;\n"
           "void main() { v = a; }\n"},
          {kFS, "#version 330\nlayout(location = 1) in vec4 a;\nvec4 g() { return a; }\n"}},
         "ERROR: Explicit location of a conflicts with previously defined a",
         CompatApi()},
        {"a call nothing defines",
         {{kVS, "#version 330\nvoid f();\nvoid main() {\n  f();\n}\n"}},
         "ERROR: Undefined function call: \"f()\".  Function not found.",
         CompatApi()},
        {"ES 3.0 with ES 1.00",
         {{kVS, "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n"},
          {kFS, "#version 100\nvoid main() { gl_FragColor = vec4(1.0); }\n"}},
         "Since GLSL ES3.0 vertex and fragment shaders must have the same version.",
         EsApi()},
        {"an invariant varying on one side of ES 1.00",
         {{kVS,
           "#version 100\ninvariant varying vec4 v;\nvoid main() { v = vec4(0.0); "
           "gl_Position = v; }\n"},
          {kFS, "#version 100\nvarying mediump vec4 v;\nvoid main() { gl_FragColor = v; }\n"}},
         "Varying \"v\" has different invariance in fragment shader and vertex shader.",
         EsApi()},
        {"gl_FrontFacing invariant",
         {{kVS, "#version 100\ninvariant gl_Position;\nvoid main() { gl_Position = vec4(0.0); }\n"},
          {kFS,
           "#version 100\ninvariant gl_FrontFacing;\nvoid main() { gl_FragColor = "
           "vec4(1.0); }\n"}},
         "It is an error to declare \"gl_FrontFacing\" as invariant. The invariance of "
         "\"gl_FrontFacing\" is the same as the invariance of \"gl_Position\".",
         EsApi()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Linker l(c.api);
        EXPECT_EQ(l.Link(c.shaders), kLinkError);
        if (c.message.empty()) {
            EXPECT_EQ(l.log.text, Entry("ERROR: Explicit location of b conflicts with previously "
                                        "defined a"));
        } else {
            EXPECT_EQ(l.log.text, Entry(c.message));
        }
        for (ShaderIR* out : l.outputs) EXPECT_EQ(out, nullptr);  // destroyed on failure
    }
}

// A uniform block that two stages both bind must take one binding; GLSL ES
// 3.00 uniforms of one name take one precision, used or not. A binding in
// one stage only, equal precisions, and precisions that differ in GLSL ES
// 1.00 (where only uniforms used by both stages must agree) or on desktop
// (where precision qualifiers mean nothing) link.
TEST(IrLinker, BlockBindingsAndUniformPrecisionsAcrossStages) {
    const std::string vertexUse = "void main() { gl_Position = vec4(a.x); }\n";
    const std::string fragmentUse = "out vec4 c;\nvoid main() { c = vec4(a.x); }\n";
    const std::string bindingMessage =
        "Block \"B\" has different binding across different shaders.";
    const std::string precisionMessage = "Precision of uniform: f not consistent between shaders.";
    const struct {
        const char* what;
        std::vector<Shader> shaders;
        std::string message;  // empty: links
        ContextApiInfo api;
    } cases[] = {
        {"a block of two bindings",
         {{kVS, "#version 420\nlayout(binding = 0) uniform B { vec4 a; };\n" + vertexUse},
          {kFS, "#version 420\nlayout(binding = 1) uniform B { vec4 a; };\n" + fragmentUse}},
         bindingMessage,
         CompatApi()},
        {"an instanced block of two bindings",
         {{kVS,
           "#version 420\nlayout(binding = 2) uniform B { vec4 x; } a;\n"
           "void main() { gl_Position = a.x; }\n"},
          {kFS,
           "#version 420\nlayout(binding = 3) uniform B { vec4 x; } a;\n"
           "out vec4 c;\nvoid main() { c = a.x; }\n"}},
         bindingMessage,
         CompatApi()},
        {"a block of one binding in both stages",
         {{kVS, "#version 420\nlayout(binding = 1) uniform B { vec4 a; };\n" + vertexUse},
          {kFS, "#version 420\nlayout(binding = 1) uniform B { vec4 a; };\n" + fragmentUse}},
         "",
         CompatApi()},
        {"a block bound in one stage only",
         {{kVS, "#version 420\nlayout(binding = 1) uniform B { vec4 a; };\n" + vertexUse},
          {kFS, "#version 420\nuniform B { vec4 a; };\n" + fragmentUse}},
         "",
         CompatApi()},
        {"ES 3.00 precisions that differ, used by both",
         {{kVS, "#version 300 es\nuniform highp float f;\nvoid main() { gl_Position = vec4(f); }\n"},
          {kFS,
           "#version 300 es\nprecision mediump float;\nuniform float f;\nout vec4 c;\n"
           "void main() { c = vec4(f); }\n"}},
         precisionMessage,
         EsApi()},
        {"ES 3.00 precisions that differ, unused by the vertex stage",
         {{kVS, "#version 300 es\nuniform highp float f;\nvoid main() { gl_Position = vec4(1.0); }\n"},
          {kFS,
           "#version 300 es\nprecision mediump float;\nuniform float f;\nout vec4 c;\n"
           "void main() { c = vec4(f); }\n"}},
         precisionMessage,
         EsApi()},
        {"ES 3.00 the vertex default against a fragment highp",
         {{kVS, "#version 300 es\nuniform float f;\nvoid main() { gl_Position = vec4(f); }\n"},
          {kFS,
           "#version 300 es\nprecision mediump float;\nuniform highp float f;\nout vec4 c;\n"
           "void main() { c = vec4(f); }\n"}},
         "",
         EsApi()},
        {"ES 1.00 precisions that differ, used by both",
         {{kVS, "#version 100\nuniform highp float f;\nvoid main() { gl_Position = vec4(f); }\n"},
          {kFS,
           "#version 100\nprecision mediump float;\nuniform float f;\n"
           "void main() { gl_FragColor = vec4(f); }\n"}},
         precisionMessage,
         EsApi()},
        {"ES 1.00 precisions that differ, unused by the vertex stage",
         {{kVS, "#version 100\nuniform highp float f;\nvoid main() { gl_Position = vec4(1.0); }\n"},
          {kFS,
           "#version 100\nprecision mediump float;\nuniform float f;\n"
           "void main() { gl_FragColor = vec4(f); }\n"}},
         "",
         EsApi()},
        {"desktop precisions that differ",
         {{kVS, "#version 330\nuniform highp float f;\nvoid main() { gl_Position = vec4(f); }\n"},
          {kFS,
           "#version 330\nuniform mediump float f;\nout vec4 c;\nvoid main() { c = vec4(f); }\n"}},
         "",
         CompatApi()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Linker l(c.api);
        if (c.message.empty()) {
            EXPECT_EQ(l.Link(c.shaders), kLinkSuccess) << l.log.text;
        } else {
            EXPECT_EQ(l.Link(c.shaders), kLinkError);
            EXPECT_EQ(l.log.text, Entry(c.message));
        }
    }
}

// A geometry input is the vertex output of its name with a per-vertex
// dimension added, whether the geometry stage reads it or not: another
// type, or an array output outside a block, fails; the matching type and
// an array inside a block array link.
TEST(IrLinker, GeometryInputsTakeTheVertexOutputTypeAndAVertexDimension) {
    const std::string head =
        "#version 150\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n";
    const struct {
        const char* what;
        std::string vertex, geometry;
        std::string message;  // empty: links
    } cases[] = {
        {"a vec4 output read as vec3 inputs, unused",
         "out vec4 p;\nvoid main() { p = vec4(1.0); }\n", "in vec3 p[];\nvoid main() {}\n",
         "Type mismatch: Type of p different between shaders."},
        {"an array output outside a block",
         "out float a[3];\nvoid main() { for (int i = 0; i < 3; ++i) a[i] = 1.0; }\n",
         "in float a[3];\nvoid main() {}\n", "Type mismatch: Type of a different between shaders."},
        {"a vec4 output read as vec4 inputs",
         "out vec4 p;\nvoid main() { p = vec4(1.0); }\n",
         "in vec4 p[3];\nvoid main() { gl_Position = p[0]; EmitVertex(); }\n", ""},
        {"an array inside a block array",
         "out B { float a[3]; } b;\nvoid main() { b.a[0] = 1.0; b.a[1] = 1.0; b.a[2] = 1.0; }\n",
         "in B { float a[3]; } b[];\n"
         "void main() { gl_Position = vec4(b[0].a[2]); EmitVertex(); }\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Linker l;
        const int32_t status =
            l.Link({{kVS, "#version 150\n" + c.vertex}, {kGS, head + c.geometry}});
        if (c.message.empty()) {
            EXPECT_EQ(status, kLinkSuccess) << l.log.text;
        } else {
            EXPECT_EQ(status, kLinkError);
            EXPECT_EQ(l.log.text, Entry(c.message));
        }
    }
}

TEST(IrLinker, AnUnsizedArrayIndexedBelowTheOtherShadersSizeLinks) {
    for (const char* index : {"0", "3"}) {
        SCOPED_TRACE(index);
        Linker l;
        EXPECT_EQ(
            l.Link({{kVS, std::string("#version 330\nuniform float a[];\nvoid main() { "
                                      "gl_Position = vec4(a[") +
                              index + "]); }\n"},
                    {kVS, "#version 330\nuniform float a[4];\nvoid g() { float b = a[1]; }\n"},
                    {kFS, kFragment}}),
            kLinkSuccess)
            << l.log.text;
    }
}

// Geometry input arrays indexed inside the size another shader or the
// input primitive gives them link, and so do block members a stage leaves
// unsized where the next stage sizes them (the sizes come from their uses
// and are compared with the stages' varyings), indexed through a run-time
// per-vertex subscript.
TEST(IrLinker, GeometryInputsAndUnsizedBlockMembersInsideTheirSizesLink) {
    const struct {
        const char* what;
        std::vector<Shader> shaders;
    } cases[] = {
        {"an index below another shader's size",
         {{kVS, kVertex}, {kGS, kFourVertexInput}, {kGS, UnsizedInputMain("3")}}},
        {"an index below the input primitive's vertices",
         {{kVS, kVertex},
          {kGS,
           "#version 150\nlayout(lines) in;\nlayout(points, max_vertices = 1) out;\n"
           "in B { vec4 a; } i[];\nvec4 f() { return i[0].a; }\n"},
          {kGS,
           "#version 150\nin B { vec4 a; } i[];\nvec4 f();\n"
           "void main() { gl_Position = i[1].a + f(); EmitVertex(); }\n"}}},
        {"an unsized output member, a sized input member",
         {{kVS,
           "#version 150\nout B { float f[]; } o;\n"
           "void main() { o.f[0] = 1.0; o.f[1] = 2.0; gl_Position = vec4(0.0); }\n"},
          {kGS,
           "#version 150\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\n"
           "in B { float f[2]; } i[];\n"
           "void main() { for (int v = 0; v < 3; ++v) { gl_Position = vec4(i[v].f[1]); "
           "EmitVertex(); } }\n"}}},
        {"unsized members on both sides, read at a run-time vertex",
         {{kVS,
           "#version 150\nout B { float f[]; } o;\n"
           "void main() { o.f[1] = 2.0; gl_Position = vec4(0.0); }\n"},
          {kGS,
           "#version 150\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\n"
           "in B { float f[]; } i[];\n"
           "void main() { for (int v = 0; v < 3; ++v) { gl_Position = vec4(i[v].f[1]); "
           "EmitVertex(); } }\n"}}},
        {"a block member unsized in one shader of the stage, sized in another",
         {{kVS, kSizedMemberVertex},
          {kVS, "#version 150\nout B { float f[]; } o;\nvoid g() { o.f[2] = 1.0; }\n"},
          {kFS, "#version 150\nin B { float f[3]; } i;\nout vec4 c;\n"
                "void main() { c = vec4(i.f[2]); }\n"}}},
        {"the unsized declaration first, an unnamed block",
         {{kVS, "#version 150\nout B { float f[]; };\nvoid g() { f[1] = 1.0; }\n"},
          {kVS,
           "#version 150\nout B { float f[3]; };\nvoid g();\n"
           "void main() { g(); f[2] = 0.0; gl_Position = vec4(0.0); }\n"},
          {kFS, "#version 150\nin B { float f[3]; };\nout vec4 c;\n"
                "void main() { c = vec4(f[1]); }\n"}}},
        {"a sized output member, an unsized input member",
         {{kVS,
           "#version 150\nout B { float f[3]; } o;\n"
           "void main() { o.f[2] = 2.0; gl_Position = vec4(0.0); }\n"},
          {kFS,
           "#version 150\nin B { float f[]; } i;\nout vec4 c;\n"
           "void main() { c = vec4(i.f[2]); }\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Linker l;
        EXPECT_EQ(l.Link(c.shaders), kLinkSuccess) << l.log.text;
    }
}

// Blocks that agree link: the same members through a geometry stage's
// input array, a matrix layout named on the block in one stage and on the
// member in the other, and an output block no later stage reads.
TEST(IrLinker, BlocksThatAgreeBetweenStagesLink) {
    Linker l;
    EXPECT_EQ(l.Link({{kVS,
                       "#version 150\nout B { vec4 a; float f; } o;\nout C { vec2 c; } unread;\n"
                       "layout(row_major) uniform U { mat3 m; } u;\n"
                       "void main() { o.a = vec4(u.m[0], 1.0); o.f = 1.0; unread.c = vec2(0.0); "
                       "gl_Position = vec4(0.0); }\n"},
                      {kGS,
                       "#version 150\nlayout(triangles) in;\nlayout(points, max_vertices = 1) "
                       "out;\nin B { vec4 a; float f; } i[];\nout vec4 g;\n"
                       "void main() { g = i[0].a * i[1].f; gl_Position = vec4(0.0); EmitVertex(); "
                       "}\n"},
                      {kFS,
                       "#version 150\nuniform U { layout(row_major) mat3 m; } v;\nin vec4 g;\n"
                       "out vec4 c;\nvoid main() { c = g + vec4(v.m[1], 0.0); }\n"}}),
              kLinkSuccess)
        << l.log.text;
}

// A located block takes its locations through its members: the block's own
// declaration occupies none, and a variable inside its range still fails.
TEST(IrLinker, LocatedBlocksOccupyTheirMembersLocations) {
    const char kFs[] =
        "#version 150\n#extension GL_ARB_separate_shader_objects : require\n"
        "layout(location = 2) in B { vec4 a; } n;\nlayout(location = 0) in C { vec4 a; vec4 b; };\n"
        "out vec4 c;\nvoid main() { c = n.a + a + b; }\n";
    const char kVs[] =
        "#version 150\n#extension GL_ARB_separate_shader_objects : require\n"
        "layout(location = 0) out C { vec4 a; vec4 b; };\nlayout(location = 2) out B { vec4 a; } n;\n"
        "void main() { a = vec4(0.0); b = a; n.a = b; gl_Position = vec4(0.0); }\n";
    Linker located;
    EXPECT_EQ(located.Link({{kVS, kVs}, {kFS, kFs}}), kLinkSuccess) << located.log.text;
    EXPECT_EQ(located.log.text, "");

    Linker overlapping;
    EXPECT_EQ(overlapping.Link({{kVS,
                                 "#version 150\n#extension GL_ARB_separate_shader_objects : "
                                 "require\nlayout(location = 0) out C { vec4 a; vec4 b; };\n"
                                 "layout(location = 1) out vec4 x;\n"
                                 "void main() { a = b = x = vec4(0.0); gl_Position = a; }\n"}}),
              kLinkError);
    EXPECT_NE(overlapping.log.text.find("conflicts with previously defined"), std::string::npos)
        << overlapping.log.text;

    // An array of arrays takes every element's location: b of D is at 4.
    for (auto [location, status] : {std::pair{4, kLinkError}, {5, kLinkSuccess}}) {
        SCOPED_TRACE(location);
        Linker l;
        EXPECT_EQ(l.Link({{kVS, "#version 430\nlayout(location = 0) out D { vec4 a[2][2]; vec4 b; };\n"
                                "layout(location = " +
                                    std::to_string(location) +
                                    ") out vec4 x;\nvoid main() { a[1][1] = b = x = vec4(0.0); "
                                    "gl_Position = b; }\n"}}),
                  status)
            << l.log.text;
    }
}

TEST(IrLinker, UndefinedCallCarriesTheCallsLine) {
    Linker l;
    l.log.withLocation = true;
    ASSERT_EQ(l.Link({{kVS, "#version 330\nvoid f();\nvoid main() {\n  f();\n}\n"}}), kLinkError);
    EXPECT_NE(l.log.text.find(": 4) ERROR: Undefined function call"), std::string::npos)
        << l.log.text;
}

TEST(IrLinker, DesktopVersionsMayDiffer) {
    Linker l;
    EXPECT_EQ(l.Link({{kVS, kVertex},
                      {kFS,
                       "#version 430\nout vec4 c;\nvoid main() { c = "
                       "vec4(1.0); }\n"}}),
              kLinkSuccess)
        << l.log.text;
    EXPECT_EQ(l.outputs[kFS]->versionIndex, 9);
}

TEST(IrLinker, StagesMergeIntoOneTreeWithUnifiedIds) {
    Linker l;
    ASSERT_EQ(l.Link({{kVS,
                       "#version 330\nuniform float a[];\nfloat g();\n"
                       "void main() { gl_Position = vec4(a[1] + g()); }\n"},
                      {kVS, "#version 330\nuniform float a[4];\nfloat g() { return a[2]; }\n"},
                      {kFS, kFragment}}),
              kLinkSuccess)
        << l.log.text;
    ShaderIR* vs = l.outputs[kVS];
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(vs->root, nullptr);
    // Both shaders' definitions sit under the one stage root.
    int definitions = 0;
    for (GlslNode* child : vs->root->AsAggregate()->children) {
        GlslAggregateNode* a = child->AsAggregate();
        if (a != nullptr && a->op == EOpFunctionDefinition) ++definitions;
    }
    EXPECT_EQ(definitions, 2);
    // Globals are numbered by position; every reference of "a" carries the
    // one id and the size the other shader declared.
    int32_t id = -1;
    for (size_t i = 0; i < vs->globalSymbols.size(); ++i) {
        EXPECT_EQ(vs->globalSymbols[i]->uniqueId, static_cast<int32_t>(i));
        if (*vs->globalSymbols[i]->name == "a") id = static_cast<int32_t>(i);
    }
    ASSERT_GE(id, 0);
    std::string dump;
    {
        CurrentPoolScope pool(vs->pool);
        DumpTree(vs->root, &dump);
    }
    EXPECT_EQ(id, 0);
    EXPECT_EQ(dump,
              "0:?  Sequence\n"
              "  0:4 FunctionDefinition main( (void)\n"
              "    0:4 Parameters\n"
              "    0:4 Sequence\n"
              "      0:4 Assign (4-component vector of float)\n"
              "        0:4 Symbol gl_Position #2 (Position 4-component vector of float)\n"
              "        0:4 ConstructVec4 (4-component vector of float)\n"
              "          0:4 Add (float)\n"
              "            0:4 IndexDirect (uniform float)\n"
              "              0:4 Symbol a #0 (uniform 4-element array of float)\n"
              "              0:4 Constant 1 (const int)\n"
              "            0:4 FunctionCall g( (float)\n"
              "  0:3 FunctionDefinition g( (float)\n"
              "    0:3 Parameters\n"
              "    0:3 Sequence\n"
              "      0:3 Return\n"
              "        0:3 IndexDirect (uniform float)\n"
              "          0:3 Symbol a #0 (uniform 4-element array of float)\n"
              "          0:3 Constant 2 (const int)\n");
}

TEST(IrLinker, LayoutMerges) {
    // Geometry: one shader declares the vertex count, the other does not.
    {
        Linker l;
        EXPECT_EQ(l.Link({{kVS, kVertex},
                          {kGS,
                           "#version 330\nlayout(triangles) in;\nlayout(triangle_strip, "
                           "max_vertices = 3) out;\nvoid main() { EmitVertex(); }\n"},
                          {kGS, "#version 330\nlayout(triangle_strip) out;\nvoid f() {}\n"},
                          {kFS, kFragment}}),
                  kLinkSuccess)
            << l.log.text;
        EXPECT_EQ(l.outputs[kGS]->gsMaxVertices, 3);
    }
    // Geometry: two different vertex counts fail, and the log says so.
    {
        Linker l;
        EXPECT_EQ(l.Link({{kVS, kVertex},
                          {kGS,
                           "#version 330\nlayout(triangles) in;\nlayout(triangle_strip, "
                           "max_vertices = 3) out;\nvoid main() { EmitVertex(); }\n"},
                          {kGS, "#version 330\nlayout(max_vertices = 4) out;\nvoid f() {}\n"},
                          {kFS, kFragment}}),
                  kLinkError);
        EXPECT_EQ(l.log.text,
                  "The geometry shaders declare different input or output layout qualifiers.\n");
    }
    // Compute without a local size fails without a message.
    {
        Linker l;
        EXPECT_EQ(l.Link({{kCS, "#version 430\nvoid main() {}\n"}}), kLinkError);
        EXPECT_EQ(l.log.text, "");
    }
    {
        Linker l;
        EXPECT_EQ(l.Link({{kCS, "#version 430\nlayout(local_size_x = 8) in;\nvoid main() {}\n"}}),
                  kLinkSuccess)
            << l.log.text;
        EXPECT_EQ(l.outputs[kCS]->csLocalSize[0], 8);
    }
}

// The fragment shaders that give gl_FragCoord a layout or read it must agree
// on its layout; a shader that does neither takes no part, and the stage
// takes the layout of those that do.
TEST(IrLinker, FragCoordLayoutsOfTheShadersThatNameIt) {
    constexpr const char* kUpperLeft = "layout(origin_upper_left) in vec4 gl_FragCoord;\n";
    constexpr const char* kBoth =
        "layout(origin_upper_left, pixel_center_integer) in vec4 gl_FragCoord;\n";
    constexpr const char* kInteger = "layout(pixel_center_integer) in vec4 gl_FragCoord;\n";
    // Main calls f(); `mainReads` and `fReads` say whether each reads gl_FragCoord.
    const struct {
        const char* mainLayout;
        bool mainReads;
        const char* fLayout;
        bool fReads;
        int32_t result;
        uint8_t upperLeft, integer;
    } cases[] = {
        {kBoth, true, "", false, kLinkSuccess, 1, 1},
        {"", false, kInteger, true, kLinkSuccess, 0, 1},
        {kUpperLeft, true, kUpperLeft, false, kLinkSuccess, 1, 0},
        {"", true, "", true, kLinkSuccess, 0, 0},
        {"", false, "", false, kLinkSuccess, 0, 0},
        // A reader without the layout, a layout without a reader, or two
        // layouts that differ.
        {kBoth, true, "", true, kLinkError, 0, 0},
        {kUpperLeft, false, "", true, kLinkError, 0, 0},
        {kBoth, true, kUpperLeft, true, kLinkError, 0, 0},
        {kInteger, false, kUpperLeft, false, kLinkError, 0, 0},
    };
    for (const auto& c : cases) {
        const std::string main = std::string("#version 150\n") + c.mainLayout +
                                 "out vec4 o;\nvoid f();\nvoid main() { o = " +
                                 (c.mainReads ? "gl_FragCoord" : "vec4(1.0)") + "; f(); }\n";
        const std::string f = std::string("#version 150\n") + c.fLayout +
                              "out vec4 o;\nvoid f() { o.w = " +
                              (c.fReads ? "gl_FragCoord.z" : "0.5") + "; }\n";
        SCOPED_TRACE(main + f);
        Linker l;
        ASSERT_EQ(l.Link({{kVS, kVertex}, {kFS, main}, {kFS, f}}), c.result) << l.log.text;
        if (c.result != kLinkSuccess) continue;
        EXPECT_EQ(l.outputs[kFS]->originUpperLeft, c.upperLeft);
        EXPECT_EQ(l.outputs[kFS]->pixelCenterInteger, c.integer);
    }
}

TEST(IrLinker, PassThroughControlStageGivesThirtyTwoPatchVertices) {
    Linker l;
    ASSERT_EQ(l.Link({{kVS, kVertex},
                      {kTES,
                       "#version 400\nlayout(triangles) in;\nvoid main() { gl_Position = "
                       "vec4(gl_TessCoord, 1.0); }\n"},
                      {kFS, kFragment}},
                     true),
              kLinkSuccess)
        << l.log.text;
    EXPECT_EQ(l.outputs[kTES]->tcsOutputVertices, 32);
}

// Initialise nodes of `name` anywhere under the stage root.
int CountInitialisers(GlslNode* node, const std::string& name) {
    if (node == nullptr) return 0;
    int count = 0;
    if (GlslBinaryNode* b = node->AsBinary()) {
        GlslSymbolNode* target = b->left != nullptr ? b->left->AsSymbol() : nullptr;
        if (b->op == EOpAssign && target != nullptr && *target->name == name.c_str()) ++count;
    }
    for (int i = 0; i < node->ChildCount(); ++i) count += CountInitialisers(node->Child(i), name);
    return count;
}

TEST(IrLinker, GlobalInitialisersAcrossTheShadersOfAStage) {
    const char kMain[] =
        "#version 330\nfloat k = 2.0;\nout vec4 c;\nvoid main() { c = vec4(k); }\n";
    {
        Linker l;
        ASSERT_EQ(l.Link({{kFS, kMain}, {kFS, "#version 330\nfloat k = 2.0;\nvoid f() {}\n"}}),
                  kLinkSuccess)
            << l.log.text;
        EXPECT_EQ(CountInitialisers(l.outputs[kFS]->root, "k"), 1);
        // The initialiser comes first.
        GlslNode* first = l.outputs[kFS]->root->AsAggregate()->children[0];
        EXPECT_EQ(CountInitialisers(first, "k"), 1);
    }
    {
        Linker l;
        EXPECT_EQ(l.Link({{kFS, kMain}, {kFS, "#version 330\nfloat k = 3.0;\nvoid f() {}\n"}}),
                  kLinkError);
        EXPECT_EQ(l.log.text,
                  "ERROR: Multiple global initialization of \"k\" are not identical.\n\n");
    }
    {
        // An initialiser of other globals gets its value at link time and
        // a folded constant; one that cannot be computed stays to run.
        Linker l;
        ASSERT_EQ(l.Link({{kFS,
                           "#version 330\nfloat g = 2.0;\nfloat h = g * 3.0;\n"
                           "uniform float u;\nfloat w = sin(u);\nout vec4 c;\n"
                           "void main() { c = vec4(h + w); }\n"}}),
                  kLinkSuccess)
            << l.log.text;
        std::string dump;
        {
            CurrentPoolScope pool(l.outputs[kFS]->pool);
            DumpTree(l.outputs[kFS]->root, &dump);
        }
        EXPECT_NE(dump.find("Symbol h #2 (float)\n      0:3 Constant 6 (const float)"),
                  std::string::npos)
            << dump;
        EXPECT_EQ(CountInitialisers(l.outputs[kFS]->root, "w"), 1) << dump;
    }
}

TEST(IrLinker, TheLinkedTreesOutliveTheShadersTrees) {
    Linker l;
    ASSERT_EQ(l.Link({{kVS,
                       "#version 330\nuniform vec4 u;\nin vec4 p;\nout vec4 v;\nfloat k = 2.0;\n"
                       "void main() { v = u * k; gl_Position = p; }\n"},
                      {kFS,
                       "#version 330\nuniform vec4 u;\nin vec4 v;\nout vec4 c;\n"
                       "void main() { c = v + u; }\n"}}),
              kLinkSuccess)
        << l.log.text;
    std::string before[2];
    for (int i = 0; i < 2; ++i) {
        CurrentPoolScope pool(l.outputs[i * kFS]->pool);
        DumpTree(l.outputs[i * kFS]->root, &before[i]);
    }
    l.DestroyCompiled();
    // The gathered globals and every symbol of the dump are the outputs' own.
    for (int i = 0; i < 2; ++i) {
        ShaderIR* out = l.outputs[i * kFS];
        std::string after;
        {
            CurrentPoolScope pool(out->pool);
            DumpTree(out->root, &after);
        }
        EXPECT_EQ(after, before[i]);
        ASSERT_NE(FindGlobal(out->globalSymbols, "u", 1), nullptr);
        EXPECT_EQ(*FindGlobal(out->globalSymbols, "u", 1)->name, "u");
    }
}

TEST(IrLinker, LinkTimeFoldingNeverTraps) {
    // A remainder by 0 and INT_MIN / -1 are left to run in the stage; float
    // to int conversions saturate.
    Linker l;
    ASSERT_EQ(l.Link({{kFS,
                       "#version 330\nint a = 5;\nint z = 0;\nint r = a % z;\n"
                       "int m = -2147483647 - 1;\nint n = -1;\nint q = m / n;\n"
                       "float big = 3e9;\nint high = int(big);\n"
                       "float small = -3e9;\nint low = int(small);\n"
                       "out vec4 c;\n"
                       "void main() { c = vec4(float(r + q + high + low)); }\n"}}),
              kLinkSuccess)
        << l.log.text;
    std::string dump;
    {
        CurrentPoolScope pool(l.outputs[kFS]->pool);
        DumpTree(l.outputs[kFS]->root, &dump);
    }
    for (const char* kept :
         {"Symbol r #9 (int)\n      0:4 IntMod (int)", "Symbol q #8 (int)\n      0:7 Div (int)",
          "Symbol high #3 (int)\n      0:9 Constant 2147483647 (const int)",
          "Symbol low #4 (int)\n      0:11 Constant -2147483648 (const int)"})
        EXPECT_NE(dump.find(kept), std::string::npos) << kept << "\n" << dump;
}

TEST(IrLinker, UniformInitialisersMustAgreeBetweenVertexAndFragment) {
    Linker l;
    EXPECT_EQ(l.Link({{kVS,
                       "#version 330\nuniform float u = 1.0;\nvoid main() { gl_Position = "
                       "vec4(u); }\n"},
                      {kFS,
                       "#version 330\nuniform float u = 2.0;\nout vec4 c;\nvoid main() { "
                       "c = vec4(u); }\n"}}),
              kLinkError);
    EXPECT_EQ(l.log.text,
              "Uniform \"u\" has different initialization in fragment shader and "
              "vertex shader.\n");
}

TEST(IrLinker, PositionTransformDetection) {
    const struct {
        const char* what;
        const char* body;
        bool found;
    } cases[] = {
        {"through an alias", "vec3 p = pos;\n  gl_Position = mvp * vec4(p, 1.0);\n", true},
        {"the attribute itself", "gl_Position = mvp * vec4(pos, 1.0);\n", false},
        {"a later write to gl_Position",
         "vec3 p = pos;\n  gl_Position = mvp * vec4(p, 1.0);\n  gl_Position.x = 0.0;\n", false},
        {"a later write to the alias",
         "vec3 p = pos;\n  gl_Position = mvp * vec4(p, 1.0);\n  p = vec3(0.0);\n", false},
        {"inside control flow",
         "vec3 p = pos;\n  if (pos.x > 0.0) gl_Position = mvp * vec4(p, 1.0);\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Linker l;
        l.settings.bboxOptEnable = 1;
        const std::string vs = std::string(
                                   "#version 330\nin vec3 pos;\nuniform mat4 mvp;\n"
                                   "void main() {\n  ") +
                               c.body + "}\n";
        ASSERT_EQ(l.Link({{kVS, vs}}), kLinkSuccess) << l.log.text;
        EXPECT_EQ(l.outputs[kVS]->positionTransformFound, c.found ? 1 : 0);
        EXPECT_EQ(l.outputs[kVS]->positionMatrixName, c.found ? "mvp" : "");
        EXPECT_EQ(l.outputs[kVS]->positionAttributeName, c.found ? "pos" : "");
    }
}

TEST(IrLinker, TemporaryMatrixLayoutSetting) {
    const char kMatrices[] =
        "#version 330\nuniform mat4 m;\nin vec4 p;\n"
        "void main() { mat4 t = mat4(m); gl_Position = t * p; }\n";
    const struct {
        int32_t setting;
        uint8_t vertex, fragment;
    } cases[] = {{0, 1, 1}, {1, 0, 0}, {3, 1, 1}, {2, 1, 1}};
    for (const auto& c : cases) {
        Linker l;
        l.settings.temporaryMatrixLayout = c.setting;
        ASSERT_EQ(l.Link({{kVS, kMatrices}, {kFS, kFragment}}), kLinkSuccess) << l.log.text;
        EXPECT_EQ(l.outputs[kVS]->defaultRowMajor, c.vertex) << c.setting;
        EXPECT_EQ(l.outputs[kFS]->defaultRowMajor, c.fragment) << c.setting;
    }
}

// Sampler arrays of `size`, each read through a run-time index.
std::string IndexedSamplerArrays(int count, int size) {
    std::string declarations, sum = "vec4(0.0)";
    for (int i = 0; i < count; ++i) {
        const std::string n = "s" + std::to_string(i);
        declarations += "uniform sampler2D " + n + "[" + std::to_string(size) + "];\n";
        sum += " + texture(" + n + "[i], vec2(0.0))";
    }
    return "#version 400\n" + declarations +
           "uniform int i;\nout vec4 c;\nvoid main() { c = " + sum + "; }\n";
}

std::string Samplers(int count) {
    std::string declarations, sum = "vec4(0.0)";
    for (int i = 0; i < count; ++i) {
        declarations += "uniform sampler2D s" + std::to_string(i) + ";\n";
        sum += " + texture(s" + std::to_string(i) + ", vec2(0.0))";
    }
    return "#version 330\n" + declarations + "out vec4 c;\nvoid main() { c = " + sum + "; }\n";
}

TEST(IrLinker, ResourceLimitsAndCrossStageDeclarations) {
    const struct {
        const char* what;
        std::vector<Shader> shaders;
        std::string log;
    } cases[] = {
        {"sixteen samplers", {{kFS, Samplers(16)}}, ""},
        {"seventeen samplers",
         {{kFS, Samplers(17)}},
         "Number of Fragment Texture Image Units exceeds HW limits.\n\n"},
        // An array read through a run-time index uses a unit per element.
        {"an indexed array of sixteen samplers", {{kFS, IndexedSamplerArrays(1, 16)}}, ""},
        {"two indexed arrays of nine samplers",
         {{kFS, IndexedSamplerArrays(2, 9)}},
         "Number of Fragment Texture Image Units exceeds HW limits.\n\n"},
        {"seven indexed arrays of sixteen samplers, beyond the 96 units",
         {{kFS, IndexedSamplerArrays(7, 16)}},
         "Number of Fragment Texture Image Units exceeds HW limits.\n"
         "Number of Combined Texture Image Units exceeds HW limits.\n\n"},
        {"constant elements of an array count once each",
         {{kFS,
           "#version 330\nuniform sampler2D s[16];\nout vec4 c;\n"
           "void main() { c = texture(s[3], vec2(0.0)) + texture(s[3], vec2(1.0)); }\n"}},
         ""},
        {"nine fragment outputs",
         {{kFS, "#version 330\nout vec4 o[9];\nvoid main() { o[0] = vec4(1.0); }\n"}},
         "Number of Fragment Outputs exceeds HW limits.\n\n"},
        {"image formats that differ",
         {{kVS,
           "#version 420\nlayout(rgba32f) uniform readonly image2D img;\nvoid main() { "
           "gl_Position = vec4(0.0); }\n"},
          {kFS,
           "#version 420\nlayout(r32f) uniform readonly image2D img;\nout vec4 c;\n"
           "void main() { c = vec4(1.0); }\n"}},
         "image uniform declarations not consistent between shaders\n"},
        {"blocks that differ",
         {{kVS, "#version 330\nuniform B { vec4 a; } x;\nvoid main() { gl_Position = x.a; }\n"},
          {kFS,
           "#version 330\nuniform B { vec4 b; } x;\nout vec4 c;\nvoid main() { c = x.b; "
           "}\n"}},
         "Block \"B\" has different definition across different shaders.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Linker l;
        EXPECT_EQ(l.Link(c.shaders), c.log.empty() ? kLinkSuccess : kLinkError);
        EXPECT_EQ(l.log.text, c.log);
    }
}

// A shader of `stage` declaring `count` items made by `declare` (given the
// item's number) and summing `use` of each into a value `store` writes.
std::string Repeated(const std::string& head, int count, const std::string& declare,
                     const std::string& use, const std::string& store) {
    std::string declarations, sum = "0.0";
    for (int i = 0; i < count; ++i) {
        auto fill = [&](std::string text) {
            for (size_t at; (at = text.find('#')) != std::string::npos;)
                text.replace(at, 1, std::to_string(i));
            return text;
        };
        declarations += fill(declare) + "\n";
        sum += " + " + fill(use);
    }
    std::string body = store;
    body.replace(body.find('@'), 1, sum);
    return head + declarations + "void main() { " + body + " }\n";
}

const char kControlHead[] = "#version 420\nlayout(vertices = 3) out;\n";
const char kEvalHead[] = "#version 420\nlayout(triangles) in;\n";
const char kCounter[] = "layout(binding = 0, offset = #) uniform atomic_uint a#;";
const char kCounterUse[] = "float(atomicCounter(a#))";
const char kImage[] = "layout(rgba32f) uniform readonly image2D m#;";
const char kImageUse[] = "imageLoad(m#, ivec2(0)).x";
// Stages without image functions still pass an image to a function.
const char kImageArgument[] =
    "layout(rgba32f) uniform readonly image2D m#;\n"
    "float f#(layout(rgba32f) readonly image2D m) { return 1.0; }";
const char kImageArgumentUse[] = "f#(m#)";
const char kControlStore[] = "gl_TessLevelOuter[0] = @;";
const char kPositionStore[] = "gl_Position = vec4(@);";

TEST(IrLinker, EveryStageLimitMessage) {
    const struct {
        const char* what;
        std::vector<Shader> shaders;
        std::string log;
    } cases[] = {
        {"a vertex atomic counter",
         {{kVS, Repeated("#version 420\n", 1, kCounter, kCounterUse, kPositionStore)}},
         "Number of atomic counter buffers in vertex shader exceeds HW limits.\n"
         "Number of atomic counters in vertex shader exceeds HW limits.\n\n"},
        {"a control-stage atomic counter",
         {{kTCS, Repeated(kControlHead, 1, kCounter, kCounterUse, kControlStore)}},
         "Number of atomic counter buffers in tesselation control shader exceeds HW limits.\n"
         "Number of atomic counters in tesselation control shader exceeds HW limits.\n\n"},
        {"an evaluation-stage atomic counter",
         {{kTES, Repeated(kEvalHead, 1, kCounter, kCounterUse, kPositionStore)}},
         "Number of atomic counter buffers in tesselation evaluation shader exceeds HW limits.\n"
         "Number of atomic counters in tesselation evaluation shader exceeds HW limits.\n\n"},
        {"fragment atomic counters in one buffer",
         {{kFS, Repeated("#version 420\nout vec4 c;\n", 3, kCounter, kCounterUse, "c = vec4(@);")}},
         ""},
        {"a vertex image",
         {{kVS, Repeated("#version 420\n", 1, kImageArgument, kImageArgumentUse, kPositionStore)}},
         "Using images in the vertex shader is not supported on this hardware.\n\n"},
        {"a control-stage image",
         {{kTCS, Repeated(kControlHead, 1, kImageArgument, kImageArgumentUse, kControlStore)}},
         "Using images in the tesselation control shader is not supported on this hardware.\n\n"},
        {"an evaluation-stage image",
         {{kTES, Repeated(kEvalHead, 1, kImageArgument, kImageArgumentUse, kPositionStore)}},
         "Using images in the tesselation evaluation shader is not supported on this "
         "hardware.\n\n"},
        {"eight fragment images",
         {{kFS, Repeated("#version 420\nout vec4 c;\n", 8, kImage, kImageUse, "c = vec4(@);")}},
         ""},
        {"nine fragment images",
         {{kFS, Repeated("#version 420\nout vec4 c;\n", 9, kImage, kImageUse, "c = vec4(@);")}},
         "Number of images used in the fragment shader exceeds the limit of 8.\n\n"},
        {"sixteen attributes",
         {{kVS, Repeated("#version 120\n", 16, "attribute float v#;", "v#", kPositionStore)}},
         ""},
        {"seventeen attributes",
         {{kVS, Repeated("#version 120\n", 17, "attribute float v#;", "v#", kPositionStore)}},
         "Number of Vertex Attributes exceeds HW limits.\n\n"},
        {"seventeen control-stage samplers",
         {{kTCS, Repeated(kControlHead, 17, "uniform sampler2D s#;", "texture(s#, vec2(0.0)).x",
                          kControlStore)}},
         "Number of Tessellation Control Texture Image Units exceeds HW limits.\n\n"},
        {"default uniforms of 4096 components",
         {{kVS, Repeated("#version 330\n", 1, "uniform vec4 u[1023];\nuniform ivec4 i;", "u[i.x].x",
                         kPositionStore)}},
         ""},
        {"default uniforms of 4097 components",
         {{kVS, Repeated("#version 330\n", 1,
                         "uniform vec4 u[1023];\nuniform ivec4 i;\nuniform float f;",
                         "u[i.x].x + f", kPositionStore)}},
         "Number of Default Vertex Uniforms exceeds HW limits.\n\n"},
        // An atomic counter takes no room in the default partition.
        {"default uniforms of 4096 components and an atomic counter",
         {{kFS, Repeated("#version 420\nout vec4 c;\n", 1,
                         "uniform vec4 u[1023];\nuniform ivec4 i;\n"
                         "layout(binding = 0) uniform atomic_uint a;",
                         "u[i.x].x + float(atomicCounter(a))", "c = vec4(@);")}},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Linker l;
        EXPECT_EQ(l.Link(c.shaders), c.log.empty() ? kLinkSuccess : kLinkError);
        EXPECT_EQ(l.log.text, c.log);
    }
}

TEST(IrLinker, IndexingAnUnsizedArrayNobodySizesFails) {
    Linker l;
    l.log.withLocation = true;
    EXPECT_EQ(l.Link({{kVS,
                       "#version 330\nuniform float a[];\nuniform int i;\nvoid main() {\n"
                       "  gl_Position = vec4(a[i]);\n}\n"}}),
              kLinkError);
    EXPECT_NE(l.log.text.find(": 5) ERROR: Undefined array size: \"a\"."), std::string::npos)
        << l.log.text;
}

// The temporaries the link gives dynamically indexed matrix expressions:
// the initialise nodes whose target is a nameless symbol.
void CollectLinkTemporaries(GlslNode* node, std::vector<GlslSymbolNode*>* out) {
    if (node == nullptr) return;
    if (GlslBinaryNode* b = node->AsBinary();
        b != nullptr && b->op == EOpAssign && b->left != nullptr &&
        b->left->AsSymbol() != nullptr && b->left->AsSymbol()->name->empty()) {
        out->push_back(b->left->AsSymbol());
    }
    for (int i = 0; i < node->ChildCount(); ++i) CollectLinkTemporaries(node->Child(i), out);
}

TEST(IrLinker, DynamicallyIndexedMatrixElementsGoThroughATemporaryOfTheirShape) {
    // m[1][col][row] on an array of matrices held in varyings, uniforms or
    // attributes: the element is copied once into a temporary, which has the
    // element's shape and temporary storage (a varying one would be a second,
    // nameless input of the stage).
    const struct {
        const char* declaration;
        int stage;
    } storages[] = {{"varying", kFS}, {"uniform", kFS}, {"uniform", kVS}};
    for (const auto& storage : storages) {
        for (int n = 2; n <= 4; ++n) {
            const std::string matrix = "mat" + std::to_string(n);
            const std::string declaration =
                "#version 120\n" + std::string(storage.declaration) + " " + matrix + " m[3];\n";
            const std::string vertexBody =
                "uniform int col, row;\nvoid main() {\n  gl_Position = gl_Vertex;\n";
            const std::string vertex =
                storage.stage == kVS
                    ? declaration + vertexBody + "  gl_Position.x = m[1][col][row];\n}\n"
                : std::string(storage.declaration) == "varying"
                    ? declaration + vertexBody + "  m[0] = m[1] = m[2] = " + matrix + "(1.0);\n}\n"
                    : "#version 120\n" + vertexBody + "}\n";
            const std::string fragment =
                storage.stage == kFS ? declaration +
                                           "uniform int col, row;\nvoid main() {\n"
                                           "  gl_FragColor = vec4(m[1][col][row]);\n}\n"
                                     : "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n";
            Linker l;
            ASSERT_EQ(l.Link({{kVS, vertex}, {kFS, fragment}}), kLinkSuccess)
                << vertex << fragment << l.log.text;
            std::vector<GlslSymbolNode*> temporaries;
            CollectLinkTemporaries(l.outputs[storage.stage]->root, &temporaries);
            ASSERT_EQ(temporaries.size(), 1u) << storage.declaration << " " << matrix;
            const GlslType& type = temporaries[0]->type;
            EXPECT_EQ(type.qualifier, kQualTemporary) << storage.declaration << " " << matrix;
            EXPECT_EQ(type.columns, n);
            EXPECT_EQ(type.rows, n);
            EXPECT_FALSE(type.IsArray());
        }
    }
}

TEST(IrLinker, WrittenMatrixElementsAtRunTimeIndexesStayInTheirVariable) {
    // An element written at run-time indexes is written where it lives:
    // through a copy of the matrix the write would be lost. A read of the
    // same element is still evaluated through one temporary.
    const char* writes[] = {
        "m[1][col][row] = 2.0;\n", "m[1][1][row] = 2.0;\n", "m[col][1][row] += 2.0;\n",
        "m[1][col][row]++;\n",     "--m[col][col][row];\n", "m[1][col].yx[row] = 2.0;\n",
    };
    for (const char* storage : {"varying", ""}) {
        for (const char* write : writes) {
            for (const bool read : {false, true}) {
                const std::string vertex =
                    std::string("#version 120\nuniform int col, row;\n") + storage +
                    " mat3 m[3];\nvoid main() {\n  gl_Position = gl_Vertex;\n"
                    "  m[0] = m[1] = m[2] = mat3(1.0);\n  " +
                    write + (read ? "  gl_Position.x = m[2][col][row];\n" : "") +
                    (*storage == 0 ? "  gl_Position.y = m[1][1][1];\n" : "") + "}\n";
                const std::string fragment =
                    *storage != 0 ? "#version 120\nvarying mat3 m[3];\n"
                                    "void main() { gl_FragColor = vec4(m[1][1], 1.0); }\n"
                                  : "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n";
                Linker l;
                ASSERT_EQ(l.Link({{kVS, vertex}, {kFS, fragment}}), kLinkSuccess)
                    << vertex << l.log.text;
                std::vector<GlslSymbolNode*> temporaries;
                CollectLinkTemporaries(l.outputs[kVS]->root, &temporaries);
                EXPECT_EQ(temporaries.size(), read ? 1u : 0u) << vertex;
            }
        }
    }
    // An out or inout argument is written by the call; an in one is read.
    for (const char* qualifier : {"out", "inout", "in"}) {
        const std::string vertex =
            std::string("#version 120\nuniform int col, row;\nvarying mat3 m[3];\nvoid f(") +
            qualifier +
            " float x) { gl_Position.x = x; }\n"
            "void main() {\n  gl_Position = gl_Vertex;\n  m[0] = m[1] = m[2] = mat3(1.0);\n"
            "  f(m[1][col][row]);\n}\n";
        Linker l;
        ASSERT_EQ(l.Link({{kVS, vertex},
                          {kFS,
                           "#version 120\nvarying mat3 m[3];\n"
                           "void main() { gl_FragColor = vec4(m[1][1], 1.0); }\n"}}),
                  kLinkSuccess)
            << vertex << l.log.text;
        std::vector<GlslSymbolNode*> temporaries;
        CollectLinkTemporaries(l.outputs[kVS]->root, &temporaries);
        EXPECT_EQ(temporaries.size(), std::string(qualifier) == "in" ? 1u : 0u) << vertex;
    }
}

// A local array declared without a size takes its size from its constant
// indexes; a run-time index needs a declared size.
TEST(IrLinker, ConstantIndexesSizeAnUnsizedLocalArray) {
    const struct {
        const char* body;
        bool links;
    } cases[] = {
        {"  float a[];\n  a[5] = 1.0;\n  gl_Position = vec4(a[5], a[0], 0.0, 1.0);\n", true},
        {"  float a[];\n  a[0] = 1.0;\n  gl_Position = vec4(a[i]);\n", false},
    };
    for (const auto& c : cases) {
        Linker l;
        l.log.withLocation = true;
        EXPECT_EQ(l.Link({{kVS, std::string("#version 110\nuniform int i;\nvoid main() {\n") +
                                    c.body + "}\n"}}),
                  c.links ? kLinkSuccess : kLinkError)
            << c.body << l.log.text;
        if (!c.links)
            EXPECT_NE(l.log.text.find(": 6) ERROR: Undefined array size: \"a\"."),
                      std::string::npos)
                << l.log.text;
    }
}

TEST(IrLinker, AtomicMemoryCallsNeedABufferMemberOrASharedVariable) {
    const char kHead[] =
        "#version 430\nlayout(local_size_x = 1) in;\nshared uint s;\n"
        "buffer B { uint m; };\n";
    const struct {
        const char* body;
        bool links;
    } cases[] = {
        {"void main() { atomicAdd(s, 1u); }\n", true},
        {"void main() { atomicAdd(m, 1u); }\n", true},
        // A parameter passes the compile but names no buffer or shared memory.
        {"void f(uint x) {\n  atomicAdd(x, 1u);\n}\nvoid main() { f(s); }\n", false},
    };
    for (const auto& c : cases) {
        Linker l;
        l.log.withLocation = true;
        EXPECT_EQ(l.Link({{kCS, std::string(kHead) + c.body}}), c.links ? kLinkSuccess : kLinkError)
            << c.body << l.log.text;
        if (!c.links) {
            EXPECT_NE(l.log.text.find(
                          ": 6) ERROR: First parameter of atomicAdd() should be buffer member or "
                          "shared."),
                      std::string::npos)
                << l.log.text;
        }
    }
}

// The index nodes on the symbol `name` in walking order.
void CollectIndexes(GlslNode* node, const char* name, std::vector<GlslBinaryNode*>* out) {
    if (node == nullptr) return;
    if (GlslBinaryNode* b = node->AsBinary();
        b != nullptr && (b->op == EOpIndexDirect || b->op == EOpIndexIndirect) &&
        b->left != nullptr && b->left->AsSymbol() != nullptr &&
        *b->left->AsSymbol()->name == name) {
        out->push_back(b);
    }
    for (int i = 0; i < node->ChildCount(); ++i) CollectIndexes(node->Child(i), name, out);
}

TEST(TreeServices, IndexChainsOnArraysOfArraysBecomeOneIndex) {
    GlslSession session(CompatApi(), DesktopExtensions());
    ShaderIR* ir = ShaderIR::Create();
    InfoLog log, compilerLog;
    int32_t warnings = 0;
    const CompileContext context{&session.host, session.compiler, nullptr};
    ASSERT_EQ(
        CompileGlslShader(context,
                          {"#version 430\nuniform float a[3][4];\nuniform int i;\n"
                           "void main() { gl_Position = vec4(a[1][2], a[i][2], 0.0, 1.0); }\n"},
                          kVS, ir, &log, &compilerLog, &warnings),
        0)
        << log.text;
    {
        CurrentPoolScope scope(ir->pool);
        FlattenArrayIndexing(ir->root, {});
    }
    std::vector<GlslBinaryNode*> indexes;
    CollectIndexes(ir->root, "a", &indexes);
    ASSERT_EQ(indexes.size(), 2u);
    // a[1][2]: the direct index 6.
    EXPECT_EQ(indexes[0]->op, EOpIndexDirect);
    ASSERT_NE(indexes[0]->right->AsConstant(), nullptr);
    EXPECT_EQ(indexes[0]->right->AsConstant()->values[0].i, 6);
    // a[i][2]: 2 + i * 4.
    EXPECT_EQ(indexes[1]->op, EOpIndexIndirect);
    GlslBinaryNode* sum = indexes[1]->right->AsBinary();
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->op, EOpAdd);
    ASSERT_NE(sum->left->AsConstant(), nullptr);
    EXPECT_EQ(sum->left->AsConstant()->values[0].i, 2);
    GlslBinaryNode* product = sum->right->AsBinary();
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->op, EOpMul);
    EXPECT_NE(product->left->AsSymbol(), nullptr);
    EXPECT_EQ(product->right->AsConstant()->values[0].i, 4);
    ShaderIR::Destroy(ir);
}

// The link rules GL states for declarations that several shaders share:
// the invariance of an output and the next stage's input below GLSL 4.20,
// a uniform's type in every stage, the one constant value of a global
// initialised in several shaders of a stage, the gl_PerVertex
// redeclarations of a stage and those of gl_FragCoord. Each refused form
// (with its message, empty for a layout conflict) beside the accepted ones.
TEST(IrLinker, DeclarationsSharedBetweenShadersFollowGlsRules) {
    const char kGs150Head[] =
        "#version 150\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n";
    const char kFs150[] = "#version 150\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    auto invariance = [](const char* version, const char* out, const char* in) {
        return std::vector<Shader>{
            {kVS, std::string("#version ") + version + "\n" + out +
                      " vec4 v;\nvoid main() { v = vec4(1.0); gl_Position = v; }\n"},
            {kFS, std::string("#version ") + version + "\n" + in +
                      " vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n"}};
    };
    // A vertex stage, a geometry stage whose output e is invariant, and a
    // fragment stage declaring e by `input`.
    auto geometryToFragment = [&](const char* input) {
        return std::vector<Shader>{
            {kVS,
             "#version 150\nout vec4 pos;\nvoid main() { pos = vec4(1.0); "
             "gl_Position = pos; }\n"},
            {kGS, std::string(kGs150Head) +
                      "in vec4 pos[];\ninvariant out vec4 e;\nvoid main() { e = pos[0]; "
                      "gl_Position = pos[0]; EmitVertex(); }\n"},
            {kFS, std::string("#version 150\n") + input + "out vec4 c;\nvoid main() { c = e; }\n"}};
    };
    const std::string vsFsInvariance =
        "Varying \"v\" has different invariance in fragment shader and vertex shader.";
    const std::string uniformType =
        "Type of uniform: a not consistent between shaders or uniform is active in two "
        "different anonymous blocks.";
    auto initialised = [](const char* first, const char* second) {
        return std::vector<Shader>{
            {kVS, std::string("uniform float angle;\nuniform float scale;\n") + first +
                      "\nvoid f() {}\n"},
            {kVS, std::string("uniform float angle;\nuniform float scale;\n") + second +
                      "\nvoid main() { gl_Position = gl_Vertex; }\n"}};
    };
    const std::string notIdentical =
        "ERROR: Multiple global initialization of \"g\" are not identical.\n";
    auto fragCoord = [](const char* a, const char* b) {
        return std::vector<Shader>{
            {kVS, "#version 150\nin vec4 p;\nvoid main() { gl_Position = p; }\n"},
            {kFS, std::string("#version 150\n") + a +
                      "\nout vec4 c;\nvec4 f();\nvoid main() { c = f(); }\n"},
            {kFS, std::string("#version 150\n") + b + "\n"}};
    };
    const char kUsesCoord[] = "vec4 f() { return gl_FragCoord; }";
    const std::string coordMissing =
        "gl_FragCoord is redeclared in one fragment shader and used without a redeclaration "
        "in another.";
    const struct {
        const char* what;
        std::vector<Shader> shaders;
        int32_t status;
        std::string message;
    } cases[] = {
        {"1.20 invariant output, plain input", invariance("120", "invariant varying", "varying"),
         kLinkError, vsFsInvariance},
        {"1.20 plain output, invariant input", invariance("120", "varying", "invariant varying"),
         kLinkError, vsFsInvariance},
        {"1.20 invariant on both sides",
         invariance("120", "invariant varying", "invariant varying"), kLinkSuccess, ""},
        {"4.10 invariant output, plain input", invariance("410", "invariant out", "in"), kLinkError,
         vsFsInvariance},
        {"4.20 invariant output, plain input", invariance("420", "invariant out", "in"),
         kLinkSuccess, ""},
        {"4.20 output, 4.10 input: the older rule",
         {{kVS,
           "#version 420\ninvariant out vec4 v;\nvoid main() { v = vec4(1.0); "
           "gl_Position = v; }\n"},
          {kFS, "#version 410\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n"}},
         kLinkError,
         vsFsInvariance},
        {"1.50 vertex output read by geometry without invariant",
         {{kVS,
           "#version 150\ninvariant out vec4 pos;\nvoid main() { pos = vec4(1.0); "
           "gl_Position = pos; }\n"},
          {kGS, std::string(kGs150Head) +
                    "in vec4 pos[];\nvoid main() { gl_Position = pos[0]; EmitVertex(); }\n"},
          {kFS, kFs150}},
         kLinkError,
         "Varying \"pos\" has different invariance in geometry shader and vertex shader."},
        {"1.50 geometry output read plain by fragment", geometryToFragment("in vec4 e;\n"),
         kLinkError,
         "Varying \"e\" has different invariance in fragment shader and geometry shader."},
        {"1.50 input made invariant by a redeclaration",
         geometryToFragment("in vec4 e;\ninvariant e;\n"), kLinkSuccess, ""},
        {"uniform vec4 and vec3",
         {{kVS, "uniform vec4 a;\nvoid main() { gl_Position = vec4(0.0); }\n"},
          {kFS, "uniform vec3 a;\nvoid main() {}\n"}},
         kLinkError,
         uniformType},
        {"uniform float and float array",
         {{kVS, "#version 120\nuniform float a;\nvoid main() { gl_Position = vec4(a); }\n"},
          {kFS, "#version 120\nuniform float a[2];\nvoid main() { gl_FragColor = vec4(a[1]); }\n"}},
         kLinkError,
         uniformType},
        {"uniform sampler2D and sampler3D",
         {{kVS, "uniform sampler2D a;\nvoid main() { gl_Position = vec4(0.0); }\n"},
          {kFS, "uniform sampler3D a;\nvoid main() {}\n"}},
         kLinkError,
         uniformType},
        {"uniform structures of other members",
         {{kVS, "struct S { float x; };\nuniform S a;\nvoid main() { gl_Position = vec4(a.x); }\n"},
          {kFS, "struct S { int x; };\nuniform S a;\nvoid main() {}\n"}},
         kLinkError,
         uniformType},
        {"one uniform type in both stages",
         {{kVS,
           "struct S { float x; };\nuniform S s;\nuniform vec4 a;\nvoid main() { "
           "gl_Position = a * s.x; }\n"},
          {kFS,
           "struct S { float x; };\nuniform S s;\nuniform vec4 a;\nvoid main() { "
           "gl_FragColor = a; }\n"}},
         kLinkSuccess,
         ""},
        {"one expression that is not constant in two shaders",
         initialised("float g = sin(angle) * scale;", "float g = sin(angle) * scale;"), kLinkError,
         notIdentical},
        {"two expressions that are not constant",
         initialised("float g = cos(angle) * scale;", "float g = scale * sin(angle);"), kLinkError,
         notIdentical},
        {"constants 1.0 and 2.0", initialised("const float g = 1.0;", "const float g = 2.0;"),
         kLinkError, notIdentical},
        {"constant arrays that differ in one element",
         {{kVS, "#version 120\nconst float g[2] = float[2](1.0, 2.0);\nvoid f() {}\n"},
          {kVS,
           "#version 120\nconst float g[2] = float[2](1.0, 3.0);\n"
           "void main() { gl_Position = vec4(g[0]); }\n"}},
         kLinkError,
         notIdentical},
        {"one constant value twice", initialised("const float g = 2.0;", "const float g = 2.0;"),
         kLinkSuccess, ""},
        {"one initialiser that is not constant and a plain declaration",
         initialised("float g = sin(angle) * scale;", "float g;"), kLinkSuccess, ""},
        {"one folded constant expression twice",
         initialised("float g = 2.0 * 3.0;", "float g = 6.0;"), kLinkSuccess, ""},
        {"a vertex shader uses gl_PointSize beside a redeclared output block",
         {{kVS,
           "#version 150\nout gl_PerVertex { vec4 gl_Position; };\nvoid f();\n"
           "void main() { f(); gl_Position = vec4(1.0); }\n"},
          {kVS, "#version 150\nvoid f() { gl_PointSize = 1.0; }\n"},
          {kFS, kFs150}},
         kLinkError,
         "The output block gl_PerVertex is redeclared in one vertex shader and its members are "
         "used without the redeclaration in another."},
        {"a geometry shader reads gl_in beside a redeclared input block",
         {{kVS, "#version 150\nvoid main() { gl_Position = vec4(1.0); }\n"},
          {kGS, std::string(kGs150Head) +
                    "in gl_PerVertex { vec4 gl_Position; } gl_in[];\nvec4 f();\n"
                    "void main() { gl_Position = gl_in[0].gl_Position + f(); EmitVertex(); }\n"},
          {kGS, std::string(kGs150Head) + "vec4 f() { return gl_in[0].gl_Position; }\n"},
          {kFS, kFs150}},
         kLinkError,
         "The input block gl_PerVertex is redeclared in one geometry shader and its members are "
         "used without the redeclaration in another."},
        {"the other vertex shader uses no member",
         {{kVS,
           "#version 150\nout gl_PerVertex { vec4 gl_Position; };\nvec4 f();\n"
           "void main() { gl_Position = f(); }\n"},
          {kVS, "#version 150\nvec4 f() { return vec4(1.0); }\n"},
          {kFS, kFs150}},
         kLinkSuccess,
         ""},
        {"both vertex shaders redeclare the block",
         {{kVS,
           "#version 150\nout gl_PerVertex { vec4 gl_Position; };\nvoid f();\n"
           "void main() { f(); }\n"},
          {kVS,
           "#version 150\nout gl_PerVertex { vec4 gl_Position; };\n"
           "void f() { gl_Position = vec4(1.0); }\n"},
          {kFS, kFs150}},
         kLinkSuccess,
         ""},
        {"gl_FragCoord redeclared plain, used without a redeclaration",
         fragCoord("in vec4 gl_FragCoord;\nvec4 g() { return gl_FragCoord; }", kUsesCoord),
         kLinkError, coordMissing},
        {"gl_FragCoord redeclared with a layout, used without a redeclaration",
         fragCoord("layout(origin_upper_left) in vec4 gl_FragCoord;", kUsesCoord), kLinkError,
         coordMissing},
        {"two redeclarations of other layouts",
         fragCoord("layout(origin_upper_left) in vec4 gl_FragCoord;",
                   "layout(pixel_center_integer) in vec4 gl_FragCoord;\n"
                   "vec4 f() { return gl_FragCoord; }"),
         kLinkError, ""},
        {"a layout and a plain redeclaration",
         fragCoord("layout(origin_upper_left) in vec4 gl_FragCoord;",
                   "in vec4 gl_FragCoord;\nvec4 f() { return gl_FragCoord; }"),
         kLinkError, ""},
        {"a redeclaration beside a shader that does not use gl_FragCoord",
         fragCoord("layout(pixel_center_integer) in vec4 gl_FragCoord;",
                   "vec4 f() { return vec4(1.0); }"),
         kLinkSuccess, ""},
        {"matching redeclarations in the shaders that use it",
         fragCoord("layout(origin_upper_left, pixel_center_integer) in vec4 gl_FragCoord;",
                   "layout(origin_upper_left, pixel_center_integer) in vec4 gl_FragCoord;\n"
                   "vec4 f() { return gl_FragCoord; }"),
         kLinkSuccess, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Linker l;
        EXPECT_EQ(l.Link(c.shaders), c.status) << l.log.text;
        EXPECT_EQ(l.log.text, c.message.empty() ? "" : Entry(c.message));
    }
}

// The output gl_PerVertex of one stage and the input of the next are one
// interface; a separable program redeclares the input block it uses.
TEST(IrLinker, PerVertexRedeclarationsBetweenStages) {
    const char kGsHead[] =
        "#version 150\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n";
    const char kFs[] = "#version 150\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    const char kVsRedeclared[] =
        "#version 150\nout gl_PerVertex { vec4 gl_Position; };\n"
        "void main() { gl_Position = vec4(1.0); }\n";
    const char kVsPlain[] = "#version 150\nvoid main() { gl_Position = vec4(1.0); }\n";
    const std::string readsPlain =
        std::string(kGsHead) +
        "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n";
    const std::string readsRedeclared =
        std::string(kGsHead) + "in gl_PerVertex { vec4 gl_Position; } gl_in[];\n" +
        "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n";
    const std::string writesOnly =
        std::string(kGsHead) + "void main() { gl_Position = vec4(0.0); EmitVertex(); }\n";
    const std::string readsLarger =
        std::string(kGsHead) +
        "in gl_PerVertex { vec4 gl_Position; float gl_PointSize; } gl_in[];\n"
        "void main() { gl_Position = gl_in[0].gl_Position * gl_in[0].gl_PointSize; "
        "EmitVertex(); }\n";
    const std::string needed =
        "The block gl_PerVertex is redeclared in the vertex shader and its members are used "
        "without the redeclaration in the geometry shader.";
    const std::string separableMessage =
        "The geometry shader of a separable program uses members of the input block "
        "gl_PerVertex without redeclaring it.";
    const struct {
        const char* what;
        std::vector<Shader> shaders;
        bool separable;
        int32_t status;
        std::string message;
    } cases[] = {
        {"the geometry stage reads gl_in without the vertex stage's redeclaration",
         {{kVS, kVsRedeclared}, {kGS, readsPlain}, {kFS, kFs}}, false, kLinkError, needed},
        {"the vertex stage writes gl_Position without the geometry stage's redeclaration",
         {{kVS, kVsPlain}, {kGS, readsRedeclared}, {kFS, kFs}}, false, kLinkError,
         "The block gl_PerVertex is redeclared in the geometry shader and its members are used "
         "without the redeclaration in the vertex shader."},
        {"the geometry stage reads no input member",
         {{kVS, kVsRedeclared}, {kGS, writesOnly}, {kFS, kFs}}, false, kLinkSuccess, ""},
        {"both stages redeclare the same members",
         {{kVS, kVsRedeclared}, {kGS, readsRedeclared}, {kFS, kFs}}, false, kLinkSuccess, ""},
        {"the redeclarations differ",
         {{kVS, kVsRedeclared}, {kGS, readsLarger}, {kFS, kFs}}, false, kLinkError,
         "The block gl_PerVertex is redeclared differently in the vertex and geometry shaders."},
        {"neither stage redeclares",
         {{kVS, kVsPlain}, {kGS, readsPlain}, {kFS, kFs}}, false, kLinkSuccess, ""},
        {"a separable program reads gl_in without a redeclaration",
         {{kVS, kVsPlain}, {kGS, readsPlain}, {kFS, kFs}}, true, kLinkError, separableMessage},
        {"a separable program's first stage reads gl_in as it is built in",
         {{kGS, readsPlain}}, true, kLinkSuccess, ""},
        {"a separable program redeclares the input block it reads",
         {{kVS, kVsRedeclared}, {kGS, readsRedeclared}, {kFS, kFs}}, true, kLinkSuccess, ""},
        {"a separable evaluation stage reads gl_in without a redeclaration",
         {{kVS, kVsPlain},
          {kTCS,
           "#version 150\n#extension GL_ARB_tessellation_shader : require\n"
           "layout(vertices = 3) out;\nvoid main() {\n"
           "  gl_out[gl_InvocationID].gl_Position = vec4(1.0);\n"
           "  gl_TessLevelOuter[0] = 1.0;\n}\n"},
          {kTES,
           "#version 150\n#extension GL_ARB_tessellation_shader : require\n"
           "layout(triangles) in;\nout vec4 t;\nvoid main() { t = gl_in[0].gl_Position; }\n"},
          {kFS, kFs}},
         true, kLinkError,
         "The tessellation evaluation shader of a separable program uses members of the input "
         "block gl_PerVertex without redeclaring it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Linker l;
        l.settings.separable = c.separable;
        EXPECT_EQ(l.Link(c.shaders), c.status) << l.log.text;
        EXPECT_EQ(l.log.text, c.message.empty() ? "" : Entry(c.message));
    }
}

// EmitStreamVertex and EndStreamPrimitive name one of the streams 0 to 3,
// a stream other than 0 only with the points output primitive, and only
// stream 0 feeds the fragment stage.
TEST(IrLinker, GeometryStreamsAtLink) {
    auto geometry = [](const char* output, const char* body) {
        return std::string("#version 400\nlayout(points) in;\nlayout(") + output +
               ", max_vertices = 3) out;\nlayout(stream = 1) out vec4 s1;\nout vec4 s0;\n"
               "void main() { s0 = vec4(0.0); s1 = vec4(1.0); gl_Position = vec4(0.0);\n" +
               body + "\n}\n";
    };
    const char kVs[] = "#version 400\nvoid main() { gl_Position = vec4(0.0); }\n";
    const char kFsStream0[] = "#version 400\nin vec4 s0;\nout vec4 c;\nvoid main() { c = s0; }\n";
    const char kFsStream1[] = "#version 400\nin vec4 s1;\nout vec4 c;\nvoid main() { c = s1; }\n";
    const struct {
        const char* what;
        std::string geometry;
        const char* fragment;
        int32_t status;
        std::string message;
    } cases[] = {
        {"streams 0 and 1 with points", geometry("points", "EmitStreamVertex(0); EmitStreamVertex(1); "
                                                 "EndStreamPrimitive(1);"),
         kFsStream0, kLinkSuccess, ""},
        {"stream 3, the last", geometry("points", "EmitStreamVertex(3);"), kFsStream0,
         kLinkSuccess, ""},
        {"stream 4", geometry("points", "EmitStreamVertex(4);"), kFsStream0, kLinkError,
         "EmitStreamVertex(4) names no vertex stream: the streams are 0 to 3."},
        {"stream -1", geometry("points", "EndStreamPrimitive(-1);"), kFsStream0, kLinkError,
         "EndStreamPrimitive(-1) names no vertex stream: the streams are 0 to 3."},
        {"stream 1 with triangle strips", geometry("triangle_strip", "EmitStreamVertex(1);"),
         kFsStream0, kLinkError, "EmitStreamVertex(1) needs the points output primitive."},
        {"stream 0 with triangle strips",
         geometry("triangle_strip", "EmitStreamVertex(0); EndStreamPrimitive(0);"), kFsStream0,
         kLinkSuccess, ""},
        {"the fragment stage reads an output of stream 1",
         geometry("points", "EmitStreamVertex(0); EmitStreamVertex(1);"), kFsStream1, kLinkError,
         "The fragment shader input s1 is a geometry shader output of stream 1: only stream 0 "
         "is rasterized."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Linker l;
        EXPECT_EQ(l.Link({{kVS, kVs}, {kGS, c.geometry}, {kFS, c.fragment}}), c.status) << l.log.text;
        EXPECT_EQ(l.log.text, c.message.empty() ? "" : Entry(c.message));
    }
}

// The stage takes the origin and pixel centre of the shaders that redeclare
// gl_FragCoord, wherever main is.
TEST(IrLinker, TheFragCoordRedeclarationsGiveTheStageItsConventions) {
    const struct {
        const char* layout;  // of the redeclarations; null: none
        bool upperLeft, integerCentre;
    } cases[] = {
        {nullptr, false, false},
        {"origin_upper_left", true, false},
        {"pixel_center_integer", false, true},
        {"origin_upper_left, pixel_center_integer", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout != nullptr ? c.layout : "none");
        const std::string redeclare =
            c.layout != nullptr ? std::string("layout(") + c.layout + ") in vec4 gl_FragCoord;\n"
                                : std::string();
        Linker l;
        ASSERT_EQ(
            l.Link({{kVS, "#version 150\nin vec4 p;\nvoid main() { gl_Position = p; }\n"},
                    {kFS,
                     "#version 150\nout vec4 c;\nvec4 f();\nvec4 g();\n"
                     "void main() { c = f() + g(); }\n"},
                    {kFS, "#version 150\n" + redeclare + "vec4 f() { return gl_FragCoord; }\n"},
                    {kFS, "#version 150\n" + redeclare + "vec4 g() { return vec4(0.0); }\n"}}),
            kLinkSuccess)
            << l.log.text;
        EXPECT_EQ(l.outputs[kFS]->originUpperLeft != 0, c.upperLeft);
        EXPECT_EQ(l.outputs[kFS]->pixelCenterInteger != 0, c.integerCentre);
    }
}

}  // namespace
