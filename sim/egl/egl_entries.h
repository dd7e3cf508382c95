// The vendor library's EGL functions, found by name.
#pragma once

#include <EGL/egl.h>

namespace egl {

// The display of a platform (EGL_NONE: eglGetDisplay's default display);
// EGL_NO_DISPLAY for a platform or native display not offered.
EGLDisplay GetPlatformDisplay(EGLenum platform, void* nativeDisplay, const EGLAttrib* attributes);

// The library's function of an EGL 1.5 name ("eglCreateContext"), or null.
void* EglEntry(const char* name);

}  // namespace egl
