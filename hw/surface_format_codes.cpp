#include "hw/surface_format_codes.h"

#include "os/surface_tables.h"

namespace {
// No format has a sharing code of its own yet: every entry reports the
// hardware format number.
constexpr uint32_t kDefaultEntry = kReportHardwareFormat << 22;
}  // namespace

uint32_t HwSurfaceFormatEntry(int32_t hardwareFormat) {
    if (hardwareFormat < 0 || hardwareFormat > kMaxSurfaceFormat) return 0;
    return kDefaultEntry;
}

uint32_t HwSurfaceFormatSharingCode(int32_t hardwareFormat) {
    const uint32_t code = (HwSurfaceFormatEntry(hardwareFormat) >> 22) & 0x1FF;
    return code == kReportHardwareFormat ? static_cast<uint32_t>(hardwareFormat) : code;
}
