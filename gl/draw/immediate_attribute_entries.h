// The immediate attribute entry points: positions, colours, normals, fog
// coordinates, edge flags, texture coordinates and generic attributes, with
// the display-list replay handlers of their float nodes.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

struct GLContext;

namespace gl {
#include "gl/draw/immediate_attribute_declarations.inc"
}  // namespace gl

void ReplayVertex2f(GLContext* context, const float* v);
void ReplayVertex3f(GLContext* context, const float* v);
void ReplayVertex4f(GLContext* context, const float* v);
void ReplayVertexAttrib1f(GLContext* context, GLuint index, const float* v);
void ReplayVertexAttrib2f(GLContext* context, GLuint index, const float* v);
void ReplayVertexAttrib3f(GLContext* context, GLuint index, const float* v);
void ReplayVertexAttrib4f(GLContext* context, GLuint index, const float* v);
void ReplayVertexAttribI1ui(GLContext* context, GLuint index, const uint32_t* v);
void ReplayVertexAttribI2ui(GLContext* context, GLuint index, const uint32_t* v);
void ReplayVertexAttribI3ui(GLContext* context, GLuint index, const uint32_t* v);
void ReplayVertexAttribI4ui(GLContext* context, GLuint index, const uint32_t* v);
void ReplayVertexAttribL1d(GLContext* context, GLuint index, const double* v);
void ReplayVertexAttribL2d(GLContext* context, GLuint index, const double* v);
void ReplayVertexAttribL3d(GLContext* context, GLuint index, const double* v);
void ReplayVertexAttribL4d(GLContext* context, GLuint index, const double* v);
void ReplayColor3f(GLContext* context, const float* v);
void ReplayColor4f(GLContext* context, const float* v);
void ReplaySecondaryColor3f(GLContext* context, const float* v);
void ReplayNormal3f(GLContext* context, const float* v);
void ReplayFogCoordf(GLContext* context, const float* v);
void ReplayEdgeFlag(GLContext* context, const uint8_t* flag);
void ReplayTexCoord1f(GLContext* context, const float* v);
void ReplayTexCoord2f(GLContext* context, const float* v);
void ReplayTexCoord3f(GLContext* context, const float* v);
void ReplayTexCoord4f(GLContext* context, const float* v);
void ReplayMultiTexCoord1f(GLContext* context, GLenum target, const float* v);
void ReplayMultiTexCoord2f(GLContext* context, GLenum target, const float* v);
void ReplayMultiTexCoord3f(GLContext* context, GLenum target, const float* v);
void ReplayMultiTexCoord4f(GLContext* context, GLenum target, const float* v);

// The store step of the double-precision generic forms.
void StoreDoubleAttribute(GLContext* context, GLuint index, int count, const double* values);
