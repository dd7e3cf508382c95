#include "hw/vertex_fetch.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "dri/settings.h"
#include "gl/core/buffer_object.h"
#include "gl/core/draw_core.h"
#include "gl/core/gl_context.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "gl/state/state_entry.h"
#include "hw/batch_buffer.h"
#include "hw/hw_context.h"
#include "hw/hw_context_setup.h"
#include "hw/relocated_address.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"

namespace {

constexpr uint32_t kElementHeader = 0x78090000;
constexpr uint32_t kBufferHeader = 0x78080000;
constexpr uint32_t kBufferDw0Template = 0x00034000;
constexpr uint32_t kVertexUsage = 8;  // vertex read domain, no write domain
constexpr uint32_t kUploadFloor = 0x60000;
constexpr uint32_t kUploadUsage = 51;
constexpr uint32_t kFormatFloat4 = 0x000;
constexpr uint32_t kFormatSystemValue = 0x0D7;
constexpr uint32_t kFormatEdgeFlag = 0x14A;

// Component controls.
constexpr uint32_t kStoreSource = 1;
constexpr uint32_t kStoreZero = 2;
constexpr uint32_t kStoreOne = 3;
constexpr uint32_t kStoreIntOne = 4;
constexpr uint32_t kStoreVertexId = 5;
constexpr uint32_t kStoreInstanceId = 6;

constexpr uint32_t kIntegerFormats[] = {0x001, 0x002, 0x041, 0x042, 0x082, 0x083, 0x086,
                                        0x087, 0x089, 0x0C4, 0x0CA, 0x0CB, 0x0CE, 0x0CF,
                                        0x0D6, 0x0D7, 0x0DA, 0x108, 0x109, 0x10C, 0x10D,
                                        0x142, 0x143, 0x181, 0x1B0, 0x1B1, 0x1C8, 0x1C9};

uint32_t Controls(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    return (c0 << 28) | (c1 << 24) | (c2 << 20) | (c3 << 16);
}

// One element and its buffer entry as the set-up decides them.
struct FetchEntry {
    OsBuffer* buffer;  // null: no buffer entry
    uint32_t resourceSize;
    uint32_t start;
    uint32_t pitch;
    uint32_t stepRate;
    uint8_t perInstance;
    uint32_t cacheControl;
};

struct FetchBuild {
    uint32_t elements[2 * 33];
    uint32_t elementCount = 0;
    FetchEntry buffers[33];
    uint32_t bufferCount = 0;
};

void AddElement(FetchBuild& b, uint32_t index, uint32_t format, uint32_t offset, bool edge,
                uint32_t controls) {
    if (b.elementCount >= 33) return;
    b.elements[2 * b.elementCount] = (index << 26) | (1u << 25) | ((format & 0x1FF) << 16) |
                                     (edge ? 1u << 15 : 0) | (offset & 0xFFF);
    b.elements[2 * b.elementCount + 1] = controls;
    ++b.elementCount;
}

void AddDefaultElement(FetchBuild& b) {
    AddElement(b, 0, kFormatFloat4, 0, false, Controls(kStoreZero, kStoreZero, kStoreZero, kStoreOne));
}

// Where an upload of `bytes` goes: the slot store's upload buffer, appended
// after its last range or rewound to its start (then mapped with a wait).
// `contiguous`: right behind the last range, so that packets describing the
// previous range also reach this one.
uint8_t* ReserveUpload(GLContext* context, BufferStore* store, uint32_t bytes, uint32_t slot,
                       uint32_t* start, bool contiguous = false) {
    VertexFetchState& vf = context->vertexFetch;
    if (store->uploadBuffer == nullptr) {
        UploadBufferFactory* factory = context->device.uploadFactory;
        if (factory != nullptr) store->uploadBuffer = factory->Create();
        if (store->uploadBuffer == nullptr) return nullptr;
    }
    UploadBuffer* buffer = store->uploadBuffer;
    uint32_t flags = kStoreMapWrite | kStoreMapUnsynchronized;
    const uint32_t aligned = contiguous ? buffer->nextOffset : (buffer->nextOffset + 15u) & ~15u;
    if (!UploadBuffer::HasStorage(buffer) ||
        uint64_t{aligned} + bytes > UploadBuffer::StorageSize(buffer)) {
        if (UploadBuffer::HasStorage(buffer) &&
            UploadBuffer::Recycle(buffer, context, store, bytes) == kUploadRewound) {
            // Draws queued in this batch may still read the old data: the
            // map of rewound storage waits for them (the batch is submitted
            // first, and the set-up re-emits its state into the next one).
            flags = kStoreMapWrite;
            vf.rewoundMask |= 1u << slot;
        } else {
            const uint32_t size = std::max(bytes, kUploadFloor);
            if (bytes > kUploadFloor) vf.largeUploadMask |= 1u << slot;
            if (!UploadBuffer::AllocateStorage(buffer, context, size, kUploadUsage, true)) {
                return nullptr;
            }
            flags = kStoreMapWrite;
        }
        buffer->currentOffset = 0;
    } else {
        buffer->currentOffset = aligned;
    }
    auto* mapping = static_cast<uint8_t*>(UploadBuffer::Map(buffer, context, flags));
    if (mapping == nullptr) return nullptr;
    *start = buffer->currentOffset;
    buffer->previousOffset = buffer->nextOffset;
    buffer->nextOffset = buffer->currentOffset + bytes;
    return mapping;
}

bool FillEntryFromUpload(FetchEntry* entry, BufferStore* store, uint32_t start) {
    const GpuResource* resource = store->uploadBuffer->resource;
    if (resource == nullptr || resource->buffer == nullptr) return false;
    entry->buffer = resource->buffer;
    entry->resourceSize = resource->size;
    entry->start = start;
    entry->cacheControl = resource->buffer->cachePolicy > 0
                              ? static_cast<uint32_t>(resource->buffer->cachePolicy) & 0xFF
                              : 0;
    return true;
}

// A client array: the fetched vertices (or instances) copied into the slot's
// upload store.
bool UploadClientArray(GLContext* context, uint32_t slot, const VertexAttributeArray& a,
                       FetchEntry* entry) {
    VertexFetchState& vf = context->vertexFetch;
    const DrawCallRecord& record = context->draw.record;
    BufferStore* store = &context->bufferState.streamingStores[slot];
    const uint64_t stride = static_cast<uint32_t>(a.effectiveStride);
    uint64_t n = vf.fetchVertexCount;
    int64_t firstElement = 0;
    if (a.divisor != 0) {
        const uint64_t instances = record.instanceCount > 0 ? uint64_t(record.instanceCount) : 1;
        n = (instances + a.divisor - 1) / a.divisor;
        if (vf.clientArraysOnly != 0) {
            firstElement = record.baseInstance;
        } else {
            n += record.baseInstance;
        }
    } else if (vf.clientArraysOnly != 0) {
        firstElement = int64_t{vf.fetchFirstVertex} + (record.indexed != 0 ? record.baseVertex : 0);
    }
    if (n == 0 || firstElement < 0) return false;
    // A packed element is one 32-bit word in the application's array (its
    // element size counts the four components it unpacks to): only the
    // array's own bytes are read.
    const bool packed = a.type == GL_INT_2_10_10_10_REV || a.type == GL_UNSIGNED_INT_2_10_10_10_REV;
    const uint64_t element = packed ? 4 : static_cast<uint32_t>(a.elementSize);
    const uint64_t span = (n - 1) * stride + element;
    const uint64_t bytes = element >= stride ? span : n * stride;
    if (bytes > 0x40000000 || a.pointer == 0) return false;
    uint32_t start = 0;
    uint8_t* to = ReserveUpload(context, store, static_cast<uint32_t>(bytes), slot, &start,
                                vf.reuseVertexBuffers != 0);
    if (to == nullptr) return false;
    const auto* from = reinterpret_cast<const uint8_t*>(a.pointer) + firstElement * stride;
    std::memcpy(to, from, span);
    vf.uploadedThisBatchMask |= 1u << slot;
    if (!FillEntryFromUpload(entry, store, start)) return false;
    entry->pitch = static_cast<uint32_t>(stride);
    entry->stepRate = a.divisor;
    entry->perInstance = a.divisor != 0 ? 1 : 0;
    return true;
}

// An immediate-mode array: its stored vertices with the elements after the
// last written one filled with the current value; one per-instance element
// when it was never written for a vertex after the first.
bool UploadImmediateArray(GLContext* context, uint32_t slot, bool material, FetchEntry* entry,
                          uint32_t* components) {
    BufferContextState& state = context->bufferState;
    VertexFetchState& vf = context->vertexFetch;
    AttributeStoreRecord& array =
        material ? state.secondAttributeStores[slot] : *AttributeStoreFor(context, slot);
    const uint32_t index = slot == kSlotPosition ? 0 : slot;
    const uint8_t* value = material ? state.secondCurrentValues[slot] : state.currentValues[index];
    const uint32_t valueBytes = material ? kSecondCurrentValueBytes : kCurrentValueBytes;
    const uint32_t last = material                ? state.secondSetVertexCount
                          : slot == kSlotPosition ? (state.immediateVertexCount > 0
                                                         ? state.immediateVertexCount - 1
                                                         : 0)
                                                  : state.lastVertexIndex[index];
    const uint32_t stride = array.stride;
    const bool constant = last == 0 && slot != kSlotPosition;
    const uint64_t n = constant ? 1 : std::max<uint32_t>(vf.fetchVertexCount, 1);
    const auto* data = static_cast<const uint8_t*>(array.store.cpuPointer);
    if (data == nullptr || stride == 0) return false;
    const uint64_t bytes = n * stride;
    BufferStore* store = material ? &state.furtherStores[slot] : &state.streamingStores[slot];
    const uint32_t constantBytes = std::min(stride, valueBytes);
    VertexFetchState::ConstantUpload* cached =
        constant && !material && slot < 30 ? &vf.constantUploads[slot] : nullptr;
    const uint64_t batch = context->device.batch.batchCount;
    if (cached != nullptr && vf.reuseVertexBuffers != 0 && cached->batch == batch &&
        cached->bytes == constantBytes && std::memcmp(cached->value, value, constantBytes) == 0 &&
        store->uploadBuffer != nullptr && store->uploadBuffer->resource != nullptr &&
        store->uploadBuffer->resource->buffer == cached->buffer) {
        // Uploads only append within a batch: the value is still there.
        if (!FillEntryFromUpload(entry, store, cached->start)) return false;
        entry->pitch = 0;
        entry->stepRate = 0;
        entry->perInstance = 1;
        *components = array.components;
        return true;
    }
    uint32_t start = 0;
    uint8_t* to = ReserveUpload(context, store, static_cast<uint32_t>(bytes), slot, &start);
    if (to == nullptr) return false;
    if (constant) {
        std::memcpy(to, value, constantBytes);
    } else {
        // Only the store's own bytes are read.
        const uint64_t stored = std::min<uint64_t>(uint64_t{last} + 1, n);
        const uint64_t available = array.store.size / stride;
        const uint64_t copied = std::min(stored, available);
        std::memcpy(to, data, copied * stride);
        for (uint64_t k = copied; k < n; ++k) {
            std::memcpy(to + k * stride, value, std::min(stride, valueBytes));
        }
    }
    if (!FillEntryFromUpload(entry, store, start)) return false;
    if (cached != nullptr) {
        *cached = VertexFetchState::ConstantUpload{batch, entry->buffer, start, constantBytes, {}};
        std::memcpy(cached->value, value, constantBytes);
    }
    entry->pitch = constant ? 0 : stride;
    entry->stepRate = 0;
    entry->perInstance = constant ? 1 : 0;
    *components = array.components;
    return true;
}

uint32_t ImmediateFormat(uint32_t slot, bool material) {
    if (material) {
        if (slot == 1 || slot == 6) return 0x000;
        if (slot == 4 || slot == 9) return 0x0D8;
        return 0x040;
    }
    return slot == kSlotEdgeFlag ? kFormatEdgeFlag : kFormatFloat4;
}

}  // namespace

