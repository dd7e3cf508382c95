// glEnable, glDisable and their indexed forms.
#pragma once

#include <GL/gl.h>

struct GLContext;

// The gate of every capability: false for capabilities the context's API
// removed (GL_INVALID_ENUM recorded) and, silently, for those a setting or a
// missing extension vetoes.
bool IsCapabilityAllowed(GLContext* context, GLenum cap);
// The capabilities a context with deprecated state removed does not have;
// the setters and the capability queries share the list.
bool CapabilityRemovedWithDeprecatedState(GLenum cap);
// The any-texture flag and the selected target of the active unit from its
// target bits; marks the program key.
void RecomputeUnitTextureTarget(GLContext* context);
// Secondary colour in use: with lighting, separate specular; else GL_COLOR_SUM.
void UpdateSecondaryColorUse(GLContext* context);
// The line antialiasing mode (0 none, 1 multisample, 2 smooth) the state
// implies, and the point rasterisation mode.
int ExpectedLineMode(const GLContext* context);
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
