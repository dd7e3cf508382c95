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

// Runs the back-end passes of `stage` with `generator` for the emission.
int32_t RunPasses(CompiledStage* stage, Stage* registers, ShaderCodeGeneratorBase* generator) {
    CompilerPool callerPool;
    CompilerPool* callerSlot = &callerPool;
    CompilerPool::Init(&callerPool, 0, 4096, 8);
    CompilerPool** previous = SetCompilerPoolSlot(&callerSlot);
    CompileContext context{nullptr, nullptr, const_cast<BuiltinOperationTables*>(&Tables())};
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
    GeneratorStage generated{4};
    int32_t result = -1;

    explicit Emitted(const std::string& source) : stage(CompileStage(source, 4)) {
        result = RunPasses(&stage, &generated.stage, generated.generator);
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

TEST(CodeEmission, UnsupportedConstructsFailTheStage) {
    Emitted e(
        "#version 130\nout vec4 color;\nstruct S { float a; };\n"
        "void main() { S s = S(1.0); color = vec4(s.a); }\n");
    EXPECT_EQ(e.result, kBackEndBadArgument);
}

}  // namespace

namespace {

// A generator that writes each call it receives as one line.
class RecordingGenerator : public ShaderCodeGeneratorBase {
  public:
    RecordingGenerator() : ShaderCodeGeneratorBase(nullptr, nullptr, 4) {}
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
    int32_t EmitSampling(int32_t, const void*, CodegenValue*, CodegenValueList*) override {
        return 3;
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

std::string CallLog(const std::string& body) {
    CompiledStage stage = CompileStage(
        "#version 130\nuniform float u;\nout vec4 color;\nvoid main() {\n" + body + "}\n", 4);
    Stage registers(4);
    RecordingGenerator recorder;
    EXPECT_EQ(RunPasses(&stage, &registers, &recorder), 0) << registers.verboseLog.text;
    // The zero initialisation of the locals comes first; keep what follows.
    const std::string& log = recorder.log;
    size_t start = 0;
    while (log.compare(start, 10, "unary 25 r") == 0 &&
           log.find(" <- #0", start) < log.find('\n', start))
        start = log.find('\n', start) + 1;
    return log.substr(start);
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

}  // namespace
