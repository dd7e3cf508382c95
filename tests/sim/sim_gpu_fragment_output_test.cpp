// A fragment thread's render-target writes reach the target its binding
// table names, each covered and enabled channel at its subspan's pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/gpu/fragment_output.h"
#include "sim/gpu/multisample_control.h"
#include "sim/gpu/output_merger.h"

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

// The targets kept for a primitive's later dispatches are taken again only
// for the same surface-state words: a write after the state's address
// changed, or after the entry named a null state, goes where the state then
// says, and a state then outside the objects still stops the batch.
TEST(GpuFragmentOutputTest, KeptTargetsFollowTheStateEachWriteReads) {
    Memory m;
    const simgpu::AddressSpace space = m.Space();
    simgpu::KeptRenderTargets kept;
    simgpu::FragmentDispatch d;
    d.subspans = 1;
    d.x[0] = 0;
    d.y[0] = 0;
    d.covered = 0xF;
    const auto store = [&](uint32_t binding) {
        return simgpu::StoreRenderTargetWrites(space, kBase, kTable, d, {Write(binding, 0, 8, 0xF)},
                                               nullptr, nullptr, true, 9, 0, &kept);
    };
    ASSERT_EQ(store(0), "");
    EXPECT_EQ(m.Pixel(0, 0)[0], 0);  // channel 0: red 0
    EXPECT_EQ(m.Pixel(0, 0)[3], 255);
    // The state now names the pixels one row lower (32 bytes on).
    std::memset(m.bytes.data() + 0x1000, kUntouched, 8 * 32);
    const uint32_t lower = static_cast<uint32_t>(kPixels + 32);
    std::memcpy(m.bytes.data() + kTargetState + 4, &lower, 4);
    ASSERT_EQ(store(0), "");
    EXPECT_EQ(m.Pixel(0, 0)[0], kUntouched);
    EXPECT_EQ(m.Pixel(0, 1)[3], 255);
    EXPECT_EQ(m.Pixel(0, 2)[3], 255);
    // The entry now names the null state: nothing is stored.
    std::memset(m.bytes.data() + 0x1000, kUntouched, 8 * 32);
    const uint32_t null = kNullState;
    std::memcpy(m.bytes.data() + kTable, &null, 4);
    ASSERT_EQ(store(0), "");
    for (int i = 0; i < 64; ++i) EXPECT_EQ(m.Pixel(i % 8, i / 8)[0], kUntouched) << i;
    // And then a state past the object's end.
    const uint32_t outside = 0x2000;
    std::memcpy(m.bytes.data() + kTable, &outside, 4);
    EXPECT_EQ(store(0), "render-target surface state at 0x12000, outside the batch's objects");
}

// The targets kept for a draw's later primitives are taken again only for
// the layer they were decoded for: with the same state words, a primitive
// drawn into layer 1 of a two-layer array stores into that layer, as it
// does with no target kept, and leaves layer 0 as the first primitive
// wrote it.
TEST(GpuFragmentOutputTest, KeptTargetsAreTakenForTheirOwnLayer) {
    const auto layered = [](Memory& m) {
        uint32_t dw4 = 1u << 7;  // two layers: the extent past the first is 1
        std::memcpy(m.bytes.data() + kTargetState + 16, &dw4, 4);
    };
    simgpu::FragmentDispatch d;
    d.subspans = 1;
    d.covered = 0xF;
    const auto store = [&](const simgpu::AddressSpace& space, uint32_t layer,
                           simgpu::KeptRenderTargets* kept) {
        return simgpu::StoreRenderTargetWrites(space, kBase, kTable, d, {Write(0, 0, 8, 0xF)},
                                               nullptr, nullptr, true, 9, layer, kept);
    };
    Memory withKept, apart, first;
    for (Memory* m : {&withKept, &apart, &first}) layered(*m);
    const simgpu::AddressSpace keptSpace = withKept.Space(), apartSpace = apart.Space(),
                               firstSpace = first.Space();
    simgpu::KeptRenderTargets kept;
    ASSERT_EQ(store(keptSpace, 0, &kept), "");
    ASSERT_EQ(store(keptSpace, 1, &kept), "");
    ASSERT_EQ(store(apartSpace, 0, nullptr), "");
    ASSERT_EQ(store(apartSpace, 1, nullptr), "");
    ASSERT_EQ(store(firstSpace, 0, nullptr), "");
    EXPECT_EQ(withKept.bytes, apart.bytes);
    // Layer 1 lies elsewhere than layer 0: its store changed other bytes.
    EXPECT_NE(apart.bytes, first.bytes);
    EXPECT_EQ(std::memcmp(withKept.Pixel(0, 0), first.Pixel(0, 0), 2 * 32), 0);
}

