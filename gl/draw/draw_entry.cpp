#include "gl/draw/draw_entry.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "dri/drawable.h"
#include "dri/settings.h"
#include "gl/core/buffer_object.h"
#include "gl/core/context_state_word.h"
#include "gl/core/current_context.h"
#include "gl/core/draw_core.h"
#include "gl/core/draw_core_inline.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/framebuffer_completeness.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/core/render_surface.h"
#include "gl/core/state_validation.h"
#include "gl/draw/draw_concatenation.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/transform_feedback_object.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/texture/surface_format_descriptors.h"
#include "hw/hw_context.h"
#include "hw/hw_draw.h"
#include "hw/raster_shadow.h"

namespace {

constexpr GLenum kLastPrimitiveMode = 0x000E;  // GL_PATCHES
constexpr uint64_t kFramebufferCheckBits = 0x1080000000;
constexpr uint64_t kPointModeGroups = StateBit(20) | StateBit(28) | StateBit(30);

// A draw of no vertices does nothing, but one of a mode that the program's
// geometry input, the tessellation state or transform feedback refuses is
// still an error.
bool EmptyDrawModeRefused(GLContext* context, GLenum mode) {
    if (mode > kLastPrimitiveMode || (context->allowedPrimitiveMask & (1u << mode)) != 0) {
        return false;
    }
    RecordGLError(context, GL_INVALID_OPERATION);
    return true;
}

bool CoreModeRefused(GLContext* context, GLenum mode) {
    if (context->request.deprecatedRemoved == 0) return false;
    if (mode != GL_QUADS && mode != GL_QUAD_STRIP && mode != GL_POLYGON) return false;
    RecordGLError(context, GL_INVALID_ENUM);
    return true;
}

// The framebuffer that ContextDrawFramebuffer gives is complete (or none is
// bound).
[[gnu::always_inline]] inline bool BoundDrawFramebufferComplete(const GLContext* context) {
    const void* bound = context->drawFramebuffer;
    const Framebuffer* framebuffer = bound != nullptr && bound == context->drawHolder
                                         ? context->drawHolder->framebuffer
                                         : static_cast<const Framebuffer*>(bound);
    return framebuffer == nullptr || framebuffer->complete != 0;
}

// The usual case of ProgramStagesValid in one test: all four program
// records valid, whichever of them the stages take.
[[gnu::always_inline]] inline bool AllStageRecordsValid(const GLContext* context) {
    const PipelineInputs& in = context->validation.inputs;
    static_assert(offsetof(PipelineInputs, fragmentProgramValid) ==
                  offsetof(PipelineInputs, programVertexValid) + 3);
    uint32_t valid;
    std::memcpy(&valid, &in.programVertexValid, sizeof valid);
    return ((valid - 0x01010101u) & ~valid & 0x80808080u) == 0;
}

// Steps shared by both validations; `desktop` adds the concatenated-draw
// flush. Inlined into glDrawArrays, which every array draw runs through.
[[gnu::always_inline]] inline bool Validate(GLContext* context, GLenum mode, bool desktop) {
    uint64_t& word = context->stateWord;
    VertexArrayObject* object = context->bufferState.currentVertexArray;
    if (desktop && context->request.deprecatedRemoved != 0 && object != nullptr &&
        object->name == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return false;
    }
    if (object != nullptr &&
        (context->bufferState.mappedBufferCount != 0 || context->shared != 0)) {
        for (uint32_t m = object->enabledMask & object->bufferMask; m != 0; m &= m - 1) {
            const BufferObject* buffer = object->arrays[__builtin_ctz(m)].buffer;
            if (buffer == nullptr || buffer->mapped == 0) continue;
            if (context->debugOutput.enabled != 0) {
                RecordGLErrorFormatted(context, GL_INVALID_OPERATION,
                                       "vertex array %d, \"%s\", buffer %d, \"%s\", is mapped "
                                       "and bound",
                                       object->name, object->label != nullptr ? object->label : "",
                                       buffer->name, buffer->label != nullptr ? buffer->label : "");
            } else {
                RecordGLError(context, GL_INVALID_OPERATION);
            }
            return false;
        }
    }
    // The usual case stays inline: no framebuffer group marked and the
    // bound framebuffer complete.
    if (((word & kFramebufferCheckBits) != 0 || !BoundDrawFramebufferComplete(context)) &&
        !DrawFramebufferReady(context, kFramebufferCheckBits)) {
        return false;
    }
    const bool inside = (word & kStateBeginEnd) != 0;
    if (mode > kLastPrimitiveMode) {
        if (!inside) context->draw.beginError = GL_INVALID_ENUM;
        RecordGLError(context, GL_INVALID_ENUM);
        return false;
    }
    if ((context->allowedPrimitiveMask & (1u << mode)) == 0) {
        if (!inside) context->draw.beginError = GL_INVALID_OPERATION;
        RecordGLError(context, GL_INVALID_OPERATION);
        return false;
    }
    // The error of a refused glBegin stays while its primitive is open.
    if (!inside) context->draw.beginError = 0;
    const GLenum previous = static_cast<GLenum>(word & kStatePrimitiveModeMask);
    if (mode != previous) {
        if (mode == GL_POINTS || previous == GL_POINTS) word |= 0x50100000;
        word = (word & ~kStatePrimitiveModeMask) | mode;
    }
    if (desktop) EndDrawConcatenation(context);
    if ((word & context->validation.drawCheckMask) != 0) {
        if (inside) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return false;
        }
        if ((word & kStateImmediateVertices) != 0) {
            if ((word & kStatePrimitivesPending) != 0) FlushImmediatePrimitives(context);
            word = (word & ~kStateImmediateVertices) | 0x240510000;
            if (object != nullptr) context->draw.changedAttributeMask |= object->enabledMask;
        }
        // The validation keys the fixed-function vertex program by it, also
        // for the first draw of a context.
        context->draw.record.arraysSourced = 1;
        if ((word & context->validation.activeGroupMask) != 0) {
            const bool valid = context->request.es != 0 ? ValidateDerivedStateForDrawES(context)
                                                        : ValidateDerivedStateForDraw(context);
            if (!valid) return false;
        }
    }
    if (!AllStageRecordsValid(context) && !ProgramStagesValid(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return false;
    }
    // An array draw begins primitives as glBegin does: a compatibility
    // context refuses it for integer draw buffers without a GLSL fragment
    // stage.
    if (desktop && context->request.deprecatedRemoved == 0 &&
        IntegerDrawBufferWithoutShader(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return false;
    }
    return ValidateProgramStagesForDraw(context);
}

// The state-word bits besides the validation's groups under which a draw
// cannot reuse the last one's checks: the primitive mode, glBegin/glEnd and
// its vertices, the draw framebuffer's groups and the vertex arrays'.
constexpr uint64_t kQuietDrawBits = kStatePrimitiveModeMask | kStateBeginEnd |
                                    kStateImmediateVertices | kFramebufferCheckBits |
                                    kDirtyVertexArrays | kDirtyVertexLayout;

// The checks of the last glDrawArrays of this mode stand for this one: it
// left them passed (ArmQuietDraw), no call since changed what they read
// (ForgetQuietDraw), the state word has the same mode and no group marked,
// and no concatenated draw waits to be drawn. (Only a mode the state word
// never holds has mode + 1 == 0, the unarmed value.)
[[gnu::always_inline]] inline bool QuietDrawStands(const GLContext* context, GLenum mode) {
    const uint64_t mask = context->validation.drawCheckMask | kQuietDrawBits;
    return context->draw.quietMode == mode + 1 && (context->stateWord & mask) == mode &&
           context->concatenated.entryCount <= 1;
}

// After a glDrawArrays that passed Validate: whether the next one of the
// same mode may skip the checks that Validate and the core make. Validate
// has just found the mode allowed, the framebuffer complete and the program
// records valid, and refused a core context's default vertex array; what
// it does not test is tested here: nothing left in the state word for
// validation, no strip (they may be joined), and no work of its own besides
// the primitive: a mapped buffer or objects shared with another context
// (whose calls do not reach this context's mark), transform feedback or
// feedback capture.
[[gnu::always_inline]] inline void ArmQuietDraw(GLContext* context, GLenum mode) {
    const uint64_t mask = context->validation.drawCheckMask | kQuietDrawBits;
    const bool quiet =
        mode != GL_TRIANGLE_STRIP && (context->stateWord & mask) == mode &&
        context->concatenated.entryCount <= 1 && context->shared == 0 &&
        context->bufferState.mappedBufferCount == 0 &&
        (context->request.deprecatedRemoved == 0 ||
         context->bufferState.currentVertexArray != nullptr) &&
        context->feedbackCapture.active == 0 &&
        CapturingObject(context->boundTransformFeedback) == nullptr;
    context->draw.quietMode = quiet ? mode + 1 : 0;
}

}  // namespace

namespace {

// Inlined into glDrawArrays. `desktop`: the caller has found the context
// not an ES one, so the core is called without testing that again.
[[gnu::always_inline]] inline void ArraysDirect(GLContext* context, GLenum mode, GLint first,
                                                GLsizei count, bool desktop = false,
                                                bool quiet = false) {
    DrawCallRecord& record = context->draw.record;
    record.minIndex = static_cast<uint32_t>(first);
    record.maxIndex = static_cast<uint32_t>(first) + static_cast<uint32_t>(count) - 1;
    record.count = count;
    record.indexRangeKnown = 1;
    record.indexed = 0;
    record.uploadMode = 0;
    record.baseVertex = 0;
    record.sourceKind = kIndicesFromClient;
    record.arraysSourced = 1;
    // Client arrays are read afresh by every draw.
    const VertexArrayObject* object = context->bufferState.currentVertexArray;
    if (object != nullptr && (object->enabledMask & ~object->bufferMask) != 0) {
        context->stateWord |= kDirtyVertexArrays;
    }
    ApplyDrawStartValue(context, first);
    if (desktop) {
        // glDrawArrays: the core inline, no call between the validation and
        // the primitive.
        DrawArraysCoreInline(context, mode, count, true, quiet);
    } else if (context->request.es != 0) {
        DrawArraysCoreES(context, mode, count);
    } else {
        DrawArraysCore(context, mode, count);
    }
}

}  // namespace

void DrawArraysDirect(GLContext* context, GLenum mode, GLint first, GLsizei count) {
    ArraysDirect(context, mode, first, count);
}

namespace {

void ArrayDraw(GLContext* context, GLenum mode, GLint first, GLsizei count) {
    ArraysDirect(context, mode, first, count);
}

bool IndexTypeValid(GLContext* context, GLenum type) {
    if (type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT || type == GL_UNSIGNED_INT) {
        return true;
    }
    RecordGLError(context, GL_INVALID_ENUM);
    return false;
}

// The instance fields of an instanced draw, set before its type check and
// put back to their resting values on every way out.
class InstanceScope {
  public:
    InstanceScope(GLContext* context, GLsizei instances, GLuint baseInstance) : context_(context) {
        DrawCallRecord& record = context->draw.record;
        record.baseInstance = baseInstance;
        record.instanceCount =
            GetIntSetting(Setting::ZIV_instanceCountOverrideRender) != 0 ? instances : 0;
    }
    ~InstanceScope() {
        context_->draw.record.baseInstance = 0;
        context_->draw.record.instanceCount =
            GetIntSetting(Setting::ZIV_instanceCountOverrideRender);
    }
    InstanceScope(const InstanceScope&) = delete;
    InstanceScope& operator=(const InstanceScope&) = delete;

