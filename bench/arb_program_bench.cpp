// ARB program compiles and constant uploads on a context of a simulated
// device: a generated 1,447-instruction fragment program compiled as
// glProgramStringARB compiles it (parse, limits, commit, translation to IL
// and the native kernel compile of the context's fragment state), beside
// lexing the same text alone, and its translation to IL and its native
// kernel compile each alone; and the per-draw constant upload of a vertex
// program reading 512 parameters, beside memcpy of their 8 KiB.
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/kernel_record.h"
#include "compiler/backend/shader_container.h"
#include "gl/arb/arb_compile_state.h"
#include "gl/arb/arb_entry_points.h"
#include "gl/arb/arb_lexer.h"
#include "gl/arb/arb_program.h"
#include "gl/arb/arb_program_parser.h"
#include "gl/arb/arb_symbol_table.h"
#include "gl/arb/arb_translator.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "sim/glsl/arb_session.h"

namespace {

SimArbContext& Session() {
    static SimArbContext* const session = new SimArbContext(9);
    return *session;
}

// Eight moves that write every temporary, count - 9 arithmetic
// instructions over them, then the colour: count instructions (1,447 is the
// fragment limit).
std::string FragmentProgram(int count) {
    const char* const forms[] = {"MAD r%d, r%d, r%d, fragment.color;\n",
                                 "ADD r%d, r%d, -r%d.wzyx;\n", "MUL r%d.xy, r%d, r%d;\n",
                                 "DP4 r%d.z, r%d, r%d;\n", "MAX r%d, r%d, -r%d;\n"};
    std::string t = "!!ARBfp1.0\nTEMP r0, r1, r2, r3, r4, r5, r6, r7;\n";
    char line[64];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(line, sizeof line, "MOV r%d, fragment.texcoord[%d];\n", i, i);
        t += line;
    }
    for (int i = 8; i < count - 1; ++i) {
        std::snprintf(line, sizeof line, forms[i % 5], i % 8, (i + 3) % 8, (i + 5) % 8);
        t += line;
    }
    t += "MOV result.color, r7;\nEND\n";
    return t;
}

const std::string& LongFragmentProgram() {
    static const std::string text = FragmentProgram(1447);
    return text;
}

void BM_LexFragment1447(benchmark::State& state) {
    const std::string& text = LongFragmentProgram();
    int64_t tokens = 0;
    for (auto _ : state) {
        ArbLexer lexer;
        lexer.Begin(text.data(), static_cast<int32_t>(text.size()), "!!ARBfp1.0");
        int32_t tokenClass = 0;
        while (lexer.NextToken(&tokenClass) != 0) ++tokens;
        lexer.End();
    }
    benchmark::DoNotOptimize(tokens);
}
BENCHMARK(BM_LexFragment1447)->Unit(benchmark::kMicrosecond);

// Compiles `text` as glProgramStringARB compiles it, once per iteration.
void CompileFragmentText(benchmark::State& state, const std::string& text) {
    GLContext* context = Session().Get();
    if (context == nullptr) {
        state.SkipWithError("no context");
        return;
    }
    gl::glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 2);
    for (auto _ : state) {
        gl::glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
                               static_cast<GLsizei>(text.size()), text.data());
    }
    if (gl::glGetError() != GL_NO_ERROR || context->arbProgramState.compile.errorPosition >= 0)
        state.SkipWithError(context->arbProgramState.compile.errorString);
}

void BM_CompileFragment1447(benchmark::State& state) {
    CompileFragmentText(state, LongFragmentProgram());
}
BENCHMARK(BM_CompileFragment1447)->Unit(benchmark::kMicrosecond);

// The front end alone: the text lexed and parsed into the symbol table's
// declarations and instruction records, then the table reset.
void BM_ParseFragment1447(benchmark::State& state) {
    GLContext* context = Session().Get();
    if (context == nullptr) {
        state.SkipWithError("no context");
        return;
    }
    const std::string& text = LongFragmentProgram();
    ArbCompileState& compile = context->arbProgramState.compile;
    for (auto _ : state) {
        ClearArbProgramError(&compile);
        compile.lexer.Begin(text.data(), static_cast<int32_t>(text.size()), "!!ARBfp1.0");
        ParseArbFragmentProgram(context);
        compile.lexer.End();
        compile.symbolTable->Reset();
    }
    if (compile.errorPosition >= 0) state.SkipWithError(compile.errorString);
}
BENCHMARK(BM_ParseFragment1447)->Unit(benchmark::kMicrosecond);

