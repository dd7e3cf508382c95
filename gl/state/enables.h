// glEnable, glDisable and their indexed forms.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/state/state_entry.h"

struct ContextGLState;
struct GLContext;

// The gate of every capability: false for capabilities the context's API
// removed (GL_INVALID_ENUM recorded) and, silently, for those a setting or a
// missing extension vetoes.
bool IsCapabilityAllowed(GLContext* context, GLenum cap);
// The capabilities a context with deprecated state removed does not have;
// the setters and the capability queries share the list.
constexpr bool CapabilityRemovedWithDeprecatedState(GLenum cap) {
    switch (cap) {
        case GL_POINT_SMOOTH:
        case GL_LINE_STIPPLE:
        case GL_POLYGON_STIPPLE:
        case GL_LIGHTING:
        case GL_COLOR_MATERIAL:
        case GL_FOG:
        case GL_NORMALIZE:
        case GL_ALPHA_TEST:
        case GL_TEXTURE_GEN_S:
        case GL_TEXTURE_GEN_T:
        case GL_TEXTURE_GEN_R:
        case GL_TEXTURE_GEN_Q:
        case GL_TEXTURE_1D:
        case GL_TEXTURE_2D:
        case GL_RESCALE_NORMAL:
        case GL_TEXTURE_3D:
        case GL_COLOR_SUM:
        case GL_TEXTURE_CUBE_MAP:
        case GL_VERTEX_PROGRAM_TWO_SIDE_ARB:
        case GL_POINT_SPRITE:
        case GL_TEXTURE_1D_ARRAY:
        case GL_TEXTURE_2D_ARRAY:
        case GL_TEXTURE_EXTERNAL_OES:
            return true;
        default:
            return cap >= GL_LIGHT0 && cap < GL_LIGHT0 + 16;
    }
}
// The any-texture flag and the selected target of the active unit from its
// target bits; marks the program key.
void RecomputeUnitTextureTarget(GLContext* context);
// The enabled user clip planes packed in plane order, as draws upload them.
void RebuildPackedClipPlanes(ContextGLState& gl);
// The clip-plane enables and the packed planes the hardware state takes,
// after the enable mask or the planes changed.
void UpdateClipPlaneEnables(GLContext* context);
// Secondary colour in use: with lighting, separate specular; else GL_COLOR_SUM.
void UpdateSecondaryColorUse(GLContext* context);
// The point rasterisation mode (0 none, 1 multisample, 2 smooth) the state
// implies.
int ExpectedPointMode(const GLContext* context);
// The current vertex and fragment program slots from the ARB program
// enables: the ARB program while its enable is on, else the generated
// fixed-function one.
void SelectArbProgramSlots(GLContext* context);

namespace gl {
void glEnable(GLenum cap);
void glDisable(GLenum cap);
void glEnablei(GLenum cap, GLuint index);
void glDisablei(GLenum cap, GLuint index);
}  // namespace gl
