// Surfaces checked against the kernel's tiling record of their objects: a
// surface state names its tiling and pitch itself, and the set-tiling
// request recorded the object's; the two must agree, or the GPU would read
// and write the wrong bytes.
#pragma once

#include <cstdint>
#include <string>

#include "sim/gpu/gpu_device.h"

namespace simgpu {

enum class SurfaceClass {
    kRenderTarget,
    kTexture,
    kImage,
    kDepth,      // no tiling field: never X-tiled
    kStencil,    // no tiling field: untiled or Y-tiled
    kHiZ,        // no tiling field: Y-tiled
    kAuxiliary,  // no tiling field: Y-tiled
};

// From core family 11 on, stencil buffers have a tiling mode of their own,
// which the kernel's record cannot hold: such an object is registered
// untiled while the surface states of its views name it tiled and not
// Y-major.
inline constexpr int32_t kFirstStencilTilingFamily = 11;

// The tiling a surface state's dword 0 names: bit 14 tiled, bit 13 Y-major.
// 0 untiled, 1 X, 2 Y, as the kernel's record counts them.
inline uint32_t SurfaceStateTiling(uint32_t dw0) {
    if (((dw0 >> 14) & 1) == 0) return 0;
    return ((dw0 >> 13) & 1) != 0 ? 2 : 1;
}

// The auxiliary surface's row pitch a render-target state's dword 6 names:
// bits 3-11 hold it in 128-byte units, less one.
inline uint32_t AuxiliaryPitch(const uint32_t dw[8]) {
    return (((dw[6] >> 3) & 0x1FF) + 1) * 128;
}

// One line naming the disagreement between a surface of class `what` at
// `base` (its tiling by SurfaceStateTiling and its format, both ignored for
// the classes without a tiling field, and its row pitch in bytes) on a GPU
// of core family `family`, and the record of the object holding `base`;
// empty when they agree or no listed object holds `base` (the access itself
// reports that). A tiled object's surfaces have its recorded pitch.
std::string CheckSurfaceRecord(const AddressSpace& memory, SurfaceClass what, uint64_t base,
                               uint32_t tiling, uint32_t pitch, uint32_t format = 0,
                               int32_t family = 9);

}  // namespace simgpu
