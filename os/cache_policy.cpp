#include "os/cache_policy.h"

#include "os/hardware_info.h"

namespace {

enum CacheTable {
    FAMILY9,
    FAMILY9_PRODUCT15,
    FAMILY10,
    FAMILY10_F27_BITS23,
    FAMILY10_F5_BIT0,
    FAMILY11,
    FAMILY12,
};

struct CacheRange {
    CacheTable table;
    uint32_t value;
    int first;
    int last;
};

constexpr CacheRange kCacheRanges[] = {
#define CACHE_RANGE(table, value, first, last) {table, value, first, last},
#include "os/cache_policy_table.inc"
#undef CACHE_RANGE
};

void Fill(uint32_t (&values)[kResourceUsageCount], uint32_t defaultValue) {
    for (uint32_t& v : values) v = defaultValue;
}

void Apply(uint32_t (&values)[kResourceUsageCount], CacheTable table) {
    for (const CacheRange& range : kCacheRanges) {
        if (range.table != table) continue;
        for (int u = range.first; u <= range.last; ++u) values[u] = range.value;
    }
}

void FillFamily10(uint32_t (&values)[kResourceUsageCount], const HardwareInfo& info) {
    Fill(values, 2);
    Apply(values, FAMILY10);
    const bool bit27_2 = info.features.Test(27, 2);
    const bool bit27_3 = info.features.Test(27, 3);
    if (info.workarounds.Test(105, 0)) values[18] = values[32] = 2;
    if (bit27_3) {
        values[63] = 3;
        if (bit27_2) Apply(values, FAMILY10_F27_BITS23);
    }
    if (info.features.Test(5, 0)) {
        const uint32_t value = bit27_2 && bit27_3 ? 7 : 3;
        for (const CacheRange& range : kCacheRanges) {
            if (range.table != FAMILY10_F5_BIT0) continue;
            for (int u = range.first; u <= range.last; ++u) values[u] = value;
        }
    }
}

}  // namespace

void FillCachePolicyTable(HardwareInfo& info) {
    uint32_t(&values)[kResourceUsageCount] = info.cachePolicy;
    const int32_t coreFamily = info.CoreFamily();
    if (coreFamily == 9) {
        if (info.ProductFamily() == 15) {
            Fill(values, 0);
            Apply(values, FAMILY9_PRODUCT15);
        } else {
            Fill(values, 0);
            Apply(values, FAMILY9);
        }
    } else if (coreFamily == 10) {
        FillFamily10(values, info);
    } else if (coreFamily == 11) {
        Fill(values, 32);
        Apply(values, FAMILY11);
    } else if (coreFamily > 11) {
        Fill(values, 0);
        Apply(values, FAMILY12);
    } else {
        Fill(values, 1);
    }
}

uint32_t GetResourceCachePolicy(const void*, int32_t resourceUsage) {
    const HardwareInfo* info = GetHardwareInfo();
    if (!info || resourceUsage < 0 || resourceUsage >= kResourceUsageCount) return 0;
    return info->cachePolicy[resourceUsage];
}
