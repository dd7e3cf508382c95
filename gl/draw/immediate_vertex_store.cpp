#include "gl/draw/immediate_vertex_store.h"

#include <algorithm>

#include "dri/dispatch_records.h"
#include "dri/settings.h"
#include "gl/core/draw_core.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/framebuffer_completeness.h"
#include "gl/core/gl_error.h"
#include "gl/core/render_surface.h"
#include "gl/core/state_validation.h"
#include "gl/draw/bounding_box_culling.h"
#include "gl/draw/draw_entry.h"
#include "gl/draw/tessellation_state.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/query/conditional_render.h"
#include "hw/hw_context.h"
#include "hw/hw_draw.h"

namespace {

// Element layout of each immediate attribute index at set-up.
struct ArrayLayout {
    uint32_t components;
    uint32_t stride;
};
constexpr ArrayLayout LayoutOf(uint32_t index) {
    switch (index) {
        case kSlotNormal:
        case kSlotSecondaryColor:
            return {3, 12};
        case kSlotFogCoord:
            return {1, 4};
        case kSlotEdgeFlag:
            return {1, 1};
        default:
            return {4, 16};
    }
}
// Material arrays: ambient, diffuse, specular, emission, shininess, per face.
constexpr uint32_t kMaterialComponents[kMaterialArrayCount] = {3, 4, 3, 3, 1, 3, 4, 3, 3, 1};
constexpr float kMaterialReset[5][4] = {
    {0.2f, 0.2f, 0.2f, 1.0f}, {0.8f, 0.8f, 0.8f, 1.0f}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}};

AttributeStoreRecord& ArrayOf(GLContext* context, uint32_t index) {
    return context->bufferState.attributeStores[index == kSlotPosition ? 0 : index];
}

uint8_t* StoreBase(BufferStore& store) {
    void* base = store.gpuResident != 0 ? store.mappedPointer : store.cpuPointer;
    return base != nullptr ? static_cast<uint8_t*>(base) + store.offset : nullptr;
}

// Bytes of storage per element of an attribute array: generic attributes
// hold up to four doubles.
uint32_t StorageBytes(uint32_t index) {
    if (index < 16) return 32;
    if (index == kSlotEdgeFlag) return 1;
    return 16;
}

bool AllocateBlock(BufferStore& store, uint64_t bytes) {
    void* block = AllocateAlignedShadow(bytes);
    if (block == nullptr) return false;
    FreeAlignedShadow(store.cpuPointer);
    store.cpuPointer = block;
    store.mappedPointer = block;
    store.offset = 0;
    store.gpuResident = 0;
    store.size = static_cast<uint32_t>(bytes);
    return true;
}

void FreeBlock(BufferStore& store) {
    FreeAlignedShadow(store.cpuPointer);
    store.cpuPointer = nullptr;
    store.mappedPointer = nullptr;
    store.size = 0;
}

// Element 0 of every array takes the current value: the value of the first
// vertex to come when the array is constant.
void SeedElementZero(GLContext* context, uint32_t keepMask) {
    BufferContextState& state = context->bufferState;
    // Array 0 holds the positions (carried vertices stay); a constant
    // generic attribute 0 is fetched from its current value.
    for (uint32_t i = 1; i < kImmediateAttributeCount; ++i) {
        if (i == kSlotPosition || (keepMask & (1u << i)) != 0) continue;
        uint8_t* element = ImmediateElement(context, i, 0);
        if (element == nullptr) continue;
        const uint32_t stride = ArrayOf(context, i).stride;
        std::memcpy(element, state.currentValues[i], std::min<uint32_t>(stride, 32));
    }
}

// Cursors after the store was emptied: element 1 for the attributes,
// element 0 for the position.
void ResetCursors(GLContext* context) {
    BufferContextState& state = context->bufferState;
    for (uint32_t& last : state.lastVertexIndex) last = 0;
    for (uint32_t& count : state.attributeVertexCounts) count = 0;
    context->immediate.lastWritten30 = 0;
    state.immediateUsedMask = 0;
    state.immediateVertexCount = 0;
    for (uint32_t i = 1; i < kImmediateAttributeCount; ++i) {
        if (i == kSlotPosition) continue;
        state.writePointers[i] = ImmediateElement(context, i, 1);
    }
    state.writePointers[0] = ImmediateElement(context, 0, 0);
    state.secondSetVertexCount = 0;
}

