// Where the patch output entry of a tessellation-control program keeps its
// values, shared by the control-point writer, the control-phase readers and
// the tessellation-evaluation reader. The unit is the 4-component slot; two
// slots form a row. Row 0 is the patch header; then one slot per
// patch-constant index up to the index bound of the patch-constant table,
// rounded up to whole rows; then the outputs of each control point. The
// patch-constant area is sized by the index bound alone (a table without
// members counts as bound 0), so writer and readers agree for sparse and
// empty declarations.
#pragma once

#include <cstdint>

// Slot of patch constant r.
inline uint32_t PatchConstantSlot(uint32_t r) {
    return r + 2;
}
// Slot of output 0 of control point 0.
inline uint32_t ControlPointAreaSlot(uint32_t patchConstantBound) {
    return ((patchConstantBound + 2) & ~1u) + 2;
}
// Row of output 0 of control point 0.
inline uint32_t ControlPointAreaRow(uint32_t patchConstantBound) {
    return patchConstantBound / 2 + 2;
}
