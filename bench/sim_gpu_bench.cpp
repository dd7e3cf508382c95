// The simulated GPU's compute throughput: glDispatchCompute + glFinish of a
// GLSL kernel of a few dozen instructions per invocation, over 1 to 256
// groups of 64 invocations, on a family-9 device through the test loader.
// Each run reports the EU threads per second and the EU instructions per
// second the interpreter executed inside the dispatches; the one-group run
// is the baseline of the fixed cost of a batch.
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/loader_bench_context.h"

namespace {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

constexpr const char* kKernel =
    "#version 310 es\n"
    "layout(local_size_x = 64) in;\n"
    "layout(std430, binding = 0) buffer B { uint v[]; };\n"
    "void main() {\n"
    "  uint x = gl_GlobalInvocationID.x;\n"
    "  for (int i = 0; i < 16; ++i) x = x * 1664525u + 1013904223u;\n"
    "  v[gl_GlobalInvocationID.x] = x;\n"
    "}\n";
constexpr uint32_t kMostGroups = 256;

struct Compute : LoaderBenchContext {
    bool Open() {
        if (!LoaderBenchContext::Open(4, {0, 3, 1, 1})) return false;
        const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", GLenum{GL_COMPUTE_SHADER});
        Gl<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
            "glShaderSource", shader, GLsizei{1}, &kKernel, static_cast<const GLint*>(nullptr));
        Gl<void(GLuint)>("glCompileShader", shader);
        const GLuint program = Gl<GLuint()>("glCreateProgram");
        Gl<void(GLuint, GLuint)>("glAttachShader", program, shader);
        Gl<void(GLuint)>("glLinkProgram", program);
        GLint linked = 0;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_LINK_STATUS},
                                         &linked);
        if (linked != GL_TRUE) return false;
        Gl<void(GLuint)>("glUseProgram", program);
        GLuint storage = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &storage);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_SHADER_STORAGE_BUFFER}, storage);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_SHADER_STORAGE_BUFFER}, GLsizeiptr{4 * 64 * kMostGroups},
            nullptr, GLenum{GL_DYNAMIC_DRAW});
        Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", GLenum{GL_SHADER_STORAGE_BUFFER}, 0,
                                         storage);
        return true;
    }
};

Compute& TheDriver() { return OpenedOnce<Compute>(); }

void BM_ComputeDispatch(benchmark::State& state) {
    Compute& driver = TheDriver();
    const auto groups = static_cast<GLuint>(state.range(0));
    uint64_t threads = 0, instructions = 0;
    for (auto _ : state) {
        const size_t first = simk_batch_count(driver.fd);
        Gl<void(GLuint, GLuint, GLuint)>("glDispatchCompute", groups, GLuint{1}, GLuint{1});
        Gl<void()>("glFinish");
        for (size_t i = first; i < simk_batch_count(driver.fd); ++i) {
            const simk_batch* b = simk_get_batch(driver.fd, i);
            if (b->gpu_fault != nullptr) {
                state.SkipWithError(b->gpu_fault);
                return;
            }
            threads += b->gpu_threads;
            instructions += b->gpu_instructions;
        }
        simk_clear_batches(driver.fd);
    }
    state.counters["threads/s"] =
        benchmark::Counter(static_cast<double>(threads), benchmark::Counter::kIsRate);
    state.counters["EU instructions/s"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ComputeDispatch)->Arg(1)->Arg(16)->Arg(kMostGroups)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