bool InsideBegin(const GLContext* context) {
    return (context->stateWord & kStateBeginEnd) != 0;
}

}  // namespace

uint8_t* ImmediateElement(GLContext* context, uint32_t index, uint32_t vertex) {
    AttributeStoreRecord& array = ArrayOf(context, index);
    uint8_t* base = StoreBase(array.store);
    if (base == nullptr) return nullptr;
    if (uint64_t{vertex + 1} * array.stride > array.store.size) return nullptr;
    return base + size_t{vertex} * array.stride;
}

bool AllocateImmediateArrays(GLContext* context, int32_t capacity) {
    BufferContextState& state = context->bufferState;
    ImmediateVertexStore& im = context->immediate;
    const uint32_t n = static_cast<uint32_t>(capacity) + 37;
    FreeAlignedShadow(im.listBase);
    im.listBase = static_cast<PrimitiveRecord*>(AllocateAlignedShadow(uint64_t{n} * 24));
    bool ok = im.listBase != nullptr;
    for (uint32_t i = 0; ok && i < kImmediateAttributeCount; ++i) {
        if (i == kSlotPosition) continue;
        AttributeStoreRecord& array = state.attributeStores[i];
        ok = AllocateBlock(array.store, uint64_t{n} * StorageBytes(i));
        array.components = LayoutOf(i).components;
        array.stride = LayoutOf(i).stride;
    }
    for (int m = 0; ok && m < kMaterialArrayCount; ++m) {
        AttributeStoreRecord& array = state.secondAttributeStores[m];
        ok = AllocateBlock(array.store, uint64_t{n} * kMaterialComponents[m] * 4);
        array.components = kMaterialComponents[m];
        array.stride = kMaterialComponents[m] * 4;
    }
    if (!ok) {
        FreeImmediateArrays(context);
        return false;
    }
    im.listWrite = im.listBase;
    im.listEnd = im.listBase + 2 * n;
    im.slotCount = static_cast<int32_t>(n);
    im.hasStorage = 1;
    ResetCursors(context);
    return true;
}

void FreeImmediateArrays(GLContext* context) {
    BufferContextState& state = context->bufferState;
    ImmediateVertexStore& im = context->immediate;
    FreeAlignedShadow(im.listBase);
    im.listBase = im.listWrite = im.listEnd = nullptr;
    for (uint32_t i = 0; i < kImmediateAttributeCount; ++i) {
        if (i != kSlotPosition) FreeBlock(state.attributeStores[i].store);
    }
    for (AttributeStoreRecord& array : state.secondAttributeStores) FreeBlock(array.store);
    for (uint8_t*& cursor : state.writePointers) cursor = nullptr;
    im.hasStorage = 0;
}

void ResetCurrentAttributes(GLContext* context) {
    BufferContextState& state = context->bufferState;
    state.currentSetMask = 0;
    auto set = [&](uint32_t index, float x, float y, float z, float w) {
        const float value[4] = {x, y, z, w};
        std::memset(state.currentValues[index], 0, kCurrentValueBytes);
        std::memcpy(state.currentValues[index], value, sizeof(value));
        if (uint8_t* element = ImmediateElement(context, index, 0)) {
            std::memcpy(element, value, ArrayOf(context, index).stride);
        }
    };
    for (uint32_t i = 0; i < 29; ++i) {
        if (i != kSlotPosition) set(i, 0, 0, 0, 1);
    }
    set(kSlotNormal, 0, 0, 1, 1);
    set(kSlotColor, 1, 1, 1, 1);
    set(kSlotSecondaryColor, 0, 0, 0, 1);
    std::memset(state.currentValues[kSlotEdgeFlag], 0, kCurrentValueBytes);
    state.currentValues[kSlotEdgeFlag][0] = 1;
    if (uint8_t* element = ImmediateElement(context, kSlotEdgeFlag, 0)) *element = 1;
    for (int m = 0; m < kMaterialArrayCount; ++m) {
        std::memcpy(state.secondCurrentValues[m], kMaterialReset[m % 5], kSecondCurrentValueBytes);
        AttributeStoreRecord& array = state.secondAttributeStores[m];
        if (uint8_t* element = StoreBase(array.store)) {
            std::memcpy(element, kMaterialReset[m % 5], array.stride);
        }
    }
}

