// Kind 27: a payload marker of core families 9 and 10 (IR opcode 1038). It
// lists up to 15 registers of an output payload as sources (the vertex
// output registers, the header register last) and has side effects, so
// dead-code elimination keeps them; its simplification turns trailing
// constant sources into immediates. It encodes as the vertex output write:
// the header and the registers, in that order, are copied into a message
// block of registers the program does not use, and one return-buffer write
// sends it (end of thread with the last flag).
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

inline constexpr uint32_t kIROpcodePayloadMarker = 1038;

class Kind27Instruction : public IRInstruction {
  public:
    Kind27Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth)
        : IRInstruction(arena, 27, simdWidth, opcode) {}
    bool HasSideEffects() override { return true; }
    uint32_t GetKindAttribute40() override { return lastFlag; }
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable* table,
                            ConstantValueMap* map, SimplifyContext*) override;
    uint32_t GetLeadingRegisterCount() override { return opcode == kIROpcodePayloadMarker ? 1 : 0; }
    virtual CompilerStatus SetupPayload(uint32_t count, uint32_t);

    void SetLastFlag(uint8_t b) { lastFlag = b; }
    void SetPayloadValue(uint32_t v) { payloadValue = v; }

    uint8_t lastFlag = 0;
    uint32_t payloadValue = 0;
};

// Core families 9 and 10 only (else 4, out null); count + 1 sources, below 16.
CompilerStatus CreateKind27Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t count, Kind27Instruction** out,
                                       CompilerPlatformRecord platform);
