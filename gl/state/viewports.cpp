#include "gl/state/viewports.h"

#include <GL/glext.h>
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/state/enables.h"
#include "gl/state/state_entry.h"
#include "gl/state/state_entry_inline.h"
#include "hw/framebuffer_hw_state.h"
#include "hw/hw_context.h"
#include "hw/shadow_updates.h"

namespace {

constexpr GLenum kDepthModeNegativeOne = 0x20BE;
constexpr GLenum kDepthModeZero = 0x20BF;

using Vector = int32_t __attribute__((vector_size(16)));
using FloatVector = float __attribute__((vector_size(16)));
using DoubleVector = int64_t __attribute__((vector_size(16)));

// A viewport rectangle {x, y, width, height} as stored: the origin clamped
// to [-32768, 32768] (a NaN kept) and the size limited to 16384 (a NaN
// becomes 16384), lane by lane as the scalar rules would. The minimum and
// maximum instructions give their second operand when either is a NaN:
// max(low, v) is v < low ? low : v, min(high, v) is high < v ? high : v and
// min(v, limit) is v < limit ? v : limit.
FloatVector ClampRectangle(FloatVector box) {
    const __m128 low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32768.0f);
    const __m128 limit = _mm_set1_ps(16384.0f);
    const __m128 origin = _mm_min_ps(high, _mm_max_ps(low, box));
    const __m128 size = _mm_min_ps(box, limit);
    return _mm_shuffle_ps(origin, size, _MM_SHUFFLE(3, 2, 1, 0));
}

// Whether the width or the height of a rectangle is negative.
bool NegativeSize(FloatVector box) {
    const Vector negative = box < FloatVector{0.0f, 0.0f, 0.0f, 0.0f};
    return (negative[2] | negative[3]) != 0;
}

// The values' bits as one vector, built in registers (a vector loaded from
// values just stored would wait for the stores).
Vector Bits(int32_t a, int32_t b, int32_t c, int32_t d) {
    return Vector{a, b, c, d};
}
Vector Bits(double a, double b) {
    return reinterpret_cast<Vector>(
        DoubleVector{std::bit_cast<int64_t>(a), std::bit_cast<int64_t>(b)});
}

// The 16 bytes at bytes, of any alignment.
Vector LoadVector(const void* bytes) {
    Vector v;
    std::memcpy(&v, bytes, sizeof(v));
    return v;
}

bool NoBitSet(Vector v) {
    const auto wide = reinterpret_cast<DoubleVector>(v);
    return (wide[0] | wide[1]) == 0;
}

// RecordsHold for a count known at compile time, unrolled into four sums:
// the 16 records of the indexed forms are independent loads, not one chain
// of dependent ORs.
template <int N>
bool RecordsHoldUnrolled(const unsigned char* bytes, size_t stride, Vector wanted) {
    Vector sums[4] = {};
#pragma GCC unroll 16
    for (int i = 0; i < N; ++i) sums[i % 4] |= LoadVector(bytes + stride * i) ^ wanted;
    return NoBitSet((sums[0] | sums[1]) | (sums[2] | sums[3]));
}

// Whether the 16 bytes at each of count records, stride bytes apart, are
// wanted: compared bit for bit as vectors, without early exits. Records
// known to be equal (uniform) are answered by the first.
[[gnu::always_inline]] inline bool RecordsHold(const void* first, size_t stride, int count,
                                               bool uniform, Vector wanted) {
    const auto* bytes = static_cast<const unsigned char*>(first);
    if (count == 1 || uniform) return RecordsHoldUnrolled<1>(bytes, stride, wanted);
    if (count == kMaxViewports) return RecordsHoldUnrolled<kMaxViewports>(bytes, stride, wanted);
    Vector differ = {};
    for (int i = 0; i < count; ++i)
        differ |= LoadVector(bytes + stride * static_cast<size_t>(i)) ^ wanted;
    return NoBitSet(differ);
}

