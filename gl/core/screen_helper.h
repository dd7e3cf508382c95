// The per-screen record of device services: the screen's OsDevice, its
// hardware description and its internal-kernel cache.
#pragma once

#include <cstdint>

struct InternalKernelTable;

struct HardwareDescription;
struct OsDevice;
struct ScreenRecord;
struct SettingsRecord;

struct ScreenHelper {
    ScreenRecord* screen;              // owning screen
    OsDevice* device;                  // counted by the device's use count
    HardwareDescription* hardware;     // filled by device creation, owned here
    int32_t versionOverride;           // version-table row every context reports, or 0
    InternalKernelTable* kernelTable;  // the screen's internal kernels

    // Screen binding (defined with the screen code): create the device for
    // this screen and count it in (1, or 0 on failure); release it (always 1).
    static int BindDevice(ScreenHelper* helper, int32_t processId, SettingsRecord* settings);
    static int ReleaseDevice(ScreenHelper* helper, int32_t processId);
    // The DRM file descriptor of the owning screen.
    static int32_t GetDeviceFd(const ScreenHelper* helper);
};

// Zeroed record owned by the screen; null when it cannot be allocated or the
// internal-kernel cache cannot be set up.
ScreenHelper* CreateScreenHelper(ScreenRecord* screen);
void DestroyScreenHelper(ScreenHelper* helper);