// The program of `kind` (0 vertex, 1 fragment) compiled from `text` and
// bound (names 1 and 2), or null (the state then says why).
ArbProgram* CompiledProgram(benchmark::State& state, uint32_t kind, const std::string& text) {
    GLContext* context = Session().Get();
    if (context == nullptr) {
        state.SkipWithError("no context");
        return nullptr;
    }
    const GLenum target = kind == 0 ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
    gl::glBindProgramARB(target, 1 + kind);
    gl::glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()),
                           text.data());
    ArbProgram* program = context->arbProgramState.programs[kArbBoundSlot + kind];
    if (gl::glGetError() != GL_NO_ERROR || program == nullptr || program->translator == nullptr) {
        state.SkipWithError(context->arbProgramState.compile.errorString);
        return nullptr;
    }
    return program;
}

// The translation of the compiled program's instruction stream to IL alone.
void BM_TranslateFragment1447(benchmark::State& state) {
    ArbProgram* program = CompiledProgram(state, 1, LongFragmentProgram());
    if (program == nullptr) return;
    GLContext* context = Session().Get();
    uint32_t status = 0;
    for (auto _ : state) {
        ShaderContainer* container = nullptr;
        status |= TranslateArbProgram(context, program, &container);
        if (container != nullptr) DestroyShaderContainer(&container);
    }
    if (status != 0) state.SkipWithError("the translation failed");
}
BENCHMARK(BM_TranslateFragment1447)->Unit(benchmark::kMicrosecond);

// The native kernel compile alone: the kernel of the context's fragment
// state made from a freshly translated container (the translation and the
// release of the previous kernel are not timed).
void BM_NativeFragment1447(benchmark::State& state) {
    ArbProgram* program = CompiledProgram(state, 1, LongFragmentProgram());
    if (program == nullptr) return;
    GLContext* context = Session().Get();
    auto* translator = static_cast<ArbFragmentTranslator*>(program->translator);
    uint32_t status = 0;
    for (auto _ : state) {
        state.PauseTiming();
        translator->Release(context);
        ShaderContainer* container = nullptr;
        ShaderContainerHandle* handle = nullptr;
        status |= TranslateArbProgram(context, program, &container);
        if (status == 0 && (CreateShaderContainerHandle(0, 2, 2, container, &handle) & 1) == 0)
            status = 1;
        state.ResumeTiming();
        if (status == 0) status = translator->CompileKernel(context, handle);
        state.PauseTiming();
        if (handle != nullptr)
            DestroyShaderContainerHandle(handle);
        else if (container != nullptr)
            DestroyShaderContainer(&container);
        state.ResumeTiming();
    }
    if (status != 0 || translator->kernel == nullptr) state.SkipWithError("no kernel was made");
}
BENCHMARK(BM_NativeFragment1447)->Unit(benchmark::kMicrosecond);

// The same program cut to N instructions: a compile that grows linearly
// with its input takes time in proportion to N.
void BM_CompileFragment(benchmark::State& state) {
    CompileFragmentText(state, FragmentProgram(static_cast<int>(state.range(0))));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CompileFragment)
    ->Arg(16)
    ->Arg(90)
    ->Arg(180)
    ->Arg(360)
    ->Arg(720)
    ->Unit(benchmark::kMicrosecond);

void BM_UploadVertex512(benchmark::State& state) {
    // Relative addressing keeps every parameter of the array in use.
    const std::string text =
        "!!ARBvp1.0\nADDRESS a0;\n"
        "PARAM p[512] = { program.env[0..255], program.local[0..255] };\n"
        "ARL a0.x, vertex.attrib[1].x;\nMOV result.position, p[a0.x];\nEND\n";
    ArbProgram* program = CompiledProgram(state, 0, text);
    if (program == nullptr) return;
    GLContext* context = Session().Get();
    auto* translator = static_cast<ArbVertexTranslator*>(program->translator);
    uint32_t status = 0;
    for (auto _ : state) status |= translator->UpdateConstants(context);
    if (status != 0) state.SkipWithError("the upload failed");
    state.SetBytesProcessed(state.iterations() * 512 * 16);
}
BENCHMARK(BM_UploadVertex512);

void BM_Memcpy8KiB(benchmark::State& state) {
    std::vector<float> from(2048, 1.0f), to(2048);
    for (auto _ : state) {
        benchmark::DoNotOptimize(from.data());
        std::memcpy(to.data(), from.data(), 8192);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 8192);
}
BENCHMARK(BM_Memcpy8KiB);

}  // namespace

BENCHMARK_MAIN();
