#include "compiler/ir/ir_translator_kinds.h"

namespace {

bool IsKnownFamily(uint32_t family) {
    return (family >= 9 && family <= 12) || family == kNextCoreFamily;
}

template <typename T>
CompilerStatus Finish(T* instruction, CompilerStatus status, T** out) {
    if (!StatusSucceeded(status)) {
        IRInstruction* held = instruction;
        ReleaseInstructionReference(&held);
        return status & ~1u;
    }
    *out = instruction;
    return status;
}

}  // namespace

CompilerStatus Kind32Instruction::SetupOperands() {
    sourceCount = 1;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    Source(0).flags = kOperandImmediate;
    return status;
}

CompilerStatus CreateKind32Instruction(IRArena* arena, IRInstruction** out,
                                       CompilerPlatformRecord platform) {
    *out = nullptr;
    if (!IsKnownFamily(platform.CoreFamily())) return kStatusOutOfMemory;
    Kind32Instruction* label = NewArenaInstruction<Kind32Instruction>(arena);
    if (label == nullptr) return kStatusOutOfMemory;
    Kind32Instruction* result = nullptr;
    const CompilerStatus status = Finish(label, label->SetupOperands(), &result);
    *out = result;
    return status;
}

CompilerStatus Kind50Instruction::SetupOperands() {
    sourceCount = 4;
    destinationCount = 3;
    extraDestinationCount = 1;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    for (uint32_t d = 0; d < AllDestinationCount(); ++d) destinations[d].registerCount = 0;
    return status;
}

CompilerStatus CreateKind50Instruction(IRArena* arena, uint32_t opcode, uint32_t parameter,
                                       uint8_t simdWidth, uint8_t size, uint8_t firstFlag,
                                       CompilerPlatformRecord platform, uint8_t secondFlag,
                                       Kind50Instruction** out) {
    *out = nullptr;
    if (!IsKnownFamily(platform.CoreFamily())) return 6;
    Kind50Instruction* mode = NewArenaInstruction<Kind50Instruction>(
        arena, opcode, parameter, simdWidth, size, firstFlag, secondFlag);
    if (mode == nullptr) return kStatusOutOfMemory;
    return Finish(mode, mode->SetupOperands(), out);
}

CompilerStatus Kind27Instruction::SetupSources(uint32_t count) {
    if (count > 255) return kStatusFailed;
    sourceCount = static_cast<uint8_t>(count);
    return AllocateOperands();
}

CompilerStatus CreateKind27Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registerCount, Kind27Instruction** out,
                                       CompilerPlatformRecord platform) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (family != 9 && family != 10) return kStatusOutOfMemory;
    Kind27Instruction* write = NewArenaInstruction<Kind27Instruction>(arena, opcode, simdWidth);
    if (write == nullptr) return kStatusOutOfMemory;
    return Finish(write, write->SetupSources(registerCount), out);
}

CompilerStatus Kind5Instruction::SetupOperands() {
    sourceCount = 1;
    const CompilerStatus status = AllocateOperands();
    if (StatusSucceeded(status)) Source(0).registerCount = 1;
    return status;
}

CompilerStatus CreateKind5Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint8_t,
                                      Kind5Instruction** out, CompilerPlatformRecord platform) {
    *out = nullptr;
    if (!IsKnownFamily(platform.CoreFamily())) return kStatusOutOfMemory;
    Kind5Instruction* end = NewArenaInstruction<Kind5Instruction>(arena, opcode, simdWidth);
    if (end == nullptr) return kStatusOutOfMemory;
    return Finish(end, end->SetupOperands(), out);
}

CompilerStatus Kind6Instruction::SetupOperands() {
    sourceCount = 1;
    destinationCount = 1;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    Source(0).registerCount = 1;
    Destination(0).registerCount = 0;
    return status;
}

CompilerStatus CreateKind6Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint8_t,
                                      uint8_t flagByte, Kind6Instruction** out,
                                      CompilerPlatformRecord platform) {
    *out = nullptr;
    if (!IsKnownFamily(platform.CoreFamily())) return kStatusOutOfMemory;
    Kind6Instruction* barrier =
        NewArenaInstruction<Kind6Instruction>(arena, opcode, simdWidth, flagByte);
    if (barrier == nullptr) return kStatusOutOfMemory;
    return Finish(barrier, barrier->SetupOperands(), out);
}
