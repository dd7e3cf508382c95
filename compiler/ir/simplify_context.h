// What an instruction's simplification reads of the pass that runs it: the
// program's denormal modes, the compile settings two kind-16 rules consult,
// the counter of predicate-free replacements it reports back, and the
// instructions a rule that expands into several places before its
// replacement.
#pragma once

#include <cstdint>

class IRInstruction;
class RegisterLayout;

struct SimplifyContext {
    // Bit 0: the first denormal mode setting of the program is 2 (denormals
    // preserved), bit 1 the second, bit 2 the third.
    uint32_t programModeMask = 0;
    // The program's mode value; 3 turns off the float rules that ignore
    // NaN, infinity and the sign of zero where they could matter.
    uint32_t programModeValue = 0;
    // The program option that enables the float-add-zero check of opcode 341.
    uint8_t addZeroCheckEnabled = 0;
    // Incremented by the kind-16 two-source fold when it drops a predicate
    // that is known to be true.
    uint32_t replacementCount = 0;
    // Where a rule takes temporaries from; without it no rule expands.
    RegisterLayout* layout = nullptr;
    // Instructions that compute the replacement's sources, in order, each
    // holding one reference: the pass puts them before the replacement.
    static constexpr uint32_t kMaxPreceding = 4;
    IRInstruction* preceding[kMaxPreceding] = {};
    uint32_t precedingCount = 0;
};
