// The code emission pass from source: a fragment shader goes through the
// back-end passes into IL, which runs on the IL interpreter.
#include <gtest/gtest.h>

#include <cmath>

#include "OpenGL/source/core/glsl/backend/back_end_passes.h"
#include "OpenGL/source/core/glsl/backend/p_traverser_codegen.h"
#include "OpenGL/source/core/glsl/compiler_pool.h"
#include "OpenGL/source/core/glsl/frontend/compile_entry.h"
#include "tests/glsl/codegen/codegen_fixture.h"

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

// One fragment shader compiled to IL.
struct Emitted {
    CompiledStage stage;
    GeneratorStage generated{4};
    CompilerPool callerPool;
    CompilerPool* callerSlot = &callerPool;
    int32_t result = -1;

    explicit Emitted(const std::string& source) : stage(CompileStage(source, 4)) {
        CompilerPool::Init(&callerPool, 0, 4096, 8);
        CompilerPool** previous = SetCompilerPoolSlot(&callerSlot);
        CompileContext context{nullptr, nullptr, const_cast<BuiltinOperationTables*>(&Tables())};
        CodeEmission emission(&context, &Tables(), generated.generator);
        generated.stage.programLog.withCategory = true;
        result = RunBackEndPasses(BackEndPassSettings{}, stage.session->ir,
                                  generated.stage.manager.get(), &emission,
                                  &generated.stage.programLog, &generated.stage.verboseLog);
        SetCompilerPoolSlot(previous);
        if (result == 0) generated.Finish();
    }
    ~Emitted() { CompilerPool::Destroy(&callerPool); }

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
    void SetUniform(const std::string& name, const Vec4& v) {
        const ILOperandDesc d = Operand(name);
        std::vector<Vec4>& buffer = generated.interpreter.constantBuffers[0];
        if (buffer.size() <= d.registerNumber) buffer.resize(d.registerNumber + 1);
        buffer[d.registerNumber] = v;
    }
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

TEST(CodeEmission, UnsupportedConstructsFailTheStage) {
    Emitted e(
        "#version 130\nout vec4 color;\n"
        "float twice(float v) { return v * 2.0; }\n"
        "void main() { color = vec4(twice(1.0)); }\n");
    EXPECT_EQ(e.result, kBackEndBadArgument);
}

}  // namespace
