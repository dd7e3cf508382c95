// The process-wide map from stage and built-in variable name (or gl_PerVertex
// member key) to the specific qualifier code the variable receives.
#pragma once

#include <cstdint>
#include <map>

#include "OpenGL/source/core/glsl/semantic/symbol_table.h"

using BuiltinQualifierRows = std::map<const char*, int32_t, CStringLess>;

// Mode 1 constructs the map empty, mode 0 destroys it; others do nothing.
void InitBuiltinQualifierMap(int mode);
// The stage's rows, made empty first when the stage has none.
BuiltinQualifierRows* GetBuiltinQualifierMap(int32_t stage);
void FillBuiltinQualifierMap();
// Gives every variable of `level` that has a row for `stage` its qualifier.
void ApplyBuiltinQualifiers(int32_t stage, GlslSymbolLevel* level);
