// Built-in declarations on demand: per-stage symbols with their specific
// qualifiers, dependencies first, the ES reductions and the availability
// conditions that travel with each symbol.
#include "OpenGL/source/core/glsl/semantic/builtin_functions.h"
#include "OpenGL/source/core/glsl/semantic/builtin_registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "OpenGL/source/core/glsl/semantic/builtin_qualifier_map.h"
#include "tests/glsl/glsl_test_support.h"

namespace {

struct BuiltinCase {
    bool es;
    int32_t stage;
    const char* source;
    int result;
    const char* text;  // a text the tree (result 0) or the log (otherwise) holds
};

class BuiltinUse : public ::testing::TestWithParam<BuiltinCase> {};

TEST_P(BuiltinUse, DeclaresOnDemand) {
    const BuiltinCase& c = GetParam();
    GlslSession session(c.es ? EsApi() : CompatApi(), DesktopExtensions());
    const GlslCompileOutput out = session.Compile({c.source}, c.stage, true);
    EXPECT_EQ(out.result, c.result) << c.source << "\n" << out.infoLog;
    const std::string where = c.result == 0 ? out.infoLog + out.tree : out.infoLog;
    EXPECT_NE(where.find(c.text), std::string::npos) << c.source << "\n" << where;
}

const BuiltinCase kCases[] = {
    {false, 0, "void main() { gl_Position = gl_Vertex; }\n", 0,
     "Symbol gl_Position #2000000001 (Position 4-component vector of float)"},
    {false, 2, "#version 400\nlayout(triangles) in;\nvoid main() { gl_Position = vec4(0.0); }\n", 0,
     "(Position 4-component vector of float)"},
    {false, 4, "void main() { gl_FragColor = gl_FragCoord; }\n", 0,
     "(FragColor 4-component vector of float)"},
    {false, 4, "void main() { gl_FragData[1] = vec4(0.0); }\n", 0,
     "(FragData 8-element array of 4-component vector of float)"},
    {false, 3, "#version 150\nlayout(points) in;\nvoid main() { gl_PrimitiveID = 1; }\n", 0,
     "Symbol gl_PrimitiveID #2000000001 (PrimitiveId int)"},
    {false, 4, "#version 150\nvoid main() { int p = gl_PrimitiveID; }\n", 0, "(PrimitiveId int)"},
    // gl_SampleMaskIn comes with 4.00 or GL_ARB_gpu_shader5, not before.
    {false, 4,
     "#version 150\n#extension GL_ARB_gpu_shader5 : enable\n"
     "void main() { int m = gl_SampleMaskIn[0]; }\n",
     0, "gl_SampleMaskIn"},
    {false, 4, "#version 150\nvoid main() { int m = gl_SampleMaskIn[0]; }\n", 2,
     "'gl_SampleMaskIn' : variable is not available in current GLSL version"},
    {false, 0, "#version 420\nvoid main() { int x = gl_MinProgramTexelOffset; }\n", 0,
     "Constant -8 (const int)"},
    {false, 0, "void main() { gl_Positon = vec4(0.0); }\n", 2,
     "'gl_Positon' : undeclared identifier"},
    {true, 4, "#version 300 es\nvoid main() { int x = gl_MaxVertexUniformComponents; }\n", 2,
     "'gl_MaxVertexUniformComponents' : undeclared identifier"},
    {true, 4, "#version 300 es\nvoid main() { int x = gl_MaxFragmentInputVectors; }\n", 0,
     "Constant 16 (const int)"},
    // Built-in functions: operators are built as their operation and fold
    // when their arguments are constants; texture2D stays a call.
    {false, 4,
     "#version 120\nuniform sampler2D s;\nvarying vec2 uv;\n"
     "void main() { gl_FragColor = texture2D(s, uv); }\n",
     0, "FunctionCall texture2D(s21;vf2; (4-component vector of float)"},
    {false, 4, "#version 120\nvoid main() { float d = dot(vec3(1.0), vec3(0.5)); }\n", 0,
     "Constant 1.5 (const float)"},
    {false, 4, "#version 120\nvoid main() { float c = clamp(5.0, 0.0, 3.0); }\n", 0,
     "Constant 3 (const float)"},
    {false, 4, "#version 120\nvoid main() { vec2 m = max(vec2(1.0, -2.0), 0.0); }\n", 0,
     "Constant 1 0 (const 2-component vector of float)"},
    {false, 4, "#version 120\nvoid main() { bvec2 b = lessThan(ivec2(1, 5), ivec2(2, 2)); }\n", 0,
     "Constant true false (const 2-component vector of bool)"},
    {false, 4, "#version 120\nvarying float x;\nvoid main() { float y = sin(x); }\n", 0,
     "Sin (float)"},
    {false, 4, "#version 120\nvarying vec3 v;\nvoid main() { vec3 y = clamp(v, 0.0, 1.0); }\n", 0,
     "Saturate (3-component vector of float)"},
    {true, 4,
     "#version 300 es\nprecision mediump float;\nuniform mediump sampler2D s;\nin vec2 uv;\n"
     "out vec4 c;\nvoid main() { c = texture(s, uv) + texture(s, uv, 1.0); }\n",
     0, "FunctionCall texture(s21;vf2;f1; (4-component vector of float)"},
    {false, 0, "#version 110\nvoid main() { gl_Position = vec4(sin(0.5)); }\n", 0,
     "ERROR: 0:2: Unary operation not folded into constant"},
};

INSTANTIATE_TEST_SUITE_P(Table, BuiltinUse, ::testing::ValuesIn(kCases));

TEST(BuiltinFunctions, CallDeclaresEveryOverloadWithItsOperator) {
    GlslSession session(CompatApi(), DesktopExtensions());
    ASSERT_EQ(
        session.Compile({"#version 120\nvoid main() { float r = radians(90.0); }\n"}, 4).result, 0);
    int overloads = 0;
    for (const auto& [name, symbol] : session.compiler->stageSymbols[4].levels.front()->symbols) {
        GlslFunction* function = symbol->AsFunction();
        if (function == nullptr || *function->name != "radians") continue;
        ++overloads;
        EXPECT_EQ(function->op, 71);
    }
    EXPECT_EQ(overloads, 4);
    // The registry holds 2,052 overloads of 302 names in 64 groups, the
    // common group first with its 216: the 2,048 of the table and the four
    // lookups without a bias that GL_EXT_texture_array brings.
    int functions = 0;
    int functionNames = 0;
    for (const auto& [name, items] : session.compiler->registry->items) {
        int before = functions;
        for (const BuiltinItem& item : items) functions += item.decl->IsFunction() ? 1 : 0;
        functionNames += functions > before ? 1 : 0;
    }
    EXPECT_EQ(functions, 2052);
    EXPECT_EQ(functionNames, 302);
    int groupCount = 0;
    const BuiltinFunctionGroup* groups = BuiltinFunctionGroups(&groupCount);
    ASSERT_EQ(groupCount, 64);
    EXPECT_EQ(groups[0].rows, 216);
    EXPECT_EQ(groups[63].rows, 242);
    int rowCount = 0;
    const BuiltinFunctionRow* rows = BuiltinFunctionRows(&rowCount);
    EXPECT_EQ(rowCount, 2052);
    EXPECT_STREQ(rows[0].text, "float radians(float);");
    EXPECT_STREQ(rows[rowCount - 1].text,
                 "int imageAtomicCompSwap(iimage2DMSArray,ivec3,int,int,int);");
    // Groups of their own form: texture1D's array group, ftransform alone.
    EXPECT_EQ(groups[21].form, kBuiltinGroupArray);
    EXPECT_EQ(groups[9].form, kBuiltinGroupSingle);
    EXPECT_EQ(groups[9].desktop[1], 2);
    EXPECT_EQ(groups[9].desktop[2], 3);
}

// The symbol of a name in a stage's built-in level, or null.
GlslSymbol* BuiltinLevelSymbol(GlslSession& session, int32_t stage, const char* name) {
    GlslSymbolTable& table = session.compiler->stageSymbols[stage];
    return table.levels.empty() ? nullptr : GlslSymbolLevel::Find(table.levels.front(), name);
}

TEST(BuiltinRegistry, DeclaresEachItemOncePerCompiler) {
    GlslSession session(CompatApi(), DesktopExtensions());
    ASSERT_EQ(session.Compile({"void main() { gl_Position = vec4(0.0); }\n"}, 0).result, 0);
    GlslSymbol* vertex = BuiltinLevelSymbol(session, 0, "gl_Position");
    ASSERT_NE(vertex, nullptr);
    // The geometry item of the same name waits for a geometry shader.
    EXPECT_EQ(BuiltinLevelSymbol(session, 3, "gl_Position"), nullptr);
    ASSERT_EQ(session.Compile({"void main() { gl_Position = vec4(1.0); }\n"}, 0).result, 0);
    EXPECT_EQ(BuiltinLevelSymbol(session, 0, "gl_Position"), vertex);
    // A constant for all stages is one symbol shared by every level.
    ASSERT_EQ(session.Compile({"void main() { gl_FragData[0] = vec4(0.0); }\n"}, 4).result, 0);
    GlslSymbol* constant = BuiltinLevelSymbol(session, 4, "gl_MaxDrawBuffers");
    ASSERT_NE(constant, nullptr);
    for (int stage = 0; stage < 6; ++stage) {
        EXPECT_EQ(BuiltinLevelSymbol(session, stage, "gl_MaxDrawBuffers"), constant) << stage;
    }
    EXPECT_EQ(session.compiler->builtinMessages.text, "");
}

// A built-in named deep inside an expression is declared by a nested parse
// while the outer parser runs on a grown stack (ASan checks the stacks).
TEST(BuiltinRegistry, DeclarationInsideADeepParse) {
    const std::string open(400, '(');
    const std::string close(400, ')');
    GlslSession session(CompatApi(), DesktopExtensions());
    const GlslCompileOutput out = session.Compile(
        {"void main() { int x = " + open + "gl_MaxDrawBuffers" + close + " + 1; }\n"}, 4, true);
    EXPECT_EQ(out.result, 0) << out.infoLog;
    EXPECT_NE(out.tree.find("Constant 9 (const int)"), std::string::npos) << out.tree;
}

TEST(BuiltinRegistry, PerStageItemsTakeTheirStagesQualifier) {
    GlslSession session(CompatApi(), DesktopExtensions());
    ASSERT_EQ(session
                  .Compile({"#version 150\nlayout(points) in;\n"
                            "void main() { gl_PrimitiveID = 1; }\n"},
                           3)
                  .result,
              0);
    ASSERT_EQ(
        session.Compile({"#version 150\nvoid main() { int p = gl_PrimitiveID; }\n"}, 4).result, 0);
    GlslSymbol* geometry = BuiltinLevelSymbol(session, 3, "gl_PrimitiveID");
    GlslSymbol* fragment = BuiltinLevelSymbol(session, 4, "gl_PrimitiveID");
    ASSERT_NE(geometry, nullptr);
    ASSERT_NE(fragment, nullptr);
    EXPECT_NE(geometry, fragment);
    EXPECT_EQ(geometry->AsVariable()->type.qualifier, 37);
    EXPECT_EQ(fragment->AsVariable()->type.qualifier, 36);
    // The conditions travel with the symbol: introduced at 1.50 in both.
    EXPECT_EQ(fragment->desktopCondition.introduced, 4);
}

TEST(BuiltinRegistry, EsContextsKeepOnlyTheirStages) {
    GlslSession session(EsApi(), DesktopExtensions());
    ASSERT_EQ(session
                  .Compile({"#version 300 es\nprecision mediump float;\nout vec4 c;\n"
                            "void main() { c = vec4(float(gl_MaxDrawBuffers)); }\n"},
                           4)
                  .result,
              0);
    // ES 3.1 keeps the compute stage; tessellation and geometry are dropped.
    for (int stage : {0, 4, 5})
        EXPECT_NE(BuiltinLevelSymbol(session, stage, "gl_MaxDrawBuffers"), nullptr);
    for (int stage : {1, 2, 3})
        EXPECT_EQ(BuiltinLevelSymbol(session, stage, "gl_MaxDrawBuffers"), nullptr);
    ASSERT_EQ(
        session
            .Compile({"precision mediump float;\nvoid main() { gl_FragColor = vec4(0.0); }\n"}, 4)
            .result,
        0);
    GlslSymbol* color = BuiltinLevelSymbol(session, 4, "gl_FragColor");
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->AsVariable()->type.precision, 2);  // mediump from its ES text
}

