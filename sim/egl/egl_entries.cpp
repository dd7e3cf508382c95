// The EGL 1.5 functions of the vendor library: displays, configs, contexts,
// pbuffer surfaces, binding and queries, with EGL's error codes.
#include "sim/egl/egl_entries.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "dri/context.h"
#include "sim/egl/egl_state.h"

namespace egl {
namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr const char* kDisplayExtensions =
    "EGL_EXT_create_context_robustness EGL_KHR_create_context EGL_KHR_get_all_proc_addresses "
    "EGL_KHR_surfaceless_context";

// The client extensions, answered without a display: the surfaceless
// platform (the vendor-neutral library adds its own).
constexpr const char* kClientExtensions =
    "EGL_EXT_client_extensions EGL_EXT_platform_base EGL_MESA_platform_surfaceless";

// Fails a call: records the error and returns the failure value.
template <typename T>
T Failure(EGLint error, T value) {
    SetError(error);
    return value;
}

// The end of a query: the answer stored, or EGL_BAD_PARAMETER without a
// place for it.
EGLBoolean Answer(EGLint answer, EGLint* value) {
    if (value == nullptr) return Failure(EGL_BAD_PARAMETER, EGL_FALSE);
    *value = answer;
    SetError(EGL_SUCCESS);
    return EGL_TRUE;
}

// eglGetConfigs' and eglChooseConfig's answer: the count alone without an
// array, else as many configs as it holds.
EGLBoolean ReturnConfigs(const std::vector<const Config*>& list, EGLConfig* configs, EGLint size,
                         EGLint* count) {
    const EGLint total = static_cast<EGLint>(list.size());
    if (configs == nullptr) {
        *count = total;
    } else {
        *count = size < 0 ? 0 : std::min(size, total);
        for (EGLint i = 0; i < *count; ++i) configs[i] = const_cast<Config*>(list[i]);
    }
    SetError(EGL_SUCCESS);
    return EGL_TRUE;
}

// The display of a call that needs it initialized; null with the error set.
Display* InitializedDisplay(EGLDisplay handle) {
    Display* display = DisplayOf(handle);
    if (display == nullptr) return Failure<Display*>(EGL_BAD_DISPLAY, nullptr);
    if (!display->initialized) return Failure<Display*>(EGL_NOT_INITIALIZED, nullptr);
    return display;
}

Context* ContextOf(Display* display, EGLContext handle) {
    auto* context = static_cast<Context*>(handle);
    return display->contexts.count(context) ? context : nullptr;
}

Surface* SurfaceOf(Display* display, EGLSurface handle) {
    auto* surface = static_cast<Surface*>(handle);
    return display->surfaces.count(surface) ? surface : nullptr;
}

void FreeSurface(Surface* surface) {
    if (surface->drawable != nullptr) Core()->destroyDrawable(surface->drawable);
    {
        std::lock_guard<std::mutex> lock(surface->bufferMutex);
        for (DeviceBuffer& buffer : surface->buffers) DropDeviceBuffer(buffer);
    }
    delete surface;
}

void FreeContext(Context* context) {
    if (context->dri != nullptr) Core()->destroyContext(context->dri);
    delete context;
}

// A surface no current context uses any more goes when it was destroyed.
void ReleaseSurface(Surface* surface) {
    if (surface == nullptr) return;
    --surface->currentCount;
    if (surface->currentCount == 0 && surface->destroyed) FreeSurface(surface);
}

// Drops the calling thread's current context (its surfaces with it); a
// context destroyed while current goes now.
void DropCurrent() {
    Context*& current = CurrentContext();
    if (current == nullptr) return;
    Context* context = current;
    current = nullptr;
    context->current = false;
    Surface* draw = context->draw;
    Surface* read = context->read;
    context->draw = context->read = nullptr;
    ReleaseSurface(draw);
    if (read != draw) ReleaseSurface(read);
    if (context->destroyed) FreeContext(context);
}

bool SameBuffers(const Config* a, const Config* b) {
    return a->red == b->red && a->green == b->green && a->blue == b->blue && a->alpha == b->alpha &&
           a->depth == b->depth && a->stencil == b->stencil && a->samples == b->samples;
}

// EGL_KHR_create_context's attributes, gathered before the driver sees them.
struct ContextAttributes {
    EGLint major = -1, minor = 0;
    EGLint flags = 0;
    EGLint profileMask = EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT;
    EGLint resetStrategy = EGL_NO_RESET_NOTIFICATION;
};

bool IsBoolean(EGLint value) {
    return value == EGL_TRUE || value == EGL_FALSE;
}

void SetFlag(ContextAttributes* a, EGLint bit, EGLint value) {
    a->flags = value ? (a->flags | bit) : (a->flags & ~bit);
}

// Reads the list; the error code on a bad one, EGL_SUCCESS otherwise.
EGLint ParseContextAttributes(const EGLint* list, EGLenum api, ContextAttributes* a) {
    constexpr EGLint kKnownFlags = EGL_CONTEXT_OPENGL_DEBUG_BIT_KHR |
                                   EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE_BIT_KHR |
                                   EGL_CONTEXT_OPENGL_ROBUST_ACCESS_BIT_KHR;
    constexpr EGLint kKnownProfiles =
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT | EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT;
    for (const EGLint* p = list; p != nullptr && p[0] != EGL_NONE; p += 2) {
        const EGLint value = p[1];
        switch (p[0]) {
            case EGL_CONTEXT_MAJOR_VERSION:
                a->major = value;
                break;
            case EGL_CONTEXT_MINOR_VERSION:
                a->minor = value;
                break;
            case EGL_CONTEXT_FLAGS_KHR:
                if (value & ~kKnownFlags) return EGL_BAD_ATTRIBUTE;
                a->flags = value;
                break;
            case EGL_CONTEXT_OPENGL_PROFILE_MASK:
                if (api != EGL_OPENGL_API || (value & ~kKnownProfiles)) return EGL_BAD_ATTRIBUTE;
                a->profileMask = value;
                break;
            case EGL_CONTEXT_OPENGL_DEBUG:
                if (!IsBoolean(value)) return EGL_BAD_ATTRIBUTE;
                SetFlag(a, EGL_CONTEXT_OPENGL_DEBUG_BIT_KHR, value);
                break;
            case EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE:
                if (!IsBoolean(value)) return EGL_BAD_ATTRIBUTE;
                SetFlag(a, EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE_BIT_KHR, value);
                break;
            case EGL_CONTEXT_OPENGL_ROBUST_ACCESS:
                if (!IsBoolean(value)) return EGL_BAD_ATTRIBUTE;
                SetFlag(a, EGL_CONTEXT_OPENGL_ROBUST_ACCESS_BIT_KHR, value);
                break;
            case EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY:
            case EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT:
                if (value != EGL_NO_RESET_NOTIFICATION && value != EGL_LOSE_CONTEXT_ON_RESET) {
                    return EGL_BAD_ATTRIBUTE;
                }
                a->resetStrategy = value;
                break;
            default:
                return EGL_BAD_ATTRIBUTE;
        }
    }
    if (api != EGL_OPENGL_API && (a->flags & EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE_BIT_KHR)) {
        return EGL_BAD_ATTRIBUTE;
    }
    if (api == EGL_OPENGL_API && (a->profileMask & kKnownProfiles) == 0) return EGL_BAD_MATCH;
    return EGL_SUCCESS;
}

// The driver's API number for the request and the renderable bit the config
// needs; false when EGL knows no such context.
bool DriverApi(EGLenum api, ContextAttributes* a, int* driverApi, EGLint* renderableBit) {
    if (api == EGL_OPENGL_API) {
        if (a->major < 0) a->major = 1;
        // The profile counts from 3.2 on; core is the default there.
        const bool core = (a->major > 3 || (a->major == 3 && a->minor >= 2)) &&
                          (a->profileMask & EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT) != 0;
        *driverApi = core ? 3 : 0;
        *renderableBit = EGL_OPENGL_BIT;
        return true;
    }
    if (a->major < 0) a->major = 1;
    switch (a->major) {
        case 1:
            *driverApi = 1;
            *renderableBit = EGL_OPENGL_ES_BIT;
            return true;
        case 2:
            *driverApi = 2;
            *renderableBit = EGL_OPENGL_ES2_BIT;
            return true;
        case 3:
            *driverApi = 4;
            *renderableBit = EGL_OPENGL_ES3_BIT_KHR;
            return true;
        default:
            return false;
    }
}

}  // namespace

