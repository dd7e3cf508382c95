// glGetInternalformativ and glGetInternalformati64v: what the driver supports
// for one target and internal format, and the sample counts the multisample
// storage calls check against.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

struct GLContext;
struct SurfaceFormatDescriptor;

// GL_SAMPLES: the supported counts, largest first, at most bufSize of them;
// GL_NUM_SAMPLE_COUNTS: their number. Writes nothing when the format has no
// counts for the target (GL_INVALID_ENUM without GL_ARB_internalformat_query2,
// else GL_NUM_SAMPLE_COUNTS answers 0).
void GetInternalformatSampleCounts(GLContext* context, GLenum target,
                                   const SurfaceFormatDescriptor* format, GLenum pname,
                                   GLsizei bufSize, GLint* params);
void GetInternalformatSampleCounts64(GLContext* context, GLenum target,
                                     const SurfaceFormatDescriptor* format, GLenum pname,
                                     GLsizei bufSize, GLint64* params);

// The largest sample count the format supports for a multisample target
// (GL_SAMPLES with one value), 0 when it has none; records no error, so that
// a storage call refuses a larger request with its own error only.
GLint LargestSampleCount(const GLContext* context, GLenum target,
                         const SurfaceFormatDescriptor* format);

bool IsColorRenderableFormat(GLenum internalFormat);
bool IsTextureBufferFormat(GLenum internalFormat);

namespace gl {
void glGetInternalformativ(GLenum target, GLenum internalformat, GLenum pname, GLsizei bufSize,
                           GLint* params);
void glGetInternalformati64v(GLenum target, GLenum internalformat, GLenum pname, GLsizei bufSize,
                             GLint64* params);
}  // namespace gl
