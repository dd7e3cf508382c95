// The step guard of the SIMD translator's operations: a step whose status
// has bit 0 clear ends the operation with that status.
#pragma once

#include "compiler/ir/compiler_status.h"

#define SIMD_TRY(expression)                                 \
    do {                                                     \
        const CompilerStatus simdStatus = (expression);      \
        if (!StatusSucceeded(simdStatus)) return simdStatus; \
    } while (0)
