// Fence stamps, pipeline flushes and batch submission.
#include <cstring>

#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "hw/batch_buffer.h"
#include "hw/command_encoders.h"
#include "hw/draw_state_emitter.h"
#include "hw/hw_context.h"
#include "hw/hw_emit.h"
#include "hw/relocated_address.h"
#include "os/command_buffer.h"
#include "os/libdrm_functions.h"
#include "os/os_buffer.h"

namespace {

// dword 1 of the stamped variants, without the global-address bit.
constexpr uint32_t kFenceStamp = 0x00105021;
constexpr uint32_t kBarrierStamp = 0x00105020;
constexpr uint32_t kStampedStall = 0x00104020;
constexpr uint32_t kStampOnly = 0x00004000;
constexpr uint32_t kVertexFetchStall = 0x00104002;
constexpr uint32_t kPreInvalidateStall = 0x01100012;
constexpr uint32_t kScoreboardStall = 0x01000002;
constexpr uint32_t kReadCacheInvalidate = 0x01000C1C;
constexpr uint32_t kFullFlush = 0x01101425;
constexpr uint32_t kVertexFetchInvalidate = 0x01000010;
constexpr uint32_t kRenderTargetFlush = 0x00101000;
constexpr uint32_t kColorCalcFlush = 0x01101000;
constexpr uint32_t kDepthStall = 0x01002000;
constexpr uint32_t kStallBits = (1u << 1) | (1u << 20);

void ResetEveryFourth(BatchBuffer* batch) {
    if (batch->features.periodicStall != 0) batch->everyFourthCounter = 0;
}

void PreInvalidateStall(BatchBuffer* batch) {
    HwPipelineSync(batch, kPreInvalidateStall);
    ResetEveryFourth(batch);
}

}  // namespace

void HwRegisterLoadFromStamp(BatchBuffer* batch, HwContext* hw, uint32_t delta) {
    uint32_t words[3];
    CopyCommand(words, CommandTemplates().loadRegisterFromMemory);
    words[0] = WithAddressSpace(words[0], GetWorkaroundAnswers().globalLoadBit);
    words[1] = hw->stampRegister & 0x03FFFFFCu;
    HwAppendStampAddressed(batch, words, sizeof(words), delta, false);
}

void HwPipelineSync(BatchBuffer* batch, uint32_t dword1) {
    uint32_t words[5];
    PipelineSyncWords(words, dword1);
    HwAppend(batch, words, sizeof(words));
}

uint32_t HwEveryFourth(BatchBuffer* batch, uint32_t stallBits) {
    if (batch->features.periodicStall == 0) return 0;
    const uint32_t before = batch->everyFourthCounter++;
    return (before & 3u) == 3u ? stallBits : 0;
}

void HwStampedWrite(BatchBuffer* batch, HwContext* hw, uint32_t dword1, uint32_t delta) {
    const uint64_t stamp = batch->commandStamp++;
    uint32_t words[5];
    PipelineSyncWords(words, dword1 | GetWorkaroundAnswers().globalStampBit, stamp);
    ResetEveryFourth(batch);
    HwAppendStampAddressed(batch, words, sizeof(words), delta, true);
    if (batch->features.registerLoad != 0) HwRegisterLoadFromStamp(batch, hw, delta);
}

void HwAppendStampAddressed(BatchBuffer* batch, const uint32_t* words, uint32_t bytes,
                            uint32_t delta, bool write) {
    const uint32_t at = HwAppend(batch, words, bytes);
    if (at == kNoOffset) return;
    if (batch->stampBuffer == nullptr) {
        batch->batchValid = 0;
        return;
    }
    WriteRelocatedAddress(batch, at + 8, batch->stampBuffer, delta, 0, write);
}

void HwRegisterWrite(BatchBuffer* batch, uint32_t reg, uint32_t value) {
    uint32_t words[3];
    CopyCommand(words, CommandTemplates().loadRegisterImmediate);
    words[1] = reg & ~3u;
    words[2] = value;
    HwAppend(batch, words, sizeof(words));
}

void HwWriteBatchNullSurface(BatchBuffer* batch) {
    uint32_t offset = 0;
    if (!BatchBuffer::AllocateSurfaceState(batch, 32, 32, &offset)) return;
    if (uint8_t* at = BatchBuffer::Address(batch, offset)) {
        std::memcpy(at, CommandTemplates().batchSurface, 32);
    }
}

