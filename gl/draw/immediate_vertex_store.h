// The immediate-mode vertex store: the vertices that glBegin/glEnd and the
// joined triangle-strip draws collect before they reach the draw core.
#pragma once

struct GLContext;

// Whether the store holds vertices not yet written out (state-word bit 15).
bool ImmediateStoreHoldsVertices(const GLContext* context);

// Writes out the vertices held in the store and empties it: inside
// glBegin/glEnd the vertices the current primitive still needs stay at the
// start of the store; then the per-flush draw state is reset. Callers clear
// the draw-concatenation key first.
void FlushImmediateVertexStore(GLContext* context);
