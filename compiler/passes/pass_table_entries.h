// How the groups of passes enter the pipeline's pass table: each group
// installs its own entries into the table that `BuiltPassTable` builds.
#pragma once

#include "compiler/backend/pass_table.h"
#include "compiler/passes/built_pass_table.h"

// The first group: SSA construction, phi register counts, instruction
// simplification, tail block rewrite, uniformity analysis, unreachable code
// removal, input usage masks, accumulator forwarding, immediate promotion,
// conditional sinking, loop-invariant hoisting.
void InstallFirstGroupPasses(BackEndPassTable* table);
