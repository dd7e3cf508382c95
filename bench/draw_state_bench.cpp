// CPU cost of {state change; glDrawArrays of 3 vertices} on a simulated
// device, with batches built and dropped (no kernel execution): no change,
// the compute dispatch's groups marked, a redundant identical call, a depth-function toggle, a blend toggle and
// alternating pipeline configurations; and the GL entry points alone and
// before a draw: a redundant identical glDepthFunc or glBlendFunc and one
// glDepthFunc, glPointSize or glEnable(GL_BLEND) toggle; a textured draw whose
// sampler changes; glColor4f of the current colour before a draw and alone;
// glBufferSubData of the drawn vertex buffer before a draw.
// Beside them the floor: a no-op
// entry called through a function pointer. Counters: command and state bytes per
// draw and batches per 1,000 draws, taken from more of the same draws after the
// timed loop.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/sim_bench_device.h"
#include "dri/driver_global_state.h"
#include "dri/gl_context.h"
#include "dri/screen.h"
#include "dri/settings.h"
#include "gl/core/buffer_entry_points.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/object_kinds.h"
#include "gl/core/state_validation.h"
#include "gl/draw/draw_entry.h"
#include "gl/draw/immediate_attribute_entries.h"
#include "gl/draw/vertex_array_entries.h"
#include "gl/state/context_gl_state.h"
#include "gl/state/enables.h"
#include "gl/state/fragment_state.h"
#include "gl/state/raster_state.h"
#include "gl/state/state_entry.h"
#include "gl/state/texture_parameters.h"
#include "gl/state/viewports.h"
#include "gl/texture/texture_image_entry_points.h"
#include "gl/texture/texture_name_entry_points.h"
#include "hw/batch_buffer.h"
#include "hw/hw_context.h"
#include "hw/shadow_updates.h"
#include "os/libdrm_functions.h"
#include "sim/kernel/sim_kernel.h"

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

Device& TheDevice() {
    return OpenedOnce<Device>();
}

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

// The draws the counters are taken from, after the timed ones: about 60
// batches.
constexpr int kCountedDraws = 20000;

// The timed loop runs the change and the draw alone; the counters come from
// as many more of the same draws after it, outside the timing, so that the
// tally's reads and sums beside each draw are not counted as the draw's.
template <typename F>
void RunDraws(benchmark::State& state, F&& change) {
    GLContext* context = TheDevice().context;
    for (auto _ : state) {
        change();
        gl::glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    Tally tally;
    for (int i = 0; i < kCountedDraws; ++i) tally.Draw(context, change);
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

// A draw after the compute dispatch's groups were marked, as a dispatch
// leaves them (it does not clear them) or as a compute program's change
// marks them: the draw leaves them to the next dispatch.
void BM_Draw_AfterDispatchGroupsMarked(benchmark::State& state) {
    GLContext* context = TheDevice().context;
    RunDraws(state, [context] { context->stateWord |= kDispatchGroups; });
}
BENCHMARK(BM_Draw_AfterDispatchGroupsMarked);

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

// A point size change marks a validation group: every draw takes its checks
// in full (the validation, the core's tests and the mark it leaves).
void BM_Draw_GlPointSizeToggle(benchmark::State& state) {
    bool wide = false;
    RunDraws(state, [&wide] { gl::glPointSize((wide = !wide) ? 2.0f : 1.0f); });
    gl::glPointSize(1.0f);
}
BENCHMARK(BM_Draw_GlPointSizeToggle);

void BM_Draw_GlBlendEnableToggle(benchmark::State& state) {
    bool on = false;
    RunDraws(state, [&on] { ToggleBlend(on); });
    gl::glDisable(GL_BLEND);
}
BENCHMARK(BM_Draw_GlBlendEnableToggle);

// A fixed-function draw sampling one texture (unit 0) whose minification
// filter toggles: every draw writes the fragment stage's sampler states
// again (state_bytes_per_draw holds their bytes).
void BM_Draw_TexturedFilterToggle(benchmark::State& state) {
    TheDevice();
    GLuint texture = 0;
    gl::glGenTextures(1, &texture);
    gl::glBindTexture(GL_TEXTURE_2D, texture);
    const uint32_t texel = 0xFF336699u;
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &texel);
    gl::glEnable(GL_TEXTURE_2D);
    bool linear = false;
    RunDraws(state, [&linear] {
        gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                            (linear = !linear) ? GL_LINEAR : GL_NEAREST);
    });
    gl::glDisable(GL_TEXTURE_2D);
    gl::glBindTexture(GL_TEXTURE_2D, 0);
}
BENCHMARK(BM_Draw_TexturedFilterToggle);

