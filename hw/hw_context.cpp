#include "hw/hw_context.h"

#include <cstring>

#include "gl/core/gl_context.h"
#include "hw/batch_buffer.h"
#include "hw/hw_commands.h"
#include "os/allocation.h"
#include "os/command_buffer.h"

namespace {
constexpr uint8_t kInitialMode = 3;
// Bit 29 of the state word: the window-system draw buffers are refreshed
// after a submission.
constexpr uint64_t kDrawBuffersRefresh = uint64_t{1} << 29;

// Writes closing commands: they may use the room the command buffer keeps
// beyond the usable command area.
void EmitClosing(BatchBuffer* batch, const uint32_t* words, uint32_t count) {
    CommandBuffer* buffer = batch->commandBuffer;
    if (buffer == nullptr || buffer->commandArea == nullptr) return;
    const uint32_t bytes = count * 4;
    if (buffer->position + bytes > buffer->remaining + kBatchExtraBytes - kBatchHeaderBytes - 8) {
        return;
    }
    std::memcpy(buffer->commandArea + buffer->position, words, bytes);
    buffer->position += bytes;
}
}  // namespace

void InitHwContextEarly(HwContext* hw) {
    *hw = HwContext{};
    hw->mode = kInitialMode;
}

bool HwContext::Init(HwContext* hw, GLContext* /*context*/) {
    void* block = AllocateMemoryNoThrow(kHwStateShadowBytes + 15, kNoThrow);
    if (block == nullptr) return false;
    std::memset(block, 0, kHwStateShadowBytes + 15);
    hw->shadowBlock = block;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t{15};
    hw->shadow = reinterpret_cast<HwStateShadow*>(aligned);
    hw->shadow->restartValue = 0xFFFFFFFF;
    hw->dirtyGroups = kHwDirtyAll;
    hw->initialized = 1;
    return true;
}

void HwContext::Release(HwContext* hw) {
    FreeMemory(hw->shadowBlock);
    hw->shadowBlock = nullptr;
    hw->shadow = nullptr;
    hw->initialized = 0;
}

void HwContext::EmitInitialState(HwContext* /*hw*/, GLContext* context) {
    const uint32_t words[kCmdInitialStateWords] = {kCmdInitialState, 0, 0, 0, 0};
    BatchBuffer::Emit(&context->device.batch, words, kCmdInitialStateWords);
}

bool HwContext::SubmitBatch(HwContext* hw, GLContext* context) {
    BatchBuffer* batch = &context->device.batch;
    CommandBuffer* buffer = batch->commandBuffer;
    if (buffer == nullptr) return false;
    const uint32_t flush[kCmdPipeControlWords] = {kCmdPipeControl, kPipeControlCacheFlush, 0, 0, 0};
    EmitClosing(batch, flush, kCmdPipeControlWords);
    ++hw->fenceStamp;
    const uint32_t stamp[kCmdPipeControlWords] = {kCmdPipeControl, kPipeControlWriteStamp, 0, 0,
                                                  hw->fenceStamp};
    EmitClosing(batch, stamp, kCmdPipeControlWords);

    bool submitted = CommandBuffer::Submit(buffer, 0, 0, batch->totalBytes);
    if (!submitted && buffer->batchBo != nullptr) {
        // The kernel refused the batch: drop it rather than resubmitting it
        // before every later draw, and go on with a fresh one.
        CommandBuffer::DiscardBatch(buffer);
        CommandBuffer::AllocateBatch(buffer, batch->totalBytes);
    } else if (!submitted) {
        CommandBuffer::AllocateBatch(buffer, batch->totalBytes);
    } else {
        ++batch->submittedStamp;
    }
    BatchBuffer::StartBatch(batch);
    // A new batch carries no state: everything is emitted again.
    hw->dirtyGroups = kHwDirtyAll;
    context->stateWord |= kDrawBuffersRefresh;
    return submitted;
}

void HwContext::FlushPipelineCaches(HwContext* /*hw*/, GLContext* context) {
    const uint32_t words[kCmdPipeControlWords] = {kCmdPipeControl, kPipeControlCacheFlush, 0, 0, 0};
    BatchBuffer::Emit(&context->device.batch, words, kCmdPipeControlWords);
}

void HwContext::WriteFenceStamp(HwContext* hw, GLContext* context) {
    const uint32_t words[kCmdPipeControlWords] = {kCmdPipeControl, kPipeControlWriteStamp, 0, 0,
                                                  hw->fenceStamp};
    BatchBuffer::Emit(&context->device.batch, words, kCmdPipeControlWords);
}
