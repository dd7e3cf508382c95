#include <algorithm>
#include <cstring>

#include "sim/gpu/gpu_device.h"

namespace simgpu {

AddressSpace::AddressSpace(std::vector<MemoryObject> objects) : objects_(std::move(objects)) {
    std::sort(objects_.begin(), objects_.end(),
              [](const MemoryObject& a, const MemoryObject& b) { return a.address < b.address; });
}

const MemoryObject* AddressSpace::Find(uint64_t address) const {
    auto it = std::upper_bound(objects_.begin(), objects_.end(), address,
                               [](uint64_t a, const MemoryObject& o) { return a < o.address; });
    if (it == objects_.begin()) return nullptr;
    const MemoryObject& o = *(it - 1);
    if (address - o.address >= o.size || o.bytes == nullptr) return nullptr;
    return &o;
}

uint8_t* AddressSpace::Locate(uint64_t address, uint64_t* extent) const {
    *extent = 0;
    const MemoryObject* o = Find(address);
    if (o == nullptr) return nullptr;
    const uint64_t offset = address - o->address;
    *extent = o->size - offset;
    return o->bytes + offset;
}

uint8_t* AddressSpace::Resolve(uint64_t address, uint64_t length) const {
    uint64_t extent = 0;
    uint8_t* p = Locate(address, &extent);
    return p != nullptr && length <= extent ? p : nullptr;
}

uint64_t AddressSpace::Extent(uint64_t address) const {
    uint64_t extent = 0;
    Locate(address, &extent);
    return extent;
}

uint8_t* KeptObject::Resolve(const AddressSpace& memory, uint64_t address, uint64_t length) {
    if (memory_ != &memory || address < address_ || address - address_ >= size_) {
        const MemoryObject* o = memory.Find(address);
        if (o == nullptr) return nullptr;
        memory_ = &memory;
        address_ = o->address;
        size_ = o->size;
        bytes_ = o->bytes;
    }
    const uint64_t offset = address - address_;
    return length <= size_ - offset ? bytes_ + offset : nullptr;
}

bool AddressSpace::Read(uint64_t address, void* dst, uint64_t length) const {
    const uint8_t* p = Resolve(address, length);
    if (p == nullptr) return false;
    std::memcpy(dst, p, length);
    return true;
}

bool AddressSpace::Write(uint64_t address, const void* src, uint64_t length) const {
    uint8_t* p = Resolve(address, length);
    if (p == nullptr) return false;
    std::memcpy(p, src, length);
    return true;
}

}  // namespace simgpu