// Marks whether a store of one value into the first count records left all
// of them equal.
void NoteWholeStore(ViewportState& viewports, uint32_t bit, int count) {
    if (count == kMaxViewports)
        viewports.uniform |= bit;
    else
        viewports.uniform &= ~bit;
}

// Stores a rectangle into entries first..first + count - 1; false when all
// of them already held it (nothing is written then).
bool StoreViewports(ViewportState& viewports, int first, int count, FloatVector box) {
    const Vector bits = reinterpret_cast<Vector>(ClampRectangle(box));
    ViewportEntry* entries = viewports.entries + first;
    const bool whole = first == 0 && count == viewports.count;
    if (RecordsHold(&entries[0].x, sizeof(ViewportEntry), count,
                    whole && (viewports.uniform & kUniformRectangles) != 0, bits))
        return false;
    for (int i = 0; i < count; ++i) std::memcpy(&entries[i].x, &bits, sizeof(bits));
    if (whole)
        NoteWholeStore(viewports, kUniformRectangles, count);
    else
        viewports.uniform &= ~kUniformRectangles;
    return true;
}

double ClampDepth(double value) {
    return std::clamp(value, 0.0, 1.0);
}

// The refresh after depth ranges changed.
void DepthTail(GLContext* context, bool viewportZero) {
    if (viewportZero) UpdateDepthRangeParameters(context);
    context->glState.fixedFragmentParamDirty |= kParamDepthRange;
    context->stateWord |= kFragmentParamsChanged;
    UpdateHwDepthRangeState(context);
    UpdateViewportState(context);
}

// The indexed and array forms first switch to 16 viewports.
void UseAllViewports(GLContext* context) {
    if (context->glState.viewports.count == kMaxViewports) return;
    context->glState.viewports.count = kMaxViewports;
    BroadcastViewportZero(context);
}

// Whether any of count boxes of four values has a negative width or height.
template <typename T>
bool AnyNegativeSize(const T* boxes, GLsizei count) {
    for (GLsizei i = 0; i < count; ++i) {
        if (boxes[4 * i + 2] < 0 || boxes[4 * i + 3] < 0) return true;
    }
    return false;
}

bool RangeFits(GLuint first, GLsizei count) {
    return count >= 0 && first <= static_cast<GLuint>(kMaxViewports) &&
           static_cast<GLuint>(count) <= kMaxViewports - first;
}

void SetDepthRanges(double nearVal, double farVal) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    ViewportState& viewports = context->glState.viewports;
    const int count = std::min(viewports.count, kMaxViewports);
    const double range[2] = {ClampDepth(nearVal), ClampDepth(farVal)};
    // A redundant call changes and marks nothing.
    if (RecordsHold(&viewports.entries[0].nearZ, sizeof(ViewportEntry), count,
                    (viewports.uniform & kUniformDepthRanges) != 0, Bits(range[0], range[1])))
        return;
    const double nearZ = range[0], farZ = range[1];
    for (int i = 0; i < count; ++i) {
        viewports.entries[i].nearZ = nearZ;
        viewports.entries[i].farZ = farZ;
    }
    NoteWholeStore(viewports, kUniformDepthRanges, count);
    DepthTail(context, true);
}

void StoreClipPlane(GLContext* context, GLenum plane, const float* equation) {
    const uint32_t index = plane - GL_CLIP_PLANE0;
    const uint32_t limit = context->request.es != 0 ? 5u : 7u;
    if (index > limit) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    ContextGLState& gl = context->glState;
    if ((context->stateWord & kMatrixDerivedChanged) != 0) {
        UpdateMatrixDerivedState(context);
        context->stateWord &= ~kMatrixDerivedChanged;
    }
    float eye[4];
    TransformVec4ByMatrix(eye, equation, StackTop(gl.matrices.modelview).inverse);
    float* stored = gl.clip.planes[index];
    if (stored[0] == eye[0] && stored[1] == eye[1] && stored[2] == eye[2] && stored[3] == eye[3]) {
        return;
    }
    for (int i = 0; i < 4; ++i) stored[i] = eye[i];
    context->device.hw.dirty |= kHwDirtyClip;
    RebuildPackedClipPlanes(gl);
    gl.matrices.changeMask |= kMatrixLightPositionsStale;
    gl.fixedVertexParamDirty |= kParamClipPlanes;
    gl.clip.changeMask |= 1 << index;
    context->stateWord |= kMatrixDerivedChanged | kVertexParamsChanged;
}

}  // namespace

