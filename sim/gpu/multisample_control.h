// The multisample-control surface of a multisampled colour surface: one
// value a pixel that names, for each sample s, the slice holding it, in
// bits [b s, b (s + 1)) with b = log2(count) bits a sample (one byte a pixel
// for two and four samples, four for eight, eight for sixteen). The
// simulated GPU keeps every sample in its own slice, so a render-target
// write leaves the pixel's value naming slice s for sample s, and a
// multisample load takes sample s from the slice the value it is given
// names. A fast clear sets every bit of a pixel's value (ClearedControl):
// its samples read as the clear colour, and the next write stores that
// colour into each sample before its own. A pixel no write or clear reached
// holds 0: every sample in slice 0, as the hardware reads a control surface
// nothing initialised.
#pragma once

#include <cstdint>

namespace simgpu {

inline uint32_t ControlBitsPerSample(uint32_t count) {
    return count <= 2 ? 1 : count <= 4 ? 2 : count <= 8 ? 3 : 4;
}

inline uint32_t ControlBytes(uint32_t count) {
    return count <= 4 ? 1 : count <= 8 ? 4 : 8;
}

// The value of a pixel whose samples each lie in their own slice.
inline uint64_t SeparateSamplesControl(uint32_t count) {
    const uint32_t bits = ControlBitsPerSample(count);
    uint64_t value = 0;
    for (uint32_t s = 0; s < count; ++s) value |= uint64_t{s} << (bits * s);
    return value;
}

// The value of a fast-cleared pixel: every bit of its samples' fields set.
// Its samples read as the clear colour the surface state records.
inline uint64_t ClearedControl(uint32_t count) {
    const uint32_t bits = ControlBitsPerSample(count) * count;
    return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
}

inline bool IsClearedControl(uint64_t value, uint32_t count) {
    const uint64_t all = ClearedControl(count);
    return (value & all) == all;
}

// The slice that `value` names for sample `sample`.
inline uint32_t ControlSlice(uint64_t value, uint32_t count, uint32_t sample) {
    const uint32_t bits = ControlBitsPerSample(count);
    return static_cast<uint32_t>((value >> (bits * sample)) & ((1u << bits) - 1));
}

}  // namespace simgpu
