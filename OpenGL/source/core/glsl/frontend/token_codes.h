// Token codes shared by the scanner and the parser.
#pragma once

enum GlslTokenCode : int {
#define GLSL_TOKEN(name, code) name = code,
#include "OpenGL/source/core/glsl/frontend/token_codes.def"
#undef GLSL_TOKEN
};
