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

struct DispatchRecord;

// One recorded command: its compile entry, its compile-and-execute entry and
// the executor's handler of its nodes (null for the converting variants,
// whose calls are recorded as nodes of their canonical command). A command
// whose entries are not built has a row without a name.
struct ListCommandRow {
    const char* name;
    ListEntry save;
    ListEntry compileExec;
    ListNodeHandler run;
};

// The row of a command opcode (0 to 633).
const ListCommandRow& ListCommand(int opcode);

// The opcode whose compile entries stand in the slot of a GL name: the
// command's own name or an alias that differs by an extension suffix; -1
// when lists do not record the name.
int RecordedListOpcode(const char* name);

// The compile and the compile-and-execute entry of a slot name, or null
// when lists do not record it.
ListEntry FindListCompileEntry(const char* name);
ListEntry FindListCompileExecEntry(const char* name);

// The immediate entry point of a list command (glNewList ... glCallLists), or
// null.
ListEntry FindDisplayListEntryPoint(const char* name);

// The record whose slots the executor and the compile-and-execute entries
// call: the static exec record (or the one a context's hooks name).
const DispatchRecord& ListExecRecord(GLContext* context);
// A command's exec entry, and the entry of the compile slot it records
// through in the context's compile copy.
ListEntry ListExecEntry(GLContext* context, int opcode);
ListEntry ListRecordEntry(GLContext* context, int opcode);

// Runs the nodes of one command block: true when it reached the block's end
// word, false at an opcode without a handler or a node too short to step
// over (the list stops).
bool ExecuteListBlock(GLContext* context, const uint8_t* block);

// glCallLists: the bytes per element of a type (0 for a type it does not
// take), its compile entry and the handler of its nodes.
uint32_t CallListsElementBytes(GLenum type);
void SaveCallLists(GLsizei n, GLenum type, const void* lists);
void RunCallLists(GLContext* context, const uint8_t* node);
