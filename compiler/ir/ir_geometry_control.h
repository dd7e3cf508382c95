// Kinds 46 and 47 of the 4-component programs: the geometry control-data
// update that records one cut bit (1029) or a two-bit stream number (1030)
// per emitted vertex through indirect addressing, and the extraction of the
// top five bits of a thread-payload dword per half (1031).
#pragma once

#include <cstdint>

#include "compiler/ir/ir_instruction.h"

class NativeCodeEmitter;

class Kind46Instruction : public IRInstruction {
  public:
    Kind46Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint32_t registerCount,
                      uint32_t pairingMode, uint32_t blockFlag)
        : IRInstruction(arena, 46, simdWidth, opcode),
          registerCount(registerCount),
          pairingMode(pairingMode),
          blockFlag(blockFlag) {}

    bool IsFixedRegisterDestination(uint32_t i) override { return i != 0; }
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction* other) override;
    uint32_t GetDestinationRegisterClass(uint32_t i, uint32_t) override {
        return AllChannels() || IsFixedRegisterDestination(i) ? 1 : 2;
    }
    virtual CompilerStatus SetupKind46Operands(uint32_t r);

    uint32_t registerCount;
    // 0 one vertex; 1 two vertices, one per half, each update predicated on
    // its channel; other values two unpredicated passes without offsets.
    uint32_t pairingMode;
    uint32_t blockFlag;

  private:
    CompilerStatus EncodePass(NativeCodeEmitter* emitter, uint32_t h);
};

class Kind47Instruction : public IRInstruction {
  public:
    Kind47Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint32_t halfMode)
        : IRInstruction(arena, 47, simdWidth, opcode), halfMode(halfMode) {}

    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction* other) override;
    CompilerStatus SetupOperands() override;

    // 0 lower half only, 2 both halves, anything else nothing.
    uint32_t halfMode;
};

// One reference and the set-up; 4 without memory, the set-up's status with
// bit 0 clear when it fails (*out null on failure).
CompilerStatus CreateKind46Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registerCount, uint32_t pairingMode,
                                       uint32_t blockFlag, IRInstruction** out);
CompilerStatus CreateKind47Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t halfMode, IRInstruction** out);
