// The draw entry points, the draw validation they share and the indexed
// draw worker.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;

// Validation of a desktop / OpenGL ES draw; false after recording the error.
bool ValidateDraw(GLContext* context, GLenum mode);
bool ValidateDrawES(GLContext* context, GLenum mode);
// Whether the stages a draw runs are valid: the program's vertex stage or
// the current vertex program record, and the program's fragment stage or,
// with GL_FRAGMENT_PROGRAM_ARB enabled, the current fragment program record.
bool ProgramStagesValid(const GLContext* context);
// The start-value step: start-dependent state follows the draw's first
// vertex when the bound vertex kernel reads it.
void ApplyDrawStartValue(GLContext* context, int32_t value);
// One array draw of [first, first + count) after validation: the draw
// description, the start-value step and the draw core.
void DrawArraysDirect(GLContext* context, GLenum mode, GLint first, GLsizei count);
// Runs the draw core of the context's API with the context's draw record.
void RunDraw(GLContext* context, GLenum mode, int32_t count);
// The indexed draw worker (`es`: the OpenGL ES form).
void DrawIndexed(GLContext* context, GLenum mode, GLsizei count, GLenum type, GLuint start,
                 GLuint end, bool ranged, const void* indices, GLint baseVertex, bool es);

// The bounding-box culling of large indexed draws; draws what it draws
// through DrawIndexed.
void DrawIndexedWithBoundingBoxCulling(GLContext* context, GLenum mode, GLsizei count,
                                       GLenum type, const void* indices, GLint baseVertex,
                                       bool es);

namespace gl {
void glDrawArrays(GLenum mode, GLint first, GLsizei count);
void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices);
void glDrawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices,
                              GLint basevertex);
void glDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                         const void* indices);
void glDrawRangeElementsBaseVertex(GLenum mode, GLuint start, GLuint end, GLsizei count,
                                   GLenum type, const void* indices, GLint basevertex);
void glDrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const void* indices,
                             GLsizei instancecount);
void glDrawElementsInstancedBaseVertex(GLenum mode, GLsizei count, GLenum type,
                                       const void* indices, GLsizei instancecount,
                                       GLint basevertex);
void glDrawElementsInstancedBaseInstance(GLenum mode, GLsizei count, GLenum type,
                                         const void* indices, GLsizei instancecount,
                                         GLuint baseinstance);
void glDrawElementsInstancedBaseVertexBaseInstance(GLenum mode, GLsizei count, GLenum type,
                                                   const void* indices, GLsizei instancecount,
                                                   GLint basevertex, GLuint baseinstance);
void glDrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instancecount);
void glDrawArraysInstancedBaseInstance(GLenum mode, GLint first, GLsizei count,
                                       GLsizei instancecount, GLuint baseinstance);
void glMultiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count, GLsizei drawcount);
void glMultiDrawElements(GLenum mode, const GLsizei* count, GLenum type,
                         const void* const* indices, GLsizei drawcount);
void glMultiDrawElementsBaseVertex(GLenum mode, const GLsizei* count, GLenum type,
                                   const void* const* indices, GLsizei drawcount,
                                   const GLint* basevertex);
void glProvokingVertex(GLenum mode);
// The OpenGL ES 1 and 2 form of glDrawArrays (mode at most GL_TRIANGLE_FAN).
void EsDrawArrays(GLenum mode, GLint first, GLsizei count);
}  // namespace gl
