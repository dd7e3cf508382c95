// The driver on a simulated device, as the test loader opens it, with the
// loader records that give each pbuffer its own buffers.
#include <dlfcn.h>
#include <libdrm/i915_drm.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/egl/egl_state.h"
#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"

namespace egl {
namespace {

struct DriverState {
    bool tried = false;
    bool open = false;
    TestLoader loader;
    SimulatedPci* pci = nullptr;
    int fd = -1;
    ScreenRecord* screen = nullptr;
    const ScreenConfig** configs = nullptr;
    std::vector<const DriExtension*> loaderExtensions;
};

// Never destroyed: the driver stays loaded until the process ends, as under
// a real loader, and its finalisers may still use the device.
DriverState& State() {
    static DriverState* const state = new DriverState;
    return *state;
}

thread_local DriBuffer t_buffers[2];

// A pbuffer's buffers: the surface (the drawable's loader data) reports its
// size and, per requested front-left (0) or back-left (1) attachment, a
// buffer made on the device; the back buffer X-tiled, as for a window.
DriBuffer* GetBuffers(Drawable*, int* width, int* height, unsigned* attachments, int count,
                      int* outCount, void* loaderData) {
    auto* surface = static_cast<Surface*>(loaderData);
    int returned = 0;
    if (surface != nullptr) {
        std::lock_guard<std::mutex> lock(surface->bufferMutex);
        if (width) *width = surface->width;
        if (height) *height = surface->height;
        for (int i = 0; attachments != nullptr && i < count && returned < 2; ++i) {
            const unsigned attachment = attachments[i];
            if (attachment >= 2) continue;
            DriBuffer entry = {attachment, 0, 0, kDeviceBufferBytesPerPixel, 0};
            DeviceBuffer& buffer = surface->buffers[attachment];
            if (surface->width > 0 && surface->height > 0 &&
                EnsureDeviceBuffer(buffer, State().fd, surface->width, surface->height,
                                   attachment == 1)) {
                entry.name = buffer.name;
                entry.pitch = buffer.pitch;
            }
            t_buffers[returned++] = entry;
        }
    } else {
        if (width) *width = 0;
        if (height) *height = 0;
    }
    if (outCount) *outCount = returned;
    return t_buffers;
}

// Nothing to show a front buffer on.
void FlushFrontBuffer(Drawable*, void*) {}

DriImage* LookupEglImage(ScreenRecord*, void*, void*) {
    return nullptr;
}

const DriDri2LoaderExtension kDri2Loader = {{kDriDri2LoaderName, 3}, GetBuffers, FlushFrontBuffer};
const DriImageLookupExtension kImageLookup = {{kDriImageLookupName, 1}, LookupEglImage};
const DriUseInvalidateExtension kUseInvalidate = {{kDriUseInvalidateName, 1}};

// The simulated kernel answers only when it was loaded ahead of libc: the
// process's ioctl (which the driver's libraries call) must reach it.
bool SimulatedKernelAnswers(int fd) {
    int chipset = 0;
    drm_i915_getparam param{};
    param.param = I915_PARAM_CHIPSET_ID;
    param.value = &chipset;
    return ioctl(fd, DRM_IOCTL_I915_GETPARAM, &param) == 0 && chipset != 0;
}

// The driver finds the _glapi_* functions in the process's global scope;
// this library was opened into a local one: open it again as global.
bool ExportDispatchServices() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&GetBuffers), &info) == 0 || info.dli_fname == nullptr) {
        return false;
    }
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL) != nullptr;
}

int FamilyFromEnvironment() {
    const char* text = std::getenv("PELO7_FAMILY");
    if (text == nullptr || *text == '\0') return 9;
    char* end = nullptr;
    const long family = std::strtol(text, &end, 10);
    return end != nullptr && *end == '\0' ? static_cast<int>(family) : -1;
}

bool Fail(const std::string& message) {
    std::fprintf(stderr, "pelo7 EGL: %s\n", message.c_str());
    return false;
}

bool Open(DriverState& state) {
    if (!ExportDispatchServices()) return Fail("cannot export the dispatch services");
    const int family = FamilyFromEnvironment();
    const unsigned deviceId = family < 0 ? 0 : simk_device_of_family(family);
    if (deviceId == 0) return Fail("no simulated device of the family PELO7_FAMILY names");
    const char* tmp = std::getenv("TMPDIR");
    state.pci = new SimulatedPci(tmp && *tmp ? tmp : "/tmp");
    // The device outlives every destructor, but its fixture files would
    // stay behind in the temporary directory after each program.
    std::atexit([] { State().pci->RemoveFiles(); });
    state.fd = state.pci->OpenDevice(deviceId);
    if (state.fd < 0) return Fail("cannot open a simulated device");
    if (!SimulatedKernelAnswers(state.fd)) {
        return Fail("the simulated kernel (libsimkernel.so) is not preloaded");
    }
    const char* path = std::getenv("PELO7_DRI_PATH");
    if (!state.loader.Open(path && *path ? path : PELO7_DRI_PATH)) {
        return Fail("cannot open the driver: " + state.loader.Error());
    }
    state.loaderExtensions = {&kDri2Loader.base, &kImageLookup.base, &kUseInvalidate.base, nullptr};
    state.screen =
        state.loader.CreateScreen(0, state.fd, &state.configs, state.loaderExtensions.data());
    if (state.screen == nullptr) return Fail("createNewScreen failed");
    return true;
}

}  // namespace

bool OpenDriver() {
    DriverState& state = State();
    if (!state.tried) {
        state.tried = true;
        state.open = Open(state);
    }
    return state.open;
}

const DriCoreExtension* Core() {
    return State().loader.Core();
}

const DriDri2Extension* Dri2() {
    return State().loader.Dri2();
}

ScreenRecord* Screen() {
    return State().screen;
}

int DeviceFd() {
    return State().fd;
}

const ScreenConfig* const* DriverConfigs() {
    return State().configs;
}

const DriExtension* ScreenExtension(const char* name) {
    return State().loader.FindScreenExtension(State().screen, name);
}

}  // namespace egl
