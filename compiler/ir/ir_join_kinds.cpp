#include "compiler/ir/ir_join_kinds.h"

namespace {

bool SupportedFamily(const CompilerPlatformRecord& platform) {
    const uint32_t family = platform.CoreFamily();
    return (family >= 9 && family <= 12) || family == kNextCoreFamily;
}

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
    if (!SupportedFamily(platform)) {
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

CompilerStatus Kind0Instruction::Setup(uint8_t registerCount) {
    SetShape(this, opcode != kIROpcodeMoveAlt, 1, 1);
    return FillOperands(this, registerCount);
}

uint8_t Kind8Instruction::SourceCountOf(uint32_t opcode) {
    switch (opcode) {
    case 118: case 119: case 131: case 132: case 133: case 135: case 137: case 138:
    case 145: case 147: case 214:
        return 1;
    case 180: case 206: case 218:
        return 3;
    default:
        return 2;
    }
}

CompilerStatus Kind8Instruction::Setup(uint8_t registerCount) {
    SetShape(this, true, 1, SourceCountOf(opcode));
    return FillOperands(this, registerCount);
}

uint8_t Kind16Instruction::SourceCountOf(uint32_t opcode) {
    if ((opcode >= 300 && opcode <= 306) || opcode == 288 || opcode == 290 || opcode == 250 ||
        opcode == 308 || opcode == 310 || opcode == 311 || opcode == 316 || opcode == 318 ||
        opcode == 577 || opcode == 652)
        return 1;
    if (opcode == 363 || opcode == 422 || (opcode >= 373 && opcode <= 375)) return 3;
    return 2;
}

CompilerStatus Kind16Instruction::Setup(uint8_t registerCount) {
    SetShape(this, true, 1, SourceCountOf(opcode));
    return FillOperands(this, registerCount);
}

CompilerStatus Kind16Instruction::SetupSized(uint32_t bytes, uint32_t registerCount,
                                             uint8_t sizedFlag) {
    byteSize = bytes;
    flag = sizedFlag;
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

CompilerStatus CreateSizedKind16Instruction(IRArena* arena, uint32_t opcode, uint32_t firstSize,
                                            uint32_t secondSize, uint8_t flag, IRInstruction** out,
                                            CompilerPlatformRecord platform) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (!((family >= 9 && family <= 12) || family == kNextCoreFamily)) return kStatusOutOfMemory;
    auto* instruction = NewArenaInstruction<Kind16Instruction>(arena, 0, opcode, 0);
    if (instruction == nullptr) return kStatusOutOfMemory;
    IRInstruction* held = instruction;
    const CompilerStatus status = instruction->SetupSized(firstSize, secondSize, flag);
    if (!StatusSucceeded(status)) {
        ReleaseInstructionReference(&held);
        return status;
    }
    *out = held;
    return status;
}

CompilerStatus Kind31Instruction::Setup(uint8_t registerCount) {
    SetShape(this, opcode == 1034, 1, 0);
    return FillOperands(this, registerCount);
}

CompilerStatus Kind34Instruction::Setup(uint8_t sources, uint8_t registerCount) {
    SetShape(this, opcode == kIROpcodeMergeA, 1, sources);
    return FillOperands(this, registerCount);
}

CompilerStatus CreateKind0Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint8_t registerCount, IRInstruction** out,
                                      CompilerPlatformRecord platform) {
    return Make(platform, NewArenaInstruction<Kind0Instruction>(arena, simdWidth, opcode), out,
                registerCount);
}

CompilerStatus CreateKind8Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint8_t registerCount, uint8_t implicitRead,
                                      IRInstruction** out, CompilerPlatformRecord platform) {
    return Make(platform, NewArenaInstruction<Kind8Instruction>(arena, simdWidth, opcode, implicitRead),
                out, registerCount);
}

CompilerStatus CreateKind16Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint8_t registerCount, uint8_t implicitRead,
                                       IRInstruction** out, CompilerPlatformRecord platform) {
    return Make(platform, NewArenaInstruction<Kind16Instruction>(arena, simdWidth, opcode, implicitRead),
                out, registerCount);
}

CompilerStatus CreateKind31Instruction(IRArena* arena, uint32_t opcode, uint8_t registerCount,
                                       IRInstruction** out, CompilerPlatformRecord platform) {
    return Make(platform, NewArenaInstruction<Kind31Instruction>(arena, opcode), out, registerCount);
}

CompilerStatus CreateKind34Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint8_t sourceCount, uint8_t registerCount,
                                       IRInstruction** out, CompilerPlatformRecord platform) {
    return Make(platform, NewArenaInstruction<Kind34Instruction>(arena, simdWidth, opcode), out,
                sourceCount, registerCount);
}
