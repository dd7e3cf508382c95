// Feedback of captured triangles: 10^5 triangles of position and colour,
// half of them cut by the right plane, clipped on the processor and written
// as GL_3D_COLOR polygon tokens, beside copying the captured triangles into
// a buffer of the same size.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gl/core/gl_context.h"
#include "gl/feedback/feedback_primitives.h"

namespace {

constexpr uint32_t kTriangles = 100000;
constexpr int kAttributes = 2;
constexpr size_t kFloatsPerVertex = 4 * kAttributes;

std::vector<float> CapturedTriangles() {
    std::vector<float> v(kTriangles * 3 * kFloatsPerVertex);
    for (uint32_t t = 0; t < kTriangles; ++t) {
        const float reach = t % 2 == 0 ? 0.5f : 1.5f;  // odd triangles cross x = 1
        const float corners[3][2] = {{-0.5f, -0.5f}, {reach, -0.25f}, {0.0f, 0.5f}};
        for (int c = 0; c < 3; ++c) {
            float* at = v.data() + (3 * t + c) * kFloatsPerVertex;
            const float vertex[8] = {corners[c][0], corners[c][1], 0.25f, 1.0f,
                                     0.5f,          0.25f,         1.0f,  1.0f};
            std::memcpy(at, vertex, sizeof(vertex));
        }
    }
    return v;
}

void BM_FeedbackClippedTriangles(benchmark::State& state) {
    auto context = std::make_unique<GLContext>();
    GLContext* c = context.get();
    static std::vector<float> captured = CapturedTriangles();
    // A polygon token of at most 4 vertices of 7 values per triangle.
    std::vector<uint32_t> out(kTriangles * (2 + 4 * 7));
    std::vector<float> scratch(kClipOutputBytes / 4);
    c->glState.viewports.entries[0] = ViewportEntry{0, 0, 640, 480, 0.0, 1.0};
    c->glState.polygon.frontMode = 2;
    c->glState.shadeModel = 1;
    RenderModeBuffers& b = c->glState.renderBuffers;
    b.feedbackType = GL_3D_COLOR;
    b.feedbackStart = out.data();
    b.feedbackEnd = out.data() + out.size();
    FeedbackCapture& capture = c->feedbackCapture;
    capture.outputCount = kAttributes;
    capture.capturedData = captured.data();
    capture.capturedVertices = kTriangles * 3;
    capture.scratch = scratch.data();
    for (auto _ : state) {
        b.feedbackWrite = b.feedbackStart;
        FeedbackTriangles(c, 0, kTriangles * 3, GL_TRIANGLES);
        benchmark::DoNotOptimize(out.data());
    }
    if (b.feedbackOverflow != 0) state.SkipWithError("feedback buffer overflow");
    state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_FeedbackClippedTriangles)->Unit(benchmark::kMillisecond);

// The baseline: the captured triangles copied as they are.
void BM_CopyCapturedTriangles(benchmark::State& state) {
    static std::vector<float> captured = CapturedTriangles();
    std::vector<float> out(captured.size());
    for (auto _ : state) {
        std::memcpy(out.data(), captured.data(), captured.size() * sizeof(float));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_CopyCapturedTriangles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