EGLDisplay GetPlatformDisplay(EGLenum platform, void* nativeDisplay, const EGLAttrib* attributes) {
    if (platform == EGL_NONE) {
        // eglGetDisplay: the default display only.
        if (nativeDisplay != EGL_DEFAULT_DISPLAY) return EGL_NO_DISPLAY;
    } else if (platform != EGL_PLATFORM_SURFACELESS_MESA) {
        return EGL_NO_DISPLAY;
    }
    if (attributes != nullptr && attributes[0] != EGL_NONE) {
        return Failure(EGL_BAD_ATTRIBUTE, EGL_NO_DISPLAY);
    }
    SetError(EGL_SUCCESS);
    return TheDisplay();
}

EGLBoolean EGLAPIENTRY Initialize(EGLDisplay handle, EGLint* major, EGLint* minor) {
    Guard guard(Lock());
    Display* display = DisplayOf(handle);
    if (display == nullptr) return Failure(EGL_BAD_DISPLAY, EGL_FALSE);
    if (!display->initialized) {
        if (!OpenDriver()) return Failure(EGL_NOT_INITIALIZED, EGL_FALSE);
        MakeConfigs(display);
        display->initialized = true;
    }
    if (major) *major = 1;
    if (minor) *minor = 5;
    SetError(EGL_SUCCESS);
    return EGL_TRUE;
}

EGLBoolean EGLAPIENTRY Terminate(EGLDisplay handle) {
    Guard guard(Lock());
    Display* display = DisplayOf(handle);
    if (display == nullptr) return Failure(EGL_BAD_DISPLAY, EGL_FALSE);
    // Objects current on some thread stay until they are released there.
    for (Context* context : display->contexts) {
        if (context->current) {
            context->destroyed = true;
        } else {
            FreeContext(context);
        }
    }
    for (Surface* surface : display->surfaces) {
        if (surface->currentCount > 0) {
            surface->destroyed = true;
        } else {
            FreeSurface(surface);
        }
    }
    display->contexts.clear();
    display->surfaces.clear();
    display->initialized = false;
    SetError(EGL_SUCCESS);
    return EGL_TRUE;
}