void UpdateVertexFetchMasks(GLContext* context) {
    VertexFetchState& vf = context->vertexFetch;
    const VertexKernelInputLayout& layout = CurrentVertexInputLayout(context);
    const VertexArrayObject* object = context->bufferState.currentVertexArray;
    const uint32_t enabled = object != nullptr ? object->enabledMask : 0;
    vf.consumedMask = layout.consumedMask | (context->draw.alwaysConsumedMask & enabled);
    // A polygon mode other than GL_FILL draws the edges whose first vertex's
    // edge flag is set, under a vertex program as under the fixed-function
    // one (whose inputs name the edge flag then).
    if ((context->glState.vertexPathFlags & kVertexPathNonFill) != 0)
        vf.consumedMask |= 1u << kSlotEdgeFlag;
    const bool fromArrays = context->draw.record.arraysSourced != 0;
    // Where generic attribute 0 aliases the position, a read of either is
    // one attribute: array 0's when that array is enabled, else the
    // position's (the immediate store keeps both in the position slot).
    constexpr uint32_t kPositionPair = 1u | 1u << kSlotPosition;
    const bool aliased = (context->draw.alwaysConsumedMask & (1u << kSlotPosition)) != 0;
    if (aliased && (vf.consumedMask & kPositionPair) != 0) {
        const bool generic = fromArrays && (enabled & 1u) != 0;
        vf.consumedMask = (vf.consumedMask & ~kPositionPair) | (generic ? 1u : 1u << kSlotPosition);
    }
    vf.arraySourcedMask = fromArrays ? vf.consumedMask & enabled : 0;
    vf.unsourcedMask = vf.consumedMask & ~vf.arraySourcedMask;
    // The fixed-function kernel reads per-vertex material values through its
    // material inputs (usage codes 17-26: material arrays 0-9).
    vf.materialMask = 0;
    if (vf.vertexStage == nullptr) {
        for (uint32_t i = 0; i < layout.count && i < 32; ++i) {
            const VertexKernelInput& input = layout.inputs[i];
            if (input.systemValue == 0 && IsMaterialInputUsage(input.usage)) {
                vf.materialMask |= 1u << (input.usage - 17);
            }
        }
    }
    const uint32_t fetch = object != nullptr ? object->fetchMask : 0;
    vf.allBufferObjectsFast = (vf.arraySourcedMask & ~fetch) == 0 && vf.unsourcedMask == 0 &&
                                      vf.materialMask == 0 && context->concatenated.flushing == 0
                                  ? 1
                                  : 0;
}

