// A fragment thread's render-target writes reach the target its binding
// table names, each covered and enabled channel at its subspan's pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/gpu/fragment_output.h"

namespace {

constexpr uint64_t kBase = 0x10000;       // the object's GPU address and surface base
constexpr uint32_t kTable = 0x40;         // binding table, from the base
constexpr uint32_t kTargetState = 0x100;  // RGBA8 target 8 x 8, pitch 32
constexpr uint32_t kNullState = 0x140;
constexpr uint64_t kPixels = kBase + 0x1000;
constexpr uint8_t kUntouched = 0xCD;

struct Memory {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x2000, 0);
    Memory() {
        std::memset(bytes.data() + 0x1000, kUntouched, 8 * 32);
        const uint32_t target[8] = {
            1u << 29 | 0x0C7u << 18, static_cast<uint32_t>(kPixels), 7u << 16 | 7u, 31, 0, 0, 0, 0};
        const uint32_t null[8] = {7u << 29, 0, 0, 0, 0, 0, 0, 0};
        std::memcpy(bytes.data() + kTargetState, target, sizeof target);
        std::memcpy(bytes.data() + kNullState, null, sizeof null);
        const uint32_t entries[3] = {kTargetState, kNullState, 0};  // entry 2: the base's state
        std::memcpy(bytes.data() + kTable, entries, sizeof entries);
    }
    simgpu::AddressSpace Space() {
        return simgpu::AddressSpace({{1, kBase, bytes.size(), bytes.data()}});
    }
    const uint8_t* Pixel(int x, int y) const { return bytes.data() + 0x1000 + y * 32 + x * 4; }
};

// A write of `channels` channels from `first`, channel c coloured
// (c / 16, 1 - c / 16, 0.5, 1).
EuInterpreter::RenderTargetWrite Write(uint32_t binding, uint32_t first, uint32_t channels,
                                       uint32_t enabled) {
    EuInterpreter::RenderTargetWrite w;
    w.binding = binding;
    w.firstChannel = first;
    w.channels = channels;
    w.enabled = enabled;
    w.last = true;
    for (uint32_t c = 0; c < 4; ++c) w.colour[c].resize(channels);
    for (uint32_t i = 0; i < channels; ++i) {
        const float ch = static_cast<float>(first + i);
        const float rgba[4] = {ch / 16, 1 - ch / 16, 0.5f, 1.0f};
        for (uint32_t c = 0; c < 4; ++c) std::memcpy(&w.colour[c][i], &rgba[c], 4);
    }
    return w;
}

TEST(GpuFragmentOutputTest, CoveredEnabledChannelsStoreAtTheirPixels) {
    for (const uint32_t width : {8u, 16u}) {
        SCOPED_TRACE(width);
        Memory m;
        const simgpu::AddressSpace space = m.Space();
        simgpu::FragmentDispatch d;
        d.width = width;
        d.subspans = width / 4;
        const int32_t corners[4][2] = {{2, 4}, {6, 0}, {0, 0}, {4, 6}};
        for (uint32_t s = 0; s < d.subspans; ++s) {
            d.x[s] = corners[s][0];
            d.y[s] = corners[s][1];
        }
        d.covered = width == 8 ? 0xDEu : 0x7BDEu;
        // SIMD16 as one write; SIMD8 as one write of the thread's 8 channels
        // with channel 1 disabled by the kernel.
        const uint32_t enabled = width == 8 ? 0xFDu : 0xFFFFu;
        const std::vector<EuInterpreter::RenderTargetWrite> writes = {Write(0, 0, width, enabled),
                                                                      Write(1, 0, width, 0xFFFF)};
        ASSERT_EQ(simgpu::StoreRenderTargetWrites(space, kBase, kTable, d, writes), "");
        std::vector<bool> stored(64, false);
        for (uint32_t ch = 0; ch < width; ++ch) {
            const uint32_t s = ch / 4, k = ch % 4;
            const int x = d.x[s] + (k & 1), y = d.y[s] + (k >> 1);
            const uint8_t* p = m.Pixel(x, y);
            SCOPED_TRACE("channel " + std::to_string(ch));
            if (((d.covered & enabled) >> ch & 1) == 0) {
                EXPECT_EQ(p[0], kUntouched);
                continue;
            }
            stored[y * 8 + x] = true;
            // GL's unorm conversion: round(c x 255).
            const double r = ch / 16.0, g = 1 - ch / 16.0;
            EXPECT_EQ(p[0], static_cast<uint8_t>(r * 255 + 0.5));
            EXPECT_EQ(p[1], static_cast<uint8_t>(g * 255 + 0.5));
            EXPECT_EQ(p[2], 128);
            EXPECT_EQ(p[3], 255);
        }
        for (int i = 0; i < 64; ++i)
            if (!stored[i]) {
                EXPECT_EQ(m.Pixel(i % 8, i / 8)[0], kUntouched) << i;
            }
    }
}

// An entry of 0 is the offset of the state at the surface-state base (the
// driver keeps its null surface state there): a null state there drops the
// write. An entry past the object's end stops the batch.
TEST(GpuFragmentOutputTest, AnEntryOfZeroNamesTheStateAtTheBaseAndAnUnlistedOneStops) {
    Memory m;
    std::memcpy(m.bytes.data(), m.bytes.data() + kNullState, 32);
    const simgpu::AddressSpace space = m.Space();
    simgpu::FragmentDispatch d;
    d.subspans = 2;
    d.covered = 0xFF;
    EXPECT_EQ(simgpu::StoreRenderTargetWrites(space, kBase, kTable, d, {Write(2, 0, 8, 0xFF)}), "");
    for (int i = 0; i < 64; ++i) EXPECT_EQ(m.Pixel(i % 8, i / 8)[0], kUntouched) << i;
    // A table whose entry lies past the object's end.
    EXPECT_EQ(simgpu::StoreRenderTargetWrites(space, kBase, 0x1FE0, d, {Write(8, 0, 8, 0xFF)}),
              "binding-table entry 8 at 0x12000, outside the batch's objects");
}

}  // namespace
