// Narrows what the register declarations promise to the translators: input
// and output indexing marks no instruction needs, indexed temporary arrays
// shortened to the highest constant element written, relatively addressed
// outputs made one contiguous range, and the components read through an
// index recorded per array.
#pragma once

#include "compiler/ir/compiler_status.h"

class BackEndProgram;
class ILOptimizer;

CompilerStatus TrimIndexedDeclarations(ILOptimizer* optimizer, BackEndProgram* program);
