// The per-screen settings pass and the per-application flags it reads.
#include "dri/settings_screen.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "dri/settings_format.h"
#include "dri/settings_load.h"

namespace {

constexpr size_t kLinkBufferSize = 4096;
constexpr size_t kKeyBufferSize = 256;
constexpr size_t kLookupBufferSize = 64;

ApplicationFlags g_applicationFlags = {false, 0};

}  // namespace

const ApplicationFlags& GetApplicationFlags() {
    return g_applicationFlags;
}

bool ReadApplicationFlagsForPath(const char* settingsFile, const char* executablePath,
                                 int32_t* flags) {
    *flags = 0;
    const char* slash = std::strrchr(executablePath, '/');
    if (slash == nullptr) return false;
    char key[kKeyBufferSize];
    FormatToFixedBuffer(key, sizeof(key), sizeof(key), "_oglapp_%s", slash + 1);
    char value[kLookupBufferSize];
    if (!LookupSettingIn(settingsFile, key, value, sizeof(value))) return false;
    *flags = static_cast<int32_t>(std::strtol(value, nullptr, 10));
    return true;
}

bool ReadApplicationFlags(int32_t* flags) {
    *flags = 0;
    char path[kLinkBufferSize];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
    // A result filling the whole buffer may have been cut.
    if (length < 0 || static_cast<size_t>(length) >= sizeof(path)) return false;
    path[length] = '\0';
    return ReadApplicationFlagsForPath(kSettingsFilePath, path, flags);
}

void AdjustSettingsWithFlags(const HardwareDescription& hardware, const ApplicationFlags& app,
                             int32_t* versionOverride) {
    if (!GetBoolSetting(Setting::ZIV_exclusiveMode))
        SetIntSetting(Setting::ZIV_tripleBufferMode, 0);
    if (GetIntSetting(Setting::ZIV_vsyncXol) != 1) SetIntSetting(Setting::ZIV_tripleBufferMode, 0);

    if (GetIntSetting(Setting::ZIV_enableNotLockableTextures) == -1) {
        SetIntSetting(Setting::ZIV_enableNotLockableTextures, 0);
    }

    // The word that follows the platform record in the hardware description.
    int32_t word;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(&hardware) + sizeof(PlatformRecord),
                sizeof(word));
    GetSettingsRecord()->reserved = word;

    if (versionOverride != nullptr) {
        *versionOverride = (app.found && (app.flags & 4)) ? kApplicationVersionOverrideRow : 0;
    }

    if (GetIntSetting(Setting::ZIV_enableSVP11WA) == -1) {
        SetIntSetting(Setting::ZIV_enableSVP11WA, (app.found && (app.flags & 8)) ? 1 : 0);
    }
    if (app.found && (app.flags & 8)) SetBoolSetting(Setting::ZIV_noErrOnSamplersErr, true);

    if (app.found && GetIntSetting(Setting::ZIV_clampRenderTargetNanToZeroWA) == -1) {
        SetIntSetting(Setting::ZIV_clampRenderTargetNanToZeroWA, (app.flags >> 5) & 1);
    }
    if (app.found && GetIntSetting(Setting::ZIV_disableVBOLockDiscard) == -1) {
        SetIntSetting(Setting::ZIV_disableVBOLockDiscard, (app.flags >> 7) & 1);
    }

    if (GetIntSetting(Setting::ZIV_enableWstnOptimizations) == -1) {
        SetIntSetting(Setting::ZIV_enableWstnOptimizations, hardware.features.Test(41, 7) ? 1 : 0);
    }
    if (GetIntSetting(Setting::ZIV_enableWstnOptimizations) == 1) {
        SetBoolSetting(Setting::ZIV_enableDlistOpt, true);
        SetBoolSetting(Setting::ZIV_dispListDrawRange, true);
        SetBoolSetting(Setting::ZIV_drawCallsConcatenation, true);
        SetBoolSetting(Setting::ZIV_perfThreadSpecificFunctions, true);
        SetBoolSetting(Setting::ZIV_enableMergingPrimitives, true);
    }

    SetIntSetting(Setting::ZIV_enableSingleDataCopy, 0);
    if (GetIntSetting(Setting::ZIV_disableHiZ) == -1) SetIntSetting(Setting::ZIV_disableHiZ, 0);
    SetIntSetting(Setting::ZIV_adaptiveHiZenable, 0);
}

void AdjustSettingsForScreen(const HardwareDescription& hardware, int32_t* versionOverride) {
    ApplicationFlags app;
    app.found = ReadApplicationFlags(&app.flags);
    g_applicationFlags = app;
    AdjustSettingsWithFlags(hardware, app, versionOverride);
}
