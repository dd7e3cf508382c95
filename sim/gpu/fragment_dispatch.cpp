#include "sim/gpu/fragment_dispatch.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sim/eu/thread_cache.h"

namespace simgpu {

namespace {

// A subspan: its upper-left pixel, its covered pixels (bit k for pixel
// (x + (k & 1), y + (k >> 1))) and each pixel's covered samples.
struct Subspan {
    int32_t x = 0, y = 0;
    uint32_t mask = 0;
    uint32_t samples[4] = {};
};

// The subspans of the covered pixels, in the order of their first pixel.
// Each corner's subspan is found in a table of slots (1 + the subspan's
// index, 0 when free): one slot per corner of the pixels' bounding box
// where that is at most a few times as many as the pixels (a primitive's
// pixels fill most of their box), else an open-addressed table of at least
// twice as many slots as pixels, written over `out`. The table's storage is
// kept per thread for the next primitive.
void Subspans(const std::vector<std::pair<int32_t, int32_t>>& pixels,
              const std::vector<uint32_t>* samples, std::vector<Subspan>& out) {
    out.clear();
    if (pixels.size() == 1) {
        // One pixel (a point's): one subspan, no table.
        const auto [x, y] = pixels[0];
        Subspan& subspan = out.emplace_back(Subspan{x & ~1, y & ~1});
        const uint32_t k = (x & 1) | (y & 1) << 1;
        subspan.mask = 1u << k;
        subspan.samples[k] = samples != nullptr && !samples->empty() ? (*samples)[0] : 1u;
        return;
    }
    out.reserve(pixels.size() / 2 + 1);
    struct KeptSlots {
        std::vector<uint32_t> table;
    };
    KeptSlots* kept = ThreadCache<KeptSlots>();
    std::vector<uint32_t> slots;
    if (kept != nullptr) slots.swap(kept->table);
    int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    for (const auto& [x, y] : pixels) {
        const bool first = x1 < x0;
        x0 = first ? x : std::min(x0, x);
        x1 = first ? x : std::max(x1, x);
        y0 = first ? y : std::min(y0, y);
        y1 = first ? y : std::max(y1, y);
    }
    // Corners in the box, counted from its first corner (x0 & ~1, y0 & ~1).
    const int64_t columns = (int64_t{x1 & ~1} - (x0 & ~1)) / 2 + 1,
                  rows = (int64_t{y1 & ~1} - (y0 & ~1)) / 2 + 1;
    const bool dense = !pixels.empty() && columns * rows <= 4 * int64_t(pixels.size()) + 64;
    uint32_t bits = 4;
    while ((size_t{1} << bits) < 2 * pixels.size()) ++bits;
    const size_t last = (size_t{1} << bits) - 1;
    slots.assign(dense ? size_t(columns * rows) : last + 1, 0);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const auto [x, y] = pixels[i];
        const int32_t cx = x & ~1, cy = y & ~1;
        size_t h;
        if (dense) {
            h = size_t((int64_t{cy} - (y0 & ~1)) / 2 * columns + (int64_t{cx} - (x0 & ~1)) / 2);
        } else {
            const uint64_t key =
                uint64_t{static_cast<uint32_t>(cx)} << 32 | static_cast<uint32_t>(cy);
            h = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
            while (slots[h] != 0 && (out[slots[h] - 1].x != cx || out[slots[h] - 1].y != cy))
                h = (h + 1) & last;
        }
        if (slots[h] == 0) {
            out.push_back({cx, cy});
            slots[h] = static_cast<uint32_t>(out.size());
        }
        Subspan& subspan = out[slots[h] - 1];
        const uint32_t k = (x & 1) | (y & 1) << 1;
        subspan.mask |= 1u << k;
        subspan.samples[k] |= samples != nullptr && i < samples->size() ? (*samples)[i] : 1u;
    }
    if (kept != nullptr) slots.swap(kept->table);
}

// The subspans of the pixels in a list kept per thread, taken for the
// caller's use and handed back when it is done.
class SubspanList {
  public:
    SubspanList(const std::vector<std::pair<int32_t, int32_t>>& pixels,
                const std::vector<uint32_t>* samples) {
        kept_ = ThreadCache<std::vector<Subspan>>();
        if (kept_ != nullptr) list_.swap(*kept_);
        Subspans(pixels, samples, list_);
    }
    ~SubspanList() {
        if (kept_ != nullptr) list_.swap(*kept_);
    }
    SubspanList(const SubspanList&) = delete;
    SubspanList& operator=(const SubspanList&) = delete;
    const std::vector<Subspan>& list() const { return list_; }

  private:
    std::vector<Subspan>* kept_ = nullptr;
    std::vector<Subspan> list_;
};

}  // namespace

std::vector<FragmentDispatch> GroupFragments(const std::vector<std::pair<int32_t, int32_t>>& pixels,
                                             uint32_t width, const std::vector<uint32_t>* samples) {
    std::vector<FragmentDispatch> dispatches;
    GroupFragments(pixels, width, samples, &dispatches);
    return dispatches;
}

void GroupFragments(const std::vector<std::pair<int32_t, int32_t>>& pixels, uint32_t width,
                    const std::vector<uint32_t>* samples, std::vector<FragmentDispatch>* out) {
    const uint32_t perThread = width / 4;
    std::vector<FragmentDispatch>& dispatches = *out;
    dispatches.clear();
    const SubspanList subspans(pixels, samples);
    for (const Subspan& subspan : subspans.list()) {
        if (dispatches.empty() || dispatches.back().subspans == perThread) {
            dispatches.emplace_back();
            dispatches.back().width = width;
        }
        FragmentDispatch& d = dispatches.back();
        d.x[d.subspans] = subspan.x;
        d.y[d.subspans] = subspan.y;
        d.covered |= subspan.mask << (4 * d.subspans);
        for (uint32_t k = 0; k < 4; ++k) d.samples[4 * d.subspans + k] = subspan.samples[k];
        ++d.subspans;
    }
}

std::vector<FragmentDispatch> GroupSampleFragments(
    const std::vector<std::pair<int32_t, int32_t>>& pixels, uint32_t width,
    const std::vector<uint32_t>& samples, uint32_t count) {
    const uint32_t perThread = width / 4;
    std::vector<FragmentDispatch> dispatches;
    const SubspanList subspans(pixels, &samples);
    for (const Subspan& subspan : subspans.list()) {
        for (uint32_t first = 0; first < count; first += perThread) {
            FragmentDispatch d;
            d.width = width;
            d.subspans = std::min(perThread, count - first);
            for (uint32_t s = 0; s < d.subspans; ++s) {
                d.x[s] = subspan.x;
                d.y[s] = subspan.y;
                d.sample[s] = static_cast<int32_t>(first + s);
                for (uint32_t k = 0; k < 4; ++k) {
                    const uint32_t bit = 1u << (first + s);
                    if (((subspan.mask >> k) & 1) == 0 || (subspan.samples[k] & bit) == 0) continue;
                    d.covered |= 1u << (4 * s + k);
                    d.samples[4 * s + k] = bit;
                }
            }
            if (d.covered != 0) dispatches.push_back(d);
        }
    }
    return dispatches;
}

}  // namespace simgpu
