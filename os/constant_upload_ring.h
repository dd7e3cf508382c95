// The GPU buffer into which the shader stages' constant blocks are appended
// before each draw. Each hardware context owns one.
#pragma once

#include <cstdint>

#include "hw/buffer_surface_state.h"
#include "os/gpu_resource.h"

// GL error codes the ring reports.
inline constexpr uint32_t kRingInvalidOperation = 0x0502;  // GL_INVALID_OPERATION
inline constexpr uint32_t kRingOutOfMemory = 0x0505;       // GL_OUT_OF_MEMORY

// Blocks start on 64-byte boundaries.
inline constexpr uint32_t kRingBlockAlignment = 64;
inline constexpr uint32_t kRingMinimumSize = 0x4000;
inline constexpr uint32_t kRingResourceUsage = 44;

struct ConstantUploadRing {
    GpuBufferResource* resource;
    SurfaceStateRecord surfaceState;  // describes the current storage
    uint32_t lastBlockStart;
    uint32_t used;
    uint32_t size;
    uint32_t largestReservation;  // the largest request the storage was sized for
    uint32_t generation;          // raised by every successful map of a storage
    uint8_t mapped;

    // Clears the counters, makes an empty resource and copies the surface
    // state template. False when the resource cannot be allocated.
    static bool Init(ConstantUploadRing* ring);
    // Makes room for count more bytes: 0, GL_INVALID_OPERATION or
    // GL_OUT_OF_MEMORY. The value is handed on to the reallocation.
    static uint32_t Reserve(ConstantUploadRing* ring, GpuResourceContext* context, uint32_t count,
                            uint32_t passedOn);
    // New storage for reservations of up to count bytes.
    static uint32_t Reallocate(ConstantUploadRing* ring, GpuResourceContext* context,
                               uint32_t count);
    // A fresh buffer object of the same storage, written from the start.
    static uint32_t Restart(ConstantUploadRing* ring, GpuResourceContext* context);
    // Copies a block behind the used bytes: 0, or GL_INVALID_OPERATION when
    // the ring has no mapped resource or the block does not fit.
    static uint32_t Append(ConstantUploadRing* ring, GpuResourceContext* context, uint32_t length,
                           const void* data);
    // Unmaps and frees the storage.
    static void Release(ConstantUploadRing* ring, GpuResourceContext* context);
    // Deletes the resource object.
    static void Detach(ConstantUploadRing* ring);
};
