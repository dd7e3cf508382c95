#include "sim/gpu/gpu_device.h"

namespace simgpu {

uint32_t RegisterFile::Get(uint32_t offset) const {
    auto it = values_.find(offset);
    return it != values_.end() ? it->second : 0;
}

void RegisterFile::Set(uint32_t offset, uint32_t value) {
    values_[offset] = value;
}

uint64_t RegisterFile::Get64(uint32_t offset) const {
    return uint64_t{Get(offset)} | uint64_t{Get(offset + 4)} << 32;
}

void RegisterFile::Set64(uint32_t offset, uint64_t value) {
    Set(offset, static_cast<uint32_t>(value));
    Set(offset + 4, static_cast<uint32_t>(value >> 32));
}

}  // namespace simgpu