void BroadcastViewportZero(GLContext* context) {
    ContextGLState& gl = context->glState;
    for (int i = 1; i < kMaxViewports; ++i) {
        gl.viewports.entries[i] = gl.viewports.entries[0];
        for (int c = 0; c < 4; ++c) gl.scissors[i][c] = gl.scissors[0][c];
    }
    gl.viewports.uniform = kUniformRectangles | kUniformDepthRanges | kUniformScissors;
    UpdateViewportState(context);
    UpdateHwScissorState(context);
    gl.fixedFragmentParamDirty |= kParamDepthRange;
    context->stateWord |= kFragmentParamsChanged;
    UpdateHwDepthRangeState(context);
    UpdateViewportState(context);
}

void SetClipControl(GLContext* context, GLenum origin, GLenum depth) {
    ClipState& clip = context->glState.clip;
    const uint64_t bufferBits =
        kDrawBuffersChanged |
        (context->readFramebuffer == context->drawFramebuffer ? kReadBufferChanged : 0);
    if (static_cast<int32_t>(depth) != clip.depthMode) {
        clip.depthMode = static_cast<int32_t>(depth);
        UpdateHwDepthModeState(context);
        context->stateWord |= bufferBits;
        UpdateHwDepthRangeState(context);
    }
    if (origin != clip.origin) {
        clip.origin = origin;
        context->stateWord |= bufferBits;
        UpdateHwCullState(context);
    }
}

namespace gl {

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    if (width < 0 || height < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    ViewportState& viewports = context->glState.viewports;
    // The derived state already follows the rectangles in force.
    if (StoreViewports(viewports, 0, std::min(viewports.count, kMaxViewports),
                       FloatVector{static_cast<float>(x), static_cast<float>(y),
                                   static_cast<float>(width), static_cast<float>(height)}))
        UpdateViewportState(context);
}

void glViewportIndexedf(GLuint index, GLfloat x, GLfloat y, GLfloat w, GLfloat h) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    if (index > 15 || w < 0 || h < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    UseAllViewports(context);
    if (StoreViewports(context->glState.viewports, static_cast<int>(index), 1,
                       FloatVector{x, y, w, h}))
        UpdateViewportState(context);
}

void glViewportIndexedfv(GLuint index, const GLfloat* v) {
    glViewportIndexedf(index, v[0], v[1], v[2], v[3]);
}

void glViewportArrayv(GLuint first, GLsizei count, const GLfloat* v) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    if (!RangeFits(first, count)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    // Every rectangle is checked before any is stored.
    Vector boxes[kMaxViewports];
    bool negative = false;
    for (GLsizei i = 0; i < count; ++i) {
        FloatVector box;
        std::memcpy(&box, v + 4 * i, sizeof(box));
        negative |= NegativeSize(box);
        boxes[i] = reinterpret_cast<Vector>(ClampRectangle(box));
    }
    if (negative) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    UseAllViewports(context);
    ViewportState& viewports = context->glState.viewports;
    ViewportEntry* entries = viewports.entries + first;
    Vector differ = {};
    for (GLsizei i = 0; i < count; ++i) differ |= LoadVector(&entries[i].x) ^ boxes[i];
    // A redundant call changes and marks nothing.
    if (NoBitSet(differ)) return;
    for (GLsizei i = 0; i < count; ++i) std::memcpy(&entries[i].x, &boxes[i], sizeof(boxes[i]));
    viewports.uniform &= ~kUniformRectangles;
    UpdateViewportState(context);
}

void glDepthRange(GLdouble nearVal, GLdouble farVal) {
    SetDepthRanges(nearVal, farVal);
}

void glDepthRangef(GLfloat nearVal, GLfloat farVal) {
    SetDepthRanges(nearVal, farVal);
}

void glDepthRangex(GLfixed nearVal, GLfixed farVal) {
    SetDepthRanges(FixedToFloat(nearVal), FixedToFloat(farVal));
}

void glDepthRangeIndexed(GLuint index, GLdouble nearVal, GLdouble farVal) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    if (index > 15) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    UseAllViewports(context);
    ViewportEntry& entry = context->glState.viewports.entries[index];
    entry.nearZ = ClampDepth(nearVal);
    entry.farZ = ClampDepth(farVal);
    context->glState.viewports.uniform &= ~kUniformDepthRanges;
    DepthTail(context, index == 0);
}

