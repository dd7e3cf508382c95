// Move widening: a run of single-register moves R+k <- S+k whose group is
// read elsewhere as one multi-register operand becomes one move of the full
// width; the width spreads back through phis and the widened moves.
#pragma once

#include <vector>

#include "compiler/passes/back_end_pass.h"

class MoveWideningPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;
    CompilerStatus Run(uint32_t dispatchWidth, uint8_t allBlocks);

  private:
    // Raises the width of register r to w; true when it grew.
    bool Raise(uint32_t r, uint32_t w);
    uint32_t Width(uint32_t r) const { return r < widths.size() ? widths[r] : 0; }
    CompilerStatus WidenBlock(IRBlock* block, uint32_t dispatchWidth, bool* changed);

    std::vector<uint8_t> widths;
};

CompilerStatus CreateMoveWideningPass(IRProgram* program, MoveWideningPass** out);
void ReleaseMoveWideningPass(MoveWideningPass** holder);