namespace {

// The low byte of a per-usage flag of the stage (0 outside its table).
uint32_t InputFlag(const std::vector<uint32_t>& flags, uint32_t usage) {
    return usage < flags.size() ? flags[usage] & 0xFF : 0;
}

// A display list is running with a vertex store of its own.
bool ListStoreActive(const GLContext* context) {
    return context->dlistHooks.executing != 0 && context->dlistHooks.vertexStore != nullptr;
}

// The attribute slot of a kernel input: through the GLSL stage's input
// location map, else through the fixed-function input table.
uint32_t InputSlot(const GLContext* context, uint32_t usage) {
    const VertexFetchState& vf = context->vertexFetch;
    const ShaderSetObject* stage = vf.vertexStage;
    if (stage == nullptr) return FixedFunctionInputSlot(usage, vf.consumedMask);
    return MappedInputSlot(*stage, usage, vf.consumedMask);
}

// The fetched range of the draw (step 3); false when index data cannot be
// read.
bool ComputeFetchRange(GLContext* context) {
    VertexFetchState& vf = context->vertexFetch;
    DrawCallRecord& record = context->draw.record;
    const bool client = vf.clientArraysOnly != 0;
    vf.fetchFirstVertex = record.indexed != 0 ? -record.baseVertex : 0;
    if (record.arraysSourced == 0) {
        vf.fetchVertexCount = context->bufferState.immediateVertexCount;
        return true;
    }
    vf.fetchVertexCount = 0;
    const VertexArrayObject* object = context->bufferState.currentVertexArray;
    const uint32_t fetch = object != nullptr ? object->fetchMask : 0;
    if (record.indexed == 0) {
        const uint64_t first = record.minIndex;
        const uint64_t count = static_cast<uint32_t>(std::max(record.count, 0));
        if (client) {
            vf.fetchVertexCount = static_cast<uint32_t>(count);
            vf.fetchFirstVertex = static_cast<int32_t>(first);
        } else {
            vf.fetchVertexCount = static_cast<uint32_t>(std::min<uint64_t>(first + count, UINT32_MAX));
        }
        return true;
    }
    uint32_t low = 0;
    uint32_t high = 0;
    if (record.indexRangeKnown != 0) {
        low = record.minIndex;
        high = record.maxIndex;
    } else {
        if ((vf.arraySourcedMask & ~fetch) == 0) return true;
        if (!ScanDrawIndexRange(context, &low, &high)) return false;
        record.minIndex = low;
        if (low > high) low = high = 0;
    }
    if (client) {
        vf.fetchFirstVertex = static_cast<int32_t>(low);
        vf.fetchVertexCount = high - low + 1;
    } else {
        const int64_t count = int64_t{high} + 1 + record.baseVertex;
        vf.fetchVertexCount = count > 0 ? static_cast<uint32_t>(std::min<int64_t>(count, UINT32_MAX)) : 0;
    }
    return true;
}

// Step 1 of the set-up: the conversion flags start clear.
void ClearInputConversions(VertexFetchState& vf) {
    vf.inputConversionFlags &= ~1u;
    if ((vf.inputConversionFlags & 2) != 0) {
        std::memset(vf.inputConversionCodes, 0, sizeof(vf.inputConversionCodes));
        vf.inputConversionFlags &= ~2u;
    }
}

// The conversions an array's format asks of the vertex stage, for the input
// of `usage` and the element at `element`.
void NoteInputConversions(GLContext* context, const VertexAttributeArray& a, uint32_t usage,
                          uint32_t element) {
    VertexFetchState& vf = context->vertexFetch;
    if (a.hwFormatAux != 0) {
        vf.inputConversionFlags |= 1;
        if (element < 33 && vf.elementAuxValue[element] != a.hwFormatAux) {
            vf.elementAuxValue[element] = a.hwFormatAux;
            context->stateWord |= kProgramKeyChanged;
        }
    }
    if (a.fetchConversion != 0 && usage < 16) {
        vf.inputConversionCodes[usage] = static_cast<uint8_t>(a.fetchConversion);
        vf.inputConversionFlags |= 2;
    }
}

// The source of one attribute slot for the input of `usage` whose element
// is `element`; false gives the default element.
bool SourceSlot(GLContext* context, uint32_t slot, uint32_t usage, uint32_t element,
                FetchBuild& b, uint32_t* format, uint32_t* components) {
    VertexFetchState& vf = context->vertexFetch;
    const uint32_t m = 1u << slot;
    FetchEntry entry{};
    if ((vf.arraySourcedMask & m) != 0) {
        const VertexAttributeArray& a = context->bufferState.currentVertexArray->arrays[slot];
        if (context->concatenated.flushing != 0 && slot < kImmediateAttributeCount) {
            BufferStore* store = &context->concatenated.stores[slot];
            if (store->uploadBuffer == nullptr ||
                !FillEntryFromUpload(&entry, store, context->concatenated.chainStart[slot])) {
                return false;
            }
        } else if (a.buffer != nullptr && a.buffer->name != 0) {
            BufferStore* store = &a.buffer->store;
            if (!BufferStore::MoveToGpu(store, context) || store->uploadBuffer == nullptr ||
                !FillEntryFromUpload(&entry, store,
                                     static_cast<uint32_t>(a.pointer) +
                                         store->uploadBuffer->currentOffset)) {
                return false;
            }
            vf.bufferSourcedMask |= m;
        } else if (a.listOwned != 0 && a.listStore != nullptr &&
                   GetBoolSetting(Setting::ZIV_useVBOInDisplayLists)) {
            // The array lives in the vertex store of the display list that
            // set it.
            BufferStore* store = a.listStore;
            if (!BufferStore::MoveToGpu(store, context) || store->uploadBuffer == nullptr ||
                !FillEntryFromUpload(&entry, store, static_cast<uint32_t>(a.pointer))) {
                return false;
            }
        } else if (!UploadClientArray(context, slot, a, &entry)) {
            return false;
        }
        entry.pitch = static_cast<uint32_t>(a.effectiveStride);
        entry.stepRate = a.divisor;
        entry.perInstance = a.divisor != 0 ? 1 : 0;
        *format = a.hwFormat;
        *components = static_cast<uint32_t>(a.size);
        NoteInputConversions(context, a, usage, element);
        context->bufferState.currentVertexArray->arrays[slot].dirty = 0;
    } else if ((vf.materialMask & m) != 0 && slot < kSecondAttributeStoreCount) {
        if (!UploadImmediateArray(context, slot, true, &entry, components)) return false;
        *format = ImmediateFormat(slot, true);
    } else if ((vf.consumedMask & m) != 0 && slot < kImmediateAttributeCount) {
        if (!UploadImmediateArray(context, slot, false, &entry, components)) return false;
        *format = ImmediateFormat(slot, false);
    } else {
        return false;
    }
    if (b.bufferCount >= 33) return false;
    b.buffers[b.bufferCount] = entry;
    return true;
}

// DW0 of buffer entry i (the general paths).
uint32_t BufferDw0(const FetchEntry& e, uint32_t i) {
    const uint32_t combined = (kBufferDw0Template | (e.cacheControl << 16)) & ~(1u << 20);
    return (combined & ~0xFFFu & ~(0x3Fu << 26)) | (e.pitch & 0xFFF) |
           (e.perInstance != 0 ? 1u << 20 : 0) | (i << 26);
}

uint32_t PacketBytes(uint32_t elements, uint32_t buffers) {
    return 8 * elements + 4 + (buffers > 0 ? 16 * buffers + 4 : 0);
}

// Whether the packets of the last client-only draw are still in effect in
// the current batch: nothing was written over them and no element layout
// was emitted since.
bool CommittedPacketsInEffect(GLContext* context) {
    VertexFetchState& vf = context->vertexFetch;
    BatchBuffer* batch = &context->device.batch;
    if (vf.committedReusable == 0 || batch->batchCount != vf.committedBatch) return false;
    if ((context->device.hw.dirty & kHwDirtyVertexElements) != 0) return false;
    const uint32_t e = vf.committedElementCount;
    const uint32_t n = vf.committedBufferCount;
    if (uint64_t{vf.committedOffset} + PacketBytes(e, n) > BatchBuffer::WriteOffset(batch)) {
        return false;
    }
    const auto* words = reinterpret_cast<const uint32_t*>(
        BatchBuffer::Address(batch, vf.committedOffset));
    if (words == nullptr || words[0] != (kElementHeader | (2 * e - 1)) ||
        std::memcmp(words + 1, vf.committedWords, 8 * e) != 0) {
        return false;
    }
    const uint32_t* buffers = words + 1 + 2 * e;
    if (buffers[0] != (kBufferHeader | (4 * n - 1))) return false;
    for (uint32_t i = 0; i < n; ++i) {
        if (buffers[1 + 4 * i] != vf.committedWords[2 * e + 2 * i] ||
            buffers[4 + 4 * i] != vf.committedWords[2 * e + 2 * i + 1]) {
            return false;
        }
    }
    return true;
}

// Whether this draw's elements and buffer entries are those of the
// committed packets with the data placed right behind the vertices of the
// draws that already reused them.
bool BuildMatchesCommittedPackets(const VertexFetchState& vf, const FetchBuild& b) {
    if (b.elementCount != vf.committedElementCount || b.bufferCount != vf.committedBufferCount ||
        std::memcmp(b.elements, vf.committedWords, 8 * b.elementCount) != 0) {
        return false;
    }
    for (uint32_t i = 0; i < b.bufferCount; ++i) {
        const FetchEntry& e = b.buffers[i];
        const uint32_t* words = vf.committedWords + 2 * b.elementCount + 2 * i;
        // Per-vertex data follows the appended vertices; a constant (pitch 0)
        // stays where it is.
        if (e.buffer != vf.committedBuffers[i] || e.stepRate != 0 ||
            BufferDw0(e, i) != words[0] || e.stepRate != words[1] ||
            uint64_t{e.start} !=
                vf.committedStart[i] + uint64_t{vf.nextAppendedVertex} * e.pitch) {
            return false;
        }
    }
    return true;
}

// Remembers committed packets for the reuse test of the next draw.
void RememberCommittedPackets(GLContext* context, const FetchBuild& b, uint32_t offset) {
    VertexFetchState& vf = context->vertexFetch;
    vf.committedBatch = context->device.batch.batchCount;
    vf.committedOffset = offset;
    vf.committedElementCount = b.elementCount;
    vf.committedBufferCount = b.bufferCount;
    std::memcpy(vf.committedWords, b.elements, 8 * b.elementCount);
    bool instanced = false;
    for (uint32_t i = 0; i < b.bufferCount; ++i) {
        const FetchEntry& e = b.buffers[i];
        vf.committedWords[2 * b.elementCount + 2 * i] = BufferDw0(e, i);
        vf.committedWords[2 * b.elementCount + 2 * i + 1] = e.stepRate;
        vf.committedBuffers[i] = e.buffer;
        vf.committedStart[i] = e.start;
        instanced = instanced || e.stepRate != 0;
    }
    // Only client arrays' data is appended behind its last range; instanced
    // arrays start at the base instance.
    vf.committedReusable = vf.clientArraysOnly != 0 && context->draw.record.arraysSourced != 0 &&
                                   b.bufferCount > 0 && !instanced
                               ? 1
                               : 0;
    vf.nextAppendedVertex = vf.fetchVertexCount;
}

// Commits the built packets at the batch's write position with their
// relocations; false when the batch has no room.
bool CommitPackets(GLContext* context, const FetchBuild& b) {
    BatchBuffer* batch = &context->device.batch;
    const uint32_t elementBytes = 8 * b.elementCount + 4;
    const uint32_t bufferBytes = b.bufferCount > 0 ? 16 * b.bufferCount + 4 : 0;
    const uint32_t offset = BatchBuffer::WriteOffset(batch);
    uint8_t* at = BatchBuffer::Reserve(batch, elementBytes + bufferBytes);
    if (at == nullptr) return false;
    auto* words = reinterpret_cast<uint32_t*>(at);
    words[0] = kElementHeader | (2 * b.elementCount - 1);
    std::memcpy(words + 1, b.elements, 8 * b.elementCount);
    if (b.bufferCount == 0) {
        RememberCommittedPackets(context, b, offset);
        return true;
    }
    uint32_t* buffers = words + 1 + 2 * b.elementCount;
    buffers[0] = kBufferHeader | (4 * b.bufferCount - 1);
    const uint32_t bufferOffset = offset + elementBytes;
    for (uint32_t i = 0; i < b.bufferCount; ++i) {
        const FetchEntry& e = b.buffers[i];
        uint32_t* dw = buffers + 1 + 4 * i;
        dw[0] = BufferDw0(e, i);
        dw[1] = 0;
        dw[2] = 0;
        dw[3] = e.stepRate;
        const uint32_t dwOffset = bufferOffset + 4 + 16 * i;
        WriteRelocatedAddress(batch, dwOffset + 4, e.buffer, e.start, kVertexUsage, false);
        WriteRelocatedAddress(batch, dwOffset + 8, e.buffer, e.resourceSize > 0 ? e.resourceSize - 1 : 0,
                              kVertexUsage, false);
    }
    RememberCommittedPackets(context, b, offset);
    return true;
}

// Packets of a draw whose arrays all live in buffer objects: the element
// packet only when the array set or the element layout changed, the buffer
// packet with its relocations inline.
int AllBufferObjectsFastPath(GLContext* context, const VertexKernelInputLayout& layout) {
    VertexFetchState& vf = context->vertexFetch;
    HwContext* hw = &context->device.hw;
    BatchBuffer* batch = &context->device.batch;
    VertexArrayObject* object = context->bufferState.currentVertexArray;
    const bool edge = (vf.consumedMask & (1u << kSlotEdgeFlag)) != 0;
    // Elements and buffer entries, one buffer per non-system input.
    ClearInputConversions(vf);
    FetchBuild b;
    bool anyFailed = false;
    for (uint32_t i = 0; i <= layout.count && i < 33; ++i) {
        const bool edgeInput = i == layout.count;
        if (edgeInput && !edge) break;
        const VertexKernelInput* input = edgeInput ? nullptr : &layout.inputs[i];
        if (input != nullptr && input->systemValue != 0) {
            AddElement(b, 0, kFormatSystemValue, 0, false,
                       Controls(input->vertexId != 0 ? kStoreVertexId : kStoreInstanceId,
                                kStoreZero, kStoreZero, kStoreZero));
            continue;
        }
        const uint32_t slot = edgeInput ? kSlotEdgeFlag : InputSlot(context, input->usage);
        const uint32_t index = b.bufferCount++;
        FetchEntry& entry = b.buffers[index];
        entry = FetchEntry{};
        const bool inArray = (vf.arraySourcedMask & (1u << slot)) != 0;
        VertexAttributeArray* a = inArray ? &object->arrays[slot] : nullptr;
        BufferStore* store = a != nullptr && a->buffer != nullptr ? &a->buffer->store : nullptr;
        if (store == nullptr || !BufferStore::MoveToGpu(store, context) ||
            BufferStore::GetOsBuffer(store) == nullptr) {
            anyFailed = true;
            AddElement(b, index, kFormatFloat4, 0, edgeInput,
                       Controls(kStoreZero, kStoreZero, kStoreZero, kStoreOne));
            continue;
        }
        entry.buffer = BufferStore::GetOsBuffer(store);
        entry.resourceSize = store->uploadBuffer->resource->size;
        entry.start = static_cast<uint32_t>(a->pointer) + store->uploadBuffer->currentOffset;
        entry.pitch = static_cast<uint32_t>(a->effectiveStride);
        entry.stepRate = a->divisor;
        entry.perInstance = a->divisor != 0 ? 1 : 0;
        a->dirty = 0;
        vf.bufferSourcedMask |= 1u << slot;
        NoteInputConversions(context, *a, edgeInput ? 16 : input->usage, b.elementCount);
        AddElement(b, index, a->hwFormat, 0, edgeInput,
                   VertexElementControls(static_cast<uint32_t>(a->size), a->hwFormat));
    }
    (void)anyFailed;
    if (b.elementCount == 0) {
        AddElement(b, 0, kFormatSystemValue, 0, false,
                   Controls(kStoreVertexId, kStoreZero, kStoreZero, kStoreZero));
    }
    const bool elements = vf.arraySourcedMask != vf.previousFastArrayMask ||
                          (hw->dirty & kHwDirtyVertexElements) != 0;
    const uint32_t elementBytes = elements ? 8 * b.elementCount + 4 : 0;
    const uint32_t bufferBytes = b.bufferCount > 0 ? 16 * b.bufferCount + 4 : 0;
    const uint32_t offset = BatchBuffer::WriteOffset(batch);
    uint8_t* at = BatchBuffer::Reserve(batch, elementBytes + bufferBytes);
    if (at == nullptr) return kVertexFetchWritten;
    auto* words = reinterpret_cast<uint32_t*>(at);
    if (elements) {
        words[0] = kElementHeader | (2 * b.elementCount - 1);
        std::memcpy(words + 1, b.elements, 8 * b.elementCount);
        if (vf.previousFastArrayMask == 0) {
            vf.reuseVertexBuffers = 0;
            vf.appendedVertexCount = 0;
            vf.appendedDrawCount = 0;
            vf.fetchVertexCount = 0;
        }
        vf.previousFastArrayMask = vf.arraySourcedMask;
        ++vf.packets;
    }
    if (b.bufferCount > 0) {
        uint32_t* buffers = words + elementBytes / 4;
        buffers[0] = kBufferHeader | (4 * b.bufferCount - 1);
        for (uint32_t i = 0; i < b.bufferCount; ++i) {
            const FetchEntry& e = b.buffers[i];
            uint32_t* dw = buffers + 1 + 4 * i;
            if (e.buffer == nullptr) {
                dw[0] = (kBufferDw0Template & ~0xFFFu) | (1u << 13) | (i << 26);
                dw[1] = dw[2] = dw[3] = 0;
                continue;
            }
            dw[0] = (kBufferDw0Template & ~0xFFFu) | (e.pitch & 0xFFF) |
                    (e.perInstance != 0 ? 1u << 20 : 0) | (i << 26);
            dw[1] = 0;
            dw[2] = 0;
            dw[3] = e.stepRate;
            const uint32_t dwOffset = offset + elementBytes + 4 + 16 * i;
            WriteRelocatedAddress(batch, dwOffset + 4, e.buffer, e.start, kVertexUsage, false);
            WriteRelocatedAddress(batch, dwOffset + 8, e.buffer,
                                  e.resourceSize > 0 ? e.resourceSize - 1 : 0, kVertexUsage,
                                  false);
        }
    }
    vf.clientArraysOnly = 0;
    vf.committedReusable = 0;
    vf.previousClientArrays = 0;
    vf.previousUnsourced = vf.unsourcedMask;
    vf.previousMaterial = vf.materialMask;
    vf.previousListStore = 0;
    return kVertexFetchWritten;
}

const VertexKernelInputLayout kBuiltinLayout = [] {
    VertexKernelInputLayout layout{};
    layout.count = 2;
    layout.inputs[0] = {0, 0, 0};  // position
    layout.inputs[1] = {2, 0, 0};  // colour
    layout.consumedMask = (1u << kSlotPosition) | (1u << kSlotColor);
    return layout;
}();

}  // namespace