const char* EGLAPIENTRY QueryString(EGLDisplay handle, EGLint name) {
    Guard guard(Lock());
    // Without a display EGL 1.5 answers the client extensions and the
    // client version; every other name is EGL_BAD_DISPLAY.
    if (handle == EGL_NO_DISPLAY && (name == EGL_EXTENSIONS || name == EGL_VERSION)) {
        SetError(EGL_SUCCESS);
        return name == EGL_EXTENSIONS ? kClientExtensions : "1.5";
    }
    if (InitializedDisplay(handle) == nullptr) return nullptr;
    const char* text = nullptr;
    switch (name) {
        case EGL_VENDOR:
            text = "pelo7 simulated device";
            break;
        case EGL_VERSION:
            text = "1.5";
            break;
        case EGL_CLIENT_APIS:
            text = "OpenGL OpenGL_ES";
            break;
        case EGL_EXTENSIONS:
            text = kDisplayExtensions;
            break;
        default:
            return Failure<const char*>(EGL_BAD_PARAMETER, nullptr);
    }
    SetError(EGL_SUCCESS);
    return text;
}

EGLBoolean EGLAPIENTRY GetConfigs(EGLDisplay handle, EGLConfig* configs, EGLint size,
                                  EGLint* count) {
    Guard guard(Lock());
    Display* display = InitializedDisplay(handle);
    if (display == nullptr) return EGL_FALSE;
    if (count == nullptr) return Failure(EGL_BAD_PARAMETER, EGL_FALSE);
    std::vector<const Config*> all;
    for (const auto& config : display->configs) all.push_back(config.get());
    return ReturnConfigs(all, configs, size, count);
}

EGLBoolean EGLAPIENTRY ChooseConfig(EGLDisplay handle, const EGLint* attributes, EGLConfig* configs,
                                    EGLint size, EGLint* count) {
    Guard guard(Lock());
    Display* display = InitializedDisplay(handle);
    if (display == nullptr) return EGL_FALSE;
    if (count == nullptr) return Failure(EGL_BAD_PARAMETER, EGL_FALSE);
    std::vector<const Config*> chosen;
    if (!ChooseConfigs(display, attributes, &chosen)) return EGL_FALSE;
    return ReturnConfigs(chosen, configs, size, count);
}

EGLBoolean EGLAPIENTRY GetConfigAttrib(EGLDisplay handle, EGLConfig configHandle, EGLint attribute,
                                       EGLint* value) {
    Guard guard(Lock());
    Display* display = InitializedDisplay(handle);
    if (display == nullptr) return EGL_FALSE;
    const Config* config = ConfigOf(display, configHandle);
    if (config == nullptr) return Failure(EGL_BAD_CONFIG, EGL_FALSE);
    EGLint answer = 0;
    if (!ConfigAttribute(*config, attribute, &answer)) return Failure(EGL_BAD_ATTRIBUTE, EGL_FALSE);
    return Answer(answer, value);
}

EGLContext EGLAPIENTRY CreateContext(EGLDisplay handle, EGLConfig configHandle,
                                     EGLContext shareHandle, const EGLint* attributes) {
    Guard guard(Lock());
    Display* display = InitializedDisplay(handle);
    if (display == nullptr) return EGL_NO_CONTEXT;
    const Config* config = ConfigOf(display, configHandle);
    if (config == nullptr) return Failure(EGL_BAD_CONFIG, EGL_NO_CONTEXT);
    Context* share = nullptr;
    if (shareHandle != EGL_NO_CONTEXT) {
        share = ContextOf(display, shareHandle);
        if (share == nullptr) return Failure(EGL_BAD_CONTEXT, EGL_NO_CONTEXT);
    }
    const EGLenum api = CurrentApi();
    if (api != EGL_OPENGL_API && api != EGL_OPENGL_ES_API) {
        return Failure(EGL_BAD_MATCH, EGL_NO_CONTEXT);
    }
    ContextAttributes request;
    const EGLint parseError = ParseContextAttributes(attributes, api, &request);
    if (parseError != EGL_SUCCESS) return Failure(parseError, EGL_NO_CONTEXT);
    int driverApi = 0;
    EGLint renderableBit = 0;
    if (!DriverApi(api, &request, &driverApi, &renderableBit) ||
        (config->renderableType & renderableBit) == 0) {
        return Failure(EGL_BAD_MATCH, EGL_NO_CONTEXT);
    }
    if (share != nullptr && share->api != api) return Failure(EGL_BAD_MATCH, EGL_NO_CONTEXT);
    uint32_t driverFlags = 0;
    if (request.flags & EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE_BIT_KHR) {
        driverFlags |= kContextFlagForwardCompatible;
    }
    if (request.flags & EGL_CONTEXT_OPENGL_ROBUST_ACCESS_BIT_KHR) {
        driverFlags |= kContextFlagRobustAccess;
    }
    if (request.flags & EGL_CONTEXT_OPENGL_DEBUG_BIT_KHR) driverFlags |= kContextFlagDebug;
    const uint32_t pairs[] = {
        kAttribMajorVersion,  static_cast<uint32_t>(request.major),
        kAttribMinorVersion,  static_cast<uint32_t>(request.minor),
        kAttribFlags,         driverFlags,
        kAttribResetStrategy, request.resetStrategy == EGL_LOSE_CONTEXT_ON_RESET ? 1u : 0u,
    };
    unsigned error = 0;
    ContextWrapper* dri = Dri2()->createContextAttribs(
        Screen(), driverApi, config->dri, share ? share->dri : nullptr, 4, pairs, &error, nullptr);
    if (dri == nullptr) {
        return Failure(error == kContextNoMemory ? EGL_BAD_ALLOC : EGL_BAD_MATCH, EGL_NO_CONTEXT);
    }
    auto* context = new Context;
    context->config = config;
    context->dri = dri;
    context->api = api;
    context->majorVersion = request.major;
    display->contexts.insert(context);
    SetError(EGL_SUCCESS);
    return context;
}

