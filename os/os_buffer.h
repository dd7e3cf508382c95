// A GPU buffer: one libdrm buffer object with the layout of the surface in
// it. The device operations that make, map and free buffers are members of
// OsDevice (os/os_device.h) and live in os_buffer.cpp.
#pragma once

#include <cstdint>

#include "os/os_device.h"
#include "os/surface_layout.h"

struct OsBuffer {
    OsDevice* device;  // one use of it is held
    SurfaceLayout* layout;
    uint32_t pitch;
    uint32_t pitchCopy;
    uint64_t mappingMarker;  // cleared when the buffer is unmapped
    // Stamps of the last batches that use the buffer (the batch's stamp + 1).
    uint64_t firstBatchStamp;
    uint64_t secondBatchStamp;
    int32_t cachePolicy;  // -1 until set
    // -1 for allocated buffers; for imported ones the opener's kind (1 API
    // sharing, 0x10000, 0x20000 or 0x40000 window-system buffers).
    int32_t sharingKind;
    drm_intel_bo* bo;
    uint8_t imported;

    static void SetCachePolicy(OsBuffer* buffer, const int32_t* value);
    static uint32_t GetHandle(const OsBuffer* buffer);
    static uint64_t GetSize(const OsBuffer* buffer);
    // The CPU address of the buffer's current mapping, or null.
    static void* CurrentMapping(const OsBuffer* buffer);
};

// The global names a window system shares its buffers under; 0xFFFFFFFF is
// none. Request bit 0x20000 uses presence byte 0 with names[1], 0x40000
// presence byte 1 with names[2], 0x10000 presence byte 2 with names[0].
struct SharedBufferNames {
    uint8_t present[3];
    uint32_t names[3];
};

// A window-surface slot: the buffer it receives and the shared names.
struct WindowBufferSlot {
    OsBuffer* buffer;
    SharedBufferNames* names;
};

// The surface record kept by the window-surface code.
struct SurfaceRecord {
    uint64_t zero;
    void* ownerArea;
};

// Map flags.
inline constexpr uint32_t kMapRead = 0x1;
inline constexpr uint32_t kMapWrite = 0x2;
inline constexpr uint32_t kMapNoWait = 0x4;
inline constexpr uint32_t kMapDiscard = 0x8;
inline constexpr uint32_t kMapCombinedNoWait = 0x201;

// Sharing kinds of imported buffers.
inline constexpr int32_t kSharingApi = 1;
inline constexpr int32_t kSharingAllocated = -1;

// Allocation statuses.
inline constexpr int kBufferOk = 0;
inline constexpr int kBufferRefused = 2;
inline constexpr int kBufferOutOfMemory = 3;

// Map statuses.
inline constexpr int kMapOk = 0;
inline constexpr int kMapOther = 7;
inline constexpr int kMapOutOfMemory = 10;

// The hardware surface format of a window or shared buffer format code. The
// texture code installs its translation; until then every code gives the
// format of codes it does not know (337).
using SurfaceFormatForCodeFunction = int32_t (*)(uint32_t code);
void SetSurfaceFormatForCodeFunction(SurfaceFormatForCodeFunction function);
int32_t SurfaceFormatForBufferCode(uint32_t code);
inline constexpr int32_t kUnknownCodeSurfaceFormat = 337;
