// The fragment-stage command of a compiled fragment variant: template bits,
// every field cut to its width, the scratch code, the device's thread limit,
// and the kernel slots and code offsets the command points at.
#include <cstring>

#include "OpenGL/source/core/glsl/stage/stage_kernel.h"
#include "compiler/backend/compiled_kernel.h"
#include "hw/stage_kernel.h"
#include "os/gpu_resource.h"
#include "tests/hw/hw_fixture.h"

namespace {

uint32_t Bitfield(uint32_t word, int low, int count) {
    return (word >> low) & ((1u << count) - 1);
}

TEST(FragmentStageCommand, TemplateAndFields) {
    CompiledStageProgram p{};
    uint32_t c[8];
    BuildFragmentStageCommand(p, false, c);
    // The maximum thread count replaces the template's 7.
    const uint32_t empty[8] = {0x78200006, 0, 0x04000000, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(c, empty, sizeof(c)), 0);

    FragmentStageFields& f = p.fragment;
    f.bindingTableEntries = 0x1FF;
    f.samplerCount = 9;
    f.singleProgramFlow = 1;
    f.enabled[1] = 1;
    f.enabled[2] = 5;
    f.positionOffset = 7;
    f.flag9 = 1;
    f.flag10 = 3;
    f.start[0] = 0x83;
    f.start[1] = 2;
    f.start[2] = 3;
    f.offsets[1] = 1024;
    f.offsets[2] = 3072;
    p.threadCount = 0x12F;
    BuildFragmentStageCommand(p, false, c);
    EXPECT_EQ(c[1], 0u);
    EXPECT_EQ(c[2], 0x04000000u | 0xFFu << 18 | 1u << 27 | 1u << 31);
    EXPECT_EQ(c[3], 0u);
    EXPECT_EQ(c[4], 0x2Fu << 24 | 1u << 10 | 1u << 9 | 3u << 3 | 6u);
    EXPECT_EQ(c[5], 3u | 2u << 8 | 3u << 16);
    EXPECT_EQ(c[6], 1024u);
    EXPECT_EQ(c[7], 3072u);

    // Each flag alone reaches only its own bit.
    f = FragmentStageFields{};
    f.flag10 = 1;
    p.threadCount = 0;
    BuildFragmentStageCommand(p, false, c);
    EXPECT_EQ(c[4], 1u << 10);
}

TEST(FragmentStageCommand, ScratchCodeAndThreadLimit) {
    const struct {
        uint32_t scratch;
        uint32_t code;
    } scratch[] = {{0, 0}, {1024, 0}, {2048, 1}, {4096, 2}, {65536, 6}, {1u << 21, 11}};
    for (const auto& s : scratch) {
        CompiledStageProgram p{};
        p.scratchSize = s.scratch;
        uint32_t c[8];
        BuildFragmentStageCommand(p, false, c);
        EXPECT_EQ(c[3], s.code) << s.scratch;
    }
    const struct {
        uint32_t threads;
        bool limit;
        uint32_t field;
    } threads[] = {{47, true, 7}, {47, false, 47}, {7, true, 7}, {3, true, 3}, {255, false, 255}};
    for (const auto& t : threads) {
        CompiledStageProgram p{};
        p.threadCount = t.threads;
        uint32_t c[8];
        BuildFragmentStageCommand(p, t.limit, c);
        EXPECT_EQ(Bitfield(c[4], 24, 8), t.field) << t.threads << " " << t.limit;
    }
}

// Kernel slots and code offsets of a compiled variant, as the command sees
// them. The buffer ends at slot 2's offset plus its size, the offsets
// computed over empty slots too: a lone slot-0 kernel of 20 bytes gives
// slot 2 the offset 64 and a 64-byte buffer.
TEST(FragmentStageCommand, SlotsAndOffsets) {
    uint8_t k8[2000] = {1}, k16[2000] = {2}, k32[2000] = {3};
    const struct {
        uint32_t present[3];
        uint32_t sizes[3];
        const uint8_t* slots[3];
        uint32_t offsets[3];
        uint32_t total;
    } cases[] = {
        // Only 16: slot 0 holds it, the other offsets are 0.
        {{0, 1, 0}, {10, 20, 30}, {k16, nullptr, nullptr}, {0, 0, 0}, 64},
        // 8 and 16 of 1,000 and 2,000 bytes: slot 2 at 1,024, slot 1 empty.
        {{1, 1, 0}, {1000, 2000, 0}, {k8, nullptr, k16}, {0, 0, 1024}, 3024},
        // 16 and 32: slot 0 empty, slot 1 the 32-pixel kernel, slot 2 the 16.
        {{0, 1, 1}, {10, 20, 30}, {nullptr, k32, k16}, {0, 0, 64}, 84},
        {{1, 1, 1}, {100, 20, 30}, {k8, k32, k16}, {0, 128, 192}, 212},
        {{0, 0, 1}, {10, 20, 30}, {k32, nullptr, nullptr}, {0, 0, 0}, 64},
    };
    for (const auto& k : cases) {
        FragmentCompiledKernel compiled{};
        uint8_t* code[3] = {k8, k16, k32};
        for (uint32_t i = 0; i < 3; ++i) {
            compiled.kernelPresent[i] = k.present[i];
            compiled.kernelCode[i] = k.present[i] != 0 ? code[i] : nullptr;
            compiled.kernelSize[i] = k.present[i] != 0 ? k.sizes[i] : 0;
            compiled.startValue[i] = 4 + i;
        }
        PackCompiledDispatchPrograms(&compiled);
        uint32_t offsets[3];
        const std::vector<uint8_t> block = FragmentCodeBlock(compiled, offsets);
        EXPECT_EQ(block.size(), k.total) << k.present[0] << k.present[1] << k.present[2];
        for (uint32_t s = 0; s < 3; ++s) {
            EXPECT_EQ(compiled.kernelCode[s], k.slots[s]) << s;
            EXPECT_EQ(offsets[s], k.offsets[s]) << s;
            if (k.slots[s] != nullptr && offsets[s] < block.size()) {
                EXPECT_EQ(block[offsets[s]], k.slots[s][0]) << s;
            }
        }
        // The enables stay by width.
        CompiledStageProgram p{};
        for (uint32_t i = 0; i < 3; ++i) {
            p.fragment.enabled[i] = compiled.kernelPresent[i];
            p.fragment.start[i] = compiled.startValue[i];
            p.fragment.offsets[i] = offsets[i];
        }
        uint32_t c[8];
        BuildFragmentStageCommand(p, false, c);
        EXPECT_EQ(Bitfield(c[4], 0, 3), k.present[0] | k.present[1] << 1 | k.present[2] << 2);
        EXPECT_EQ(c[1], k.offsets[0]);
        EXPECT_EQ(c[6], k.offsets[1]);
        EXPECT_EQ(c[7], k.offsets[2]);
        // An empty slot 0 has start register 0.
        if (k.slots[0] == nullptr) {
            EXPECT_EQ(Bitfield(c[5], 16, 7), 0u);
        }
    }
}

using FragmentStageVariantTest = HwTest;

// A new fragment variant gets its command, code and scratch buffers; family
// 10 devices limit the fragment threads to 7, the scratch buffer is still
// sized from the record's count.
TEST_F(FragmentStageVariantTest, PreparedVariantFollowsTheDevice) {
    static const uint8_t kCode[64] = {0x31};
    for (int family : {0, 1}) {
        SCOPED_TRACE(kFamilies[family].name);
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[family]));
        StageKernel* kernel = StageKernel::Create(kHwStageFragment);
        ASSERT_NE(kernel, nullptr);
        kernel->program.code = kCode;
        kernel->program.codeSize = sizeof(kCode);
        kernel->program.scratchSize = 4096;
        kernel->program.threadCount = 47;
        kernel->program.fragment.enabled[1] = 1;
        kernel->program.fragment.start[0] = 6;
        bool inserted = false;
        StageVariant* variant = StageKernel::Select(kernel, context_, VariantKey{}, &inserted);
        ASSERT_NE(variant, nullptr);
        EXPECT_TRUE(inserted);
        EXPECT_EQ(variant->ready, 1);
        const uint32_t* c = variant->command;
        EXPECT_EQ(c[0], 0x78200006u);
        EXPECT_EQ(c[3], 2u);
        EXPECT_EQ(c[4], (kFamilies[family].core == 10 ? 7u : 47u) << 24 | 2u);
        EXPECT_EQ(c[5], 6u << 16);
        ASSERT_NE(variant->code, nullptr);
        ASSERT_NE(variant->scratch, nullptr);
        EXPECT_EQ(variant->scratch->size, 4096u * 48);
        StageKernel::Release(kernel, context_);
        Close();
    }
}

}  // namespace
