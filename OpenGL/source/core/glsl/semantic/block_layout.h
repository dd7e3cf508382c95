// The std140 and std430 layout of uniform and buffer blocks, in 4-byte
// units: type alignments, the offsets of every leaf member (left in its
// names record) and the propagation of a block's layout to its members.
#pragma once

#include <cstdint>

#include "OpenGL/source/core/glsl/semantic/glsl_type.h"

// The alignment of the type (cached in `alignmentCache`).
uint8_t LayoutAlignment(GlslType* type);
// Lays the type out from the running `offset`, advancing it; a block or
// struct keeps its padded size in `componentCache`.
void ComputeLayoutOffsets(GlslType* type, int32_t* offset);
// Copies the type's block layout down to every nested member and clears the
// caches.
void PropagateBlockLayout(GlslType* type);