  private:
    GLContext* context_;
};

// Transform feedback that is capturing and has no room for count vertices
// in one of its buffers.
bool FeedbackLacksRoom(GLContext* context, GLenum, GLsizei count) {
    const TransformFeedbackObject* object = CapturingTransformFeedback(context);
    return object != nullptr && TransformFeedbackObject::WouldOverflow(object, count);
}

bool ArgumentsValid(GLContext* context, GLint first, GLsizei count) {
    if (count < 0 || first < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return false;
    }
    return true;
}

// The indexed draws after their checks: the bounding-box path when it is
// enabled, else the worker.
void IndexedOrCulled(GLContext* context, GLenum mode, GLsizei count, GLenum type,
                     const void* indices, GLint baseVertex, bool es) {
    if (GetIntSetting(Setting::ZIV_bboxOptEnable) != 0) {
        DrawIndexedWithBoundingBoxCulling(context, mode, count, type, indices, baseVertex, es);
    } else {
        DrawIndexed(context, mode, count, type, 0, static_cast<GLuint>(count), false, indices,
                    baseVertex, es);
    }
}

void ElementsEntry(GLenum mode, GLsizei count, GLenum type, const void* indices, GLint baseVertex) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (!IndexTypeValid(context, type)) return;
    const bool es = context->request.es != 0;
    if (!(es ? ValidateDrawES(context, mode) : ValidateDraw(context, mode))) return;
    if (count < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    IndexedOrCulled(context, mode, count, type, indices, baseVertex, es);
}

void RangeEntry(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                const void* indices, GLint baseVertex) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (count < 0 || end < start) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (!IndexTypeValid(context, type)) return;
    const bool es = context->request.es != 0;
    if (!(es ? ValidateDrawES(context, mode) : ValidateDraw(context, mode))) return;
    DrawIndexed(context, mode, count, type, start, end, true, indices, baseVertex, es);
}

void ElementsInstancedEntry(GLenum mode, GLsizei count, GLenum type, const void* indices,
                            GLsizei instances, GLint baseVertex, GLuint baseInstance) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (instances < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    InstanceScope scope(context, instances, baseInstance);
    ElementsEntry(mode, count, type, indices, baseVertex);
}

void ArraysInstancedEntry(GLenum mode, GLint first, GLsizei count, GLsizei instances,
                          GLuint baseInstance) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (instances < 0 || !ArgumentsValid(context, first, count)) {
        if (instances < 0) RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const bool es = context->request.es != 0;
    if (es && FeedbackLacksRoom(context, mode, count)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (CoreModeRefused(context, mode)) return;
    InstanceScope scope(context, instances, baseInstance);
    if (!(es ? ValidateDrawES(context, mode) : ValidateDraw(context, mode))) return;
    ArrayDraw(context, mode, first, count);
}

void MultiArraysEntry(GLenum mode, const GLint* first, const GLsizei* count, GLsizei drawcount) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (drawcount < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (CoreModeRefused(context, mode)) return;
    const bool es = context->request.es != 0;
    if (!(es ? ValidateDrawES(context, mode) : ValidateDraw(context, mode))) return;
    // A bad entry makes the whole call an error that draws nothing.
    for (GLsizei i = 0; i < drawcount; ++i) {
        if (count[i] < 0 || (count[i] > 0 && first[i] < 0)) {
            RecordGLError(context, GL_INVALID_VALUE);
            return;
        }
    }
    for (GLsizei i = 0; i < drawcount; ++i) {
        if (count[i] != 0) ArrayDraw(context, mode, first[i], count[i]);
    }
}

void MultiElementsEntry(GLenum mode, const GLsizei* count, GLenum type,
                        const void* const* indices, GLsizei drawcount, const GLint* baseVertex) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (drawcount < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (!IndexTypeValid(context, type)) return;
    const bool es = context->request.es != 0;
    // A base-vertex array of all ones stands for base vertex 0 everywhere.
    const bool noBase = baseVertex == nullptr ||
                        reinterpret_cast<uintptr_t>(baseVertex) == ~uintptr_t{0};
    if (!(es ? ValidateDrawES(context, mode) : ValidateDraw(context, mode))) return;
    if (drawcount == 0) return;
    for (GLsizei i = 0; i < drawcount; ++i) {
        if (count[i] < 0) {
            RecordGLError(context, GL_INVALID_VALUE);
            return;
        }
    }
    for (GLsizei i = 0; i < drawcount; ++i) {
        if (count[i] == 0) continue;
        DrawIndexed(context, mode, count[i], type, 0, static_cast<GLuint>(count[i]), false,
                    indices[i], noBase ? 0 : baseVertex[i], es);
    }
}

}  // namespace

[[gnu::noinline]] bool ValidateDraw(GLContext* context, GLenum mode) {
    return Validate(context, mode, true);
}

namespace {

// OpenGL ES blends no 32-bit floating-point colour buffer (the context
// offers no float-blend extension): a draw with blending enabled for a
// draw buffer of such a format is refused.
bool EsFloatBlendRefused(GLContext* context) {
    const uint32_t enables = context->glState.enables.blendEnables;
    if (enables == 0) return false;
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    if (framebuffer == nullptr) return false;
    const DrawBufferState& buffers = context->drawBufferState;
    for (int i = 0; i < buffers.count && i < kMaxDrawBuffers; ++i) {
        const int slot = buffers.slots[i];
        if ((enables & (1u << i)) == 0 || slot < 0 || slot >= kFramebufferSlotCount) continue;
        const FramebufferAttachment* attachment = framebuffer->attachments[slot];
        const RenderSurface* surface = attachment != nullptr ? attachment->surface : nullptr;
        if (surface == nullptr || !SurfaceFormatIsFloat(surface)) continue;
        const SurfaceFormatDescriptor* d = surface->descriptor;
        if (std::max({d->redBits, d->greenBits, d->blueBits, d->alphaBits, d->luminanceBits,
                      d->intensityBits}) == 32) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return true;
        }
    }
    return false;
}

}  // namespace

