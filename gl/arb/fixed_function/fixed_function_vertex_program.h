// The fixed-function vertex path as a generated ARB vertex program: the
// state key of the current context, and the lookup that finds or writes,
// compiles and caches the key's program and makes it the current vertex
// program.
#pragma once

#include <cstdint>

#include "gl/arb/fixed_function/vertex_program_text.h"

struct GLContext;

inline constexpr int kProgramVertexStage = 0;
inline constexpr int kProgramFragmentStage = 4;
// Whether the current GLSL program draws the stage (0 vertex, 4 fragment):
// its instance of the stage, or a program whose instances are not made yet.
bool ProgramStageInUse(const GLContext* context, int stage);
// The texture coordinate sets (bit i for set i, 0-7) that the current GLSL
// program's fragment stage reads; 0 without one.
uint32_t ProgramFragmentTexCoordSets(const GLContext* context);
// The components of texture coordinate set `set` the current ARB fragment
// program reads (4 bits, x first); 0 without one.
uint32_t ArbFragmentTexCoordComponents(const GLContext* context, int set);

// The key of the context's fixed-function vertex state.
void BuildFixedFunctionVertexKey(GLContext* context, FixedFunctionVertexKey* key);
// Finds or generates the program of the current key and makes it the
// current vertex program; false when it cannot be created or compiled (the
// cache and the current program are then left as they were).
bool UpdateFixedFunctionVertexProgram(GLContext* context);
