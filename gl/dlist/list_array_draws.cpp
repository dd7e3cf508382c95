// The compile entries of the vertex-array draws: a draw records the vertex
// data it reads at the time of the call, either as glBegin, one array
// element per index and glEnd through the compile table, or (large
// glDrawArrays calls, when the setting allows) as copies of the enabled
// arrays replayed by one array draw. Arrays in buffers are read from their
// CPU copies only within the buffer; null client arrays are never read.
#define GL_GLEXT_PROTOTYPES 1
#include "gl/dlist/list_array_draws.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "dri/dispatch_records.h"
#include "dri/settings.h"
#include "gl/core/buffer_context_state.h"
#include "gl/core/buffer_entry_points.h"
#include "gl/core/buffer_object.h"
#include "gl/core/current_context.h"
#include "gl/core/draw_core.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/dlist/display_list_storage.h"
#include "gl/dlist/list_batching.h"
#include "gl/dlist/list_command_fields.h"
#include "gl/dlist/list_opcodes.h"
#include "gl/draw/array_element.h"
#include "gl/draw/draw_call_record.h"
#include "gl/draw/vertex_array_object.h"

namespace {

constexpr uint32_t kArraySetEntryBytes = 24;

bool InBuffer(const BufferObject* buffer) {
    return buffer != nullptr && buffer->name != 0;
}

// Whether every enabled array can be read for the elements lo to hi (after
// the base vertex): client arrays need a pointer, arrays in buffers must lie
// within the buffer. `perVertex` reads instanced arrays per vertex too (the
// copy way).
bool ArraysReadable(GLContext* context, int64_t lo, int64_t hi, bool perVertex) {
    const VertexArrayObject* object = context->bufferState.currentVertexArray;
    if (object == nullptr) return false;
    if (hi < lo) return true;
    for (uint32_t m = object->enabledMask; m != 0; m &= m - 1) {
        const VertexAttributeArray& a = object->arrays[std::countr_zero(m)];
        if (!InBuffer(a.buffer)) {
            if (a.pointer == 0) return false;
            continue;
        }
        const bool stepped = perVertex || a.divisor == 0;
        const int64_t first = stepped ? lo : 0;
        const int64_t last = stepped ? hi : 0;
        if (first < 0 || a.buffer->size < 0 || a.pointer > uint64_t{1} << 62) return false;
        const int64_t stride = a.effectiveStride;
        const __int128 end =
            static_cast<__int128>(a.pointer) + static_cast<__int128>(last) * stride + a.elementSize;
        if (end > a.buffer->size) return false;
    }
    return true;
}

void EmulateElements(GLContext* context, GLenum mode, GLsizei count, const uint8_t* indices,
                     uint32_t indexBytes, GLint first, GLint basevertex) {
    static const int kBegin = FindGLSlot("glBegin");
    static const int kEnd = FindGLSlot("glEnd");
    const DispatchRecord* table = &context->compileDispatch;
    VertexBatchState& b = context->dlistCompile.batch;
    b.emulatingArrayElements = 1;
    reinterpret_cast<void (*)(GLenum)>(SlotEntry(*table, kBegin))(mode);
    for (GLsizei i = 0; i < count; ++i) {
        GLint index = first + i;
        if (indexBytes == 1) index = static_cast<GLint>(indices[i]);
        if (indexBytes == 2) index = static_cast<GLint>(ReadField<uint16_t>(indices, 2 * i));
        if (indexBytes == 4) index = static_cast<GLint>(ReadField<uint32_t>(indices, 4 * i));
        SubmitArrayElement(context, table, index, basevertex);
    }
    reinterpret_cast<void (*)()>(SlotEntry(*table, kEnd))();
    b.emulatingArrayElements = 0;
}

// Steps 2 and 3 of glDrawArrays, shared with each draw of glMultiDrawArrays.
void RecordArrayRun(GLContext* context, GLenum mode, GLint first, GLsizei count) {
    const int64_t last = int64_t{first} + count - 1;
    if (last > INT32_MAX) return;
    const bool copy = GetBoolSetting(Setting::ZIV_enableDlistDrawArraysSimple) &&
                      count > GetIntSetting(Setting::ZIV_dlistDrawArraysSimpleThreshold);
    if (!ArraysReadable(context, first, last, copy)) return;
    if (copy) {
        RecordArraysCopy(context, mode, first, count);
        return;
    }
    EmulateElements(context, mode, count, nullptr, 0, first, 0);
}

GLenum DrawModeError(GLenum mode, GLsizei count) {
    if (mode > kLastListMode) return GL_INVALID_ENUM;
    if (count < 0) return GL_INVALID_VALUE;
    return 0;
}

void SaveDrawArrays(GLenum mode, GLint first, GLsizei count) {
    GLContext* context = GetCurrentContext();
    if (const GLenum error = DrawModeError(mode, count)) {
        RecordGLError(context, error);
        return;
    }
    RecordArrayRun(context, mode, first, count);
}

void SaveMultiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count, GLsizei drawcount) {
    GLContext* context = GetCurrentContext();
    if (drawcount < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (drawcount == 0 || first == nullptr || count == nullptr) return;
    for (GLsizei i = 0; i < drawcount; ++i) {
        if (count[i] < 1) continue;
        if (mode > kLastListMode) {
            RecordGLError(context, GL_INVALID_ENUM);
            continue;
        }
        RecordArrayRun(context, mode, first[i], count[i]);
    }
}

void SaveDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    RecordDrawElementsAsVertices(mode, count, type, indices, 0);
}

void SaveDrawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                GLint basevertex) {
    RecordDrawElementsAsVertices(mode, count, type, indices, basevertex);
}

void SaveDrawRangeElementsBaseVertex(GLenum mode, GLuint start, GLuint end, GLsizei count,
                                     GLenum type, const void* indices, GLint basevertex) {
    if (end < start) {
        RecordDeferredError(GetCurrentContext(), GL_INVALID_VALUE);
        return;
    }
    RecordDrawElementsAsVertices(mode, count, type, indices, basevertex);
}

void SaveDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                           const void* indices) {
    SaveDrawRangeElementsBaseVertex(mode, start, end, count, type, indices, 0);
}

void RecordMultiDrawElements(GLenum mode, const GLsizei* count, GLenum type,
                             const void* const* indices, GLsizei drawcount,
                             const GLint* basevertex) {
    GLContext* context = GetCurrentContext();
    if (drawcount < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (drawcount == 0 || count == nullptr || indices == nullptr) return;
    for (GLsizei i = 0; i < drawcount; ++i) {
        if (count[i] > 0)
            RecordDrawElementsAsVertices(mode, count[i], type, indices[i],
                                         basevertex != nullptr ? basevertex[i] : 0);
    }
}

void SaveMultiDrawElements(GLenum mode, const GLsizei* count, GLenum type,
                           const void* const* indices, GLsizei drawcount) {
    RecordMultiDrawElements(mode, count, type, indices, drawcount, nullptr);
}

void SaveMultiDrawElementsBaseVertex(GLenum mode, const GLsizei* count, GLenum type,
                                     const void* const* indices, GLsizei drawcount,
                                     const GLint* basevertex) {
    if (basevertex == nullptr) {
        RecordGLError(GetCurrentContext(), GL_INVALID_VALUE);
        return;
    }
    RecordMultiDrawElements(mode, count, type, indices, drawcount, basevertex);
}

// Instanced draws are not recorded into lists.
template <typename... A>
void SaveInstanced(A...) {
    RecordGLError(GetCurrentContext(), GL_INVALID_OPERATION);
}

template <int Op, typename Fn>
ClientDataCommand DrawRow(Fn* save) {
    return {Op, Entry(save), Entry(&PassThrough<Op, Fn>::CompileExec), nullptr};
}

const ClientDataCommand kDrawCommands[] = {
    DrawRow<kOp_glDrawArrays>(&SaveDrawArrays),
    DrawRow<kOp_glDrawArraysInstanced>(&SaveInstanced<GLenum, GLint, GLsizei, GLsizei>),
    DrawRow<kOp_glDrawElements>(&SaveDrawElements),
    DrawRow<kOp_glDrawElementsBaseVertex>(&SaveDrawElementsBaseVertex),
    DrawRow<kOp_glDrawElementsInstanced>(
        &SaveInstanced<GLenum, GLsizei, GLenum, const void*, GLsizei>),
    DrawRow<kOp_glDrawElementsInstancedBaseVertex>(
        &SaveInstanced<GLenum, GLsizei, GLenum, const void*, GLsizei, GLint>),
    DrawRow<kOp_glDrawRangeElements>(&SaveDrawRangeElements),
    DrawRow<kOp_glDrawRangeElementsBaseVertex>(&SaveDrawRangeElementsBaseVertex),
    DrawRow<kOp_glMultiDrawArrays>(&SaveMultiDrawArrays),
    DrawRow<kOp_glMultiDrawElements>(&SaveMultiDrawElements),
    DrawRow<kOp_glMultiDrawElementsBaseVertex>(&SaveMultiDrawElementsBaseVertex),
};

}  // namespace

