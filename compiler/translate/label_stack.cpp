#include "compiler/translate/label_stack.h"

#include <cstdlib>
#include <new>

LabelChunk::~LabelChunk() {
    free(items);
}

namespace {

void DropChunk(LabelChunk* chunk) {
    if (--chunk->referenceCount == 0) delete chunk;
}

}  // namespace

LabelStack::~LabelStack() {
    DropChain();
}

void LabelStack::DropChain() {
    while (head != nullptr) {
        LabelChunk* previous = head->previous;
        DropChunk(head);
        head = previous;
    }
}

bool LabelStack::Push(uint32_t value) {
    if (count < kInlineEntries) {
        inlineEntries[count++] = value;
        return true;
    }
    if (head == nullptr || head->used >= head->capacity) {
        LabelChunk* chunk = new (std::nothrow) LabelChunk();
        if (chunk != nullptr) {
            chunk->capacity =
                head == nullptr
                    ? kFirstChunkCapacity
                    : static_cast<uint32_t>((uint64_t{head->capacity} * 135 + 99) / 100);
            chunk->items = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * chunk->capacity));
            if (chunk->items == nullptr) {
                delete chunk;
                chunk = nullptr;
            }
        }
        if (chunk == nullptr) {
            DropChain();
            return false;
        }
        chunk->previous = head;
        head = chunk;
    }
    head->items[head->used++] = value;
    ++count;
    return true;
}

uint32_t LabelStack::Pop() {
    if (count == 0) return 2;
    if (count <= kInlineEntries) {
        --count;
        return 1;
    }
    if (head != nullptr && head->used == 0) {
        LabelChunk* previous = head->previous;
        DropChunk(head);
        head = previous;
    }
    if (head != nullptr) --head->used;
    --count;
    return 1;
}

uint32_t LabelStack::Top() const {
    if (count == 0) return 0;
    if (count <= kInlineEntries) return inlineEntries[count - 1];
    const LabelChunk* chunk = head;
    if (chunk != nullptr && chunk->used == 0) chunk = chunk->previous;
    if (chunk == nullptr || chunk->used == 0) return 0;
    return chunk->items[chunk->used - 1];
}
