// The subroutine uniform and subroutine selection entry points by GL name,
// for the dispatch tables (desktop only).
#pragma once

#include <GL/gl.h>

#include <cstdint>

// The GLSL stage (0 vertex to 5 compute) of a shader type; every type that
// is not a tessellation, geometry, fragment or compute shader is the vertex
// stage.
int32_t SubroutineStageOf(GLenum shaderType);

// The entry point of a subroutine command, or null.
void (*FindSubroutineEntryPoint(const char* name))();
