#include "sim/gpu/fragment_dispatch.h"

#include <map>

namespace simgpu {

std::vector<FragmentDispatch> GroupFragments(const std::vector<std::pair<int32_t, int32_t>>& pixels,
                                             uint32_t width) {
    // Subspans by their upper-left pixel, kept in the order they appear.
    std::vector<std::pair<int32_t, int32_t>> order;
    std::map<std::pair<int32_t, int32_t>, uint32_t> masks;
    for (const auto& [x, y] : pixels) {
        const std::pair<int32_t, int32_t> corner{x & ~1, y & ~1};
        auto [it, inserted] = masks.emplace(corner, 0u);
        if (inserted) order.push_back(corner);
        it->second |= 1u << ((x & 1) | (y & 1) << 1);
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
        d.covered |= masks[corner] << (4 * d.subspans);
        ++d.subspans;
    }
    return dispatches;
}

}  // namespace simgpu
