// Queries through the installed dispatch: a glBeginQuery/glEndQuery pair
// around a 3-vertex draw beside the draw alone, in nanoseconds and in batch
// bytes per iteration (the simulated GPU runs every submitted batch); and
// the read-back of a ready 516 performance sample beside a memcpy of its
// 240 bytes.
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "bench/loader_bench_context.h"

namespace {

// The driver with a framebuffer of its own bound and a client vertex array
// of one triangle.
struct Drawing : LoaderBenchContext {
    bool Open() {
        if (!LoaderBenchContext::Open()) return false;
        GLuint framebuffer = 0, color = 0;
        GlEntry<void(GLsizei, GLuint*)>("glGenFramebuffers")(1, &framebuffer);
        GlEntry<void(GLenum, GLuint)>("glBindFramebuffer")(GL_FRAMEBUFFER, framebuffer);
        GlEntry<void(GLsizei, GLuint*)>("glGenRenderbuffers")(1, &color);
        GlEntry<void(GLenum, GLuint)>("glBindRenderbuffer")(GL_RENDERBUFFER, color);
        GlEntry<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage")(
            GL_RENDERBUFFER, GL_RGBA8, 32, 32);
        GlEntry<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer")(
            GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
        static const GLfloat kTriangle[] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
        GlEntry<void(GLenum)>("glEnableClientState")(GL_VERTEX_ARRAY);
        GlEntry<void(GLint, GLenum, GLsizei, const void*)>("glVertexPointer")(3, GL_FLOAT, 0,
                                                                              kTriangle);
        return GlEntry<GLenum()>("glGetError")() == GL_NO_ERROR;
    }
};

LoaderBenchContext& TheDriver() { return OpenedOnce<Drawing>(); }

// Bytes of the batches submitted since the last call; the records are
// dropped so that a long run does not keep them.
uint64_t SubmittedBytes(int fd) {
    uint64_t bytes = 0;
    for (size_t i = 0; i < simk_batch_count(fd); ++i) bytes += simk_get_batch(fd, i)->batch_len;
    simk_clear_batches(fd);
    return bytes;
}

void Run(benchmark::State& state, bool query) {
    LoaderBenchContext& driver = TheDriver();
    auto* draw = GlEntry<void(GLenum, GLint, GLsizei)>("glDrawArrays");
    auto* begin = GlEntry<void(GLenum, GLuint)>("glBeginQuery");
    auto* end = GlEntry<void(GLenum)>("glEndQuery");
    auto* flush = GlEntry<void()>("glFlush");
    // A pool of names, as an application keeps: a name begun again waits
    // for its previous result.
    constexpr GLsizei kPool = 512;
    GLuint ids[kPool] = {};
    GlEntry<void(GLsizei, GLuint*)>("glGenQueries")(kPool, ids);
    size_t next = 0;
    flush();
    SubmittedBytes(driver.fd);
    uint64_t bytes = 0;
    for (auto _ : state) {
        if (query) begin(GL_SAMPLES_PASSED, ids[next++ % kPool]);
        draw(GL_TRIANGLES, 0, 3);
        if (query) end(GL_SAMPLES_PASSED);
        if (simk_batch_count(driver.fd) > 64) bytes += SubmittedBytes(driver.fd);
    }
    flush();
    bytes += SubmittedBytes(driver.fd);
    state.counters["batch_bytes"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
    GlEntry<void(GLsizei, const GLuint*)>("glDeleteQueries")(kPool, ids);
}

void BM_DrawAlone(benchmark::State& state) {
    Run(state, false);
}
BENCHMARK(BM_DrawAlone);

void BM_QueryAroundDraw(benchmark::State& state) {
    Run(state, true);
}
BENCHMARK(BM_QueryAroundDraw);

constexpr GLuint kHardwareSet = 516;
constexpr GLsizei kHardwareSetBytes = 240;
constexpr GLuint kWaitFlag = 0x83FB;

// One ended 516 sample that a first read found complete: later reads
// rewrite the block from the sample's raw counters.
void BM_ReadReadySample(benchmark::State& state) {
    TheDriver();
    GLuint handle = 0;
    GlEntry<void(GLuint, GLuint*)>("glCreatePerfQueryQUELT")(kHardwareSet, &handle);
    GlEntry<void(GLuint)>("glBeginPerfQueryQUELT")(handle);
    GlEntry<void(GLuint)>("glEndPerfQueryQUELT")(handle);
    auto* read = GlEntry<void(GLuint, GLuint, GLsizei, GLvoid*, GLuint*)>("glGetPerfQueryDataQUELT");
    alignas(8) unsigned char data[kHardwareSetBytes];
    GLuint written = 0;
    read(handle, kWaitFlag, kHardwareSetBytes, data, &written);
    if (written != kHardwareSetBytes || GlEntry<GLenum()>("glGetError")() != GL_NO_ERROR) {
        std::abort();
    }
    for (auto _ : state) {
        read(handle, 0, kHardwareSetBytes, data, &written);
        benchmark::DoNotOptimize(data);
    }
    GlEntry<void(GLuint)>("glDeletePerfQueryQUELT")(handle);
}
BENCHMARK(BM_ReadReadySample);

void BM_MemcpySampleBytes(benchmark::State& state) {
    alignas(8) unsigned char source[kHardwareSetBytes] = {1};
    alignas(8) unsigned char data[kHardwareSetBytes];
    for (auto _ : state) {
        benchmark::DoNotOptimize(source);
        std::memcpy(data, source, sizeof(data));
        benchmark::DoNotOptimize(data);
    }
}
BENCHMARK(BM_MemcpySampleBytes);

}  // namespace

BENCHMARK_MAIN();
