// Node utilities shared by the tree builders, the parser and the checks.
#pragma once

#include <cstdint>

#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "OpenGL/source/core/glsl/semantic/glsl_nodes.h"

// The node to use in place of `node` after the matrix-layout adjustment.
GlslNode* FixMatrixLayout(TreeBuilder* builder, GlslNode* node);
GlslNode* FixMatrixLayoutOfSymbol(GlslNode* node);
GlslNode* FixMatrixLayoutOfBinary(GlslNode* node);
// Answers `second` when the array types match, sizing an unsized first.
GlslNode* MatchArrayTypes(TreeBuilder* builder, int32_t op, GlslNode* first, GlslNode* second);
bool IsConstructorNode(const GlslAggregateNode* aggregate);
void MakeIntList(PoolIntVector** list, int32_t value);
void DropOutermostDimension(PoolIntVector** list);
// The constructor operator of a shape, or 0.
int32_t ConstructorOperator(int32_t basicType, int32_t columns, int32_t rows);
// The basic type a constructor converts its arguments to.
int32_t ConstructorBaseType(int32_t op);
// The constant 0.0 (const float) that stands in for a refused expression.
GlslConstantNode* MakeFloatZeroConstant(int32_t loc);
// A const int scalar constant.
GlslConstantNode* MakeIntConstant(int32_t value, int32_t loc);
// A text: the symbol's name, ":" and the integer.
PoolString* FormatNameAndIndex(const GlslSymbolNode* symbol, int32_t index);
