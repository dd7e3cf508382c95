// Copy propagation: sources produced by plain moves read the move's source
// instead (modifiers merged, a redundant abs dropped), and a typed move
// whose source register only moves read makes that register's producer
// write the move's destination. Two paths: per-lane registers (SIMD) and
// four-component registers (Vec4).
#pragma once

#include "compiler/backend/ir_block.h"
#include "compiler/passes/back_end_pass.h"

class CopyPropagationPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;

    CompilerStatus Run(bool vec4);
    CompilerStatus PropagateInBlock(IRBlock* block, bool vec4);
    CompilerStatus PropagateSimdInstruction(IRBlock* block, IRInstruction* instruction);

    // Vec4 path.
    CompilerStatus PropagateVec4Instruction(IRBlock* block, IRPosition* position);
    CompilerStatus PropagateVec4Sources(IRBlock* block, IRInstruction* instruction);
    CompilerStatus FoldVec4Move(IRBlock* block, IRPosition position, IRInstruction** replacement);
    CompilerStatus BuildFoldedInstruction(IRInstruction* producer, IRInstruction* move,
                                          uint8_t selects, IRInstruction* fresh);
    CompilerStatus PropagateSaturate(IRInstruction* move);

    bool IsSquareSumChain(IRInstruction* producer, IRInstruction* move);
    bool IsNonNegativeMaximum(IRInstruction* producer);
    bool IsSelfDotProduct(IRInstruction* dot, IRInstruction* move);
    bool IsVec4NonNegativeMaximum(IRInstruction* maximum, IRInstruction* move);

  private:
    CompilerStatus ForwardSimdSources(IRInstruction* x);
    CompilerStatus RetargetSimdMove(IRInstruction* x);
};

// The four 32-bit floats of a packed vector-float immediate.
void UnpackVectorFloatImmediate(uint32_t word, float* x, float* y, float* z, float* w);

CompilerStatus CreateCopyPropagationPass(IRProgram* program, CopyPropagationPass** out);
void ReleaseCopyPropagationPass(CopyPropagationPass** holder);
