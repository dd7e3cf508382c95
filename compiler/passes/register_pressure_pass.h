// Register pressure: the most register units live at any point of the
// program, the most units one instruction names, and each block's own
// maximum in its pressure field.
#pragma once

#include "compiler/passes/back_end_pass.h"

class SparseSet;

class RegisterPressurePass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;
    CompilerStatus Run(uint32_t* maximumLive, uint32_t* maximumOperands);
    CompilerStatus MeasureBlock(IRBlock* block, SparseSet* live, uint32_t* maximumLive,
                                uint32_t* maximumOperands);
};

CompilerStatus CreateRegisterPressurePass(IRProgram* program, RegisterPressurePass** out);
void ReleaseRegisterPressurePass(RegisterPressurePass** holder);
