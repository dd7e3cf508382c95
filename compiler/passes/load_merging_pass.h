// Merges single-component message loads (kind-0 opcodes 3 and 4) that read
// one location, or two locations of one key, into one masked or paired load
// and replaces each of them by a component move from the merged result.
// Groups form along a walk of the dominator tree, so a load can join a group
// started in a block that dominates it.
#pragma once

#include <cstdint>

#include "compiler/passes/back_end_pass.h"
#include "compiler/passes/pooled_work_list.h"

class IRBlock;
class IRInstruction;
struct IRInstructionListNode;

// One eligible load.
struct LoadCandidate {
    IRBlock* block = nullptr;
    IRInstruction* load = nullptr;
    uint8_t simdWidth = 0;
    uint32_t surface = 0;
    uint8_t component = 0;
    uint8_t trailingFlag = 0;
    uint32_t trailingRegister = 0;
    uint32_t trailingSubRegister = 0;
    uint32_t offset = 0;
    uint32_t baseRegister = UINT32_MAX;
    uint32_t baseSubRegister = UINT32_MAX;
    uint8_t subRegisterValid = 0;
    uint32_t opcode = 0;
};

// One merged load and the loads it serves, the first of which started it.
struct LoadGroup {
    LoadCandidate key;
    uint8_t pair = 0;
    uint32_t firstOffset = 0;
    // The component mask of a single group; the second offset of a pair.
    uint32_t secondWord = 0;
    uint8_t pairMask = 0;
    PooledWorkList<LoadCandidate> candidates;
};

class LoadMergingPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;

    CompilerStatus Run(uint32_t mode);
    CompilerStatus GroupFunction(ControlFlowGraph* graph, uint32_t mode,
                                 PooledWorkList<LoadGroup>* result);
    CompilerStatus CollectCandidates(IRBlock* block, PooledWorkList<LoadCandidate>* candidates);
    LoadGroup* FindGroup(PooledWorkList<LoadGroup>* available, const LoadCandidate& candidate,
                         uint32_t inScope, uint32_t mode);
    CompilerStatus RewriteGroups(ControlFlowGraph* graph, PooledWorkList<LoadGroup>* result);
    CompilerStatus CreateMergedLoad(LoadGroup* group, uint32_t* opcode, IRInstruction** out);
    CompilerStatus SplitAddress(LoadGroup* group, uint32_t registerCount, LoadCandidate* first,
                                uint32_t* address);
    // Puts the replacement where the load stood (the load leaves the
    // use-def table and its block).
    CompilerStatus ReplaceLoad(LoadCandidate* candidate, IRInstruction* replacement);
    static bool InsertGroup(PooledWorkList<LoadGroup>* available,
                            PooledWorkList<LoadGroup>::Node* position, LoadGroup* group);
};

CompilerStatus CreateLoadMergingPass(IRProgram* program, LoadMergingPass** out);
void ReleaseLoadMergingPass(LoadMergingPass** holder);
// Runs the pass; *replaced is the number of loads it replaced by moves.
CompilerStatus RunLoadMerging(IRProgram* program, uint32_t mode, uint32_t* replaced);
