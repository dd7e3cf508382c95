// Tree services shared by the linker, the front end and the back-end passes:
// node clones made in the current pool that own everything they point at,
// the lowering of index chains on arrays of arrays and the transposed reads
// of matrices stored the other way round.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "OpenGL/source/core/glsl/semantic/glsl_nodes.h"
#include "OpenGL/source/core/glsl/semantic/tree_builder.h"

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

// Lowers every index chain on an array of arrays to one index into the
// flattened array: a[1][2] on [3][4] becomes a[6], a[i][2] a[i * 4 + 2]
// (the constant part first). Unsized first dimensions of symbols take their
// size from `declaredSizes` by name. Per-vertex arrays are left alone.
void FlattenArrayIndexing(GlslNode* root, const std::map<std::string, int32_t>& declaredSizes);

// A located matrix input read through a transpose (other nodes as they are).
inline GlslNode* WrapLocatedMatrixInput(GlslNode* node) {
    return FixMatrixLayoutOfSymbol(node);
}
// A matrix read whose stored layout is the other one, through a transpose.
inline GlslNode* WrapMatrixLayoutRead(GlslNode* node) {
    return FixMatrixLayoutOfBinary(node);
}
