// Merges, within one block of a four-component program, up to four fetches
// of one one-dimensional texture at one coordinate plus different constant
// offsets into one fetch of four offsets (opcode 200) whose component
// registers hold one texel per channel; each replaced fetch's result is
// rebuilt by four one-component moves.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/passes/back_end_pass.h"

class IRBlock;
class IRInstruction;
struct IRInstructionListNode;

struct FetchGroup {
    uint32_t surface = 0;
    uint32_t coordinate = 0;
    uint32_t component = 0;
    uint8_t flagA = 0, flagB = 0;
    // The fetch's second source: the merged fetch reads the first member's.
    uint32_t second = 0;
    std::vector<int32_t> offsets;
    std::vector<IRInstruction*> members;
};

class TexelFetchMergingPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;

    CompilerStatus Run();
    CompilerStatus MergeBlockFetches(IRBlock* block);
    // The register and component the fetch's coordinate comes from, and
    // the constant added on the way.
    void TraceFetchCoordinate(IRBlock* block, IRInstruction* fetch, uint32_t* reg,
                              uint32_t* component, int32_t* offset);
    uint32_t TraceRegisterBack(IRBlock* block, uint32_t reg, uint32_t component,
                               IRInstructionListNode* position);

  private:
    CompilerStatus MergeChunk(IRBlock* block, const FetchGroup& group, size_t first, size_t end);
};

CompilerStatus CreateTexelFetchMergingPass(IRProgram* program, TexelFetchMergingPass** out);
void ReleaseTexelFetchMergingPass(TexelFetchMergingPass** holder);
