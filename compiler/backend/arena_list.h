// The native scheduler's list: doubly linked with a sentinel, its entries
// taken from the scheduler's arena. It holds no references: the owner of the
// values keeps them alive.
#pragma once

#include <cstdint>
#include <new>

#include "compiler/ir/ir_arena.h"

template <typename T>
class ArenaList {
  public:
    struct Entry {
        Entry* next;
        Entry* previous;
        T* value;
    };

    explicit ArenaList(IRArena* arena) : arena_(arena) {
        sentinel_.next = sentinel_.previous = &sentinel_;
        sentinel_.value = nullptr;
    }
    ~ArenaList() { Clear(); }
    ArenaList(const ArenaList&) = delete;
    ArenaList& operator=(const ArenaList&) = delete;

    // False when no entry can be had.
    bool Append(T* value) { return InsertBefore(&sentinel_, value); }
    bool PushFront(T* value) { return InsertBefore(sentinel_.next, value); }
    bool InsertBefore(Entry* position, T* value) {
        void* storage = arena_ != nullptr ? arena_->Allocate(sizeof(Entry)) : nullptr;
        if (storage == nullptr) return false;
        Entry* entry = new (storage) Entry{position, position->previous, value};
        position->previous->next = entry;
        position->previous = entry;
        ++count_;
        return true;
    }
    void Unlink(Entry* entry) {
        entry->previous->next = entry->next;
        entry->next->previous = entry->previous;
        --count_;
        arena_->Release(entry);
    }
    void Clear() {
        while (count_ != 0) Unlink(sentinel_.next);
    }

    Entry* First() { return sentinel_.next; }
    Entry* Last() { return sentinel_.previous; }
    Entry* End() { return &sentinel_; }
    T* FirstValue() const { return count_ != 0 ? sentinel_.next->value : nullptr; }
    T* LastValue() const { return count_ != 0 ? sentinel_.previous->value : nullptr; }
    uint32_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    // The entry at a 0-based position, or End() past the last.
    Entry* At(uint32_t position) {
        Entry* e = sentinel_.next;
        for (uint32_t i = 0; i < position && e != &sentinel_; ++i) e = e->next;
        return e;
    }

    template <typename F>
    void ForEach(F f) {
        for (Entry* e = sentinel_.next; e != &sentinel_; e = e->next) f(e->value);
    }

  private:
    IRArena* arena_;
    Entry sentinel_;
    uint32_t count_ = 0;
};