const VertexKernelInputLayout& BuiltinVertexInputLayout() {
    return kBuiltinLayout;
}

const VertexKernelInputLayout& CurrentVertexInputLayout(const GLContext* context) {
    const VertexKernelInputLayout* layout = context->vertexFetch.inputLayout;
    return layout != nullptr ? *layout : kBuiltinLayout;
}

void SetVertexStageInputs(GLContext* context, const ShaderSetObject* stage) {
    context->vertexFetch.vertexStage = stage;
    context->device.hw.dirty |= kHwDirtyVertexElements | kHwDirtyVertexBuffers;
}

void SetVertexInputLayout(GLContext* context, const VertexKernelInputLayout* layout) {
    context->vertexFetch.inputLayout = layout;
    context->device.hw.dirty |= kHwDirtyVertexElements | kHwDirtyVertexBuffers;
}

bool IsIntegerVertexFormat(uint32_t format) {
    return std::find(std::begin(kIntegerFormats), std::end(kIntegerFormats), format) !=
           std::end(kIntegerFormats);
}

uint32_t VertexElementControls(uint32_t components, uint32_t format) {
    uint32_t c[4];
    switch (components) {
        case 1:
            c[0] = kStoreSource, c[1] = kStoreZero, c[2] = kStoreZero, c[3] = kStoreOne;
            break;
        case 2:
            c[0] = kStoreSource, c[1] = kStoreSource, c[2] = kStoreZero, c[3] = kStoreOne;
            break;
        case 3:
            c[0] = kStoreSource, c[1] = kStoreSource, c[2] = kStoreSource, c[3] = kStoreOne;
            break;
        case 4:
            c[0] = c[1] = c[2] = c[3] = kStoreSource;
            break;
        default:
            c[0] = kStoreZero, c[1] = kStoreZero, c[2] = kStoreZero, c[3] = kStoreOne;
            break;
    }
    if (c[3] == kStoreOne && IsIntegerVertexFormat(format)) c[3] = kStoreIntOne;
    return Controls(c[0], c[1], c[2], c[3]);
}

