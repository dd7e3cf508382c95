// Surface states as the hardware reads them. A buffer surface (type 4 in
// DW0 bits 29-31) holds its base in DW1 and its element count - 1 split
// over DW2 bits 0-6, DW2 bits 16-29 and DW3 bits 21-31, with the element
// size - 1 in DW3 bits 0-17.
#include <cstdio>
#include <cstring>

#include "sim/gpu/stages.h"

namespace simgpu {

namespace {

constexpr uint32_t kBufferSurface = 4;

bool BufferSurface(const uint32_t* dw, uint64_t* address, uint64_t* size) {
    if ((dw[0] >> 29) != kBufferSurface) return false;
    const uint64_t elements = (uint64_t{dw[2] & 0x7F} | uint64_t{(dw[2] >> 16) & 0x3FFF} << 7 |
                               uint64_t{dw[3] >> 21} << 21) +
                              1;
    *address = dw[1];
    *size = elements * ((dw[3] & 0x3FFFF) + 1);
    return true;
}

}  // namespace

void BoundBuffers::Load(const Pipelines& p, uint32_t tableOffset, uint32_t entries) {
    const uint64_t base = p.context.bases[1];
    const uint64_t table = base + (tableOffset & ~0x1Fu);
    const uint64_t room = p.memory.Extent(table) / 4;
    if (entries > room) entries = static_cast<uint32_t>(room);
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t entry = 0, dw[8] = {};
        if (!p.memory.Read(table + 4 * i, &entry, 4) || entry == 0) continue;
        if (!p.memory.Read(base + (entry & ~0x1Fu), dw, sizeof dw)) continue;
        uint64_t address = 0, size = 0;
        if (!BufferSurface(dw, &address, &size)) continue;
        const uint8_t* bytes = p.memory.Resolve(address, size);
        if (bytes == nullptr) continue;
        Place& place = places_[i];
        place.address = address;
        place.original.assign(bytes, bytes + size);
        data_[i] = place.original;
    }
}

std::string BoundBuffers::Store(const Pipelines& p) {
    for (const auto& [binding, bytes] : data_) {
        auto it = places_.find(binding);
        if (it == places_.end()) {
            return "kernel access to binding-table entry " + std::to_string(binding) +
                   ", which holds no buffer surface inside the batch's objects";
        }
        const std::vector<uint8_t>& original = it->second.original;
        uint8_t* target = p.memory.Resolve(it->second.address, original.size());
        const size_t n = std::min(bytes.size(), original.size());
        for (size_t i = 0; i < n; ++i) {
            if (bytes[i] != original[i]) target[i] = bytes[i];
        }
    }
    return "";
}

}  // namespace simgpu
