// Lights, the light model, materials and colour material.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;
struct LightRecord;

// Parameter indexes of SetMaterialParameter.
inline constexpr int kMaterialEmission = 0;
inline constexpr int kMaterialAmbient = 1;
inline constexpr int kMaterialDiffuse = 2;
inline constexpr int kMaterialSpecular = 3;
inline constexpr int kMaterialAmbientAndDiffuse = 4;
inline constexpr int kMaterialColorIndexes = 5;
inline constexpr int kMaterialShininess = 6;

// Stores one material parameter of a face (0 front, 1 back) and marks what
// depends on it. No entry sequence of its own.
void SetMaterialParameter(GLContext* context, int face, int index, const float* values);
// Copies the current colour into the tracked material parameters.
void ApplyColorMaterial(GLContext* context);
void SetLightPosition(uint32_t* directionalMask, const float* modelview, LightRecord* light,
                      const float* position);
void TransformSpotDirection(const float* modelview, LightRecord* light, const float* direction);
// Normalises x, y, z: unchanged at length 1, zero below FLT_MIN.
void NormaliseVector3(float* out, const float* in);

namespace gl {
void glLightfv(GLenum light, GLenum pname, const GLfloat* params);
void glLightiv(GLenum light, GLenum pname, const GLint* params);
void glLightxv(GLenum light, GLenum pname, const GLfixed* params);
void glLightf(GLenum light, GLenum pname, GLfloat param);
void glLighti(GLenum light, GLenum pname, GLint param);
void glLightx(GLenum light, GLenum pname, GLfixed param);
void glLightModelfv(GLenum pname, const GLfloat* params);
void glLightModeliv(GLenum pname, const GLint* params);
void glLightModelxv(GLenum pname, const GLfixed* params);
void glLightModelf(GLenum pname, GLfloat param);
void glLightModeli(GLenum pname, GLint param);
void glLightModelx(GLenum pname, GLfixed param);
void glColorMaterial(GLenum face, GLenum mode);
}  // namespace gl

// The immediate-mode path answers the current colour (components written,
// 0 to 4) through this reader; without one the colour has no components.
using CurrentColorReader = int (*)(const GLContext* context, float* rgba);
void SetCurrentColorReader(CurrentColorReader reader);
