// Clears on the simulated GPU, from batches laid out as the driver's clear
// pipeline lays them out: rectangle lists with the vertex stage off and
// the viewport transform off, the vertices {X, Y, 1, 1} in window pixels
// (or in auxiliary blocks for fast clears and resolves), and binding-table
// entry 0 of the fragment stage as the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "sim/gpu/gpu_device.h"
#include "sim/gpu/sampler.h"

namespace {

constexpr uint64_t kBase = 0x100000;  // the one object: state, vertices, kernel and pixels
constexpr uint32_t kViewport = 0x000, kScissor = 0x040, kBlend = 0x0C0, kVertices = 0x100;
constexpr uint32_t kBindingTable = 0x200, kTarget = 0x240, kKernel = 0x300, kPixels = 0x1000;
constexpr int kWidth = 64, kHeight = 48;  // the RGBA8 target, 4 bytes a pixel
constexpr uint32_t kFourUnorm8 = 0xC7;
constexpr uint32_t kPoison = simgpu::kFastClearPoison;
constexpr uint8_t kUntouched = 0x5A;  // what the pixels hold before the first batch

// The colour-clear kernels: a move of the flat input's colour into the
// payload and one replicated render-target write; the form of devices with
// the fragment-dispatch flag sends a header (r0 and r1) before the colour.
const std::vector<uint8_t> kColourClearKernel = {
    0x01, 0x02, 0x40, 0x00, 0x21, 0x00, 0xc0, 0x2f, 0x8c, 0x00, 0x87, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x32, 0x00, 0x80, 0x05, 0x28, 0x0d, 0x00, 0x20, 0xc0, 0x0f, 0x8d, 0x00, 0x00, 0x11, 0x03, 0x82};
const std::vector<uint8_t> kColourClearKernelWithHeader = {
    0x01, 0x02, 0x40, 0x00, 0x21, 0x00, 0xc0, 0x2f, 0x8c, 0x00, 0x87, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x4d, 0x00, 0x20, 0x07, 0x7d, 0x01, 0x00, 0x01, 0x4d, 0x00, 0x20, 0x07, 0x7c, 0x00, 0x00,
    0x32, 0x00, 0x80, 0x05, 0x28, 0x0d, 0x00, 0x20, 0x80, 0x0f, 0x8d, 0x00, 0x00, 0x11, 0x0b, 0x86};

enum class Op { kColour, kFastClear, kResolve };

struct Surface {
    bool tiled = true, yMajor = false, aux = true, multisampled = false;
    uint32_t clearBits = 0;  // DW7 31-28: red, green, blue, alpha
    // A multisampled target of interleaved samples (DW4 bit 6), drawn with
    // the multisample command of its count: all samples in slice 0, the
    // pixels as many fewer than the 64 x 48 texels as the samples widen
    // them.
    bool interleaved = false;
};

// The control surface of a multisampled target: a Y-tiled object of its
// own, 512 bytes a row (64 pixels of 8 bytes at sixteen samples).
constexpr uint64_t kControlBase = 0x400000;
constexpr uint32_t kControlPitch = 512;

// The GPU's memory and one hardware context, kept across batches.
class ClearGpu {
  public:
    // `samples` above 1: a multisampled target of that many stored samples,
    // each in its own array slice, with a control surface.
    // `level` 1 draws level 1 of the target: 32 x 24 pixels that start 48
    // rows below level 0 of each slice (its aligned height at the two-row
    // alignment of family 9), at column 0, in the samples' slices and in
    // the control surface alike.
    explicit ClearGpu(const std::vector<uint8_t>& kernel = kColourClearKernel, uint32_t samples = 1,
                      uint32_t level = 0)
        : samples_(samples), level_(level), kernel_(kernel) {
        const uint32_t dw[8] = {TargetState({})[0], 0, TargetState({})[2], TargetState({})[3],
                                SampleField(), 0, 0, 0};
        const simgpu::TextureSurface layout = simgpu::DecodeTextureSurface(9, dw);
        for (uint32_t k = 0; k < samples; ++k)
            sampleOffset_.push_back(k == 0 ? 0 : simgpu::TexelOffset(9, layout, 0, k, 0, 0));
        const size_t bytes = sampleOffset_.back() + kWidth * (kHeight + kLevelOneRows) * 4;
        memory_.assign(kPixels + bytes, 0);
        std::memset(&memory_[kPixels], kUntouched, bytes);
        control_.assign(size_t{kControlPitch} * (kHeight + kLevelOneRows), 0);
        c_.bases[1] = c_.bases[2] = c_.bases[4] = kBase;
    }

