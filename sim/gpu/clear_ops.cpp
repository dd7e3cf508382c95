#include "sim/gpu/clear_ops.h"

#include <algorithm>
#include <cstring>

#include "sim/gpu/multisample_control.h"
#include "sim/gpu/sampler.h"
#include "sim/gpu/surface_records.h"

namespace simgpu {

bool AuxBlockOf(const RenderTarget& target, bool resolve, AuxBlock* block, std::string* fault) {
    const uint32_t bits = 8 * PixelBytes(target.format);
    if (bits == 0) {
        *fault = "fast clear of render-target format " + Hex(target.format) + " not modelled";
    } else if (!target.tiled) {
        *fault = "fast clear of an untiled surface";
    } else if (target.yMajor) {
        *block = resolve ? AuxBlock{128 / bits, 2} : AuxBlock{2048 / bits, 64};
    } else {
        *block = resolve ? AuxBlock{256 / bits, 1} : AuxBlock{4096 / bits, 32};
    }
    return fault->empty();
}

namespace {

using Blocks = std::vector<std::pair<int32_t, int32_t>>;

// Calls `visit(x, y)` for each pixel of the target inside the blocks (of
// `unit` pixels each); the first fault line it returns ends the walk.
template <typename Visit>
std::string EachBlockPixel(const Blocks& blocks, const AuxBlock& unit, const RenderTarget& target,
                           Visit visit) {
    for (const auto& [bx, by] : blocks) {
        if (bx < 0 || by < 0) continue;
        const uint32_t x0 = bx * unit.width, y0 = by * unit.height;
        const uint32_t x1 = std::min(target.width, x0 + unit.width);
        const uint32_t y1 = std::min(target.height, y0 + unit.height);
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                if (std::string fault = visit(x, y); !fault.empty()) return fault;
    }
    return "";
}

// The control surface of a multisampled fast clear or resolve: the sample
// count, the block of pixels a rectangle unit covers (8 bytes by 2 rows of
// control values: 8 x 2 pixels for two and four samples, 2 x 2 for eight,
// 1 x 2 for sixteen; the inverse of the driver's rectangle at four and
// eight), and where the values of the layer the state's first array
// element names start. False, with the fault line, for what it does not
// model.
struct ControlSurface {
    uint32_t count = 0, pitch = 0, bytes = 0, level = 0;
    AuxBlock unit;
    uint64_t base = 0;
};

bool ControlSurfaceOf(const Pipelines& p, const RenderTarget& target, const uint32_t dw[8],
                      const char* what, ControlSurface* c, std::string* fault) {
    c->count = 1u << ((dw[4] >> 3) & 7);
    if (c->count < 2 || c->count > 16) {
        *fault = std::string(what) + " of a surface of " + std::to_string(c->count) +
                 " samples not modelled";
        return false;
    }
    // The driver fast-clears no surface of interleaved samples; their
    // control values are not placed.
    if ((dw[4] >> 6) & 1) {
        *fault = std::string(what) + " of a surface of interleaved samples not modelled";
        return false;
    }
    c->bytes = ControlBytes(c->count);
    c->unit = AuxBlock{8 / c->bytes, 2};
    c->pitch = AuxiliaryPitch(dw);
    c->level = dw[5] & 15;
    c->base = LinearSurfaceBase(p.memory, target.auxAddress, 2, c->pitch) +
              ControlOffset(p.device.family, DecodeTextureSurface(p.device.family, dw), c->level,
                            (dw[4] >> 18) & 0x7FF, 0, 0, c->pitch, c->bytes);
    return true;
}

// The target as its drawn level's pixels: that level's width and height.
RenderTarget AtLevel(RenderTarget target, uint32_t level) {
    target.width = std::max(target.width >> level, 1u);
    target.height = std::max(target.height >> level, 1u);
    return target;
}

// A multisampled surface's fast clear marks the pixels of its blocks
// cleared in the control surface: their value has every bit of its
// samples' fields set. The samples keep their bytes; the colour the
// state's dword 7 records is what a sample load of a cleared pixel
// answers, and what a render-target write puts in its samples first.
std::string MultisampleFastClear(const Pipelines& p, const RenderTarget& target,
                                 const uint32_t dw[8], const Blocks& blocks) {
    ControlSurface c;
    std::string fault;
    if (!ControlSurfaceOf(p, target, dw, "fast clear", &c, &fault)) return fault;
    const uint64_t cleared = ClearedControl(c.count);
    return EachBlockPixel(
        blocks, c.unit, AtLevel(target, c.level), [&](uint32_t x, uint32_t y) -> std::string {
            const uint64_t at = c.base + uint64_t{y} * c.pitch + uint64_t{x} * c.bytes;
            if (p.memory.Write(at, &cleared, c.bytes)) return "";
            return "fast clear of the multisample control at " + Hex(at) +
                   ", outside the batch's objects";
        });
}

// A multisampled surface's resolve, over blocks of the fast clear's size:
// each pixel whose control value is still the cleared one takes the
// recorded clear colour in every sample's slice, and its value then names
// each sample's own slice; other pixels keep their samples and values.
std::string MultisampleResolve(const Pipelines& p, const RenderTarget& target,
                               const uint32_t dw[8], const Blocks& blocks) {
    ControlSurface c;
    std::string fault;
    if (!ControlSurfaceOf(p, target, dw, "resolve", &c, &fault)) return fault;
    const uint32_t bytes = PixelBytes(target.format);
    float rgba[4];
    uint8_t colour[16];
    ClearColourOf(target.format, target.clearColour, rgba);
    if (bytes == 0 || !EncodeColour(target.format, rgba, colour))
        return "resolve of multisampled format " + Hex(target.format) + " not modelled";
    // Sample s of array slice `slice` is slice `slice` x the count + s.
    const TextureSurface layout = DecodeTextureSurface(p.device.family, dw);
    const uint32_t slice = (dw[4] >> 18) & 0x7FF;
    const uint64_t base = LinearSurfaceBase(p.memory, target.base, SurfaceStateTiling(dw[0]),
                                            target.pitch);
    uint64_t sampleBase[16] = {};
    for (uint32_t k = 0; k < c.count; ++k)
        sampleBase[k] =
            base + TexelOffset(p.device.family, layout, c.level, slice * c.count + k, 0, 0);
    const uint64_t separate = SeparateSamplesControl(c.count);
    return EachBlockPixel(
        blocks, c.unit, AtLevel(target, c.level), [&](uint32_t x, uint32_t y) -> std::string {
            const uint64_t at = c.base + uint64_t{y} * c.pitch + uint64_t{x} * c.bytes;
            uint64_t value = 0;
            if (!p.memory.Read(at, &value, c.bytes))
                return "resolve of the multisample control at " + Hex(at) +
                       ", outside the batch's objects";
            if (!IsClearedControl(value, c.count)) return "";
            for (uint32_t k = 0; k < c.count; ++k) {
                const uint64_t address = sampleBase[k] + uint64_t{y} * target.pitch + x * bytes;
                if (!p.memory.Write(address, colour, bytes))
                    return "resolve of the sample at " + Hex(address) +
                           ", outside the batch's objects";
            }
            p.memory.Write(at, &separate, c.bytes);
            return "";
        });
}

}  // namespace

std::string FastClearOrResolve(const Pipelines& p, bool resolve, uint64_t surfaceBase,
                               uint32_t bindingTable, const WindowVertex corners[3],
                               const PixelRect& clip) {
    const char* what = resolve ? "resolve" : "fast clear";
    uint32_t entry = 0, dw[8] = {};
    const uint64_t table = surfaceBase + (bindingTable & ~0x1Fu);
    if (!p.memory.Read(table, &entry, 4) ||
        !p.memory.Read(surfaceBase + (entry & ~0x1Fu), dw, 32)) {
        return std::string(what) + " render target outside the batch's objects";
    }
    const RenderTarget target = DecodeRenderTarget(dw);
    if (target.type != 1)
        return std::string(what) + " of a surface of type " + std::to_string(target.type) +
               " not modelled";
    if (!target.aux) return std::string(what) + " of a surface without an auxiliary surface";
    std::string checked =
        CheckSurfaceRecord(p.memory, SurfaceClass::kRenderTarget, target.base,
                           SurfaceStateTiling(dw[0]), target.pitch, target.format, p.device.family);
    if (checked.empty()) {
        checked = CheckSurfaceRecord(p.memory, SurfaceClass::kAuxiliary, target.auxAddress, 0,
                                     AuxiliaryPitch(dw));
    }
    if (!checked.empty()) return checked;
    Blocks blocks;
    RasterizeRectangle(corners[0], corners[1], corners[2], clip,
                       [&](int32_t x, int32_t y) { blocks.emplace_back(x, y); });
    if (blocks.empty()) return "";
    if (target.multisampled)
        return resolve ? MultisampleResolve(p, target, dw, blocks)
                       : MultisampleFastClear(p, target, dw, blocks);
    AuxBlock unit;
    std::string fault;
    if (!AuxBlockOf(target, resolve, &unit, &fault)) return fault;
    const uint32_t bytes = PixelBytes(target.format);
    uint8_t poison[16], colour[16];
    for (uint32_t i = 0; i < sizeof poison; i += 4) std::memcpy(poison + i, &kFastClearPoison, 4);
    const float rgba[4] = {float((target.clearColour >> 3) & 1),
                           float((target.clearColour >> 2) & 1),
                           float((target.clearColour >> 1) & 1), float(target.clearColour & 1)};
    EncodeColour(target.format, rgba, colour);
    std::vector<bool>& cleared = p.context.fastCleared[target.base];
    cleared.resize(uint64_t{target.width} * target.height, false);
    uint8_t pixel[16];
    return EachBlockPixel(blocks, unit, target, [&](uint32_t x, uint32_t y) -> std::string {
        const uint64_t address = target.base + uint64_t{y} * target.pitch + x * bytes;
        const size_t at = size_t{y} * target.width + x;
        bool ok = true;
        if (!resolve) {
            ok = p.memory.Write(address, poison, bytes);
            cleared[at] = true;
        } else if (cleared[at]) {
            // A pixel a draw wrote after the clear keeps its value.
            ok = p.memory.Read(address, pixel, bytes) &&
                 (std::memcmp(pixel, poison, bytes) != 0 || p.memory.Write(address, colour, bytes));
            cleared[at] = false;
        }
        if (ok) return "";
        return std::string(what) + " of the pixel at " + Hex(address) +
               ", outside the batch's objects";
    });
}

}  // namespace simgpu
