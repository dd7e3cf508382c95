// Before a draw: the current ARB programs fetch the state their bindings
// read when its groups changed, and upload their constants.
#pragma once

#include <cstdint>

struct GLContext;
class ArbFragmentProgram;
class ArbFragmentTranslator;

// Does nothing while a GLSL vertex stage is in use. An invalid current
// vertex program only clears the vertex groups; a valid one re-reads the
// parameters whose groups changed and uploads its constants when they, the
// position-invariant rows or the point-size vector changed.
void RefreshVertexProgramState(GLContext* context);
// The fragment twin; it also does nothing but clear the fragment groups
// while GL_FRAGMENT_PROGRAM_ARB is disabled.
void RefreshFragmentProgramState(GLContext* context);
// With no GLSL vertex stage in use: the current vertex program's kernel
// becomes the hardware context's vertex kernel while GL_VERTEX_PROGRAM_ARB
// is enabled and the program is valid; otherwise a kernel of an ARB program
// still bound gives way to the built-in one.
void SelectVertexProgramKernel(GLContext* context);
// With GL_FRAGMENT_PROGRAM_ARB enabled and no GLSL fragment stage: under
// the texture lock, the units the program samples take their bound
// textures when complete (recording non-identity swizzles in the fragment
// key) or the target's one-texel texture; the program is rebuilt when the
// number of draw buffers changed; a valid program then validates its
// textures and binds its kernel, an invalid one binds the fallback kernel
// and records GL_INVALID_OPERATION. Disabled, a kernel of an ARB program
// still bound gives way to the built-in one.
void BindFragmentProgramTextures(GLContext* context);
// Per draw with a valid fragment program: the rectangle-texture scales,
// the storage of the levels sampled, each unit's hardware state, then the
// kernel bound. 0; 7 when a texture's storage cannot be made (the program
// is marked invalid, the texture incomplete and the fallback kernel
// bound); 8 when a texture known to be incomplete is met again.
int32_t ValidateArbFragmentTextures(ArbFragmentTranslator* translator, GLContext* context,
                                    ArbFragmentProgram* program);
// The draw validation of the ARB programs for the dirty groups `dirty` of
// the context's state word: the vertex kernel (bit 23), the vertex
// parameters (25), the fragment textures and kernel (24, or a texture
// change, 40) and the fragment parameters (27).
void ValidateArbProgramsForDraw(GLContext* context, uint64_t dirty);
