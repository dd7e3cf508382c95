#include "os/os_device.h"

#include <i915_drm.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/allocation.h"
#include "os/hardware_identification.h"
#include "os/hardware_info.h"

namespace {

constexpr int kBatchSize = 65536;

DeviceMetricsHooks g_metricsHooks;

[[noreturn]] void FatalExit(const char* message) {
    fputs(message, stdout);
    fflush(stdout);
    exit(1);
}

// The functions device creation and the buffer code call without a test.
struct RequiredFunction {
    const char* name;
    bool (*present)(const LibdrmFunctions&);
};
#define REQUIRED(symbol, field)                                             \
    {                                                                       \
        symbol, [](const LibdrmFunctions& f) { return f.field != nullptr; } \
    }
constexpr RequiredFunction kRequiredFunctions[] = {
    REQUIRED("drm_intel_bo_emit_reloc", boEmitReloc),
    REQUIRED("drm_intel_bufmgr_gem_init", bufmgrGemInit),
    REQUIRED("drm_intel_bufmgr_gem_enable_reuse", bufmgrGemEnableReuse),
    REQUIRED("drm_intel_bufmgr_destroy", bufmgrDestroy),
    REQUIRED("drm_intel_bo_alloc", boAlloc),
    REQUIRED("drm_intel_bo_unreference", boUnreference),
    REQUIRED("drm_intel_bo_gem_create_from_name", boGemCreateFromName),
    REQUIRED("drm_intel_bo_get_tiling", boGetTiling),
    REQUIRED("drm_intel_bo_set_tiling", boSetTiling),
    REQUIRED("drm_intel_bo_map", boMap),
    REQUIRED("drm_intel_bo_unmap", boUnmap),
    REQUIRED("drm_intel_gem_bo_map_gtt", gemBoMapGtt),
    REQUIRED("drm_intel_bo_flink", boFlink),
    REQUIRED("drm_intel_bo_exec", boExec),
    REQUIRED("drm_intel_bo_subdata", boSubdata),
    REQUIRED("drm_intel_bo_reference", boReference),
    REQUIRED("drm_intel_bo_disable_reuse", boDisableReuse),
    REQUIRED("drmIoctl", ioctl),
};
#undef REQUIRED

void LogRequiredFunctionMissing(const char* name) {
    char message[128];
    snprintf(message, sizeof(message), "Required function %s not available", name);
    syslog(LOG_USER | LOG_DEBUG, "%s", message);
}

// Frees what a partly built device holds, and the record itself.
void ReleaseDevice(OsDevice* device) {
    FreeArrayNoThrow(device->rendererName, kNoThrow);
    ReleaseHardwareInfo();
    if (device->bufmgr) GetLibdrmFunctions().bufmgrDestroy(device->bufmgr);
    FreeMemoryNoThrow(device, kNoThrow);
}

}  // namespace

void SetDeviceMetricsHooks(const DeviceMetricsHooks* hooks) {
    g_metricsHooks = hooks ? *hooks : DeviceMetricsHooks{};
}

const DeviceMetricsHooks& GetDeviceMetricsHooks() {
    return g_metricsHooks;
}

int64_t ComputeMemoryBudget(int64_t pageSize, int64_t pageCount) {
    if (pageSize < 4096) pageSize = 4096;
    const int64_t physical = pageSize * pageCount;
    if (physical <= 0x1FFFFFFF) return 0x40000000;
    const int64_t aboveOneGiB = physical - 0x40000000;
    const int64_t half = physical / 2;
    return aboveOneGiB > half ? aboveOneGiB : half;
}

void OsDevice::Initialize(OsDevice* device, const OsDeviceScreen* screen) {
    const LibdrmFunctions& drm = GetLibdrmFunctions();
    device->perfConfigChanged = 0;
    device->perfStateReset = 0;
    device->fd = 0;
    device->bufmgr = nullptr;
    device->platform = {};
    device->features = {};
    device->workarounds = {};
    device->resourceBytes = 0;
    device->resourceCount = 0;
    device->importedCount = 0;
    device->importedBytes = 0;
    device->bufferClasses[0] = {&device->resourceCount, &device->resourceBytes};
    device->bufferClasses[1] = {&device->importedCount, &device->importedBytes};
    device->useCount = 0;
    device->lastResetCount = 0;
    device->memoryBudget = kInitialMemoryBudget;

    device->fd = screen->fd;

    int chipsetId = 0;
    drm_i915_getparam_t request{};
    request.param = I915_PARAM_CHIPSET_ID;
    request.value = &chipsetId;
    if (!drm.ioctl || drm.ioctl(device->fd, DRM_IOCTL_I915_GETPARAM, &request) != 0 ||
        chipsetId == 0) {
        FatalExit("Fatal error - unable to get HW ID");
    }

    device->rendererName = static_cast<char*>(AllocateArrayNoThrow(kRendererNameSize, kNoThrow));

    if (IdentifyHardware(device->fd, &device->platform, &device->features, &device->workarounds,
                         static_cast<uint16_t>(chipsetId), device->rendererName) != 0) {
        FatalExit("Fatal error - unsuccesfull Sku/Wa initialization");
    }

    if (g_metricsHooks.setMetricsPlatform) {
        g_metricsHooks.setMetricsPlatform(device->platform.ProductFamily(), &device->features);
    }

    if (PmqInitGlobalContext(&device->features, &device->workarounds, 1, device->platform) != 0) {
        FatalExit("Fatal error - PmqInitGlobalContext failed");
    }

    device->bufmgr = drm.bufmgrGemInit(device->fd, kBatchSize);

    device->memoryBudget = ComputeMemoryBudget(sysconf(_SC_PAGESIZE), sysconf(_SC_PHYS_PAGES));

    if (device->bufmgr) drm.bufmgrGemEnableReuse(device->bufmgr);
}