void DiscardImmediateVertices(GLContext* context) {
    // Primitives recorded by earlier glBegin/glEnd pairs are drawn before
    // their vertices are forgotten.
    ImmediateVertexStore& im = context->immediate;
    if (!InsideBegin(context) && im.listBase != nullptr && im.listWrite != im.listBase) {
        FlushImmediatePrimitives(context);
    }
    const uint32_t keep = 0;
    ResetCursors(context);
    SeedElementZero(context, keep);
}

void SetUpImmediateVertexStore(GLContext* context) {
    ImmediateVertexStore& im = context->immediate;
    im = ImmediateVertexStore{};
    const int32_t initial = GetIntSetting(Setting::ZIV_pipelineArrayInitialSize);
    const int32_t maximum = GetIntSetting(Setting::ZIV_pipelineArrayMaxSize);
    // Negative sizes hold no vertex: the smallest store is used.
    int64_t capacity = std::min<int64_t>(std::max(initial, 4), std::max(maximum, 4));
    capacity = (capacity + 11) / 12 * 12;
    capacity = std::min<int64_t>(capacity, 1 << 24);
    im.capacity = static_cast<int32_t>(capacity);
    for (uint32_t i = 0; i < kImmediateAttributeCount; ++i) {
        context->bufferState.attributeStores[i].stride = LayoutOf(i).stride;
        context->bufferState.attributeStores[i].components = LayoutOf(i).components;
    }
    if (!AllocateImmediateArrays(context, im.capacity)) {
        FreeImmediateArrays(context);
        RecordGLError(context, GL_OUT_OF_MEMORY);
        im.capacity = 0;
    }
    const int32_t high = GetIntSetting(Setting::ZIV_flushCountHi);
    im.storeLimit = high >= 0 && high <= im.capacity ? high : im.capacity;
    const int32_t low = GetIntSetting(Setting::ZIV_flushCountLo);
    im.flushThreshold = low < 0 ? std::max(im.storeLimit - 12, 1) : std::min(low, im.storeLimit);
    im.splitLimit = im.storeLimit;
    context->draw.changedAttributeMask = 0x7FFFFFFF;
    ResetCurrentAttributes(context);
    context->bufferState.primitiveStart = 0;
    DrawCallRecord& record = context->draw.record;
    record.arraysSourced = 0;
    record.indexed = 0;
    record.indexTypeCode = 0;
    record.previousIndexStore = nullptr;
    const int32_t instances = GetIntSetting(Setting::ZIV_instanceCountOverrideRender);
    record.instanceCount = instances;
    record.baseInstance = 0;
    context->draw.alwaysConsumedMask = 1u << kSlotPosition;
    context->vertexFetch = VertexFetchState{};
    context->dlistHooks.executing = 0;
    // Draw concatenation store.
    ConcatenatedDrawStore& joined = context->concatenated;
    joined.entryCount = 0;
    joined.flushing = 0;
    const int64_t kib = std::max(GetIntSetting(Setting::ZIV_drawArraysConcatBufferSize), 1);
    joined.capacity = static_cast<uint32_t>(std::min<int64_t>(kib * 1024, 1 << 30));
    joined.reserve = std::min<uint32_t>(joined.capacity / 16, 12288);
    SetUpBoundingBoxCache(context);
}

void TearDownImmediateVertexStore(GLContext* context) {
    DestroyBoundingBoxCache(context);
    FreeImmediateArrays(context);
    for (BufferStore& store : context->concatenated.stores) BufferStore::Release(context, &store);
}

int32_t ImmediatePrimitiveRoom(const GLContext* context, GLenum mode) {
    int32_t room = context->immediate.storeLimit -
                   static_cast<int32_t>(context->bufferState.immediateVertexCount);
    if (room < 0) room = 0;
    switch (mode) {
        case GL_LINES:
        case GL_TRIANGLE_STRIP:
        case GL_QUAD_STRIP:
            return room & ~1;
        case GL_TRIANGLES:
            return room / 3 * 3;
        case GL_QUADS:
            return room / 4 * 4;
        case GL_PATCHES: {
            const auto* tess = static_cast<const TessellationState*>(context->tessellationState);
            const uint32_t n = tess != nullptr && tess->patchVertices > 0
                                   ? static_cast<uint32_t>(tess->patchVertices)
                                   : 1;
            return static_cast<int32_t>(static_cast<uint32_t>(room) / n * n);
        }
        default:
            return room;
    }
}

