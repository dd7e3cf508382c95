// Display lists through the installed dispatch: compiling 10^6
// glColor3f/glVertex3f pairs beside a memcpy of the bytes their nodes hold,
// and replaying 10^6 glColor3f nodes beside 10^6 direct calls.
//
// The executor runs each node through the plain exec entry. A context that
// holds a fast-path record calls its own copies of the float colour and
// vertex forms instead, so the replay is measured twice: on a context with
// plain entries only, beside direct calls of those same plain entries (the
// replay's overhead per node), and on a fast-path context, beside the copies
// an application there calls. The counter fast_path says whether the second
// context really holds other entries than the first.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/loader_bench_context.h"

namespace {

constexpr int kCalls = 1000000;

// The bench context (the first created: it takes a fast-path record when
// the driver gives them out), a second context taking the other record and a
// third left with the plain entries.
struct BenchContexts {
    LoaderBenchContext bench;
    ContextWrapper* second = nullptr;
    ContextWrapper* plain = nullptr;

    bool Open() {
        if (!bench.Open()) return false;
        unsigned error = 0;
        auto create = [&] {
            return bench.loader.Dri2()->createContextAttribs(bench.screen, 0, bench.configs[0],
                                                             nullptr, 0, nullptr, &error, nullptr);
        };
        second = create();
        plain = create();
        return second != nullptr && plain != nullptr;
    }
    void Bind(ContextWrapper* context) {
        if (bench.loader.Core()->bindContext(context, nullptr, nullptr) != 1) std::abort();
    }
};

BenchContexts& Contexts() {
    static BenchContexts contexts;
    static const bool open = contexts.Open();
    if (!open) std::abort();
    return contexts;
}

// Binds the bench context (fast path) or the plain one.
void BindContext(bool fastPath) {
    BenchContexts& c = Contexts();
    c.Bind(fastPath ? c.bench.context : c.plain);
}

LoaderBenchContext& Context() {
    return Contexts().bench;
}

template <typename Fn>
Fn* Gl(const char* name) {
    Context();
    return reinterpret_cast<Fn*>(TestLoader::CurrentEntry(name));
}

void BM_CompileColorVertexPairs(benchmark::State& state) {
    BindContext(true);
    auto* newList = Gl<void(GLuint, GLenum)>("glNewList");
    auto* endList = Gl<void()>("glEndList");
    auto* deleteLists = Gl<void(GLuint, GLsizei)>("glDeleteLists");
    for (auto _ : state) {
        newList(1, GL_COMPILE);
        // The compile table is current now: look the entries up again.
        auto* color = Gl<void(GLfloat, GLfloat, GLfloat)>("glColor3f");
        auto* vertex = Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f");
        for (int i = 0; i < kCalls; ++i) {
            color(1.0f, 0.5f, 0.25f);
            vertex(static_cast<float>(i), 2.0f, 3.0f);
        }
        endList();
        state.PauseTiming();
        deleteLists(1, 1);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kCalls);
}
BENCHMARK(BM_CompileColorVertexPairs)->Unit(benchmark::kMillisecond);

// The baseline: the node bytes of the same calls (2 x 16 bytes) copied.
void BM_MemcpyNodeBytes(benchmark::State& state) {
    std::vector<uint8_t> nodes(static_cast<size_t>(kCalls) * 32);
    const uint8_t node[32] = {1, 2, 3};
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) std::memcpy(nodes.data() + 32 * i, node, 32);
        benchmark::DoNotOptimize(nodes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kCalls);
}
BENCHMARK(BM_MemcpyNodeBytes)->Unit(benchmark::kMillisecond);

using ColorFn = void(GLfloat, GLfloat, GLfloat);

// Whether the bench context's glColor3f differs from the plain context's.
bool FastPathHeld() {
    BindContext(false);
    ColorFn* plain = Gl<ColorFn>("glColor3f");
    BindContext(true);
    ColorFn* fast = Gl<ColorFn>("glColor3f");
    return plain != fast;
}

void ReplayColorNodes(benchmark::State& state, bool fastPath) {
    const bool held = FastPathHeld();
    BindContext(fastPath);
    auto* newList = Gl<void(GLuint, GLenum)>("glNewList");
    auto* endList = Gl<void()>("glEndList");
    auto* callList = Gl<void(GLuint)>("glCallList");
    auto* deleteLists = Gl<void(GLuint, GLsizei)>("glDeleteLists");
    newList(2, GL_COMPILE);
    auto* color = Gl<ColorFn>("glColor3f");
    for (int i = 0; i < kCalls; ++i) color(static_cast<float>(i & 255) / 255.0f, 0.5f, 0.25f);
    endList();
    for (auto _ : state) callList(2);
    deleteLists(2, 1);
    state.SetItemsProcessed(state.iterations() * kCalls);
    state.counters["fast_path"] = held ? 1 : 0;
}

// The baseline of each replay row: the same calls made directly through
// the bound context's exec table.
void DirectColorCalls(benchmark::State& state, bool fastPath) {
    const bool held = FastPathHeld();
    BindContext(fastPath);
    auto* color = Gl<ColorFn>("glColor3f");
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) color(static_cast<float>(i & 255) / 255.0f, 0.5f, 0.25f);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
    state.counters["fast_path"] = held ? 1 : 0;
}

void BM_ReplayColorNodes(benchmark::State& state) {
    ReplayColorNodes(state, false);
}
BENCHMARK(BM_ReplayColorNodes)->Unit(benchmark::kMillisecond);

void BM_DirectColorCalls(benchmark::State& state) {
    DirectColorCalls(state, false);
}
BENCHMARK(BM_DirectColorCalls)->Unit(benchmark::kMillisecond);

void BM_ReplayColorNodesFastPathContext(benchmark::State& state) {
    ReplayColorNodes(state, true);
}
BENCHMARK(BM_ReplayColorNodesFastPathContext)->Unit(benchmark::kMillisecond);

void BM_DirectColorCallsFastPath(benchmark::State& state) {
    DirectColorCalls(state, true);
}
BENCHMARK(BM_DirectColorCallsFastPath)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
