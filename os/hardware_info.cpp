#include "os/hardware_info.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "os/cache_policy.h"
#include "os/surface_layout_functions.h"

namespace {

// The first record lives in static storage; a later device whose tables
// differ gets a record of its own, kept for the life of the process because
// readers may still hold the previous one; they go when the library is
// unloaded.
HardwareInfo g_firstRecord;
std::atomic<const HardwareInfo*> g_published{nullptr};
std::mutex g_writerLock;
std::vector<std::unique_ptr<HardwareInfo>> g_laterRecords;

void InstallLayoutFunctions(HardwareInfo& info) {
    const int32_t coreFamily = info.CoreFamily();
    if (coreFamily >= 12) {
        info.layout1D = Layout1D12;
        info.layout2D = LayoutSurface12;
        info.layout3D = LayoutSurface12;
        info.layoutCube = LayoutSurface12;
    } else if (coreFamily == 11) {
        info.layout1D = LayoutSurface11;
        info.layout2D = LayoutSurface11;
        info.layout3D = LayoutVolume3D;
        info.layoutCube = LayoutSurface11;
    } else {
        info.layout1D = LayoutSurface9;
        info.layout2D = LayoutSurface9;
        info.layout3D = LayoutVolume3D;
        info.layoutCube = LayoutSurface9;
    }
}

bool SameRecord(const HardwareInfo& a, const HardwareInfo& b) {
    return std::memcmp(&a, &b, sizeof(HardwareInfo)) == 0;
}

}  // namespace

int PmqInitGlobalContext(const FeatureTable* features, const WorkaroundTable* workarounds,
                         uint32_t validity, PlatformRecord platform) {
    if (!features || !workarounds) return 1;

    std::lock_guard<std::mutex> lock(g_writerLock);
    // Built in full, padding zeroed, before anything is published.
    auto staged = std::make_unique<HardwareInfo>();
    std::memset(staged.get(), 0, sizeof(HardwareInfo));
    staged->validity = validity;
    staged->features = *features;
    staged->workarounds = *workarounds;
    FillSurfaceTables(*staged, features, workarounds, platform);
    FillCachePolicyTable(*staged);
    InstallLayoutFunctions(*staged);

    const HardwareInfo* current = g_published.load(std::memory_order_acquire);
    if (!current) {
        std::memcpy(&g_firstRecord, staged.get(), sizeof(HardwareInfo));
        g_published.store(&g_firstRecord, std::memory_order_release);
        return 0;
    }
    if (SameRecord(*current, *staged)) return 0;
    if (SameRecord(g_firstRecord, *staged)) {
        g_published.store(&g_firstRecord, std::memory_order_release);
        return 0;
    }
    for (const auto& record : g_laterRecords) {
        if (SameRecord(*record, *staged)) {
            g_published.store(record.get(), std::memory_order_release);
            return 0;
        }
    }
    g_laterRecords.push_back(std::move(staged));
    g_published.store(g_laterRecords.back().get(), std::memory_order_release);
    return 0;
}

void ReleaseHardwareInfo() {}

const HardwareInfo* GetHardwareInfo() {
    return g_published.load(std::memory_order_acquire);
}

bool IsCompressedFormat(int32_t format) {
    const HardwareInfo* info = GetHardwareInfo();
    if (!info || format < 1 || format > kMaxSurfaceFormat) return false;
    return (info->formats[format].flags & kFormatBlockCompressed) != 0;
}

bool IsPlanarFormat(int32_t format) {
    return format == 324 || (format >= 340 && format <= 345) || (format >= 347 && format <= 355) ||
           format == 357 || format == 359 || format == 360;
}

bool IsPaddedRowFormat(int32_t format) {
    return format == 236 || format == 238 || format == 240 || format == 242;
}

bool QueryHardwareWorkaround(int32_t value, int32_t kind, uint8_t* out) {
    const HardwareInfo* info = GetHardwareInfo();
    bool answer = false;
    if (info) {
        const WorkaroundTable& wa = info->workarounds;
        if (wa.Test(101, 3)) {
            answer = true;
        } else if (kind == 7) {
            answer = wa.Test(101, 4);
        } else if (kind == 11 || kind == 15) {
            answer = value == 1 && wa.Test(101, 5);
        }
    }
    if (out) *out = static_cast<uint8_t>((*out & ~1u) | (answer ? 1u : 0u));
    return answer;
}