// The depth outputs of OpenGL ES are highp whatever the program's default
// float precision: gl_FragDepthEXT of GL_EXT_frag_depth (highp where the
// fragment language has it) and ES 3.00's gl_FragDepth.
TEST(BuiltinRegistry, EsDepthOutputsAreHighPrecision) {
    const struct {
        const char* source;
        const char* name;
    } cases[] = {
        {"#extension GL_EXT_frag_depth : enable\nprecision mediump float;\n"
         "void main() { gl_FragDepthEXT = 0.5; }\n",
         "gl_FragDepthEXT"},
        {"#version 300 es\nprecision mediump float;\nvoid main() { gl_FragDepth = 0.5; }\n",
         "gl_FragDepth"},
        {"#version 300 es\nprecision lowp float;\nvoid main() { gl_FragDepth = 0.5; }\n",
         "gl_FragDepth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        std::set<std::string> extensions = DesktopExtensions();
        extensions.insert("GL_EXT_frag_depth");
        GlslSession session(EsApi(), extensions);
        const GlslCompileOutput out = session.Compile({c.source}, 4);
        ASSERT_EQ(out.result, 0) << out.infoLog;
        GlslSymbol* depth = BuiltinLevelSymbol(session, 4, c.name);
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->AsVariable()->type.precision, 3);  // highp
    }
}

