// Tree services shared by the linker, the front end and the back-end passes:
// node clones made in the current pool that own everything they point at.
#pragma once

#include "OpenGL/source/core/glsl/semantic/glsl_nodes.h"

// A type copy in the current pool: every field, with the dimension lists,
// names, members and mangled name copied too.
void DeepCopyType(GlslType* type, const GlslType* source);

// A new constant node with a deep copy of the type and the first n values,
// n being the type's component count over every array element (none for an
// unsized array).
GlslConstantNode* CloneConstantNode(const GlslConstantNode* source);

// A new symbol node with a deep copy of the type, the same symbol id, a copy
// of the name, the line and the written and read marks.
GlslSymbolNode* CloneSymbolNode(const GlslSymbolNode* source);
