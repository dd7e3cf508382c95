// The fragment stage runs a kernel over a triangle's pixels: a kernel that
// writes its payload's perspective weights, depth and W as its colour
// stores, at every covered pixel, the values GL's interpolation gives at
// the pixel centre, at SIMD8, SIMD16 and SIMD32.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sim/gpu/fragment_stage.h"
#include "tests/sim/render_target_write_kernel.h"

namespace {

constexpr uint64_t kBase = 0x10000;
constexpr uint32_t kTable = 0x40, kTargetState = 0x100, kKernel = 0x800, kPixels = 0x1000;
constexpr int kSize = 16;  // the RGBA32F target is 16 x 16

// The object's bytes: the RGBA32F target's surface state at binding-table
// entry 0, its pixels zero.
std::vector<uint8_t> TargetBytes() {
    std::vector<uint8_t> bytes(0x2000, 0);
    const uint32_t target[8] = {1u << 29 | 0x000u << 18, static_cast<uint32_t>(kBase + kPixels),
                                (kSize - 1u) << 16 | (kSize - 1u), kSize * 16 - 1};
    std::memcpy(bytes.data() + kTargetState, target, sizeof target);
    std::memcpy(bytes.data() + kTable, &kTargetState, 4);
    return bytes;
}

// The state of a dispatching draw of the kernel at kKernel, alone at its
// width, with the windower's dword 1 `inputs` and the kernel's start
// register.
simgpu::FragmentState State(uint32_t inputs, uint32_t width, uint32_t start) {
    simgpu::FragmentState s;
    s.windower[1] = inputs | 1u << 29;
    s.fragment[4] = width == 8 ? 1 : width == 16 ? 2 : 4;
    s.fragment[1] = kKernel;
    s.fragment[5] = start << 16;
    s.instructionBase = kBase;
    s.surfaceBase = kBase;
    s.bindingTable = kTable;
    return s;
}

// The triangle's covered pixels of the target.
std::vector<std::pair<int32_t, int32_t>> Covered(const simgpu::WindowVertex t[3]) {
    std::vector<std::pair<int32_t, int32_t>> pixels;
    simgpu::RasterizeTriangle(t[0], t[1], t[2], {0, 0, kSize - 1, kSize - 1}, {}, false,
                              [&](const simgpu::Fragment& f) {
                                  pixels.push_back({f.x, f.y});
                              });
    return pixels;
}

// A SIMD32 thread shades eight subspans, four a half, each half's items
// (weights, depth, W) after the first half's: r3-r10 and r11-r18. A small
// triangle of fewer than eight subspans runs one thread of them.
TEST(GpuFragmentStageTest, AKernelStoresItsPixelsInterpolatedInputs) {
    const simgpu::WindowVertex triangles[2][3] = {
        {{1.0f, 1.0f, 0.2f, 1.0f}, {15.0f, 2.0f, 0.6f, 0.5f}, {3.0f, 14.5f, 1.0f, 0.25f}},
        {{5.2f, 6.1f, 0.3f, 1.0f}, {9.7f, 6.9f, 0.5f, 0.5f}, {6.3f, 9.8f, 0.9f, 0.25f}},
    };
    for (const auto& t : triangles) {
        for (uint32_t family : {9u, 10u, 11u, 12u}) {
            for (uint32_t width : {8u, 16u, 32u}) {
                SCOPED_TRACE("family " + std::to_string(family) + " SIMD" + std::to_string(width) +
                             (&t == &triangles[0] ? " large" : " small"));
                std::vector<uint8_t> bytes = TargetBytes();
                // Perspective pixel weights, source depth and W: r2 onwards
                // at SIMD8 and SIMD16, 8 registers a half from r3 at SIMD32.
                const uint32_t r = width == 8 ? 1 : 2;
                const uint32_t halves = width == 32 ? 2 : 1;
                const uint32_t first = 1 + halves;
                const std::vector<uint8_t> code =
                    RenderTargetWriteKernel(family, width, first, first + 4 * r);
                std::memcpy(bytes.data() + kKernel, code.data(), code.size());
                simgpu::AddressSpace space({{1, kBase, bytes.size(), bytes.data()}});
                const simgpu::FragmentState s =
                    State(1u << 11 | 1u << 19 | 1u << 20, width, first + halves * 4 * r);
                const std::vector<std::pair<int32_t, int32_t>> pixels = Covered(t);
                std::set<std::pair<int32_t, int32_t>> subspans;
                for (const auto& [x, y] : pixels) subspans.insert({x & ~1, y & ~1});
                if (&t == &triangles[0]) {
                    ASSERT_GT(pixels.size(), 40u);
                } else {
                    ASSERT_GT(subspans.size(), 1u);
                    ASSERT_LT(subspans.size(), 8u);
                }
                simgpu::BatchResult counts;
                ASSERT_EQ(simgpu::ShadeFragments(space, static_cast<int32_t>(family), s, width, t,
                                                 pixels, &counts),
                          "");
                // One thread per width / 4 subspans.
                EXPECT_EQ(counts.threads, (subspans.size() + width / 4 - 1) / (width / 4));
                std::vector<bool> covered(kSize * kSize, false);
                for (const auto& [x, y] : pixels) covered[y * kSize + x] = true;
                for (int y = 0; y < kSize; ++y)
                    for (int x = 0; x < kSize; ++x) {
                        float rgba[4];
                        std::memcpy(rgba, bytes.data() + kPixels + y * kSize * 16 + x * 16, 16);
                        if (!covered[y * kSize + x]) {
                            EXPECT_EQ(rgba[0], 0.0f) << x << "," << y;
                            continue;
                        }
                        // Window-space weights at the centre, from the
                        // vertices on the 1/256 pixel grid the rasterizer
                        // snaps them to, then GL's perspective-correct ones.
                        const auto snap = [](float v) { return std::round(v * 256.0) / 256.0; };
                        const double px = x + 0.5, py = y + 0.5;
                        const double x0 = snap(t[0].x), y0 = snap(t[0].y);
                        const double ax = snap(t[1].x) - x0, ay = snap(t[1].y) - y0;
                        const double bx = snap(t[2].x) - x0, by = snap(t[2].y) - y0;
                        const double det = ax * by - ay * bx, qx = px - x0, qy = py - y0;
                        const double l1 = (qx * by - qy * bx) / det, l2 = (ax * qy - ay * qx) / det;
                        const double l0 = 1 - l1 - l2;
                        const double q = l0 * t[0].invW + l1 * t[1].invW + l2 * t[2].invW;
                        EXPECT_NEAR(rgba[0], l1 * t[1].invW / q, 1e-5) << x << "," << y;
                        EXPECT_NEAR(rgba[1], l2 * t[2].invW / q, 1e-5) << x << "," << y;
                        EXPECT_NEAR(rgba[2], l0 * t[0].z + l1 * t[1].z + l2 * t[2].z, 1e-5);
                        EXPECT_NEAR(rgba[3], 1 / q, 1e-5);
                    }
            }
        }
    }
}

// A kernel that reads registers its payload does not define sees the
// poison: with only the perspective weights announced, the registers the
// kernel takes for depth and W lie past the payload, and its blue and alpha
// hold the poison's bits at every covered pixel.
TEST(GpuFragmentStageTest, RegistersThePayloadDoesNotDefineHoldThePoison) {
    const simgpu::WindowVertex t[3] = {
        {1.0f, 1.0f, 0.2f, 1.0f}, {15.0f, 2.0f, 0.6f, 0.5f}, {3.0f, 14.5f, 1.0f, 0.25f}};
    for (uint32_t family : {9u, 12u}) {
        for (uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("family " + std::to_string(family) + " SIMD" + std::to_string(width));
            std::vector<uint8_t> bytes = TargetBytes();
            const std::vector<uint8_t> code = RenderTargetWriteKernel(family, width);
            std::memcpy(bytes.data() + kKernel, code.data(), code.size());
            simgpu::AddressSpace space({{1, kBase, bytes.size(), bytes.data()}});
            const uint32_t r = width / 8;
            // Perspective pixel weights alone.
            const simgpu::FragmentState s = State(1u << 11, width, 2 + 4 * r);
            const std::vector<std::pair<int32_t, int32_t>> pixels = Covered(t);
            ASSERT_GT(pixels.size(), 40u);
            simgpu::BatchResult counts;
            ASSERT_EQ(simgpu::ShadeFragments(space, static_cast<int32_t>(family), s, width, t,
                                             pixels, &counts),
                      "");
            for (const auto& [x, y] : pixels) {
                uint32_t rgba[4];
                std::memcpy(rgba, bytes.data() + kPixels + y * kSize * 16 + x * 16, 16);
                EXPECT_NE(rgba[0], simgpu::kPoison) << x << "," << y;
                EXPECT_EQ(rgba[2], simgpu::kPoison) << x << "," << y;
                EXPECT_EQ(rgba[3], simgpu::kPoison) << x << "," << y;
            }
        }
    }
}

}  // namespace
