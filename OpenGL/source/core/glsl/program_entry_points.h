// The GL entry points of shader objects, program objects, the current
// program, their parameter queries and the uniform setters, by GL name, for
// the dispatch tables.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;
class UniformManager;

// The entry point of a shader, program or uniform command, or null.
void (*FindProgramEntryPoint(const char* name))();

// The name syntax check of the location and index lookups outside the
// compatibility profile: false for a name holding a space, tab or line feed,
// or whose first "[" is followed by neither a digit 1 to 9 nor "0]".
bool UniformNameSyntaxAccepted(const char* name);

// The location of a uniform name in a program's uniform manager; "name[i]"
// names element i of an array (-1 beyond it).
GLint UniformLocationOf(UniformManager& manager, const char* name);

// The glDeleteObjectARB entry of the table threads without a current
// context use (with "ZIV_enableSVP11WA"): it deletes through the context of
// its own per-thread slot, which nothing fills, so it does nothing.
void DeleteObjectWithoutContext(GLuint object);