const ClientDataCommand* ArrayDrawCommands(size_t* count) {
    *count = std::size(kDrawCommands);
    return kDrawCommands;
}

void RecordDrawElementsAsVertices(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                  GLint basevertex) {
    GLContext* context = GetCurrentContext();
    if (const GLenum error = DrawModeError(mode, count)) {
        RecordGLError(context, error);
        return;
    }
    const VertexArrayObject* object = context->bufferState.currentVertexArray;
    if (object == nullptr) return;
    BufferObject* elements = object->elementBuffer;
    if (InBuffer(elements) && elements->mapped != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const uint32_t size = IndexTypeBytes(type);
    if (size == 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const uint64_t bytes = uint64_t{size} * static_cast<uint64_t>(count);
    const uint8_t* base = nullptr;
    if (InBuffer(elements)) {
        const auto offset = reinterpret_cast<uintptr_t>(indices);
        const auto* data = static_cast<const uint8_t*>(BufferObjectCpuData(context, elements));
        if (data == nullptr || elements->size < 0 ||
            offset > static_cast<uint64_t>(elements->size) ||
            bytes > static_cast<uint64_t>(elements->size) - offset)
            return;
        base = data + offset;
    } else {
        if (indices == nullptr && count > 0) return;
        base = static_cast<const uint8_t*>(indices);
    }
    // The elements the draw reads, restart indices left out.
    const PrimitiveRestartState& restart = context->draw.restart;
    const bool skipRestart = restart.enables == kRestartEnabled;
    int64_t lo = INT64_MAX;
    int64_t hi = INT64_MIN;
    for (GLsizei i = 0; i < count; ++i) {
        uint32_t index = base[i];
        if (size == 2) index = ReadField<uint16_t>(base, 2 * i);
        if (size == 4) index = ReadField<uint32_t>(base, 4 * i);
        if (skipRestart && index == restart.hardwareIndex) continue;
        const int64_t element = int64_t{static_cast<GLint>(index)} + basevertex;
        lo = std::min(lo, element);
        hi = std::max(hi, element);
    }
    if (!ArraysReadable(context, lo, hi, false)) return;
    EmulateElements(context, mode, count, base, size, 0, basevertex);
}

void RecordArraysCopy(GLContext* context, GLenum mode, GLint first, GLsizei count) {
    DisplayListCompileState& state = context->dlistCompile;
    if (state.batch.pendingFlag != 0) FlushPendingBatch(context);
    const VertexArrayObject* object = context->bufferState.currentVertexArray;
    if (object == nullptr) return;
    const uint32_t mask = object->enabledMask;
    uint8_t* copies[kVertexAttributeBindingCount] = {};
    for (uint32_t m = mask; m != 0; m &= m - 1) {
        const int slot = std::countr_zero(m);
        const uint64_t bytes =
            uint64_t{static_cast<uint32_t>(object->arrays[slot].elementSize)} * count;
        copies[slot] = ReserveVertexData(context, bytes);
        if (copies[slot] == nullptr) return;
        state.vertexBytes += (bytes + 3) & ~uint64_t{3};
    }
    const uint32_t entries = static_cast<uint32_t>(std::popcount(mask));
    uint8_t* node = AppendListNode(context, 16 + kArraySetEntryBytes * entries, kArraySetOpcode);
    if (node == nullptr) return;
    std::memset(node + 4, 0, 12 + kArraySetEntryBytes * entries);
    WriteField<uint32_t>(node, 4, static_cast<uint32_t>(count));
    WriteField<uint32_t>(node, 8, mask);
    uint32_t at = 16;
    for (uint32_t m = mask; m != 0; m &= m - 1, at += kArraySetEntryBytes) {
        const int slot = std::countr_zero(m);
        const VertexAttributeArray& a = object->arrays[slot];
        WriteField<uint8_t*>(node, at, copies[slot]);
        WriteField<uint32_t>(node, at + 8, a.type);
        WriteField<int32_t>(node, at + 12, a.size);
        WriteField<int32_t>(node, at + 16, a.elementSize);
        node[at + 20] = a.normalized;
    }
    if (uint8_t* draw = AppendListNode(context, 20, kBatchDrawOpcode)) {
        WriteField<uint32_t>(draw, 4, mode);
        WriteField<uint32_t>(draw, 8, 0);
        WriteField<uint32_t>(draw, 12, 0);
        WriteField<uint32_t>(draw, 16, static_cast<uint32_t>(count));
    }
    for (uint32_t m = mask; m != 0; m &= m - 1) {
        const int slot = std::countr_zero(m);
        const VertexAttributeArray& a = object->arrays[slot];
        const uint8_t* source = nullptr;
        if (InBuffer(a.buffer)) {
            source = static_cast<const uint8_t*>(BufferObjectCpuData(context, a.buffer));
            if (source == nullptr) continue;
        }
        source += a.pointer + int64_t{first} * a.effectiveStride;
        const auto element = static_cast<size_t>(a.elementSize);
        if (a.effectiveStride == a.elementSize) {
            std::memcpy(copies[slot], source, element * static_cast<size_t>(count));
        } else {
            for (GLsizei i = 0; i < count; ++i)
                std::memcpy(copies[slot] + element * i, source + int64_t{a.effectiveStride} * i,
                            element);
        }
    }
    AppendListNode(context, 4, kArrayRestoreOpcode);
}

void ReplayArraySet(GLContext* context, const uint8_t* node) {
    static const int kPushClient = FindGLSlot("glPushClientAttrib");
    static const int kBindBuffer = FindGLSlot("glBindBuffer");
    const uint32_t mask = ReadField<uint32_t>(node, 8);
    const uint32_t entries = static_cast<uint32_t>(std::popcount(mask));
    if (NodeSize(ReadField<uint32_t>(node, 0)) < 16 + kArraySetEntryBytes * entries) return;
    const DispatchRecord& exec = ListExecRecord(context);
    reinterpret_cast<void (*)(GLbitfield)>(SlotEntry(exec, kPushClient))(
        GL_CLIENT_VERTEX_ARRAY_BIT);
    reinterpret_cast<void (*)(GLenum, GLuint)>(SlotEntry(exec, kBindBuffer))(GL_ARRAY_BUFFER, 0);
    DisableListArrays(context);
    uint32_t at = 16;
    for (uint32_t m = mask; m != 0; m &= m - 1, at += kArraySetEntryBytes) {
        PointListArray(context, static_cast<uint32_t>(std::countr_zero(m)),
                       ReadField<uint32_t>(node, at + 8), ReadField<int32_t>(node, at + 12),
                       node[at + 20], ReadField<int32_t>(node, at + 16),
                       ReadField<uint64_t>(node, at));
    }
    context->dlistHooks.batchDraw = DrawBatchArrays;
}
