#include "gl/draw/draw_concatenation.h"

#include <cstring>

#include "dri/settings.h"
#include "gl/core/draw_core.h"
#include "gl/core/gl_context.h"
#include "gl/draw/draw_entry.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/transform_feedback_object.h"
#include "gl/draw/vertex_array_object.h"

namespace {

constexpr uint32_t kConcatenationUsage = 51;

bool Applies(GLContext* context, GLenum mode) {
    if (mode != GL_TRIANGLE_STRIP || !GetBoolSetting(Setting::ZIV_drawCallsConcatenation)) {
        return false;
    }
    const PolygonState& polygon = context->glState.polygon;
    if (polygon.frontMode != 2 || polygon.backMode != 2) return false;  // both GL_FILL
    if (context->validation.inputs.programHasGraphicsStage != 0) return false;
    if (OpenTransformFeedback(context) != nullptr) return false;
    // Feedback and selection report each strip as drawn, without the
    // joining triangles.
    if (context->feedbackCapture.active != 0) return false;
    const VertexArrayObject* object = context->bufferState.currentVertexArray;
    return object != nullptr && (object->enabledMask & object->bufferMask) == 0;
}

// Maps the slot's store for the append (rewinding when the chain cannot
// keep the reserve free); null when no storage can be had.
uint8_t* MapSlot(GLContext* context, ConcatenatedDrawStore& joined, uint32_t slot,
                 uint64_t needed, bool newChain) {
    BufferStore* store = &joined.stores[slot];
    if (!UploadBuffer::HasStorage(store->uploadBuffer)) {
        joined.writeOffset[slot] = 0;
        if (!BufferStore::AllocateAndUpload(context, kConcatenationUsage, store, joined.capacity,
                                            nullptr, true, true)) {
            return nullptr;
        }
    }
    UploadBuffer* buffer = store->uploadBuffer;
    if (buffer == nullptr) return nullptr;
    uint32_t flags = kStoreMapWrite | kStoreMapUnsynchronized;
    if (newChain && needed + joined.reserve > uint64_t{joined.capacity} - joined.writeOffset[slot]) {
        BufferStore::Unmap(store, context);
        joined.writeOffset[slot] = 0;
        flags = kStoreMapWrite | kStoreMapDiscard;
    }
    buffer->currentOffset = 0;
    auto* mapping = static_cast<uint8_t*>(UploadBuffer::Map(buffer, context, flags));
    buffer->currentOffset = joined.writeOffset[slot];
    if (mapping == nullptr) return nullptr;
    if (joined.writeOffset[slot] + needed > UploadBuffer::StorageSize(buffer)) return nullptr;
    return mapping + joined.writeOffset[slot];
}

void Copy(uint8_t*& to, uint32_t& offset, const uint8_t* from, uint64_t bytes) {
    std::memcpy(to, from, bytes);
    to += bytes;
    offset += static_cast<uint32_t>(bytes);
}

// Appends the strip as the start of a new chain; false when it is drawn
// directly instead.
bool StartChain(GLContext* context, GLenum mode, GLint first, GLsizei count) {
    ConcatenatedDrawStore& joined = context->concatenated;
    const VertexArrayObject* object = context->bufferState.currentVertexArray;
    const uint32_t enabled = object->enabledMask;
    joined.entryCount += count;
    context->draw.concatenationKey = mode | 0x10000;
    // The joined strips are drawn from the arrays (their upload stores),
    // also when no draw from arrays came before.
    context->draw.record.arraysSourced = 1;
    for (uint32_t m = enabled; m != 0; m &= m - 1) {
        const uint32_t slot = static_cast<uint32_t>(__builtin_ctz(m));
        if (slot >= kImmediateAttributeCount) continue;
        const VertexAttributeArray& a = object->arrays[slot];
        const uint64_t stride = static_cast<uint32_t>(a.effectiveStride);
        const uint64_t needed = (uint64_t(static_cast<uint32_t>(count)) + 3) * stride;
        uint8_t* to = needed <= joined.capacity ? MapSlot(context, joined, slot, needed, true)
                                                : nullptr;
        if (to == nullptr) {
            // Too large for the store: drawn on its own.
            joined.entryCount = 0;
            context->draw.concatenationKey = 0;
            return false;
        }
        joined.chainStart[slot] = joined.writeOffset[slot];
        const auto* src = reinterpret_cast<const uint8_t*>(a.pointer) + uint64_t(first) * stride;
        const uint8_t* last = src + uint64_t(count - 1) * stride;
        Copy(to, joined.writeOffset[slot], src, uint64_t(static_cast<uint32_t>(count)) * stride);
        Copy(to, joined.writeOffset[slot], last, stride);
        if ((joined.entryCount & 1) != 0) Copy(to, joined.writeOffset[slot], last, stride);
    }
    joined.entryCount += 1;
    if ((joined.entryCount & 1) == 0) joined.entryCount += 1;
    joined.mode = static_cast<int32_t>(mode);
    joined.first = first;
    return true;
}

// Appends the strip to the open chain; false when it does not fit.
bool ContinueChain(GLContext* context, GLint first, GLsizei count) {
    ConcatenatedDrawStore& joined = context->concatenated;
    const VertexArrayObject* object = context->bufferState.currentVertexArray;
    const uint32_t enabled = object->enabledMask;
    for (uint32_t m = enabled; m != 0; m &= m - 1) {
        const uint32_t slot = static_cast<uint32_t>(__builtin_ctz(m));
        if (slot >= kImmediateAttributeCount) continue;
        const uint64_t stride = static_cast<uint32_t>(object->arrays[slot].effectiveStride);
        const uint64_t needed = (uint64_t(static_cast<uint32_t>(count)) + 3) * stride;
        if (needed > uint64_t{joined.capacity} - joined.writeOffset[slot]) return false;
    }
    joined.entryCount += count;
    for (uint32_t m = enabled; m != 0; m &= m - 1) {
        const uint32_t slot = static_cast<uint32_t>(__builtin_ctz(m));
        if (slot >= kImmediateAttributeCount) continue;
        const VertexAttributeArray& a = object->arrays[slot];
        const uint64_t stride = static_cast<uint32_t>(a.effectiveStride);
        const uint64_t needed = (uint64_t(static_cast<uint32_t>(count)) + 3) * stride;
        uint8_t* to = MapSlot(context, joined, slot, needed, false);
        if (to == nullptr) continue;
        const auto* src = reinterpret_cast<const uint8_t*>(a.pointer) + uint64_t(first) * stride;
        const uint8_t* last = src + uint64_t(count - 1) * stride;
        Copy(to, joined.writeOffset[slot], src, stride);
        Copy(to, joined.writeOffset[slot], src, uint64_t(static_cast<uint32_t>(count)) * stride);
        Copy(to, joined.writeOffset[slot], last, stride);
        if ((joined.entryCount & 1) == 0) Copy(to, joined.writeOffset[slot], last, stride);
    }
    joined.entryCount += 2;
    if ((joined.entryCount & 1) == 0) joined.entryCount += 1;
    return true;
}

}  // namespace

bool ConcatenateDrawArrays(GLContext* context, GLenum mode, GLint first, GLsizei count) {
    if (!Applies(context, mode)) return false;
    const uint32_t key = mode | 0x10000;
    if (context->draw.concatenationKey != key && !ValidateDraw(context, mode)) return true;
    if (context->draw.concatenationKey == key) {
        if (ContinueChain(context, first, count)) return true;
        // The chain is full: it is drawn and the strip starts a new one.
        FlushImmediateVertexStore(context);
        context->draw.concatenationKey = 0;
    }
    if (!StartChain(context, mode, first, count)) DrawArraysDirect(context, mode, first, count);
    return true;
}
