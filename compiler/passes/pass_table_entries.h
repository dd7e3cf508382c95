// The pipeline's pass table with the passes this library has built in place
// of their stand-ins. Each group of passes installs its entries, so the
// groups stay apart.
#pragma once

#include "compiler/backend/pass_table.h"
#include "compiler/passes/built_pass_table.h"

// The first group: SSA construction, phi register counts, instruction
// simplification, tail block rewrite, uniformity analysis, unreachable code
// removal, input usage masks, accumulator forwarding, immediate promotion,
// conditional sinking, loop-invariant hoisting.
void InstallFirstGroupPasses(BackEndPassTable* table);
