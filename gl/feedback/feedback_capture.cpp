#include "gl/feedback/feedback_capture.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "gl/arb/fixed_function/fixed_function_vertex_program.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/immediate_attribute_entries.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/tessellation_state.h"
#include "gl/draw/transform_feedback_object.h"
#include "gl/feedback/render_mode.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "gl/query/query_gpu_record.h"
#include "hw/command_encoders.h"
#include "hw/hw_context.h"
#include "hw/hw_draw.h"
#include "hw/hw_emit.h"
#include "hw/hw_state_shadow.h"
#include "hw/shadow_updates.h"
#include "hw/stage_kernel.h"
#include "hw/stream_output_state.h"
#include "os/allocation.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"

namespace {

constexpr uint32_t kCaptureUsage = 50;

bool HasStorage(const FeedbackCapture* capture) {
    return capture->store != nullptr && capture->store->uploadBuffer != nullptr &&
           UploadBuffer::HasStorage(capture->store->uploadBuffer);
}

void ReleaseStorage(FeedbackCapture* capture, GLContext* context) {
    if (capture->store != nullptr) BufferStore::Release(context, capture->store);
    capture->capturedData = nullptr;
    capture->capturedVertices = 0;
}

void FreeScratch(FeedbackCapture* capture) {
    FreeMemory(capture->scratch);
    capture->scratch = nullptr;
}

// Storage of 144 bytes per vertex of a draw of vertexCount vertices, or
// GL_OUT_OF_MEMORY. The capacity only grows by a request that succeeded, so
// one draw too large for the GPU leaves later draws their buffer.
void GrowStorage(FeedbackCapture* capture, GLContext* context, uint64_t vertexCount) {
    if (capture->store == nullptr) return;
    const uint64_t need = vertexCount * kCaptureBytesPerVertex;
    uint64_t size = capture->capacity;
    if (need > size) {
        ReleaseStorage(capture, context);
        size = need;
    }
    if (HasStorage(capture)) return;
    if (size > UINT32_MAX ||
        !BufferStore::AllocateAndUpload(context, kCaptureUsage, capture->store,
                                        static_cast<uint32_t>(size), nullptr, false, true)) {
        ReleaseStorage(capture, context);
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    capture->capacity = size;
}

// Output selection by render mode and feedback type.
void SelectOutputs(FeedbackCapture* capture, GLContext* context) {
    capture->outputCount = 0;
    auto add = [&](uint32_t output) { capture->outputs[capture->outputCount++] = output; };
    add(kCaptureOutputPosition);
    if (context->glState.renderMode != GL_FEEDBACK) return;
    const GLenum type = FeedbackType(context);
    if (type == GL_3D_COLOR || type == GL_3D_COLOR_TEXTURE || type == GL_4D_COLOR_TEXTURE) {
        add(kCaptureOutputColor);
    }
    if (type == GL_3D_COLOR_TEXTURE || type == GL_4D_COLOR_TEXTURE) add(kCaptureOutputTexCoord0);
}

// The outputs of a program-run raster position, in capture order.
constexpr uint32_t kProgramVertexOutputNumbers[kProgramVertexOutputs] = {
    kCaptureOutputPosition, kCaptureOutputColor, kCaptureOutputSecondaryColor,
    kCaptureOutputTexCoord0, kCaptureOutputTexCoord0 + 1, kCaptureOutputTexCoord0 + 2,
    kCaptureOutputTexCoord0 + 3, kCaptureOutputTexCoord0 + 4, kCaptureOutputTexCoord0 + 5,
    kCaptureOutputTexCoord0 + 6, kCaptureOutputTexCoord0 + 7, kCaptureOutputFogCoord,
    kCaptureOutputClipDistances, kCaptureOutputClipDistances + 1};

// An ARB vertex program, not a GLSL stage, transforms the point.
bool ArbVertexProgramInUse(const GLContext* context) {
    return context->validation.inputs.arbVertexEnabled != 0 &&
           !ProgramStageInUse(context, kProgramVertexStage);
}

void ProgramVertexOutputSlots(FeedbackCapture*, GLContext* context) {
    for (int i = 0; i < kProgramVertexOutputs; ++i) {
        uint32_t output = kProgramVertexOutputNumbers[i];
        // The ARB kernels number their outputs by register.
        if (i == kProgramVertexFogOutput && ArbVertexProgramInUse(context)) {
            output = kCaptureOutputArbFogCoord;
        }
        SetFeedbackStreamOutputEntry(context, static_cast<uint32_t>(i), output);
    }
}

// The raster point is no primitive of the application's: the stream
// output's counts of primitives written and needing storage (stream 0, which
// the point goes to) are saved past the captured vertex before its draw and
// loaded back after it, so that no query counts it.
constexpr uint32_t kSavedCountsOffset = 16u * kProgramVertexOutputs;
constexpr uint32_t kSavedCountRegisters[2] = {kStreamPrimitivesWrittenRegister,
                                              kStreamStorageNeededRegister};

OsBuffer* CaptureOsBuffer(const FeedbackCapture* capture) {
    if (!HasStorage(capture)) return nullptr;
    const GpuResource* resource = capture->store->uploadBuffer->resource;
    return resource != nullptr ? resource->buffer : nullptr;
}

void BindProgramVertexBuffer(FeedbackCapture* capture, GLContext* context) {
    BindFeedbackCaptureBuffer(capture, context);
    OsBuffer* buffer = CaptureOsBuffer(capture);
    if (buffer == nullptr) return;
    for (uint32_t i = 0; i < 2; ++i) {
        EmitStoreRegister64ToBuffer(context, buffer, kSavedCountRegisters[i],
                                    kSavedCountsOffset + 8 * i);
    }
}

void MapProgramVertexResults(FeedbackCapture* capture, GLContext* context) {
    if (OsBuffer* buffer = CaptureOsBuffer(capture)) {
        for (uint32_t i = 0; i < 4; ++i) {
            EmitLoadRegisterFromBuffer(context, buffer, kSavedCountRegisters[i / 2] + 4 * (i % 2),
                                       kSavedCountsOffset + 4 * i, kCaptureUsage);
        }
    }
    MapFeedbackCaptureResults(capture, context);
}

// Where the point handler of a program-run raster position puts the
// captured vertex; set only around that one draw, on the context's thread.
thread_local float (*tProgramVertex)[4] = nullptr;
thread_local bool tProgramVertexCaptured = false;

void CatchProgramVertex(GLContext* context, uint32_t first, uint32_t count, uint32_t) {
    const FeedbackCapture& capture = context->feedbackCapture;
    if (tProgramVertex == nullptr || count == 0 || capture.capturedData == nullptr ||
        first >= capture.capturedVertices) {
        return;
    }
    std::memcpy(tProgramVertex, capture.capturedData + size_t{first} * kProgramVertexOutputs * 4,
                sizeof(float) * 4 * kProgramVertexOutputs);
    tProgramVertexCaptured = true;
}

// The stream-output layout of the render mode's own capture.
void ProgramCaptureLayout(FeedbackCapture* capture, GLContext* context) {
    SetFeedbackStreamOutputLayout(context, static_cast<uint32_t>(capture->outputCount));
    SetHwStreamOutputEnable(context, 1);
    SetHwRenderingDisable(context, true);
}

// Whether the header of the vertices the last pre-rasterisation stage
// writes carries the clip distances, which a capture then reads from the
// header's two registers after the position.
bool HeaderCarriesClipDistances(const GLContext* context) {
    const HwContext& hw = context->device.hw;
    if (hw.pipelineConfiguration == 0) return (hw.config0Control & 0x20) != 0;
    const StageKernel* last = LastPreRasterKernel(&hw);
    return last != nullptr && last->twoRegisterHeader != 0;
}

// Whether the captured point lies outside a user clip plane the vertex
// kernel clips by: the planes the clipper tests (the clip state's plane
// mask) against the distances the vertex header carries.
bool OutsideUserClipPlanes(const GLContext* context, const float (*out)[4]) {
    const HwContext& hw = context->device.hw;
    if (!HeaderCarriesClipDistances(context) || hw.shadow == nullptr) return false;
    const uint32_t planes = (hw.shadow->clip[2] >> 16) & 0xFF;
    for (uint32_t i = 0; i < 8; ++i) {
        if (((planes >> i) & 1) != 0 && out[kProgramVertexClipOutput + i / 4][i % 4] < 0.0f) {
            return true;
        }
    }
    return false;
}

// The current program, or the program pipeline object in use when no
// program is current.
ProgramObject* CurrentStages(GLContext* context) {
    if (ProgramObject* program = CurrentProgramObject(context)) return program;
    const auto* state = static_cast<const CurrentProgramState*>(context->currentProgramState);
    ShaderProgramObject* current = state != nullptr ? CurrentProgramManager::Current(state) : nullptr;
    if (current == nullptr || current->type != kPipelineObjectType) return nullptr;
    return static_cast<ProgramObject*>(current);
}

// The raster position takes the vertex stage's outputs: the geometry and
// tessellation stages of the current program or pipeline take no part.
// Around the one captured point the program draws as a vertex and fragment
// program (the hardware pipeline, the stage slots and the draw's mode
// checks alike); the destructor puts its stages back.
class VertexStageOnly {
  public:
    explicit VertexStageOnly(GLContext* context) : context_(context) {
        program_ = CurrentStages(context);
        if (program_ == nullptr || program_->pipelineConfiguration == 0) {
            program_ = nullptr;
            return;
        }
        configuration_ = program_->pipelineConfiguration;
        Select(0);
        // Any primitive the vertex stage takes; a geometry stage's input
        // type no longer bounds the draw.
        context->allowedPrimitiveMask |= 1u << GL_POINTS;
    }
    ~VertexStageOnly() {
        if (program_ != nullptr) Select(configuration_);
    }
    VertexStageOnly(const VertexStageOnly&) = delete;
    VertexStageOnly& operator=(const VertexStageOnly&) = delete;

  private:
    void Select(uint32_t configuration) {
        program_->pipelineConfiguration = configuration;
        auto* state = static_cast<CurrentProgramState*>(context_->currentProgramState);
        HwContext::SetPipelineConfiguration(&context_->device.hw, context_,
                                            static_cast<int32_t>(configuration));
        if (auto* tess = static_cast<TessellationState*>(context_->tessellationState)) {
            // Configurations 2 and 3 have the tessellation stages.
            tess->tessellationActive = configuration >= 2 ? 1 : 0;
            tess->allowedModeMask = TessellationState::ComputeAllowedPrimitiveModes(tess);
        }
        ProgramCompileInputs inputs{};
        if (state != nullptr && CurrentProgramManager::CompileInputs(context_, &inputs)) {
            const CompileContext compile{inputs.host, &context_->glslCompiler, nullptr};
            CurrentProgramManager::SelectStageInstances(state, context_, compile, *inputs.tables);
        }
        RecomputeContextModeMask(context_);
    }

    GLContext* context_;
    ProgramObject* program_ = nullptr;
    uint32_t configuration_ = 0;
};

// A transform feedback in progress takes no vertex of the raster point: it
// is paused around the capture (which reprograms the stream output and its
// write offsets), its offsets saved to its own buffer so that resuming
// loads them back. One the application paused stays paused.
class TransformFeedbackSetAside {
  public:
    explicit TransformFeedbackSetAside(GLContext* context) : context_(context) {
        object_ = OpenTransformFeedback(context);
        if (object_ == nullptr) return;
        active_ = object_->state == kXfbActive;
        if (active_) TransformFeedbackObject::Pause(object_, context);
        if (context->offsetHolder == object_) {
            TransformFeedbackObject::SaveWriteOffsets(object_, context);
            TransformFeedbackObject::Release(object_);
            context->offsetHolder = nullptr;
        }
    }
    ~TransformFeedbackSetAside() {
        if (object_ != nullptr && active_) TransformFeedbackObject::Resume(object_, context_);
    }
    TransformFeedbackSetAside(const TransformFeedbackSetAside&) = delete;
    TransformFeedbackSetAside& operator=(const TransformFeedbackSetAside&) = delete;

  private:
    GLContext* context_;
    TransformFeedbackObject* object_ = nullptr;
    bool active_ = false;
};

}  // namespace

bool CaptureProgramVertex(GLContext* context, const float* o, float (*out)[4], float* fog) {
    const TransformFeedbackSetAside transformFeedback(context);
    FeedbackCapture& capture = context->feedbackCapture;
    ImmediateVertexStore& im = context->immediate;
    const bool wasActive = capture.active != 0;
    // Room for one vertex of every output and the saved counts.
    GrowStorage(&capture, context,
                (kSavedCountsOffset + 16u + kCaptureBytesPerVertex - 1) / kCaptureBytesPerVertex);
    if (!HasStorage(&capture)) return false;
    const FeedbackCaptureOperations operations = capture.operations;
    const int32_t outputCount = capture.outputCount;
    const uint8_t clipDistancesCaptured = capture.clipDistancesCaptured;
    FeedbackPrimitiveHandler handlers[4];
    std::memcpy(handlers, im.feedbackHandlers, sizeof(handlers));

    // One point, captured and not rendered, the other handlers silent.
    capture.active = 1;
    capture.outputCount = kProgramVertexOutputs;
    capture.clipDistancesCaptured = 0;
    capture.operations.bindBuffer = BindProgramVertexBuffer;
    capture.operations.programOutputSlots = ProgramVertexOutputSlots;
    capture.operations.mapResults = MapProgramVertexResults;
    capture.operations.replayPrimitives = ReplayCapturedPrimitives;
    for (FeedbackPrimitiveHandler& h : im.feedbackHandlers) h = nullptr;
    im.feedbackHandlers[kFeedbackHandlerPoints] = CatchProgramVertex;
    ForgetQuietDraw(context->draw);
    std::optional<VertexStageOnly> vertexStage(std::in_place, context);
    ProgramCaptureLayout(&capture, context);
    tProgramVertex = out;
    tProgramVertexCaptured = false;
    gl::glBegin(GL_POINTS);
    gl::glVertex4f(o[0], o[1], o[2], o[3]);
    gl::glEnd();
    if (ImmediateStoreHoldsVertices(context)) FlushImmediateVertexStore(context);
    if ((context->stateWord & kStatePrimitivesPending) != 0) FlushImmediatePrimitives(context);
    bool captured = tProgramVertexCaptured;
    tProgramVertex = nullptr;
    // A GLSL stage's kernel names where its fog coordinate is; an ARB
    // program's result.fogcoord is its fog register, the distance its x.
    const StageKernel* kernel = context->device.hw.vertexKernel;
    if (captured && kernel != nullptr && ArbVertexProgramInUse(context)) {
        if (kernel->outputRegisters[kCaptureOutputArbFogCoord] >= 0) {
            *fog = out[kProgramVertexFogOutput][0];
        }
    } else if (captured && kernel != nullptr && kernel->info.hasFogCoordinate != 0 &&
               kernel->outputRegisters[kCaptureOutputFogCoord] >= 0 &&
               ProgramStageInUse(context, kProgramVertexStage) &&
               context->validation.inputs.arbVertexEnabled == 0) {
        *fog = out[kProgramVertexFogOutput][kernel->info.fogCoordinateComponent & 3];
    }
    if (captured && OutsideUserClipPlanes(context, out)) captured = false;
    vertexStage.reset();

    std::memcpy(im.feedbackHandlers, handlers, sizeof(handlers));
    capture.operations = operations;
    capture.outputCount = outputCount;
    capture.clipDistancesCaptured = clipDistancesCaptured;
    capture.capturedData = nullptr;
    capture.capturedVertices = 0;
    ForgetQuietDraw(context->draw);
    if (wasActive) {
        ProgramCaptureLayout(&capture, context);
    } else {
        capture.active = 0;
        ReleaseStorage(&capture, context);
        SetHwStreamOutputEnable(context, 0);
        SetHwRenderingDisable(context, false);
    }
    return captured;
}

void InstallFeedbackCapture(GLContext* context) {
    FeedbackCapture& capture = context->feedbackCapture;
    capture.store = &capture.storage;
    capture.operations = FeedbackCaptureOperations{
        BeginFeedbackCapture,          EndFeedbackCapture,
        EnsureFeedbackCaptureCapacity, BindFeedbackCaptureBuffer,
        ProgramFeedbackCaptureOutputs, MapFeedbackCaptureResults,
        ReplayCapturedPrimitives,
    };
}

void DestroyFeedbackCapture(GLContext* context) {
    FeedbackCapture& capture = context->feedbackCapture;
    capture.active = 0;
    ForgetQuietDraw(context->draw);
    ReleaseStorage(&capture, context);
    FreeScratch(&capture);
}

void BeginFeedbackCapture(FeedbackCapture* capture, GLContext* context) {
    if (OpenTransformFeedback(context) != nullptr) return;
    const int32_t limit = context->immediate.storeLimit;
    GrowStorage(capture, context, static_cast<uint64_t>(std::max(limit, 0)));
    // Entering one capture mode from the other begins again: the clip
    // output of the first is reused.
    if (capture->scratch == nullptr) {
        capture->scratch = static_cast<float*>(AllocateMemoryNoThrow(kClipOutputBytes, kNoThrow));
    }
    if (capture->scratch == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        ReleaseStorage(capture, context);
        return;
    }
    capture->active = 1;
    ForgetQuietDraw(context->draw);
    capture->capturedData = nullptr;
    capture->capturedVertices = 0;
    capture->clipDistancesCaptured = 0;
    SelectOutputs(capture, context);
    SetFeedbackStreamOutputLayout(context, static_cast<uint32_t>(capture->outputCount));
    SetHwStreamOutputEnable(context, 1);
    SetHwRenderingDisable(context, true);
}

void EndFeedbackCapture(FeedbackCapture* capture, GLContext* context) {
    if (capture->active == 0) return;
    capture->active = 0;
    ForgetQuietDraw(context->draw);
    ReleaseStorage(capture, context);
    FreeScratch(capture);
    SetHwStreamOutputEnable(context, 0);
    SetHwRenderingDisable(context, false);
}

void EnsureFeedbackCaptureCapacity(FeedbackCapture* capture, GLContext* context,
                                   int32_t vertexCount) {
    GrowStorage(capture, context, static_cast<uint64_t>(std::max(vertexCount, 0)));
}

void BindFeedbackCaptureBuffer(FeedbackCapture* capture, GLContext* context) {
    MarkFeedbackStreamOutputBuffer(context);
    capture->capturedData = nullptr;
    capture->capturedVertices = 0;
    if (!HasStorage(capture)) return;
    // Busy until the batch with this draw completes: the map after the draw
    // waits for it.
    const GpuResource* resource = capture->store->uploadBuffer->resource;
    if (resource != nullptr && resource->buffer != nullptr) {
        resource->buffer->secondBatchStamp = context->device.batch.commandStamp + 1;
    }
    BufferStore::Unmap(capture->store, context);
}

void ProgramFeedbackCaptureOutputs(FeedbackCapture* capture, GLContext* context) {
    // A vertex kernel whose header carries clip distances (a program's
    // gl_ClipDistance or gl_ClipVertex, a position-invariant ARB program)
    // clips by them: the two header registers are captured after the k
    // outputs, so that the primitives are clipped by the distances.
    const bool distances = HeaderCarriesClipDistances(context);
    const int32_t k = std::min(capture->outputCount, 3);
    if (distances || capture->clipDistancesCaptured != 0) {
        SetFeedbackStreamOutputLayout(context, static_cast<uint32_t>(k + (distances ? 2 : 0)));
    }
    capture->clipDistancesCaptured = distances ? 1 : 0;
    for (int32_t i = 0; i < k; ++i) {
        SetFeedbackStreamOutputEntry(context, static_cast<uint32_t>(i), capture->outputs[i]);
    }
    for (uint32_t i = 0; distances && i < 2; ++i) {
        SetFeedbackStreamOutputEntry(context, static_cast<uint32_t>(k) + i,
                                     kCaptureOutputClipDistances + i);
    }
}

void MapFeedbackCaptureResults(FeedbackCapture* capture, GLContext* context) {
    capture->capturedData = nullptr;
    capture->capturedVertices = 0;
    if (!HasStorage(capture) || capture->outputCount <= 0) return;
    BufferStore* store = capture->store;
    void* data = BufferStore::Map(store, context, kStoreMapRead);
    if (data == nullptr || (store->gpuResident != 0 && store->mappedPointer == nullptr)) {
        data = BufferStore::Map(store, context, kStoreMapRead);
    }
    if (data == nullptr) return;
    capture->capturedData = static_cast<const float*>(data);
    const uint32_t stride =
        static_cast<uint32_t>(capture->outputCount) + (capture->clipDistancesCaptured != 0 ? 2 : 0);
    capture->capturedVertices = capture->capacity / (16u * stride);
}

void ReplayCapturedPrimitives(GLContext* context) {
    FeedbackCapture& capture = context->feedbackCapture;
    ImmediateVertexStore& im = context->immediate;
    if (im.listBase == nullptr) return;
    uint64_t at = 0;
    for (PrimitiveRecord* r = im.listBase; r < im.listEnd && r->flags != kPrimitiveListEnd; ++r) {
        const int64_t captured = TransformFeedbackVertices(r->flags & 0xFF, r->count);
        r->first = static_cast<uint32_t>(std::min<uint64_t>(at, UINT32_MAX));
        at += static_cast<uint64_t>(captured);
    }
    capture.capturedVertices = std::min(capture.capturedVertices, at);
    ReplayFeedbackPrimitives(context);
}
