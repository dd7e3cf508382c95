// The expansion of the double-precision division, reciprocal and square-root
// macros (kind-8 opcodes 248/249, kind-16 opcodes 706/707) on families 11
// and next. Operands: sources 0-3 and destinations 0-6 (0-5 for the square
// root) as the instruction lays them out, the flag register as extra
// destination 0; the last destination saves the control register.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_status.h"
#include "compiler/ir/ir_instruction.h"

class NativeCodeEmitter;

struct DoubleMacroForm {
    bool squareRoot = false;
    uint8_t mode = 0;     // 0 divide, 1 reciprocal, 2 square root
    uint32_t passes = 1;  // frames, each with its approximation and steps
    uint32_t width = 4;   // doubles per instruction
    // Pass p reads its operands p registers on (with the nibble control and
    // channel quarter of those channels) instead of 4 p doubles on.
    bool registerPasses = false;
};

CompilerStatus EncodeDoubleMacroSequence(IRInstruction* in, NativeCodeEmitter* emitter,
                                         const DoubleMacroForm& form);
