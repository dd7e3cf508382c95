// The index-buffer, stream-output and entry-buffer allocation commands of a
// draw, and the geometry and tessellation stage commands.
#include <algorithm>
#include <cstring>

#include "gl/core/buffer_object.h"
#include "gl/core/buffer_store.h"
#include "gl/core/gl_context.h"
#include "gl/draw/transform_feedback_object.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "hw/batch_buffer.h"
#include "hw/command_encoders.h"
#include "hw/hw_context.h"
#include "hw/stream_output_state.h"
#include "hw/hw_emit.h"
#include "hw/relocated_address.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"

namespace {

OsBuffer* StoreBuffer(const BufferStore* store) {
    if (store == nullptr || store->uploadBuffer == nullptr) return nullptr;
    const GpuResource* resource = store->uploadBuffer->resource;
    return resource != nullptr ? resource->buffer : nullptr;
}

uint32_t CacheControl(const OsBuffer* buffer) {
    return buffer->cachePolicy >= 0 ? static_cast<uint32_t>(buffer->cachePolicy) & 0xF : 0;
}

}  // namespace

void HwRelocateStageKernel(BatchBuffer* batch, uint32_t at, const StageVariant* v, int codeDword,
                           uint32_t codeUsage, int scratchDword, uint32_t scratchUsage) {
    const auto* words = reinterpret_cast<const uint32_t*>(BatchBuffer::Address(batch, at));
    if (words == nullptr) return;
    OsBuffer* code = v->code != nullptr ? v->code->buffer : nullptr;
    if (code == nullptr) {
        batch->batchValid = 0;
    } else {
        WriteRelocatedAddress(batch, at + 4 * codeDword, code, words[codeDword], codeUsage, false);
    }
    OsBuffer* scratch = v->scratch != nullptr ? v->scratch->buffer : nullptr;
    if (scratch != nullptr) {
        scratch->firstBatchStamp = batch->commandStamp + 1;
        WriteRelocatedAddress(batch, at + 4 * scratchDword, scratch, words[scratchDword],
                              scratchUsage, true);
    }
}

void HwContext::EmitIndexBuffer(HwContext* hw, GLContext* context) {
    const DrawCallRecord& record = context->draw.record;
    HwStateShadow* s = hw->shadow;
    if (record.indexed == 0) {
        hw->lastIndexBuffer = nullptr;
        return;
    }
    OsBuffer* buffer = StoreBuffer(record.indexStore);
    BatchBuffer* batch = Batch(context);
    if (buffer == nullptr) {
        HwAppend(batch, CommandTemplates().indexBuffer, 12);
        hw->lastIndexBuffer = nullptr;
        return;
    }
    uint32_t size = 0;
    switch (record.indexType) {
        case 0x1401:  // GL_UNSIGNED_BYTE
            size = 0;
            break;
        case 0x1403:  // GL_UNSIGNED_SHORT
            size = 1;
            break;
        case 0x1405:  // GL_UNSIGNED_INT
            size = 2;
            break;
        default:
            return;
    }
    // Cache control replaces the previous value.
    s->indexBuffer[0] = (s->indexBuffer[0] & ~(0xFu << 12) & ~(3u << 8)) |
                        (CacheControl(buffer) << 12) | (size << 8);
    const uint32_t at = HwAppend(batch, s->indexBuffer, 12);
    if (at == kNoOffset) return;
    const uint32_t bytes = static_cast<uint32_t>(OsBuffer::GetSize(buffer));
    WriteRelocatedAddress(batch, at + 4, buffer, 0, 8, false);
    WriteRelocatedAddress(batch, at + 8, buffer, bytes != 0 ? bytes - 1 : 0, 8, false);
    hw->lastIndexBuffer = record.indexStore;
}

namespace {

// One stream-output buffer command from image n: buffer index, cache control
// (replacing the previous value), start and end relocated as writes.
void EmitStreamOutputBuffer(HwStateShadow* s, BatchBuffer* batch, uint32_t n, OsBuffer* buffer,
                            uint32_t endDelta) {
    uint32_t* image = s->streamOutputBuffers[n];
    image[1] = (image[1] & ~(0xFu << 25) & ~(3u << 29)) | (CacheControl(buffer) << 25) | (n << 29);
    const uint32_t at = HwAppend(batch, image, 16);
    if (at == kNoOffset) return;
    WriteRelocatedAddress(batch, at + 8, buffer, 0, 730, true);
    WriteRelocatedAddress(batch, at + 12, buffer, endDelta, 730, true);
}

bool Capturing(const GLContext* context) {
    return context->feedbackCapture.active != 0;
}

}  // namespace

