// The EGL vendor library's objects: one display (the surfaceless platform's
// and the default one) on a simulated device of the core family that
// PELO7_FAMILY names, its configs made from the driver's frame-buffer
// configs, contexts and pbuffer surfaces, and the calling thread's error and
// current context.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "dri/dri_interface.h"
#include "sim/loader/device_buffer.h"

namespace egl {

struct Config {
    EGLint id = 0;
    const ScreenConfig* dri = nullptr;
    EGLint red = 0, green = 0, blue = 0, alpha = 0, bufferSize = 0;
    EGLint depth = 0, stencil = 0, sampleBuffers = 0, samples = 0;
    EGLint caveat = EGL_NONE, level = 0;
    EGLint renderableType = 0;
    EGLint maxPbufferWidth = 0, maxPbufferHeight = 0, maxPbufferPixels = 0;
    EGLint minSwapInterval = 0, maxSwapInterval = 0;
};

struct Surface {
    const Config* config = nullptr;
    Drawable* drawable = nullptr;
    EGLint width = 0, height = 0;
    bool largest = false;
    EGLint swapInterval = 1;
    EGLint mipmapLevel = 0;
    EGLint colorspace = EGL_GL_COLORSPACE_LINEAR;
    // The buffers getBuffers hands out (front-left, back-left), made on the
    // device at the surface's size.
    std::mutex bufferMutex;
    DeviceBuffer buffers[2];
    int currentCount = 0;  // threads whose current context draws or reads it
    bool destroyed = false;
};

struct Context {
    const Config* config = nullptr;
    ContextWrapper* dri = nullptr;
    EGLenum api = EGL_OPENGL_API;
    EGLint majorVersion = 1;
    Surface* draw = nullptr;
    Surface* read = nullptr;
    bool current = false;  // on some thread
    bool destroyed = false;
};

struct Display {
    bool initialized = false;
    std::vector<std::unique_ptr<Config>> configs;
    std::set<Context*> contexts;
    std::set<Surface*> surfaces;
};

// Everything below is guarded by this lock (the driver's callbacks take only
// a surface's buffer lock).
std::recursive_mutex& Lock();

// The one display, and whether a handle is it.
Display* TheDisplay();
Display* DisplayOf(EGLDisplay handle);

// The driver on the simulated device: loaded, the device opened and the
// screen made on the first call; false with a message on stderr when that
// failed.
bool OpenDriver();
const DriCoreExtension* Core();
const DriDri2Extension* Dri2();
ScreenRecord* Screen();
int DeviceFd();
const ScreenConfig* const* DriverConfigs();
// The record of that name in the screen's extension list, or null.
const DriExtension* ScreenExtension(const char* name);

// Fills the display's configs from the driver's frame-buffer configs.
void MakeConfigs(Display* display);
const Config* ConfigOf(Display* display, EGLConfig handle);
// eglGetConfigAttrib's answer; false for an unknown attribute.
bool ConfigAttribute(const Config& config, EGLint attribute, EGLint* value);
// eglChooseConfig: false with the error set on a bad attribute list.
bool ChooseConfigs(Display* display, const EGLint* attributes, std::vector<const Config*>* out);

// The calling thread's error (eglGetError) and current context.
void SetError(EGLint error);
EGLint TakeError();
Context*& CurrentContext();

// The vendor-neutral dispatch's current client API.
EGLenum CurrentApi();

}  // namespace egl
