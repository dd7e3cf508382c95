// Takes the optional programmable stages out of a context's hardware state
// when the program made current does not use them.
#pragma once

struct GLContext;

void UnbindTessControlKernel(GLContext* context);
void UnbindTessEvalKernel(GLContext* context);
void UnbindGeometryKernel(GLContext* context);