void glDepthRangeArrayv(GLuint first, GLsizei count, const GLdouble* v) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    if (!RangeFits(first, count)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    UseAllViewports(context);
    for (GLsizei i = 0; i < count; ++i) {
        ViewportEntry& entry = context->glState.viewports.entries[first + i];
        entry.nearZ = ClampDepth(v[2 * i]);
        entry.farZ = ClampDepth(v[2 * i + 1]);
    }
    context->glState.viewports.uniform &= ~kUniformDepthRanges;
    DepthTail(context, first == 0 && count > 0);
}

void glScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    if (width < 0 || height < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    ContextGLState& gl = context->glState;
    const int count = std::min(gl.viewports.count, kMaxViewports);
    // A redundant call changes and marks nothing.
    if (RecordsHold(gl.scissors, sizeof(gl.scissors[0]), count,
                    (gl.viewports.uniform & kUniformScissors) != 0, Bits(x, y, width, height)))
        return;
    for (int i = 0; i < count; ++i) {
        gl.scissors[i][0] = x;
        gl.scissors[i][1] = y;
        gl.scissors[i][2] = width;
        gl.scissors[i][3] = height;
    }
    NoteWholeStore(gl.viewports, kUniformScissors, count);
    UpdateHwScissorState(context);
}

void glScissorIndexed(GLuint index, GLint left, GLint bottom, GLsizei width, GLsizei height) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    if (index > 15 || width < 0 || height < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    UseAllViewports(context);
    int32_t* box = context->glState.scissors[index];
    box[0] = left;
    box[1] = bottom;
    box[2] = width;
    box[3] = height;
    context->glState.viewports.uniform &= ~kUniformScissors;
    UpdateHwScissorState(context);
}

void glScissorIndexedv(GLuint index, const GLint* v) {
    glScissorIndexed(index, v[0], v[1], v[2], v[3]);
}

void glScissorArrayv(GLuint first, GLsizei count, const GLint* v) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    if (!RangeFits(first, count) || AnyNegativeSize(v, count)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    UseAllViewports(context);
    for (GLsizei i = 0; i < count; ++i) {
        for (int c = 0; c < 4; ++c) context->glState.scissors[first + i][c] = v[4 * i + c];
    }
    context->glState.viewports.uniform &= ~kUniformScissors;
    UpdateHwScissorState(context);
}

void glClipPlane(GLenum plane, const GLdouble* equation) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    const float values[4] = {static_cast<float>(equation[0]), static_cast<float>(equation[1]),
                             static_cast<float>(equation[2]), static_cast<float>(equation[3])};
    StoreClipPlane(context, plane, values);
}

void glClipPlanef(GLenum plane, const GLfloat* equation) {
    const GLdouble values[4] = {equation[0], equation[1], equation[2], equation[3]};
    glClipPlane(plane, values);
}

void glClipPlanex(GLenum plane, const GLfixed* equation) {
    const GLdouble values[4] = {FixedToFloat(equation[0]), FixedToFloat(equation[1]),
                                FixedToFloat(equation[2]), FixedToFloat(equation[3])};
    glClipPlane(plane, values);
}

void glClipControlEXT(GLenum origin, GLenum depth) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    if ((origin != GL_LOWER_LEFT && origin != GL_UPPER_LEFT) ||
        (depth != kDepthModeNegativeOne && depth != kDepthModeZero)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    SetClipControl(context, origin, depth);
}

}  // namespace gl
