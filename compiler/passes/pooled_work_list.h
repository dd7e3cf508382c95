// Local work list of instruction or block pointers: a pooled list that keeps
// up to 33 freed nodes for reuse.
#pragma once

#include <cstdint>

#include "compiler/native/pooled_list.h"

template <typename T>
class PooledWorkList : public PooledList<T*> {
  public:
    using Node = typename PooledList<T*>::Node;

    // Unlinks every node, pooling or deleting it.
    void Clear() {
        while (this->count != 0) this->Remove(this->sentinel.previous);
    }
    // Clear, then deletes every pooled node.
    void Destroy() {
        Clear();
        while (this->freeSentinel.next != &this->freeSentinel) {
            Node* node = this->freeSentinel.next;
            node->previous->next = node->next;
            node->next->previous = node->previous;
            delete node;
        }
        this->freeCount = 0;
    }
    // Unlinks *slot's node, pooling it (or deleting it and clearing the
    // slot); 0 for an empty slot.
    uint32_t RemoveNode(Node** slot) {
        if (*slot == nullptr || *slot == this->End()) return 0;
        const bool pooled = this->freeCount <= PooledList<T*>::kCacheLimit;
        this->Remove(*slot);
        if (!pooled) *slot = nullptr;
        return 1;
    }
    bool PushFront(T* value) { return this->InsertBefore(this->Begin(), value) != nullptr; }
    bool Contains(const T* value) const {
        for (const Node* n = this->Begin(); n != this->End(); n = n->next)
            if (n->value == value) return true;
        return false;
    }
};