void HandleImmediateStoreFull(GLContext* context) {
    BufferContextState& state = context->bufferState;
    ImmediateVertexStore& im = context->immediate;
    if (context->draw.beginError != 0 || ConditionalRenderDiscards(context)) {
        DiscardImmediateVertices(context);
        return;
    }
    if (InsideBegin(context) && im.listWrite != nullptr && im.listWrite + 1 < im.listEnd) {
        *im.listWrite++ = {static_cast<uint32_t>(context->stateWord) | kPrimitiveSplitHere,
                           state.primitiveStart, state.immediateVertexCount - state.primitiveStart};
        context->stateWord |= kStatePrimitivesPending;
    }
    FlushImmediatePrimitives(context);
    const GLenum mode = static_cast<GLenum>(context->stateWord & kStatePrimitiveModeMask);
    im.splitLimit =
        static_cast<int32_t>(state.immediateVertexCount) + ImmediatePrimitiveRoom(context, mode);
}

void ReplayFeedbackPrimitives(GLContext* context) {
    ImmediateVertexStore& im = context->immediate;
    if (im.listBase == nullptr) return;
    for (const PrimitiveRecord* r = im.listBase; r < im.listEnd && r->flags != kPrimitiveListEnd;
         ++r) {
        const uint32_t mode = r->flags & 0xFF;
        int handler = -1;
        if (mode == GL_POINTS) {
            handler = kFeedbackHandlerPoints;
        } else if (mode <= GL_LINE_STRIP) {
            handler = kFeedbackHandlerLines;
        } else if (mode <= GL_POLYGON) {
            handler = kFeedbackHandlerPolygons;
        } else if (mode == GL_PATCHES) {
            handler = kFeedbackHandlerPatches;
        }
        if (handler >= 0 && im.feedbackHandlers[handler] != nullptr) {
            im.feedbackHandlers[handler](context, r->first, r->count, r->flags);
        }
    }
}

bool AppendRecordedPrimitive(GLContext* context, uint32_t modeWord, uint32_t first,
                             uint32_t count) {
    ImmediateVertexStore& im = context->immediate;
    // Room is kept for the end marker.
    if (im.listWrite == nullptr || im.listWrite + 1 >= im.listEnd) return false;
    *im.listWrite++ = PrimitiveRecord{modeWord, first, count};
    return true;
}

void CloseRecordedPrimitives(GLContext* context) {
    ImmediateVertexStore& im = context->immediate;
    if (im.listWrite != nullptr && im.listWrite < im.listEnd)
        im.listWrite->flags = kPrimitiveListEnd;
}

void ResetRecordedPrimitives(GLContext* context) {
    ImmediateVertexStore& im = context->immediate;
    im.listWrite = im.listBase;
    if (im.listBase != nullptr) im.listBase->flags = kPrimitiveListEnd;
    im.sameModeSkip = 0;
}

bool ImmediateFeedbackReplay(const GLContext* context) {
    const ImmediateVertexStore& im = context->immediate;
    return context->glState.renderMode != GL_RENDER &&
           (im.feedbackHandlers[0] != nullptr || im.feedbackHandlers[1] != nullptr ||
            im.feedbackHandlers[2] != nullptr);
}

void FinishImmediateFlush(GLContext* context) {
    ImmediateVertexStore& im = context->immediate;
    BufferContextState& state = context->bufferState;
    im.listWrite = im.listBase;
    context->stateWord |= kDirtyVertexArrays;
    if (InsideBegin(context)) {
        const uint32_t used = state.immediateUsedMask;
        CarryOverSplitPrimitiveVertices(context);
        SeedElementZero(context, used);
        state.immediateUsedMask = used;
        im.splitLimit = im.storeLimit;
    } else {
        ResetCursors(context);
        SeedElementZero(context, 0);
        context->stateWord &= ~kStatePrimitivesPending;
    }
    ResetImmediateDrawState(context);
}

uint8_t* FillImmediateAttributeGap(GLContext* context, uint32_t index, uint32_t stride) {
    BufferContextState& state = context->bufferState;
    const uint32_t v = state.immediateVertexCount;
    uint8_t* element = ImmediateElement(context, index, v);
    if (element == nullptr) return nullptr;
    const uint32_t w = state.lastVertexIndex[index];
    const uint32_t bytes = std::min<uint32_t>(stride, kCurrentValueBytes);
    for (uint32_t k = w + 1; k < v; ++k) {
        std::memcpy(element - size_t{v - k} * stride, state.currentValues[index], bytes);
    }
    return element;
}

