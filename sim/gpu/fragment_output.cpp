#include "sim/gpu/fragment_output.h"

#include <cstring>
#include <string>

#include "sim/gpu/render_target.h"
#include "sim/gpu/stages.h"

namespace simgpu {

namespace {

constexpr uint32_t kNullSurface = 7;

}  // namespace

std::string StoreRenderTargetWrites(const AddressSpace& memory, uint64_t surfaceBase,
                                    uint32_t tableOffset, const FragmentDispatch& dispatch,
                                    const std::vector<EuInterpreter::RenderTargetWrite>& writes) {
    const uint64_t table = surfaceBase + (tableOffset & ~0x1Fu);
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
        const RenderTarget target = DecodeRenderTarget(dw);
        if (target.type == kNullSurface) continue;
        if (target.type != 1 && target.type != 2) {
            return "render-target surface of type " + std::to_string(target.type) + " not modelled";
        }
        for (uint32_t i = 0; i < w.channels; ++i) {
            const uint32_t ch = w.firstChannel + i;
            const uint32_t s = ch / 4, k = ch % 4;
            if (((w.enabled >> i) & 1) == 0 || ((dispatch.covered >> ch) & 1) == 0) continue;
            if (s >= dispatch.subspans) continue;
            float rgba[4];
            for (uint32_t c = 0; c < 4; ++c) std::memcpy(&rgba[c], &w.colour[c][i], 4);
            const std::string fault =
                WritePixel(memory, target, dispatch.x[s] + static_cast<int32_t>(k & 1),
                           dispatch.y[s] + static_cast<int32_t>(k >> 1), rgba);
            if (!fault.empty()) return fault;
        }
    }
    return "";
}

}  // namespace simgpu