void HwContext::WriteFenceStamp(HwContext* hw, GLContext* context) {
    HwStampedWrite(Batch(context), hw, kFenceStamp, kStampOffsetFence);
}

void HwContext::WriteBarrierStamp(HwContext* hw, GLContext* context) {
    HwStampedWrite(Batch(context), hw, kBarrierStamp, kStampOffsetFence);
}

void HwContext::WriteStampedStall(HwContext* hw, GLContext* context) {
    HwStampedWrite(Batch(context), hw, kStampedStall, kStampOffsetFence);
}

void HwContext::WriteStampAndRegisterLoad(HwContext* hw, GLContext* context) {
    HwStampedWrite(Batch(context), hw, kStampOnly, kStampOffsetFence);
}

void HwContext::WriteBatchCounter(HwContext* hw, GLContext* context) {
    BatchBuffer* batch = Batch(context);
    const uint64_t value = hw->submittedBatchCounter;
    uint32_t words[5];
    CopyCommand(words, CommandTemplates().storeImmediate2);
    words[0] = WithAddressSpace(words[0], GetWorkaroundAnswers().globalImmBit);
    words[3] = static_cast<uint32_t>(value);
    words[4] = static_cast<uint32_t>(value >> 32);
    HwAppendStampAddressed(batch, words, sizeof(words), kStampOffsetBatchCounter, true);
}

void HwContext::EmitInvalidateSequence(HwContext* hw, GLContext* context) {
    BatchBuffer* batch = Batch(context);
    const HardwareFeatureRecord& f = batch->features;
    if (f.preInvalidateStall != 0) {
        if (f.stampedStall != 0) WriteStampedStall(hw, context);
        PreInvalidateStall(batch);
    }
    if (f.stampedStall != 0) WriteStampedStall(hw, context);
    if (f.scoreboardStall != 0) HwPipelineSync(batch, kScoreboardStall);
    HwPipelineSync(batch, kReadCacheInvalidate | HwEveryFourth(batch, kStallBits));
}

void HwContext::InvalidateReadCaches(HwContext* hw, GLContext* context, bool vertexFetch,
                                     bool constants, bool textures) {
    BatchBuffer* batch = Batch(context);
    if (batch->features.stampedStall != 0) WriteStampedStall(hw, context);
    uint32_t dword1 = PipelineSyncDefaults();
    if (vertexFetch) dword1 |= 1u << 4;
    if (constants) dword1 |= 1u << 3;
    if (textures) dword1 |= 1u << 10;
    HwPipelineSync(batch, dword1 | HwEveryFourth(batch, kStallBits));
}

void HwContext::FlushRenderTargetCache(HwContext* /*hw*/, GLContext* context) {
    BatchBuffer* batch = Batch(context);
    const uint64_t stamp = batch->commandStamp;
    uint32_t words[5];
    PipelineSyncWords(words, kRenderTargetFlush | GetWorkaroundAnswers().globalStampBit, stamp);
    HwAppend(batch, words, sizeof(words));
}

void HwContext::EmitVertexFetchInvalidate(HwContext* hw, GLContext* context) {
    BatchBuffer* batch = Batch(context);
    HwStampedWrite(batch, hw, kVertexFetchStall, kStampOffsetFence);
    if (batch->features.stampedStall != 0) WriteStampedStall(hw, context);
    HwPipelineSync(batch, kVertexFetchInvalidate);
}

void HwContext::EmitDepthStall(HwContext* /*hw*/, GLContext* context) {
    BatchBuffer* batch = Batch(context);
    HwPipelineSync(batch, kDepthStall | HwEveryFourth(batch, 1u << 20));
}

void HwContext::ChangeL3Config(HwContext* hw, GLContext* context) {
    BatchBuffer* batch = Batch(context);
    if (batch->features.stampedStall != 0) WriteStampedStall(hw, context);
    PreInvalidateStall(batch);
    WriteFenceStamp(hw, context);
    EmitInvalidateSequence(hw, context);
    EmitL3Config3D(hw, context);
}

