// Conditional rendering: draws are predicated on the GPU by an occlusion
// query's result; the rendering that ends in no predicated primitive asks
// the context's decision.
#pragma once

#include <GL/gl.h>

struct GLContext;
class QueryContextState;

// Decides an undecided condition: true renders. In a wait mode it waits
// for the result; in a no-wait mode an incomplete result renders and the
// decision stays open.
bool EvaluateConditionalRender(QueryContextState* state, GLContext* context);

// The callers' rule: false when the operation must be skipped (no error).
bool ConditionalRenderAllows(GLContext* context);

// True once the condition has decided to discard: glEnd and a full
// immediate store then drop their vertices without drawing.
bool ConditionalRenderDiscards(const GLContext* context);

namespace gl {
void glBeginConditionalRender(GLuint id, GLenum mode);
void glEndConditionalRender();
}  // namespace gl
