// Lowers narrow-integer operations of the main IL list. The expansions are not built yet: a run leaves the IL as it is.
#pragma once

#include "compiler/ilopt/program_lowering.h"

class NarrowIntegerLowering : public ProgramLowering<NarrowIntegerLowering> {
  public:
    virtual CompilerStatus Run() { return kStatusOk; }

  private:
    friend class ProgramLowering<NarrowIntegerLowering>;
    using ProgramLowering::ProgramLowering;
};
