#include "sim/gpu/fragment_dispatch.h"

#include <map>

namespace simgpu {

std::vector<FragmentDispatch> GroupFragments(const std::vector<std::pair<int32_t, int32_t>>& pixels,
                                             uint32_t width, const std::vector<uint32_t>* samples) {
    // Subspans by their upper-left pixel, kept in the order they appear,
    // with the covered pixels and each pixel's samples.
    struct Subspan {
        uint32_t mask = 0;
        uint32_t samples[4] = {};
    };
    std::vector<std::pair<int32_t, int32_t>> order;
    std::map<std::pair<int32_t, int32_t>, Subspan> masks;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const auto [x, y] = pixels[i];
        const std::pair<int32_t, int32_t> corner{x & ~1, y & ~1};
        auto [it, inserted] = masks.emplace(corner, Subspan{});
        if (inserted) order.push_back(corner);
        const uint32_t k = (x & 1) | (y & 1) << 1;
        it->second.mask |= 1u << k;
        it->second.samples[k] |= samples != nullptr && i < samples->size() ? (*samples)[i] : 1u;
    }
    const uint32_t perThread = width / 4;
    std::vector<FragmentDispatch> dispatches;
    for (const auto& corner : order) {
        if (dispatches.empty() || dispatches.back().subspans == perThread) {
            dispatches.emplace_back();
            dispatches.back().width = width;
        }
        FragmentDispatch& d = dispatches.back();
        d.x[d.subspans] = corner.first;
        d.y[d.subspans] = corner.second;
        const Subspan& subspan = masks[corner];
        d.covered |= subspan.mask << (4 * d.subspans);
        for (uint32_t k = 0; k < 4; ++k) d.samples[4 * d.subspans + k] = subspan.samples[k];
        ++d.subspans;
    }
    return dispatches;
}

}  // namespace simgpu
