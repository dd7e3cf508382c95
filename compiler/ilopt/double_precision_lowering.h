// Lowers double-precision operations on the main IL list into integer and single-precision sequences. The expansions are not built yet: a run leaves the IL as it is.
#pragma once

#include "compiler/ilopt/program_lowering.h"

class DoublePrecisionLowering : public ProgramLowering<DoublePrecisionLowering> {
  public:
    virtual CompilerStatus Run() { return kStatusOk; }

  private:
    friend class ProgramLowering<DoublePrecisionLowering>;
    using ProgramLowering::ProgramLowering;
};