uint32_t MappedInputSlot(const ShaderSetObject& stage, uint32_t usage, uint32_t consumedMask) {
    uint32_t slot = 0;
    if (!stage.activeAttributes.records.empty() &&
        usage < stage.activeAttributes.slotLocation.size()) {
        slot = stage.activeAttributes.slotLocation[usage];
    }
    // Position and generic attribute 0 stand in for each other.
    if (slot < 32 && (consumedMask & (1u << slot)) == 0) {
        if (slot == kSlotPosition) return 0;
        if (slot == 0) return kSlotPosition;
    }
    return slot;
}

uint32_t FixedFunctionInputSlot(uint32_t usage, uint32_t consumedMask) {
    struct Row {
        uint32_t primary;
        int32_t alternative;
    };
    Row row{0, -1};
    if (usage == 0) {
        row = {16, 0};
    } else if (usage == 1) {
        row = {1, -1};
    } else if (usage == 2) {
        row = {3, 18};
    } else if (usage == 3) {
        row = {6, -1};
    } else if (usage == 4) {
        row = {4, 19};
    } else if (usage == 5) {
        row = {7, -1};
    } else if (usage == 6) {
        row = {5, 20};
    } else if (usage >= 7 && usage <= 13) {
        row = {usage + 1, static_cast<int32_t>(usage + 14)};
    } else if (usage == 14) {
        row = {15, 28};
    } else if (usage == 15) {
        row = {2, 17};
    } else if (usage == 16) {
        row = {29, -1};
    } else if (usage >= 17 && usage <= 26) {
        row = {usage - 17, -1};
    } else if (usage == 27) {
        row = {2, -1};
    }
    if (row.alternative >= 0 && (consumedMask & (1u << row.primary)) == 0) {
        return static_cast<uint32_t>(row.alternative);
    }
    return row.primary;
}

