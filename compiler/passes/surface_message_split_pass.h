// Surface accesses whose coordinates are constant run once for all
// channels: the access kinds move the reduction of their data and the
// rebuilding of their result out into ALU instructions, which this pass
// places around the access (and takes back when a placement fails).
#pragma once

#include "compiler/backend/ir_block.h"
#include "compiler/passes/back_end_pass.h"

class SurfaceMessageSplitPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;

    CompilerStatus Run();
    CompilerStatus SplitInBlock(IRBlock* block);

  private:
    // Whether sources 0..n-1 are constants; tagged is set when a constant
    // producer carries a non-zero tag word.
    bool ConstantCoordinates(IRInstruction* access, uint32_t n, bool* tagged);
    CompilerStatus Split(IRBlock* block, IRPosition position, uint32_t n, bool tagged);
};

CompilerStatus CreateSurfaceMessageSplitPass(IRProgram* program, SurfaceMessageSplitPass** out);
void ReleaseSurfaceMessageSplitPass(SurfaceMessageSplitPass** holder);
