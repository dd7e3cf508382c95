// The object pattern of the lowering steps that work on one program: a
// reference-counted object made for one run, run once and released.
#pragma once

#include <new>

#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"

class BackEndProgram;
class ILInstructionList;
class ILOptimizer;

// With a successful status the rebuilt list replaces the program's main
// list and is decoded; otherwise it is released and the program keeps its
// list. Answers the resulting status.
CompilerStatus InstallMainList(BackEndProgram* program, ILInstructionList* rebuilt,
                               CompilerStatus status);

template <typename Lowering>
class ProgramLowering : public CompilerObject {
  public:
    // One reference; 4 with a null out when memory runs out.
    static CompilerStatus Create(ILOptimizer* optimizer, BackEndProgram* program,
                                 Lowering** out) {
        *out = new (std::nothrow) Lowering(optimizer, program);
        if (*out == nullptr) return kStatusOutOfMemory;
        (*out)->referenceCount = 1;
        return kStatusOk;
    }
    // Drops one reference (deleting at zero) and clears the holder.
    static void Release(Lowering** holder) {
        if (*holder != nullptr && --(*holder)->referenceCount == 0) delete *holder;
        *holder = nullptr;
    }

    uint64_t referenceCount = 0;
    ILOptimizer* optimizer;
    BackEndProgram* program;

  protected:
    ProgramLowering(ILOptimizer* o, BackEndProgram* p) : optimizer(o), program(p) {}
};
