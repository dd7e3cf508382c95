// Display lists as GL objects: the list entry points, the list executor, and
// the compile and compile-and-execute entries of the commands lists record.
#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>

struct GLContext;

namespace gl {
GLuint glGenLists(GLsizei range);
void glDeleteLists(GLuint list, GLsizei range);
GLboolean glIsList(GLuint list);
void glListBase(GLuint base);
void glNewList(GLuint list, GLenum mode);
void glEndList();
void glCallList(GLuint list);
void glCallLists(GLsizei n, GLenum type, const void* lists);
}  // namespace gl

using ListEntry = void (*)();
// Runs one node of a list: reads the recorded arguments and calls the
// command's immediate entry point.
using ListNodeHandler = void (*)(GLContext* context, const uint8_t* node);

// One recorded command (or an alias name of one): its compile entry, its
// compile-and-execute entry and the executor's handler of its nodes (null
// for alias rows).
struct ListCommandRow {
    const char* name;
    ListEntry save;
    ListEntry compileExec;
    ListNodeHandler run;
};

// The recorded program commands: glUseProgram, glUseProgramObjectARB,
// glUniformSubroutinesuiv, the glUniform* setters and the float and integer
// glProgramUniform* forms, with their alias names.
const ListCommandRow* ProgramListCommands(size_t* count);

// The immediate entry point of a list command (glNewList ... glCallLists), or
// null.
ListEntry FindDisplayListEntryPoint(const char* name);
// The compile and the compile-and-execute entry of a recorded command, or
// null when lists do not record it.
ListEntry FindListCompileEntry(const char* name);
ListEntry FindListCompileExecEntry(const char* name);

// Runs the nodes of one command block: true when it reached the block's end
// word, false at an opcode without a handler (the list stops).
bool ExecuteListBlock(GLContext* context, const uint8_t* block);

// The dispatch slot of a GL name (0 when there is none), and the entry in a
// slot of the context's compile table copy: the tail step of a
// compile-and-execute entry calls it with the same arguments.
int ListCommandSlot(const char* name);
ListEntry CompileSlotEntry(GLContext* context, int slot);
