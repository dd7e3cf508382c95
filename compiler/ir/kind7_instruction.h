// Kind-7 scratch-memory messages: reads (IR opcodes 106, 107) and writes
// (108, 109) of register-sized slots, with the element type of the message
// (1 16-bit, 2 32-bit, 3 64-bit elements).
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

inline constexpr uint32_t kIROpcodeScratchRead = 106;
inline constexpr uint32_t kIROpcodeScratchWrite = 108;

class Kind7Instruction : public IRInstruction {
  public:
    Kind7Instruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode)
        : IRInstruction(arena, 7, simdWidth, opcode) {}
    bool HasSideEffects() override { return IsKind7Opcode108To109(); }
    bool IsKind7Opcode106To107() override { return opcode == 106 || opcode == 107; }
    bool IsKind7Opcode108To109() override { return opcode == 108 || opcode == 109; }

    // The source that holds the slot offset: 1 for 106, 2 for 107, the last
    // regular source of a write.
    uint32_t SlotSource() const {
        if (opcode == 106) return 1;
        if (opcode == 107) return 2;
        return sourceCount == 0 ? 0 : sourceCount - 1u;
    }
    uint32_t SlotOffset() const { return SlotSource() < sourceCount ? Source(SlotSource()).value : 0; }

    uint32_t elementType = 2;
};

// A read of registerCount registers (one destination; sources: the scratch
// address register and the slot immediate) or a write of registerCount
// registers (sources: the address register, the stored registers and the
// slot immediate); one reference, 4 and null without memory.
CompilerStatus CreateKind7ScratchInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                             uint8_t registerCount, Kind7Instruction** out,
                                             CompilerPlatformRecord platform);
