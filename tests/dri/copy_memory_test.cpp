#include "dri/copy_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kGuard = 64;

// Copies count bytes between the given offsets from 64-byte aligned bases
// and checks the destination equals memcpy's result, guards included.
void ExpectSameAsMemcpy(size_t count, size_t dstOffset, size_t srcOffset) {
    size_t size = count + 2 * kGuard + 64;
    std::vector<uint8_t> srcStore(size + 64), dstStore(size + 64), refStore(size + 64);
    auto align = [](std::vector<uint8_t>& v) {
        auto p = reinterpret_cast<uintptr_t>(v.data());
        return v.data() + ((64 - (p & 63)) & 63);
    };
    uint8_t* src = align(srcStore);
    uint8_t* dst = align(dstStore);
    uint8_t* ref = align(refStore);
    for (size_t i = 0; i < size; ++i) {
        src[i] = static_cast<uint8_t>(i * 7 + 3);
        dst[i] = ref[i] = static_cast<uint8_t>(0xA5 ^ i);
    }
    void* result = CopyMemory(dst + kGuard + dstOffset, src + kGuard + srcOffset, count);
    std::memcpy(ref + kGuard + dstOffset, src + kGuard + srcOffset, count);
    ASSERT_EQ(result, dst + kGuard + dstOffset);
    ASSERT_EQ(std::memcmp(dst, ref, size), 0)
        << "count " << count << " dst offset " << dstOffset << " src offset " << srcOffset;
}

TEST(CopyMemory, MatchesMemcpyForSmallCountsAtAllAlignments) {
    for (size_t count = 0; count <= 300; ++count) {
        for (size_t dstOffset = 0; dstOffset < 16; ++dstOffset) {
            for (size_t srcOffset = 0; srcOffset < 16; ++srcOffset) {
                ExpectSameAsMemcpy(count, dstOffset, srcOffset);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

TEST(CopyMemory, MatchesMemcpyForLargeCounts) {
    const size_t counts[] = {4095, 4096, 65536 + 77, (1u << 20) + 13, (3u << 20) + 128};
    const std::pair<size_t, size_t> offsets[] = {{0, 0}, {9, 0}, {0, 5}, {3, 3}, {15, 1}};
    for (size_t count : counts) {
        for (auto [d, s] : offsets) {
            ExpectSameAsMemcpy(count, d, s);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(CopyMemory, ZeroCountTouchesNothing) {
    uint8_t byte = 0x5A;
    EXPECT_EQ(CopyMemory(&byte, nullptr, 0), &byte);
    EXPECT_EQ(byte, 0x5A);
}

}  // namespace
