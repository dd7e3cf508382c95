// The vendor library's handshake with the vendor-neutral EGL library
// (__egl_Main), its callbacks and the per-thread state.
#include <glvnd/libeglabi.h>

#include <cstring>

#include "sim/egl/egl_entries.h"
#include "sim/egl/egl_state.h"
#include "sim/egl/gl_trampolines.h"
#include "sim/loader/glapi.h"

namespace egl {
namespace {

const __EGLapiExports* g_exports = nullptr;
__EGLvendorInfo* g_vendor = nullptr;

thread_local EGLint t_error = EGL_SUCCESS;
thread_local Context* t_current = nullptr;

// The platform extensions this vendor adds to the client extensions: the
// surfaceless platform, under its registered name.
constexpr const char* kPlatformExtensions = "EGL_MESA_platform_surfaceless";

EGLBoolean SupportsApi(EGLenum api) {
    return api == EGL_OPENGL_API || api == EGL_OPENGL_ES_API ? EGL_TRUE : EGL_FALSE;
}

const char* VendorString(int name) {
    return name == __EGL_VENDOR_STRING_PLATFORM_EXTENSIONS ? kPlatformExtensions : nullptr;
}

// EGL functions by name; a GL function by its slot of the loader's
// dispatch table, through the trampoline of that slot.
void* ProcAddress(const char* name) {
    if (name == nullptr) return nullptr;
    if (std::strncmp(name, "egl", 3) == 0) return EglEntry(name);
    if (std::strncmp(name, "gl", 2) != 0) return nullptr;
    // The dispatch asks before the driver has named its functions (it does
    // so when a context is first bound): each name asked for gets its slot
    // now, which the driver's own request for the name then finds. A slot
    // the driver never fills answers 0.
    const char* const names[] = {name, nullptr};
    const int slot = _glapi_add_dispatch(names, "");
    if (slot < 0 || static_cast<unsigned>(slot) >= kGlTrampolineCount) return nullptr;
    return GlTrampoline(static_cast<unsigned>(slot));
}

// No EGL display extension functions are offered.
void* DispatchAddress(const char*) {
    return nullptr;
}

void SetDispatchIndex(const char*, int) {}

}  // namespace

std::recursive_mutex& Lock() {
    static std::recursive_mutex* const lock = new std::recursive_mutex;
    return *lock;
}

Display* TheDisplay() {
    static Display* const display = new Display;
    return display;
}

Display* DisplayOf(EGLDisplay handle) {
    return handle == TheDisplay() ? TheDisplay() : nullptr;
}

void SetError(EGLint error) {
    t_error = error;
    // The next eglGetError asks this vendor.
    if (g_exports != nullptr && g_exports->setLastVendor != nullptr) {
        g_exports->setLastVendor(g_vendor);
    }
}

EGLint TakeError() {
    const EGLint error = t_error;
    t_error = EGL_SUCCESS;
    return error;
}

Context*& CurrentContext() {
    return t_current;
}

EGLenum CurrentApi() {
    return g_exports != nullptr && g_exports->getCurrentApi != nullptr ? g_exports->getCurrentApi()
                                                                       : EGL_OPENGL_ES_API;
}

}  // namespace egl

extern "C" void* pelo7_gl_trampoline_target(unsigned slot) {
    auto* const* table = static_cast<void* const*>(glapi::CurrentTable());
    if (table == nullptr || slot >= glapi::kTableSize) return nullptr;
    return table[slot];
}

extern "C" __attribute__((visibility("default"))) EGLBoolean __egl_Main(
    uint32_t version, const __EGLapiExports* exports, __EGLvendorInfo* vendor,
    __EGLapiImports* imports) {
    if (EGL_VENDOR_ABI_GET_MAJOR_VERSION(version) != EGL_VENDOR_ABI_MAJOR_VERSION ||
        exports == nullptr || imports == nullptr) {
        return EGL_FALSE;
    }
    egl::g_exports = exports;
    egl::g_vendor = vendor;
    std::memset(imports, 0, sizeof(*imports));
    imports->getPlatformDisplay = egl::GetPlatformDisplay;
    imports->getSupportsAPI = egl::SupportsApi;
    imports->getVendorString = egl::VendorString;
    imports->getProcAddress = egl::ProcAddress;
    imports->getDispatchAddress = egl::DispatchAddress;
    imports->setDispatchIndex = egl::SetDispatchIndex;
    return EGL_TRUE;
}
