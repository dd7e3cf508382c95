#include "compiler/ir/ir_kind16.h"

CompilerStatus Kind16Instruction::Setup(uint32_t bytes, uint32_t registerCount, uint8_t f) {
    byteSize = bytes;
    flag = f;
    destinationCount = 1;
    sourceCount = 1;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    Destination(0).registerCount = static_cast<uint8_t>(registerCount);
    Destination(0).channel = kFullWriteMask;
    Source(0).registerCount = static_cast<uint8_t>(registerCount);
    Source(0).channel = kIdentitySwizzle;
    return kStatusOk;
}

CompilerStatus CreateKind16Instruction(IRArena* arena, uint32_t opcode, uint32_t firstSize,
                                       uint32_t secondSize, uint8_t flag, IRInstruction** out,
                                       CompilerPlatformRecord platform) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (!((family >= 9 && family <= 12) || family == kNextCoreFamily)) return kStatusOutOfMemory;
    auto* instruction = NewArenaInstruction<Kind16Instruction>(arena, opcode);
    if (instruction == nullptr) return kStatusOutOfMemory;
    IRInstruction* held = instruction;
    const CompilerStatus status = instruction->Setup(firstSize, secondSize, flag);
    if (!StatusSucceeded(status)) {
        ReleaseInstructionReference(&held);
        return status;
    }
    *out = held;
    return status;
}
