// Small writers shared by the batch-level operations and the emitters.
#pragma once

#include <cstdint>
#include <cstring>

#include "hw/batch_buffer.h"
#include "hw/batch_reserve.h"
#include "os/command_buffer.h"

struct GLContext;
struct HwContext;

// The batch the context writes its commands into.
BatchBuffer* Batch(GLContext* context);

// Emits the words, submitting the batch first when they do not fit.
void HwEmitOrSubmit(GLContext* context, const uint32_t* words, uint32_t count);

inline constexpr uint32_t kNoOffset = 0xFFFFFFFF;

// Appends `bytes` and returns the batch offset of the copy (kNoOffset when
// it did not fit: nothing written, the batch overflows).
inline uint32_t HwAppend(BatchBuffer* batch, const void* data, uint32_t bytes) {
    // The reservation inline: every command of a new batch's state comes here.
    uint8_t* at = ReserveBatchBytes(batch, bytes);
    if (at == nullptr) return kNoOffset;
    std::memcpy(at, data, bytes);
    return batch->commandBuffer->position - bytes;
}

// Appends `count` command words (nothing when they do not fit, as HwAppend).
inline void HwAppendWords(BatchBuffer* batch, const uint32_t* words, uint32_t count) {
    HwAppend(batch, words, count * 4);
}

// Copies `bytes` into the dynamic-state heap at `alignment`; false (nothing
// copied, the heap marked for renewal) when the heap is full.
inline bool HwPlaceDynamicState(BatchBuffer* batch, const void* data, uint32_t bytes,
                                uint32_t alignment, uint32_t* offset) {
    BatchHeap& heap = batch->heap[kHeapDynamicState];
    if (!BatchHeap::Allocate(&heap, bytes, alignment, offset)) return false;
    if (heap.mapping != nullptr) std::memcpy(heap.mapping + *offset, data, bytes);
    return true;
}

// A pipeline-sync command with `dword1`, no post-sync write.
void HwPipelineSync(BatchBuffer* batch, uint32_t dword1);
// The every-fourth rule: counts one command and, when the count before it
// had both low bits set, returns `stallBits` (0 otherwise or without the
// periodic-stall flag).
uint32_t HwEveryFourth(BatchBuffer* batch, uint32_t stallBits);
// A stamped pipeline-sync write (fence stamp and its variants) at stamp
// buffer offset `delta`, then the register load from it with the
// register-load flag.
void HwStampedWrite(BatchBuffer* batch, HwContext* hw, uint32_t dword1, uint32_t delta);
// Appends the words and relocates their dword 2 to the stamp buffer at
// `delta` (without a stamp buffer the batch becomes invalid).
void HwAppendStampAddressed(BatchBuffer* batch, const uint32_t* words, uint32_t bytes,
                            uint32_t delta, bool write);
struct StageVariant;
struct StageKernel;
// The kernel of the last pre-rasterisation stage: geometry, else
// tessellation evaluation, else tessellation control, else vertex.
StageKernel* LastPreRasterKernel(const HwContext* hw);
// Relocates the kernel start (read) and the scratch address (write; skipped
// without a scratch buffer) of the stage command written at `at`. A variant
// without a code buffer makes the batch invalid.
void HwRelocateStageKernel(BatchBuffer* batch, uint32_t at, const StageVariant* variant,
                           int codeDword, uint32_t codeUsage, int scratchDword,
                           uint32_t scratchUsage);
// Register-immediate write.
void HwRegisterWrite(BatchBuffer* batch, uint32_t reg, uint32_t value);
// The register-from-memory load of the stamp register from the stamp
// buffer at `delta`.
void HwRegisterLoadFromStamp(BatchBuffer* batch, HwContext* hw, uint32_t delta);
// Places a 32-byte surface state at the next 32-byte boundary of the
// surface-state area with its address relocated to `buffer`, `delta` bytes
// past the state's own base (a buffer slot's word A: where its binding
// starts in the resource); the untagged offset, 0 when the area is full.
uint32_t HwPlaceSurfaceState(BatchBuffer* batch, const uint32_t* state, OsBuffer* buffer,
                             uint32_t usage, bool write, uint32_t delta = 0);
// Every batch's surface-state area starts with a null surface state,
// written when the batch starts; binding-table entries left at offset 0
// (render targets of draw buffers without storage, absent buffers) name it,
// so the GPU drops what a kernel writes through them.
inline constexpr uint32_t kNullSurfaceStateOffset = 0;
// Writes that null surface state at the next 32-byte boundary of the area:
// its start, when called as the batch starts.
void HwWriteBatchNullSurface(BatchBuffer* batch);
// A binding-table entry pointing at a surface-state offset.
inline void HwSetBindingEntry(uint32_t& entry, uint32_t offset) {
    entry = (entry & 0x1Fu) | (offset & ~0x1Fu);
}
// The border colours of the sampler states whose address modes use one, in
// the dynamic-state heap, their offsets in the states; false when the heap
// is full.
bool HwWriteBorderColors(BatchBuffer* batch, uint32_t (*states)[4], const uint32_t (*colors)[4],
                         uint32_t count);
// The sampler states a stage's table places for a kernel whose sampler
// messages name samplers up to index `used` - 1: states 0 to `used` - 1,
// at most the stage's `slots`. (The kernel's sampler groups count its
// declared samplers in fours, while its messages name samplers by unit, so
// they do not bound the states it reads.)
inline uint32_t HwPlacedSamplerStates(uint32_t used, uint32_t slots) {
    return used < slots ? used : slots;
}
// The room every state emission checks first: the use limit, 10,240 bytes of
// dynamic state, 4,096 of surface state, 48 relocations and 4,096 command
// bytes (each miss sets its nearly-full flag).
bool HwEmissionHasRoom(BatchBuffer* batch);
