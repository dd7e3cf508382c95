// The reservation of command bytes in the open batch, inline for the paths
// that every draw takes.
#pragma once

#include <cstdint>

#include "hw/batch_buffer.h"
#include "os/command_buffer.h"

// BatchBuffer::Reserve: `bytes` at the write offset, the batch marked as
// holding commands; null and the overflow flag when there is no open batch
// or the bytes pass the end of the command memory.
[[gnu::always_inline]] inline uint8_t* ReserveBatchBytes(BatchBuffer* batch, uint32_t bytes) {
    CommandBuffer* buffer = batch->commandBuffer;
    if (batch->open == 0 || buffer == nullptr) {
        batch->overflow = 1;
        return nullptr;
    }
    const uint32_t offset = buffer->position;
    const uint64_t end = uint64_t{buffer->remaining} +
                         (batch->closing != 0 ? kBatchExtraBytes - kBatchHeaderBytes - 64 : 0);
    if (uint64_t{offset} + bytes > end) {
        batch->overflow = 1;
        return nullptr;
    }
    buffer->position = offset + bytes;
    batch->holdsCommands = 1;
    return batch->batchStart + offset;
}
