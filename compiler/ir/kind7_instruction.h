// Kind-7 scratch-memory messages: reads (IR opcodes 106, 107) and writes
// (108, 109) of register-sized slots, with the element width class of the
// message (1 16-bit, 2 32-bit, 3 64-bit elements). 106 and 108 use the
// data port's scratch messages, 107 and 109 block messages through a
// binding-table surface.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

class NativeCodeEmitter;

inline constexpr uint32_t kIROpcodeScratchRead = 106;
inline constexpr uint32_t kIROpcodeScratchWrite = 108;

class Kind7Instruction : public IRInstruction {
  public:
    Kind7Instruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode, uint32_t widthClass = 2)
        : IRInstruction(arena, 7, simdWidth, opcode), elementType(widthClass) {}
    bool HasSideEffects() override { return IsKind7Opcode108To109(); }
    bool IsOpcodeGroup11() override { return HasImplicitDestinationRead() == 0; }
    bool IsOpcodeGroup12() override { return elementType == 3; }
    bool IsKind7Opcode106To107() override { return opcode == 106 || opcode == 107; }
    bool IsKind7Opcode108To109() override { return opcode == 108 || opcode == 109; }
    bool HasSourceDestinationOverlap() override { return true; }
    bool IsPureComputation() override { return false; }
    bool IsPureFullWriteComputation() override { return false; }
    bool IsFixedRegisterDestination(uint32_t i) override;
    CompilerStatus Encode(IREmitter* emitter) override;
    bool ReadsOldDestinationValue() override { return opcode == 108; }
    uint32_t FindTiedSource(uint32_t i, uint32_t c, uint32_t* source, uint32_t* offset) override;
    uint32_t GetEmitDestinationRegister() override;
    uint32_t GetDestinationRegisterClass(uint32_t i, uint32_t upper) override;
    uint32_t GetLeadingRegisterCount() override { return 1; }
    bool IsPlainComputation() override { return false; }

    // The target argument of the block write's descriptor.
    virtual uint32_t GetWriteTargetIndex() { return 6; }
    // The operand layout of the opcode for count registers; 2 for an opcode
    // outside 106-109 or a width and class the messages cannot move.
    CompilerStatus SetupKind(uint32_t count);
    // The source holding the offset value: 1 for 106, 2 for 107, else 0.
    uint32_t GetOffsetSourceIndex() const { return opcode == 106 ? 1 : opcode == 107 ? 2 : 0; }

    // The source that holds the slot offset: 1 for 106, 2 for 107, the last
    // regular source of a write.
    uint32_t SlotSource() const {
        if (opcode == 106) return 1;
        if (opcode == 107) return 2;
        return sourceCount == 0 ? 0 : sourceCount - 1u;
    }
    uint32_t SlotOffset() const {
        return SlotSource() < sourceCount ? Source(SlotSource()).value : 0;
    }

    uint32_t elementType = 2;

  private:
    CompilerStatus EncodeScratchFill(NativeCodeEmitter* emitter);
    CompilerStatus EncodeScratchSpill(NativeCodeEmitter* emitter);
    CompilerStatus EncodeBlockFill(NativeCodeEmitter* emitter);
    CompilerStatus EncodeBlockSpill(NativeCodeEmitter* emitter);
    CompilerStatus ScratchRead(NativeCodeEmitter* emitter, uint32_t reg, uint32_t blocks,
                               uint32_t offset);
    CompilerStatus ResponseMoves(NativeCodeEmitter* emitter, uint32_t target, uint32_t staging);
    CompilerStatus HeaderMove(NativeCodeEmitter* emitter, uint32_t d);
    CompilerStatus PayloadMove(NativeCodeEmitter* emitter, uint32_t i, uint32_t values);
    CompilerStatus AddressAdd(NativeCodeEmitter* emitter, uint32_t d, uint32_t base,
                              uint32_t offset);
};

// Family 12: block writes name target 0.
class Kind7Instruction12 : public Kind7Instruction {
  public:
    using Kind7Instruction::Kind7Instruction;
    uint32_t GetWriteTargetIndex() override { return 0; }
};

// The class of the core family with one reference, set up for count
// registers; 4 (out null) for an unsupported family or without memory, the
// set-up's status with bit 0 clear when it fails.
CompilerStatus CreateKind7Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint32_t count, uint32_t widthClass, IRInstruction** out,
                                      CompilerPlatformRecord platform);