// Every registered variable text parses in every stage of its item.
TEST(BuiltinRegistry, EveryTextParses) {
    for (const ContextApiInfo& api : {CompatApi(), CoreApi(), EsApi()}) {
        GlslSession session(api, DesktopExtensions());
        ASSERT_EQ(session.Compile({"void main() {}\n"}, 4).result, 0);
        BuiltinRegistry* registry = session.compiler->registry;
        ASSERT_NE(registry, nullptr);
        EXPECT_GE(registry->count, 190);
        CompilerPool** previous = SetCompilerPoolSlot(&session.host.pool);
        std::vector<const char*> names;
        for (const auto& [name, items] : registry->items) names.push_back(name);
        for (int stage = 0; stage < 6; ++stage) {
            for (const char* name : names) {
                BuiltinRegistry::Declare(registry, name, stage,
                                         session.compiler->contexts[stage]->contextApi);
            }
        }
        SetCompilerPoolSlot(previous);
        EXPECT_EQ(session.compiler->builtinMessages.text, "") << api.profile;
    }
}

TEST(BuiltinQualifierMap, RowsPerStage) {
    FillBuiltinQualifierMap();
    const size_t expected[6] = {13, 25, 25, 34, 17, 5};
    for (int stage = 0; stage < 6; ++stage) {
        EXPECT_EQ(GetBuiltinQualifierMap(stage)->size(), expected[stage]) << stage;
    }
    EXPECT_EQ(GetBuiltinQualifierMap(3)->at("gl_PrimitiveID"), 37);
    EXPECT_EQ(GetBuiltinQualifierMap(4)->at("gl_PrimitiveID"), 36);
    // The geometry-shader extensions' per-vertex clip distances pair with
    // the previous stage's gl_ClipDistance.
    EXPECT_EQ(GetBuiltinQualifierMap(3)->at("gl_ClipDistanceIn"), 31);
    EXPECT_EQ(GetBuiltinQualifierMap(1)->at("_O;gl_PerVertex;gl_Position"), 26);
    EXPECT_EQ(GetBuiltinQualifierMap(2)->at("_I;gl_PerVertex;gl_FogFragCoord"), 63);
}

}  // namespace
