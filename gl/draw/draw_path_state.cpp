// The draw-path state of a context and the built-in index store operations:
// until buffer objects provide GPU storage for them, uploaded and generated
// indices go into an area that the context owns.
#include <cstring>

#include "dri/settings.h"
#include "gl/core/context_state_word.h"
#include "gl/core/gl_context.h"
#include "gl/draw/draw_call_record.h"
#include "gl/draw/index_range_copy.h"
#include "os/allocation.h"

namespace {

// Room for `bytes` at the upload store's next offset: rewinds when the area
// is large enough, else replaces it. False when memory runs out.
bool ReserveUploadBytes(GLContext* context, DrawIndexStore* store, uint32_t bytes) {
    if (store->area != nullptr && store->areaSize - store->nextOffset >= bytes) return true;
    if (store->area != nullptr && store->areaSize >= bytes) {
        store->nextOffset = 0;
        store->lastAllocationStart = 0;
        context->stateWord |= kDirtyIndexBuffer;
        return true;
    }
    const uint32_t size = bytes > kIndexUploadMinimumBytes ? bytes : kIndexUploadMinimumBytes;
    auto* area = static_cast<uint8_t*>(AllocateMemoryNoThrow(size, kNoThrow));
    if (area == nullptr) return false;
    FreeMemory(store->area);
    store->area = area;
    store->areaSize = size;
    store->nextOffset = 0;
    store->lastAllocationStart = 0;
    // A larger request than the usual size gives the area back at the next
    // make-current.
    store->releaseAtMakeCurrent = size > kIndexUploadMinimumBytes ? 1 : 0;
    context->stateWord |= kDirtyIndexBuffer;
    return true;
}

void AttachUpload(DrawIndexStore* store, uint32_t bytes) {
    store->mapping = store->area;
    store->offset = store->nextOffset;
    store->size = bytes;
    store->gpuResident = 1;
}

bool BuiltinUploadClientIndices(GLContext* context, int32_t /*count*/) {
    DrawCallRecord& record = context->draw.record;
    DrawIndexStore* store = record.indexStore;
    const DrawIndexStore* source = record.elementStore;
    // Only the context's own store takes uploads here.
    if (store != &record.indexUploadStore || source == nullptr) return false;
    if (source->cpuPointer == nullptr || record.indexOffset > source->size) return false;
    // Never read past the bytes the source holds.
    const uint32_t available = source->size - record.indexOffset;
    const uint32_t bytes = record.indexDataSize < available ? record.indexDataSize : available;
    if (!ReserveUploadBytes(context, store, bytes)) return false;
    uint8_t* destination = store->area + store->nextOffset;
    const uint8_t* data = source->cpuPointer + record.indexOffset;
    const uint32_t width = record.indexType == GL_UNSIGNED_INT     ? 4
                           : record.indexType == GL_UNSIGNED_SHORT ? 2
                                                                   : 1;
    if (GetBoolSetting(Setting::ZIV_perfMinMaxSSE4) && record.indexRangeKnown == 0 && width > 1) {
        const PrimitiveRestartState& restart = context->draw.restart;
        const bool skip = restart.enables != 0;
        const IndexRange range = CopyIndicesWithRange(destination, data, bytes / width,
                                                      record.indexType, skip, restart.splitIndex);
        std::memcpy(destination + bytes / width * width, data + bytes / width * width,
                    bytes % width);
        record.minIndex = range.minimum;
        record.maxIndex = range.maximum;
        record.indexRangeKnown = 1;
    } else {
        std::memcpy(destination, data, bytes);
    }
    AttachUpload(store, bytes);
    record.bytesUploaded += bytes;
    return true;
}

bool BuiltinGenerateSequentialIndices(GLContext* context, int32_t count) {
    DrawCallRecord& record = context->draw.record;
    DrawIndexStore* store = &record.indexUploadStore;
    if (count < 0) return false;
    const uint64_t bytes64 = uint64_t(count) * 4;
    if (bytes64 > UINT32_MAX) return false;
    const uint32_t bytes = static_cast<uint32_t>(bytes64);
    if (!ReserveUploadBytes(context, store, bytes)) return false;
    uint32_t value = record.minIndex;
    auto* out = reinterpret_cast<uint32_t*>(store->area + store->nextOffset);
    for (int32_t i = 0; i < count; ++i) out[i] = value++;
    AttachUpload(store, bytes);
    record.indexStore = store;
    record.elementStore = store;
    record.indexType = GL_UNSIGNED_INT;
    record.indexDataSize = bytes;
    record.indexOffset = 0;
    record.bytesUploaded += bytes;
    return true;
}

void BuiltinMapDirtyAttributeStores(GLContext* context) {
    context->draw.record.attributeStoresToMap = 0;
}

void BuiltinUnmapAttributeStore(GLContext*, int) {}

uint8_t* BuiltinMapIndexStore(GLContext*, DrawIndexStore* store) {
    return store->mapping;
}

}  // namespace

void InitDrawPathState(DrawPathState* state) {
    *state = DrawPathState{};
    state->record.indexType = GL_UNSIGNED_SHORT;
    state->record.elementStore = &state->record.clientIndices;
    state->record.indexStore = &state->record.indexUploadStore;
    state->restart.hardwareIndex = 0;
    state->restart.splitIndex = 0;
    state->ops.uploadClientIndices = BuiltinUploadClientIndices;
    state->ops.generateSequentialIndices = BuiltinGenerateSequentialIndices;
    state->ops.mapDirtyAttributeStores = BuiltinMapDirtyAttributeStores;
    state->ops.unmapAttributeStore = BuiltinUnmapAttributeStore;
    state->ops.mapIndexStore = BuiltinMapIndexStore;
}

void ReleaseDrawPathState(DrawPathState* state) {
    FreeMemory(state->record.indexUploadStore.area);
    state->record.indexUploadStore = DrawIndexStore{};
}
