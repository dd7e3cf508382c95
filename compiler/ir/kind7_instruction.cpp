#include "compiler/ir/kind7_instruction.h"

CompilerStatus CreateKind7ScratchInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                             uint8_t registerCount, Kind7Instruction** out,
                                             CompilerPlatformRecord) {
    *out = nullptr;
    Kind7Instruction* i = NewArenaInstruction<Kind7Instruction>(arena, simdWidth, opcode);
    if (i == nullptr) return kStatusOutOfMemory;
    const bool read = opcode == 106 || opcode == 107;
    i->destinationCount = read ? 1 : 0;
    i->sourceCount = read ? 2 : 3;
    CompilerStatus status = i->AllocateOperands();
    if (!StatusSucceeded(status)) {
        IRInstruction* held = i;
        ReleaseInstructionReference(&held);
        return status;
    }
    if (read) {
        i->Destination(0).registerCount = registerCount;
        i->Destination(0).channel = kFullWriteMask;
    }
    for (uint32_t s = 0; s < i->sourceCount; ++s) {
        i->Source(s).channel = kIdentitySwizzle;
        i->Source(s).flags = kOperandScalar;
        i->Source(s).registerCount = 1;
    }
    if (!read) i->Source(1).registerCount = registerCount;
    IROperand& slot = i->Source(i->SlotSource());
    slot.registerCount = 0;
    slot.flags = kOperandImmediate;
    *out = i;
    return kStatusOk;
}