int VertexFetchSetup(GLContext* context) {
    VertexFetchState& vf = context->vertexFetch;
    HwContext* hw = &context->device.hw;
    UpdateVertexFetchMasks(context);
    // Stages with 64-bit inputs take the general path; the others without
    // client or immediate data the all-buffer-object one.
    const ShaderSetObject* stage = vf.vertexStage;
    const bool general = stage != nullptr && stage->activeAttributes.hasDouble != 0;
    if (!general && vf.allBufferObjectsFast != 0 && context->draw.record.arraysSourced != 0) {
        return AllBufferObjectsFastPath(context, CurrentVertexInputLayout(context));
    }
    const VertexArrayObject* object = context->bufferState.currentVertexArray;
    const uint32_t fetch = object != nullptr ? object->fetchMask : 0;
    const bool listStore = ListStoreActive(context);
    vf.clientArraysOnly = (vf.arraySourcedMask & fetch) == 0 && !listStore ? 1 : 0;
    // Client data may change between draws: every draw uploads it again.
    // When the layout is that of the last client-only draw, the data goes
    // right behind that draw's and its packets describe it too; a constant
    // attribute whose value did not change is read where it already is.
    const DrawCallRecord& record = context->draw.record;
    vf.reuseVertexBuffers =
        vf.clientArraysOnly != 0 && record.arraysSourced != 0 && record.baseInstance == 0 &&
                vf.materialMask == 0 && vf.previousMaterial == 0 &&
                vf.unsourcedMask == vf.previousUnsourced &&
                vf.arraySourcedMask == vf.previousClientArrays &&
                vf.previousListStore == 0 && vf.previousFastArrayMask == 0 &&
                CommittedPacketsInEffect(context)
            ? 1
            : 0;
    if (!ComputeFetchRange(context)) return kVertexFetchNoIndices;
    vf.strideCoversElementSeen = 0;
    vf.strideBelowElementSeen = 0;
    ClearInputConversions(vf);
    // Client data is copied again for every draw.
    vf.uploadedThisBatchMask = 0;
    const VertexKernelInputLayout& layout = CurrentVertexInputLayout(context);
    FetchBuild b;
    // An upload that had to wait for the batch submitted it: this emission
    // starts again in the new batch.
    const uint64_t batch = context->device.batch.batchCount;
    const auto batchChanged = [&] {
        if (context->device.batch.batchCount == batch) return false;
        hw->dirty |= kHwDirtyVertexBuffers | kHwDirtyVertexElements;
        HwContext::EmitDirtyState(hw, context, hw->lastTopology);
        return true;
    };
    for (uint32_t i = 0; i < layout.count && i < 32; ++i) {
        const VertexKernelInput& input = layout.inputs[i];
        if (input.systemValue != 0) {
            AddElement(b, 0, kFormatSystemValue, 0, false,
                       Controls(input.vertexId != 0 ? kStoreVertexId : kStoreInstanceId, kStoreZero,
                                kStoreZero, kStoreZero));
            continue;
        }
        const uint32_t slot = InputSlot(context, input.usage);
        const bool wide = general && InputFlag(stage->activeAttributes.slotIsDouble, input.usage) != 0;
        uint32_t format = 0;
        uint32_t components = 4;
        const bool sourced =
            SourceSlot(context, slot, input.usage, b.elementCount, b, &format, &components);
        if (batchChanged()) return kVertexFetchReemitted;
        if (wide) {
            // 64-bit data is fetched as 32-bit words: one element of four, or
            // two reading the same buffer 16 bytes apart; the second slot's
            // input is covered by them.
            const bool twoSlots = InputFlag(stage->activeAttributes.slotTwoSlots, input.usage) == 1;
            const uint32_t all = Controls(kStoreSource, kStoreSource, kStoreSource, kStoreSource);
            if (sourced) {
                AddElement(b, b.bufferCount, kFormatFloat4, 0, false, all);
                if (twoSlots) AddElement(b, b.bufferCount, kFormatFloat4, 16, false, all);
                ++b.bufferCount;
            } else {
                AddDefaultElement(b);
                if (twoSlots) AddDefaultElement(b);
            }
            if (twoSlots) ++i;
            continue;
        }
        if (sourced) {
            AddElement(b, b.bufferCount, format, 0, false, VertexElementControls(components, format));
            ++b.bufferCount;
        } else {
            AddDefaultElement(b);
        }
    }
    if ((vf.consumedMask & (1u << kSlotEdgeFlag)) != 0) {
        uint32_t format = 0;
        uint32_t components = 1;
        const bool sourced =
            SourceSlot(context, kSlotEdgeFlag, 16, b.elementCount, b, &format, &components);
        if (batchChanged()) return kVertexFetchReemitted;
        if (sourced) {
            AddElement(b, b.bufferCount, format, 0, true, VertexElementControls(components, format));
            ++b.bufferCount;
        } else {
            AddElement(b, 0, kFormatFloat4, 0, true,
                       Controls(kStoreZero, kStoreZero, kStoreZero, kStoreOne));
        }
    }
    if (b.elementCount == 0) {
        AddElement(b, 0, kFormatSystemValue, 0, false,
                   Controls(kStoreVertexId, kStoreZero, kStoreZero, kStoreZero));
    }
    if (vf.reuseVertexBuffers != 0 && BuildMatchesCommittedPackets(vf, b)) {
        // Nothing is committed: the primitive starts behind the vertices of
        // the draws before it.
        vf.appendedVertexCount = vf.nextAppendedVertex;
        vf.appendedDrawCount = 0;
        vf.nextAppendedVertex += vf.fetchVertexCount;
        return kVertexFetchWritten;
    }
    vf.reuseVertexBuffers = 0;
    vf.appendedVertexCount = 0;
    vf.appendedDrawCount = 0;
    if (!CommitPackets(context, b)) return kVertexFetchWritten;
    ++vf.packets;
    vf.previousClientArrays = vf.arraySourcedMask & ~fetch;
    vf.previousUnsourced = vf.unsourcedMask;
    vf.previousMaterial = vf.materialMask;
    vf.previousListStore = listStore ? 1 : 0;
    vf.previousFastArrayMask = 0;
    return kVertexFetchWritten;
}

