// Back-end compile object of one shader program: it receives the program's IL
// and declarations and runs the compile of its program type.
#pragma once

#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"

class ILInstruction;

class BackEndProgram : public CompilerObject {
  public:
    ~BackEndProgram() override = default;

    // Appends a copy of the instruction to the program's main IL list.
    virtual CompilerStatus InsertILInstruction(const ILInstruction& instruction) = 0;
};
