#include "compiler/ir/aligned_array.h"

#include <cstdlib>
#include <cstring>

void AlignedArrayStorage::Allocate(uint32_t entries, uint32_t entrySize, uint32_t header) {
    data = nullptr;
    count = 0;
    const uint64_t bytes = uint64_t{entries} * entrySize + header;
    uint8_t* block = static_cast<uint8_t*>(calloc(1, bytes));
    if (block == nullptr) return;
    uint8_t* start = block + header;
    memcpy(start - sizeof(void*), &block, sizeof(void*));
    data = start;
    count = entries;
}

void AlignedArrayStorage::Free() {
    if (data != nullptr) {
        void* block = nullptr;
        memcpy(&block, static_cast<uint8_t*>(data) - sizeof(void*), sizeof(void*));
        free(block);
    }
    data = nullptr;
    count = 0;
}
