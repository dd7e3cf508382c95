// Inside one block, an instruction whose result only later instructions of
// the block read, each able to take it from the accumulator as its first
// source, writes the accumulator instead of a register and its readers read
// it from there.
#pragma once

#include <cstdint>

#include "compiler/passes/back_end_pass.h"

class IRBlock;

class AccumulatorForwardingPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;

    CompilerStatus Run();
    CompilerStatus ForwardBlock(IRBlock* block);
};

// The accumulator bytes of an instruction: its destination, and sources 0
// to 2.
uint8_t& AccumulatorDestination(IRInstruction* i);
uint8_t& AccumulatorSource(IRInstruction* i, uint32_t j);

CompilerStatus CreateAccumulatorForwardingPass(IRProgram* program,
                                               AccumulatorForwardingPass** out);
void ReleaseAccumulatorForwardingPass(AccumulatorForwardingPass** holder);
CompilerStatus RunAccumulatorForwarding(IRProgram* program);
