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
    } else if (target.multisampled) {
        *fault = "resolves of multisampled surfaces not modelled";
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

// A multisampled surface's fast clear marks the pixels of its blocks (8 x 2
// pixels for four samples, 2 x 2 for eight) cleared in the control
// surface: their value has every bit of its samples' fields set. The
// samples keep their bytes; the colour the state's dword 7 records is what
// a sample load of a cleared pixel answers, and what a render-target write
// puts in its samples first.
std::string MultisampleFastClear(const Pipelines& p, const RenderTarget& target,
                                 const uint32_t dw[8], const Blocks& blocks) {
    const uint32_t count = 1u << ((dw[4] >> 3) & 7);
    if (count != 4 && count != 8)
        return "fast clear of a surface of " + std::to_string(count) + " samples not modelled";
    if (((dw[5] >> 4) & 15) != 0) return "fast clear of a multisampled level above 0 not modelled";
    const AuxBlock unit = count == 4 ? AuxBlock{8, 2} : AuxBlock{2, 2};
    const uint32_t pitch = AuxiliaryPitch(dw), bytes = ControlBytes(count);
    // The layer the state's first array element names keeps its own
    // control values.
    const uint64_t control =
        LinearSurfaceBase(p.memory, target.auxAddress, 2, pitch) +
        ControlLayerOffset(p.device.family, DecodeTextureSurface(p.device.family, dw),
                           (dw[4] >> 18) & 0x7FF, pitch);
    const uint64_t cleared = ClearedControl(count);
    return EachBlockPixel(blocks, unit, target, [&](uint32_t x, uint32_t y) -> std::string {
        const uint64_t at = control + uint64_t{y} * pitch + uint64_t{x} * bytes;
        if (p.memory.Write(at, &cleared, bytes)) return "";
        return "fast clear of the multisample control at " + Hex(at) +
               ", outside the batch's objects";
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
    if (target.multisampled && !resolve) return MultisampleFastClear(p, target, dw, blocks);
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
