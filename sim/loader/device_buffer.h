// Window-system buffers on a simulated device: a GEM object of 4 bytes per
// pixel, shared under a global name, as a display server hands one to a
// DRI loader. The test loader makes its window buffers with it and the EGL
// vendor library its pbuffers.
#pragma once

#include <cstdint>

struct DeviceBuffer {
    int fd = -1;
    uint32_t handle = 0;
    uint32_t name = 0;
    int width = 0;
    int height = 0;
    uint32_t pitch = 0;
    uint64_t size = 0;
};

inline constexpr unsigned kDeviceBufferBytesPerPixel = 4;

// Makes the buffer at the given size on the device (again when the device or
// the size changed; kept otherwise); false when the device refuses it, the
// buffer then being empty. Tiled buffers are X-tiled.
bool EnsureDeviceBuffer(DeviceBuffer& buffer, int fd, int width, int height, bool tiled);

// Closes the buffer's handle (when it has one) and empties it.
void DropDeviceBuffer(DeviceBuffer& buffer);
