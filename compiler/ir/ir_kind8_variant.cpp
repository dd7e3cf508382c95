#include "compiler/ir/ir_kind8_variant.h"

#include "compiler/ir/ir_instruction.h"

namespace {

bool KnownFamily(const CompilerPlatformRecord& platform) {
    const uint32_t f = platform.CoreFamily();
    return (f >= 9 && f <= 12) || f == kNextCoreFamily;
}

}  // namespace

CompilerStatus Kind8VariantInstruction::SetupKind(uint32_t n) {
    uint8_t sources = 0, extraSources = 0, extraDestinations = 0;
    switch (opcode) {
        case 214:
        case 225:
        case 226:
        case 227:
        case 228:
        case 229:
        case 230:
            sources = 1;
            break;
        case 216:
        case 217:
        case 219:
        case 220:
        case 221:
        case 222:
            sources = 2;
            break;
        case 218:
            sources = 3;
            break;
        case 215:
            sources = 3;
            extraDestinations = 1;
            break;
        case 224:
            sources = 2;
            extraSources = 1;
            break;
        default:
            return kStatusFailed;
    }
    const CompilerStatus status = AllocateOperands(sources, 1, extraSources, extraDestinations);
    if (!StatusSucceeded(status)) return status & ~1u;
    const uint8_t span = static_cast<uint8_t>(n == 0 ? 1 : n);
    for (uint32_t s = 0; s < uint32_t{sources} + extraSources; ++s) Source(s).registerCount = span;
    Destination(0).registerCount = span;
    if (extraDestinations != 0) ExtraDestination(0).registerCount = 1;
    return status;
}

CompilerStatus Kind9VariantInstruction::SetupOperands() {
    if (opcode != 223) return kStatusFailed;
    const CompilerStatus status = AllocateOperands(2, 1, 0, 1);
    if (!StatusSucceeded(status)) return status & ~1u;
    Source(0).registerCount = 1;
    Source(1).registerCount = 1;
    Destination(0).registerCount = 1;
    return status;
}

CompilerStatus CreateKind8VariantInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                             uint8_t operandSize, IRInstruction** out,
                                             CompilerPlatformRecord platform) {
    *out = nullptr;
    if (!KnownFamily(platform)) return kStatusFailed;
    Kind8VariantInstruction* i =
        NewArenaInstruction<Kind8VariantInstruction>(arena, simdWidth, opcode, 0, platform);
    if (i == nullptr) return kStatusOutOfMemory;
    IRInstruction* held = i;
    const CompilerStatus status = i->SetupKind(operandSize);
    if (!StatusSucceeded(status)) {
        ReleaseInstructionReference(&held);
        return status & ~1u;
    }
    *out = held;
    return status;
}

CompilerStatus CreateKind9VariantInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                             uint8_t, uint32_t word, IRInstruction** out,
                                             CompilerPlatformRecord platform) {
    *out = nullptr;
    if (!KnownFamily(platform)) return kStatusFailed;
    Kind9VariantInstruction* i =
        NewArenaInstruction<Kind9VariantInstruction>(arena, simdWidth, opcode, platform, word);
    if (i == nullptr) return kStatusOutOfMemory;
    IRInstruction* held = i;
    const CompilerStatus status = i->SetupOperands();
    if (!StatusSucceeded(status)) {
        ReleaseInstructionReference(&held);
        return status & ~1u;
    }
    *out = held;
    return status;
}
