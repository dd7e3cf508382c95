// The uniform setter entry points (glUniform*, glUniformMatrix* and their
// glProgramUniform* forms) by GL name, for the dispatch tables.
#pragma once

// The entry point of a uniform setter command or of one of its other GL
// names, or null.
void (*FindUniformEntryPoint(const char* name))();
// The number of uniform setter commands (not counting the other names).
int UniformEntryPointCount();
