#include "os/hardware_info.h"

#include <cstring>

struct HardwareInfo {
    uint32_t validity;
    PlatformRecord platform;
    FeatureTable features;
    WorkaroundTable workarounds;
};

namespace {
HardwareInfo g_hardwareInfo;
HardwareInfo* g_published = nullptr;
}  // namespace

int PmqInitGlobalContext(const FeatureTable* features, const WorkaroundTable* workarounds,
                         uint32_t validity, PlatformRecord platform) {
    g_hardwareInfo.validity = validity;
    g_hardwareInfo.platform = platform;
    if (features) g_hardwareInfo.features = *features;
    if (workarounds) g_hardwareInfo.workarounds = *workarounds;
    g_published = &g_hardwareInfo;
    return 0;
}

void ReleaseHardwareInfo() {}

const HardwareInfo* GetHardwareInfo() { return g_published; }

bool QueryHardwareWorkaround(int32_t value, int32_t kind, uint8_t* out) {
    const WorkaroundTable& wa = g_hardwareInfo.workarounds;
    bool answer = false;
    if (wa.Test(101, 3)) {
        answer = true;
    } else if (kind == 7) {
        answer = wa.Test(101, 4);
    } else if (kind == 11 || kind == 15) {
        answer = value == 1 && wa.Test(101, 5);
    }
    if (out) *out = static_cast<uint8_t>((*out & ~1u) | (answer ? 1u : 0u));
    return answer;
}
