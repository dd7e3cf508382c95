#include "OpenGL/source/core/glsl/code_generator_operands.h"

#include <memory>
#include <new>

namespace {
alignas(CodeGeneratorOperand) unsigned char g_storage[sizeof(CodeGeneratorOperand) *
                                                      kCodeGeneratorOperandCount];
constinit CodeGeneratorOperand* g_operands = nullptr;
}  // namespace

void ManageCodeGeneratorOperands(int phase) {
    if (phase == 1 && g_operands == nullptr) {
        auto* first = reinterpret_cast<CodeGeneratorOperand*>(g_storage);
        for (size_t i = 0; i < kCodeGeneratorOperandCount; ++i) {
            new (first + i) CodeGeneratorOperand{};
        }
        g_operands = first;
    } else if (phase == 0 && g_operands != nullptr) {
        std::destroy_n(g_operands, kCodeGeneratorOperandCount);
        g_operands = nullptr;
    }
}

const CodeGeneratorOperand* CodeGeneratorOperands() {
    return g_operands;
}
