// Vertex input on a simulated device, batches built and dropped: vertices
// per second of glColor3f + glNormal3f + glVertex3f triangles and of one long
// strip in immediate mode, beside the same geometry drawn with glDrawArrays
// from a vertex buffer; draws per second of a repeated 3-vertex glDrawArrays
// from a vertex array object, alternating objects, client arrays and client
// indices (batch bytes per draw as a counter); the no-op call is the floor.
// Then the index range scan beside memcpy of the same bytes, aligned and
// unaligned.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/sim_bench_device.h"
#include "gl/core/buffer_entry_points.h"
#include "gl/draw/draw_entry.h"
#include "gl/draw/immediate_attribute_entries.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/vertex_array_entries.h"
#include "gl/draw/vertex_array_object.h"
#include "hw/batch_buffer.h"
#include "hw/hw_draw.h"
#include "hw/vertex_fetch.h"

namespace {

constexpr int kTriangles = 300;

SimBenchDevice& TheDevice() {
    return OpenedOnce<SimBenchDevice>("pelo7_vertex_input_bench", SIMK_ID_GEN11);
}

// Command bytes per draw of the draws that did not start a new batch.
struct BatchBytes {
    GLContext* context;
    uint64_t bytes = 0;
    uint64_t draws = 0;
    uint64_t count = 0;
    uint32_t offset = 0;
    void Before() {
        const BatchBuffer* b = &context->device.batch;
        count = b->batchCount;
        offset = BatchBuffer::WriteOffset(b);
    }
    void After(uint64_t n) {
        const BatchBuffer* b = &context->device.batch;
        if (b->batchCount != count) return;
        bytes += BatchBuffer::WriteOffset(b) - offset;
        draws += n;
    }
    void Report(benchmark::State& state) const {
        state.counters["batch_bytes_per_draw"] =
            draws != 0 ? static_cast<double>(bytes) / static_cast<double>(draws) : 0;
    }
};

void ResetArrays(GLContext* context) {
    gl::glBindVertexArray(0);
    gl::glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl::glDisableClientState(GL_VERTEX_ARRAY);
    gl::glDisableClientState(GL_COLOR_ARRAY);
    gl::glDisableClientState(GL_NORMAL_ARRAY);
    FlushImmediatePrimitives(context);
}

__attribute__((noinline)) void NoopEntry(GLfloat, GLfloat, GLfloat) {}

void BM_Floor_NoopCall(benchmark::State& state) {
    void (*volatile fn)(GLfloat, GLfloat, GLfloat) = NoopEntry;
    for (auto _ : state) fn(1, 2, 3);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Floor_NoopCall);

void BM_Immediate_ColorNormalVertexTriangles(benchmark::State& state) {
    GLContext* context = TheDevice().context;
    ResetArrays(context);
    for (auto _ : state) {
        gl::glBegin(GL_TRIANGLES);
        for (int i = 0; i < 3 * kTriangles; ++i) {
            const float f = static_cast<float>(i);
            gl::glColor3f(1, 0, 0);
            gl::glNormal3f(0, 0, 1);
            gl::glVertex3f(f, f, 0);
        }
        gl::glEnd();
        FlushImmediatePrimitives(context);
    }
    state.SetItemsProcessed(state.iterations() * 3 * kTriangles);
}
BENCHMARK(BM_Immediate_ColorNormalVertexTriangles);

void BM_Immediate_LongStrip(benchmark::State& state) {
    GLContext* context = TheDevice().context;
    ResetArrays(context);
    for (auto _ : state) {
        gl::glBegin(GL_TRIANGLE_STRIP);
        for (int i = 0; i < 3 * kTriangles; ++i) gl::glVertex3f(static_cast<float>(i), 0, 0);
        gl::glEnd();
        FlushImmediatePrimitives(context);
    }
    state.SetItemsProcessed(state.iterations() * 3 * kTriangles);
}
BENCHMARK(BM_Immediate_LongStrip);

// The immediate geometry from a vertex buffer: one glDrawArrays.
void BM_Buffer_SameTriangles(benchmark::State& state) {
    GLContext* context = TheDevice().context;
    ResetArrays(context);
    std::vector<float> vertices(9 * kTriangles);
    GLuint name = 0;
    gl::glGenBuffers(1, &name);
    gl::glBindBuffer(GL_ARRAY_BUFFER, name);
    gl::glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * 4),
                     vertices.data(), GL_STATIC_DRAW);
    gl::glVertexPointer(3, GL_FLOAT, 0, nullptr);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    for (auto _ : state) gl::glDrawArrays(GL_TRIANGLES, 0, 3 * kTriangles);
    state.SetItemsProcessed(state.iterations() * 3 * kTriangles);
    ResetArrays(context);
}
BENCHMARK(BM_Buffer_SameTriangles);