void SwitchImmediateLayout(GLContext* context, uint32_t index, uint32_t stride,
                           uint32_t components) {
    BufferContextState& state = context->bufferState;
    AttributeStoreRecord& array = ArrayOf(context, index);
    if (array.stride == stride) {
        array.components = components;
        return;
    }
    // Elements written in the old layout are drawn before the layout changes.
    if (state.immediateVertexCount > 0) HandleImmediateStoreFull(context);
    array.stride = stride;
    array.components = components;
    // The draws read the attribute in its new layout.
    context->stateWord |= kDirtyVertexArrays;
    const uint32_t i = index == kSlotPosition ? 0 : index;
    state.lastVertexIndex[i] = 0;
    state.attributeVertexCounts[i] = 0;
    if (uint8_t* element = ImmediateElement(context, i, 0)) {
        std::memcpy(element, state.currentValues[i], std::min<uint32_t>(stride, 32));
    }
    state.writePointers[i] = i == 0 ? ImmediateElement(context, 0, state.immediateVertexCount)
                                    : ImmediateElement(context, i, 1);
}

void RestoreImmediateLayout(GLContext* context, uint32_t index) {
    SwitchImmediateLayout(context, index, 16, 4);
}

void FlushImmediateVertexStore(GLContext* context) {
    ConcatenatedDrawStore& joined = context->concatenated;
    if (joined.entryCount <= 1) {
        joined.entryCount = 0;
        return;
    }
    VertexArrayObject* array = context->bufferState.currentVertexArray;
    joined.flushing = 1;
    const uint32_t saved = array != nullptr ? array->fetchMask : 0;
    if (array != nullptr) array->fetchMask = array->enabledMask;
    const int32_t n = joined.entryCount;
    context->stateWord |= kDirtyVertexArrays;
    DrawCallRecord& record = context->draw.record;
    record.minIndex = 0;
    record.maxIndex = static_cast<uint32_t>(n - 2);
    record.count = n - 1;
    record.indexRangeKnown = 1;
    record.indexed = 0;
    record.baseVertex = 0;
    record.uploadMode = 0;
    ApplyDrawStartValue(context, 0);
    DrawArraysCore(context, static_cast<GLenum>(joined.mode), n - 1);
    joined.flushing = 0;
    if (array != nullptr) array->fetchMask = saved;
    joined.entryCount = 0;
    context->stateWord |= kDirtyVertexArrays;
}

