// Names the passes give to block and instruction fields of the IR records.
#pragma once

#include <cstdint>

#include "compiler/backend/ir_block.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/register_layout.h"

// Block fields.
inline PointerArray<IRBlock*>& LinkedBlocks(IRBlock* b) {
    return b->associatedBlocks;
}
inline uint8_t& CopyFlag(IRBlock* b) {
    return b->passFlag;
}
// Non-zero for a block inside divergent control flow: the divergence region
// the uniformity analysis gives it.
inline uint32_t& RegionWord(IRBlock* b) {
    return b->divergenceRegion;
}
inline uint32_t& Pressure(IRBlock* b) {
    return b->passWords[1];
}

// Instruction fields: the narrow mark (0 none, 1 candidate, 2 narrowed), the
// visited flag (flag bit 5) and the four keep flags.
inline uint8_t& NarrowMark(IRInstruction* i) {
    return i->spareByte8;
}
inline constexpr uint8_t kVisitedFlag = 0x20;
inline bool HasKeepFlag(const IRInstruction* i) {
    return i->specialDestination0 != 0 || i->specialSource[0] != 0 || i->specialSource[1] != 0 ||
           i->spareByte23 != 0;
}

// A fresh virtual register spanning n registers: numbered after the payload
// and the virtual registers taken so far.
inline uint32_t TakeFreshRegister(RegisterLayout* layout, uint32_t n) {
    return layout->TakeTemporaryRegisters(n);
}

// The channels that the selects of a source name for the channels of a
// write mask.
inline uint8_t ChannelsNamed(uint8_t selects, uint8_t mask) {
    uint8_t set = 0;
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> c) & 1) set = static_cast<uint8_t>(set | 1u << ((selects >> (2 * c)) & 3));
    return set;
}

// The position of an instruction in its block's list; the block's end when
// the block does not hold it.
inline IRPosition PositionOf(IRBlock* block, const IRInstruction* instruction) {
    for (IRPosition p = block->Begin(); p != block->End(); p = p->next)
        if (p->instruction == instruction) return p;
    return block->End();
}

// Whether a is b or lies on b's chain of immediate dominators.
inline bool DominatesBlock(const IRBlock* a, const IRBlock* b) {
    for (const IRBlock* x = b; x != nullptr; x = x->immediateDominator) {
        if (x == a) return true;
        if (x->immediateDominator == x) break;
    }
    return false;
}