// A write to layer L of a multisampled 2D array (the state's first array
// element L) stores sample s in slice L x count + s and leaves the pixel's
// control value naming each sample's slice at layer L's place in the
// control surface: the control surface is an array of the main surface's
// height and layers, so its layers lie the main surface's array pitch in
// rows apart (the level-0 height aligned to the vertical alignment, 4 rows
// on family 9 as the state asks, 16 on family 12; the state asks for the
// compact spacing), each row the control surface's pitch. No other layer's
// control values change.
TEST(GpuFragmentOutputTest, AMultisampledLayerKeepsItsControlValuesAtItsOwnPlace) {
    constexpr uint32_t kLayers = 3, kControlPitch = 256;
    constexpr uint64_t kControl = 0x40000;
    for (const int32_t family : {9, 12}) {
        for (const uint32_t count : {4u, 8u}) {
            for (const uint32_t layer : {1u, 2u}) {
                SCOPED_TRACE("family " + std::to_string(family) + ", " + std::to_string(count) +
                             " samples, layer " + std::to_string(layer));
                const uint32_t rows = family == 9 ? 8 : 16;  // 8 rows aligned
                std::vector<uint8_t> main(0x1000 + kLayers * count * rows * 32, kUntouched);
                std::vector<uint8_t> control(kLayers * rows * kControlPitch, 0);
                const uint32_t code = count == 4 ? 2 : 3;
                const uint32_t target[8] = {
                    1u << 29 | 1u << 28 | 0x0C7u << 18 | (family == 9 ? 1u << 16 : 0u) | 1u << 10,
                    static_cast<uint32_t>(kPixels),
                    7u << 16 | 7u,
                    (kLayers * count - 1) << 21 | 31,
                    layer << 18 | code << 3,
                    0,
                    static_cast<uint32_t>(kControl) | (kControlPitch / 128 - 1) << 3 | 1,
                    0};
                std::memcpy(main.data() + kTargetState, target, sizeof target);
                std::memcpy(main.data() + kTable, &kTargetState, 4);
                // The control surface's object is Y-tiled, as the GPU keeps
                // every object: in rows of its pitch.
                const simgpu::AddressSpace space(
                    {{1, kBase, main.size(), main.data()},
                     {2, kControl, control.size(), control.data(), 2, kControlPitch}});
                simgpu::OutputMerger merger;
                simgpu::SamplePattern pattern;
                pattern.count = count;
                merger.UseSamples(pattern, 0xFF, false);
                simgpu::FragmentDispatch d;
                d.subspans = 2;
                d.x[0] = 2, d.y[0] = 4, d.x[1] = 6, d.y[1] = 0;
                d.covered = 0xFF;
                for (uint32_t& samples : d.samples) samples = (1u << count) - 1;
                ASSERT_EQ(simgpu::StoreRenderTargetWrites(space, kBase, kTable, d,
                                                          {Write(0, 0, 8, 0xFF)}, &merger,
                                                          nullptr, true, family),
                          "");
                const uint32_t bytes = simgpu::ControlBytes(count);
                const uint64_t separate = simgpu::SeparateSamplesControl(count);
                int wrong = 0;
                for (uint32_t l = 0; l < kLayers; ++l) {
                    for (uint32_t y = 0; y < 8; ++y) {
                        for (uint32_t x = 0; x < 8; ++x) {
                            uint64_t value = 0;
                            std::memcpy(&value,
                                        control.data() + (l * rows + y) * kControlPitch + x * bytes,
                                        bytes);
                            const bool written = l == layer && ((x >= 2 && x < 4 && y >= 4 &&
                                                                 y < 6) ||
                                                                (x >= 6 && y < 2));
                            if (value != (written ? separate : 0) && ++wrong <= 4)
                                ADD_FAILURE() << "control of layer " << l << " pixel " << x
                                              << ", " << y << ": " << value;
                            for (uint32_t k = 0; k < count; ++k) {
                                const uint8_t red = main[0x1000 + ((l * count + k) * rows + y) * 32 +
                                                         x * 4];
                                if ((red != kUntouched) != written && ++wrong <= 4)
                                    ADD_FAILURE() << "sample " << k << " of layer " << l
                                                  << " pixel " << x << ", " << y << ": "
                                                  << int(red);
                            }
                        }
                    }
                }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

}  // namespace
