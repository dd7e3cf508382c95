// Finds one fixed chain of instructions (a kind-16 start, then opcodes 325,
// 21, 334, 336, 627, 24 and a conditional 51 through their registers) and,
// when the label the conditional names is found, erases everything but
// labels after the label's block and moves the working instructions of the
// block before it to the end of the exit block.
#pragma once

#include <cstdint>

#include "compiler/passes/back_end_pass.h"

class IRBlock;

class TailBlockRewritePass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;

    CompilerStatus Run();
    // The opcode-51 instruction that ends the chain from register r; null
    // when none does.
    void FindConditionChain(uint32_t r, IRInstruction** out);
    CompilerStatus MoveBlockToExit(IRBlock* source, IRBlock* exit);
};

CompilerStatus CreateTailBlockRewritePass(IRProgram* program, TailBlockRewritePass** out);
void ReleaseTailBlockRewritePass(TailBlockRewritePass** holder);
CompilerStatus RunTailBlockRewrite(IRProgram* program);