EGLBoolean EGLAPIENTRY DestroyContext(EGLDisplay handle, EGLContext contextHandle) {
    Guard guard(Lock());
    Display* display = InitializedDisplay(handle);
    if (display == nullptr) return EGL_FALSE;
    Context* context = ContextOf(display, contextHandle);
    if (context == nullptr) return Failure(EGL_BAD_CONTEXT, EGL_FALSE);
    display->contexts.erase(context);
    if (context->current) {
        context->destroyed = true;
    } else {
        FreeContext(context);
    }
    SetError(EGL_SUCCESS);
    return EGL_TRUE;
}

EGLSurface EGLAPIENTRY CreatePbufferSurface(EGLDisplay handle, EGLConfig configHandle,
                                            const EGLint* attributes) {
    Guard guard(Lock());
    Display* display = InitializedDisplay(handle);
    if (display == nullptr) return EGL_NO_SURFACE;
    const Config* config = ConfigOf(display, configHandle);
    if (config == nullptr) return Failure(EGL_BAD_CONFIG, EGL_NO_SURFACE);
    EGLint width = 0, height = 0, colorspace = EGL_GL_COLORSPACE_LINEAR;
    bool largest = false;
    for (const EGLint* p = attributes; p != nullptr && p[0] != EGL_NONE; p += 2) {
        const EGLint value = p[1];
        switch (p[0]) {
            case EGL_WIDTH:
                width = value;
                break;
            case EGL_HEIGHT:
                height = value;
                break;
            case EGL_LARGEST_PBUFFER:
                largest = value != EGL_FALSE;
                break;
            case EGL_TEXTURE_FORMAT:
            case EGL_TEXTURE_TARGET:
                // The configs bind to no texture.
                if (value != EGL_NO_TEXTURE) return Failure(EGL_BAD_MATCH, EGL_NO_SURFACE);
                break;
            case EGL_MIPMAP_TEXTURE:
                if (value != EGL_FALSE) return Failure(EGL_BAD_MATCH, EGL_NO_SURFACE);
                break;
            case EGL_GL_COLORSPACE:
                if (value != EGL_GL_COLORSPACE_LINEAR && value != EGL_GL_COLORSPACE_SRGB) {
                    return Failure(EGL_BAD_ATTRIBUTE, EGL_NO_SURFACE);
                }
                if (value == EGL_GL_COLORSPACE_SRGB) {
                    return Failure(EGL_BAD_MATCH, EGL_NO_SURFACE);
                }
                colorspace = value;
                break;
            case EGL_VG_ALPHA_FORMAT:
            case EGL_VG_COLORSPACE:
                break;
            default:
                return Failure(EGL_BAD_ATTRIBUTE, EGL_NO_SURFACE);
        }
    }
    if (width < 0 || height < 0) return Failure(EGL_BAD_PARAMETER, EGL_NO_SURFACE);
    if (width > config->maxPbufferWidth || height > config->maxPbufferHeight ||
        int64_t{width} * height > config->maxPbufferPixels) {
        if (!largest) return Failure(EGL_BAD_ALLOC, EGL_NO_SURFACE);
        width = std::min(width, config->maxPbufferWidth);
        height = std::min(height, config->maxPbufferHeight);
        while (int64_t{width} * height > config->maxPbufferPixels) height /= 2;
    }
    auto* surface = new Surface;
    surface->config = config;
    surface->width = width;
    surface->height = height;
    surface->largest = largest;
    surface->colorspace = colorspace;
    surface->drawable = Dri2()->createNewDrawable(Screen(), config->dri, surface);
    if (surface->drawable == nullptr) {
        delete surface;
        return Failure(EGL_BAD_ALLOC, EGL_NO_SURFACE);
    }
    display->surfaces.insert(surface);
    SetError(EGL_SUCCESS);
    return surface;
}

// The display is of the surfaceless platform, which has no native windows
// or pixmaps: every such surface fails with the native handle's error,
// whatever the handle and the config.
EGLSurface NativeSurfaceFailure(EGLDisplay handle, EGLint error) {
    Guard guard(Lock());
    if (InitializedDisplay(handle) == nullptr) return EGL_NO_SURFACE;
    return Failure(error, EGL_NO_SURFACE);
}

EGLSurface EGLAPIENTRY CreateWindowSurface(EGLDisplay handle, EGLConfig,
                                           EGLNativeWindowType, const EGLint*) {
    return NativeSurfaceFailure(handle, EGL_BAD_NATIVE_WINDOW);
}

EGLSurface EGLAPIENTRY CreatePlatformWindowSurface(EGLDisplay handle, EGLConfig, void*,
                                                   const EGLAttrib*) {
    return NativeSurfaceFailure(handle, EGL_BAD_NATIVE_WINDOW);
}

EGLSurface EGLAPIENTRY CreatePlatformWindowSurfaceExt(EGLDisplay handle, EGLConfig, void*,
                                                      const EGLint*) {
    return NativeSurfaceFailure(handle, EGL_BAD_NATIVE_WINDOW);
}

EGLSurface EGLAPIENTRY CreatePixmapSurface(EGLDisplay handle, EGLConfig, EGLNativePixmapType,
                                           const EGLint*) {
    return NativeSurfaceFailure(handle, EGL_BAD_NATIVE_PIXMAP);
}

EGLSurface EGLAPIENTRY CreatePlatformPixmapSurface(EGLDisplay handle, EGLConfig, void*,
                                                   const EGLAttrib*) {
    return NativeSurfaceFailure(handle, EGL_BAD_NATIVE_PIXMAP);
}

