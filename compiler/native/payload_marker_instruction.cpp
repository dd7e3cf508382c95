#include "compiler/native/payload_marker_instruction.h"

#include "compiler/native/kind_factory.h"

CompilerStatus Kind27Instruction::SetupPayload(uint32_t count, uint32_t) {
    if (count >= 15 || opcode != kIROpcodePayloadMarker) return kStatusFailed;
    sourceCount = static_cast<uint8_t>(count + 1);
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    uint32_t length = 0;
    for (uint32_t s = 0; s < sourceCount; ++s) Source(s).registerCount = 1;
    for (uint32_t s = 0; s < AllSourceCount(); ++s) length += Source(s).registerCount;
    operandSize = static_cast<uint8_t>(length - extraSourceCount);
    return status;
}

CompilerStatus Kind27Instruction::Simplify(IRInstruction** replacement, IRUseDefTable* table,
                                           ConstantValueMap* map, SimplifyContext*) {
    *replacement = nullptr;
    const uint32_t n = sourceCount - tiedSourceCount;
    uint8_t recorded[16] = {};
    uint32_t values[16] = {};
    for (uint32_t i = 0; i < n && i < 16; ++i) {
        const IROperand& s = Source(i);
        if (s.IsImmediate()) {
            recorded[i] = 1;
            values[i] = s.value;
            continue;
        }
        // Recorded only when all four channels hold one known value.
        bool known = true;
        uint32_t first = 0;
        for (uint32_t c = 0; c < 4 && known; ++c) {
            uint32_t found = 0, value = 0;
            const CompilerStatus status = GetSourceConstantBits(
                i, s.Select(c), kIRTypeFloat, s.IsAbsolute(), s.IsNegated(), map, &found, &value);
            if (!StatusSucceeded(status)) return status & ~1u;
            if (found == 0 || (c > 0 && value != first)) known = false;
            if (c == 0) first = value;
        }
        if (known) {
            recorded[i] = 1;
            values[i] = first;
        }
    }
    for (uint32_t i = n; i-- > 0 && i < 16 && recorded[i] != 0;) {
        IROperand& s = Source(i);
        if (s.IsImmediate()) continue;
        if (table != nullptr) KIND_TRY(UnregisterSourceUse(i, table));
        s.registerCount = 0;
        s.flags = static_cast<uint8_t>((s.flags & ~(kOperandAbsolute | kOperandNegate)) |
                                       kOperandImmediate);
        s.value = values[i];
    }
    return kStatusOk;
}

CompilerStatus CreateKind27Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t count, Kind27Instruction** out,
                                       CompilerPlatformRecord platform) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (family != 9 && family != 10) return kStatusOutOfMemory;
    return FinishKindInstruction(
        NewArenaInstruction<Kind27Instruction>(arena, opcode, simdWidth), out,
        [count](Kind27Instruction* i) { return i->SetupPayload(count, 27); });
}
