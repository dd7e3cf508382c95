// One basic block of an IR function's control-flow graph: its instructions in
// execution order (the block holds one reference on each), its merge
// instructions, edges, dominance links, nesting depths and the per-block
// register sets of the data-flow analyses. Passes edit instructions only
// through these operations, so the counts, owners, merge list and use-def
// table always agree with the lists.
#pragma once

#include <cstdint>

#include "compiler/ir/bit_set.h"
#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/native/pointer_array.h"

class IRArena;
class IRInstruction;
class IRUseDefTable;
class IREmitter;
class BackendContext;

using IRPosition = IRInstructionListNode*;

// Format field and packed flag given to both operands of a typed move.
struct OperandFormatDescriptor {
    uint8_t format = 0;
    uint8_t packed = 0;
};

class IRBlock : public CompilerObject {
  public:
    IRBlock() = default;
    ~IRBlock() override;
    virtual CompilerStatus Init() { return kStatusOk; }

    CompilerStatus Clone(uint32_t newId, uint32_t conditionalOffset, uint32_t loopOffset,
                         IRBlock** out);

    IRPosition Begin() { return instructions.Begin(); }
    IRPosition End() { return instructions.End(); }
    uint32_t InstructionCount() const { return instructions.nodeCount; }

    CompilerStatus AppendInstruction(IRInstruction* instruction);
    CompilerStatus InsertInstructionBefore(IRPosition position, IRInstruction* instruction);
    CompilerStatus InsertInstructionAfter(IRPosition* position, IRInstruction* instruction);
    CompilerStatus InsertAtHead(IRInstruction* instruction);
    static IRPosition FindInsertionPoint(IRBlock* block, bool skipMerges);

    // Create a kind-0 move (opcode 18 over regular registers with the
    // descriptor on both operands, opcode 19 over extra registers) and insert
    // it before position; *out is the move (the block holds its reference).
    // A move 19 of register count 0 is made but neither filled nor inserted.
    CompilerStatus InsertNewMove18(uint8_t simdWidth, uint8_t registerCount,
                                   OperandFormatDescriptor descriptor, uint32_t destination,
                                   uint32_t source, IRPosition position, IRInstruction** out);
    CompilerStatus InsertNewMove19(uint8_t simdWidth, uint8_t registerCount,
                                   uint32_t destination, uint32_t source, IRPosition position,
                                   IRInstruction** out);

    // A definition marker (kind 31, opcode 1035, of the given size) and a
    // zero definition (kind 16, opcode 301, n registers, immediate 0) of the
    // register, inserted before position and recorded as its definition.
    CompilerStatus InsertRegisterDefinitionMarker(uint32_t reg, IRPosition position,
                                                  uint8_t size);
    CompilerStatus InsertZeroDefinition(uint32_t reg, IRPosition position, uint32_t n);

    CompilerStatus EraseInstruction(IRPosition position);
    static IRPosition EraseMarkedAndAdvance(IRBlock* block, IRPosition position);
    static IRPosition EraseMarkedAndRetreat(IRBlock* block, IRPosition position);
    CompilerStatus RemoveMarkedInstructions();

    CompilerStatus SpliceTailFrom(IRBlock* source, IRPosition position);
    void ClaimInstructions();

    CompilerStatus AddPredecessor(IRBlock* block) { return Append(&predecessors, block); }
    CompilerStatus AddSuccessor(IRBlock* block) { return Append(&successors, block); }
    uint32_t HasPredecessor(const IRBlock* block) const;
    CompilerStatus TakeOverSuccessors(IRBlock* block);
    CompilerStatus AddDominatorChild(IRBlock* child);
    CompilerStatus AddPostDominatorChild(IRBlock* child) {
        return Append(&postDominatorChildren, child);
    }
    CompilerStatus AddAssociatedBlock(IRBlock* block);

    void FindKind6SecondDestination(uint32_t* out);
    uint32_t GetLastInstructionSource0Register();
    CompilerStatus EncodeInstructions(IREmitter* emitter);
    CompilerStatus MarkMessageRuns();

    // The edge append: grows by the pointer-array rule; 4 when it cannot.
    static CompilerStatus Append(PointerArray<IRBlock*>* array, IRBlock* block);

    uint64_t referenceCount = 0;
    uint32_t id = 0;
    uint32_t forwardOrder = UINT32_MAX;
    uint32_t backwardOrder = UINT32_MAX;
    uint32_t innerConditionalDepth = 0;
    uint32_t conditionalDepth = 0;
    uint32_t loopDepth = 0;
    uint8_t loopHeader = 0;
    uint8_t loopEnd = 0;
    uint8_t thirdLoopFlag = 0;
    IRInstructionList instructions;
    IRInstructionList merges;
    PointerArray<IRBlock*> predecessors;
    PointerArray<IRBlock*> successors;
    PointerArray<IRBlock*> dominatorChildren;
    IRBlock* dominatorParent = nullptr;
    PointerArray<IRBlock*> postDominatorChildren;
    PointerArray<IRBlock*> associatedBlocks;
    IRBlock* immediateDominator = nullptr;
    IRBlock* immediatePostDominator = nullptr;
    uint32_t dominanceWord = 0;
    BitSet registerSets[6];
    uint8_t passFlag = 1;
    uint32_t passWords[2] = {0, 0};
    IRArena* arena = nullptr;
    CompilerPlatformRecord platform{};
    BackendContext* backendContext = nullptr;
    IRUseDefTable* useDefTable = nullptr;
    uint8_t group13 = 0;
    // Marker words the passes set on a block (tested by IsInMarkedBlock).
    uint32_t markerWords[2] = {0, 0};
    // Whether the unreachable-code removal found the block reachable.
    uint8_t reachable = 1;
    // 0 for uniform control flow, else the id of the block rooting the
    // divergent region the block lies in.
    uint32_t divergenceRegion = 0;

  private:
    CompilerStatus Place(IRPosition position, IRInstruction* instruction);
    void RemoveFromMerges(IRInstruction* instruction);
};

CompilerStatus CreateIRBlock(IRArena* arena, BackendContext* context, uint32_t id,
                             uint32_t innerConditionalDepth, uint32_t conditionalDepth,
                             uint32_t loopDepth, CompilerPlatformRecord platform,
                             IRUseDefTable* table, IRBlock** out);
void ReleaseIRBlock(IRBlock** block);

// True when the instruction has an owning block with either of its marker
// words set.
bool IsInMarkedBlock(const IRInstruction* instruction);
