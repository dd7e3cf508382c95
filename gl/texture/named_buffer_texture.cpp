#include "gl/texture/named_buffer_texture.h"

#include <GL/glext.h>

#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"

namespace {
constexpr GLenum kTextureExternal = 0x8D65;  // GL_TEXTURE_EXTERNAL_OES
}  // namespace

bool BindNamedBufferToTexture(GLContext* context, GLenum target,
                              const NamedBufferDescription& description) {
    if (target != GL_TEXTURE_2D && target != kTextureExternal) {
        RecordGLError(context, GL_INVALID_ENUM);
        return false;
    }
    NamedBufferBinding& binding = context->namedBufferBinding;
    binding.target = target;
    binding.description = description;
    ++binding.count;
    return true;
}