[[gnu::noinline]] bool ValidateDrawES(GLContext* context, GLenum mode) {
    return Validate(context, mode, false) && !EsFloatBlendRefused(context);
}

bool ProgramStagesValid(const GLContext* context) {
    const PipelineInputs& in = context->validation.inputs;
    const bool vertex = in.programHasVertexStage != 0 ? in.programVertexValid != 0
                                                      : in.vertexProgramValid != 0;
    if (!vertex) return false;
    if (in.programHasFragmentStage != 0) return in.programFragmentValid != 0;
    return in.arbFragmentEnabled == 0 || in.fragmentProgramValid != 0;
}

void ApplyDrawStartValue(GLContext* context, int32_t value) {
    HwContext& hw = context->device.hw;
    const StageKernel* kernel = hw.vertexKernel;
    if (kernel == nullptr || StageKernel::GetDrawStartFlag(kernel) == 0) return;
    const auto start = static_cast<uint32_t>(value);
    if (hw.drawStartValue == start) return;
    hw.drawStartValue = start;
    hw.startStateDirty |= 4;
}

void RunDraw(GLContext* context, GLenum mode, int32_t count) {
    uint64_t& word = context->stateWord;
    const GLenum previous = static_cast<GLenum>(word & kStatePrimitiveModeMask);
    if ((previous == GL_POINTS) != (mode == GL_POINTS)) word |= kPointModeGroups;
    word = (word & ~kStatePrimitiveModeMask) | (mode & kStatePrimitiveModeMask);
    context->draw.record.count = count;
    if ((word & context->validation.drawCheckMask) != 0) {
        const bool valid = context->request.es != 0 ? ValidateDerivedStateForDrawES(context)
                                                    : ValidateDerivedStateForDraw(context);
        if (!valid) {
            context->draw.record.indexed = 0;
            return;
        }
    }
    if (context->request.es != 0) {
        DrawArraysCoreES(context, mode, count);
    } else {
        DrawArraysCore(context, mode, count);
    }
}

