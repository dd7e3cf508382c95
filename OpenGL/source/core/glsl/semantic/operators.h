// Operator codes of the GLSL tree; the numbers are part of the tree's
// interface and are never renumbered.
#pragma once

#include <cstdint>

enum GlslOperator : int32_t {
#define GLSL_OPERATOR(name, code) name = code,
#include "OpenGL/source/core/glsl/semantic/operators.def"
#undef GLSL_OPERATOR
};

// The operator's name without the "EOp" prefix, or null for a gap.
const char* GetOperatorName(int32_t op);

// A constant value: 8 bytes of value and the basic type code (1 float,
// 2 int, 3 uint, 4 bool, 5 double).
struct VokILconstUnion {
    union {
        float f;
        int32_t i;
        uint32_t u;
        uint8_t b;
        double d;
        uint64_t bits;
    };
    int32_t type;
};
static_assert(sizeof(VokILconstUnion) == 16);