bool StateEntryPrologue(GLContext* context) {
    EndDrawConcatenation(context);
    if ((context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return false;
    }
    if ((context->stateWord & kStatePrimitivesPending) != 0) FlushImmediatePrimitives(context);
    return true;
}

void FlushPendingDraws(GLContext* context) {
    EndDrawConcatenation(context);
    if ((context->stateWord & kStatePrimitivesPending) != 0) FlushImmediatePrimitives(context);
}

bool IntegerDrawBufferWithoutShader(const GLContext* context) {
    if (context->validation.inputs.programHasFragmentStage != 0) return false;
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    if (framebuffer == nullptr) return false;
    for (int32_t i = 0; i < framebuffer->drawBufferCount && i < kMaxDrawBuffers; ++i) {
        const int slot = SlotForBuffer(framebuffer->drawBuffers[i]);
        if (slot < 0 || slot >= kFramebufferSlotCount) continue;
        const FramebufferAttachment* attachment = framebuffer->attachments[slot];
        const RenderSurface* surface = attachment != nullptr ? attachment->surface : nullptr;
        if (surface != nullptr && SurfaceFormatIsInteger(surface)) return true;
    }
    return false;
}

// Stage checks of glBegin: the stages must be valid, and without a GLSL
// fragment stage no draw buffer may be an integer attachment.
bool ValidateBeginState(GLContext* context) {
    if (!ProgramStagesValid(context) || IntegerDrawBufferWithoutShader(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return false;
    }
    return true;
}

namespace gl {

void glBegin(GLenum mode) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    uint64_t& word = context->stateWord;
    if ((word & kStatePrimitivesPending) == 0) {
        if (!ConditionalRenderAllows(context)) return;
        if ((word & (kDirtyDrawFramebuffer | kDirtyDepthStencilSync)) != 0) {
            ValidateFramebufferForUse(context, GL_DRAW_FRAMEBUFFER, true);
            if (context->validation.pipelineFlushPending == 1) {
                HwContext::FlushPipelineCaches(&context->device.hw, context);
                context->validation.pipelineFlushPending = 0;
            }
        }
        const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
        if (framebuffer != nullptr && framebuffer->complete == 0) {
            RecordGLError(context, framebuffer->name == 0 ? GL_OUT_OF_MEMORY
                                                          : GL_INVALID_FRAMEBUFFER_OPERATION);
            return;
        }
    }
    if (mode > GL_PATCHES) {
        context->draw.beginError = GL_INVALID_ENUM;
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if ((context->allowedPrimitiveMask & (1u << mode)) == 0) {
        context->draw.beginError = GL_INVALID_OPERATION;
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    context->draw.beginError = 0;
    if ((word & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const GLenum previous = static_cast<GLenum>(word & kStatePrimitiveModeMask);
    if (mode != previous) {
        if (mode == GL_POINTS || previous == GL_POINTS) word |= 0x50100000;
        word = (word & ~kStatePrimitiveModeMask) | mode;
    }
    EndDrawConcatenation(context);
    if ((word & context->validation.beginCheckMask) != 0) {
        if ((word & kStateVertexArraysTouched) != 0) {
            context->draw.record.arraysSourced = 0;
            word = (word & ~kStateVertexArraysTouched) | 0x40508000;
            if (const VertexArrayObject* array = context->bufferState.currentVertexArray) {
                context->draw.changedAttributeMask |= array->enabledMask;
            }
        }
        if ((word & context->validation.activeGroupMask) != 0 &&
            !ValidateDerivedStateForDraw(context)) {
            return;
        }
    } else if ((word & 0x2000000) != 0) {
        if (!ValidateDerivedStateForDraw(context)) return;
    }
    if ((word & kStatePrimitivesPending) == 0) {
        if (!ValidateBeginState(context)) return;
        // The program's stages are made ready as for an array draw: the
        // uniforms set since the last draw reach the constant storage the
        // primitives read. A stage that cannot be made ready drops the
        // primitive, silently as a draw does.
        if (!ValidateProgramStagesForDraw(context)) {
            context->draw.beginError = GL_INVALID_OPERATION;
            return;
        }
    }
    BufferContextState& state = context->bufferState;
    ImmediateVertexStore& im = context->immediate;
    if (static_cast<int32_t>(state.immediateVertexCount) >= im.flushThreshold) {
        FlushImmediatePrimitives(context);
        state.primitiveStart = 0;
    } else {
        state.primitiveStart = state.immediateVertexCount;
    }
    word = (word & ~kStateLowBits) | 0xE000 | mode;
    context->draw.record.arraysSourced = 0;
    im.splitLimit =
        static_cast<int32_t>(state.immediateVertexCount) + ImmediatePrimitiveRoom(context, mode);
}

}  // namespace gl

namespace {

// Closes a GL_LINE_LOOP that was split: every vertex up to the end gets its
// own element, then the loop's first vertex (element 0) is repeated at the
// end.
void CloseSplitLineLoop(GLContext* context) {
    BufferContextState& state = context->bufferState;
    const uint32_t end = state.immediateVertexCount;
    const uint32_t fill = context->vertexFetch.unsourcedMask & ~(1u << kSlotPosition);
    for (uint32_t i = 0; i < kImmediateAttributeCount; ++i) {
        if ((fill & (1u << i)) == 0 || i == kSlotPosition) continue;
        if (i >= kSlotTexCoord0 && i < kSlotTexCoord0 + 8 &&
            ((context->glState.enables.texGenEnables >> (4 * (i - kSlotTexCoord0))) & 0xF) != 0) {
            continue;
        }
        const uint32_t w = state.lastVertexIndex[i];
        if (w == 0) continue;
        const uint32_t stride = ArrayOf(context, i).stride;
        const uint8_t* from = ImmediateElement(context, i, w);
        for (uint32_t k = w + 1; from != nullptr && k < end; ++k) {
            if (uint8_t* to = ImmediateElement(context, i, k)) std::memcpy(to, from, stride);
        }
    }
    const uint32_t m = state.secondSetVertexCount;
    if (m != 0 && m < end) {
        for (AttributeStoreRecord& array : state.secondAttributeStores) {
            uint8_t* base = StoreBase(array.store);
            if (base == nullptr || uint64_t{end} * array.stride > array.store.size) continue;
            for (uint32_t k = m + 1; k < end; ++k) {
                std::memcpy(base + size_t{k} * array.stride, base + size_t{m} * array.stride,
                            array.stride);
            }
        }
    }
    for (uint32_t i = 1; i < kImmediateAttributeCount; ++i) {
        uint8_t* first = ImmediateElement(context, i, 0);
        uint8_t* last = ImmediateElement(context, i, end);
        if (first == nullptr || last == nullptr || first == last) continue;
        const uint32_t stride = ArrayOf(context, i).stride;
        std::memcpy(last, first, stride);
        if (i == kSlotPosition) {
            state.immediateVertexCount = end + 1;
            state.writePointers[0] = last + stride;
        } else {
            state.lastVertexIndex[i] = end;
            state.attributeVertexCounts[i] = end + 1;
            if (i != kSlotEdgeFlag) state.writePointers[i] = last + stride;
        }
    }
    if (m != 0) {
        for (AttributeStoreRecord& array : state.secondAttributeStores) {
            uint8_t* base = StoreBase(array.store);
            if (base == nullptr || uint64_t{end + 1} * array.stride > array.store.size) continue;
            std::memcpy(base + size_t{end} * array.stride, base, array.stride);
        }
        state.secondSetVertexCount = end;
    }
}

}  // namespace

namespace gl {

void glEnd() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    uint64_t& word = context->stateWord;
    if (context->draw.beginError != 0 || ConditionalRenderDiscards(context)) {
        // A refused or discarded glBegin: its vertices are forgotten
        // without an error.
        word &= ~kStateBeginEnd;
        DiscardImmediateVertices(context);
        return;
    }
    if ((word & kStateBeginEnd) == 0) {
        DiscardImmediateVertices(context);
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if ((word & (kStatePrimitiveModeMask | kPrimitiveContinued)) == (GL_LINE_LOOP | 0x200)) {
        CloseSplitLineLoop(context);
    }
    BufferContextState& state = context->bufferState;
    ImmediateVertexStore& im = context->immediate;
    const uint32_t count = state.immediateVertexCount - state.primitiveStart;
    if (count > 0 && im.listWrite != nullptr && im.listWrite + 1 < im.listEnd) {
        *im.listWrite++ = {static_cast<uint32_t>(word), state.primitiveStart, count};
    }
    word &= ~kStateBeginEnd;
}

void glPrimitiveRestartNV() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if ((context->stateWord & kStateBeginEnd) == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const GLenum mode = static_cast<GLenum>(context->stateWord & kStatePrimitiveModeMask);
    const DispatchRecord* table = context->currentDispatch;
    const int endSlot = FindGLSlot("glEnd");
    const int beginSlot = FindGLSlot("glBegin");
    if (table != nullptr && endSlot > 0 && beginSlot > 0) {
        reinterpret_cast<void (*)()>(SlotEntry(*table, endSlot))();
        reinterpret_cast<void (*)(GLenum)>(SlotEntry(*table, beginSlot))(mode);
    } else {
        glEnd();
        glBegin(mode);
    }
}

}  // namespace gl

// glIndex: the current colour index, valid inside and outside glBegin/glEnd.
namespace {
void SetIndex(float value) {
    if (GLContext* context = GetCurrentContext()) context->immediate.currentIndex = value;
}
}  // namespace

void ReplayIndexf(GLContext* context, const float* value) {
    std::memcpy(&context->immediate.currentIndex, value, sizeof(float));
}

namespace gl {
void glIndexd(GLdouble c) {
    SetIndex(static_cast<float>(c));
}
void glIndexdv(const GLdouble* c) {
    SetIndex(static_cast<float>(*c));
}
void glIndexf(GLfloat c) {
    SetIndex(c);
}
void glIndexfv(const GLfloat* c) {
    if (GLContext* context = GetCurrentContext()) ReplayIndexf(context, c);
}
void glIndexi(GLint c) {
    SetIndex(static_cast<float>(c));
}
void glIndexiv(const GLint* c) {
    SetIndex(static_cast<float>(*c));
}
void glIndexs(GLshort c) {
    SetIndex(static_cast<float>(c));
}
void glIndexsv(const GLshort* c) {
    SetIndex(static_cast<float>(*c));
}
void glIndexub(GLubyte c) {
    SetIndex(static_cast<float>(c));
}
void glIndexubv(const GLubyte* c) {
    SetIndex(static_cast<float>(*c));
}
}  // namespace gl
