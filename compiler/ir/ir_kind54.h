// Kind 54 (families 11, 12 and next): payload messages to the return-buffer
// unit, IR opcode 641 (write) and 642 (read). The sources are moved into
// the payload registers (the last destination) unless they already sit
// there; one SEND carries the message word, the channel-mask and per-slot
// bytes and the end flag.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

class NativeCodeEmitter;

class Kind54Instruction : public IRInstruction {
  public:
    Kind54Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint32_t messageWord,
                      uint8_t channelMask, uint8_t perSlot, uint8_t end, uint8_t spare)
        : IRInstruction(arena, 54, simdWidth, opcode),
          messageWord(messageWord),
          channelMask(channelMask),
          perSlot(perSlot),
          end(end),
          spare(spare) {}

    bool HasSideEffects() override { return opcode == 641; }
    uint32_t GetKindAttribute40() override { return end; }
    bool IsOpcodeGroup51(uint32_t = 0, uint32_t = 0) override { return false; }
    bool IsPureComputation() override;
    bool IsFixedRegisterDestination(uint32_t i) override;
    bool IsSameOperation(IRInstruction* other) override;
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable* table,
                            ConstantValueMap* map, SimplifyContext* context) override;
    bool ReadsOldDestinationValue() override { return true; }
    bool FindNaturallyTiedSource(uint32_t d, uint32_t c, uint32_t* source,
                                 uint32_t* component) override;
    uint32_t GetEmitDestinationRegister() override;
    uint32_t GetDestinationRegisterClass(uint32_t i, uint32_t upper) override;
    bool IsNonCopyInstruction() override { return false; }
    CompilerStatus Encode(IREmitter* emitter) override;

    // c sources of one register each; the payload of c registers (and for
    // 642 the response of v registers first); 2 for another opcode.
    CompilerStatus Setup(uint32_t c, uint32_t v);

    uint32_t messageWord;  // the message's global offset (11 bits)
    uint8_t channelMask;
    uint8_t perSlot;
    uint8_t end;
    uint8_t spare;  // kept for the creator

  private:
    bool IsOwnOpcode() const { return opcode == 641 || opcode == 642; }
};

// Families 11, 12 and next; 4 (and *out null) for another family or without
// memory; otherwise the set-up's status with bit 0 telling whether the
// instruction was kept.
CompilerStatus CreateKind54Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t c, uint32_t v, uint32_t messageWord,
                                       CompilerPlatformRecord platform, uint8_t channelMask,
                                       uint8_t perSlot, uint8_t end, uint8_t spare,
                                       IRInstruction** out);