// Every setter of the redundant-setter test's table, called again and again
// with the value it set once before: ns per call against the floor (at most
// 5x), and each before a draw that stays its primitive alone.
struct RedundantSetter {
    const char* name;
    void (*call)();
};

const RedundantSetter kRedundantSetters[] = {
    {"glViewport", [] { gl::glViewport(1, 2, 20, 24); }},
    {"glViewportIndexedf", [] { gl::glViewportIndexedf(0, 2.0f, 3.0f, 16.0f, 20.0f); }},
    {"glViewportArrayv",
     [] {
         static const GLfloat boxes[8] = {1, 1, 24, 24, 2, 2, 8, 8};
         gl::glViewportArrayv(0, 2, boxes);
     }},
    {"glScissor", [] { gl::glScissor(1, 1, 10, 12); }},
    {"glDepthRange", [] { gl::glDepthRange(0.25, 0.75); }},
    {"glDepthFunc", [] { gl::glDepthFunc(GL_GREATER); }},
    {"glDepthMask", [] { gl::glDepthMask(GL_FALSE); }},
    {"glBlendFunc", [] { gl::glBlendFunc(GL_SRC_ALPHA, GL_ONE); }},
    {"glBlendEquation", [] { gl::glBlendEquation(GL_FUNC_SUBTRACT); }},
    {"glBlendColor", [] { gl::glBlendColor(0.25f, 0.5f, 0.75f, 1.0f); }},
    {"glColorMask", [] { gl::glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE); }},
    {"glBlendEquationSeparate", [] { gl::glBlendEquationSeparate(GL_MIN, GL_MAX); }},
    {"glCullFace", [] { gl::glCullFace(GL_FRONT); }},
    {"glFrontFace", [] { gl::glFrontFace(GL_CW); }},
    {"glPolygonOffset", [] { gl::glPolygonOffset(1.0f, 2.0f); }},
    {"glLineWidth", [] { gl::glLineWidth(2.0f); }},
    {"glPointSize", [] { gl::glPointSize(3.0f); }},
    {"glPolygonMode", [] { gl::glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }},
    {"glPolygonMode(GL_FRONT)", [] { gl::glPolygonMode(GL_FRONT, GL_POINT); }},
    {"glStencilFunc", [] { gl::glStencilFunc(GL_LESS, 1, 0xFFu); }},
    {"glStencilOp", [] { gl::glStencilOp(GL_INCR, GL_DECR, GL_INVERT); }},
    {"glStencilMask", [] { gl::glStencilMask(0x0Fu); }},
    {"glLogicOp", [] { gl::glLogicOp(GL_XOR); }},
    {"glAlphaFunc", [] { gl::glAlphaFunc(GL_GREATER, 0.5f); }},
    {"glShadeModel", [] { gl::glShadeModel(GL_FLAT); }},
    {"glLineStipple", [] { gl::glLineStipple(2, 0xF0F0); }},
    {"glSampleCoverage", [] { gl::glSampleCoverage(0.5f, GL_TRUE); }},
    {"glEnable(GL_BLEND)", [] { gl::glEnable(GL_BLEND); }},
    {"glEnable(GL_DEPTH_TEST)", [] { gl::glEnable(GL_DEPTH_TEST); }},
    {"glEnable(GL_CULL_FACE)", [] { gl::glEnable(GL_CULL_FACE); }},
    {"glEnable(GL_SCISSOR_TEST)", [] { gl::glEnable(GL_SCISSOR_TEST); }},
    {"glEnable(GL_STENCIL_TEST)", [] { gl::glEnable(GL_STENCIL_TEST); }},
    {"glEnable(GL_POLYGON_OFFSET_FILL)", [] { gl::glEnable(GL_POLYGON_OFFSET_FILL); }},
    {"glEnable(GL_ALPHA_TEST)", [] { gl::glEnable(GL_ALPHA_TEST); }},
    {"glEnable(GL_COLOR_LOGIC_OP)", [] { gl::glEnable(GL_COLOR_LOGIC_OP); }},
    {"glEnable(GL_LINE_STIPPLE)", [] { gl::glEnable(GL_LINE_STIPPLE); }},
    {"glDisable(GL_DITHER)", [] { gl::glDisable(GL_DITHER); }},
};

