// Definitions and uses of every virtual register of a compilation: the
// defining instruction per register and, per register, a chain of use entries
// (one per reading instruction) kept in parallel integer-linked arrays.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"

class IRInstruction;

// Growable array whose reads beyond the size yield zero and whose writes
// first grow it; growth zero-fills (or fills with the given byte).
template <typename T>
class UseDefArray {
  public:
    UseDefArray() = default;
    UseDefArray(const UseDefArray&) = delete;
    UseDefArray& operator=(const UseDefArray&) = delete;
    ~UseDefArray() { free(data); }

    // Makes the size at least n; false when memory is missing.
    bool GrowTo(uint32_t n, int fillByte = 0) {
        if (n <= size) return true;
        if (n > capacity) {
            uint64_t grown = uint64_t{capacity} * 2;
            if (grown < n) grown = n < 32 ? 32 : (uint64_t{n} + 31) / 32 * 32;
            if (grown > UINT32_MAX / sizeof(T)) return false;
            T* fresh = static_cast<T*>(realloc(data, sizeof(T) * grown));
            if (fresh == nullptr) return false;
            data = fresh;
            capacity = static_cast<uint32_t>(grown);
        }
        memset(data + size, fillByte, sizeof(T) * (n - size));
        size = n;
        return true;
    }
    T Get(uint32_t i) const { return i < size ? data[i] : T{}; }
    bool Set(uint32_t i, T value) {
        if (i >= size && !GrowTo(i + 1)) return false;
        data[i] = value;
        if (highWater < i + 1) highWater = i + 1;
        return true;
    }

    T* data = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;
    uint32_t highWater = 0;
};

class IRUseDefTable;

struct IRUseIterator {
    const IRUseDefTable* table;
    int32_t entry;

    IRInstruction* Get() const;
    bool NotEqual(const IRUseIterator& other) const {
        return table != other.table || entry != other.entry;
    }
    void Next();
};

class IRUseDefTable : public CompilerObject {
  public:
    IRUseDefTable() = default;

    CompilerStatus Initialise(uint32_t n);

    CompilerStatus SetDefiningInstruction(uint32_t r, IRInstruction* instruction);
    IRInstruction* GetDefiningInstruction(uint32_t r) const { return definitions.Get(r); }
    CompilerStatus AddUse(uint32_t r, IRInstruction* instruction);
    CompilerStatus AllocateUseSlot(int32_t* index);
    CompilerStatus RemoveUse(uint32_t r, IRInstruction* instruction);
    bool ContainsUse(uint32_t r, const IRInstruction* instruction) const;
    IRInstruction* GetUse(uint32_t r, uint32_t n) const;
    uint32_t CountUses(uint32_t r) const;
    CompilerStatus ReplaceAllUses(uint32_t r, uint32_t s);
    IRUseIterator BeginUses(uint32_t r) const;
    IRUseIterator EndUses() const { return {this, -1}; }

    bool IsEnabled() const { return enabled != 0; }
    void SetEnabled(bool on) { enabled = on ? 1 : 0; }

    int64_t referenceCount = 0;
    UseDefArray<IRInstruction*> definitions;
    UseDefArray<int32_t> nextUse;
    UseDefArray<IRInstruction*> useInstructions;
    UseDefArray<int32_t> firstUse;
    int32_t freeHead = -1;
    uint8_t enabled = 0;
    // Previous entry of a use entry in its chain (-1 at the head), so an
    // entry unlinks without walking the chain.
    UseDefArray<int32_t> previousUse;
    // Readers per register, kept with the chains.
    UseDefArray<uint32_t> useCounts;

  private:
    // The last answer of GetUse (register, position, entry; entry -1 when
    // none or the chains changed since): a walk over one register's readers
    // by position, up or down, costs one link per step.
    mutable uint32_t cursorRegister = 0;
    mutable uint32_t cursorPosition = 0;
    mutable int32_t cursorEntry = -1;

    // Entry of each (register, reader) pair: membership tests cost no walk, so
    // registering many readers of one register stays linear. Open addressing
    // with linear probing in one array: no allocation per pair.
    class EntryIndex {
      public:
        int32_t Find(uint32_t reg, const IRInstruction* instruction) const;
        // False when the array cannot grow (nothing is changed then).
        bool Insert(uint32_t reg, const IRInstruction* instruction, int32_t entry);
        void Erase(uint32_t reg, const IRInstruction* instruction);

      private:
        struct Slot {
            const IRInstruction* instruction;
            uint32_t reg;
            int32_t entry;  // -1: empty
        };
        static size_t Hash(uint32_t reg, const IRInstruction* instruction) {
            const uint64_t x =
                (reinterpret_cast<uintptr_t>(instruction) >> 3) ^ (uint64_t{reg} << 40);
            return static_cast<size_t>((x * 0x9E3779B97F4A7C15ull) >> 16);
        }
        bool Grow();

        std::unique_ptr<Slot[]> slots;
        size_t mask = 0;  // capacity - 1; 0 with no array
        size_t count = 0;
    };
    EntryIndex entryOf;

    int32_t FindEntry(uint32_t r, const IRInstruction* instruction) const {
        return entryOf.Find(r, instruction);
    }

    int32_t Head(uint32_t r) const { return r < firstUse.size ? firstUse.data[r] : -1; }
};

// 1 with the table in *out; 4 when the object cannot be had; 2 when its
// arrays cannot (the table is dropped and *out is null).
CompilerStatus CreateIRUseDefTable(uint32_t registerCount, IRUseDefTable** out);
void ReleaseUseDefTableReference(IRUseDefTable** holder);
