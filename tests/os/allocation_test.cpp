#include "os/allocation.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Allocate = void* (*)(size_t);
using Release = void (*)(void*);

void* AllocateMemoryTagged(size_t size) {
    return AllocateMemoryNoThrow(size, kNoThrow);
}
void* AllocateArrayTagged(size_t size) {
    return AllocateArrayNoThrow(size, kNoThrow);
}
void FreeMemoryTagged(void* block) {
    FreeMemoryNoThrow(block, kNoThrow);
}
void FreeArrayTagged(void* block) {
    FreeArrayNoThrow(block, kNoThrow);
}

constexpr Allocate kAllocators[] = {AllocateMemory, AllocateMemoryTagged, AllocateArray,
                                    AllocateArrayTagged};
constexpr Release kReleasers[] = {FreeMemory, FreeMemoryTagged, FreeArray, FreeArrayTagged};

// Every allocation form pairs with every release form (the sanitizer build
// reports a mismatch or a leak).
TEST(AllocationTest, AnyAllocationFormPairsWithAnyReleaseForm) {
    for (Allocate allocate : kAllocators) {
        for (Release release : kReleasers) {
            auto* block = static_cast<unsigned char*>(allocate(96));
            ASSERT_NE(block, nullptr);
            std::memset(block, 0xA5, 96);
            EXPECT_EQ(block[95], 0xA5);
            release(block);
        }
    }
}

TEST(AllocationTest, ReleasingNullDoesNothing) {
    for (Release release : kReleasers) release(nullptr);
}

}  // namespace
