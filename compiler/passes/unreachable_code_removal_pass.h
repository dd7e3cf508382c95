// Decides conditional branches on comparisons of constants, finds the blocks
// that can no longer be reached and removes their instructions. Structured
// markers stay while the marker that opens their construct is reachable; a
// register defined by removed code and read elsewhere keeps a definition
// through an initial value at the head of the unreachable block.
#pragma once

#include <cstdint>

#include "compiler/passes/back_end_pass.h"
#include "compiler/passes/chunked_stack.h"

class BitSet;
class IRBlock;

class UnreachableCodeRemovalPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;

    CompilerStatus Run();
    // True when the instruction compares two constants; *result holds the
    // outcome then.
    bool EvaluateComparison(IRInstruction* comparison, uint8_t* result);
    CompilerStatus VisitBlock(IRBlock* block, BitSet* reachable, ChunkedStack<IRBlock*>* stack);
    CompilerStatus RemoveUnreachable(IRBlock* block, const BitSet& reachable,
                                     ChunkedStack<uint8_t>* ifs, ChunkedStack<uint8_t>* loops);
};

CompilerStatus CreateUnreachableCodeRemovalPass(IRProgram* program,
                                                UnreachableCodeRemovalPass** out);
void ReleaseUnreachableCodeRemovalPass(UnreachableCodeRemovalPass** holder);
CompilerStatus RunUnreachableCodeRemoval(IRProgram* program);
