// Doubly linked list with a sentinel node and a cache of up to 33 free nodes.
#pragma once

#include <cstdint>
#include <new>

template <typename T>
class PooledList {
  public:
    struct Node {
        T value{};
        Node* next = nullptr;
        Node* previous = nullptr;
    };

    // Nodes are cached while the cache holds this many or fewer.
    static constexpr uint32_t kCacheLimit = 32;

    PooledList() {
        sentinel.next = sentinel.previous = &sentinel;
        freeSentinel.next = freeSentinel.previous = &freeSentinel;
    }
    PooledList(const PooledList&) = delete;
    PooledList& operator=(const PooledList&) = delete;
    virtual ~PooledList() {
        while (count != 0) Remove(sentinel.previous);
        while (freeSentinel.next != &freeSentinel) {
            Node* node = freeSentinel.next;
            Unlink(node);
            delete node;
        }
        freeCount = 0;
    }

    Node* Begin() { return sentinel.next; }
    Node* End() { return &sentinel; }
    const Node* Begin() const { return sentinel.next; }
    const Node* End() const { return &sentinel; }

    // Inserts value before position (End() appends); null when no node could be had.
    Node* InsertBefore(Node* position, const T& value) {
        Node* node;
        if (freeSentinel.next != &freeSentinel) {
            node = freeSentinel.next;
            Unlink(node);
            --freeCount;
        } else {
            node = new (std::nothrow) Node();
            if (node == nullptr) return nullptr;
        }
        node->value = value;
        node->next = position;
        node->previous = position->previous;
        position->previous->next = node;
        position->previous = node;
        ++count;
        return node;
    }
    Node* PushBack(const T& value) { return InsertBefore(&sentinel, value); }

    // Unlinks node and caches or frees it; false for null or the sentinel.
    bool Remove(Node* node) {
        if (node == nullptr || node == &sentinel) return false;
        Unlink(node);
        node->value = T{};
        --count;
        if (freeCount <= kCacheLimit) {
            node->next = freeSentinel.next;
            node->previous = &freeSentinel;
            freeSentinel.next->previous = node;
            freeSentinel.next = node;
            ++freeCount;
        } else {
            delete node;
        }
        return true;
    }

    // The last value, removed; T{} for an empty list.
    T PopBack() {
        if (count == 0) return T{};
        T value = sentinel.previous->value;
        Remove(sentinel.previous);
        return value;
    }

    uint64_t referenceCount = 0;
    Node sentinel;
    uint32_t count = 0;
    Node freeSentinel;
    uint32_t freeCount = 0;

  private:
    static void Unlink(Node* node) {
        node->previous->next = node->next;
        node->next->previous = node->previous;
        node->next = node->previous = node;
    }
};

using PooledIntList = PooledList<uint32_t>;
