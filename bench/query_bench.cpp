// Queries through the installed dispatch: a glBeginQuery/glEndQuery pair
// around a 3-vertex draw beside the draw alone, in nanoseconds and in batch
// bytes per iteration (the simulated GPU runs every submitted batch).
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/loader_bench_context.h"

namespace {

template <typename Fn>
Fn* Entry(const char* name) {
    void* entry = TestLoader::CurrentEntry(name);
    if (entry == nullptr) std::abort();
    return reinterpret_cast<Fn*>(entry);
}

// The driver with a framebuffer of its own bound and a client vertex array
// of one triangle.
LoaderBenchContext& TheDriver() {
    static LoaderBenchContext* driver = [] {
        auto* d = new LoaderBenchContext;
        if (!d->Open()) std::abort();
        GLuint framebuffer = 0, color = 0;
        Entry<void(GLsizei, GLuint*)>("glGenFramebuffers")(1, &framebuffer);
        Entry<void(GLenum, GLuint)>("glBindFramebuffer")(GL_FRAMEBUFFER, framebuffer);
        Entry<void(GLsizei, GLuint*)>("glGenRenderbuffers")(1, &color);
        Entry<void(GLenum, GLuint)>("glBindRenderbuffer")(GL_RENDERBUFFER, color);
        Entry<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage")(GL_RENDERBUFFER,
                                                                               GL_RGBA8, 32, 32);
        Entry<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer")(
            GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
        static const GLfloat kTriangle[] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
        Entry<void(GLenum)>("glEnableClientState")(GL_VERTEX_ARRAY);
        Entry<void(GLint, GLenum, GLsizei, const void*)>("glVertexPointer")(3, GL_FLOAT, 0,
                                                                            kTriangle);
        if (Entry<GLenum()>("glGetError")() != GL_NO_ERROR) std::abort();
        return d;
    }();
    return *driver;
}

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
    auto* draw = Entry<void(GLenum, GLint, GLsizei)>("glDrawArrays");
    auto* begin = Entry<void(GLenum, GLuint)>("glBeginQuery");
    auto* end = Entry<void(GLenum)>("glEndQuery");
    auto* flush = Entry<void()>("glFlush");
    // A pool of names, as an application keeps: a name begun again waits
    // for its previous result.
    constexpr GLsizei kPool = 512;
    GLuint ids[kPool] = {};
    Entry<void(GLsizei, GLuint*)>("glGenQueries")(kPool, ids);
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
    Entry<void(GLsizei, const GLuint*)>("glDeleteQueries")(kPool, ids);
}

void BM_DrawAlone(benchmark::State& state) {
    Run(state, false);
}
BENCHMARK(BM_DrawAlone);

void BM_QueryAroundDraw(benchmark::State& state) {
    Run(state, true);
}
BENCHMARK(BM_QueryAroundDraw);

}  // namespace

BENCHMARK_MAIN();
