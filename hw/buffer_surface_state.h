// Hardware surface states that describe buffers to the GPU.
#pragma once

#include <cstdint>

struct OsBuffer;

// One 32-byte hardware surface state (eight dwords).
struct SurfaceStateRecord {
    uint32_t dwords[8];
};
static_assert(sizeof(SurfaceStateRecord) == 32);

inline constexpr uint32_t kSurfaceTypeBuffer = 4;
inline constexpr uint32_t kSurfaceTypeNull = 7;

// A copy of the process-wide buffer surface-state template: a null surface
// whose memory object control is 3 until the first hardware context clears it.
SurfaceStateRecord BufferSurfaceStateTemplate();

// Fills a typed buffer surface state of 16-byte elements (four 32-bit floats)
// covering size bytes, from the template. With a buffer, its cache policy is
// ORed into the memory object control. Dword 1 (the address) stays 0: the
// emitter fills it with a relocation when it places the state.
void BuildBufferSurfaceState(SurfaceStateRecord* state, const OsBuffer* buffer, uint32_t size);
// Fills a raw buffer surface state of bytes (format 0x1FF, element size 1)
// covering size bytes; otherwise as BuildBufferSurfaceState. The B form
// is the same.
void BuildRawBufferSurfaceState(SurfaceStateRecord* state, const OsBuffer* buffer, uint32_t size);
void BuildRawBufferSurfaceStateB(SurfaceStateRecord* state, const OsBuffer* buffer, uint32_t size);
