// The process-wide constant values of the GLSL code generator: nineteen
// immediates constructed empty when the library is loaded, filled by the
// first code generator made and destroyed when the library is unloaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "OpenGL/source/core/glsl/codegen/codegen_value.h"

inline constexpr size_t kCodeGeneratorOperandCount = 19;

enum CodeGeneratorConstant : uint32_t {
    kConstZeroFloat,
    kConstZeroInt,
    kConstHalfFloat,
    kConstMinusOneFloat,
    kConstMinusOneInt,
    kConstOneFloat,
    kConstOneInt,
    kConstMinusTwoFloat,
    kConstTwoFloat,
    kConstTwoInt,
    kConstThreeFloat,
    kConstPi,
    kConstHalfPi,
    kConstDegreesToRadians,
    kConstRadiansToDegrees,
    kConstPlusInfinity,
    kConstMinusInfinity,
    kConstAllOnesInt,
    kConstFalseInt,
};

// 1 constructs the records, 0 destroys them; any other value does nothing.
void ManageCodeGeneratorOperands(int phase);

// The records while they exist, else null.
const CodegenValue* CodeGeneratorOperands();

// Constructs the records when the library's load step has not, and fills
// them the first time (compiles are serialised by the compiler lock).
void FillCodeGeneratorOperands();
const CodegenValue& CodeGeneratorConstantValue(CodeGeneratorConstant which);
