// The image surfaces a kernel reaches with typed messages: the surface
// state of each binding-table entry (as the sampler reads it) gives the
// format, the size, the pitch and the level and layer the image unit
// selected, and texels move straight between the messages and memory.
//
// The typed read returns each channel's stored bits as an integer
// (sign-extended for signed normalised and signed integer channels; a
// 16-bit float as its 16 bits), which the kernel converts for the formats
// that need it; a channel the format lacks reads the stored form of 0 (red,
// green, blue) or 1 (alpha). The typed write takes floats for normalised
// and float formats (clamped to the format's range, normalised values
// rounded to the nearest code, 16-bit floats rounded to nearest even) and
// integers for integer formats (clamped to the channel's range). The
// packed formats, 10-10-10-2 normalised and integer and 11-11-10 unsigned
// floats, read whole: the texel's 32 bits in the first channel, 0 in the
// others; their writes pack the channels of the mask into their fields
// (the floats rounded to nearest even, negative values stored as 0).
// Atomics work on the 32 bits of a one-channel 32-bit format.
//
// Coordinates by surface type: 1D x (and the layer of an array), 2D x, y
// (and the layer), 3D x, y and the depth slice, buffer the element. The
// level is the state's minimum level and layers count from its minimum
// array element. A coordinate past the level or the layers reads 0 and
// writes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "sim/eu/eu_interpreter.h"
#include "sim/gpu/gpu_device.h"
#include "sim/gpu/sampler.h"

namespace simgpu {

// The channels of a texel of `format` as the typed read returns them;
// false for a format it does not model.
bool LoadTypedTexel(uint32_t format, const uint8_t* bytes, uint32_t channels[4]);
// Stores the channels of `mask` into a texel of `format`; false for a
// format it does not model.
bool StoreTypedTexel(uint32_t format, const uint32_t channels[4], uint32_t mask, uint8_t* bytes);

class TypedSurfaces : public TypedSurfacePort {
  public:
    // The binding table at `bindingTable` from the surface-state base.
    TypedSurfaces(const AddressSpace& memory, int32_t family, uint64_t surfaceBase,
                  uint32_t bindingTable)
        : memory_(memory), family_(family), surfaceBase_(surfaceBase), table_(bindingTable) {}

    std::string Load(uint32_t binding, const uint32_t coordinates[3], uint32_t texel[4]) override;
    std::string Store(uint32_t binding, const uint32_t coordinates[3], uint32_t mask,
                      const uint32_t texel[4]) override;
    std::string Atomic(uint32_t binding, const uint32_t coordinates[3], uint32_t operation,
                       uint32_t a, uint32_t b, uint32_t* returned) override;

  private:
    // The texel's bytes (null when the coordinates lie outside the
    // surface) and its format, or a fault line.
    std::string Locate(uint32_t binding, const uint32_t coordinates[3], uint8_t** bytes,
                       uint32_t* format) const;

    const AddressSpace& memory_;
    int32_t family_;
    uint64_t surfaceBase_;
    uint32_t table_;
};

}  // namespace simgpu