// Index range scans.

namespace {

template <typename T>
void ScanPlain(const T* data, size_t count, uint32_t* minimum, uint32_t* maximum, bool skip,
               uint32_t restart) {
    uint32_t low = *minimum;
    uint32_t high = *maximum;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = data[i];
        if (skip && v == restart) continue;
        low = v < low ? v : low;
        high = v > high ? v : high;
    }
    *minimum = low;
    *maximum = high;
}

// The vectorised scan, once for 128-bit (SSE4.1) and once for 256-bit
// (AVX2) vectors: blocks of four vector loads fold into two independent
// pairs of lane-wise running minimum and maximum (so that the compare
// chains overlap), with non-temporal prefetches one cache line apart ahead;
// then the lanes are reduced and a scalar tail finishes. The two differ
// only in the instruction set, which a function's target fixes, so the body
// is written once here and stamped out for each (a lambda would not take
// the function's target).

// One vector of indices folded into the running minimum and maximum.
#define PELO7_INDEX_FOLD(Prefix, Suffix, Vec, at, low, high)                               \
    do {                                                                                   \
        const Vec v_ = Prefix##_loadu_##Suffix(reinterpret_cast<const Vec*>(at));         \
        if constexpr (sizeof(T) == 2) {                                                    \
            low = Prefix##_min_epu16(low, v_);                                             \
            high = Prefix##_max_epu16(high, v_);                                           \
        } else {                                                                           \
            low = Prefix##_min_epu32(low, v_);                                             \
            high = Prefix##_max_epu32(high, v_);                                           \
        }                                                                                  \
    } while (0)

#define PELO7_INDEX_SCAN(Name, Target, Vec, Prefix, Suffix)                                 \
    template <typename T>                                                                  \
    __attribute__((target(Target))) void Name(const uint8_t* data, size_t count,            \
                                              uint32_t* minimum, uint32_t* maximum) {       \
        constexpr size_t kBytes = sizeof(Vec);                                             \
        constexpr size_t kLanes = kBytes / sizeof(T);                                      \
        size_t i = 0;                                                                      \
        Vec low0 = Prefix##_set1_epi32(-1);                                                \
        Vec high0 = Prefix##_setzero_##Suffix();                                           \
        Vec low1 = low0;                                                                   \
        Vec high1 = high0;                                                                 \
        for (; i + 4 * kLanes <= count; i += 4 * kLanes) {                                 \
            const uint8_t* at = data + sizeof(T) * i;                                      \
            /* Prefetching never faults, also past the end of the data. */                 \
            for (size_t line = 0; line < 4 * kBytes; line += 64) {                         \
                _mm_prefetch(reinterpret_cast<const char*>(at + 16 * kBytes + line),       \
                             _MM_HINT_NTA);                                                \
            }                                                                              \
            PELO7_INDEX_FOLD(Prefix, Suffix, Vec, at, low0, high0);                        \
            PELO7_INDEX_FOLD(Prefix, Suffix, Vec, at + kBytes, low1, high1);               \
            PELO7_INDEX_FOLD(Prefix, Suffix, Vec, at + 2 * kBytes, low0, high0);           \
            PELO7_INDEX_FOLD(Prefix, Suffix, Vec, at + 3 * kBytes, low1, high1);           \
        }                                                                                  \
        for (; i + kLanes <= count; i += kLanes) {                                         \
            PELO7_INDEX_FOLD(Prefix, Suffix, Vec, data + sizeof(T) * i, low0, high0);      \
        }                                                                                  \
        alignas(kBytes) T l[2][kLanes];                                                    \
        alignas(kBytes) T h[2][kLanes];                                                    \
        Prefix##_store_##Suffix(reinterpret_cast<Vec*>(l[0]), low0);                       \
        Prefix##_store_##Suffix(reinterpret_cast<Vec*>(l[1]), low1);                       \
        Prefix##_store_##Suffix(reinterpret_cast<Vec*>(h[0]), high0);                      \
        Prefix##_store_##Suffix(reinterpret_cast<Vec*>(h[1]), high1);                      \
        uint32_t lo = static_cast<T>(~T{0});                                               \
        uint32_t hi = 0;                                                                   \
        for (size_t k = 0; k < kLanes; ++k) {                                              \
            lo = std::min<uint32_t>(lo, std::min(l[0][k], l[1][k]));                       \
            hi = std::max<uint32_t>(hi, std::max(h[0][k], h[1][k]));                       \
        }                                                                                  \
        for (; i < count; ++i) {                                                           \
            T v;                                                                           \
            std::memcpy(&v, data + sizeof(T) * i, sizeof(T));                              \
            lo = std::min<uint32_t>(lo, v);                                                \
            hi = std::max<uint32_t>(hi, v);                                                \
        }                                                                                  \
        *minimum = lo;                                                                     \
        *maximum = hi;                                                                     \
    }