namespace {

// Points the record at `bytes` bytes of client indices of `type`.
void UseClientIndices(GLContext* context, const void* indices, uint64_t bytes, GLenum type) {
    DrawCallRecord& record = context->draw.record;
    BufferStore* own = &record.clientIndices;
    *own = BufferStore{};
    own->cpuPointer = const_cast<void*>(indices);
    own->mappedPointer = own->cpuPointer;
    own->size = static_cast<uint32_t>(bytes);
    record.indicesInBuffer = 0;
    record.indexOffset = 0;
    record.elementStore = own;
    record.indexStore = &context->bufferState.indexStore;
    if (type != record.indexType) {
        record.indexType = type;
        context->stateWord |= kDirtyIndexBuffer;
    }
    record.indexTypeCode = type == GL_UNSIGNED_SHORT ? 1 : type == GL_UNSIGNED_INT ? 2 : 0;
    record.indexDataSize = static_cast<uint32_t>(bytes);
}

// The hardware numbers a draw's primitives on across its cut indices, but
// each run of a draw split at its restart indices starts again at 0, where
// gl_PrimitiveIDIn counts over the whole draw. With a geometry stage, a
// restart the cut cannot serve is drawn as one draw of 32-bit indices with
// the cut index (all ones) in place of each restart index; a line loop's
// runs become strips closed by their first index, a fan's runs the list of
// its triangles in the order the stage takes them. False (nothing drawn)
// when the indices cannot be read.
bool DrawRestartsAsCuts(GLContext* context, GLenum mode, int32_t count) {
    if (mode == GL_QUADS || mode == GL_QUAD_STRIP || mode == GL_POLYGON) {
        return false;
    }
    DrawCallRecord& record = context->draw.record;
    PrimitiveRestartState& restart = context->draw.restart;
    const uint32_t width = IndexTypeBytes(record.indexType);
    uint64_t available = 0;
    const uint8_t* indices = DrawIndexBytes(context, &available);
    if (indices == nullptr) return false;
    constexpr uint32_t kCut = 0xFFFFFFFF;
    const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(count), available);
    std::vector<uint32_t> cut;
    try {
        cut.reserve(mode == GL_TRIANGLE_FAN ? 3 * end : end + end / 2 + 1);
        uint64_t run = 0;
        for (uint64_t i = 0; i <= end; ++i) {
            const bool last = i == end;
            const uint32_t index = last ? 0 : ReadDrawIndex(indices, i, width);
            const bool restarts = last || index == restart.splitIndex;
            if (mode == GL_TRIANGLE_FAN) {
                if (!restarts && i >= run + 2) {
                    cut.insert(cut.end(), {ReadDrawIndex(indices, run, width),
                                           ReadDrawIndex(indices, i - 1, width), index});
                }
            } else if (!restarts) {
                cut.push_back(index);
            } else {
                if (mode == GL_LINE_LOOP && i >= run + 2)
                    cut.push_back(ReadDrawIndex(indices, run, width));
                if (!last) cut.push_back(kCut);
            }
            if (restarts) run = i + 1;
        }
    } catch (const std::bad_alloc&) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return true;
    }
    const uint64_t bytes = cut.size() * 4;
    if (bytes > UINT32_MAX) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return true;
    }
    UseClientIndices(context, cut.data(), bytes, GL_UNSIGNED_INT);
    if (record.indexStore != record.previousIndexStore) {
        record.previousIndexStore = record.indexStore;
        context->stateWord |= kDirtyIndexBuffer;
    }
    // The restart index of the draw is the cut for its duration.
    const uint32_t hardwareIndex = restart.hardwareIndex;
    restart.hardwareIndex = kCut;
    restart.splitIndex = kCut;
    const GLenum drawn = mode == GL_LINE_LOOP      ? GL_LINE_STRIP
                         : mode == GL_TRIANGLE_FAN ? GL_TRIANGLES
                                                   : mode;
    RunDraw(context, drawn, static_cast<int32_t>(cut.size()));
    restart.hardwareIndex = hardwareIndex;
    return true;
}

}  // namespace

