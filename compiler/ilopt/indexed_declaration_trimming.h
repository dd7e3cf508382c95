// Removes indexed declarations that no instruction uses. Not built yet: the
// declarations stay as they are.
#pragma once

#include "compiler/ir/compiler_status.h"

class BackEndProgram;
class ILOptimizer;

inline CompilerStatus TrimIndexedDeclarations(ILOptimizer*, BackEndProgram*) {
    return kStatusOk;
}
