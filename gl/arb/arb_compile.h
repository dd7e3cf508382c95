// Compiles ARB program text into a program object.
#pragma once

#include <cstdint>

class ArbProgram;
struct GLContext;

// Parses `text` as a program of `kind` (0 vertex, 1 fragment), commits the
// result into `program` and finishes it. True on success, and for a null
// text or a length of 0 or less (nothing changes). On false the context's
// compile state holds the first error's position and string; a parse error
// leaves the program as it was.
bool CompileArbProgram(GLContext* context, uint32_t kind, uint32_t format, int32_t length,
                       const char* text, ArbProgram* program);
