#include "compiler/ir/ir_instruction_list.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include "compiler/ir/ir_instruction.h"

namespace {

void LinkBefore(IRInstructionListNode* position, IRInstructionListNode* node) {
    node->next = position;
    node->previous = position->previous;
    position->previous->next = node;
    position->previous = node;
}

void UnlinkNode(IRInstructionListNode* node) {
    node->previous->next = node->next;
    node->next->previous = node->previous;
    node->next = node->previous = node;
}

}  // namespace

struct IRInstructionList::NodeBlock {
    NodeBlock* next;
    uint32_t capacity;
};

namespace {

// Blocks grow from 16 nodes to 512 as a list grows: a short-lived list of a
// few instructions takes one small block.
constexpr uint32_t kFirstBlockNodes = 16;
constexpr uint32_t kLargestBlockNodes = 512;

}  // namespace

IRInstructionList::~IRInstructionList() {
    Clear();
    // Every node lives in a block: the spare and free lists need no walk.
    while (nodeBlocks != nullptr) {
        NodeBlock* block = nodeBlocks;
        nodeBlocks = block->next;
        std::free(block);
    }
    spareCount = 0;
}

void IRInstructionList::Clear() {
    while (sentinel.next != &sentinel) {
        IRInstructionListNode* node = sentinel.next;
        UnlinkNode(node);
        node->instruction = nullptr;
        RecycleNode(node);
        --nodeCount;
    }
}

void IRInstructionList::RecycleNode(IRInstructionListNode* node) {
    if (spareCount <= kSpareLimit) {
        LinkBefore(spareSentinel.next, node);
        ++spareCount;
    } else {
        node->next = freeNodes;
        freeNodes = node;
    }
}

IRInstructionListNode* IRInstructionList::TakeNode() {
    if (spareSentinel.next != &spareSentinel) {
        IRInstructionListNode* node = spareSentinel.next;
        UnlinkNode(node);
        --spareCount;
        return node;
    }
    if (freeNodes != nullptr) {
        IRInstructionListNode* node = freeNodes;
        freeNodes = node->next;
        node->next = node->previous = node;
        return node;
    }
    // The nodes follow a block's header at their own alignment.
    constexpr size_t kAlign = alignof(IRInstructionListNode);
    constexpr size_t kBlockHeaderBytes = (sizeof(NodeBlock) + kAlign - 1) / kAlign * kAlign;
    if (blockUsed == blockCapacity) {
        const uint32_t capacity = blockCapacity == 0 ? kFirstBlockNodes
                                  : blockCapacity >= kLargestBlockNodes
                                      ? kLargestBlockNodes
                                      : 2 * blockCapacity;
        void* memory =
            std::malloc(kBlockHeaderBytes + size_t{capacity} * sizeof(IRInstructionListNode));
        if (memory == nullptr) return nullptr;
        auto* block = static_cast<NodeBlock*>(memory);
        block->next = nodeBlocks;
        block->capacity = capacity;
        nodeBlocks = block;
        blockCapacity = capacity;
        blockUsed = 0;
    }
    void* slot = reinterpret_cast<unsigned char*>(nodeBlocks) + kBlockHeaderBytes +
                 size_t{blockUsed++} * sizeof(IRInstructionListNode);
    return new (slot) IRInstructionListNode();
}

IRInstructionListNode* IRInstructionList::InsertBefore(IRInstructionListNode* position,
                                                       IRInstruction* instruction) {
    IRInstructionListNode* node = TakeNode();
    if (node == nullptr) return nullptr;
    node->instruction = instruction;
    LinkBefore(position, node);
    ++nodeCount;
    return node;
}

IRInstruction* IRInstructionList::Unlink(IRInstructionListNode* node) {
    if (node == nullptr || node == &sentinel) return nullptr;
    IRInstruction* instruction = node->instruction;
    UnlinkNode(node);
    node->instruction = nullptr;
    RecycleNode(node);
    --nodeCount;
    return instruction;
}

CompilerStatus IRInstructionStream::Append(IRInstruction* instruction) {
    instruction->streamNumber = streamNumber;
    if (InsertBefore(End(), instruction) == nullptr) {
        ReleaseInstructionReference(&instruction);
        return kStatusOutOfMemory;
    }
    return kStatusOk;
}

CompilerStatus CreateIRInstructionStream(IRArena* arena, IRInstructionStream** out) {
    *out = nullptr;
    auto* stream = new (std::nothrow) IRInstructionStream(arena);
    if (stream == nullptr) return kStatusOutOfMemory;
    stream->referenceCount = 1;
    if (!StatusSucceeded(stream->Initialise())) {
        ReleaseStreamReference(&stream);
        return kStatusOutOfMemory;
    }
    *out = stream;
    return kStatusOk;
}

void ReleaseStreamReference(IRInstructionList** holder) {
    IRInstructionList* list = *holder;
    *holder = nullptr;
    if (list != nullptr && --list->referenceCount == 0) delete list;
}

void ReleaseStreamReference(IRInstructionStream** holder) {
    IRInstructionList* list = *holder;
    *holder = nullptr;
    ReleaseStreamReference(&list);
}

void DestroyHeldInstructionList(IRInstructionList** owner) {
    if (*owner == nullptr) return;
    (*owner)->Clear();
    delete *owner;
    *owner = nullptr;
}