EGLSurface EGLAPIENTRY CreatePlatformPixmapSurfaceExt(EGLDisplay handle, EGLConfig, void*,
                                                      const EGLint*) {
    return NativeSurfaceFailure(handle, EGL_BAD_NATIVE_PIXMAP);
}

EGLSurface EGLAPIENTRY CreatePbufferFromClientBuffer(EGLDisplay handle, EGLenum, EGLClientBuffer,
                                                     EGLConfig configHandle, const EGLint*) {
    Guard guard(Lock());
    Display* display = InitializedDisplay(handle);
    if (display == nullptr) return EGL_NO_SURFACE;
    if (ConfigOf(display, configHandle) == nullptr) return Failure(EGL_BAD_CONFIG, EGL_NO_SURFACE);
    // No client buffer type is supported.
    return Failure(EGL_BAD_PARAMETER, EGL_NO_SURFACE);
}

EGLBoolean EGLAPIENTRY DestroySurface(EGLDisplay handle, EGLSurface surfaceHandle) {
    Guard guard(Lock());
    Display* display = InitializedDisplay(handle);
    if (display == nullptr) return EGL_FALSE;
    Surface* surface = SurfaceOf(display, surfaceHandle);
    if (surface == nullptr) return Failure(EGL_BAD_SURFACE, EGL_FALSE);
    display->surfaces.erase(surface);
    if (surface->currentCount > 0) {
        surface->destroyed = true;
    } else {
        FreeSurface(surface);
    }
    SetError(EGL_SUCCESS);
    return EGL_TRUE;
}

EGLBoolean EGLAPIENTRY MakeCurrent(EGLDisplay handle, EGLSurface drawHandle, EGLSurface readHandle,
                                   EGLContext contextHandle) {
    Guard guard(Lock());
    Display* display = DisplayOf(handle);
    if (display == nullptr) return Failure(EGL_BAD_DISPLAY, EGL_FALSE);
    Context*& current = CurrentContext();
    if (contextHandle == EGL_NO_CONTEXT) {
        if (drawHandle != EGL_NO_SURFACE || readHandle != EGL_NO_SURFACE) {
            return Failure(EGL_BAD_MATCH, EGL_FALSE);
        }
        if (current != nullptr) {
            Core()->unbindContext(current->dri);
            DropCurrent();
        }
        SetError(EGL_SUCCESS);
        return EGL_TRUE;
    }
    if (!display->initialized) return Failure(EGL_NOT_INITIALIZED, EGL_FALSE);
    Context* context = ContextOf(display, contextHandle);
    if (context == nullptr) return Failure(EGL_BAD_CONTEXT, EGL_FALSE);
    Surface* draw = nullptr;
    Surface* read = nullptr;
    if ((drawHandle == EGL_NO_SURFACE) != (readHandle == EGL_NO_SURFACE)) {
        return Failure(EGL_BAD_MATCH, EGL_FALSE);
    }
    if (drawHandle != EGL_NO_SURFACE) {
        draw = SurfaceOf(display, drawHandle);
        read = SurfaceOf(display, readHandle);
        if (draw == nullptr || read == nullptr) return Failure(EGL_BAD_SURFACE, EGL_FALSE);
        if (!SameBuffers(draw->config, context->config) ||
            !SameBuffers(read->config, context->config)) {
            return Failure(EGL_BAD_MATCH, EGL_FALSE);
        }
    }
    // A context current on another thread cannot be made current here.
    if (context->current && context != current) return Failure(EGL_BAD_ACCESS, EGL_FALSE);
    if (context == current && context->draw == draw && context->read == read) {
        SetError(EGL_SUCCESS);
        return EGL_TRUE;
    }
    if (Core()->bindContext(context->dri, draw ? draw->drawable : nullptr,
                            read ? read->drawable : nullptr) != 1) {
        return Failure(EGL_BAD_MATCH, EGL_FALSE);
    }
    // The driver let go of the thread's previous context while binding.
    if (draw) ++draw->currentCount;
    if (read) ++read->currentCount;
    DropCurrent();
    context->current = true;
    context->draw = draw;
    context->read = read;
    current = context;
    SetError(EGL_SUCCESS);
    return EGL_TRUE;
}

EGLBoolean EGLAPIENTRY QueryContext(EGLDisplay handle, EGLContext contextHandle, EGLint attribute,
                                    EGLint* value) {
    Guard guard(Lock());
    Display* display = InitializedDisplay(handle);
    if (display == nullptr) return EGL_FALSE;
    Context* context = ContextOf(display, contextHandle);
    if (context == nullptr) return Failure(EGL_BAD_CONTEXT, EGL_FALSE);
    EGLint answer = 0;
    switch (attribute) {
        case EGL_CONFIG_ID:
            answer = context->config->id;
            break;
        case EGL_CONTEXT_CLIENT_TYPE:
            answer = static_cast<EGLint>(context->api);
            break;
        case EGL_CONTEXT_CLIENT_VERSION:
            answer = context->majorVersion;
            break;
        case EGL_RENDER_BUFFER:
            answer = context->draw ? EGL_BACK_BUFFER : EGL_NONE;
            break;
        default:
            return Failure(EGL_BAD_ATTRIBUTE, EGL_FALSE);
    }
    return Answer(answer, value);
}