// Two vertex array objects over one vertex buffer.
struct ArrayObjects {
    GLuint objects[2] = {};
    GLuint buffer = 0;
    explicit ArrayObjects(GLContext* context) {
        ResetArrays(context);
        const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        gl::glGenBuffers(1, &buffer);
        gl::glBindBuffer(GL_ARRAY_BUFFER, buffer);
        gl::glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STATIC_DRAW);
        gl::glGenVertexArrays(2, objects);
        for (GLuint object : objects) {
            gl::glBindVertexArray(object);
            gl::glVertexPointer(3, GL_FLOAT, 0, nullptr);
            gl::glEnableClientState(GL_VERTEX_ARRAY);
        }
    }
};

// Runs `between` then `draw` per iteration, counting the draw's batch bytes.
template <typename Between, typename Draw>
void RunDraws(benchmark::State& state, GLContext* context, Between&& between, Draw&& draw) {
    BatchBytes tally{context};
    for (auto _ : state) {
        between();
        tally.Before();
        draw();
        tally.After(1);
    }
    tally.Report(state);
    state.SetItemsProcessed(state.iterations());
    ResetArrays(context);
}

void DrawThree() {
    gl::glDrawArrays(GL_TRIANGLES, 0, 3);
}

void BM_Draws_SameVertexArrayObject(benchmark::State& state) {
    GLContext* context = TheDevice().context;
    ArrayObjects arrays(context);
    RunDraws(state, context, [] {}, DrawThree);
}
BENCHMARK(BM_Draws_SameVertexArrayObject);

void BM_Draws_AlternatingVertexArrayObjects(benchmark::State& state) {
    GLContext* context = TheDevice().context;
    ArrayObjects arrays(context);
    int which = 0;
    RunDraws(state, context, [&] { gl::glBindVertexArray(arrays.objects[which ^= 1]); },
             DrawThree);
}
BENCHMARK(BM_Draws_AlternatingVertexArrayObjects);

void BM_Draws_ClientArrays(benchmark::State& state) {
    GLContext* context = TheDevice().context;
    ResetArrays(context);
    static const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    gl::glVertexPointer(3, GL_FLOAT, 0, vertices);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    RunDraws(state, context, [] {}, DrawThree);
}
BENCHMARK(BM_Draws_ClientArrays);

// Every attribute the kernel reads from client arrays: consecutive draws
// append their data and reuse the packets of the first.
void BM_Draws_ClientArraysEveryAttribute(benchmark::State& state) {
    GLContext* context = TheDevice().context;
    ResetArrays(context);
    static const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    static const float colours[12] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
    gl::glVertexPointer(3, GL_FLOAT, 0, vertices);
    gl::glColorPointer(4, GL_FLOAT, 0, colours);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    gl::glEnableClientState(GL_COLOR_ARRAY);
    RunDraws(state, context, [] {}, DrawThree);
}
BENCHMARK(BM_Draws_ClientArraysEveryAttribute);

void BM_Draws_ClientIndices(benchmark::State& state) {
    GLContext* context = TheDevice().context;
    ResetArrays(context);
    static const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    static const GLushort indices[3] = {0, 1, 2};
    gl::glVertexPointer(3, GL_FLOAT, 0, vertices);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    RunDraws(state, context, [] {},
             [] { gl::glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices); });
}
BENCHMARK(BM_Draws_ClientIndices);

// Index range scan beside memcpy of the same bytes; argument 1: one byte
// past the aligned start.
template <typename T>
struct ScanData {
    std::vector<uint8_t> block;
    std::vector<uint8_t> copy;
    const uint8_t* data;
    uint32_t bytes;
    ScanData(size_t count, bool unaligned) : block(count * sizeof(T) + 64), copy(block.size()) {
        uint32_t s = 12345;
        for (uint8_t& b : block) b = static_cast<uint8_t>((s = s * 1664525u + 1013904223u) >> 24);
        data = block.data() + (unaligned ? 1 : 0);
        bytes = static_cast<uint32_t>(count * sizeof(T));
    }
};

template <typename T>
void BM_Scan(benchmark::State& state) {
    ScanData<T> d(static_cast<size_t>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        uint32_t low = 0;
        uint32_t high = 0;
        if constexpr (sizeof(T) == 2) {
            ScanUshortIndexRange(d.data, d.bytes, &low, &high);
        } else {
            ScanUintIndexRange(d.data, d.bytes, &low, &high);
        }
        benchmark::DoNotOptimize(low);
        benchmark::DoNotOptimize(high);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.bytes));
}

template <typename T>
void BM_ScanBaseline_Memcpy(benchmark::State& state) {
    ScanData<T> d(static_cast<size_t>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        std::memcpy(d.copy.data(), d.data, d.bytes);
        benchmark::DoNotOptimize(d.copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.bytes));
}

#define PELO7_SCAN_SIZES ->Args({4096, 0})->Args({4096, 1})->Args({1 << 20, 0})->Args({1 << 20, 1})
BENCHMARK(BM_Scan<uint16_t>) PELO7_SCAN_SIZES;
BENCHMARK(BM_ScanBaseline_Memcpy<uint16_t>) PELO7_SCAN_SIZES;
BENCHMARK(BM_Scan<uint32_t>) PELO7_SCAN_SIZES;
BENCHMARK(BM_ScanBaseline_Memcpy<uint32_t>) PELO7_SCAN_SIZES;

}  // namespace

BENCHMARK_MAIN();
