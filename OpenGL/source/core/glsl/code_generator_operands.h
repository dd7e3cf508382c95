// The static operand records of the GLSL code generator, constructed when the
// library is loaded and destroyed when it is unloaded.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kCodeGeneratorOperandCount = 19;

// One operand record; constructed zeroed, its words are given their meaning
// by the code generator that reads them.
struct CodeGeneratorOperand {
    uint32_t words[4];
};

// 1 constructs the records, 0 destroys them; any other value does nothing.
void ManageCodeGeneratorOperands(int phase);

// The records while they exist, else null.
const CodeGeneratorOperand* CodeGeneratorOperands();
