#include "gl/texture/memory_barrier.h"

#include <GL/glext.h>

#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "hw/hw_context.h"

namespace gl {

void glMemoryBarrier(GLbitfield barriers) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    // Pixel-buffer reads and writes already go through the CPU.
    if (barriers == 0 || barriers == GL_PIXEL_BUFFER_BARRIER_BIT) return;
    // The stamped flush, then the invalidation of the read caches named.
    HwContext* hw = &context->device.hw;
    HwContext::WriteBarrierStamp(hw, context);
    const bool vertices = (barriers & GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT) != 0;
    const bool constants = (barriers & GL_UNIFORM_BARRIER_BIT) != 0;
    const bool textures = (barriers & GL_TEXTURE_FETCH_BARRIER_BIT) != 0;
    if (vertices || constants || textures) {
        HwContext::InvalidateReadCaches(hw, context, vertices, constants, textures);
    }
}

void* glMapTexture2DQUELT(GLuint, GLint, GLbitfield, GLint*, GLenum*) {
    if (GLContext* context = GetCurrentContext()) RecordGLError(context, GL_INVALID_OPERATION);
    return nullptr;
}

void glUnmapTexture2DQUELT(GLuint, GLint) {
    if (GLContext* context = GetCurrentContext()) RecordGLError(context, GL_INVALID_OPERATION);
}

void glSyncTextureQUELT(GLuint) {
    if (GLContext* context = GetCurrentContext()) RecordGLError(context, GL_INVALID_OPERATION);
}

}  // namespace gl
