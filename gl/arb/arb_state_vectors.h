// Brings the vectors that ARB program state bindings read up to date from
// the context's GL state, and refreshes the parameter values of a program
// whose state groups changed.
#pragma once

#include <cstdint>

class ArbProgram;
struct GLContext;

// Copies material, light model, fog, point, depth range, light, light
// product, texture environment and clip plane state, and the current tops
// of the matrix stacks in their four forms, into the context's vectors.
void RefreshArbStateVectors(GLContext* context);

// At draw: when the kind's state-change word meets the program's bindings,
// reads the state again and copies the current four values of every
// parameter whose state group was raised (changed and needs-upload set);
// then clears the kind's groups. True when a value was copied.
bool RefreshArbProgramParameters(GLContext* context, ArbProgram* program);
