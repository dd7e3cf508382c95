// Indirect access to register arrays (indexed temporaries, inputs and outputs
// of the vertex-type programs) through the address register: kind 15 reads
// one element at a fixed position, optionally offset by a run-time index
// (IR opcodes 1017, 1018); kind 48 reads and writes elements at a run-time
// index (1019-1023), the index clamped to the array first.
#pragma once

#include <cstdint>

#include "compiler/ir/ir_instruction.h"

class NativeCodeEmitter;

inline constexpr uint32_t kIROpcodeArrayReadFixed = 1017;
inline constexpr uint32_t kIROpcodeArrayReadIndexed = 1018;
inline constexpr uint32_t kIROpcodeArrayRead = 1019;
inline constexpr uint32_t kIROpcodeArrayReadShared = 1020;
inline constexpr uint32_t kIROpcodeArrayReadBytes = 1021;
inline constexpr uint32_t kIROpcodeArrayWrite = 1022;
inline constexpr uint32_t kIROpcodeArrayWriteShared = 1023;

class Kind15Instruction : public IRInstruction {
  public:
    Kind15Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint32_t mode,
                      uint32_t position)
        : IRInstruction(arena, 15, simdWidth, opcode), mode(mode), position(position) {}
    bool HasSourceDestinationOverlap() override { return true; }
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction* other) override;
    virtual CompilerStatus Setup(uint32_t arrayRegisters);

    // 0: one dword into channel 0; 1: one dword per vertex half into channels
    // 0 and 1; 2: one dword into channels 0 and 1.
    uint32_t mode;
    // The dword position in the array (mode 1: register and component).
    uint32_t position;
    // Registers of the array: 1018's run-time index is clamped to them.
    uint32_t arrayRegisters = 0;

  private:
    CompilerStatus EncodeFixed(NativeCodeEmitter* native);
    CompilerStatus EncodeIndexed(NativeCodeEmitter* native);
};

class Kind48Instruction : public IRInstruction {
  public:
    Kind48Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint32_t word)
        : IRInstruction(arena, 48, simdWidth, opcode), word(word) {}
    bool HasSourceDestinationOverlap() override { return true; }
    bool IsPureComputation() override { return false; }
    bool IsPureFullWriteComputation() override { return false; }
    bool IsFixedRegisterDestination(uint32_t d) override { return d == 1; }
    CompilerStatus Encode(IREmitter* emitter) override;
    bool ReadsOldDestinationValue() override { return IsWrite(); }
    bool FindNaturallyTiedSource(uint32_t d, uint32_t c, uint32_t* source,
                                 uint32_t* component) override;
    uint32_t GetDestinationRegisterClass(uint32_t d, uint32_t) override {
        return AllChannels() || d == 1 ? 1 : (channelGroup == 0 ? 2 : 1);
    }
    bool IsNonCopyInstruction() override { return false; }
    bool IsPlainComputation() override { return false; }
    virtual CompilerStatus Setup(uint32_t arrayRegisters);

    bool IsWrite() const {
        return opcode == kIROpcodeArrayWrite || opcode == kIROpcodeArrayWriteShared;
    }

    uint32_t word;
    // Registers of the array: the run-time index is clamped to it.
    uint32_t arrayRegisters = 0;

  private:
    CompilerStatus EncodeAddress(NativeCodeEmitter* native, int32_t element, bool write);
    CompilerStatus EncodeVectorRead(NativeCodeEmitter* native);
    CompilerStatus EncodeByteRead(NativeCodeEmitter* native);
    CompilerStatus EncodeVectorWrite(NativeCodeEmitter* native);
};

// Every core family; 4 and null without memory, 2 for another opcode.
CompilerStatus CreateKind15Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t mode, uint32_t arrayRegisters, uint32_t position,
                                       Kind15Instruction** out);
CompilerStatus CreateKind48Instruction(IRArena* arena, uint32_t opcode, uint32_t word,
                                       uint8_t simdWidth, uint32_t arrayRegisters,
                                       Kind48Instruction** out);
