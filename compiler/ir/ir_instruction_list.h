// Ordered lists of IR instructions: intrusive doubly linked lists of small
// nodes that keep up to 33 released nodes for reuse, and the stream into
// which a translator appends the instructions of one IR function. A list
// takes its nodes from blocks of its own, in the order it links them, so a
// walk over a list built in program order reads adjacent memory.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"

class IRArena;
class IRInstruction;

struct IRInstructionListNode : CompilerObject {
    int64_t referenceCount = 0;
    IRInstruction* instruction = nullptr;
    IRInstructionListNode* next = this;
    IRInstructionListNode* previous = this;
};

class IRInstructionList : public CompilerObject {
  public:
    // Nodes go back to the spare list while it holds this many or fewer.
    static constexpr uint32_t kSpareLimit = 32;

    IRInstructionList() = default;
    // Unlinks every node without touching the instructions' reference counts.
    ~IRInstructionList() override;

    IRInstructionListNode* Begin() { return sentinel.next; }
    IRInstructionListNode* End() { return &sentinel; }
    uint32_t Count() const { return nodeCount; }

    // Links instruction before position (End() appends); null when no node
    // can be had. The list takes over the caller's reference.
    IRInstructionListNode* InsertBefore(IRInstructionListNode* position,
                                        IRInstruction* instruction);
    // Unlinks node and recycles it; the instruction's reference is left to
    // the caller. Returns the instruction.
    IRInstruction* Unlink(IRInstructionListNode* node);
    // Unlinks every node (to the spare list or deleted); references untouched.
    void Clear();

    int64_t referenceCount = 0;
    IRInstructionListNode sentinel;
    uint32_t nodeCount = 0;
    IRInstructionListNode spareSentinel;
    uint32_t spareCount = 0;

  protected:
    IRInstructionListNode* TakeNode();
    void RecycleNode(IRInstructionListNode* node);

  private:
    struct NodeBlock;
    // The blocks, newest first; nodes of the newest one up to blockUsed are
    // handed out. Released nodes past the spare list's limit wait on
    // freeNodes (linked through next) and the blocks go with the list.
    NodeBlock* nodeBlocks = nullptr;
    uint32_t blockUsed = 0;
    uint32_t blockCapacity = 0;
    IRInstructionListNode* freeNodes = nullptr;
};

class IRInstructionStream : public IRInstructionList {
  public:
    explicit IRInstructionStream(IRArena* arena) : arena(arena) {}
    virtual CompilerStatus Initialise() { return kStatusOk; }

    // Stamps the instruction with the stream's number and links it at the
    // tail; 4 (and the instruction's reference dropped) without a node.
    CompilerStatus Append(IRInstruction* instruction);
    // Called by the framework when translation ends; nothing to do.
    void Finish() {}

    IRArena* arena;
    int32_t streamNumber = -1;
    // The id of the IL instruction being translated (-1: none); the
    // translators stamp it before they translate each instruction.
    int32_t currentILInstructionId = -1;
};

CompilerStatus CreateIRInstructionStream(IRArena* arena, IRInstructionStream** out);
void ReleaseStreamReference(IRInstructionList** holder);
void ReleaseStreamReference(IRInstructionStream** holder);

// Empties the list an owner holds, deletes it and clears the owner's pointer.
void DestroyHeldInstructionList(IRInstructionList** owner);
