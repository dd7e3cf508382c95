// Code generation cost per appended IL instruction for float arithmetic,
// whole-matrix operations, geometric built-ins and double matrices, with
// the allocations per instruction, beside the IL encoding of the same
// instructions (the floor: every generated instruction is encoded once into
// the container).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"
#include "OpenGL/source/core/glsl/kernel_record.h"
#include "compiler/backend/shader_container.h"
#include "compiler/il/il_instruction.h"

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

// A fragment stage with a few locals of the register manager.
struct Stage {
    InfoLog log;
    RegisterManagerSetup setup;
    std::unique_ptr<RegisterManager> manager;
    uint32_t vectors[3] = {};
    uint32_t matrices[3] = {};
    uint32_t doubleMatrices[3] = {};

    Stage() {
        setup.stageMask = 1 | 16;
        setup.programLog = setup.verboseLog = &log;
        manager.reset(RegisterManager::Create(4, setup));
        VariableDescriptor v;
        v.componentType = kTypeFloat;
        v.vectorSize = 4;
        for (uint32_t& n : vectors) manager->RegisterTemporary(v, &n);
        v.rows = 4;
        for (uint32_t& n : matrices) manager->RegisterTemporary(v, &n);
        // Doubles count their elements twice, as the allocation pass does.
        v.componentType = kTypeDouble;
        v.elementCount = 2;
        for (uint32_t& n : doubleMatrices) manager->RegisterTemporary(v, &n);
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

}  // namespace

BENCHMARK_MAIN();
