// The GL entry points that manage ARB program objects by name, and the
// lookup-or-create of a named program that binding and the named parameter
// entries use.
#pragma once

#include <GL/gl.h>

#include <cstdint>

class ArbProgram;
struct GLContext;
struct ObjectNamespaceKind;

// How the ARB program namespace lets go of its programs and finds labels.
const ObjectNamespaceKind& ArbProgramNamespaceKind();

// The program of `kind` under `name` with one more reference (the default
// program, unchanged, for name 0); created on first use. Null, with
// GL_INVALID_OPERATION, when the name holds a program of the other kind.
// The caller holds the namespace lock.
ArbProgram* LookupOrCreateArbProgram(GLContext* context, uint32_t kind, uint32_t name);
// Drops one reference; the last destroys the program.
void DropArbProgramReference(GLContext* context, ArbProgram* program);
// Makes the program under `name` the bound and current program of `kind`.
void BindArbProgram(GLContext* context, uint32_t kind, uint32_t name);

namespace gl {
void glProgramStringARB(GLenum target, GLenum format, GLsizei len, const void* string);
void glBindProgramARB(GLenum target, GLuint program);
void glGenProgramsARB(GLsizei n, GLuint* programs);
void glDeleteProgramsARB(GLsizei n, const GLuint* programs);
GLboolean glIsProgramARB(GLuint program);
}  // namespace gl