    // One rectangle from (x1, y1) to (x2, y2), exclusive, with the drawing
    // rectangle over it; `colour` goes with the vertices of a colour clear.
    simgpu::BatchResult Rectangle(Op op, const Surface& s, int x1, int y1, int x2, int y2,
                                  const std::array<float, 4>& colour = {}) {
        const float viewport[16] = {0, 0, 0.5f, 0, 0, 0.5f};
        const uint32_t scissor[2] = {0, 0xFFFFFFFF};
        const uint32_t blend[2] = {0x00108021, 0x00000F0B};
        std::memcpy(&memory_[kViewport], viewport, sizeof viewport);
        std::memcpy(&memory_[kScissor], scissor, sizeof scissor);
        std::memcpy(&memory_[kBlend], blend, sizeof blend);
        const float corners[3][2] = {
            {float(x2), float(y2)}, {float(x1), float(y2)}, {float(x1), float(y1)}};
        const bool colourClear = op == Op::kColour;
        const uint32_t pitch = colourClear ? 32 : 16;
        for (int v = 0; v < 3; ++v) {
            const float vertex[8] = {corners[v][0], corners[v][1], 1,         1,
                                     colour[0],     colour[1],     colour[2], colour[3]};
            std::memcpy(&memory_[kVertices + v * pitch], vertex, pitch);
        }
        const std::array<uint32_t, 8> target = TargetState(s);
        std::memcpy(&memory_[kTarget], target.data(), sizeof target);
        std::memcpy(&memory_[kBindingTable], &kTarget, 4);
        std::memcpy(&memory_[kKernel], kernel_.data(), kernel_.size());
        const uint32_t element = 0x02000000, floats = 0x11110000;
        if (colourClear) {
            c_.commands[0x7809] = {0x78090005, element,      0x22220000, element,
                                   floats,     element | 16, floats};
        } else {
            c_.commands[0x7809] = {0x78090003, element, 0x22220000, element, floats};
        }
        c_.commands[0x7808] = {0x78080003, pitch, uint32_t(kBase + kVertices),
                               uint32_t(kBase + kVertices + 3 * pitch - 1), 0};
        c_.commands[0x7810] = {0x78100004, 0, 0, 0, 0, 0};
        c_.commands[0x7812] = {0x78120002, 0, 1u << 9, 0};
        c_.commands[0x7813] = {0x78130005, 0x00003001, 0xA0010800, 0, 0, 0, 0};
        // One flat input of the vertex entry's slot 2 (the colour).
        c_.commands[0x781F] = {
            0x781F000C, 1u << 22 | 1u << 11 | 1u << 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0};
        c_.commands[0x7814] = {0x78140001, 0x20000184, 0};
        if (s.interleaved) {
            // The count's code and positions (the rasterization mode of the
            // windower covers every sample by the pixel centre).
            c_.commands[0x790D] = {0x790D0002, SampleField() >> 2, 0xEAA26E26, 0x1FFB71D3};
        }
        const uint32_t selects = op == Op::kColour      ? 1u << 10
                                 : op == Op::kFastClear ? 1u << 8
                                                        : 1u << 6;
        c_.commands[0x7820] = {0x78200006, kKernel, 1u << 31, 0, 15u << 24 | selects | 2,
                               4u << 16,   0,       0};
        c_.commands[0x7821] = {0x78210000, kViewport};
        c_.commands[0x780F] = {0x780F0000, kScissor};
        c_.commands[0x7824] = {0x78240000, kBlend | 1};
        c_.commands[0x782A] = {0x782A0000, kBindingTable};
        c_.commands[0x7900] = {0x79000002, uint32_t(y1) << 16 | uint32_t(x1),
                               uint32_t(y2 - 1) << 16 | uint32_t(x2 - 1), 0};
        const uint32_t batch[8] = {0x7B000005, 15, 3, 0, 1, 0, 0, 0x05000000};
        // The object is registered with the target's tiling and pitch, as
        // the kernel's set-tiling request records them.
        const uint32_t tiling = s.tiled ? (s.yMajor ? 2 : 1) : 0;
        const simgpu::AddressSpace space(
            {{1, kBase, memory_.size(), memory_.data(), tiling, tiling ? kWidth * 4u : 0},
             {2, kControlBase, control_.size(), control_.data(), 2, kControlPitch}});
        simgpu::Device device;
        device.family = 9;
        device.clock = [] { return uint64_t{0}; };
        return simgpu::ExecuteBatch(
            c_, space, {reinterpret_cast<const uint8_t*>(batch), sizeof batch, 0x200000}, device);
    }

