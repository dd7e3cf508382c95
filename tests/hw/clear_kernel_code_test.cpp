// The clear kernels of every core family: the writers' encoding reproduces
// the tables where the layout fits them, and each family's program writes
// what the table's program writes on family 9.
#include "hw/clear_kernel_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "compiler/native/instruction_compactor.h"
#include "compiler/native/native_instruction.h"
#include "sim/eu/eu_interpreter.h"
#include "sim/gpu/stages.h"

namespace {

#include "hw/clear_kernels.inc"

struct KernelCase {
    int kernel;
    bool variantA;
    const uint8_t* table;
    uint32_t size;
};

const KernelCase kKernels[] = {
    {0, true, kClearKernelColorA, sizeof(kClearKernelColorA)},
    {0, false, kClearKernelColorB, sizeof(kClearKernelColorB)},
    {1, false, kClearKernelMasked, sizeof(kClearKernelMasked)},
    {2, false, kClearKernelFast, sizeof(kClearKernelFast)},
};

PlatformRecord Platform(int32_t family) {
    PlatformRecord p{};
    p.words[0] = 13;
    p.words[2] = p.words[3] = static_cast<uint32_t>(family);
    return p;
}

// The table's instructions in their 16-byte form, up to the zero padding.
std::vector<uint8_t> ExpandedTable(const KernelCase& k, const PlatformRecord& p) {
    std::vector<uint8_t> out;
    for (uint32_t at = 0; at < k.size;) {
        uint8_t full[16];
        ExpandCompactedInstruction(k.table + at, full, p);
        if (std::all_of(full, full + 16, [](uint8_t b) { return b == 0; })) break;
        out.insert(out.end(), full, full + 16);
        at += IsCompactedInstruction(k.table + at) ? kCompactedInstructionSize
                                                   : kNativeInstructionSize;
    }
    return out;
}

// Runs a kernel for one 16-pixel thread with distinct values in the header,
// the pixel-position register and the two constant-attribute registers.
std::vector<EuInterpreter::RenderTargetWrite> RunThread(int32_t family, const uint8_t* code,
                                                        uint32_t size) {
    EuInterpreter eu(family);
    simgpu::PrepareKernelThread(family, &eu);
    for (uint32_t reg : {0u, 1u, 4u, 5u}) {
        for (uint32_t d = 0; d < 8; ++d) {
            const uint32_t value = 0x3f000000u + reg * 0x100u + d * 7u;
            std::memcpy(eu.state().grf + reg * 32 + d * 4, &value, 4);
        }
    }
    EXPECT_TRUE(eu.Run(code, size, 0xffff)) << "family " << family << ": " << eu.Error();
    EXPECT_TRUE(eu.Ended()) << "family " << family;
    return eu.RenderTargetWrites();
}

void ExpectSameWrites(const std::vector<EuInterpreter::RenderTargetWrite>& got,
                      const std::vector<EuInterpreter::RenderTargetWrite>& want) {
    ASSERT_EQ(got.size(), want.size());
    ASSERT_FALSE(want.empty());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].binding, want[i].binding);
        EXPECT_EQ(got[i].firstChannel, want[i].firstChannel);
        EXPECT_EQ(got[i].channels, want[i].channels);
        EXPECT_EQ(got[i].enabled, want[i].enabled);
        EXPECT_EQ(got[i].last, want[i].last);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(got[i].colour[c], want[i].colour[c]) << c;
        EXPECT_EQ(got[i].sourceZeroAlpha, want[i].sourceZeroAlpha);
    }
}

TEST(ClearKernelCode, WritersReproduceTheTablesOnFamilies9And10) {
    for (int32_t family : {9, 10}) {
        const PlatformRecord p = Platform(family);
        EXPECT_TRUE(ClearKernelTablesFit(p));
        for (const KernelCase& k : kKernels) {
            EXPECT_EQ(EncodeClearKernel(k.kernel, k.variantA, p), ExpandedTable(k, p))
                << "family " << family << " kernel " << k.kernel << k.variantA;
        }
    }
    EXPECT_FALSE(ClearKernelTablesFit(Platform(11)));
    EXPECT_FALSE(ClearKernelTablesFit(Platform(12)));
    EXPECT_TRUE(EncodeClearKernel(1, false, Platform(8)).empty());
}

TEST(ClearKernelCode, EveryFamilyWritesWhatTheTableWritesOnFamily9) {
    for (const KernelCase& k : kKernels) {
        SCOPED_TRACE(testing::Message() << "kernel " << k.kernel << " variant A " << k.variantA);
        const auto want = RunThread(9, k.table, k.size);
        for (int32_t family : {10, 11, 12}) {
            SCOPED_TRACE(testing::Message() << "family " << family);
            const std::vector<uint8_t> code =
                EncodeClearKernel(k.kernel, k.variantA, Platform(family));
            ASSERT_FALSE(code.empty());
            ExpectSameWrites(RunThread(family, code.data(), static_cast<uint32_t>(code.size())),
                             want);
        }
    }
}

// The masked kernel broadcasts each colour channel to all 16 pixels.
TEST(ClearKernelCode, MaskedKernelBroadcastsTheClearColour) {
    for (int32_t family : {9, 12}) {
        const std::vector<uint8_t> code = EncodeClearKernel(1, false, Platform(family));
        const auto writes = RunThread(family, code.data(), static_cast<uint32_t>(code.size()));
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_TRUE(writes[0].last);
        EXPECT_EQ(writes[0].channels, 16u);
        const uint32_t expected[4] = {0x3f000400u + 21, 0x3f000400u + 49, 0x3f000500u + 21,
                                      0x3f000500u + 49};
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(writes[0].colour[c], std::vector<uint32_t>(16, expected[c])) << c;
    }
}

}  // namespace
