// A window-system buffer, given by its global name, bound as the image of a
// texture (texture from drawable).
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;
struct SurfaceFormatDescriptor;

struct NamedBufferDescription {
    GLenum format;  // GL_RGB or GL_RGBA
    int32_t width;
    int32_t height;
    int32_t name;  // the buffer's global name
    const SurfaceFormatDescriptor* record;
};

// The last window-system buffer bound this way: until textures have units
// and images of their own, the context keeps it here for the texture code.
struct NamedBufferBinding {
    GLenum target;
    NamedBufferDescription description;
    uint32_t count;  // bindings made
};

// GL_TEXTURE_2D and GL_TEXTURE_EXTERNAL_OES are accepted; other targets
// record GL_INVALID_ENUM and give false. The accepted description is kept as
// the context's last named-buffer binding for the target's texture.
bool BindNamedBufferToTexture(GLContext* context, GLenum target,
                              const NamedBufferDescription& description);
