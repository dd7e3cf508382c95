// Combines the surface messages of compute programs that address one
// 16-byte block of one surface: loads (kind 24, walked along the dominator
// tree) become one load of the whole block whose split the readers take
// their words from; stores of neighbouring words with consecutive message
// parameters (kind 25, walked backwards along the post-dominator tree)
// become one store per run of words.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <tuple>
#include <vector>

#include "compiler/passes/back_end_pass.h"

class ControlFlowGraph;
class IRBlock;
class IRInstruction;

// One address part: the register it is built from (root, -1 for a
// constant) and the scale and offset applied to it (-1 when the part is the
// root itself).
struct SurfaceAddressPart {
    int32_t scale = -1;
    int32_t offset = -1;
    uint32_t root = UINT32_MAX;
};

// What makes two accesses address one block; equal descriptors form a group.
struct SurfaceAccessDescriptor {
    // Bits 0-11 opcode, 12-19 surface index, 20-25 resource class, 26-30
    // destination register class, 31 set for loads.
    uint32_t kind = 0;
    uint32_t elementSize = 0;
    int32_t blockOffset = 0;
    uint32_t firstBase = UINT32_MAX;
    uint32_t secondBase = UINT32_MAX;
    SurfaceAddressPart first, second;
    uint32_t parameterB = 0;
    // Thread-indexed accesses: the address follows the local invocation id
    // along the work-group dimension, stride bytes per thread; the channel
    // mask past its trailing zeros.
    uint8_t thread = 0;
    uint32_t stride = 0;
    uint32_t componentMask = 0;

    bool IsLoad() const { return (kind >> 31) != 0; }
    uint32_t Opcode() const { return kind & 0xFFF; }
    bool Equals(const SurfaceAccessDescriptor& other) const;
    // The ordering key of the group map: opcode, surface index, resource
    // class, register class, block offset (not compared between
    // thread-indexed accesses), both bases and parameter B.
    std::tuple<uint32_t, int32_t, uint32_t, uint32_t, uint32_t> Key() const {
        return {kind & 0x7FFFFFFF, thread != 0 ? 0 : blockOffset, firstBase, secondBase,
                parameterB};
    }
};

// One candidate message of a group.
struct SurfaceAccessOccurrence {
    // The first 4-byte word of the access inside its block.
    uint32_t dwordIndex = 0;
    // Loads: the message's channel mask; stores: one bit per data source.
    uint32_t channelMask = 0;
    // Thread-indexed loads: the byte offset of the first channel read.
    int32_t threadOffset = 0;
    IRBlock* block = nullptr;
    IRInstruction* message = nullptr;
    // A load whose only reader is its split names the split, else itself.
    IRInstruction* data = nullptr;
};

class SurfaceAccessCombiningPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;

    void Configure(uint8_t threadIndexed, uint32_t dimension) {
        threadIndexedMode = threadIndexed;
        workGroupDimension = dimension;
    }
    // forward: loads along the dominator tree; else stores along the
    // post-dominator tree. Programs other than compute (5) are left as they
    // are.
    CompilerStatus Run(bool forward, uint32_t programType);

    bool ClassifyLoad(IRInstruction* message, SurfaceAccessDescriptor* d,
                      SurfaceAccessOccurrence* o);
    bool ClassifyStore(IRInstruction* message, SurfaceAccessDescriptor* d,
                       SurfaceAccessOccurrence* o);
    // Follows r's definitions to its root; adds the constant part to *offset
    // and gives the scale. False when the address cannot be decomposed. A
    // sub-register reads one element of r: only an immediate load's element
    // decomposes (the element's immediate).
    bool DecomposeAddress(uint32_t r, SurfaceAddressPart* part, bool phisAllowed, int64_t* offset,
                          int64_t* scale, bool* thread = nullptr, uint32_t subRegister = 0);
    CompilerStatus ProcessFunction(ControlFlowGraph* graph);
    CompilerStatus ScanBlock(IRBlock* block);
    CompilerStatus CombineGroups();
    void LeaveBlock(IRBlock* block);
    CompilerStatus CombineLoadGroup(const SurfaceAccessDescriptor& d,
                                    std::deque<SurfaceAccessOccurrence>* list);
    CompilerStatus CombineStoreGroup(const SurfaceAccessDescriptor& d,
                                     std::deque<SurfaceAccessOccurrence>* list);
    // Loads of neighbouring threads' elements become one load per slot of
    // (dispatch width x stride) bytes; the readers take their element from
    // a slot, or from two neighbouring slots.
    CompilerStatus CombineThreadIndexedLoads(const SurfaceAccessDescriptor& d,
                                             std::deque<SurfaceAccessOccurrence>* list);

    uint8_t threadIndexedMode = 0;
    uint32_t workGroupDimension = 4;

  private:
    struct Group {
        SurfaceAccessDescriptor descriptor;
        // Newest first: the last element is the earliest one scanned.
        std::deque<SurfaceAccessOccurrence> occurrences;
    };
    using GroupMap =
        std::map<std::tuple<uint32_t, int32_t, uint32_t, uint32_t, uint32_t>, std::vector<Group>>;

    bool forwardWalk = true;
    // A thread-indexed combination was made: dead loads are swept at the end.
    bool threadCombined = false;
    uint32_t programType = 0;
    // Whether the function holds a message or barrier that orders memory
    // against the candidates on some path between two blocks; groups then
    // stay within one block.
    bool blockLocal = false;
    GroupMap groups;

    uint32_t ElementSize(uint32_t resourceClass, uint32_t surface) const;
    // An address operand: an immediate adds factor x its value to *offset;
    // a register is decomposed into the part and its constant added.
    bool AddressPart(const IROperand& operand, SurfaceAddressPart* part, uint32_t* base,
                     int64_t factor, bool phisAllowed, int64_t* offset, bool* thread = nullptr,
                     int64_t* scale = nullptr);
    // Whether r is a local-invocation-id register: 1 of the work-group
    // dimension, -1 of another, 0 none.
    int32_t InvocationDimension(uint32_t r) const;
    // Every reader of holder reads target instead.
    CompilerStatus RedirectReaders(uint32_t holder, uint32_t target);
    // A kind-24 read like the model (all sources register 0, fresh
    // destinations) and its split into four fresh word registers; neither is
    // inserted yet.
    CompilerStatus CreateLoadAndSplit(IRInstruction* model, IRInstruction** load,
                                      IRInstruction** split, uint32_t words[4]);
    bool IsBarrier(IRInstruction* i) const;
    void AddOccurrence(const SurfaceAccessDescriptor& d, const SurfaceAccessOccurrence& o);
    CompilerStatus AddImmediate(IRBlock* block, IRInstruction* before, const IROperand& operand,
                                int32_t value, IROperand* result);
};

CompilerStatus CreateSurfaceAccessCombiningPass(IRProgram* program,
                                                SurfaceAccessCombiningPass** out);
void ReleaseSurfaceAccessCombiningPass(SurfaceAccessCombiningPass** holder);
// The pipeline's run: thread-indexed mode, work-group dimension, forward
// (loads) or backward (stores), program type.
CompilerStatus RunSurfaceAccessCombining(IRProgram* program, uint8_t threadIndexed,
                                         uint32_t dimension, uint8_t forward, uint32_t programType);
