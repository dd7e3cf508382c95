// The DRI screen: the loader's handle of one GPU device and its configs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "dri/dri_interface.h"

struct ContextWrapper;
struct Drawable;
struct ScreenConfig;
struct ScreenHelper;

// Loader-table kinds of the per-screen cache; kind 5 holds the exec table of
// contexts whose exec copy carries the GL_INVALID_OPERATION stubs.
inline constexpr int kLoaderTableKinds = 6;

struct ScreenRecord {
    ScreenHelper* helper = nullptr;    // null until InitScreen succeeds
    ScreenConfig** configs = nullptr;  // owned by the loader once returned
    int32_t screenNumber = 0;
    int32_t fd = -1;
    void* loaderData = nullptr;
    void* loaderTables[kLoaderTableKinds] = {};  // heap blocks of loader-order slots
    uint8_t ready = 0;                           // fully created
    uint8_t deviceBound = 0;                     // the helper holds a device use to release
    std::map<ContextWrapper*, std::shared_ptr<ContextWrapper>> contexts;
    std::map<Drawable*, std::shared_ptr<Drawable>> drawables;
    const DriDri2LoaderExtension* dri2Loader = nullptr;
    const DriImageLookupExtension* imageLookup = nullptr;
    const DriUseInvalidateExtension* useInvalidate = nullptr;

    ScreenRecord() = default;
    ScreenRecord(const ScreenRecord&) = delete;
    ScreenRecord& operator=(const ScreenRecord&) = delete;
    ~ScreenRecord();
};

// Address of the cache slot of a loader-table kind 0-4; null for other kinds.
void** LoaderTableSlot(ScreenRecord* screen, int kind);

// True when the settings, the screen helper and the device are ready.
bool InitScreen(ScreenRecord* screen);

// The screen's holder in the screen map, or empty; call under the DriverLock.
std::shared_ptr<ScreenRecord> FindScreen(const ScreenRecord* screen);

// "DRI_DRI2" / "DRI_Core" screen entry points.
ScreenRecord* createNewScreen(int screenNumber, int fd, const DriExtension** loaderExtensions,
                              const ScreenConfig*** configs, void* loaderData);
void destroyScreen(ScreenRecord* screen);
const DriExtension** getExtensions(ScreenRecord* screen);
