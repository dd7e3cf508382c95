// The instruction kinds that the passes create: kind-0 moves (opcode 18
// over regular registers, opcode 19 over extra registers), kind-8
// four-component operations, kind-31 entry definitions (1034 regular, 1035
// extra) and kind-34 phis (1036 regular, 1037 extra, one source per
// predecessor).
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_kind8.h"

// A definition marker: defines its register (1034) or extra register (1035)
// for the passes and the allocators without any code.
class Kind31Instruction : public IRInstruction {
  public:
    Kind31Instruction(IRArena* arena, uint32_t opcode) : IRInstruction(arena, 31, 0, opcode) {}
    CompilerStatus Encode(IREmitter*) override { return kStatusOk; }
    uint32_t GetDestinationRegisterClass(uint32_t, uint32_t) override { return 0; }
    void AddDestinationsToRegisterSet(uint32_t, BitSet*, uint32_t*) override {}
    // 2 for an opcode other than 1034 and 1035.
    virtual CompilerStatus SetupDefinition(uint8_t registerCount);
    CompilerStatus Setup(uint8_t registerCount) { return SetupDefinition(registerCount); }
};

class Kind34Instruction : public IRInstruction {
  public:
    Kind34Instruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode)
        : IRInstruction(arena, 34, simdWidth, opcode) {}
    bool IsOpcodeGroup10() override { return true; }
    bool IsOpcodeGroup11() override { return true; }
    // 1036: the destination joins the set when a source counts (a set
    // register, or an immediate that is not a multiple of divisor).
    void AddDestinationsToRegisterSet(uint32_t divisor, BitSet* set, uint32_t* changed) override;
    // 1036: a destination outside the set takes its sources out of it.
    void PropagateRegisterSet(BitSet* set, uint32_t* changed) override;
    void SetKind34Word(uint32_t word) override { pinnedWord = word; }
    uint32_t GetKind34Word() override { return pinnedWord; }
    CompilerStatus Setup(uint8_t sourceCount, uint8_t registerCount);

    uint32_t pinnedWord = 0;
};

// Each creates the instruction with one reference and its operands; 4 and a
// null result without memory or for an unsupported core family.
CompilerStatus CreateKind31Instruction(IRArena* arena, uint32_t opcode, uint8_t registerCount,
                                       IRInstruction** out, CompilerPlatformRecord platform);
CompilerStatus CreateKind34Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint8_t sourceCount, uint8_t registerCount,
                                       IRInstruction** out, CompilerPlatformRecord platform);
