// Kind 14: writes one field of a message header register before the header
// goes into a send. IR opcode 1013 puts an immediate into a bit field of one
// dword; 1014 copies one channel of another register into a dword or a 16-bit
// half of one.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

inline constexpr uint32_t kIROpcodeHeaderImmediate = 1013;
inline constexpr uint32_t kIROpcodeHeaderCopy = 1014;

// Where the field lies and what goes into it.
struct HeaderField {
    uint32_t value = 0;       // 1013: the immediate
    uint32_t dwordIndex = 0;  // dword of the header register
    uint32_t shift = 0;       // lowest bit of the field
    uint32_t width = 32;      // bits; 32 writes the whole dword
};

class Kind14Instruction : public IRInstruction {
  public:
    Kind14Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth, const HeaderField& field,
                      uint32_t singleRegister, uint8_t upperHalf)
        : IRInstruction(arena, 14, simdWidth, opcode),
          field(field),
          singleRegister(singleRegister),
          upperHalf(upperHalf) {}

    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction* other) override;
    bool ReadsOldDestinationValue() override { return true; }
    uint32_t FindTiedSource(uint32_t d, uint32_t c, uint32_t* source, uint32_t* offset) override;
    virtual CompilerStatus Setup(uint8_t sources, uint8_t destinations, uint32_t singleRegister);

    HeaderField field;
    // Nonzero: the header and source 0 span one register; zero: two.
    uint32_t singleRegister;
    // 1014: the value comes from the upper half (four dwords on) of source 1.
    uint8_t upperHalf;
};

// Core families 9-12 and next (else 4, out null). The translators pass one
// source and one destination for 1013, two and one for 1014.
CompilerStatus CreateKind14Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint8_t sources, uint8_t destinations,
                                       const HeaderField& field, uint32_t singleRegister,
                                       uint8_t upperHalf, Kind14Instruction** out,
                                       CompilerPlatformRecord platform);
