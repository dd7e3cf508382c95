#include "os/hardware_identification.h"

#include <dirent.h>
#include <i915_drm.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "dri/settings.h"
#include "os/capability_tables.h"
#include "os/libdrm_functions.h"

namespace {

constexpr uint8_t kX = kIdExtraFlag;
constexpr uint8_t kC55 = kIdClearsFeature55Bit2;
constexpr uint8_t kGtt = kIdForcesGttMapping;

// {device id, product family, platform type, variant code, role, flags}
constexpr IdentificationEntry kTable[] = {
#include "os/hardware_identification_table.inc"
};
static_assert(sizeof(kTable) / sizeof(kTable[0]) == kIdentificationEntryCount);

constexpr const char kPciDevices[] = "/sys/bus/pci/devices";
constexpr size_t kNameListSize = 512;
constexpr size_t kConfigReadSize = 64;

void LogMessage(const char* format, int a, int b = 0) {
    char message[128];
    snprintf(message, sizeof(message), format, a, b);
    syslog(LOG_USER | LOG_DEBUG, "%s", message);
}

// Asks the kernel driver for a get-parameter value; false when it refuses.
bool GetKernelParam(int fd, int param, int* value) {
    const LibdrmFunctions& drm = GetLibdrmFunctions();
    if (!drm.ioctl) return false;
    drm_i915_getparam_t request{};
    request.param = param;
    request.value = value;
    return drm.ioctl(fd, DRM_IOCTL_I915_GETPARAM, &request) == 0;
}

}  // namespace

const IdentificationEntry* IdentificationTable() {
    return kTable;
}

const IdentificationEntry* FindIdentificationEntry(uint16_t deviceId) {
    for (const IdentificationEntry& entry : kTable) {
        if (entry.deviceId == deviceId) return &entry;
    }
    return nullptr;
}

int DeviceRoleOf(uint16_t deviceId) {
    const IdentificationEntry* entry = FindIdentificationEntry(deviceId);
    return entry ? entry->role : 0;
}

int CoreFamilyOfProduct(int productFamily) {
    switch (productFamily) {
        case 13:
        case 15:
            return 9;
        case 14:
            return 10;
        case 16:
        case 17:
            return 11;
        case 18:
            return 12;
        default:
            return 0;
    }
}

uint32_t ProcessorValue(long onlineProcessors) {
    long half = onlineProcessors / 2;
    return half >= 1 && half <= 4 ? static_cast<uint32_t>(half) : 2u;
}

uint16_t ReadPciRevision(uint16_t deviceId) {
    DIR* dir = opendir(kPciDevices);
    if (!dir) return kPciRevisionFallback;

    // Newline-ended names; a name that would take the list past 511 bytes is
    // left out.
    char names[kNameListSize] = {};
    size_t used = 0;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (!strcmp(name, ".") || !strcmp(name, "..") || !strcmp(name, "lost+found")) continue;
        size_t length = strlen(name);
        if (used + length + 1 > kNameListSize - 1) continue;
        memcpy(names + used, name, length);
        names[used + length] = '\n';
        used += length + 1;
    }
    closedir(dir);

    const uint8_t low = deviceId & 0xFF;
    const uint8_t high = deviceId >> 8;
    for (char* name = names; name < names + used;) {
        char* end = static_cast<char*>(memchr(name, '\n', names + used - name));
        *end = '\0';
        char path[kNameListSize + sizeof(kPciDevices) + sizeof("/config")];
        snprintf(path, sizeof(path), "%s/%s/config", kPciDevices, name);
        FILE* file = fopen(path, "r");
        if (!file) return kPciRevisionFallback;
        uint8_t config[kConfigReadSize] = {};
        size_t got = fread(config, 1, sizeof(config), file);
        fclose(file);
        if (got == 0) return kPciRevisionFallback;
        if (config[2] == low && config[3] == high) return config[8];
        name = end + 1;
    }
    return kPciRevisionFallback;
}

int IdentifyHardware(int fd, PlatformRecord* platform, FeatureTable* features,
                     WorkaroundTable* workarounds, uint16_t deviceId, char* rendererName) {
    const IdentificationEntry* entry = FindIdentificationEntry(deviceId);
    if (!entry) {
        LogMessage("PCI ID=0x%04x has not been properly recognized", deviceId);
        return kIdentifyUnsupported;
    }
    const int family = entry->productFamily;
    const int platformType = entry->platformType;
    platform->words[0] = static_cast<uint32_t>(family);
    platform->words[2] = static_cast<uint32_t>(CoreFamilyOfProduct(family));
    platform->words[3] = platform->words[2];

    const uint16_t revision = ReadPciRevision(deviceId);
    platform->words[5] = revision;

    uint32_t zeroWord = 0;
    uint8_t zeroBytes[6] = {};
    DeviceIdentity identity{};
    identity.deviceId = deviceId;
    identity.revision = revision;
    identity.zeroWord = &zeroWord;
    identity.zeroBytes = zeroBytes;
    identity.variantCode = entry->variantCode;
    identity.coreClass = ProcessorValue(sysconf(_SC_NPROCESSORS_ONLN));
    identity.extraFlag = (entry->flags & kIdExtraFlag) ? 3u : 0u;
    identity.platformType = static_cast<uint32_t>(platformType);
    if (family == 16 || family == 17 || family == 18) {
        identity.steppingValue = platformType == 2 ? 9u : 0u;
    }

    if (!FillCapabilityTables(family, platformType, identity, features, workarounds)) {
        LogMessage("eProductFamily=%d and PlatformType=%d have not been properly recognized",
                   family, platformType);
        return kIdentifyUnsupported;
    }
    if (entry->flags & kIdClearsFeature55Bit2) features->Clear(55, 2);

    // Without an aliasing per-process address space every hardware workaround
    // query answers true; a kernel that does not say is treated the same.
    workarounds->Set(101, 3);
    int aliasingPpgtt = 0;
    if (GetKernelParam(fd, I915_PARAM_HAS_ALIASING_PPGTT, &aliasingPpgtt)) {
        workarounds->Assign(101, 3, aliasingPpgtt == 0);
    }

    if (entry->flags & kIdForcesGttMapping) {
        SetIntSetting(Setting::ZIV_forceGttResourceMapping, 1);
    }

    if (rendererName) {
        static constexpr char kRendererName[] = "Quelt(R) Sarvo Library";
        memcpy(rendererName, kRendererName, sizeof(kRendererName));
    }
    return 0;
}
