#include "dri/screen.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "dri/context.h"
#include "dri/dispatch_records.h"
#include "dri/drawable.h"
#include "dri/driver_global_state.h"
#include "dri/frame_buffer_configs.h"
#include "dri/loader_dispatch.h"
#include "dri/settings.h"
#include "dri/version_tables.h"
#include "gl/core/driver_lock.h"
#include "gl/core/screen_helper.h"
#include "gl/meta/kernels/internal_kernel_table.h"
#include "gl/pixel/convert/conversion_tables.h"
#include "gl/pixel/pixel_path_tables.h"
#include "hw/command_encoders.h"
#include "hw/state_emission_tables.h"
#include "os/allocation.h"
#include "os/hardware_feature_record.h"
#include "os/os_device.h"

namespace {

// Keeps the loader records the driver uses; whole-name matches only, a later
// record of the same name replacing an earlier one.
void KeepLoaderExtensions(ScreenRecord* screen, const DriExtension** extensions) {
    if (extensions == nullptr) return;
    for (const DriExtension** it = extensions; *it != nullptr; ++it) {
        const DriExtension* ext = *it;
        if (ext->name == nullptr) continue;
        if (std::strcmp(ext->name, kDriDri2LoaderName) == 0) {
            screen->dri2Loader = reinterpret_cast<const DriDri2LoaderExtension*>(ext);
        } else if (std::strcmp(ext->name, kDriImageLookupName) == 0) {
            screen->imageLookup = reinterpret_cast<const DriImageLookupExtension*>(ext);
        } else if (std::strcmp(ext->name, kDriUseInvalidateName) == 0) {
            screen->useInvalidate = reinterpret_cast<const DriUseInvalidateExtension*>(ext);
        }
    }
}

ScreenRecord* CreateScreen(int screenNumber, int fd, const DriExtension** loaderExtensions,
                           const ScreenConfig*** configs, void* loaderData, ScreenConfig*** built) {
    if (!ResolveLoaderDispatch()) return nullptr;
    auto screen = std::make_shared<ScreenRecord>();
    KeepLoaderExtensions(screen.get(), loaderExtensions);
    screen->screenNumber = screenNumber;
    screen->fd = fd;
    screen->loaderData = loaderData;
    if (!InitScreen(screen.get())) return nullptr;

    ScreenConfig** list = BuildScreenConfigs(screen.get());
    *built = list;
    if (configs != nullptr) *configs = const_cast<const ScreenConfig**>(list);
    if (list == nullptr) return nullptr;

    screen->ready = 1;
    GetDriverGlobalState().screens.emplace(screen.get(), screen);
    createNewDrawable(screen.get(), nullptr, loaderData);
    return screen.get();
}

}  // namespace

ScreenRecord::~ScreenRecord() {
    drawables.clear();
    contexts.clear();
    for (int kind = 0; kind < kLoaderTableKinds; ++kind) {
        FreeArray(loaderTables[kind]);
        loaderTables[kind] = nullptr;
        GetLoaderDispatch().setDispatch(nullptr);
    }
    if (deviceBound && helper != nullptr) {
        ScreenHelper::ReleaseDevice(helper, getpid());
        DestroyScreenHelper(helper);
        helper = nullptr;
    }
}

void** LoaderTableSlot(ScreenRecord* screen, int kind) {
    if (kind < 0 || kind >= kLoaderTableKinds) return nullptr;
    return &screen->loaderTables[kind];
}

std::shared_ptr<ScreenRecord> FindScreen(const ScreenRecord* screen) {
    auto& screens = GetDriverGlobalState().screens;
    auto it = screens.find(const_cast<ScreenRecord*>(screen));
    return it == screens.end() ? nullptr : it->second;
}

bool InitScreen(ScreenRecord* screen) {
    LoadSettings();
    ScreenHelper* helper = CreateScreenHelper(screen);
    if (helper == nullptr) return false;
    screen->helper = helper;
    if (ScreenHelper::BindDevice(helper, getpid(), GetSettingsRecord()) == 0) {
        DestroyScreenHelper(helper);
        screen->helper = nullptr;
        return false;
    }
    screen->deviceBound = 1;
    FillExtensionTables(helper);
    AdjustSettingsForScreen(*helper->hardware, &helper->versionOverride);
    if (GetIntSetting(Setting::ZIV_enableSVP11WA) == 1) InstallContextlessObjectDeletion();
    return true;
}

int ScreenHelper::BindDevice(ScreenHelper* helper, int32_t processId, SettingsRecord* settings) {
    SetProcessSettings(settings);
    auto* hardware = static_cast<HardwareDescription*>(
        AllocateMemoryNoThrow(sizeof(HardwareDescription), kNoThrow));
    if (hardware == nullptr) return 0;
    std::memset(hardware, 0, sizeof(HardwareDescription));
    helper->hardware = hardware;
    const OsDeviceScreen binding = {GetDeviceFd(helper), hardware};
    OsDevice* device = OsDevice::Create(&binding, processId);
    if (device == nullptr) {
        FreeMemory(hardware);
        helper->hardware = nullptr;
        return 0;
    }
    AddDeviceUse(device);
    helper->device = device;
    SelectStateEmissionTables(hardware->platform);
    EnableExtraSurfaceFormats(BuildHardwareFeatureRecord(hardware->platform));
    SelectPixelPathTables(hardware->platform);
    ApplyFormatDescriptorOverrides(hardware->features.bytes);
    return 1;
}

int ScreenHelper::ReleaseDevice(ScreenHelper* helper, int32_t) {
    FreeMemory(helper->hardware);
    helper->hardware = nullptr;
    ClearInternalKernelTable(helper);
    if (helper->device != nullptr) ReleaseDeviceUse(helper->device);
    helper->device = nullptr;
    return 1;
}

int32_t ScreenHelper::GetDeviceFd(const ScreenHelper* helper) {
    return helper->screen->fd;
}

ScreenRecord* createNewScreen(int screenNumber, int fd, const DriExtension** loaderExtensions,
                              const ScreenConfig*** configs, void* loaderData) {
    DriverLockGuard lock;
    ScreenConfig** built = nullptr;
    try {
        return CreateScreen(screenNumber, fd, loaderExtensions, configs, loaderData, &built);
    } catch (const std::bad_alloc&) {
        // The list never reached the loader: free it here.
        for (ScreenConfig** it = built; it != nullptr && *it != nullptr; ++it) std::free(*it);
        std::free(built);
        if (configs != nullptr) *configs = nullptr;
        return nullptr;
    }
}

void destroyScreen(ScreenRecord* screen) {
    DriverLockGuard lock;
    if (screen == nullptr) return;
    for (auto it = screen->drawables.begin(); it != screen->drawables.end(); ++it) {
        if (it->second->kind == kDrawableKindSurfaceless) {
            it->second->alive = 0;
            screen->drawables.erase(it);
            break;
        }
    }
    GetDriverGlobalState().screens.erase(screen);
    ContextWrapper* current = GetCurrentContextWrapper();
    if (current != nullptr && current->screen.get() == screen &&
        GetDriverGlobalState().boundContexts.count(current) != 0) {
        ContextWrapper::Unbind(current);
    }
}
