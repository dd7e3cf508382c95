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
// The patch header word a factor usage code feeds: words 4-7 set bits of
// flag word A, words 2 and 3 bits of flag word B; 0 for no factor.
inline uint32_t PatchHeaderFactorWord(uint32_t usage) {
    switch (usage) {
        case 31:
        case 37:
        case 42:
            return 7;
        case 33:
        case 38:
        case 41:
            return 6;
        case 32:
        case 39:
            return 5;
        case 34:
        case 40:
            return 4;
        case 35:
            return 3;
        case 36:
            return 2;
        default:
            return 0;
    }
}
