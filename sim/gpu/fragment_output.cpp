#include "sim/gpu/fragment_output.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "sim/gpu/render_target.h"
#include "sim/gpu/sampler.h"
#include "sim/gpu/stages.h"

namespace simgpu {

namespace {

constexpr uint32_t kNullSurface = 7;
// The binding-table entry of render target 0.
constexpr uint32_t kFirstRenderTarget = 32;

}  // namespace

std::string StoreRenderTargetWrites(const AddressSpace& memory, uint64_t surfaceBase,
                                    uint32_t tableOffset, const FragmentDispatch& dispatch,
                                    const std::vector<EuInterpreter::RenderTargetWrite>& writes,
                                    OutputMerger* merger, const WindowVertex* triangle, bool front,
                                    int32_t family) {
    OutputMerger none;
    if (merger == nullptr) merger = &none;
    const uint64_t table = surfaceBase + (tableOffset & ~0x1Fu);
    uint32_t tested = 0, passed = 0;  // per channel
    for (const EuInterpreter::RenderTargetWrite& w : writes) {
        uint32_t entry = 0, dw[8] = {};
        if (!memory.Read(table + 4 * uint64_t{w.binding}, &entry, 4)) {
            return "binding-table entry " + std::to_string(w.binding) + " at " +
                   Hex(table + 4 * uint64_t{w.binding}) + ", outside the batch's objects";
        }
        if (entry == 0) {
            return "render-target write to binding-table entry " + std::to_string(w.binding) +
                   ", which is empty";
        }
        const uint64_t state = surfaceBase + (entry & ~0x1Fu);
        if (!memory.Read(state, dw, sizeof dw)) {
            return "render-target surface state at " + Hex(state) + ", outside the batch's objects";
        }
        RenderTarget target = DecodeRenderTarget(dw);
        const uint32_t level = dw[5] & 15, slice = (dw[4] >> 18) & 0x7FF;
        if (level != 0 || slice != 0) {
            target.base +=
                TexelOffset(family, DecodeTextureSurface(family, dw), level, slice, 0, 0);
            target.width = std::max(target.width >> level, 1u);
            target.height = std::max(target.height >> level, 1u);
        }
        if (target.type != kNullSurface && target.type != 1 && target.type != 2) {
            return "render-target surface of type " + std::to_string(target.type) + " not modelled";
        }
        for (uint32_t i = 0; i < w.channels; ++i) {
            const uint32_t ch = w.firstChannel + i;
            const uint32_t s = ch / 4, k = ch % 4;
            if (((w.enabled >> i) & 1) == 0 || ((dispatch.covered >> ch) & 1) == 0) continue;
            if (s >= dispatch.subspans) continue;
            const int32_t x = dispatch.x[s] + static_cast<int32_t>(k & 1);
            const int32_t y = dispatch.y[s] + static_cast<int32_t>(k >> 1);
            float rgba[4];
            for (uint32_t c = 0; c < 4; ++c) std::memcpy(&rgba[c], &w.colour[c][i], 4);
            if (((tested >> ch) & 1) == 0) {
                tested |= 1u << ch;
                // The alpha test takes the first target's source alpha.
                float alpha = rgba[3];
                if (i < w.sourceZeroAlpha.size()) std::memcpy(&alpha, &w.sourceZeroAlpha[i], 4);
                bool pass = false;
                const float z = triangle != nullptr ? PixelDepth(triangle, x, y) : 0.0f;
                const std::string fault = merger->Test(memory, x, y, z, front, alpha, false, &pass);
                if (!fault.empty()) return fault;
                if (pass) passed |= 1u << ch;
            }
            if (((passed >> ch) & 1) == 0 || target.type == kNullSurface) continue;
            const uint32_t binding =
                w.binding >= kFirstRenderTarget ? w.binding - kFirstRenderTarget : 0;
            const std::string fault = merger->WriteColour(memory, target, binding, x, y, rgba);
            if (!fault.empty()) return fault;
        }
    }
    return "";
}

}  // namespace simgpu