OsDevice* OsDevice::Create(const OsDeviceScreen* screen, int32_t processId) {
    if (!screen) return nullptr;

    // Without the entry points the device code calls unconditionally there
    // is no device to build.
    const LibdrmFunctions& drm = GetLibdrmFunctions();
    for (const RequiredFunction& function : kRequiredFunctions) {
        if (!function.present(drm)) {
            LogRequiredFunctionMissing(function.name);
            return nullptr;
        }
    }

    auto* device = static_cast<OsDevice*>(AllocateMemoryNoThrow(sizeof(OsDevice), kNoThrow));
    if (!device) return nullptr;
    device->rendererName = nullptr;

    Initialize(device, screen);

    if (!device->bufmgr || processId == 0 || !screen->hardware || !device->rendererName) {
        ReleaseDevice(device);
        return nullptr;
    }

    HardwareDescription* hardware = screen->hardware;
    hardware->features = device->features;
    hardware->workarounds = device->workarounds;
    hardware->platform = device->platform;

    if (!drm.gemBoClearRelocs) {
        LogRequiredFunctionMissing("drm_intel_gem_bo_clear_relocs");
        ReleaseDevice(device);
        return nullptr;
    }
    return device;
}

void OsDevice::Destroy(OsDevice* device) {
    if (device) ReleaseDevice(device);
}

uint32_t OsDevice::QueryResetStatus(OsDevice* device, bool haveCommandBuffer,
                                    drm_intel_context* hardwareContext) {
    const LibdrmFunctions& drm = GetLibdrmFunctions();
    if (!haveCommandBuffer || !drm.gemContextGetResetStats) return kResetNone;

    // A query the kernel refuses says nothing about resets.
    uint32_t stats[3] = {};
    if (drm.gemContextGetResetStats(hardwareContext, stats) != 0) return kResetNone;
    const uint32_t resetCount = stats[0];
    if (stats[1]) {
        device->lastResetCount = resetCount;
        return kResetGuilty;
    }
    if (stats[2]) {
        device->lastResetCount = resetCount;
        return kResetInnocent;
    }
    if (resetCount == device->lastResetCount) return kResetNone;
    device->lastResetCount = resetCount;
    return kResetUnknown;
}

uint64_t OsDevice::ReadGpuTimestamp(OsDevice* device) {
    const LibdrmFunctions& drm = GetLibdrmFunctions();
    if (!drm.regRead) return 0;
    uint64_t value = 0;
    drm.regRead(device->bufmgr, kGpuTimestampRegister, &value);
    return value;
}

void OsDevice::NoteContextCurrent(OsDevice*, void*) {}

void OsDevice::NoteContextReleased(OsDevice*, void*) {}

bool OsDevice::SetPerfQueryMode(OsDevice* device, bool on) {
    device->perfConfigChanged = on;
    device->perfStateReset = on;
    return g_metricsHooks.enableMetricsSupport && g_metricsHooks.enableMetricsSupport(on);
}

int OsDevice::ReadQuerySample(OsDevice*) {
    return 0;
}

bool OsDevice::EndDeviceQuery(OsDevice*, uint32_t, uint64_t) {
    return false;
}

int OsDevice::QueryCounterAvailability(OsDevice*, bool* available) {
    if (available) *available = false;
    return 0;
}

int OsDevice::QueryVendorStateA(OsDevice*, void*) {
    return 0;
}

int OsDevice::QueryVendorStateB(OsDevice*, void*) {
    return 0;
}

void AddDeviceUse(OsDevice* device) {
    std::atomic_ref<int32_t>(device->useCount).fetch_add(1);
}

bool ReleaseDeviceUse(OsDevice* device) {
    if (std::atomic_ref<int32_t>(device->useCount).fetch_sub(1) != 1) return false;
    OsDevice::Destroy(device);
    return true;
}

int32_t DeviceUseCount(const OsDevice* device) {
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(device->useCount)).load();
}
