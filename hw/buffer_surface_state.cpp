#include "hw/buffer_surface_state.h"

#include <cstring>

#include "hw/command_encoders.h"
#include "os/os_buffer.h"

namespace {

constexpr uint32_t kTypeShift = 29;
constexpr uint32_t kTypeMask = 0x7u << kTypeShift;
constexpr uint32_t kFormatShift = 18;
constexpr uint32_t kFormatMask = 0x1FFu << kFormatShift;
constexpr uint32_t kFormatR32G32B32A32Float = 0x000;
constexpr uint32_t kElementBytes = 16;

constexpr uint32_t kWidthMask = 0x7F;
constexpr uint32_t kHeightShift = 16;
constexpr uint32_t kHeightMask = 0x3FFFu << kHeightShift;
constexpr uint32_t kDepthShift = 21;
constexpr uint32_t kDepthMask = 0x7FFu << kDepthShift;
constexpr uint32_t kPitchMask = 0x3FFFF;
constexpr uint32_t kMemoryControlShift = 16;
constexpr uint32_t kMemoryControlMask = 0xFu << kMemoryControlShift;

// A copy of one of the surface-state templates.
SurfaceStateRecord Copy(const uint32_t (&from)[8]) {
    SurfaceStateRecord state;
    std::memcpy(state.dwords, from, sizeof(state.dwords));
    return state;
}

constexpr uint32_t kFormatRaw = 0x1FF;

void BuildRaw(SurfaceStateRecord* state, const uint32_t (&from)[8], const OsBuffer* buffer,
              uint32_t size) {
    *state = Copy(from);
    uint32_t* dw = state->dwords;
    // Byte count - 1, split over the width, height and depth fields.
    const uint32_t e = size - 1;
    dw[0] = (dw[0] & ~(kTypeMask | kFormatMask)) | (kSurfaceTypeBuffer << kTypeShift) |
            (kFormatRaw << kFormatShift);
    dw[2] = (dw[2] & ~(kWidthMask | kHeightMask)) | (e & kWidthMask) |
            (((e >> 7) & 0x3FFFu) << kHeightShift);
    dw[3] = (dw[3] & ~((0x3Fu << kDepthShift) | kPitchMask)) | (((e >> 21) & 0x3Fu) << kDepthShift);
    if (buffer) {
        dw[5] |= (static_cast<uint32_t>(buffer->cachePolicy) << kMemoryControlShift) &
                 kMemoryControlMask;
    }
}

}  // namespace

SurfaceStateRecord BufferSurfaceStateTemplate() {
    return Copy(CommandTemplates().bufferSurface);
}

void BuildBufferSurfaceState(SurfaceStateRecord* state, const OsBuffer* buffer, uint32_t size) {
    *state = Copy(CommandTemplates().bufferSurface);
    uint32_t* dw = state->dwords;
    // Element count - 1, split over the width, height and depth fields.
    const uint32_t e = size / kElementBytes - 1;
    dw[0] = (dw[0] & ~(kTypeMask | kFormatMask)) | (kSurfaceTypeBuffer << kTypeShift) |
            (kFormatR32G32B32A32Float << kFormatShift);
    dw[2] = (dw[2] & ~(kWidthMask | kHeightMask)) | (e & kWidthMask) |
            (((e >> 7) & 0x3FFFu) << kHeightShift);
    dw[3] = (dw[3] & ~(kDepthMask | kPitchMask)) | (((e >> 21) & 0x3FFu) << kDepthShift) |
            (kElementBytes - 1);
    if (buffer) {
        dw[5] |= (static_cast<uint32_t>(buffer->cachePolicy) << kMemoryControlShift) &
                 kMemoryControlMask;
    }
}

void BuildRawBufferSurfaceState(SurfaceStateRecord* state, const OsBuffer* buffer, uint32_t size) {
    BuildRaw(state, CommandTemplates().bufferSurface, buffer, size);
}

void BuildRawBufferSurfaceStateB(SurfaceStateRecord* state, const OsBuffer* buffer, uint32_t size) {
    BuildRawBufferSurfaceState(state, buffer, size);
}
