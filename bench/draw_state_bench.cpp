// CPU cost of {state change; glDrawArrays of 3 vertices} on a simulated
// device, with batches built and dropped (no kernel execution): no change, a
// redundant identical call, a depth-function toggle, a blend toggle and
// alternating pipeline configurations; and the GL entry points alone and
// before a draw: a redundant identical glDepthFunc or glBlendFunc and one
// glDepthFunc or glEnable(GL_BLEND) toggle. Beside them the floor: a no-op
// entry called through a function pointer. Counters: command and state bytes per
// draw and batches per 1,000 draws.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "dri/driver_global_state.h"
#include "dri/gl_context.h"
#include "dri/screen.h"
#include "dri/settings.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/object_kinds.h"
#include "gl/draw/draw_entry.h"
#include "gl/state/context_gl_state.h"
#include "gl/state/enables.h"
#include "gl/state/fragment_state.h"
#include "gl/state/raster_state.h"
#include "gl/state/state_entry.h"
#include "hw/batch_buffer.h"
#include "hw/hw_context.h"
#include "hw/shadow_updates.h"
#include "os/libdrm_functions.h"
#include "sim/kernel/sim_kernel.h"
#include "bench/sim_bench_device.h"

namespace {

struct Device : SimBenchDevice {
    StageKernel* geometry = nullptr;

    bool Open() {
        if (!SimBenchDevice::Open("pelo7_draw_state_bench", SIMK_ID_GEN11)) return false;
        // A depth buffer for the depth test to act on.
        HwStateShadow* s = context->device.hw.shadow;
        s->depthBuffer[1] = (s->depthBuffer[1] & 0x1FFFFFFFu) | (1u << 29);
        context->glState.enables.word |= kEnableDepthTest;
        // The null depth surface of the draws keeps depth writes off.
        context->glState.depth.writeMask = 0;
        geometry = CreateBuiltInStageKernel(kHwStageGeometry);
        return geometry != nullptr;
    }
};

Device& TheDevice() { return OpenedOnce<Device>(); }

// Counts command and state bytes of the draws that did not submit.
struct Tally {
    uint64_t draws = 0;
    uint64_t measured = 0;
    uint64_t commandBytes = 0;
    uint64_t stateBytes = 0;
    uint64_t batches = 0;

    template <typename F>
    void Draw(GLContext* context, F&& change) {
        BatchBuffer* b = &context->device.batch;
        const uint64_t count = b->batchCount;
        const uint32_t offset = BatchBuffer::WriteOffset(b);
        const uint32_t state =
            b->heap[kHeapDynamicState].offset + b->heap[kHeapSurfaceState].offset;
        change();
        gl::glDrawArrays(GL_TRIANGLES, 0, 3);
        ++draws;
        if (b->batchCount != count) {
            batches += b->batchCount - count;
            return;
        }
        ++measured;
        commandBytes += BatchBuffer::WriteOffset(b) - offset;
        stateBytes += b->heap[kHeapDynamicState].offset + b->heap[kHeapSurfaceState].offset - state;
    }