EGLBoolean EGLAPIENTRY QuerySurface(EGLDisplay handle, EGLSurface surfaceHandle, EGLint attribute,
                                    EGLint* value) {
    Guard guard(Lock());
    Display* display = InitializedDisplay(handle);
    if (display == nullptr) return EGL_FALSE;
    Surface* surface = SurfaceOf(display, surfaceHandle);
    if (surface == nullptr) return Failure(EGL_BAD_SURFACE, EGL_FALSE);
    EGLint answer = 0;
    switch (attribute) {
        case EGL_CONFIG_ID:
            answer = surface->config->id;
            break;
        case EGL_WIDTH:
            answer = surface->width;
            break;
        case EGL_HEIGHT:
            answer = surface->height;
            break;
        case EGL_LARGEST_PBUFFER:
            answer = surface->largest ? EGL_TRUE : EGL_FALSE;
            break;
        case EGL_TEXTURE_FORMAT:
        case EGL_TEXTURE_TARGET:
            answer = EGL_NO_TEXTURE;
            break;
        case EGL_MIPMAP_TEXTURE:
            answer = EGL_FALSE;
            break;
        case EGL_MIPMAP_LEVEL:
            answer = surface->mipmapLevel;
            break;
        case EGL_RENDER_BUFFER:
            answer = EGL_BACK_BUFFER;
            break;
        case EGL_SWAP_BEHAVIOR:
            answer = EGL_BUFFER_DESTROYED;
            break;
        case EGL_MULTISAMPLE_RESOLVE:
            answer = EGL_MULTISAMPLE_RESOLVE_DEFAULT;
            break;
        case EGL_HORIZONTAL_RESOLUTION:
        case EGL_VERTICAL_RESOLUTION:
        case EGL_PIXEL_ASPECT_RATIO:
            answer = EGL_UNKNOWN;
            break;
        case EGL_VG_ALPHA_FORMAT:
            answer = EGL_VG_ALPHA_FORMAT_NONPRE;
            break;
        case EGL_VG_COLORSPACE:
            answer = EGL_VG_COLORSPACE_sRGB;
            break;
        case EGL_GL_COLORSPACE:
            answer = surface->colorspace;
            break;
        default:
            return Failure(EGL_BAD_ATTRIBUTE, EGL_FALSE);
    }
    return Answer(answer, value);
}

EGLBoolean EGLAPIENTRY SurfaceAttrib(EGLDisplay handle, EGLSurface surfaceHandle, EGLint attribute,
                                     EGLint value) {
    Guard guard(Lock());
    Display* display = InitializedDisplay(handle);
    if (display == nullptr) return EGL_FALSE;
    Surface* surface = SurfaceOf(display, surfaceHandle);
    if (surface == nullptr) return Failure(EGL_BAD_SURFACE, EGL_FALSE);
    switch (attribute) {
        case EGL_MIPMAP_LEVEL:
            surface->mipmapLevel = value;
            break;
        case EGL_SWAP_BEHAVIOR:
            // No config has the preserved-swap bit.
            if (value == EGL_BUFFER_PRESERVED) return Failure(EGL_BAD_MATCH, EGL_FALSE);
            if (value != EGL_BUFFER_DESTROYED) return Failure(EGL_BAD_PARAMETER, EGL_FALSE);
            break;
        case EGL_MULTISAMPLE_RESOLVE:
            if (value == EGL_MULTISAMPLE_RESOLVE_BOX) return Failure(EGL_BAD_MATCH, EGL_FALSE);
            if (value != EGL_MULTISAMPLE_RESOLVE_DEFAULT) {
                return Failure(EGL_BAD_PARAMETER, EGL_FALSE);
            }
            break;
        default:
            return Failure(EGL_BAD_ATTRIBUTE, EGL_FALSE);
    }
    SetError(EGL_SUCCESS);
    return EGL_TRUE;
}

EGLBoolean EGLAPIENTRY SwapBuffers(EGLDisplay handle, EGLSurface surfaceHandle) {
    Guard guard(Lock());
    Display* display = InitializedDisplay(handle);
    if (display == nullptr) return EGL_FALSE;
    Surface* surface = SurfaceOf(display, surfaceHandle);
    if (surface == nullptr) return Failure(EGL_BAD_SURFACE, EGL_FALSE);
    Context* current = CurrentContext();
    if (current == nullptr || current->draw != surface) return Failure(EGL_BAD_SURFACE, EGL_FALSE);
    // A pbuffer has no front buffer to show: the swap only finishes the
    // frame's rendering.
    const auto* flush = reinterpret_cast<const DriFlushExtension*>(ScreenExtension(kDriFlushName));
    if (flush != nullptr && flush->flush != nullptr) flush->flush(surface->drawable);
    SetError(EGL_SUCCESS);
    return EGL_TRUE;
}

EGLBoolean EGLAPIENTRY CopyBuffers(EGLDisplay handle, EGLSurface surfaceHandle,
                                   EGLNativePixmapType) {
    Guard guard(Lock());
    Display* display = InitializedDisplay(handle);
    if (display == nullptr) return EGL_FALSE;
    if (SurfaceOf(display, surfaceHandle) == nullptr) return Failure(EGL_BAD_SURFACE, EGL_FALSE);
    return Failure(EGL_BAD_NATIVE_PIXMAP, EGL_FALSE);
}

EGLBoolean EGLAPIENTRY SwapInterval(EGLDisplay handle, EGLint interval) {
    Guard guard(Lock());
    if (InitializedDisplay(handle) == nullptr) return EGL_FALSE;
    Context* current = CurrentContext();
    if (current == nullptr) return Failure(EGL_BAD_CONTEXT, EGL_FALSE);
    if (current->draw == nullptr) return Failure(EGL_BAD_SURFACE, EGL_FALSE);
    const Config* config = current->draw->config;
    current->draw->swapInterval =
        std::clamp(interval, config->minSwapInterval, config->maxSwapInterval);
    SetError(EGL_SUCCESS);
    return EGL_TRUE;
}