    // Pixels and control values of the drawn level (`level` 0: level 0),
    // in its own coordinates.
    uint32_t Pixel(int x, int y, uint32_t sample = 0, int level = -1) const {
        uint32_t v;
        std::memcpy(&v, &memory_[PixelAt(x, y, sample, level)], 4);
        return v;
    }
    void SetPixel(int x, int y, uint32_t v, uint32_t sample = 0) {
        std::memcpy(&memory_[PixelAt(x, y, sample, -1)], &v, 4);
    }
    // A multisampled target's control value of a pixel.
    uint64_t Control(int x, int y, int level = -1) const {
        uint64_t v = 0;
        std::memcpy(&v, &control_[ControlAt(x, y, level)], ControlBytes());
        return v;
    }
    void SetControl(int x, int y, uint64_t v) {
        std::memcpy(&control_[ControlAt(x, y, -1)], &v, ControlBytes());
    }

    // An interleaved target's pixels: two and four samples take 4 texels a
    // pair of columns, eight 8; four and eight 4 rows a pair of rows.
    uint32_t InterleavedWidth() const { return kWidth / (samples_ >= 8 ? 4 : 2); }
    uint32_t InterleavedHeight() const { return kHeight / (samples_ > 2 ? 2 : 1); }
    // Texel (x, y) of slice 0, as stored.
    uint32_t Texel(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, &memory_[kPixels + (size_t(y) * kWidth + x) * 4], 4);
        return v;
    }

  private:
    static constexpr int kLevelOneRows = 24;
    int Row(int y, int level) const {
        return y + ((level < 0 ? level_ : level) == 1 ? kHeight : 0);
    }
    size_t PixelAt(int x, int y, uint32_t sample, int level) const {
        return kPixels + sampleOffset_[sample] + (size_t(Row(y, level)) * kWidth + x) * 4;
    }
    size_t ControlAt(int x, int y, int level) const {
        return size_t(Row(y, level)) * kControlPitch + size_t(x) * ControlBytes();
    }
    // One byte a pixel at two and four samples, four at eight, eight at
    // sixteen (log2 of the count bits a sample).
    uint32_t ControlBytes() const { return samples_ <= 4 ? 1 : samples_ <= 8 ? 4 : 8; }
    // DW4's sample count (log2 in bits 5-3); a single-sample surface marked
    // multisampled carries the bit of one sample.
    uint32_t SampleField() const {
        return samples_ > 1 ? static_cast<uint32_t>(std::countr_zero(samples_)) << 3 : 0;
    }
    std::array<uint32_t, 8> TargetState(const Surface& s) const {
        const uint32_t aux = samples_ > 1 ? uint32_t(kControlBase) | (kControlPitch / 128 - 1) << 3 | 1u
                             : s.aux      ? 0x00F00000u | 1u
                                          : 0;
        return {1u << 29 | kFourUnorm8 << 18 | (s.tiled ? 1u << 14 : 0) | (s.yMajor ? 1u << 13 : 0),
                uint32_t(kBase + kPixels),
                s.interleaved ? (InterleavedHeight() - 1u) << 16 | (InterleavedWidth() - 1u)
                              : (kHeight - 1u) << 16 | (kWidth - 1u),
                kWidth * 4 - 1,
                samples_ > 1     ? SampleField() | (s.interleaved ? 1u << 6 : 0)
                : s.multisampled ? 1u
                                 : 0,
                level_,
                aux,
                s.clearBits << 28};
    }

