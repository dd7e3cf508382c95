// Lowers double-precision operations on the main IL list, before it is cut
// into code units, into sequences of double add, multiply, minimum,
// maximum, compare, select and move, integer and single-precision
// operations: clamp, fraction, sign, the four roundings, the reciprocal
// square root and, unless the device has it, the square root.
#pragma once

#include "compiler/il/il_operand.h"
#include "compiler/ilopt/program_lowering.h"

class ILInstruction;
class ILInstructionList;

// Capability "LowerDoubleSquareRoot": the double square root is lowered too.
inline constexpr uint32_t kLowerDoubleSquareRootByte = 43, kLowerDoubleSquareRootBit = 3;

class DoublePrecisionLowering : public ProgramLowering<DoublePrecisionLowering> {
  public:
    static constexpr uint32_t kScratchTemporaries = 12;

    // Declares the twelve scratch temporaries, then rebuilds the main list.
    virtual CompilerStatus Run();
    CompilerStatus LowerClamp(ILInstructionList* out, const ILInstruction& in);
    CompilerStatus LowerSign(ILInstructionList* out, const ILInstruction& in);
    CompilerStatus LowerFraction(ILInstructionList* out, const ILInstruction& in);
    // Opcodes 70 (nearest, ties to even), 71 (floor), 72 (ceiling) and 73
    // (truncate).
    CompilerStatus LowerRounding(ILInstructionList* out, const ILInstruction& in);
    // Opcodes 68 (square root) and 69 (reciprocal square root).
    CompilerStatus LowerSquareRoot(ILInstructionList* out, const ILInstruction& in);

    uint32_t temporaries[kScratchTemporaries] = {};
    uint32_t temporaryCount = 0;

  private:
    friend class ProgramLowering<DoublePrecisionLowering>;
    using ProgramLowering::ProgramLowering;
    void DeclareScratchTemporaries();
    // The truncation core: T6 = R truncated, T8 the unbiased exponents, T4
    // the fraction-bit counts, T7 the sign masks; the last and writes
    // destination (T6 when it is the default word).
    CompilerStatus TruncationCore(ILInstructionList* out, uint32_t r, ILOperand last);
};
