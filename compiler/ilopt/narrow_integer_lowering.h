// Lowers the narrow-integer opcodes of the main IL list into the full-width
// opcodes the translators know: a conversion in front of every register
// source, and the operands tagged with their narrow width.
#pragma once

#include <cstdint>

#include "compiler/ilopt/program_lowering.h"

class ILInstruction;
class ILInstructionList;

struct NarrowIntegerRule {
    uint32_t key;
    uint32_t replacement;
    uint32_t destinationTag;
    uint32_t sourceTag;
    uint32_t conversion;
};

class NarrowIntegerLowering : public ProgramLowering<NarrowIntegerLowering> {
  public:
    static constexpr uint32_t kOpcodes = 467;

    virtual CompilerStatus Run();
    // The rule of an opcode, or null.
    static const NarrowIntegerRule* FindRule(uint32_t opcode);
    // The rule table, closed by key 467.
    static const NarrowIntegerRule* Rules(uint32_t* count);

    uint32_t scratch[4] = {};

  private:
    friend class ProgramLowering<NarrowIntegerLowering>;
    using ProgramLowering::ProgramLowering;
    uint32_t NewTemporary();
    CompilerStatus LowerDivision(ILInstructionList* out, const ILInstruction& x, uint32_t key);
};
