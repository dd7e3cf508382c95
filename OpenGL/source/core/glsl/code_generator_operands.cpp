#include "OpenGL/source/core/glsl/code_generator_operands.h"

#include <memory>
#include <new>

namespace {
alignas(CodegenValue) unsigned char g_storage[sizeof(CodegenValue) * kCodeGeneratorOperandCount];
constinit CodegenValue* g_operands = nullptr;
constinit bool g_filled = false;

struct ConstantRow {
    int32_t type;
    uint32_t word;
    uint32_t count;
};
constexpr ConstantRow kRows[kCodeGeneratorOperandCount] = {
    {kCodegenFloat, 0x00000000, 4},
    {kCodegenInt, 0, 4},
    {kCodegenFloat, 0x3F000000, 4},
    {kCodegenFloat, 0xBF800000, 4},
    {kCodegenInt, 0xFFFFFFFF, 4},
    {kCodegenFloat, 0x3F800000, 4},
    {kCodegenInt, 1, 4},
    {kCodegenFloat, 0xC0000000, 4},
    {kCodegenFloat, 0x40000000, 4},
    {kCodegenInt, 2, 4},
    {kCodegenFloat, 0x40400000, 4},
    {kCodegenFloat, 0x40490FDB, 4},
    {kCodegenFloat, 0x3FC90FDB, 4},
    {kCodegenFloat, 0x3C8EFA35, 4},
    {kCodegenFloat, 0x42652EE1, 4},
    {kCodegenFloat, 0x7F800000, 1},
    {kCodegenFloat, 0xFF800000, 1},
    {kCodegenInt, 0xFFFFFFFF, 4},
    {kCodegenInt, 0, 4},
};
}  // namespace

void ManageCodeGeneratorOperands(int phase) {
    if (phase == 1 && g_operands == nullptr) {
        auto* first = reinterpret_cast<CodegenValue*>(g_storage);
        for (size_t i = 0; i < kCodeGeneratorOperandCount; ++i) new (first + i) CodegenValue{};
        g_operands = first;
    } else if (phase == 0 && g_operands != nullptr) {
        std::destroy_n(g_operands, kCodeGeneratorOperandCount);
        g_operands = nullptr;
        g_filled = false;
    }
}

const CodegenValue* CodeGeneratorOperands() {
    return g_operands;
}

void FillCodeGeneratorOperands() {
    if (g_operands == nullptr) ManageCodeGeneratorOperands(1);
    if (g_filled) return;
    for (size_t i = 0; i < kCodeGeneratorOperandCount; ++i) {
        g_operands[i] = CodegenValue::Immediate(kRows[i].type, kRows[i].word, kRows[i].count);
    }
    g_filled = true;
}

const CodegenValue& CodeGeneratorConstantValue(CodeGeneratorConstant which) {
    FillCodeGeneratorOperands();
    return g_operands[which];
}
