// The SSA construction, the pipeline's first pass: every definition gets a
// register of its own, merges become phis placed on the iterated dominance
// frontiers (pruned by liveness), plain moves fold away, and values that
// cross calls travel through entry phis and fixed function-level names at
// the callee's exit. A program of one function with one block takes a single
// forward scan instead.
#pragma once

#include <cstdint>

#include "compiler/passes/back_end_pass.h"
#include "compiler/passes/chunked_stack.h"

class BitSet;
class ControlFlowGraph;
class IRBlock;
class IRFunction;
class SparseSet;

class SsaConstructionPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;

    // 1; 4 out of memory; 2 when the one-block path is asked for a program
    // that is not one function with one block.
    CompilerStatus Run(uint32_t simdWidth, uint32_t n, uint8_t oneBlock);

    // Per function.
    CompilerStatus PlacePhis(ControlFlowGraph* graph, uint32_t n);
    CompilerStatus RenameFunction(ControlFlowGraph* graph, uint32_t n);
    CompilerStatus ComputeDominanceFrontiers(ControlFlowGraph* graph, SparseSet* frontiers);
    void CollectDefinitionSites(ControlFlowGraph* graph, uint32_t n, BitSet* sites);
    CompilerStatus TagExitDefinitions(ControlFlowGraph* graph, uint32_t n);

    // One-block programs.
    CompilerStatus RenameSingleBlock(uint32_t n);

    // A rename-stack entry: the register now carrying the value (low word)
    // and its two modifier bits (high word).
    using RenameStack = ChunkedStack<uint64_t>;
    class KeptMoveScan;
    struct RenameContext {
        IRFunction* function;
        uint32_t n;
        RenameStack* stacks;
        KeptMoveScan* kept;  // reused from block to block
    };
    CompilerStatus RenameBlock(IRBlock* block, SparseSet* pushed, RenameContext* context);

    // The callee of a call; null for other instructions or a missing callee.
    IRFunction* CalleeOf(IRInstruction* instruction) const;

    uint32_t simdWidth = 8;

  private:
    CompilerStatus ShareAcrossFunctions(uint32_t simdWidth, uint32_t n);
    CompilerStatus PushName(RenameContext* context, SparseSet* pushed, uint32_t r, uint64_t entry);
};

CompilerStatus CreateSsaConstructionPass(IRProgram* program, SsaConstructionPass** out);
void ReleaseSsaConstructionPass(SsaConstructionPass** holder);

// The pipeline's single-assignment step: create, run, release.
CompilerStatus RunSsaConstruction(IRProgram* program, uint32_t simdWidth, uint32_t n,
                                  uint8_t oneBlock);
