#include "compiler/ir/ir_join_kinds.h"

namespace {

// Regular operands for the typed opcodes, extra operands for the others.
void SetShape(IRInstruction* instruction, bool regular, uint8_t destinations, uint8_t sources) {
    if (regular) {
        instruction->destinationCount = destinations;
        instruction->sourceCount = sources;
    } else {
        instruction->extraDestinationCount = destinations;
        instruction->extraSourceCount = sources;
    }
}

CompilerStatus FillOperands(IRInstruction* instruction, uint8_t registerCount) {
    const CompilerStatus status = instruction->AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    for (uint32_t d = 0; d < instruction->AllDestinationCount(); ++d) {
        instruction->Destination(d).registerCount = registerCount;
        instruction->Destination(d).channel = kFullWriteMask;
    }
    for (uint32_t s = 0; s < instruction->AllSourceCount(); ++s) {
        IROperand& source = instruction->Source(s);
        source.registerCount = registerCount;
        source.channel = kIdentitySwizzle;
        source.flags = kOperandScalar;
    }
    return kStatusOk;
}

// The instruction of a supported family, set up, with one reference.
template <typename T, typename... SetupArgs>
CompilerStatus Make(const CompilerPlatformRecord& platform, T* instruction, IRInstruction** out,
                    SetupArgs... args) {
    *out = nullptr;
    if (instruction == nullptr) return kStatusOutOfMemory;
    if (!IsKnownCoreFamily(platform.CoreFamily())) {
        IRInstruction* held = instruction;
        ReleaseInstructionReference(&held);
        return kStatusOutOfMemory;
    }
    IRInstruction* held = instruction;
    const CompilerStatus status = instruction->Setup(args...);
    if (!StatusSucceeded(status)) {
        ReleaseInstructionReference(&held);
        return status;
    }
    *out = held;
    return status;
}

}  // namespace

CompilerStatus Kind31Instruction::SetupDefinition(uint8_t registerCount) {
    if (opcode != 1034 && opcode != 1035) return kStatusFailed;
    SetShape(this, opcode == 1034, 1, 0);
    return FillOperands(this, registerCount);
}

CompilerStatus Kind34Instruction::Setup(uint8_t sources, uint8_t registerCount) {
    SetShape(this, opcode == kIROpcodeMergeA, 1, sources);
    return FillOperands(this, registerCount);
}

void Kind34Instruction::AddDestinationsToRegisterSet(uint32_t divisor, BitSet* set,
                                                     uint32_t* changed) {
    if (opcode != kIROpcodeMergeA) {
        IRInstruction::AddDestinationsToRegisterSet(divisor, set, changed);
        return;
    }
    if (destinationCount == 0) return;
    bool counts = false;
    for (uint32_t i = 0; i < sourceCount && !counts; ++i) {
        const IROperand& s = Source(i);
        if (s.IsImmediate())
            counts = divisor == 0 ? s.value != 0 : s.value % divisor != 0;
        else if (s.IsPresent())
            counts = set->TestBit(s.value);
    }
    const IROperand& d = Destination(0);
    if (!counts || !d.IsPresent() || set->TestBit(d.value)) return;
    set->SetBit(d.value);
    if (set->TestBit(d.value)) *changed = 1;
}

void Kind34Instruction::PropagateRegisterSet(BitSet* set, uint32_t* changed) {
    if (opcode != kIROpcodeMergeA) {
        IRInstruction::PropagateRegisterSet(set, changed);
        return;
    }
    if (destinationCount == 0 || set->TestBit(Destination(0).value)) return;
    for (uint32_t i = 0; i < sourceCount; ++i) {
        const IROperand& s = Source(i);
        if (!s.IsPresent() || s.IsImmediate() || !set->TestBit(s.value)) continue;
        set->ClearBit(s.value);
        *changed = 1;
    }
}

CompilerStatus CreateKind31Instruction(IRArena* arena, uint32_t opcode, uint8_t registerCount,
                                       IRInstruction** out, CompilerPlatformRecord platform) {
    return Make(platform, NewArenaInstruction<Kind31Instruction>(arena, opcode), out,
                registerCount);
}

CompilerStatus CreateKind34Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint8_t sourceCount, uint8_t registerCount,
                                       IRInstruction** out, CompilerPlatformRecord platform) {
    return Make(platform, NewArenaInstruction<Kind34Instruction>(arena, simdWidth, opcode), out,
                sourceCount, registerCount);
}
