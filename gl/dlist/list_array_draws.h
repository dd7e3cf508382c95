// The compile entries of the vertex-array draws and the replay of the arrays
// a list copied.
#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>

#include "gl/dlist/list_client_data.h"

struct GLContext;

// The rows of the array draws (their compile and compile-and-execute
// entries; their nodes are the array-set, batch-draw and restore nodes).
const ClientDataCommand* ArrayDrawCommands(size_t* count);

// An element draw recorded as glBegin, one array element per index and glEnd.
void RecordDrawElementsAsVertices(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                  GLint basevertex);
// A glDrawArrays recorded as copies of the enabled arrays and one draw.
void RecordArraysCopy(GLContext* context, GLenum mode, GLint first, GLsizei count);
void ReplayArraySet(GLContext* context, const uint8_t* node);