    void Report(benchmark::State& state) const {
        const double m = measured != 0 ? static_cast<double>(measured) : 1.0;
        state.counters["cmd_bytes_per_draw"] = static_cast<double>(commandBytes) / m;
        state.counters["state_bytes_per_draw"] = static_cast<double>(stateBytes) / m;
        state.counters["batches_per_1000"] =
            draws != 0 ? 1000.0 * static_cast<double>(batches) / static_cast<double>(draws) : 0;
    }
};

template <typename F>
void RunDraws(benchmark::State& state, F&& change) {
    GLContext* context = TheDevice().context;
    Tally tally;
    for (auto _ : state) tally.Draw(context, change);
    tally.Report(state);
}

__attribute__((noinline)) void NoopEntry(GLint, GLint, GLsizei, GLsizei) {}

void BM_Floor_NoopCall(benchmark::State& state) {
    void (*volatile fn)(GLint, GLint, GLsizei, GLsizei) = NoopEntry;
    for (auto _ : state) fn(0, 0, 64, 64);
}
BENCHMARK(BM_Floor_NoopCall);

void BM_Draw_NoChange(benchmark::State& state) {
    RunDraws(state, [] {});
}
BENCHMARK(BM_Draw_NoChange);

void BM_Draw_RedundantDepthCall(benchmark::State& state) {
    RunDraws(state, [] {
        if (GLContext* context = BeginStateEntry()) UpdateHwDepthState(context);
    });
}
BENCHMARK(BM_Draw_RedundantDepthCall);

void BM_Draw_DepthFunctionToggle(benchmark::State& state) {
    RunDraws(state, [] {
        if (GLContext* context = BeginStateEntry()) {
            context->glState.depth.function = context->glState.depth.function == 1 ? 3 : 1;
            UpdateHwDepthState(context);
        }
    });
}
BENCHMARK(BM_Draw_DepthFunctionToggle);

void BM_Draw_BlendToggle(benchmark::State& state) {
    RunDraws(state, [] {
        if (GLContext* context = BeginStateEntry()) {
            context->glState.enables.blendEnables ^= 0xFFu;
            UpdateHwBlendState(context);
        }
    });
}
BENCHMARK(BM_Draw_BlendToggle);

void BM_Draw_AlternatingConfigurations(benchmark::State& state) {
    RunDraws(state, [] {
        if (GLContext* context = BeginStateEntry()) {
            HwContext* hw = &context->device.hw;
            const bool geometry = hw->pipelineConfiguration == 0;
            HwContext::BindGeometryKernel(hw, context, geometry ? TheDevice().geometry : nullptr);
            HwContext::SetPipelineConfiguration(hw, context, geometry ? 1 : 0);
        }
    });
}
BENCHMARK(BM_Draw_AlternatingConfigurations);

// The state entry points themselves, without a draw: ns per call against
// the floor.
void BM_Call_RedundantGlDepthFunc(benchmark::State& state) {
    TheDevice();
    for (auto _ : state) gl::glDepthFunc(GL_LEQUAL);
}
BENCHMARK(BM_Call_RedundantGlDepthFunc);

void BM_Call_RedundantGlBlendFunc(benchmark::State& state) {
    TheDevice();
    for (auto _ : state) gl::glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
BENCHMARK(BM_Call_RedundantGlBlendFunc);

void BM_Call_RedundantGlPolygonOffset(benchmark::State& state) {
    TheDevice();
    for (auto _ : state) gl::glPolygonOffset(1.0f, 2.0f);
}
BENCHMARK(BM_Call_RedundantGlPolygonOffset);

void BM_Call_GlDepthFuncToggle(benchmark::State& state) {
    TheDevice();
    bool less = false;
    for (auto _ : state) gl::glDepthFunc((less = !less) ? GL_LESS : GL_LEQUAL);
}
BENCHMARK(BM_Call_GlDepthFuncToggle);

void ToggleBlend(bool& on) {
    if ((on = !on)) {
        gl::glEnable(GL_BLEND);
    } else {
        gl::glDisable(GL_BLEND);
    }
}

void BM_Call_GlBlendEnableToggle(benchmark::State& state) {
    TheDevice();
    bool on = false;
    for (auto _ : state) ToggleBlend(on);
    gl::glDisable(GL_BLEND);
}
BENCHMARK(BM_Call_GlBlendEnableToggle);

// The same calls before each draw.
void BM_Draw_RedundantGlDepthFunc(benchmark::State& state) {
    RunDraws(state, [] { gl::glDepthFunc(GL_LEQUAL); });
}
BENCHMARK(BM_Draw_RedundantGlDepthFunc);

void BM_Draw_GlDepthFuncToggle(benchmark::State& state) {
    bool less = false;
    RunDraws(state, [&less] { gl::glDepthFunc((less = !less) ? GL_LESS : GL_LEQUAL); });
}
BENCHMARK(BM_Draw_GlDepthFuncToggle);

void BM_Draw_GlBlendEnableToggle(benchmark::State& state) {
    bool on = false;
    RunDraws(state, [&on] { ToggleBlend(on); });
    gl::glDisable(GL_BLEND);
}
BENCHMARK(BM_Draw_GlBlendEnableToggle);

}  // namespace

BENCHMARK_MAIN();