PELO7_INDEX_SCAN(ScanSse, "sse4.1", __m128i, _mm, si128)
PELO7_INDEX_SCAN(ScanAvx2, "avx2", __m256i, _mm256, si256)
#undef PELO7_INDEX_SCAN
#undef PELO7_INDEX_FOLD

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

bool HaveSse41() {
    static const bool have = __builtin_cpu_supports("sse4.1");
    return have;
}

template <typename T>
void ScanUnaligned(const uint8_t* data, size_t count, uint32_t* minimum, uint32_t* maximum,
                   bool skip, uint32_t restart) {
    for (size_t i = 0; i < count; ++i) {
        T v;
        std::memcpy(&v, data + sizeof(T) * i, sizeof(T));
        if (skip && v == restart) continue;
        *minimum = std::min<uint32_t>(*minimum, v);
        *maximum = std::max<uint32_t>(*maximum, v);
    }
}

}  // namespace

void ScanUshortIndexRange(const void* data, uint32_t bytes, uint32_t* minimum, uint32_t* maximum) {
    *minimum = 0xFFFF;
    *maximum = 0;
    const auto* p = static_cast<const uint8_t*>(data);
    if (HaveAvx2()) {
        ScanAvx2<uint16_t>(p, bytes / 2, minimum, maximum);
    } else if (HaveSse41()) {
        ScanSse<uint16_t>(p, bytes / 2, minimum, maximum);
    } else {
        ScanUnaligned<uint16_t>(p, bytes / 2, minimum, maximum, false, 0);
    }
}

void ScanUintIndexRange(const void* data, uint32_t bytes, uint32_t* minimum, uint32_t* maximum) {
    *minimum = 0xFFFFFFFF;
    *maximum = 0;
    const auto* p = static_cast<const uint8_t*>(data);
    if (HaveAvx2()) {
        ScanAvx2<uint32_t>(p, bytes / 4, minimum, maximum);
    } else if (HaveSse41()) {
        ScanSse<uint32_t>(p, bytes / 4, minimum, maximum);
    } else {
        ScanUnaligned<uint32_t>(p, bytes / 4, minimum, maximum, false, 0);
    }
}

void ScanUshortIndexRangeSkipping(const void* data, uint32_t bytes, uint32_t restart,
                                  uint32_t* minimum, uint32_t* maximum) {
    *minimum = 0xFFFF;
    *maximum = 0;
    ScanUnaligned<uint16_t>(static_cast<const uint8_t*>(data), bytes / 2, minimum, maximum, true,
                            restart & 0xFFFF);
}

void ScanUintIndexRangeSkipping(const void* data, uint32_t bytes, uint32_t restart,
                                uint32_t* minimum, uint32_t* maximum) {
    *minimum = 0xFFFFFFFF;
    *maximum = 0;
    ScanUnaligned<uint32_t>(static_cast<const uint8_t*>(data), bytes / 4, minimum, maximum, true,
                            restart);
}

bool ScanDrawIndexRange(GLContext* context, uint32_t* minimum, uint32_t* maximum) {
    const DrawCallRecord& record = context->draw.record;
    BufferStore* store = record.elementStore;
    if (store == nullptr) return false;
    const uint8_t* base = nullptr;
    if (store->gpuResident == 0) {
        base = static_cast<const uint8_t*>(store->cpuPointer);
    } else {
        base = static_cast<const uint8_t*>(store->mappedPointer);
        if (base == nullptr) base = static_cast<const uint8_t*>(BufferStore::Map(store, context, 0));
    }
    if (base == nullptr) return false;
    base += store->offset;
    const uint32_t width = IndexTypeBytes(record.indexType);
    *minimum = 0xFFFFFFFF;
    *maximum = 0;
    if (width == 0) return true;
    // Only indices that lie wholly inside the store are read.
    const uint64_t available =
        store->size > record.indexOffset ? (store->size - record.indexOffset) / width : 0;
    const uint64_t count = std::min<uint64_t>(static_cast<uint32_t>(std::max(record.count, 0)), available);
    const uint8_t* data = base + record.indexOffset;
    const uint32_t bytes = static_cast<uint32_t>(count * width);
    const PrimitiveRestartState& restart = context->draw.restart;
    const bool restartOn = (restart.enables & (kRestartEnabled | kRestartFixedIndex)) != 0;
    const bool vectorised = GetBoolSetting(Setting::ZIV_perfMinMaxSSE4);
    if (!restartOn) {
        if (width == 2) {
            ScanUshortIndexRange(data, bytes, minimum, maximum);
        } else if (width == 4) {
            ScanUintIndexRange(data, bytes, minimum, maximum);
        } else {
            ScanPlain(data, count, minimum, maximum, false, 0);
        }
    } else if (vectorised && width == 2) {
        ScanUshortIndexRangeSkipping(data, bytes, restart.splitIndex, minimum, maximum);
    } else if (vectorised && width == 4) {
        ScanUintIndexRangeSkipping(data, bytes, restart.splitIndex, minimum, maximum);
    } else if (width == 1) {
        ScanPlain(data, count, minimum, maximum, true, restart.splitIndex);
    } else if (width == 2) {
        ScanUnaligned<uint16_t>(data, count, minimum, maximum, true, restart.splitIndex);
    } else {
        ScanUnaligned<uint32_t>(data, count, minimum, maximum, true, restart.splitIndex);
    }
    return true;
}

bool IntersectRectangles(FetchRectangle* out, const FetchRectangle& a, const FetchRectangle& b) {
    out->x0 = std::max(a.x0, b.x0);
    out->x1 = std::min(a.x1, b.x1);
    if (out->x0 >= out->x1) return false;
    out->y1 = std::min(a.y1, b.y1);
    out->y0 = std::max(a.y0, b.y0);
    return out->y0 < out->y1;
}

void QueryFirstVertexInputArray(GLContext* context, uint8_t* hasInput, uint8_t* instanced,
                                int32_t* stride) {
    const VertexKernelInputLayout& layout = CurrentVertexInputLayout(context);
    *hasInput = 0;
    for (uint32_t i = 0; i < layout.count && i < 32; ++i) {
        if (layout.inputs[i].systemValue != 0) continue;
        const VertexArrayObject* object = context->bufferState.currentVertexArray;
        if (object == nullptr) return;
        const uint32_t slot = FixedFunctionInputSlot(layout.inputs[i].usage, layout.consumedMask);
        *hasInput = 1;
        *instanced = object->arrays[slot].divisor != 0 ? 1 : 0;
        *stride = object->arrays[slot].effectiveStride;
        return;
    }
}
