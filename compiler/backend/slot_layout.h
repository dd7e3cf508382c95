// The layout factory of the front-end/back-end interface: builds the
// reference-counted register and slot layout of a back-end program.
#pragma once

#include "compiler/ir/compiler_status.h"

class BackEndProgram;
class RegisterLayout;

// Status 2 for a null program; otherwise allocates a layout holding one
// reference, sized from the program's declaration tables (highest declared
// index + 1 of temporaries, inputs, outputs and indexed temporaries), runs its
// Init and stores it in out. 4 when out of memory; when Init fails the layout
// is released, out is null and Init's status is returned.
CompilerStatus CreateSlotLayoutObject(const BackEndProgram* program, RegisterLayout** out);