void DrawIndexed(GLContext* context, GLenum mode, GLsizei count, GLenum type, GLuint start,
                 GLuint end, bool ranged, const void* indices, GLint baseVertex, bool es) {
    DrawCallRecord& record = context->draw.record;
    VertexArrayObject* object = context->bufferState.currentVertexArray;
    BufferObject* element = object != nullptr ? object->elementBuffer : nullptr;
    if (element != nullptr && element->mapped != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (count == 0) {
        if (!es) EmptyDrawModeRefused(context, mode);
        return;
    }
    const uint32_t size = IndexTypeBytes(type);
    const uint32_t code = type == GL_UNSIGNED_SHORT ? 1 : type == GL_UNSIGNED_INT ? 2 : 0;
    const uint32_t maximum = type == GL_UNSIGNED_SHORT ? 0xFFFF
                             : type == GL_UNSIGNED_INT ? 0xFFFFFFFF
                                                       : 0xFF;
    const uint64_t bytes = uint64_t(static_cast<uint32_t>(count)) * size;
    if (bytes > UINT32_MAX) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    record.uploadMode = 0;
    BufferStore* listStore = context->dlistHooks.vertexStore;
    if (element != nullptr && element->name != 0) {
        if (element->size == 0) return;
        record.indicesInBuffer = 1;
        record.indexOffset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(indices));
        record.elementStore = &element->store;
        record.indexStore = &element->store;
    } else if (!es && context->dlistHooks.executing != 0 && listStore != nullptr) {
        // A list's indices live in the list's own vertex store.
        record.indicesInBuffer = 1;
        record.indexOffset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(indices));
        record.elementStore = listStore;
        record.indexStore = listStore;
    } else {
        UseClientIndices(context, indices, bytes, type);
    }
    if (type != record.indexType) {
        record.indexType = type;
        context->stateWord |= kDirtyIndexBuffer;
    }
    record.indexTypeCode = code;
    record.indexDataSize = static_cast<uint32_t>(bytes);
    record.indexed = 1;
    record.count = count;
    record.baseVertex = baseVertex;
    record.sourceKind = kIndicesFromClient;
    record.arraysSourced = 1;
    if (record.indicesInBuffer != 0 && record.indexOffset % size != 0) {
        // Misaligned indices are read through the buffer's CPU copy.
        BufferStore* source = record.elementStore;
        if (source->gpuResident != 0 && element != nullptr && source == &element->store) {
            BufferStore::SyncCpuShadow(source, context, element);
        }
        auto* data = static_cast<uint8_t*>(source->cpuPointer);
        if (data == nullptr || record.indexOffset > source->size) {
            record.indexed = 0;
            return;
        }
        const uint32_t available = source->size - record.indexOffset;
        UseClientIndices(context, data + record.indexOffset, std::min<uint64_t>(bytes, available),
                         type);
        record.indexDataSize = static_cast<uint32_t>(bytes);
    }
    if (record.indexStore != record.previousIndexStore) {
        record.previousIndexStore = record.indexStore;
        context->stateWord |= kDirtyIndexBuffer;
    }
    if (ranged) {
        record.minIndex = start;
        record.maxIndex = end;
        record.indexRangeKnown = 1;
    } else {
        record.minIndex = 0;
        record.maxIndex = static_cast<uint32_t>(count);
        record.indexRangeKnown = 0;
    }
    PrimitiveRestartState& restart = context->draw.restart;
    restart.splitIndex = (restart.enables & kRestartFixedIndex) != 0 ? maximum : restart.hardwareIndex;
    const VertexArrayObject* arrays = context->bufferState.currentVertexArray;
    if (arrays != nullptr && (arrays->enabledMask & ~arrays->bufferMask) != 0) {
        context->stateWord |= kDirtyVertexArrays;
    }
    ApplyDrawStartValue(context, 0);
    if ((restart.enables & (kRestartEnabled | kRestartFixedIndex)) != 0 &&
        context->device.hw.pipelineConfiguration == 1 &&
        !CanHardwareHandlePrimitiveRestart(context, mode) &&
        DrawRestartsAsCuts(context, mode, count)) {
        return;
    }
    RunDraw(context, mode, count);
}

