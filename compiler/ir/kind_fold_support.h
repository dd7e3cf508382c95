// What the constant folds of the kinds share: bit reversal and the denormal
// mode of an instruction's operand packing.
#pragma once

#include <cmath>
#include <cstdint>

#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/simplify_context.h"

inline uint32_t FoldReverseBits(uint32_t x) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < 32; ++i) r |= ((x >> i) & 1u) << (31 - i);
    return r;
}

// The smallest packing code over the sources (regular ones, or all with
// allSources) and every destination, starting from 2, selects the program
// mode bit: packing 0 bit 1, packing 1 bit 0, packing 2 and 3 never. Set:
// denormals are preserved.
inline bool FoldPreservesDenormals(const IRInstruction& in, bool allSources,
                                   const SimplifyContext* context) {
    uint32_t packing = 2;
    const uint32_t sources = allSources ? in.AllSourceCount() : in.sourceCount;
    for (uint32_t i = 0; i < sources; ++i)
        if (in.Source(i).Packing() < packing) packing = in.Source(i).Packing();
    for (uint32_t i = 0; i < in.AllDestinationCount(); ++i)
        if (in.Destination(i).Packing() < packing) packing = in.Destination(i).Packing();
    return SelectFlagBit(context != nullptr ? context->programModeMask : 0, packing) != 0;
}
