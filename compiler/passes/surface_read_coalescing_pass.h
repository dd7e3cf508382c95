// Coalesces surface reads at constant byte offsets that every lane shares:
// reads that hit one window of 16 x SIMD-width bytes of one surface, the
// first dominating the others, become one read in which every lane reads
// its own consecutive slice of the window, and each replaced read's result
// comes back through one element copy per component.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/passes/back_end_pass.h"

class ControlFlowGraph;
class IRBlock;
class IRInstruction;
struct IRInstructionListNode;

struct CoalescingCandidate {
    IRBlock* block = nullptr;
    IRInstruction* read = nullptr;
    uint8_t width = 0;
    uint32_t surface = 0;
    // Window base in 16-byte units.
    uint32_t base = 0;
    // Source 0 of opcodes 445 and 446 (-1 for 442 and 443), and whether it
    // is an immediate.
    uint32_t component = UINT32_MAX;
    uint8_t componentImmediate = 0;
    uint32_t parameterB = 0;
    uint32_t opcode = 0;
    uint32_t quarters = 0;
    uint8_t channelGroup = 0;
    int32_t offset = 0;

    bool SameKey(const CoalescingCandidate& o) const {
        return width == o.width && surface == o.surface && base == o.base &&
               component == o.component && componentImmediate == o.componentImmediate &&
               parameterB == o.parameterB && opcode == o.opcode && channelGroup == o.channelGroup;
    }
};

struct CoalescingGroup {
    CoalescingCandidate key;
    uint32_t quarters = 0;
    std::vector<CoalescingCandidate> members;
};

class SurfaceReadCoalescingPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;

    // Leaves the number of element copies made in the result count.
    CompilerStatus Run();
    CompilerStatus CollectCandidates(IRBlock* block, std::vector<CoalescingCandidate>* out);
    CompilerStatus GroupCandidates(ControlFlowGraph* graph, std::vector<CoalescingGroup>* groups);
    CompilerStatus MergeGroups(std::vector<CoalescingGroup>* groups);
    // Reads of SIMD width above 8 whose sources every lane shares become a
    // SIMD-8 read and one wide copy of its lane 0 per component.
    CompilerStatus NarrowBlockReads(IRBlock* block);
    CompilerStatus SplitDestination(IRInstruction* x, IRInstruction* before, IRBlock* block,
                                    IRInstruction** out, uint32_t k);
    // Every regular source reading a register of the map reads its new one.
    CompilerStatus RenameRegisters(const std::vector<std::pair<uint32_t, uint32_t>>& map);

  private:
    CompilerStatus MergeGroup(CoalescingGroup& group);
    CompilerStatus NarrowRead(IRBlock* block, IRInstruction* read);
    // Maps the read's result (its split's destinations, or the register)
    // to the fresh registers, one per enabled component in order; true when
    // the result keeps its register, to be defined by GatherCopies.
    bool MapResult(IRInstruction* read, const std::vector<uint32_t>& fresh, uint32_t perComponent,
                   IRInstruction** split, std::vector<std::pair<uint32_t, uint32_t>>* map);
    // Inserts before `before` the gather of the component copies into the
    // result's registers, at the read's width and, where the read writes
    // all channels, over all channels too.
    CompilerStatus GatherCopies(IRBlock* block, IRInstructionListNode* before,
                                const IROperand& result, const std::vector<uint32_t>& fresh,
                                uint32_t perComponent, const IRInstruction* read);
};

CompilerStatus CreateSurfaceReadCoalescingPass(IRProgram* program, SurfaceReadCoalescingPass** out);
void ReleaseSurfaceReadCoalescingPass(SurfaceReadCoalescingPass** holder);
