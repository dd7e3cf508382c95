// Images from outside GL bound as level 0 of a texture: EGL images
// (glEGLImageTargetTexture2DOES) and window-system buffers given by their
// global name (texture from drawable) go through one binding.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;
struct SurfaceFormatDescriptor;

// What an outside image gives a texture.
struct EglImageDescription {
    uint32_t internalFormat;
    int32_t width;
    int32_t height;
    uint32_t globalName;  // the buffer's global name
    int32_t planeLayout;  // 0 none, 1-4 the planar layouts
    const SurfaceFormatDescriptor* format;
};

// Binds the image as face 0, level 0 of the texture bound to the target on
// the active unit. GL_TEXTURE_2D and GL_TEXTURE_EXTERNAL_OES are accepted,
// other targets record GL_INVALID_ENUM; an immutable texture records
// GL_INVALID_OPERATION. False when nothing was bound.
bool BindEglImageToTexture(GLContext* context, GLenum target,
                           const EglImageDescription& description);

struct NamedBufferDescription {
    GLenum format;  // GL_RGB or GL_RGBA
    int32_t width;
    int32_t height;
    int32_t name;  // the buffer's global name
    const SurfaceFormatDescriptor* record;
};

// The last window-system buffer bound as a texture image, kept for the
// loader's queries of the binding.
struct NamedBufferBinding {
    GLenum target;
    NamedBufferDescription description;
    uint32_t count;  // bindings made
};

// A window-system buffer bound through BindEglImageToTexture; an accepted
// description is also kept as the context's last named-buffer binding.
bool BindNamedBufferToTexture(GLContext* context, GLenum target,
                              const NamedBufferDescription& description);

namespace gl {
void glEGLImageTargetTexture2DOES(GLenum target, void* image);
void glEGLImageTargetRenderbufferStorageOES(GLenum target, void* image);
}  // namespace gl