// glColor4f with the current colour before each draw: the value the last
// draw read, so no vertex input needs setting up again.
void BM_Draw_CurrentColorUnchanged(benchmark::State& state) {
    TheDevice();
    gl::glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    gl::glDrawArrays(GL_TRIANGLES, 0, 3);
    RunDraws(state, [] { gl::glColor4f(0.25f, 0.5f, 0.75f, 1.0f); });
}
BENCHMARK(BM_Draw_CurrentColorUnchanged);

void BM_Call_CurrentColorUnchanged(benchmark::State& state) {
    TheDevice();
    gl::glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    for (auto _ : state) gl::glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
}
BENCHMARK(BM_Call_CurrentColorUnchanged);

// glBufferSubData of the vertex buffer the last draw read, before each
// draw: the write waits for that draw (the batch is submitted), so
// batches_per_1000 shows one batch a draw. The arrays are left as they were.
void BM_Draw_BufferSubDataOfTheDrawnBuffer(benchmark::State& state) {
    TheDevice();
    static const float kVertices[9] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
    GLuint name = 0;
    gl::glGenBuffers(1, &name);
    gl::glBindBuffer(GL_ARRAY_BUFFER, name);
    gl::glBufferData(GL_ARRAY_BUFFER, sizeof(kVertices), kVertices, GL_DYNAMIC_DRAW);
    gl::glVertexPointer(3, GL_FLOAT, 0, nullptr);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    gl::glDrawArrays(GL_TRIANGLES, 0, 3);
    RunDraws(state, [] { gl::glBufferSubData(GL_ARRAY_BUFFER, 0, 12, kVertices); });
    gl::glDisableClientState(GL_VERTEX_ARRAY);
    gl::glVertexPointer(4, GL_FLOAT, 0, nullptr);
    gl::glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl::glDeleteBuffers(1, &name);
}
BENCHMARK(BM_Draw_BufferSubDataOfTheDrawnBuffer);

// The rows run after every other benchmark of this file: the setters leave
// their values in force on the shared context.
void BM_Call_Redundant(benchmark::State& state, void (*call)()) {
    TheDevice();
    call();
    for (auto _ : state) call();
}

// The setter before each draw: the state is the one the last draw used, so
// the draw writes its primitive alone (cmd_bytes_per_draw 28).
void BM_Draw_Redundant(benchmark::State& state, void (*call)()) {
    TheDevice();
    call();
    gl::glDrawArrays(GL_TRIANGLES, 0, 3);
    RunDraws(state, call);
}

// The no-change draw after a program's graphics stages were in use and
// are gone again: the pipeline inputs set and cleared as a program's use
// and glUseProgram(0) leave them, through the same mode and group-mask
// updates. Registered last, after every row it could change.
void BM_Draw_NoChangeAfterAProgram(benchmark::State& state) {
    GLContext* context = TheDevice().context;
    PipelineInputs& in = context->validation.inputs;
    const PipelineInputs none = in;
    in.programHasVertexStage = in.programHasFragmentStage = in.programHasGraphicsStage = 1;
    InvalidateProgramDependentState(context);
    in = none;
    InvalidateProgramDependentState(context);
    gl::glDrawArrays(GL_TRIANGLES, 0, 3);
    RunDraws(state, [] {});
}

const bool kRegistered = [] {
    for (const RedundantSetter& setter : kRedundantSetters)
        benchmark::RegisterBenchmark((std::string("BM_Call_Redundant/") + setter.name).c_str(),
                                     BM_Call_Redundant, setter.call);
    for (const RedundantSetter& setter : kRedundantSetters)
        benchmark::RegisterBenchmark((std::string("BM_Draw_Redundant/") + setter.name).c_str(),
                                     BM_Draw_Redundant, setter.call);
    benchmark::RegisterBenchmark("BM_Draw_NoChangeAfterAProgram", BM_Draw_NoChangeAfterAProgram);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
