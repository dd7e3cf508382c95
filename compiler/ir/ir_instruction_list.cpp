#include "compiler/ir/ir_instruction_list.h"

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

IRInstructionList::~IRInstructionList() {
    Clear();
    while (spareSentinel.next != &spareSentinel) {
        IRInstructionListNode* node = spareSentinel.next;
        UnlinkNode(node);
        delete node;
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
        delete node;
    }
}

IRInstructionListNode* IRInstructionList::TakeNode() {
    if (spareSentinel.next != &spareSentinel) {
        IRInstructionListNode* node = spareSentinel.next;
        UnlinkNode(node);
        --spareCount;
        return node;
    }
    return new (std::nothrow) IRInstructionListNode();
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
