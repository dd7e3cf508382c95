#include "hw/batch_buffer.h"

#include <cstring>

#include "dri/settings.h"
#include "os/command_buffer.h"
#include "os/os_device.h"

namespace {
uint32_t SizeSetting(Setting key, uint32_t fallback) {
    const int32_t value = GetIntSetting(key);
    return value > 0 ? static_cast<uint32_t>(value) : fallback;
}
}  // namespace

void BatchHeapEntry::Release(BatchHeapEntry* entry, OsDevice* device) {
    if (entry->buffer != nullptr && device != nullptr) {
        if (entry->mapping != nullptr) OsDevice::UnmapBuffer(device, entry->buffer);
        OsDevice::ReleaseBuffer(device, entry->buffer);
    }
    *entry = BatchHeapEntry{};
}

void BatchBuffer::Init(BatchBuffer* batch) {
    *batch = BatchBuffer{};
    batch->commandBytes = SizeSetting(Setting::ZIV_commandBufferSize, kDefaultBatchCommandBytes);
    batch->surfaceStateBytes =
        SizeSetting(Setting::ZIV_surfaceStateBufferSize, kDefaultSurfaceStateBytes);
    batch->totalBytes = batch->commandBytes + batch->surfaceStateBytes;
}

bool BatchBuffer::Bind(BatchBuffer* batch, OsDevice* device, CommandBuffer* commandBuffer,
                       const WorkaroundTable* workarounds) {
    if (device == nullptr || commandBuffer == nullptr) return false;
    batch->device = device;
    batch->commandBuffer = commandBuffer;
    batch->workarounds = workarounds;
    // The command buffer starts with its default size; the first batch gets
    // the sizes chosen here.
    if (!CommandBuffer::AllocateBatch(commandBuffer, batch->totalBytes)) return false;
    return StartBatch(batch);
}

bool BatchBuffer::SetPlatform(BatchBuffer* batch, const PlatformRecord* platform,
                              const FeatureTable* features) {
    if (platform == nullptr || features == nullptr) return false;
    batch->platform = *platform;
    batch->platformReady = 1;
    return true;
}

void BatchBuffer::EnableSystemThread(BatchBuffer* batch) {
    batch->systemThread = 1;
}

void BatchBuffer::Release(BatchBuffer* batch) {
    for (int i = kBatchHeapEntryCount - 1; i >= 0; --i) {
        BatchHeapEntry::Release(&batch->heap[i], batch->device);
    }
    batch->device = nullptr;
    batch->commandBuffer = nullptr;
    batch->holdsCommands = 0;
}

bool BatchBuffer::StartBatch(BatchBuffer* batch) {
    CommandBuffer* buffer = batch->commandBuffer;
    if (buffer == nullptr || buffer->commandArea == nullptr || buffer->batchBo == nullptr) {
        return false;
    }
    if (buffer->stateBo == nullptr &&
        CommandBuffer::AllocateStateBuffer(buffer, batch->surfaceStateBytes) == nullptr) {
        return false;
    }
    // The batch start: six words; the second one carries the state bytes in
    // use (bits 10-19), none yet.
    if (buffer->position < kBatchStartBytes) {
        std::memset(buffer->commandArea, 0, kBatchStartBytes);
        buffer->position = kBatchStartBytes;
    }
    batch->holdsCommands = 0;
    CommandBuffer::NoteBatchStarted(buffer);
    return true;
}

bool BatchBuffer::Emit(BatchBuffer* batch, const uint32_t* words, uint32_t count) {
    CommandBuffer* buffer = batch->commandBuffer;
    const uint32_t bytes = count * 4;
    if (buffer == nullptr || buffer->commandArea == nullptr) return false;
    if (buffer->position + bytes > buffer->remaining) return false;
    std::memcpy(buffer->commandArea + buffer->position, words, bytes);
    buffer->position += bytes;
    batch->holdsCommands = 1;
    return true;
}

uint32_t BatchBuffer::FreeBytes(const BatchBuffer* batch) {
    const CommandBuffer* buffer = batch->commandBuffer;
    if (buffer == nullptr || buffer->commandArea == nullptr) return 0;
    return buffer->remaining > buffer->position ? buffer->remaining - buffer->position : 0;
}

uint32_t BatchBuffer::UsedOffset(const BatchBuffer* batch) {
    return batch->commandBuffer != nullptr ? batch->commandBuffer->position : 0;
}

uint32_t BatchBuffer::EndOffset(const BatchBuffer* batch) {
    return batch->commandBuffer != nullptr ? batch->commandBuffer->remaining : 0;
}