namespace gl {

void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (context->request.es != 0) {
        EsDrawArrays(mode, first, count);
        return;
    }
    if (count == 0) {
        EmptyDrawModeRefused(context, mode);
        return;
    }
    if (count < 0 || first < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    // The same draw as the last one in a state nothing changed: its checks
    // stand, what every draw emits follows (the program stages' validation,
    // the record, the primitive and what the hardware state needs).
    if (QuietDrawStands(context, mode)) {
        context->draw.beginError = 0;
        if (!ValidateProgramStagesForDraw(context)) return;
        context->draw.concatenationKey = mode | 0x10000;
        ArraysDirect(context, mode, first, count, true, true);
        return;
    }
    if (CoreModeRefused(context, mode)) return;
    // Only strips are joined: other modes skip the call.
    if (mode == GL_TRIANGLE_STRIP && ConcatenateDrawArrays(context, mode, first, count)) return;
    // The validation ended any concatenated draw.
    if (!Validate(context, mode, true)) return;
    context->draw.concatenationKey = mode | 0x10000;
    ArraysDirect(context, mode, first, count, true);
    ArmQuietDraw(context, mode);
}

void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    ElementsEntry(mode, count, type, indices, 0);
}
void glDrawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices,
                              GLint basevertex) {
    ElementsEntry(mode, count, type, indices, basevertex);
}
void glDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                         const void* indices) {
    RangeEntry(mode, start, end, count, type, indices, 0);
}
void glDrawRangeElementsBaseVertex(GLenum mode, GLuint start, GLuint end, GLsizei count,
                                   GLenum type, const void* indices, GLint basevertex) {
    RangeEntry(mode, start, end, count, type, indices, basevertex);
}
void glDrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const void* indices,
                             GLsizei instancecount) {
    ElementsInstancedEntry(mode, count, type, indices, instancecount, 0, 0);
}
void glDrawElementsInstancedBaseVertex(GLenum mode, GLsizei count, GLenum type,
                                       const void* indices, GLsizei instancecount,
                                       GLint basevertex) {
    ElementsInstancedEntry(mode, count, type, indices, instancecount, basevertex, 0);
}
void glDrawElementsInstancedBaseInstance(GLenum mode, GLsizei count, GLenum type,
                                         const void* indices, GLsizei instancecount,
                                         GLuint baseinstance) {
    ElementsInstancedEntry(mode, count, type, indices, instancecount, 0, baseinstance);
}
void glDrawElementsInstancedBaseVertexBaseInstance(GLenum mode, GLsizei count, GLenum type,
                                                   const void* indices, GLsizei instancecount,
                                                   GLint basevertex, GLuint baseinstance) {
    ElementsInstancedEntry(mode, count, type, indices, instancecount, basevertex, baseinstance);
}
void glDrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instancecount) {
    ArraysInstancedEntry(mode, first, count, instancecount, 0);
}
void glDrawArraysInstancedBaseInstance(GLenum mode, GLint first, GLsizei count,
                                       GLsizei instancecount, GLuint baseinstance) {
    ArraysInstancedEntry(mode, first, count, instancecount, baseinstance);
}
void glMultiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count, GLsizei drawcount) {
    MultiArraysEntry(mode, first, count, drawcount);
}
void glMultiDrawElements(GLenum mode, const GLsizei* count, GLenum type,
                         const void* const* indices, GLsizei drawcount) {
    MultiElementsEntry(mode, count, type, indices, drawcount, nullptr);
}
void glMultiDrawElementsBaseVertex(GLenum mode, const GLsizei* count, GLenum type,
                                   const void* const* indices, GLsizei drawcount,
                                   const GLint* basevertex) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (basevertex == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    MultiElementsEntry(mode, count, type, indices, drawcount, basevertex);
}
void glProvokingVertex(GLenum mode) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (mode != GL_FIRST_VERTEX_CONVENTION && mode != GL_LAST_VERTEX_CONVENTION) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const uint32_t convention = mode == GL_FIRST_VERTEX_CONVENTION ? 0 : 1;
    if (SetHwProvokingVertex(context, convention) == 1) context->draw.provokingVertex = convention;
}

// OpenGL ES forms.
void EsDrawArrays(GLenum mode, GLint first, GLsizei count) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (mode > GL_TRIANGLE_FAN) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (FeedbackLacksRoom(context, mode, count)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (count == 0 || !ArgumentsValid(context, first, count)) return;
    if (!ValidateDrawES(context, mode)) return;
    ArrayDraw(context, mode, first, count);
}

}  // namespace gl
