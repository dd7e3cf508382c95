// Before a draw: the current ARB programs fetch the state their bindings
// read when its groups changed, and upload their constants.
#pragma once

struct GLContext;

// Does nothing while a GLSL vertex stage is in use. An invalid current
// vertex program only clears the vertex groups; a valid one re-reads the
// parameters whose groups changed and uploads its constants when they, the
// position-invariant rows or the point-size vector changed.
void RefreshVertexProgramState(GLContext* context);
// The fragment twin; it also does nothing but clear the fragment groups
// while GL_FRAGMENT_PROGRAM_ARB is disabled.
void RefreshFragmentProgramState(GLContext* context);