void HwContext::EmitStreamOutputBuffers(HwContext* hw, GLContext* context, uint32_t mask) {
    HwStateShadow* s = hw->shadow;
    BatchBuffer* batch = Batch(context);
    if (Capturing(context)) {
        const FeedbackCapture& capture = context->feedbackCapture;
        OsBuffer* buffer = StoreBuffer(capture.store);
        if (buffer != nullptr) EmitStreamOutputBuffer(s, batch, 0, buffer, static_cast<uint32_t>(capture.capacity));
        return;
    }
    const TransformFeedbackObject* feedback = context->boundTransformFeedback;
    if (feedback == nullptr) return;
    for (uint32_t n = 0; n < kTransformFeedbackBufferCount; ++n) {
        if ((mask & (1u << n)) == 0) continue;
        const TransformFeedbackBinding& binding = feedback->bindings[n];
        const BufferObject* object = binding.buffer;
        if (object == nullptr) continue;
        OsBuffer* buffer = StoreBuffer(&object->store);
        if (buffer == nullptr) continue;
        const int64_t whole = object->size > 0 ? object->size : 0;
        int64_t end = whole;
        if (binding.size > 0) end = std::min(binding.offset + binding.size, whole);
        if (end <= 0) continue;
        EmitStreamOutputBuffer(s, batch, n, buffer,
                               object->store.offset + static_cast<uint32_t>(end));
    }
}

void HwContext::EmitStreamOutputState(HwContext* hw, GLContext* context) {
    HwStateShadow* s = hw->shadow;
    BatchBuffer* batch = Batch(context);
    const bool enabled = (s->streamOutput[1] & (1u << 31)) != 0;
    const bool capturing = Capturing(context);
    if (enabled && capturing && (s->streamOutput[1] & (1u << 8)) != 0) {
        HwRegisterWrite(batch, 0x5280, 0);
    }
    if (batch->features.streamOutputPreStall != 0) {
        HwPipelineSync(batch, PipelineSyncDefaults() | (1u << 12) | (1u << 20));
        if (batch->features.periodicStall != 0) batch->everyFourthCounter = 0;
    }
    if (enabled) {
        uint32_t fields = 0;
        if (capturing) {
            const StageKernel* last = LastPreRasterKernel(hw);
            const uint32_t word1 = last != nullptr ? last->info.outputCount : 0;
            // Read from the entry's start, the header and position pair is
            // read as well; the clip-distance pair of a kernel whose header
            // carries it moves every output two registers on.
            const bool fromStart = s->streamOutputFromEntryStart != 0;
            const uint32_t clipPair = last != nullptr && last->twoRegisterHeader != 0 ? 1 : 0;
            fields = (((word1 >> 1) + (fromStart ? 1 : 0) + clipPair) & 0x1F) |
                     (fromStart ? 0 : 1u << 5);
            for (uint32_t n = 1; n < 4; ++n) fields |= (1u << 5) << (8 * n);
        } else {
            const uint32_t* decl = s->streamOutputDeclarations;
            const uint32_t counts = decl[2];
            // Read offset 1 skips the entry's header and position.
            const uint32_t readOffset = s->streamOutputFromEntryStart != 0 ? 0 : 1u << 5;
            for (uint32_t n = 0; n < 4; ++n) {
                uint32_t highest = 0;
                const uint32_t entries = (counts >> (8 * n)) & 0xFF;
                for (uint32_t i = 0; i < entries && i < kStreamOutputEntries; ++i) {
                    uint16_t pair[4];
                    std::memcpy(pair, &decl[3 + i * 2], sizeof(pair));
                    highest = std::max<uint32_t>(highest, (pair[n] >> 4) & 0x3F);
                }
                const uint32_t length = (((highest + 2) >> 1) - 1) & 0x1F;
                fields |= (length | readOffset) << (8 * n);
            }
        }
        s->streamOutput[2] = fields;
    }
    HwAppend(batch, s->streamOutput, 12);
}