EGLBoolean EGLAPIENTRY BindTexImage(EGLDisplay handle, EGLSurface surfaceHandle, EGLint) {
    Guard guard(Lock());
    Display* display = InitializedDisplay(handle);
    if (display == nullptr) return EGL_FALSE;
    if (SurfaceOf(display, surfaceHandle) == nullptr) return Failure(EGL_BAD_SURFACE, EGL_FALSE);
    // Pbuffers here are made with EGL_NO_TEXTURE.
    return Failure(EGL_BAD_MATCH, EGL_FALSE);
}

EGLBoolean EGLAPIENTRY ReleaseTexImage(EGLDisplay handle, EGLSurface surfaceHandle, EGLint buffer) {
    return BindTexImage(handle, surfaceHandle, buffer);
}

// Rendering is finished by the driver's own waits; a flush sends what the
// current context has queued.
EGLBoolean EGLAPIENTRY WaitClient() {
    Guard guard(Lock());
    Context* current = CurrentContext();
    if (current != nullptr && current->draw != nullptr) {
        const auto* flush =
            reinterpret_cast<const DriFlushExtension*>(ScreenExtension(kDriFlushName));
        if (flush != nullptr && flush->flush != nullptr) flush->flush(current->draw->drawable);
    }
    SetError(EGL_SUCCESS);
    return EGL_TRUE;
}

EGLBoolean EGLAPIENTRY WaitGL() {
    return WaitClient();
}

EGLBoolean EGLAPIENTRY WaitNative(EGLint engine) {
    if (engine != EGL_CORE_NATIVE_ENGINE) return Failure(EGL_BAD_PARAMETER, EGL_FALSE);
    SetError(EGL_SUCCESS);
    return EGL_TRUE;
}

EGLBoolean EGLAPIENTRY ReleaseThread() {
    Guard guard(Lock());
    Context* current = CurrentContext();
    if (current != nullptr) {
        Core()->unbindContext(current->dri);
        DropCurrent();
    }
    SetError(EGL_SUCCESS);
    return EGL_TRUE;
}

EGLint EGLAPIENTRY GetError() {
    return TakeError();
}

namespace {
// Fence syncs: the simulated GPU runs each batch when it is submitted, so a
// fence is signalled once the commands before it are flushed.
struct Sync {
    EGLenum type = EGL_SYNC_FENCE;
};

std::set<Sync*>& Syncs() {
    static std::set<Sync*>* const syncs = new std::set<Sync*>;
    return *syncs;
}
}  // namespace

EGLSync EGLAPIENTRY CreateSync(EGLDisplay handle, EGLenum type, const EGLAttrib* attributes) {
    Guard guard(Lock());
    if (InitializedDisplay(handle) == nullptr) return EGL_NO_SYNC;
    if (type != EGL_SYNC_FENCE) return Failure(EGL_BAD_ATTRIBUTE, EGL_NO_SYNC);
    if (attributes != nullptr && attributes[0] != EGL_NONE) {
        return Failure(EGL_BAD_ATTRIBUTE, EGL_NO_SYNC);
    }
    if (CurrentContext() == nullptr) return Failure(EGL_BAD_MATCH, EGL_NO_SYNC);
    WaitClient();
    auto* sync = new Sync;
    Syncs().insert(sync);
    SetError(EGL_SUCCESS);
    return sync;
}

EGLBoolean EGLAPIENTRY DestroySync(EGLDisplay handle, EGLSync syncHandle) {
    Guard guard(Lock());
    if (InitializedDisplay(handle) == nullptr) return EGL_FALSE;
    auto* sync = static_cast<Sync*>(syncHandle);
    if (Syncs().erase(sync) == 0) return Failure(EGL_BAD_PARAMETER, EGL_FALSE);
    delete sync;
    SetError(EGL_SUCCESS);
    return EGL_TRUE;
}

EGLint EGLAPIENTRY ClientWaitSync(EGLDisplay handle, EGLSync syncHandle, EGLint, EGLTime) {
    Guard guard(Lock());
    if (InitializedDisplay(handle) == nullptr) return EGL_FALSE;
    if (Syncs().count(static_cast<Sync*>(syncHandle)) == 0) {
        return Failure(EGL_BAD_PARAMETER, EGL_FALSE);
    }
    SetError(EGL_SUCCESS);
    return EGL_CONDITION_SATISFIED;
}

EGLBoolean EGLAPIENTRY WaitSync(EGLDisplay handle, EGLSync syncHandle, EGLint flags) {
    Guard guard(Lock());
    if (InitializedDisplay(handle) == nullptr) return EGL_FALSE;
    if (Syncs().count(static_cast<Sync*>(syncHandle)) == 0) {
        return Failure(EGL_BAD_PARAMETER, EGL_FALSE);
    }
    if (flags != 0) return Failure(EGL_BAD_PARAMETER, EGL_FALSE);
    SetError(EGL_SUCCESS);
    return EGL_TRUE;
}

namespace {
bool SyncAttribute(EGLDisplay handle, EGLSync syncHandle, EGLint attribute, EGLAttrib* value) {
    Guard guard(Lock());
    if (InitializedDisplay(handle) == nullptr) return false;
    auto* sync = static_cast<Sync*>(syncHandle);
    if (Syncs().count(sync) == 0) return Failure(EGL_BAD_PARAMETER, false);
    switch (attribute) {
        case EGL_SYNC_TYPE:
            *value = sync->type;
            break;
        case EGL_SYNC_STATUS:
            *value = EGL_SIGNALED;
            break;
        case EGL_SYNC_CONDITION:
            *value = EGL_SYNC_PRIOR_COMMANDS_COMPLETE;
            break;
        default:
            return Failure(EGL_BAD_ATTRIBUTE, false);
    }
    SetError(EGL_SUCCESS);
    return true;
}
}  // namespace

