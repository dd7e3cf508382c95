// The pipeline's register-allocation entries: allocator A (graph colouring)
// and allocator B (intervals), each created, run with the pipeline's
// arguments and released in one step.
#pragma once

#include "compiler/backend/pass_table.h"

void InstallRegisterAllocators(BackEndPassTable* table);