void HwContext::EmitEntryBufferAllocation(HwContext* hw, GLContext* context,
                                          const StageVariant* vertex,
                                          const StageVariant* tessControl,
                                          const StageVariant* tessEval,
                                          const StageVariant* geometry) {
    HwStateShadow* s = hw->shadow;
    BatchBuffer* batch = Batch(context);
    const int config = std::clamp(hw->pipelineConfiguration, 0, 3);
    const StageVariant* stages[4] = {vertex, tessControl, tessEval, geometry};
    const uint32_t* shares = &s->entryBufferShares[config * 4];
    const uint32_t base = 0;
    uint32_t starts[4] = {base, base + shares[0], 0, 0};
    starts[2] = starts[1] + shares[1];
    starts[3] = starts[2] + shares[2];
    static constexpr uint32_t kHeaders[4] = {0x78300000, 0x78310000, 0x78320000, 0x78330000};
    for (int i = 0; i < 4; ++i) {
        const uint32_t size = stages[i] != nullptr ? stages[i]->entries[config][0] : 0;
        const uint32_t count = stages[i] != nullptr ? stages[i]->entries[config][1] : 0;
        s->entryBufferAlloc[i][0] = kHeaders[i];
        s->entryBufferAlloc[i][1] = (count & 0xFFFF) |
                                    ((size != 0 ? (size - 1) & 0x1FF : 0) << 16) |
                                    ((starts[i] % 32) << 25);
    }
    if (batch->features.entryBufferChangeStall != 0) {
        if (batch->features.stampedStall != 0) WriteStampedStall(hw, context);
        HwPipelineSync(batch, PipelineSyncDefaults() | (1u << 1) | (1u << 4) | (1u << 20));
        if (batch->features.periodicStall != 0) batch->everyFourthCounter = 0;
    }
    for (int i = 0; i < 4; ++i) HwAppend(batch, s->entryBufferAlloc[i], 8);
}

void HwContext::EmitTessControlStage(HwContext* hw, GLContext* context, StageKernel* kernel,
                                     StageVariant* variant) {
    BatchBuffer* batch = Batch(context);
    static constexpr uint32_t kDisabled[7] = {0x781B0005, 0, 0, 0, 0, 0, 0};
    const bool present = kernel != nullptr && variant != nullptr && variant->holder != nullptr;
    const uint32_t at = HwAppend(batch, present ? variant->command : kDisabled, 28);
    if (present && at != kNoOffset) HwRelocateStageKernel(batch, at, variant, 3, 191, 4, 192);
    hw->dirty |= HwDirty('A', 1);
}

void HwContext::EmitTessEvalStage(HwContext* hw, GLContext* context, StageKernel* kernel,
                                  StageVariant* variant) {
    BatchBuffer* batch = Batch(context);
    static constexpr uint32_t kTessellatorDisabled[4] = {0x781C0002, 0, 0x427C0000, 0x42800000};
    static constexpr uint32_t kDisabled[6] = {0x781D0004, 0, 0, 0, 0, 0};
    const bool present = kernel != nullptr && variant != nullptr && variant->holder != nullptr;
    HwAppend(batch, present ? variant->tessellator : kTessellatorDisabled, 16);
    const uint32_t at = HwAppend(batch, present ? variant->command : kDisabled, 24);
    if (present && at != kNoOffset) HwRelocateStageKernel(batch, at, variant, 1, 240, 3, 241);
    hw->dirty |= HwDirty('A', 2);
}

void HwContext::EmitGeometryStage(HwContext* hw, GLContext* context, StageKernel* kernel,
                                  StageVariant* variant) {
    BatchBuffer* batch = Batch(context);
    static constexpr uint32_t kDisabled[7] = {0x78110005, 0, 0, 0, 0x00020000, 0, 0};
    const bool present = kernel != nullptr && variant != nullptr && variant->holder != nullptr;
    const uint32_t* image = present ? variant->command : kDisabled;
    const uint32_t enable = image[5] & 1u;
    if (enable != hw->shadow->geometryEnabled) {
        if (batch->features.geometryChangeStall != 0) WriteStampedStall(hw, context);
        HwPipelineSync(batch, 0x01100012);
        if (batch->features.periodicStall != 0) batch->everyFourthCounter = 0;
    }
    const uint32_t at = HwAppend(batch, image, 28);
    if (present && at != kNoOffset) HwRelocateStageKernel(batch, at, variant, 1, 142, 3, 143);
    hw->dirty |= kHwDirtyAttributeSetup | HwDirty('A', 3);
    hw->shadow->geometryEnabled = enable;
}
