// Kind 12: a data-port surface read of the vector-mode programs, with one
// (IR opcode 1015) or two (1016) address components; a run-time surface
// index, when there is one, is the regular source after the addresses and is
// folded into the descriptor in the address register before the send.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

inline constexpr uint32_t kIROpcodeSurfaceRead1 = 1015;
inline constexpr uint32_t kIROpcodeSurfaceRead2 = 1016;

class Kind12Instruction : public IRInstruction {
  public:
    Kind12Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint8_t runTimeIndex)
        : IRInstruction(arena, 12, simdWidth, opcode), runTimeIndex(runTimeIndex) {}

    bool HasSourceDestinationOverlap() override { return true; }
    void NoOpHook60() override {}
    bool IsFixedRegisterDestination(uint32_t d) override { return d == 1; }
    bool NeedsPreSendSetup() override { return runTimeIndex != 0; }
    CompilerStatus EmitPreSendSetup(IREmitter* emitter, uint32_t descriptor,
                                    uint32_t limit) override;
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction* other) override {
        return other != nullptr && other->GetSurfaceIndex() == GetSurfaceIndex();
    }
    uint32_t GetEmitDestinationRegister() override {
        return destinationCount > 1 ? Destination(1).value : 0;
    }
    uint32_t GetDestinationRegisterClass(uint32_t d, uint32_t) override {
        return AllChannels() || d == 1 ? 1 : 2;
    }
    uint32_t GetLeadingRegisterCount() override { return 0; }
    uint32_t GetSurfaceIndex() override { return surfaceIndex; }
    virtual CompilerStatus Setup(uint32_t registers);

    void SetSurfaceIndex(uint32_t index) {
        if (index < 256) surfaceIndex = index;
    }

    uint32_t surfaceIndex = 0;
    uint8_t runTimeIndex;
};

// Every core family; 4 and null without memory, 2 for another opcode.
CompilerStatus CreateKind12Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registers, uint8_t runTimeIndex,
                                       Kind12Instruction** out);