    uint32_t samples_, level_;
    std::vector<uint64_t> sampleOffset_;
    std::vector<uint8_t> control_;
    std::vector<uint8_t> memory_;
    std::vector<uint8_t> kernel_;
    simgpu::ContextState c_;
};

constexpr uint32_t kUntouchedPixel = 0x5A5A5A5A;

// RGBA8 in memory, R in the lowest byte, by GL's UNORM conversion.
uint32_t Rgba8(const std::array<float, 4>& c) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255)) << 8 * i;
    return v;
}

// Counts the pixels that differ from want(x, y); reports the first few.
int Mismatches(const ClearGpu& gpu, const std::function<uint32_t(int, int)>& want) {
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (gpu.Pixel(x, y) != want(x, y) && ++wrong <= 3) {
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << gpu.Pixel(x, y)
                              << ", want " << want(x, y);
            }
        }
    }
    return wrong;
}

// A colour clear runs the clear kernel over exactly the pixels of its
// rectangle: x1 <= x < x2 and y1 <= y < y2.
TEST(GpuClearTest, AColourClearWritesTheRectanglesPixels) {
    struct Case {
        int x1, y1, x2, y2;
        std::array<float, 4> colour;
    };
    const Case cases[] = {
        {0, 0, kWidth, kHeight, {0.5f, 0.25f, 1.0f, 0.75f}},
        {3, 5, 13, 9, {1, 0, 0, 1}},
        {17, 0, 18, 48, {0.2f, 0.4f, 0.6f, 0.8f}},  // one column
        {40, 31, 64, 32, {0, 1, 0, 0}},             // one row
    };
    for (const auto* kernel : {&kColourClearKernel, &kColourClearKernelWithHeader}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(kernel->size()) + "-byte kernel, " + std::to_string(c.x1) +
                         "," + std::to_string(c.y1) + " to " + std::to_string(c.x2) + "," +
                         std::to_string(c.y2));
            ClearGpu gpu(*kernel);
            const simgpu::BatchResult r =
                gpu.Rectangle(Op::kColour, {}, c.x1, c.y1, c.x2, c.y2, c.colour);
            ASSERT_TRUE(r.ended) << r.fault;
            const uint32_t colour = Rgba8(c.colour);
            EXPECT_EQ(Mismatches(gpu,
                                 [&](int x, int y) {
                                     const bool in = x >= c.x1 && x < c.x2 && y >= c.y1 && y < c.y2;
                                     return in ? colour : kUntouchedPixel;
                                 }),
                      0);
        }
    }
}

// A fast clear leaves its blocks' pixels poisoned until the resolve, which
// stores the surface state's clear colour into them. Blocks: X-major 128 x
// 32 pixels cleared, 8 x 1 resolved; Y-major 64 x 64 and 4 x 2 (32-bit
// pixels).
TEST(GpuClearTest, AResolveBringsTheFastClearColourIntoTheClearedPixels) {
    struct Case {
        const char* what;
        bool yMajor;
        int clearX, clearY;      // fast-clear rectangle, in blocks
        int resolveX, resolveY;  // resolve rectangle, in blocks
        int clearedW, clearedH;  // pixels the fast clear covers
        int resolvedW, resolvedH;
    };
    const Case cases[] = {
        {"X-major whole", false, 2, 2, 8, 48, 64, 48, 64, 48},
        {"Y-major whole", true, 2, 2, 16, 24, 64, 48, 64, 48},
        {"X-major one block row, resolved whole", false, 2, 1, 8, 48, 64, 32, 64, 48},
        {"X-major whole, left half resolved", false, 2, 2, 4, 48, 64, 48, 32, 48},
        {"Y-major whole, top 10 rows resolved", true, 1, 1, 16, 5, 64, 48, 64, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t bits : {0x9u, 0xFu, 0x0u, 0x6u}) {
            SCOPED_TRACE("colour bits " + std::to_string(bits));
            Surface s;
            s.yMajor = c.yMajor;
            s.clearBits = bits;
            ClearGpu gpu;
            simgpu::BatchResult r = gpu.Rectangle(Op::kFastClear, s, 0, 0, c.clearX, c.clearY);
            ASSERT_TRUE(r.ended) << r.fault;
            const auto cleared = [&](int x, int y) { return x < c.clearedW && y < c.clearedH; };
            EXPECT_EQ(
                Mismatches(gpu,
                           [&](int x, int y) { return cleared(x, y) ? kPoison : kUntouchedPixel; }),
                0);
            r = gpu.Rectangle(Op::kResolve, s, 0, 0, c.resolveX, c.resolveY);
            ASSERT_TRUE(r.ended) << r.fault;
            const uint32_t colour = Rgba8({float(bits >> 3 & 1), float(bits >> 2 & 1),
                                           float(bits >> 1 & 1), float(bits & 1)});
            EXPECT_EQ(Mismatches(gpu,
                                 [&](int x, int y) {
                                     if (!cleared(x, y)) return kUntouchedPixel;
                                     return x < c.resolvedW && y < c.resolvedH ? colour : kPoison;
                                 }),
                      0);
        }
    }
}

