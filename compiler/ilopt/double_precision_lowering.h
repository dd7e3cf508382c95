// Lowers double-precision operations on the main IL list into integer and single-precision sequences. The expansions are not built yet: a run leaves the IL as it is.
#pragma once

#include <new>

#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"

class BackEndProgram;
class ILOptimizer;

class DoublePrecisionLowering : public CompilerObject {
  public:
    // One reference; 4 with a null out when memory runs out.
    static CompilerStatus Create(ILOptimizer* optimizer, BackEndProgram* program,
                                 DoublePrecisionLowering** out) {
        *out = new (std::nothrow) DoublePrecisionLowering(optimizer, program);
        if (*out == nullptr) return kStatusOutOfMemory;
        (*out)->referenceCount = 1;
        return kStatusOk;
    }
    // Drops one reference (deleting at zero) and clears the holder.
    static void Release(DoublePrecisionLowering** holder) {
        if (*holder != nullptr && --(*holder)->referenceCount == 0) delete *holder;
        *holder = nullptr;
    }

    virtual CompilerStatus Run() { return kStatusOk; }

    uint64_t referenceCount = 0;
    ILOptimizer* optimizer;
    BackEndProgram* program;

  private:
    DoublePrecisionLowering(ILOptimizer* o, BackEndProgram* p) : optimizer(o), program(p) {}
};
