// The typed vector uniform setters behind glUniform* (the program the
// context draws with) and glProgramUniform* (a program named by the
// caller): each checks the call, stores the values in the program's uniform
// manager, pushes the changed rows and records GL errors on the context.
// The entry points hand them a program object and skip location -1.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;
class ProgramObject;
class UniformManager;

#define PELO7_UNIFORM_SETTER(name, type)                                                     \
    void SetUniform##name(ProgramObject* program, GLContext* context, GLint location,        \
                          const type* values, GLsizei count);                                \
    void SetProgramUniform##name(ProgramObject* program, GLContext* context, GLint location, \
                                 const type* values, GLsizei count);
PELO7_UNIFORM_SETTER(1f, GLfloat)
PELO7_UNIFORM_SETTER(2f, GLfloat)
PELO7_UNIFORM_SETTER(3f, GLfloat)
PELO7_UNIFORM_SETTER(4f, GLfloat)
PELO7_UNIFORM_SETTER(1i, GLint)
PELO7_UNIFORM_SETTER(2i, GLint)
PELO7_UNIFORM_SETTER(3i, GLint)
PELO7_UNIFORM_SETTER(4i, GLint)
PELO7_UNIFORM_SETTER(1ui, GLuint)
PELO7_UNIFORM_SETTER(2ui, GLuint)
PELO7_UNIFORM_SETTER(3ui, GLuint)
PELO7_UNIFORM_SETTER(4ui, GLuint)
PELO7_UNIFORM_SETTER(1d, GLdouble)
PELO7_UNIFORM_SETTER(2d, GLdouble)
PELO7_UNIFORM_SETTER(3d, GLdouble)
PELO7_UNIFORM_SETTER(4d, GLdouble)
#undef PELO7_UNIFORM_SETTER

// The matrix setters of glUniformMatrix* and glProgramUniformMatrix*, one
// per column count and base type; `rows` is the command's row count.
#define PELO7_MATRIX_SETTER(name, type)                                                     \
    void SetUniformMatrix##name(ProgramObject* program, GLContext* context, GLint location, \
                                GLint rows, GLsizei count, GLboolean transpose,             \
                                const type* values);
PELO7_MATRIX_SETTER(2f, GLfloat)
PELO7_MATRIX_SETTER(3f, GLfloat)
PELO7_MATRIX_SETTER(4f, GLfloat)
PELO7_MATRIX_SETTER(2d, GLdouble)
PELO7_MATRIX_SETTER(3d, GLdouble)
PELO7_MATRIX_SETTER(4d, GLdouble)
#undef PELO7_MATRIX_SETTER

// The setters of the hidden per-texture-unit state uniforms, called at draw
// time on the context-level manager with a built-in index (a location of
// that manager), an element offset and count 1. A uniform the current
// program does not read is left alone without an error; the rest checks and
// stores as the typed setters do, the mismatch message naming the current
// program, without revalidating it.
#define PELO7_BUILTIN_SETTER(name, type)                                                 \
    void SetBuiltinUniform##name(UniformManager* contextUniforms, uint32_t builtinIndex, \
                                 uint32_t elementOffset, const type* values, GLsizei count);
PELO7_BUILTIN_SETTER(4f, GLfloat)
PELO7_BUILTIN_SETTER(3f, GLfloat)
PELO7_BUILTIN_SETTER(3i, GLint)
PELO7_BUILTIN_SETTER(4i, GLint)
PELO7_BUILTIN_SETTER(1i, GLint)
#undef PELO7_BUILTIN_SETTER