// A pixel drawn between the fast clear and the resolve keeps what the draw
// wrote; a second resolve changes nothing; a colour clear over a fast
// cleared surface is not undone by its resolve.
TEST(GpuClearTest, PixelsWrittenAfterTheFastClearKeepTheirValues) {
    Surface s;
    s.clearBits = 0xF;
    ClearGpu gpu;
    ASSERT_TRUE(gpu.Rectangle(Op::kFastClear, s, 0, 0, 2, 2).ended);
    gpu.SetPixel(5, 7, 0x11223344);
    const std::array<float, 4> green = {0, 1, 0, 1};
    ASSERT_TRUE(gpu.Rectangle(Op::kColour, s, 10, 10, 20, 12, green).ended);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const simgpu::BatchResult r = gpu.Rectangle(Op::kResolve, s, 0, 0, 8, 48);
        ASSERT_TRUE(r.ended) << r.fault;
        EXPECT_EQ(Mismatches(gpu,
                             [&](int x, int y) {
                                 if (x == 5 && y == 7) return 0x11223344u;
                                 if (x >= 10 && x < 20 && y >= 10 && y < 12) return Rgba8(green);
                                 return 0xFFFFFFFFu;
                             }),
                  0);
    }
}

// A resolve of a surface that was never fast-cleared writes nothing; the
// surfaces the hardware cannot fast-clear stop the batch with their line.
TEST(GpuClearTest, FastClearsOfSurfacesWithoutBlocksStop) {
    ClearGpu gpu;
    ASSERT_TRUE(gpu.Rectangle(Op::kResolve, {}, 0, 0, 8, 48).ended);
    EXPECT_EQ(Mismatches(gpu, [](int, int) { return kUntouchedPixel; }), 0);
    struct Case {
        Surface surface;
        const char* fault;
    };
    const Case cases[] = {
        {{false, false, true, false, 0}, "fast clear of an untiled surface"},
        {{true, false, false, false, 0}, "fast clear of a surface without an auxiliary surface"},
        {{true, false, true, true, 0}, "fast clear of a surface of 1 samples not modelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const simgpu::BatchResult r = gpu.Rectangle(Op::kFastClear, c.surface, 0, 0, 2, 2);
        EXPECT_FALSE(r.ended);
        EXPECT_EQ(r.fault, c.fault);
    }
    // Interleaved samples: the driver fast-clears no such surface, and the
    // simulated GPU places no control values for them.
    ClearGpu multisampled(kColourClearKernel, 4);
    Surface interleaved;
    interleaved.interleaved = true;
    for (Op op : {Op::kFastClear, Op::kResolve}) {
        const simgpu::BatchResult r = multisampled.Rectangle(op, interleaved, 0, 0, 2, 2);
        EXPECT_FALSE(r.ended);
        EXPECT_EQ(r.fault, std::string(op == Op::kFastClear ? "fast clear" : "resolve") +
                               " of a surface of interleaved samples not modelled");
    }
}

// The resolve of a fast-cleared multisampled surface, over blocks of the
// fast clear's size (8 bytes by 2 rows of control values: 8 x 2 pixels at
// two and four samples, 2 x 2 at eight, 1 x 2 at sixteen): every
// pixel the fast clear left cleared takes the clear colour in each of its
// samples and a control value naming each sample's own slice (one bit a
// sample at two samples, two at four, three at eight, four at sixteen,
// sample s in slice s); a pixel
// written since the clear, and pixels outside the clear, keep their samples
// and values; a second resolve changes nothing.
TEST(GpuClearTest, AMultisampledResolveStoresTheClearColourInTheClearedPixelsSamples) {
    struct Case {
        uint32_t samples;
        int clearX, clearY;  // the fast clear's rectangle, in blocks: the left half
        int wholeX, wholeY;  // the resolve's: the whole surface
        uint64_t cleared, separate;
    };
    for (const Case& c : {Case{2, 4, 24, 8, 24, 0x3, 0x2}, Case{4, 4, 24, 8, 24, 0xFF, 0xE4},
                          Case{8, 16, 24, 32, 24, 0xFFFFFF, 0xFAC688},
                          Case{16, 32, 24, 64, 24, ~uint64_t{0}, 0xFEDCBA9876543210}}) {
        SCOPED_TRACE(std::to_string(c.samples) + " samples");
        for (uint32_t bits : {0x9u, 0xFu}) {
            SCOPED_TRACE("colour bits " + std::to_string(bits));
            Surface s;
            s.clearBits = bits;
            ClearGpu gpu(kColourClearKernel, c.samples);
            simgpu::BatchResult r = gpu.Rectangle(Op::kFastClear, s, 0, 0, c.clearX, c.clearY);
            ASSERT_TRUE(r.ended) << r.fault;
            EXPECT_EQ(gpu.Control(31, 47), c.cleared);
            EXPECT_EQ(gpu.Control(32, 0), 0u);
            // Pixel (5, 7) drawn after the clear: its own samples and value.
            gpu.SetControl(5, 7, c.separate);
            for (uint32_t k = 0; k < c.samples; ++k) gpu.SetPixel(5, 7, 0x01020300 + k, k);
            const uint32_t colour = Rgba8({float(bits >> 3 & 1), float(bits >> 2 & 1),
                                           float(bits >> 1 & 1), float(bits & 1)});
            for (int pass = 0; pass < 2; ++pass) {
                SCOPED_TRACE("resolve " + std::to_string(pass));
                r = gpu.Rectangle(Op::kResolve, s, 0, 0, c.wholeX, c.wholeY);
                ASSERT_TRUE(r.ended) << r.fault;
                int wrong = 0;
                for (int y = 0; y < kHeight; ++y) {
                    for (int x = 0; x < kWidth; ++x) {
                        const bool drawn = x == 5 && y == 7, cleared = x < 32 && !drawn;
                        const uint64_t value = cleared || drawn ? c.separate : 0;
                        if (gpu.Control(x, y) != value && ++wrong <= 3)
                            ADD_FAILURE() << "control " << x << ", " << y << ": " << std::hex
                                          << gpu.Control(x, y);
                        for (uint32_t k = 0; k < c.samples; ++k) {
                            const uint32_t want = drawn     ? 0x01020300 + k
                                                  : cleared ? colour
                                                            : kUntouchedPixel;
                            if (gpu.Pixel(x, y, k) != want && ++wrong <= 3)
                                ADD_FAILURE() << "pixel " << x << ", " << y << " sample " << k
                                              << ": " << std::hex << gpu.Pixel(x, y, k);
                        }
                    }
                }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

// A multisampled target drawn at level 1 keeps its control values where
// the level starts in the control surface (row 48, column 0, as in each
// sample's slice): a fast clear and a resolve of the whole 32 x 24 level
// mark and fill its pixels alone, level 0's pixels and values untouched.
TEST(GpuClearTest, AMultisampledLevelAboveZeroClearsAndResolvesAtItsOwnPlace) {
    constexpr int kLevelWidth = kWidth / 2, kLevelHeight = kHeight / 2;
    struct Case {
        uint32_t samples;
        int blocksX, blocksY;  // the level's rectangle in blocks
        uint64_t cleared, separate;
    };
    for (const Case& c : {Case{4, 4, 12, 0xFF, 0xE4}, Case{8, 16, 12, 0xFFFFFF, 0xFAC688}}) {
        SCOPED_TRACE(std::to_string(c.samples) + " samples");
        Surface s;
        s.clearBits = 0xC;
        ClearGpu gpu(kColourClearKernel, c.samples, 1);
        const uint32_t colour = Rgba8({1, 1, 0, 0});
        for (Op op : {Op::kFastClear, Op::kResolve}) {
            SCOPED_TRACE(op == Op::kFastClear ? "fast clear" : "resolve");
            const simgpu::BatchResult r = gpu.Rectangle(op, s, 0, 0, c.blocksX, c.blocksY);
            ASSERT_TRUE(r.ended) << r.fault;
            int wrong = 0;
            for (int level = 0; level < 2; ++level) {
                for (int y = 0; y < (level ? kLevelHeight : kHeight); ++y) {
                    for (int x = 0; x < (level ? kLevelWidth : kWidth); ++x) {
                        const uint64_t value = level == 0             ? 0
                                               : op == Op::kFastClear ? c.cleared
                                                                      : c.separate;
                        if (gpu.Control(x, y, level) != value && ++wrong <= 3)
                            ADD_FAILURE() << "level " << level << " control " << x << ", " << y
                                          << ": " << std::hex << gpu.Control(x, y, level);
                        for (uint32_t k = 0; k < c.samples; ++k) {
                            const uint32_t want =
                                level == 1 && op == Op::kResolve ? colour : kUntouchedPixel;
                            if (gpu.Pixel(x, y, k, level) != want && ++wrong <= 3)
                                ADD_FAILURE() << "level " << level << " pixel " << x << ", " << y
                                              << " sample " << k << ": " << std::hex
                                              << gpu.Pixel(x, y, k, level);
                        }
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// A colour rectangle drawn into a target of interleaved samples stores
// each sample of each covered pixel at the layout's place in slice 0:
// x' = 4 (x >> 1) + 2 (s & 1) + (x & 1) at two and four samples,
// 8 (x >> 1) + (s & 4) + 2 (s & 1) + (x & 1) at eight; y' = y at two,
// 4 (y >> 1) + (s & 2) + (y & 1) at four and eight. Every other texel keeps
// its bytes.
TEST(GpuClearTest, ARectangleIntoInterleavedSamplesStoresEachSampleAtItsPlace) {
    const std::array<float, 4> colour = {0.25f, 0.5f, 1.0f, 1.0f};
    const int x1 = 3, y1 = 5, x2 = 13, y2 = 10;
    for (const uint32_t samples : {2u, 4u, 8u}) {
        SCOPED_TRACE(std::to_string(samples) + " samples");
        Surface s;
        s.interleaved = true;
        ClearGpu gpu(kColourClearKernel, samples);
        const simgpu::BatchResult r = gpu.Rectangle(Op::kColour, s, x1, y1, x2, y2, colour);
        ASSERT_TRUE(r.ended) << r.fault;
        std::set<std::pair<int, int>> written;
        for (int y = y1; y < y2; ++y) {
            for (int x = x1; x < x2; ++x) {
                for (uint32_t k = 0; k < samples; ++k) {
                    const int column = samples == 8
                                           ? 8 * (x >> 1) + int(k & 4) + 2 * int(k & 1) + (x & 1)
                                           : 4 * (x >> 1) + 2 * int(k & 1) + (x & 1);
                    const int row = samples == 2 ? y : 4 * (y >> 1) + int(k & 2) + (y & 1);
                    written.insert({column, row});
                }
            }
        }
        ASSERT_EQ(written.size(), size_t((x2 - x1) * (y2 - y1)) * samples);
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t want = written.count({x, y}) ? Rgba8(colour) : kUntouchedPixel;
                if (gpu.Texel(x, y) != want && ++wrong <= 3)
                    ADD_FAILURE() << "texel " << x << ", " << y << ": " << std::hex
                                  << gpu.Texel(x, y);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