void HwContext::FlushPipelineCaches(HwContext* hw, GLContext* context) {
    BatchBuffer* batch = Batch(context);
    if (batch->open == 0 ||
        uint64_t{BatchBuffer::WriteOffset(batch)} + kEmitCommandMargin >= batch->commandAreaSize) {
        batch->nearlyFull = 1;
        SubmitBatch(hw, context);
        return;
    }
    const HardwareFeatureRecord& f = batch->features;
    if (f.preInvalidateStall != 0) {
        if (f.stampedStall != 0) WriteStampedStall(hw, context);
        PreInvalidateStall(batch);
    }
    if (f.stampedStall != 0) WriteStampedStall(hw, context);
    ResetEveryFourth(batch);
    if (f.scoreboardStall != 0) HwPipelineSync(batch, kScoreboardStall);
    HwPipelineSync(batch, kFullFlush);
    ResetEveryFourth(batch);
    if (f.registerLoad != 0) WriteStampAndRegisterLoad(hw, context);
}

int HwContext::SubmitBatch(HwContext* hw, GLContext* context) {
    BatchBuffer* batch = Batch(context);
    CommandBuffer* buffer = batch->commandBuffer;
    if (buffer == nullptr) return 0;
    if (batch->open != 0 && batch->holdsCommands == 0) {
        if (!BatchBuffer::RenewDynamicStateHeap(batch)) return 0;
        BatchBuffer::ResetSurfaceStateArea(batch);
        return BatchBuffer::RenewInternalVertexBuffer(batch) ? 1 : 0;
    }
    const HardwareFeatureRecord& f = batch->features;
    if (batch->open != 0) {
        // The closing sequence may use the room kept beyond the command area.
        batch->overflow = 0;
        batch->closing = 1;
        HwStampedWrite(batch, hw, kFenceStamp, kStampOffsetBatchEnd);
        EmitInvalidateSequence(hw, context);
        if (f.submitRegister != 0) HwRegisterWrite(batch, 0xE184, 0x02000000);
        if (f.colorCalculatorResend != 0) {
            const uint32_t pointer[2] = {0x780E0000, 0x00000001};
            HwAppend(batch, pointer, sizeof(pointer));
            HwPipelineSync(batch, kColorCalcFlush);
        }
        batch->closing = 0;
        if (batch->overflow != 0) {
            // The closing did not fit: the batch is not submitted.
            batch->overflow = 0;
            return 0;
        }
    }
    int result = BatchBuffer::Submit(batch);
    hw->drawScratch = 0;
    if (batch->open == 0) return 0;
    HwWriteBatchNullSurface(batch);
    if (f.submitRegister != 0) HwRegisterWrite(batch, 0xE184, 0x02000200);
    ++hw->submittedBatchCounter;
    WriteBatchCounter(hw, context);
    // With a kernel hardware context the GPU keeps the batch-start state.
    if (buffer->hardwareContext == nullptr) {
        EmitBatchStartState(hw, context);
        if (hw->shadow != nullptr) HwAppend(batch, hw->shadow->register7008, 12);
    }
    EmitStateBaseAddress(hw, context);
    if (hw->shadow != nullptr) {
        std::memset(hw->shadow->poolRecords, 0, sizeof(hw->shadow->poolRecords));
        hw->shadow->windowerFollow = 0;
    }
    EmitSystemRoutineSetup(hw, context);
    MarkHwStateDirtyForNewBatch(hw);
    hw->dirty |= kHwFullStateRequired | kHwDirtyPushConstantsAll;
    context->stateWord |= uint64_t{1} << 29;  // window-system buffers refreshed after a submit
    batch->holdsCommands = 0;
    return result;
}

int HwContext::SubmitAndReemit(HwContext* hw, GLContext* context) {
    BatchBuffer* batch = Batch(context);
    if (batch->open != 0 && batch->holdsCommands == 0) {
        const int renewed = SubmitBatch(hw, context);
        if (renewed == 0) return 0;
    } else if (SubmitBatch(hw, context) == 0 && batch->open == 0) {
        return 0;
    }
    if (RunDrawStateEmitter(hw, context, hw->lastTopology) != kEmitWritten) {
        batch->batchValid = 0;
        MarkAllHwStateDirty(hw);
        return 0;
    }
    return 1;
}

BatchBuffer* Batch(GLContext* context) {
    return &context->device.batch;
}

void HwEmitOrSubmit(GLContext* context, const uint32_t* words, uint32_t count) {
    BatchBuffer* batch = Batch(context);
    if (BatchBuffer::Emit(batch, words, count)) return;
    HwContext::SubmitBatch(&context->device.hw, context);
    BatchBuffer::Emit(batch, words, count);
}
