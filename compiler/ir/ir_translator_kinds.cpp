#include "compiler/ir/ir_translator_kinds.h"

namespace {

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
