// The vertex data of a list in a GPU store of its own.
#pragma once

struct BufferStore;
struct GLContext;

// At glEndList: moves the vertex and index chains of the list being compiled
// into a new store (the context's list buffer) and turns the addresses of
// the vertex-batch and array-set nodes into offsets in it. A store that
// cannot be had or filled leaves the list in its chains.
void MoveListVertexData(GLContext* context);