EGLBoolean EGLAPIENTRY GetSyncAttrib(EGLDisplay handle, EGLSync sync, EGLint attribute,
                                     EGLAttrib* value) {
    EGLAttrib answer = 0;
    if (!SyncAttribute(handle, sync, attribute, &answer)) return EGL_FALSE;
    if (value == nullptr) return Failure(EGL_BAD_PARAMETER, EGL_FALSE);
    *value = answer;
    return EGL_TRUE;
}

EGLImage EGLAPIENTRY CreateImage(EGLDisplay handle, EGLContext, EGLenum, EGLClientBuffer,
                                 const EGLAttrib*) {
    Guard guard(Lock());
    if (InitializedDisplay(handle) == nullptr) return EGL_NO_IMAGE;
    // No image source is offered.
    return Failure(EGL_BAD_PARAMETER, EGL_NO_IMAGE);
}

EGLBoolean EGLAPIENTRY DestroyImage(EGLDisplay handle, EGLImage) {
    Guard guard(Lock());
    if (InitializedDisplay(handle) == nullptr) return EGL_FALSE;
    return Failure(EGL_BAD_PARAMETER, EGL_FALSE);
}

void* EglEntry(const char* name) {
    struct Entry {
        const char* name;
        void* function;
    };
    static const Entry kEntries[] = {
        {"eglInitialize", reinterpret_cast<void*>(&Initialize)},
        {"eglTerminate", reinterpret_cast<void*>(&Terminate)},
        {"eglQueryString", reinterpret_cast<void*>(&QueryString)},
        {"eglGetConfigs", reinterpret_cast<void*>(&GetConfigs)},
        {"eglChooseConfig", reinterpret_cast<void*>(&ChooseConfig)},
        {"eglGetConfigAttrib", reinterpret_cast<void*>(&GetConfigAttrib)},
        {"eglCreateContext", reinterpret_cast<void*>(&CreateContext)},
        {"eglDestroyContext", reinterpret_cast<void*>(&DestroyContext)},
        {"eglCreatePbufferSurface", reinterpret_cast<void*>(&CreatePbufferSurface)},
        {"eglCreateWindowSurface", reinterpret_cast<void*>(&CreateWindowSurface)},
        {"eglCreatePlatformWindowSurface", reinterpret_cast<void*>(&CreatePlatformWindowSurface)},
        {"eglCreatePlatformWindowSurfaceEXT",
         reinterpret_cast<void*>(&CreatePlatformWindowSurfaceExt)},
        {"eglCreatePixmapSurface", reinterpret_cast<void*>(&CreatePixmapSurface)},
        {"eglCreatePlatformPixmapSurface", reinterpret_cast<void*>(&CreatePlatformPixmapSurface)},
        {"eglCreatePlatformPixmapSurfaceEXT",
         reinterpret_cast<void*>(&CreatePlatformPixmapSurfaceExt)},
        {"eglCreatePbufferFromClientBuffer",
         reinterpret_cast<void*>(&CreatePbufferFromClientBuffer)},
        {"eglDestroySurface", reinterpret_cast<void*>(&DestroySurface)},
        {"eglMakeCurrent", reinterpret_cast<void*>(&MakeCurrent)},
        {"eglQueryContext", reinterpret_cast<void*>(&QueryContext)},
        {"eglQuerySurface", reinterpret_cast<void*>(&QuerySurface)},
        {"eglSurfaceAttrib", reinterpret_cast<void*>(&SurfaceAttrib)},
        {"eglSwapBuffers", reinterpret_cast<void*>(&SwapBuffers)},
        {"eglCopyBuffers", reinterpret_cast<void*>(&CopyBuffers)},
        {"eglSwapInterval", reinterpret_cast<void*>(&SwapInterval)},
        {"eglBindTexImage", reinterpret_cast<void*>(&BindTexImage)},
        {"eglReleaseTexImage", reinterpret_cast<void*>(&ReleaseTexImage)},
        {"eglWaitClient", reinterpret_cast<void*>(&WaitClient)},
        {"eglWaitGL", reinterpret_cast<void*>(&WaitGL)},
        {"eglWaitNative", reinterpret_cast<void*>(&WaitNative)},
        {"eglReleaseThread", reinterpret_cast<void*>(&ReleaseThread)},
        {"eglGetError", reinterpret_cast<void*>(&GetError)},
        {"eglCreateSync", reinterpret_cast<void*>(&CreateSync)},
        {"eglDestroySync", reinterpret_cast<void*>(&DestroySync)},
        {"eglClientWaitSync", reinterpret_cast<void*>(&ClientWaitSync)},
        {"eglWaitSync", reinterpret_cast<void*>(&WaitSync)},
        {"eglGetSyncAttrib", reinterpret_cast<void*>(&GetSyncAttrib)},
        {"eglCreateImage", reinterpret_cast<void*>(&CreateImage)},
        {"eglDestroyImage", reinterpret_cast<void*>(&DestroyImage)},
    };
    for (const Entry& entry : kEntries) {
        if (std::strcmp(entry.name, name) == 0) return entry.function;
    }
    return nullptr;
}

}  // namespace egl
