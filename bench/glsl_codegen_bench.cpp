// Code generation cost per appended IL instruction for float arithmetic,
// whole-matrix operations, geometric built-ins, double matrices, dynamic
// indexing, double precision and sampling, with the allocations per
// instruction, beside the IL encoding of the same instructions (the floor:
// every generated instruction is encoded once into the container); and a
// whole shader's generation beside the front end's compile of the same source.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/builtin_tables.h"
#include "OpenGL/source/core/glsl/codegen/operator_lowerer.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"
#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "OpenGL/source/core/glsl/program/stage_link_tables.h"
#include "compiler/backend/shader_container.h"
#include "compiler/il/il_instruction.h"
#include "sim/glsl/driver_extension_names.h"
#include "sim/glsl/glsl_session.h"

namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

// Allocations are counted by replacing the global operator new; the
// sanitizer build keeps its own allocator and reports no count.
#if !defined(__SANITIZE_ADDRESS__)
void* operator new(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
#endif

namespace {

constexpr int kOperations = 256;

// A fragment stage with a few locals of the register manager: float
// vectors and matrices, an array of eight vectors, an int index, double
// vectors and a sampler.
struct Stage {
    InfoLog log;
    StageLinkTables tables{1 | 16, 5};
    std::unique_ptr<RegisterManager> manager;
    uint32_t vectors[3] = {};
    uint32_t matrices[3] = {};
    uint32_t doubleMatrices[3] = {};
    uint32_t array = 0;
    uint32_t index = 0;
    uint32_t doubles[3] = {};
    uint32_t sampler = 0;

    Stage() {
        manager.reset(RegisterManager::Create(4, tables.setup));
        VariableDescriptor v;
        v.componentType = kTypeFloat;
        v.vectorSize = 4;
        for (uint32_t& n : vectors) manager->RegisterTemporary(v, &n);
        VariableDescriptor a = v;
        a.elementCount = 8;
        a.isArray = 1;
        manager->RegisterTemporary(a, &array);
        v.rows = 4;
        for (uint32_t& n : matrices) manager->RegisterTemporary(v, &n);
        // Doubles count their elements twice, as the allocation pass does.
        v.componentType = kTypeDouble;
        v.elementCount = 2;
        for (uint32_t& n : doubleMatrices) manager->RegisterTemporary(v, &n);
        VariableDescriptor i;
        i.componentType = kTypeInt;
        i.vectorSize = 1;
        manager->RegisterTemporary(i, &index);
        VariableDescriptor d;
        d.componentType = kTypeDouble;
        d.vectorSize = 2;
        for (uint32_t& n : doubles) manager->RegisterTemporary(d, &n);
        VariableDescriptor t;
        t.componentType = 5137;  // sampler2D
        t.vectorSize = 1;
        manager->RegisterUniform("t", t, nullptr, &sampler);
    }
};

template <typename Emit>
void Generate(benchmark::State& state, Emit emit) {
    uint64_t instructions = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        Stage s;
        ShaderCodeGenerator* g = ShaderCodeGenerator::Create(s.manager.get(), &s.log, &s.log, 4);
        g->BeginShader(nullptr);
        const int32_t before = g->Container()->instructionCount;
        const uint64_t start = g_allocations.load(std::memory_order_relaxed);
        for (int k = 0; k < kOperations; ++k) emit(g, s, k);
        allocations += g_allocations.load(std::memory_order_relaxed) - start;
        instructions += static_cast<uint64_t>(g->Container()->instructionCount - before);
        benchmark::DoNotOptimize(g->Container()->il);
        g->DropReference();
    }
    state.SetItemsProcessed(static_cast<int64_t>(instructions));
    state.counters["mallocs_per_instruction"] =
        instructions == 0 ? 0
                          : static_cast<double>(allocations) / static_cast<double>(instructions);
}

CodegenValue Vector(uint32_t id) {
    return CodegenValue::Register(id, kCodegenFloat, 4);
}

void BM_FloatArithmetic(benchmark::State& state) {
    Generate(state, [](ShaderCodeGenerator* g, Stage& s, int k) {
        CodegenValue r = Vector(s.vectors[0]), a = Vector(s.vectors[1]), b = Vector(s.vectors[2]);
        g->EmitBinaryOperation(k % 2 == 0 ? 34 : 52, &r, &a, &b);
    });
}
BENCHMARK(BM_FloatArithmetic);

void BM_MatrixColumns(benchmark::State& state) {
    Generate(state, [](ShaderCodeGenerator* g, Stage& s, int) {
        CodegenValue r = Vector(s.matrices[0]), a = Vector(s.matrices[1]),
                     b = Vector(s.matrices[2]);
        g->EmitBinaryOperation(34, &r, &a, &b);  // four column adds
    });
}
BENCHMARK(BM_MatrixColumns);

void BM_GeometricBuiltins(benchmark::State& state) {
    Generate(state, [](ShaderCodeGenerator* g, Stage& s, int k) {
        CodegenValue r = Vector(s.vectors[0]);
        CodegenValueList args = {Vector(s.vectors[1]), Vector(s.vectors[2])};
        if (k % 2 == 0) args.pop_back();
        g->EmitBuiltinCall(k % 2 == 0 ? 116 : 124, &r, &args);  // normalize, reflect
    });
}
BENCHMARK(BM_GeometricBuiltins);

// dmat4 products and sums: products and sums of doubles register by
// register, each product of a column added from a temporary.
void BM_DoubleMatrices(benchmark::State& state) {
    Generate(state, [](ShaderCodeGenerator* g, Stage& s, int k) {
        CodegenValue r = CodegenValue::Register(s.doubleMatrices[0], kCodegenDoubleHalves, 4);
        CodegenValue a = CodegenValue::Register(s.doubleMatrices[1], kCodegenDoubleHalves, 4);
        CodegenValue b = CodegenValue::Register(s.doubleMatrices[2], kCodegenDoubleHalves, 4);
        g->EmitBinaryOperation(k % 2 == 0 ? 52 : 34, &r, &a, &b);
    });
}
BENCHMARK(BM_DoubleMatrices);
void BM_DynamicIndex(benchmark::State& state) {
    Generate(state, [](ShaderCodeGenerator* g, Stage& s, int k) {
        CodegenValue r = Vector(s.vectors[0]);
        CodegenValue element = Vector(s.array);
        CodegenValue index = CodegenValue::Register(s.index, kCodegenInt, 1);
        element.elementIndex = &index;
        // Reads and writes of a[i]: relative addressing.
        if (k % 2 == 0)
            g->EmitUnaryOperation(25, &r, &element);
        else
            g->EmitUnaryOperation(25, &element, &r);
    });
}
BENCHMARK(BM_DynamicIndex);

void BM_DoubleArithmetic(benchmark::State& state) {
    Generate(state, [](ShaderCodeGenerator* g, Stage& s, int k) {
        CodegenValue r = CodegenValue::Register(s.doubles[0], kCodegenDouble, 2);
        CodegenValue a = CodegenValue::Register(s.doubles[1], kCodegenDouble, 2);
        CodegenValue b = CodegenValue::Register(s.doubles[2], kCodegenDouble, 2);
        // Add, multiply and the software division of dvec2s.
        static constexpr int32_t kCodes[3] = {34, 52, 35};
        g->EmitBinaryOperation(kCodes[k % 3], &r, &a, &b);
    });
}
BENCHMARK(BM_DoubleArithmetic);

void BM_Sampling(benchmark::State& state) {
    Generate(state, [](ShaderCodeGenerator* g, Stage& s, int k) {
        CodegenValue r = Vector(s.vectors[0]);
        CodegenValueList arguments = {CodegenValue::Register(s.sampler, 5137, 1),
                                      Vector(s.vectors[1])};
        arguments[1].componentCount = 2;
        SamplingCallInfo info;
        // texture, textureProj and textureLod of a sampler2D.
        static constexpr int32_t kCodes[3] = {149, 152, 155};
        if (kCodes[k % 3] == 155) arguments.push_back(CodegenValue::Immediate(kCodegenFloat, 0, 1));
        g->EmitSampling(kCodes[k % 3], &info, &r, &arguments);
    });
}
BENCHMARK(BM_Sampling);

// The floor: encoding instructions of the same shapes into a container.
void BM_EncodeFloor(benchmark::State& state) {
    ILInstruction add;
    add.Init();
    add.SetToken(12);
    add.SetDestination(0, ILWithType(kILDefaultDestination, kILRegTemporary));
    add.SetSource(0, ILWithIndex(ILWithType(kILDefaultSource, kILRegTemporary), 1));
    add.SetSource(1, ILWithIndex(ILWithType(kILDefaultSource, kILRegTemporary), 2));
    uint64_t instructions = 0;
    for (auto _ : state) {
        ShaderContainer* c = nullptr;
        CreateFragmentShaderContainer(3, &c);
        for (int k = 0; k < kOperations; ++k) AppendInstruction(c, &add);
        instructions += kOperations;
        benchmark::DoNotOptimize(c->il);
        DestroyShaderContainer(&c);
    }
    add.Destroy();
    state.SetItemsProcessed(static_cast<int64_t>(instructions));
}
BENCHMARK(BM_EncodeFloor);

// A whole shader: its front-end compile alone, then the same compile
// followed by the back-end compile of the tree to IL; the difference is
// the generation, which is to cost no more than the parse.
std::string WholeShader() {
    std::string s =
        "#version 400\nuniform sampler2D t;\nuniform mat4 m[4];\nuniform int k;\n"
        "out vec4 color;\n";
    for (int f = 0; f < 16; ++f) {
        const std::string n = std::to_string(f);
        s += "vec4 shade" + n + "(vec4 v) {\n";
        s += "    vec4 a = m[k & 3] * v + texture(t, v.xy * " + n + ".0);\n";
        s += "    for (int i = 0; i < 4; ++i) a.x += dot(a, m[i][k & 3]) * 0.5;\n";
        s += "    return normalize(a) + vec4(length(a.xyz));\n}\n";
    }
    s += "void main() {\n    vec4 c = gl_FragCoord;\n";
    for (int f = 0; f < 16; ++f) s += "    c = shade" + std::to_string(f) + "(c);\n";
    s += "    color = c;\n}\n";
    return s;
}

// How a whole-shader compile is measured: the front end alone, the front end
// followed by the generation, or both with each phase timed on its own in
// the same iteration (so both see the caches the other leaves behind).
enum class WholeShaderRun { kParse, kParseAndGenerate, kPhases };

void WholeShaderCompile(benchmark::State& state, WholeShaderRun run) {
    using Clock = std::chrono::steady_clock;
    const bool generate = run != WholeShaderRun::kParse;
    GlslSession session(CompatApi(), DriverExtensionNames(CliApi::kCompat));
    const std::vector<std::string> sources = {WholeShader()};
    // The operation tables, made once as a context holds them.
    void* memory = operator new(sizeof(BuiltinOperationTables));
    auto* tables = static_cast<BuiltinOperationTables*>(memory);
    if (!InitBuiltinOperationTables(tables)) {
        operator delete(memory);
        state.SkipWithError("no operation tables");
        return;
    }
    const CompileContext context{&session.host, session.compiler, tables};
    uint64_t instructions = 0;
    uint64_t allocations = 0;
    double parseSeconds = 0;
    double generateSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const GlslCompileOutput compiled = session.Compile(sources, 4);
        const Clock::time_point parsed = Clock::now();
        if (compiled.result != 0) {
            state.SkipWithError(compiled.infoLog.substr(0, 200).c_str());
            break;
        }
        if (!generate) continue;
        // Alone: a vertex stage is assumed before the fragment stage.
        const uint64_t allocated = g_allocations.load(std::memory_order_relaxed);
        StageLinkTables lone(1 | 16, session.ir->versionIndex);
        std::unique_ptr<KernelRecord> record(
            CompileStageBackEnd(context, 4, session.ir, lone.setup));
        if (record == nullptr) {
            state.SkipWithError(lone.programLog.text.substr(0, 200).c_str());
            break;
        }
        instructions += static_cast<uint64_t>(record->containerHandle->container->instructionCount);
        record.reset();
        allocations += g_allocations.load(std::memory_order_relaxed) - allocated;
        if (run == WholeShaderRun::kPhases) {
            parseSeconds += std::chrono::duration<double>(parsed - start).count();
            generateSeconds += std::chrono::duration<double>(Clock::now() - parsed).count();
        }
    }
    tables->~BuiltinOperationTables();
    operator delete(memory);
    if (generate) {
        state.SetItemsProcessed(static_cast<int64_t>(instructions));
        // The generation's allocations, its tables and kernel record included.
        if (state.iterations() > 0)
            state.counters["generate_allocations"] =
                static_cast<double>(allocations) / static_cast<double>(state.iterations());
    }
    if (run == WholeShaderRun::kPhases && state.iterations() > 0) {
        const double n = static_cast<double>(state.iterations());
        state.counters["parse_us"] = parseSeconds * 1e6 / n;
        state.counters["generate_us"] = generateSeconds * 1e6 / n;
        state.counters["generate_per_parse"] =
            parseSeconds > 0 ? generateSeconds / parseSeconds : 0;
    }
}
void BM_WholeShaderParse(benchmark::State& state) {
    WholeShaderCompile(state, WholeShaderRun::kParse);
}
BENCHMARK(BM_WholeShaderParse);
void BM_WholeShaderParseAndGenerate(benchmark::State& state) {
    WholeShaderCompile(state, WholeShaderRun::kParseAndGenerate);
}
BENCHMARK(BM_WholeShaderParseAndGenerate);
// Generation timed against the parse that precedes it, phase by phase.
void BM_WholeShaderPhases(benchmark::State& state) {
    WholeShaderCompile(state, WholeShaderRun::kPhases);
}
BENCHMARK(BM_WholeShaderPhases);

}  // namespace

BENCHMARK_MAIN();
