// The context's eight image units: glBindImageTexture, the binding a unit
// keeps with its texture, and their release with the context.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;
struct ImageUnit;

// The state bits an image-unit change sets: the image units of the
// graphics stages (46, 47) and of the compute stage (56, 57).
inline constexpr uint64_t kImageUnitDirtyBits =
    (uint64_t{1} << 46) | (uint64_t{1} << 47) | (uint64_t{1} << 56) | (uint64_t{1} << 57);

// Binds level `level` (layer `layer` unless layered) of the named texture
// to the unit in the image format; name 0 releases the unit's texture.
// GL_INVALID_VALUE for a name without a texture, a level outside the
// texture levels or a format that is not an image format, with the unit
// unchanged.
void BindImageUnit(GLContext* context, ImageUnit* unit, uint32_t texture, int32_t level,
                   bool layered, int32_t layer, GLenum access, GLenum format);
// The i-th image unit (i below 8), else null.
ImageUnit* GetImageUnit(GLContext* context, uint32_t i);
// What the current program expects of the unit: the format class (0 any),
// the untyped layout (the raw hardware format, 510 none) and the layout
// flag. A changed layout marks the unit's surface state for rebuilding.
void SetImageUnitProgramValues(ImageUnit* unit, int32_t expectedFormatClass, int32_t layoutValue,
                               uint8_t layoutFlag);
// The identifier of the unit's surface state, rebuilt first when the unit
// changed or its texture's sampler stamp moved on; every build takes a new
// identifier from a counter shared by all contexts.
int32_t GetImageUnitSurfaceState(GLContext* context, ImageUnit* unit);
// Drops every unit's texture (the context goes).
void ReleaseImageUnits(GLContext* context);

namespace gl {
void glBindImageTexture(GLuint unit, GLuint texture, GLint level, GLboolean layered, GLint layer,
                        GLenum access, GLenum format);
}  // namespace gl
