#include "sim/loader/device_buffer.h"

#include <libdrm/i915_drm.h>
#include <sys/ioctl.h>

namespace {
constexpr unsigned kPitchAlignment = 512;
constexpr unsigned kRowAlignment = 32;
}  // namespace

void DropDeviceBuffer(DeviceBuffer& buffer) {
    if (buffer.handle != 0) {
        drm_gem_close close{};
        close.handle = buffer.handle;
        ioctl(buffer.fd, DRM_IOCTL_GEM_CLOSE, &close);
    }
    buffer = DeviceBuffer{};
}

bool EnsureDeviceBuffer(DeviceBuffer& buffer, int fd, int width, int height, bool tiled) {
    if (buffer.handle != 0 && buffer.fd == fd && buffer.width == width && buffer.height == height) {
        return true;
    }
    DropDeviceBuffer(buffer);
    const uint64_t pitch = (uint64_t{static_cast<uint32_t>(width)} * kDeviceBufferBytesPerPixel +
                            kPitchAlignment - 1) &
                           ~uint64_t{kPitchAlignment - 1};
    const uint64_t rows = (uint64_t{static_cast<uint32_t>(height)} + kRowAlignment - 1) &
                          ~uint64_t{kRowAlignment - 1};
    drm_i915_gem_create create{};
    create.size = (pitch * rows + 4095) & ~uint64_t{4095};
    if (ioctl(fd, DRM_IOCTL_I915_GEM_CREATE, &create) != 0) return false;
    drm_gem_flink flink{};
    flink.handle = create.handle;
    buffer.fd = fd;
    buffer.handle = create.handle;
    drm_i915_gem_set_tiling tiling{};
    tiling.handle = create.handle;
    tiling.tiling_mode = I915_TILING_X;
    tiling.stride = static_cast<uint32_t>(pitch);
    if ((tiled && ioctl(fd, DRM_IOCTL_I915_GEM_SET_TILING, &tiling) != 0) ||
        ioctl(fd, DRM_IOCTL_GEM_FLINK, &flink) != 0) {
        DropDeviceBuffer(buffer);
        return false;
    }
    buffer.name = flink.name;
    buffer.width = width;
    buffer.height = height;
    buffer.pitch = static_cast<uint32_t>(pitch);
    buffer.size = create.size;
    return true;
}
