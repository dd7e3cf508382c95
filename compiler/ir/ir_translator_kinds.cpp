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

CompilerStatus Kind55Instruction::Setup(uint32_t unit) {
    if (opcode != 807 && opcode != 808) return kStatusFailed;
    destinationCount = 1;
    sourceCount = headerWord != 0 ? 2 : 0;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    Destination(0).registerCount = static_cast<uint8_t>(4 * unit);
    for (uint32_t s = 0; s < sourceCount; ++s) Source(s).registerCount = 1;
    return status;
}

CompilerStatus CreateKind55Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t unit, uint32_t bindingSlot, uint32_t headerWord,
                                       CompilerPlatformRecord platform, Kind55Instruction** out) {
    *out = nullptr;
    if (platform.CoreFamily() != 12) return kStatusOutOfMemory;
    Kind55Instruction* read =
        NewArenaInstruction<Kind55Instruction>(arena, opcode, simdWidth, bindingSlot, headerWord);
    if (read == nullptr) return kStatusOutOfMemory;
    return Finish(read, read->Setup(unit), out);
}
